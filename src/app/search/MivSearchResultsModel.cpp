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
    if (index.internalId() == kTopLevel)
        return index.row() < records.size() ? &records.at(index.row()) : nullptr;
    const qsizetype group = qsizetype(index.internalId() - 1);
    if (group >= records.size() || index.row() >= records.at(group).childrenData.size())
        return nullptr;
    return &records.at(group).childrenData.at(index.row());
}

void MivSearchResultsModel::appended(qsizetype first, qsizetype count)
{
    if (count <= 0)
        return;
    // The records are in already: the insertion only tells the views.
    beginInsertRows(QModelIndex(), int(first), int(first + count - 1));
    endInsertRows();
}

void MivSearchResultsModel::reset(const std::function<void()>& change)
{
    beginResetModel();
    if (change)
        change();
    endResetModel();
}

QModelIndex MivSearchResultsModel::index(int row, int column, const QModelIndex& parent) const
{
    if (row < 0 || column != 0)
        return QModelIndex();
    if (!parent.isValid())
        return row < m_records().size() ? createIndex(row, column, kTopLevel) : QModelIndex();
    // Members have no children of their own.
    if (parent.internalId() != kTopLevel)
        return QModelIndex();
    const MivSearchRecord* group = record(parent);
    if (!group || row >= group->childrenData.size())
        return QModelIndex();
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
        return int(m_records().size());
    if (parent.internalId() != kTopLevel)
        return 0;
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
        return QStringLiteral("<p style='white-space:pre'>%1</p>").arg(text.toHtmlEscaped());
    }
    default:
        return QVariant();
    }
}
