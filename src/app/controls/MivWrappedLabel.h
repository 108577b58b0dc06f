#pragma once

#include <QLabel>

// A label for text the program does not choose itself (a server's reply, an
// error's description): plain text that wraps at blanks and, where one word
// is longer than a line (a path, a run without blanks), inside that word.
// So no text widens its window: by itself a line grows to a paragraph's
// width, and the layout may make it narrower. GUI thread.
class MivWrappedLabel : public QLabel
{
    Q_OBJECT

public:
    // The widest a line grows by itself, in average characters.
    static constexpr int kParagraphCharacters = 60;

    explicit MivWrappedLabel(QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // The text's extent when its lines may be `width` pixels wide.
    QSize textSize(int width) const;
    // Contents margins and the label's margin, both sides.
    QSize frameExtent() const;
};
