/*
 * Draws a sidebar row in two parts, the standard item first and the eject badge over the space
 * kept free for it, and turns presses on the badge into a signal. Painting and hit testing both
 * take the badge's place from badgeRect(), so what is drawn is what can be clicked. Icon size and
 * the hovered row are read from the view at each call, so nothing here needs refreshing when they
 * change.
 */
#include "app/sidebar/MivSidebarItemDelegate.h"

#include "app/sidebar/MivSidebarSourceList.h"

#include <QIcon>
#include <QMouseEvent>
#include <QPainter>

namespace {

// Right of the badge, to the row's right edge.
constexpr int kBadgeMargin = 12;

} // namespace

MivSidebarItemDelegate::MivSidebarItemDelegate(MivSidebarSourceList* view)
    : QStyledItemDelegate(view), m_view(view)
{
}

QRect MivSidebarItemDelegate::badgeRect(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const SourceListItemPtr item = m_view->itemAt(index);
    if (!item || !item->hasBadgeIcon)
        return {};
    const int side = m_view->iconPixels();
    const int width = side + 3;
    // With 16-pixel icons and a row whose right() is 199, the badge is 19 wide and starts at 199 -
    // 12 - 19 = 168.
    return QRect(option.rect.right() - kBadgeMargin - width, option.rect.center().y() - side / 2, width, side);
}

void MivSidebarItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const QRect badge = badgeRect(option, index);
    // The standard painting gets a narrower rectangle, so a long title is cut short before the
    // badge instead of running under it.
    QStyleOptionViewItem rest(option);
    if (!badge.isEmpty())
        rest.rect.setRight(badge.left() - 2);
    QStyledItemDelegate::paint(painter, rest, index);
    if (badge.isEmpty())
        return;
    const QIcon eject = QIcon::fromTheme(QStringLiteral("media-eject"));
    painter->save();
    if (m_view->hoveredBadgeRow() == index) {
        painter->setPen(option.palette.color(QPalette::Mid));
        painter->drawRoundedRect(badge.adjusted(0, 0, -1, -1), 3, 3);
    }
    if (!eject.isNull()) {
        eject.paint(painter, badge.adjusted(1, 0, -2, 0));
    } else {
        // No theme icon: the symbol itself, a triangle over a bar.
        const QRectF area = QRectF(badge).adjusted(4, 3, -4, -3);
        // For a 19 by 16 badge the area is 11 by 10: the triangle takes the upper 6 pixels, the
        // bar the lowest 2, with 2 between them.
        QPolygonF triangle({QPointF(area.center().x(), area.top()), QPointF(area.right(), area.top() + area.height() * 0.6),
                            QPointF(area.left(), area.top() + area.height() * 0.6)});
        // The pen, brush and render hint set from here on are undone by restore(), as the view
        // paints its other rows with the same painter.
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(Qt::NoPen);
        painter->setBrush(option.palette.color(QPalette::Text));
        painter->drawPolygon(triangle);
        painter->drawRect(QRectF(area.left(), area.bottom() - area.height() * 0.2, area.width(), area.height() * 0.2));
    }
    painter->restore();
}

QSize MivSidebarItemDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    // The row keeps at least 6 pixels more than the icon: 16-pixel icons need 22.
    size.setHeight(std::max(size.height(), m_view->iconPixels() + 6));
    return size;
}

bool MivSidebarItemDelegate::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                                         const QModelIndex& index)
{
    const auto type = event->type();
    // The type is tested before the cast, as other kinds of event arrive here too.
    if (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonRelease || type == QEvent::MouseButtonDblClick) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (badgeRect(option, index).contains(mouse->position().toPoint())) {
            // Only a left press counts as a click; the other button events on the badge are
            // swallowed.
            if (type == QEvent::MouseButtonPress && mouse->button() == Qt::LeftButton)
                emit badgeClicked(index);
            return true;
        }
    }
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}
