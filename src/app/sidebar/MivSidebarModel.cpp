/*
 * Serves the view from a snapshot of the groups and their children, which resetGroups() replaces
 * as a whole. An index carries only a row and an internal id; itemAt() turns these back into an
 * item, and nearly every other method starts from that. Renames and drops do not touch the
 * snapshot: they are passed to the data source, and new rows arrive with the next resetGroups().
 */
#include "app/sidebar/MivSidebarModel.h"

#include "app/search/MivTagQueryResolver.h"
#include "app/sidebar/MivSidebarDataSource.h"

#include <QFont>
#include <QMimeData>
#include <QPixmap>

MivSidebarModel::MivSidebarModel(MivSidebarDataSource* dataSource, QObject* parent)
    : QAbstractItemModel(parent), m_dataSource(dataSource)
{
}

// Each group's children are copied here once, so a later updateChildren() on a group cannot change
// row counts behind the view's back. m_children runs parallel to m_groups, one list for each
// group, and the lookups index both with the same number.
void MivSidebarModel::resetGroups(const QList<SourceListItemPtr>& groups)
{
    beginResetModel();
    m_groups = groups;
    m_children.clear();
    for (const SourceListItemPtr& group : groups)
        m_children.append(group->children());
    endResetModel();
}

SourceListItemPtr MivSidebarModel::itemAt(const QModelIndex& index) const
{
    if (!index.isValid())
        return nullptr;
    if (index.internalId() == 0)
        return m_groups.value(index.row());
    // The third place of the second group has row 2 and id 2, and is read from m_children[1][2].
    // value() yields a null item for a row or group out of range, so callers test the item and not
    // the bounds.
    return m_children.value(int(index.internalId()) - 1).value(index.row());
}

QModelIndex MivSidebarModel::indexFor(const SourceListItemPtr& item) const
{
    if (!item)
        return {};
    // An equal item may stand in more than one group, so the first pass looks only in groups of
    // the item's own entry type. The second takes any group, which also finds an item without a
    // type, such as one made from clipboard text.
    for (int pass = 0; pass < 2; ++pass) {
        for (int group = 0; group < m_groups.size(); ++group) {
            if (pass == 0 && m_groups.at(group)->entryType != item->entryType)
                continue;
            if (item->group && m_groups.at(group)->isEqual(*item))
                return index(group, 0);
            const auto& children = m_children.at(group);
            for (int row = 0; row < children.size(); ++row) {
                if (children.at(row)->isEqual(*item))
                    return index(row, 0, index(group, 0));
            }
        }
    }
    return {};
}

QModelIndex MivSidebarModel::index(int row, int column, const QModelIndex& parent) const
{
    if (column != 0 || row < 0)
        return {};
    if (!parent.isValid())
        return row < m_groups.size() ? createIndex(row, 0, quintptr(0)) : QModelIndex();
    // The tree has two levels: a parent with a nonzero id is a place and has no rows below it.
    if (parent.internalId() != 0 || parent.row() >= m_children.size() || row >= m_children.at(parent.row()).size())
        return {};
    return createIndex(row, 0, quintptr(parent.row() + 1));
}

QModelIndex MivSidebarModel::parent(const QModelIndex& child) const
{
    if (!child.isValid() || child.internalId() == 0)
        return {};
    // The id holds the group's row plus one, so id 3 leads back to the group in row 2.
    return createIndex(int(child.internalId()) - 1, 0, quintptr(0));
}

int MivSidebarModel::rowCount(const QModelIndex& parent) const
{
    if (!parent.isValid())
        return int(m_groups.size());
    if (parent.internalId() != 0)
        return 0;
    return int(m_children.value(parent.row()).size());
}

int MivSidebarModel::columnCount(const QModelIndex&) const
{
    return 1;
}

// Each name is resolved once and then served from m_icons. A fallback icon is stored under the
// name asked for, so a missing theme icon is not searched for again. It makes pixmaps, so it
// belongs on the GUI thread.
QIcon MivSidebarModel::iconNamed(const QString& name) const
{
    auto found = m_icons.constFind(name);
    if (found != m_icons.cend())
        return *found;
    if (name.startsWith(QLatin1String(kTagIconPrefix))) {
        // "mivo-tag-label:6" gives label 6; a rest that is not a number gives 0.
        const qint64 label = name.mid(qsizetype(qstrlen(kTagIconPrefix))).toLongLong();
        const QImage dot = MivTagQueryResolver::sharedInstance().imageForTag({label, {}});
        m_icons.insert(name, QIcon(QPixmap::fromImage(dot)));
        return m_icons.value(name);
    }
    QIcon icon = QIcon::fromTheme(name);
    if (icon.isNull())
        icon = QIcon::fromTheme(name.contains(QLatin1String("folder")) ? QStringLiteral("folder") : QStringLiteral("text-x-generic"));
    m_icons.insert(name, icon);
    return icon;
}

