/*
 * Draws the name column's cells from both ends inwards: the icon takes the left, label or tag dots
 * take the right, and the text gets the rest. Each painting step returns the cell reduced by what
 * it used, so the next one cannot overlap it. Icons not yet loaded are requested during painting
 * and appear on a later repaint. Tag colours come from a cache that is filled on first need and
 * read again when a name is missing from it.
 */
#include "app/files-table/MivNameCellDelegate.h"

#include "FileData/MivFileData.h"
#include "FileData/MivFileDataKeys.h"
#include "FileData/MivFileUtils.h"
#include "FileData/MivIconDescriptor.h"
#include "FileData/MivIconLoader.h"
#include "app/files-table/MivFilesTableView.h"
#include "app/files-table/IMivFilesTableViewDelegate.h"
#include "app/search/MivColorLabelDrawer.h"
#include "app/search/MivTagQueryResolver.h"
#include "app/settings/MivContext.h"
#include "app/views/MivIconRenderer.h"

#include <QPaintDevice>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QSet>

#include <cmath>
#include <QWidget>

MivNameCellDelegate::MivNameCellDelegate(MivFilesTableView* view) : MivTextCellDelegate(view)
{
}

QRectF MivNameCellDelegate::iconRect(const QRectF& rect)
{
    // The spare space is halved and cut to whole pixels, so 5 spare pixels put the icon 2 from the
    // edge. In a cell smaller than the icon the square keeps its size and starts at the cell's
    // edge.
    const int dw = int(rect.width() - kIconSize);
    const int dh = int(rect.height() - kIconSize);
    const double x = dw > 0 ? rect.x() + int(dw * 0.5) : rect.x();
    const double y = dh > 0 ? rect.y() + int(dh * 0.5) : rect.y();
    return QRectF(x, y, kIconSize, kIconSize);
}

QString MivNameCellDelegate::cellText(const QModelIndex& index, const MivFileDataPtr& item) const
{
    if (!item)
        return MivTextCellDelegate::cellText(index, item);
    const QString name = MivFileDataKeys::valueForKey(*item, view()->nameBindingKey()).toString();
    // Only the drawn text takes the brackets; the item keeps its name. A
    // folder whose name is already in brackets is drawn as it is named.
    const auto context = MivContext::context();
    // A folder "src" is drawn as "[src]" and "[old]" stays as it is, while "[a" has only one
    // bracket and becomes "[[a]".
    if (item->isFolder() && context && context->showSquareBrackets()
        && !(name.startsWith(QLatin1Char('[')) && name.endsWith(QLatin1Char(']'))))
        return QLatin1Char('[') + name + QLatin1Char(']');
    return name;
}

QRect MivNameCellDelegate::paintDecoration(QPainter* painter, const QRect& cell, const MivFileDataPtr& item) const
{
    // The icon's column: the gap, then the square, within the row margin.
    const QRectF square =
        iconRect(MivContext::updateCellMargin(QRectF(cell.x() + kIconGap, cell.y(), kIconSize, cell.height())));
    if (item) {
        const MivIconDescriptorPtr icon = item->icon();
        // A file whose name says nothing of its type shows the placeholder
        // until a worker has looked at its content; the row is drawn again
        // then.
        if (!icon || icon == MivFileUtils::notLoadedImage()) {
            // The load may finish after the view is gone, hence the guarded pointer. The whole
            // viewport is updated because the row may have moved by then.
            MivIconLoader::loadIcon(item, [viewport = QPointer<QWidget>(view()->viewport())] {
                if (viewport)
                    viewport->update();
            });
        }
        const QPixmap pixmap =
            MivIconRenderer::pixmapFor(icon, QSize(kIconSize, kIconSize), painter->device()->devicePixelRatioF());
        if (!pixmap.isNull())
            painter->drawPixmap(square.topLeft(), pixmap);
    }
    // The icon's space is taken off even without an item or pixmap, so names stay aligned.
    return cell.adjusted(kIconGap + kIconSize, 0, 0, 0);
}

QRect MivNameCellDelegate::editorRect(const QRect& cell) const
{
    // The same offset as in paintDecoration, so the editor opens over the drawn name; the two must
    // change together.
    return textRect(cell.adjusted(kIconGap + kIconSize, 0, 0, 0));
}

// --- Label and tag dots ---

void MivNameCellDelegate::reloadTags() const
{
    // Cleared first, so when no tags are available the cache stays empty and the next lookup tries
    // again.
    m_finderTags.clear();
    const auto tags = MivTagQueryResolver::sharedInstance().availableTags();
    if (!tags)
        return;
    for (const MivTagData& tag : *tags)
        m_finderTags.insert(tag.name, tag);
}

