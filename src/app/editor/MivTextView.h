#pragma once

#include <QPlainTextEdit>
#include <QPointer>

class TallyLineNumberView;

// The text view of the viewer and the compare window: a plain-text view
// whose left viewport margin can hold a vertical ruler, which scrolls with
// the text and follows its thickness. GUI thread.
class MivTextView : public QPlainTextEdit
{
    Q_OBJECT

public:
    explicit MivTextView(QWidget* parent = nullptr);
    ~MivTextView() override;

    // Takes the ruler as a child and shows it while rulers are visible.
    void setVerticalRulerView(TallyLineNumberView* ruler);
    TallyLineNumberView* verticalRulerView() const;
    void setHasVerticalRuler(bool has);
    bool hasVerticalRuler() const { return m_hasVerticalRuler; }
    void setRulersVisible(bool visible);
    bool rulersVisible() const { return m_rulersVisible; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void layoutRuler();

    // The ruler, held as a widget so this header needs no ruler type.
    QPointer<QWidget> m_ruler;
    bool m_hasVerticalRuler = false;
    bool m_rulersVisible = false;
};
