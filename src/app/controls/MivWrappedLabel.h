#pragma once

#include <QFont>
#include <QLabel>
#include <QList>
#include <QStringList>

#include <utility>

class QFontMetrics;

// A label for text the program does not choose itself (a server's reply, an
// error's description): plain text that wraps at blanks, and inside a run of
// characters only where that run alone is wider than a line (a path, a
// reply without blanks). So no text widens its window: by itself a line
// grows to a paragraph's width, and the layout may make it narrower. GUI
// thread.
class MivWrappedLabel : public QLabel
{
    Q_OBJECT

public:
    // The widest a line grows by itself, in average characters.
    static constexpr int kParagraphCharacters = 60;

    explicit MivWrappedLabel(QWidget* parent = nullptr);

    // The lines the text is shown in when a line may be `width` pixels wide.
    // A line ends at a blank (which is not shown) or at the text's own line
    // break. A run of characters without blanks that does not fit a line by
    // itself starts a line and is broken inside: after a "/", "-" or "_"
    // where one lets the line be at least half full, else between
    // characters. No line is wider than `width` but one of a single
    // character.
    static QStringList wrappedLines(const QString& text, const QFontMetrics& metrics, int width);

    QSize sizeHint() const override;
    // At the narrowest width a layout may give it (its minimum width, when
    // one is set), as tall as its lines are there.
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // The text's lines at that width, kept for the last few widths asked
    // for: a layout asks for the same few widths again and again (its own,
    // the paragraph's for the size hint).
    QStringList lines(int width) const;
    // The text's extent when its lines may be `width` pixels wide.
    QSize textSize(int width) const;
    // Contents margins and the label's margin, both sides.
    QSize frameExtent() const;

    static constexpr qsizetype kWidthsKept = 4;
    // The lines kept, for this text in this font.
    mutable QString m_wrappedText;
    mutable QFont m_wrappedFont;
    mutable QList<std::pair<int, QStringList>> m_wrapped;
};
