/*
 * Presents the engine's rows to a view without keeping a copy; each cell is read from the engine's
 * records when it is asked for. The model cannot notice changes itself, so rowsReloaded() has to
 * follow loadTableData() and rowsRecomputed() has to follow updateNameAndExt(), or the view may go
 * on showing old cells. The engine must outlive the model, which holds a plain pointer to it.
 */
#include "app/filetools/MivMultiRenameTableModel.h"

#include "app/filetools/MivMultiRenameEngine.h"

#include <QBrush>
#include <QColor>

MivMultiRenameTableModel::MivMultiRenameTableModel(const MivMultiRenameEngine* engine, QObject* parent)
    : QAbstractTableModel(parent)
    , m_engine(engine)
{
}

int MivMultiRenameTableModel::rowCount(const QModelIndex& parent) const
{
    // A valid parent is a cell, and cells of a table have no children.
    return parent.isValid() ? 0 : int(m_engine->records().size());
}

int MivMultiRenameTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant MivMultiRenameTableModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_engine->records().size())
        return QVariant();
    const MivMultiRenameData& row = m_engine->records().at(index.row());
    const bool refused = row.changed() && row.refusal() != MivMultiRenameData::Refusal::None;
    switch (role) {
    case Qt::DisplayRole:
        switch (index.column()) {
        case OldName:
            return row.oldName();
        case NewName:
            return row.nameNew();
        case Folder:
            return row.path();
        default:
            return QVariant();
        }
    case Qt::ForegroundRole:
        return row.changed() ? QVariant(QBrush(QColor(Qt::red))) : QVariant();
    case Qt::BackgroundRole:
        return refused ? QVariant(QBrush(QColor(255, 205, 205))) : QVariant();
    case Qt::ToolTipRole:
        return refused ? MivMultiRenameData::describe(row.refusal()) : QVariant();
    default:
        return QVariant();
    }
}

QVariant MivMultiRenameTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QVariant();
    switch (section) {
    case OldName:
        return tr("Name");
    case NewName:
        return tr("New name");
    case Folder:
        return tr("Folder");
    default:
        return QVariant();
    }
}

void MivMultiRenameTableModel::rowsReloaded()
{
    beginResetModel();
    endResetModel();
}

void MivMultiRenameTableModel::rowsRecomputed()
{
    // An empty table has no corner cells to name. No roles are listed, which tells views that
    // colours and tool tips may have changed along with the text.
    if (rowCount() > 0)
        Q_EMIT dataChanged(index(0, 0), index(rowCount() - 1, ColumnCount - 1));
}
