/*
 * Paints the bar's background from a named dark or light colour in an active window, otherwise
 * from the palette.
 */
#include "app/tabs/MivCardTabStyle.h"

#include <QPainter>

void MivCardTabStyle::drawBarBackground(QPainter& painter, const QRect& bar, const Context& context) const
{
    painter.fillRect(bar, context.windowActive ? namedColor(QStringLiteral("TitleBarBg11"), context.dark)
                                               : context.palette.color(QPalette::Window));
}
