/*
 * Holds the favourites as a flat two-column table and keeps attached views in step while rows move
 * or go. Drags reach it through moveDraggedRow(), which hands on to moveRow(). Changes to m_favs
 * are bracketed by the begin and end calls that Qt needs to keep selections and indexes right.
 */
#include "app/filetools/MivFavsReorderModel.h"

#include <algorithm>
#include <functional>

const QString MivFavsReorderModel::kRowsMimeType = QStringLiteral("com.mivo.favouriteRows");

MivFavsReorderModel::MivFavsReorderModel(QList<MivFavsEntryData> favs, QObject* parent)
    : MivRowDragTableModel(kRowsMimeType, parent)
    , m_favs(std::move(favs))
{
}

MivFavsReorderModel::~MivFavsReorderModel() = default;

void MivFavsReorderModel::removeRowsAt(QList<int> rows)
{
    // Highest row first, so a removal does not shift the rows still to go; sorting also puts
    // duplicates side by side for unique(). With five favourites, {1, 3, 3, 9} becomes 9, 3, 1: 9
    // is passed over, then 3 and 1 go.
    std::sort(rows.begin(), rows.end(), std::greater<int>());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    for (const int row : rows) {
        if (row < 0 || row >= m_favs.size())
            continue;
        beginRemoveRows(QModelIndex(), row, row);
        m_favs.removeAt(row);
        endRemoveRows();
    }
}

bool MivFavsReorderModel::moveRow(int from, int to)
{
    const int count = int(m_favs.size());
    if (from < 0 || from >= count || to < 0 || to > count || from == to)
        return false;
    // The row goes above the row now at to: one place less once it left a
    // place above.
    const int destination = from < to ? to - 1 : to;
    // Dropping row 1 above row 2 gives destination 1, its own place. Qt refuses such a move, so it
    // is skipped, yet the answer is still true.
    if (destination != from) {
        // Qt wants the target counted before the row leaves, QList::move after it: moving 1 to 4
        // passes 4 here and 3 below.
        beginMoveRows(QModelIndex(), from, from, QModelIndex(), to);
        m_favs.move(from, destination);
        endMoveRows();
    }
    return true;
}

bool MivFavsReorderModel::moveDraggedRow(int from, int to) { return moveRow(from, to); }

int MivFavsReorderModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(m_favs.size()); }

int MivFavsReorderModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : ColumnCount; }

QVariant MivFavsReorderModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_favs.size())
        return QVariant();
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole)
        return QVariant();
    const MivFavsEntryData& fav = m_favs.at(index.row());
    return index.column() == TitleColumn ? fav.label() : fav.pathView();
}

QVariant MivFavsReorderModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return MivRowDragTableModel::headerData(section, orientation, role);
    switch (section) {
    case TitleColumn:
        return tr("Name");
    case PlaceColumn:
        return tr("Path");
    default:
        return QVariant();
    }
}

Qt::ItemFlags MivFavsReorderModel::flags(const QModelIndex& index) const
{
    // Only the space between rows takes a drop.
    if (!index.isValid())
        return Qt::ItemIsDropEnabled;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
}
