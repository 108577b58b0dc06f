#pragma once

#include "app/files-table/MivTextCellDelegate.h"
#include "app/search/MivTagData.h"

#include <QHash>
#include <QList>
#include <QStringList>

#include <QRectF>

// The name column's cell: the item's 16-pixel icon left of its name. The name
// is the item's name or display name, as the view binds the column.
class MivNameCellDelegate : public MivTextCellDelegate
{
    Q_OBJECT

public:
    static constexpr int kIconSize = 16;
    static constexpr int kIconGap = 3;

    explicit MivNameCellDelegate(MivFilesTableView* view);

    // The 16 × 16 square of the icon inside a rectangle: centred with
    // truncated offsets, kept at the top when the rectangle is lower than 16.
    static QRectF iconRect(const QRectF& rect);
    // Where the editor of a rename sits: on the name's text.
    QRect editorRect(const QRect& cell) const;

    // --- Label and tag dots (while showLabelAsCircle is on) ---
    // The tags of those names that are known and have a colour, in the
    // names' order. A name not known makes the cache reload once.
    QList<MivTagData> tagsWithLabelForNames(const QStringList& names, bool reload) const;
    void reloadTags() const;
    // One dot: over a highlight, on an outlined oval of the background.
    void drawTagsDotInRect(QPainter* painter, const QRectF& rect, qint64 label, bool highlighted) const;

protected:
    QRect paintTrailing(QPainter* painter, const QRect& cell, const QModelIndex& index, bool highlighted) const override;
    QString cellText(const QModelIndex& index, const MivFileDataPtr& item) const override;
    Qt::TextElideMode elideMode() const override { return Qt::ElideMiddle; }
    QRect paintDecoration(QPainter* painter, const QRect& cell, const MivFileDataPtr& item) const override;

private:
    QRect drawTags(QPainter* painter, const QList<MivTagData>& tags, const QRect& cell, bool highlighted) const;
    QRect drawLabel(QPainter* painter, qint64 label, const QRect& cell, bool highlighted) const;

    // The tag definitions by name; refreshed when a name is not found.
    mutable QHash<QString, MivTagData> m_finderTags;
};
