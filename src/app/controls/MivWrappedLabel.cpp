#include "app/controls/MivWrappedLabel.h"

#include <QPainter>
#include <QStyle>

#include <algorithm>

namespace {

// Wraps at blanks, and inside a word only where it does not fit a line.
constexpr int kTextFlags = Qt::AlignLeft | Qt::AlignTop | Qt::TextWrapAnywhere;
// Large enough for any text, small enough to add margins to.
constexpr int kUnbounded = 1 << 24;
// The narrowest a layout may make the label, in average characters.
constexpr int kNarrowestCharacters = 20;

} // namespace

MivWrappedLabel::MivWrappedLabel(QWidget* parent)
    : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
}

QSize MivWrappedLabel::frameExtent() const
{
    const QMargins margins = contentsMargins();
    return QSize(margins.left() + margins.right() + 2 * margin(), margins.top() + margins.bottom() + 2 * margin());
}

QSize MivWrappedLabel::textSize(int width) const
{
    if (text().isEmpty())
        return QSize(0, 0);
    return fontMetrics().boundingRect(QRect(0, 0, std::max(width, 1), kUnbounded), kTextFlags, text()).size();
}

int MivWrappedLabel::heightForWidth(int width) const
{
    const QSize frame = frameExtent();
    return textSize(width - frame.width()).height() + frame.height();
}

QSize MivWrappedLabel::sizeHint() const
{
    const int paragraph = fontMetrics().averageCharWidth() * kParagraphCharacters;
    const int width = std::min(textSize(kUnbounded).width(), paragraph) + frameExtent().width();
    return QSize(width, heightForWidth(width));
}

QSize MivWrappedLabel::minimumSizeHint() const
{
    const int narrowest = fontMetrics().averageCharWidth() * kNarrowestCharacters + frameExtent().width();
    const int width = std::min(sizeHint().width(), narrowest);
    return QSize(width, heightForWidth(width));
}

void MivWrappedLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    drawFrame(&painter);
    const QRect area = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    style()->drawItemText(&painter, area, kTextFlags, palette(), isEnabled(), text(), foregroundRole());
}
