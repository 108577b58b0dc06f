/*
 * Paints the bar and its tabs so that the selected tab seems to belong to the area below. The bar
 * gets a line along its bottom edge; unselected tabs repeat such a line, while the selected one
 * fills its frame down to the edge without it. Activity of the window and the dark flag choose the
 * named colours. With m_unified off, the tabs fall back to the base class's card.
 */
#include "app/tabs/MivUnifiedTabStyle.h"

#include <QPainter>

void MivUnifiedTabStyle::drawBarBackground(QPainter& painter, const QRect& bar, const Context& context) const
{
    if (m_unified)
        painter.fillRect(bar, context.windowActive ? namedColor(QStringLiteral("UnifiedTabBg"), context.dark)
                                                   : context.palette.color(QPalette::Window));
    else
        painter.fillRect(bar, QColor::fromRgbF(0.85f, 0.85f, 0.85f, 0.6f));
    painter.save();
    // Antialiasing would blur these straight lines over neighbouring pixels.
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(QPen(context.palette.color(QPalette::Mid), 2));
    painter.drawLine(bar.left(), bar.bottom(), bar.right(), bar.bottom());
    painter.restore();
}

void MivUnifiedTabStyle::drawTabBackground(QPainter& painter, const Tab& tab, const Context& context) const
{
    if (!m_unified) {
        MivTabStyle::drawTabBackground(painter, tab, context);
        return;
    }
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(QPen(context.palette.color(QPalette::Mid), 1));
    QRect rect = tab.frame;
    if (tab.selected) {
        // Leaves two pixels of the bar showing above the selected tab: a frame from 0, 22 high, is
        // filled from 2 with a height of 20.
        rect.setTop(rect.top() + 2);
        painter.fillRect(rect, namedColor(context.windowActive ? QStringLiteral("TitleBarBg11")
                                                               : QStringLiteral("InactiveTitleBarBg11"),
                                          context.dark));
        // Left, top and right edges only. A line at the bottom would cut the tab off from the
        // panel.
        painter.drawLine(rect.topLeft(), rect.bottomLeft());
        painter.drawLine(rect.topLeft(), rect.topRight());
        if (m_right)
            painter.drawLine(rect.topRight(), rect.bottomRight());
    } else {
        // An unselected tab has no fill of its own, so the bar's background shows through;
        // hovering lays the accent colour over it at a tenth of full opacity.
        if (tab.hovered) {
            QColor accent = context.palette.color(QPalette::Active, QPalette::Highlight);
            accent.setAlphaF(0.1f);
            painter.fillRect(rect, accent);
        }
        painter.drawLine(rect.bottomLeft(), rect.bottomRight());
        // The caller chooses the dividers through the Tab, which lets it avoid a double line
        // between neighbours.
        if (tab.rightDivider)
            painter.drawLine(rect.topRight(), rect.bottomRight());
        if (tab.leftDivider)
            painter.drawLine(rect.topLeft(), rect.bottomLeft());
    }
    painter.restore();
}
