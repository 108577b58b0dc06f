#include "app/thumbnails/MivThumbnailDelegate.h"

#include "FileData/MivFileData.h"
#include "app/panel/MivFilesTableDataController.h"
#include "app/thumbnails/MivImageBrowserView.h"
#include "app/thumbnails/MivThumbnailLoader.h"
#include "app/views/MivIconRenderer.h"

#include <QPainter>
#include <QPainterPath>

MivThumbnailDelegate::MivThumbnailDelegate(MivImageBrowserView* view)
    : QStyledItemDelegate(view)
    , m_view(view)
{
}

QRect MivThumbnailDelegate::imageFrame(const QRect& cell, int side)
{
    return QRect(cell.x() + (cell.width() - side) / 2, cell.y() + kPadding, side, side);
}

QRect MivThumbnailDelegate::titleFrame(const QRect& cell, int side, int titleHeight)
{
    return QRect(cell.x() + 2, cell.y() + kPadding + side + kPadding / 2, cell.width() - 4, titleHeight);
}

QSize MivThumbnailDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const
{
    return m_view->gridSize();
}

void MivThumbnailDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const MivFileDataPtr item = index.data(MivFilesTableDataController::FileDataRole).value<MivFileDataPtr>();
    if (!item)
        return;
    const int side = m_view->pictureSide();
    const QRect cell = option.rect;
    const QRect image = imageFrame(cell, side);
    const QRect title = titleFrame(cell, side, option.fontMetrics.height() + 4);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);

    const bool focused = option.state.testFlag(QStyle::State_Selected);
    if (focused) {
        QColor highlight =
            option.palette.color(m_view->hasFocus() ? QPalette::Active : QPalette::Inactive, QPalette::Highlight);
        painter->setPen(Qt::NoPen);
        painter->setBrush(highlight);
        painter->drawRoundedRect(title, 4, 4);
        highlight.setAlphaF(0.25);
        painter->setBrush(highlight);
        painter->drawRoundedRect(image.adjusted(-4, -4, 4, 4), 5, 5);
    }

    // The ".." row has no picture, only its name.
    if (!item->isUpFolderData()) {
        QImage picture = m_view->loader()->thumbnailFor(item, QSize(side, side));
        QPixmap pixmap;
        if (!picture.isNull())
            pixmap = QPixmap::fromImage(picture);
        else
            pixmap = MivIconRenderer::pixmapFor(item->icon(), QSize(side, side));
        if (!pixmap.isNull()) {
            const QSizeF shown = QSizeF(pixmap.size()) / pixmap.devicePixelRatio();
            const QSize fitted = shown.toSize().scaled(image.size(), Qt::KeepAspectRatio);
            const QSize drawn = (shown.width() <= side && shown.height() <= side) ? shown.toSize() : fitted;
            QRect target(QPoint(0, 0), drawn);
            target.moveCenter(image.center());
            painter->drawPixmap(target, pixmap);
        }
    }

    if (m_view->isMarked(item)) {
        QColor fill = m_view->markColor();
        QColor border = fill;
        fill.setAlphaF(0.3);
        border.setAlphaF(1.0);
        painter->setPen(QPen(border, 2));
        painter->setBrush(fill);
        painter->drawRoundedRect(QRectF(image.adjusted(-4, -4, 4, 4)).adjusted(1, 1, -1, -1), 5, 5);
    }

    const QString text = option.fontMetrics.elidedText(item->name(), Qt::ElideMiddle, title.width() - 4);
    painter->setPen(option.palette.color(focused ? QPalette::HighlightedText : QPalette::Text));
    painter->drawText(title, Qt::AlignCenter, text);
    painter->restore();
}
