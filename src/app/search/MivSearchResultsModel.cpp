/*
 * Presents the search records to Qt's views as a tree of two levels: top-level rows, and the
 * members of a group below it. The list itself is reached through m_records, while m_shown counts
 * the top-level rows the views have been told about and may lag behind until showArrived() or
 * reset() catches up. Indexes carry row numbers rather than pointers, and record() turns them back
 * into records.
 */
#include "app/search/MivSearchResultsModel.h"

namespace {

// The internal id of a member row is its group's row + 1; 0 marks a
// top-level row.
constexpr quintptr kTopLevel = 0;

} // namespace

MivSearchResultsModel::MivSearchResultsModel(Records records, QObject* parent)
    : QAbstractItemModel(parent)
    , m_records(std::move(records))
{
}

const MivSearchRecord* MivSearchResultsModel::record(const QModelIndex& index) const
{
    if (!index.isValid() || index.model() != this)
        return nullptr;
    const QList<MivSearchRecord>& records = m_records();
    // A record that has arrived but is not yet announced is treated as absent.
    if (index.internalId() == kTopLevel)
        return index.row() < m_shown ? &records.at(index.row()) : nullptr;
    // Undoes the + 1 from index(): id 3 means the group in row 2.
    const qsizetype group = qsizetype(index.internalId() - 1);
    if (group >= m_shown || index.row() >= records.at(group).childrenData.size())
        return nullptr;
    return &records.at(group).childrenData.at(index.row());
}

// Announces records appended at the end since the last call: with 3 shown and 5 present, rows 3 to
// 4 are inserted. Changes to the order or to rows already shown need reset().
void MivSearchResultsModel::showArrived()
{
    const qsizetype total = m_records().size();
    if (total <= m_shown)
        return;
    beginInsertRows(QModelIndex(), int(m_shown), int(total - 1));
    // Changed between the begin and end calls, because views ask rowCount() again once the
    // insertion ends.
    m_shown = total;
    endInsertRows();
}

// The change runs inside the reset, so views drop their indexes instead of applying them to a
// rearranged list. The count is read after it, as the change may add or remove records.
void MivSearchResultsModel::reset(const std::function<void()>& change)
{
    beginResetModel();
    if (change)
        change();
    m_shown = m_records().size();
    endResetModel();
}

QModelIndex MivSearchResultsModel::index(int row, int column, const QModelIndex& parent) const
{
    if (row < 0 || column != 0)
        return QModelIndex();
    if (!parent.isValid())
        return row < m_shown ? createIndex(row, column, kTopLevel) : QModelIndex();
    // Members have no children of their own.
    if (parent.internalId() != kTopLevel)
        return QModelIndex();
    const MivSearchRecord* group = record(parent);
    if (!group || row >= group->childrenData.size())
        return QModelIndex();
    // The id stores the group's row, which is what lets parent() answer without searching.
    return createIndex(row, column, quintptr(parent.row()) + 1);
}

QModelIndex MivSearchResultsModel::parent(const QModelIndex& child) const
{
    if (!child.isValid() || child.internalId() == kTopLevel)
        return QModelIndex();
    return createIndex(int(child.internalId() - 1), 0, kTopLevel);
}

int MivSearchResultsModel::rowCount(const QModelIndex& parent) const
{
    if (!parent.isValid())
        return int(m_shown);
    if (parent.internalId() != kTopLevel)
        return 0;
    // A found entry without members reports 0 rows here, just as an index with no record does.
    const MivSearchRecord* group = record(parent);
    return group ? int(group->childrenData.size()) : 0;
}

int MivSearchResultsModel::columnCount(const QModelIndex&) const { return 1; }

QVariant MivSearchResultsModel::data(const QModelIndex& index, int role) const
{
    const MivSearchRecord* found = record(index);
    if (!found)
        return QVariant();
    switch (role) {
    case Qt::DisplayRole:
        return found->displayInfo;
    case Qt::ToolTipRole: {
        // A tooltip that looks like markup is shown as markup: escaped, a
        // name is shown as it is.
        const QString text = found->isGroup() ? found->displayInfo : found->pathKey;
        // The pre style keeps runs of spaces in a name visible and stops long paths from wrapping.
        return QStringLiteral("<p style='white-space:pre'>%1</p>").arg(text.toHtmlEscaped());
    }
    default:
        return QVariant();
    }
}