QVariant MivSidebarModel::data(const QModelIndex& index, int role) const
{
    const SourceListItemPtr item = itemAt(index);
    if (!item)
        return {};
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        return item->title;
    case Qt::ToolTipRole:
        return item->url.isLocalFile() ? item->url.toLocalFile() : item->url.toDisplayString();
    case Qt::DecorationRole:
        return item->hasIcon() ? QVariant(iconNamed(item->iconName)) : QVariant();
    case Qt::FontRole:
        if (item->group) {
            QFont font;
            font.setBold(true);
            // Based on the application's default font: 10 points become 8.5.
            font.setPointSizeF(font.pointSizeF() * 0.85);
            return font;
        }
        return {};
    default:
        return {};
    }
}

bool MivSidebarModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    const SourceListItemPtr item = itemAt(index);
    if (role != Qt::EditRole || !item)
        return false;
    // The title is trimmed, so " Work " arrives as "Work"; a blank one arrives empty, and what
    // becomes of it is up to the data source.
    m_dataSource->setObjectValue(value.toString().trimmed(), item);
    return true;
}

Qt::ItemFlags MivSidebarModel::flags(const QModelIndex& index) const
{
    const SourceListItemPtr item = itemAt(index);
    if (!item)
        return Qt::ItemIsDropEnabled;
    // Group rows can be dragged as well, although they may not be selectable.
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled;
    if (MivSidebarDataSource::isSelectable(*item))
        flags |= Qt::ItemIsSelectable;
    // Edited from the context menu only: the view starts no edit by itself.
    if (!item->group && item->entryType.startsWith(MivSidebarDataSource::kFreeCustomPrefix))
        flags |= Qt::ItemIsEditable;
    return flags;
}

QStringList MivSidebarModel::mimeTypes() const
{
    return MivSidebarDataSource::dropTypes();
}

QMimeData* MivSidebarModel::mimeData(const QModelIndexList& indexes) const
{
    QStringList lines;
    for (const QModelIndex& index : indexes) {
        if (const SourceListItemPtr item = itemAt(index))
            lines.append(item->clipboardString());
    }
    // No data means no drag: startDrag() stops on null. Otherwise the caller takes ownership of
    // the object.
    if (lines.isEmpty())
        return nullptr;
    auto* data = new QMimeData;
    data->setText(lines.join(QLatin1Char('\n')));
    return data;
}

Qt::DropActions MivSidebarModel::supportedDropActions() const
{
    return Qt::CopyAction | Qt::MoveAction;
}

Qt::DropActions MivSidebarModel::supportedDragActions() const
{
    return Qt::MoveAction;
}

// A negative row means a drop on the parent item itself, passed on as child index -1. A drop
// between the second and third place of a group comes as row 2 with the group as parent and keeps
// index 2. Positions between rows are accepted only inside a group, and a drop at the top level,
// where there is no parent item, is refused with the outputs untouched.
bool MivSidebarModel::dropTarget(int row, const QModelIndex& parent, SourceListItemPtr* target, int* childIndex) const
{
    const SourceListItemPtr item = itemAt(parent);
    if (!item)
        return false;
    *target = item;
    *childIndex = row < 0 ? -1 : row;
    return item->group || row < 0;
}

bool MivSidebarModel::canDropMimeData(const QMimeData* data, Qt::DropAction, int row, int, const QModelIndex& parent) const
{
    SourceListItemPtr target;
    int childIndex = -1;
    // The same mapping as in dropMimeData(), so the data source judges exactly the target and
    // index it would later be given.
    if (!dropTarget(row, parent, &target, &childIndex))
        return false;
    return m_dataSource->validateDrop(MivSidebarDataSource::dropDataTypeOf(data), target, childIndex)
           != Qt::IgnoreAction;
}

bool MivSidebarModel::dropMimeData(const QMimeData* data, Qt::DropAction, int row, int, const QModelIndex& parent)
{
    SourceListItemPtr target;
    int childIndex = -1;
    if (dropTarget(row, parent, &target, &childIndex))
        m_dataSource->acceptDrop(MivSidebarDataSource::dropDataTypeOf(data), data, target, childIndex);
    // Nothing of the sidebar's own rows is removed by a drag: the data
    // source rebuilds what changed.
    return false;
}
