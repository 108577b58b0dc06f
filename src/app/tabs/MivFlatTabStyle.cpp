/*
 * Computes the places and colours of a flat tab's parts and paints the bar, the tabs and the
 * add-tab button. Its methods keep no state between calls: all they need comes in the Tab, the
 * Context and the rectangles. The geometry builds up in steps, from the frame to drawingRect, then
 * the close button, then the title in what is left, so a change to an earlier step moves the later
 * ones.
 */
#include "app/tabs/MivFlatTabStyle.h"

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>
#include <cmath>

QRect MivFlatTabStyle::closeButtonRect(const Tab& tab) const
{
    if (!tab.closeButton)
        return {};
    // A frame of 120 by 22 at the origin has a drawing area of 112 by 18 at (4, 2), so the button
    // takes 12 by 18 at that corner.
    const QRect drawing = drawingRect(tab.frame);
    return {drawing.topLeft(), QSize(12, drawing.height())};
}

QColor MivFlatTabStyle::titleColor(const Tab& tab, const Context& context) const
{
    const QPalette& palette = context.palette;
    // A lock outranks selection and dark mode, but only while the program is active; otherwise a
    // locked tab is coloured like the rest.
    if (context.applicationActive && tab.locked)
        return palette.color(QPalette::Active, QPalette::Highlight);
    if (context.dark) {
        if (context.applicationActive && tab.selected)
            return palette.color(QPalette::Active, QPalette::ButtonText);
        // In dark mode the dimmer disabled colour marks unselected tabs, and all tabs while the
        // program is inactive.
        return palette.color(QPalette::Disabled, QPalette::ButtonText);
    }
    return palette.color(QPalette::Active, QPalette::ButtonText);
}

QRect MivFlatTabStyle::titleRect(const Tab& tab, const QFontMetrics& metrics) const
{
    if (tab.title.isEmpty())
        return {};
    const QRect drawing = drawingRect(tab.frame);
    qreal x = drawing.x();
    // Room for the indicator is taken off the right end, while the close button below also moves
    // the start. In a 120 wide frame without an indicator, the title area starts at 4 + 16 = 20
    // and has 112 - 16 = 96 left.
    qreal width = drawing.width() - tab.indicatorWidth;
    const QRect close = closeButtonRect(tab);
    if (!close.isEmpty()) {
        const qreal step = close.width() + 4;
        x += step;
        width -= step;
    }
    const qreal textWidth = metrics.horizontalAdvance(tab.title);
    const qreal height = metrics.height();
    // A text 40 wide in those 96 starts 28 further in, at 48. A text too long for the area starts
    // at its left edge, as the offset is never negative.
    const qreal left = x + std::max((width - textWidth) / 2, 0.0);
    const qreal top = drawing.y() + std::max((drawing.height() - height) / 2, 0.0);
    // Rounded outward to whole points.
    return QRectF(left, top, std::max(width, 0.0), height).toAlignedRect();
}

QRect MivFlatTabStyle::addButtonRect(const QRect& proposed, const QRect& bar) const
{
    QRect rect = proposed;
    // Next to tabs the button moves 8 to the left and then reaches to the bar's right edge:
    // proposed at 300 in a bar 400 wide, it becomes 292 with a width of 108. In an empty bar the
    // proposal at 0 stays as it is.
    if (rect.x() > 4) {
        rect.moveLeft(rect.x() - 8);
        rect.setWidth(bar.width() - rect.x());
    }
    return rect;
}

void MivFlatTabStyle::drawBarBackground(QPainter& painter, const QRect& bar, const Context& context) const
{
    painter.fillRect(bar, namedColor(QStringLiteral("FlatTabOff"), context.dark));
}

void MivFlatTabStyle::drawFrameLines(QPainter& painter, const QRectF& rect, bool topLine,
                                               const Context& context)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    const QColor color = namedColor(context.windowActive ? QStringLiteral("FlatTabActiveFrame")
                                                         : QStringLiteral("FlatTabInactiveFrame"),
                                    context.dark);
    painter.setPen(QPen(color, 1));
    // The half point puts the 1 wide pen on the middle of a pixel row; on the edge itself,
    // antialiasing would smear it over two rows.
    if (topLine)
        painter.drawLine(QPointF(rect.left(), rect.top() + 0.5), QPointF(rect.right(), rect.top() + 0.5));
    painter.drawLine(QPointF(rect.left(), rect.bottom() - 0.5), QPointF(rect.right(), rect.bottom() - 0.5));
    painter.restore();
}

void MivFlatTabStyle::drawTabBackground(QPainter& painter, const Tab& tab, const Context& context) const
{
    const QRectF rect(tab.frame);
    QColor fill;
    if (tab.selected)
        fill = tab.dragging ? context.palette.color(QPalette::Button) : QColor(Qt::transparent);
    else
        fill = namedColor(tab.hovered ? QStringLiteral("FlatTabHover") : QStringLiteral("FlatTabOff"),
                          context.dark);
    if (tab.selected && !tab.dragging)
        painter.fillRect(rect, context.palette.color(QPalette::Window));
    else
        painter.fillRect(rect, fill);
    painter.save();
    painter.setPen(QPen(namedColor(QStringLiteral("FlatTabDivider"), context.dark), 1));
    if (tab.leftDivider)
        painter.drawLine(QPointF(rect.left() + 0.5, rect.top() + 1), QPointF(rect.left() + 0.5, rect.bottom() - 1));
    if (tab.rightDivider)
        painter.drawLine(QPointF(rect.right() - 0.5, rect.top() + 1), QPointF(rect.right() - 0.5, rect.bottom() - 1));
    painter.restore();
    // Drawn last so the fill does not cover the lines. The selected tab gets no top line.
    drawFrameLines(painter, rect, !tab.selected, context);
}

void MivFlatTabStyle::drawAddButton(QPainter& painter, const QRect& rect, bool hovered, bool pressed,
                                              const Context& context) const
{
    painter.fillRect(rect, namedColor(hovered || pressed ? QStringLiteral("FlatTabHover")
                                                         : QStringLiteral("FlatTabOff"),
                                      context.dark));
    drawFrameLines(painter, QRectF(rect), !pressed, context);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(QPen(context.palette.color(QPalette::ButtonText), 1.5));
    // Measured from the right edge, so the plus keeps its place however far the button is
    // stretched. In a button 28 wide it sits in the middle.
    const QPointF c(rect.right() - 14.0, rect.center().y() + 0.5);
    painter.drawLine(c - QPointF(4, 0), c + QPointF(4, 0));
    painter.drawLine(c - QPointF(0, 4), c + QPointF(0, 4));
    painter.restore();
}
