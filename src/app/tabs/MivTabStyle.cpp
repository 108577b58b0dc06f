/*
 * Works out where a tab's title and close button go and paints a plain rounded card with the title
 * on it. drawTab sets the order: background first, then font, title rectangle and colour, taken
 * through the virtual methods so that a derived style can change one step and keep the rest. No
 * state is kept between calls; what is drawn follows from the Tab, the Context and the painter's
 * font. The add button reuses the tab background, and a fixed table supplies the named colours of
 * derived styles.
 */
#include "app/tabs/MivTabStyle.h"

#include <QFontMetrics>
#include <QHash>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

MivTabStyle::~MivTabStyle() = default;

QRect MivTabStyle::closeButtonRect(const Tab& tab) const
{
    if (!tab.closeButton)
        return {};
    // QRect::right() is the last pixel inside. A frame at x 0, 100 wide, gives a drawing rectangle
    // from 2 to 97, so the button starts at 84, is 12 wide and leaves two pixels free at the
    // right.
    const QRect drawing = drawingRect(tab.frame);
    return {drawing.right() - 13, drawing.top(), 12, drawing.height()};
}

QFont MivTabStyle::titleFont(const QFont& base) const
{
    QFont font(base);
    // The size is fixed whatever the base font has; only family, weight and the like come from the
    // base.
    font.setPointSizeF(11);
    return font;
}

QColor MivTabStyle::titleColor(const Tab& tab, const Context& context) const
{
    // The lock outranks the selection: a locked tab has the accent colour, selected or not, until
    // the program goes inactive.
    if (context.applicationActive && tab.locked)
        return context.palette.color(QPalette::Active, QPalette::Highlight);
    return context.palette.color(tab.selected ? QPalette::Active : QPalette::Inactive, QPalette::ButtonText);
}

QRect MivTabStyle::titleRect(const Tab& tab, const QFontMetrics& metrics) const
{
    if (tab.title.isEmpty())
        return {};
    const QRect drawing = drawingRect(tab.frame);
    int x = drawing.x() + tab.indicatorWidth;
    // Without a close button closeButtonRect is a default QRect of width 0, so nothing is taken
    // off.
    int width = drawing.width() - tab.indicatorWidth - closeButtonRect(tab).width();
    const int textWidth = metrics.horizontalAdvance(tab.title);
    const int height = metrics.height();
    // Centres a short title and leaves a long one at the left edge. In a drawing rectangle from 2
    // to 97 without button or indicator, a 40 pixel title starts at 2 + (96 - 40) / 2 = 30; one of
    // 200 pixels starts at 2 and is elided by drawTab.
    x += std::max((width - textWidth) / 2, 0);
    width = std::max(0, std::min(width, drawing.right() - x));
    return {x, drawing.y() + std::max((drawing.height() - height) / 2, 0), width, height};
}

QRect MivTabStyle::addButtonRect(const QRect& proposed, const QRect&) const
{
    return proposed;
}

void MivTabStyle::drawBarBackground(QPainter& painter, const QRect& bar, const Context& context) const
{
    painter.fillRect(bar, context.palette.color(QPalette::Window));
}

void MivTabStyle::drawTabBackground(QPainter& painter, const Tab& tab, const Context& context) const
{
    const QRect frame = tab.frame.adjusted(1, 2, -1, 0);
    QPainterPath card;
    // The card reaches 3 pixels below the frame and the clip cuts it there, so no bottom line
    // shows. The half pixels put the one-pixel outline on pixel centres, which keeps it sharp
    // under antialiasing.
    card.addRoundedRect(QRectF(frame).adjusted(0.5, 0.5, -0.5, 3), 4, 4);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setClipRect(tab.frame);
    const QColor fill = tab.selected ? context.palette.color(QPalette::Base)
                                     : context.palette.color(tab.hovered ? QPalette::Midlight : QPalette::Button);
    painter.fillPath(card, fill);
    painter.setPen(context.palette.color(QPalette::Mid));
    painter.drawPath(card);
    painter.restore();
}

void MivTabStyle::drawTab(QPainter& painter, const Tab& tab, const Context& context) const
{
    drawTabBackground(painter, tab, context);
    const QFont font = titleFont(painter.font());
    const QFontMetrics metrics(font);
    const QRect rect = titleRect(tab, metrics);
    // Covers both an empty title and a tab too narrow to leave room for text.
    if (rect.isEmpty())
        return;
    painter.save();
    painter.setFont(font);
    painter.setPen(titleColor(tab, context));
    // The text is elided with the metrics of the font set above; other metrics would cut it at the
    // wrong width.
    painter.drawText(rect, Qt::AlignLeft | Qt::AlignVCenter, metrics.elidedText(tab.title, Qt::ElideRight, rect.width()));
    painter.restore();
}

void MivTabStyle::drawAddButton(QPainter& painter, const QRect& rect, bool hovered, bool pressed,
                                const Context& context) const
{
    // The other Tab fields keep their defaults, so the button counts as unselected and has a right
    // divider in styles that draw one. A pressed button looks like a hovered one.
    Tab tab;
    tab.frame = rect;
    tab.hovered = hovered || pressed;
    drawTabBackground(painter, tab, context);
    painter.save();
    painter.setPen(QPen(context.palette.color(QPalette::ButtonText), 1.5));
    const QPoint c = rect.center();
    painter.drawLine(c.x() - 4, c.y(), c.x() + 4, c.y());
    painter.drawLine(c.x(), c.y() - 4, c.x(), c.y() + 4);
    painter.restore();
}

QColor MivTabStyle::namedColor(const QString& name, bool dark)
{
    struct Pair
    {
        QRgb light;
        QRgb dark;
    };
    // Built once, on the first call, and only read afterwards.
    static const QHash<QString, Pair> colors{
        {QStringLiteral("FlatTabOff"), {qRgb(0xe3, 0xe3, 0xe3), qRgb(0x1e, 0x1e, 0x1e)}},
        {QStringLiteral("FlatTabHover"), {qRgb(0xd6, 0xd6, 0xd6), qRgb(0x2a, 0x2a, 0x2a)}},
        {QStringLiteral("FlatTabActiveFrame"), {qRgb(0xc8, 0xc8, 0xc8), qRgb(0x10, 0x10, 0x10)}},
        {QStringLiteral("FlatTabInactiveFrame"), {qRgb(0xdc, 0xdc, 0xdc), qRgb(0x26, 0x26, 0x26)}},
        {QStringLiteral("FlatTabDivider"), {qRgb(0xc4, 0xc4, 0xc4), qRgb(0x3a, 0x3a, 0x3a)}},
        {QStringLiteral("TitleBarBg11"), {qRgb(0xf0, 0xf0, 0xf0), qRgb(0x32, 0x32, 0x32)}},
        {QStringLiteral("InactiveTitleBarBg11"), {qRgb(0xf6, 0xf6, 0xf6), qRgb(0x2c, 0x2c, 0x2c)}},
        {QStringLiteral("UnifiedTabBg"), {qRgb(0xe8, 0xe8, 0xe8), qRgb(0x28, 0x28, 0x28)}},
    };
    const auto it = colors.constFind(name);
    if (it == colors.cend())
        return {};
    return QColor(dark ? it->dark : it->light);
}