QList<MivTagData> MivNameCellDelegate::tagsWithLabelForNames(const QStringList& names, bool reload) const
{
    if (m_finderTags.isEmpty())
        reloadTags();
    QList<MivTagData> found;
    for (const QString& name : names) {
        const auto tag = m_finderTags.constFind(name);
        if (tag == m_finderTags.cend()) {
            // Renamed or new since the cache was filled: read it once more.
            if (!reload) {
                // One unknown name restarts the whole lookup on fresh tags, dropping what was
                // found so far. The true passed on limits this to one restart: names still unknown
                // are then skipped.
                reloadTags();
                return tagsWithLabelForNames(names, true);
            }
            continue;
        }
        // Only tags with a label from 1 to 7 have a dot to draw; the others are left out.
        if (tag->label > 0 && tag->label <= 7)
            found.append(*tag);
    }
    return found;
}

void MivNameCellDelegate::drawTagsDotInRect(QPainter* painter, const QRectF& rect, qint64 label, bool highlighted) const
{
    const MivColorLabelDrawer& drawer = MivColorLabelDrawer::sharedInstance();
    // The highlight is painted first so that the dot lies on top of it.
    if (highlighted)
        drawer.drawHighlightInRect(painter, rect, view()->palette().color(QPalette::Base), 0);
    drawer.drawDotInRect(painter, rect, label, 1.5);
}

QRect MivNameCellDelegate::drawTags(QPainter* painter, const QList<MivTagData>& tags, const QRect& cell,
                                    bool highlighted) const
{
    const int count = int(qMin<qsizetype>(tags.size(), 3));
    // One tag takes 16 pixels, two take 21 and three 26. The first dot starts 16 from the right
    // end and each further one 5 more to the left, so the third starts exactly at the slice's left
    // edge.
    const int sliceWidth = 5 * count + 11;
    const QRect slice(cell.right() + 1 - sliceWidth, cell.y(), sliceWidth, cell.height());
    QRectF dot(slice.x() + slice.width() - 16, slice.y() + std::trunc(slice.height() - 12) * 0.5, 12, 12);
    QSet<qint64> drawn;
    for (int i = 0; i < count; ++i) {
        const qint64 label = tags.at(i).label;
        // A repeated label is drawn once and does not shift the next dot, but the slice keeps the
        // width counted for it.
        if (drawn.contains(label))
            continue;
        drawTagsDotInRect(painter, dot, label, highlighted);
        dot.translate(-5, 0);
        drawn.insert(label);
    }
    return cell.adjusted(0, 0, -sliceWidth, 0);
}

QRect MivNameCellDelegate::drawLabel(QPainter* painter, qint64 label, const QRect& cell, bool highlighted) const
{
    // The same place and width as a single tag's dot in drawTags. QRect::right() is one less than
    // the true edge, hence the + 1.
    const QRect slice(cell.right() + 1 - 16, cell.y(), 16, cell.height());
    const QRectF dot(slice.x(), slice.y() + std::trunc(slice.height() - 12) * 0.5, 12, 12);
    drawTagsDotInRect(painter, dot, label, highlighted);
    return cell.adjusted(0, 0, -16, 0);
}

QRect MivNameCellDelegate::paintTrailing(QPainter* painter, const QRect& cell, const QModelIndex& index,
                                         bool highlighted) const
{
    const IMivFilesTableViewDelegate* panel = view()->tableDelegate();
    if (!panel || !MivContext::context()->showLabelAsCircle())
        return cell;
    const std::optional<MivTagsAndLabelColor> marks = panel->tagsAndLabelForRow(index.row());
    if (!marks)
        return cell;
    // A number that is no label (a foreign or damaged attribute) draws nothing.
    const qint64 label = marks->labelColor >= 1 && marks->labelColor <= 7 ? marks->labelColor : 0;
    if (label < 1 && marks->tags.isEmpty())
        return cell;
    // Tags take precedence over the label. The label's dot is drawn only when there are no tags or
    // none of them has a colour.
    if (!marks->tags.isEmpty()) {
        const QList<MivTagData> tags = tagsWithLabelForNames(marks->tags, false);
        if (!tags.isEmpty())
            return drawTags(painter, tags, cell, highlighted);
    }
    if (label > 0)
        return drawLabel(painter, label, cell, highlighted);
    return cell;
}
