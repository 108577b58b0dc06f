#pragma once

#include "app/editor/MivTextView.h"
#include "app/editor/TallyLineNumberMarker.h"

#include <QColor>
#include <QFont>
#include <QPoint>
#include <QPointer>
#include <QWidget>

#include <map>
#include <memory>
#include <optional>
#include <vector>

class QTextBlock;

// The vertical ruler beside a text view that numbers its lines, widens when
// the numbers need more digits and carries markers at lines. It lives in
// the left viewport margin of its client (MivTextView::setVerticalRulerView).
//
// Line starts are document positions, computed once and then kept up to
// date edit by edit: an edit recomputes from the block it starts in to the
// end of the block it ends in and shifts the starts after it, which gives
// what a full pass would. Drawing and hit tests touch the visible lines only.
// GUI thread.
class TallyLineNumberView : public QWidget
{
    Q_OBJECT

public:
    static constexpr qsizetype kNotFound = -1;
    // The narrowest the ruler gets, in points.
    static constexpr double kMinimumThickness = 36.0;

    explicit TallyLineNumberView(MivTextView* client, QWidget* parent = nullptr);
    ~TallyLineNumberView() override;

    MivTextView* clientView() const { return m_client; }
    // Observes the new client's document; the line starts are computed again.
    void setClientView(MivTextView* client);

    // The document position at which each line starts, ascending; computed
    // when missing.
    const std::vector<qsizetype>& lineIndices();
    void invalidateLineIndices();
    // Line starts computed elsewhere for the client's present document (on
    // a worker that made it): taken as they are instead of a scan of every
    // block here; the thickness follows and the ruler redraws.
    void setLineIndices(std::vector<qsizetype> indices);
    // While false, the ruler does not follow edits of the client's document:
    // the starts set last stay (the compare window sets the starts of the
    // whole text, then writes the text in slices). Following again scans
    // nothing; starts that changed meanwhile are to be set or refreshed.
    void setFollowsEdits(bool follows) { m_followsEdits = follows; }
    bool followsEdits() const { return m_followsEdits; }
    // Recomputes the starts and the thickness, applies the thickness when
    // it differs from the ruler's by more than a point, and redraws.
    void refresh();
    // As refresh(); with apply, a thickness that changed is applied however
    // small the change.
    void refresh(bool apply);

    // The 1-based number of the line whose first row is at that height (in
    // ruler coordinates, which are the client viewport's), or kNotFound.
    qsizetype lineNumberForLocation(double y);
    // x: the 0-based column, y: the 0-based line of a document position.
    QPoint positionForCharacterIndex(qsizetype index);
    qsizetype lineNumberForCharacterIndex(qsizetype index);

    // Markers by their 1-based line numbers; a marker replaces another at
    // its line.
    TallyLineNumberMarker* markerAtLine(quint64 line) const;
    void addMarker(std::unique_ptr<TallyLineNumberMarker> marker);
    void removeMarker(quint64 line);
    void setMarkers(std::vector<std::unique_ptr<TallyLineNumberMarker>> markers);
    qsizetype markerCount() const { return qsizetype(m_linesToMarkers.size()); }

    // The width the numbers need: the widest number's width plus 8 points,
    // at least kMinimumThickness, whole points.
    double calculateThickness() const;
    double requiredThickness() const { return m_thickness; }
    // The ruler's width in points; the client's margin follows it.
    double ruleThickness() const { return m_ruleThickness; }
    virtual void setRuleThickness(double thickness);

    QFont font() const { return m_font; }
    void setFont(const QFont& font);
    QColor textColor() const { return m_textColor; }
    void setTextColor(const QColor& color);
    // The colour of the numbers of lines that carry a marker.
    QColor alternateTextColor() const { return m_alternateTextColor; }
    void setAlternateTextColor(const QColor& color);
    // Without one the ruler draws neither background nor separator.
    std::optional<QColor> backgroundColor() const { return m_backgroundColor; }
    void setBackgroundColor(std::optional<QColor> color);

    QSize sizeHint() const override;

Q_SIGNALS:
    void ruleThicknessChanged(double thickness);

protected:
    // Whether the line starting there gets a number; the first line always
    // does. The base counts every line.
    virtual bool countsLineAt(const QTextBlock& block, qsizetype start) const;
    // Whether the first line is numbered whatever countsLineAt says.
    virtual bool numbersFirstLine(const QTextBlock& block) const { return true; }
    // Whether countsLineAt ever answers false (checked once per pass).
    virtual bool skipsLines() const { return false; }

    void paintEvent(QPaintEvent* event) override;
    // The first row of the line that starts there, in viewport coordinates.
    QRectF lineRect(qsizetype start) const;
    // The markers by 0-based line.
    const std::map<quint64, std::unique_ptr<TallyLineNumberMarker>>& linesToMarkers() const { return m_linesToMarkers; }

private:
    void calculateLines();
    void contentsChanged(int position, int removed, int added);
    void scanBlocks(const QTextBlock& first, const QTextBlock& last, std::vector<qsizetype>& out) const;
    qsizetype lineIndexOf(qsizetype position) const;

    QPointer<MivTextView> m_client;
    QMetaObject::Connection m_documentConnection;
    QFont m_font;
    QColor m_textColor;
    QColor m_alternateTextColor;
    std::optional<QColor> m_backgroundColor;
    std::vector<qsizetype> m_lineIndices;
    bool m_computed = false;
    bool m_followsEdits = true;
    std::map<quint64, std::unique_ptr<TallyLineNumberMarker>> m_linesToMarkers; // 0-based line
    double m_thickness = kMinimumThickness;
    double m_ruleThickness = kMinimumThickness;
};
