/*
 * Serves the selection dialog's rows to a Qt table view and takes the user's ticks back. Each row
 * object holds both its record and its tick, so a click goes through setData() into the row, and
 * the dialog later reads the same rows through rows(). Each change is announced to the views,
 * either as an insertion or as changed data, since a view would otherwise keep showing the old
 * state.
 */
#include "app/plugins/vcs/MivSvnSelectModel.h"

#include "app/plugins/vcs/MivSvnNotificationModel.h"

void MivSvnSelectModel::setForGit(bool forGit)
{
    m_forGit = forGit;
    // The two status headings depend on the flag, so a view that already shows them has to ask
    // again.
    Q_EMIT headerDataChanged(Qt::Horizontal, TextStatusColumn, PropStatusColumn);
}

void MivSvnSelectModel::append(const QList<ISvnStatusPtr>& records)
{
    // An empty list would give a last row below the first one, a range that beginInsertRows() does
    // not allow.
    if (records.isEmpty())
        return;
    // The range is inclusive: with 3 rows held and 2 new ones it is 3 to 4.
    beginInsertRows(QModelIndex(), int(m_rows.size()), int(m_rows.size() + records.size() - 1));
    for (const ISvnStatusPtr& record : records)
        m_rows.append(MivSvnSelectData(record));
    endInsertRows();
}

void MivSvnSelectModel::setAllSelected(bool selected)
{
    for (MivSvnSelectData& row : m_rows)
        row.setSelected(selected);
    // One signal covers the whole tick column. Without rows there is no valid index to name, so
    // nothing is sent.
    if (!m_rows.isEmpty())
        Q_EMIT dataChanged(index(0, TickColumn), index(int(m_rows.size()) - 1, TickColumn), {Qt::CheckStateRole});
}

// A table has no child rows, so any valid parent gets 0.
int MivSvnSelectModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(m_rows.size()); }

int MivSvnSelectModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : ColumnCount; }

QVariant MivSvnSelectModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const MivSvnSelectData& row = m_rows.at(index.row());
    // The tick column answers just the check state; other roles get nothing, so no text appears
    // beside the box.
    if (index.column() == TickColumn)
        return role == Qt::CheckStateRole ? QVariant(row.selected() ? Qt::Checked : Qt::Unchecked) : QVariant();
    QString text;
    switch (index.column()) {
    case PathColumn:
        text = row.path();
        break;
    case TextStatusColumn:
        text = row.textStat();
        break;
    case PropStatusColumn:
        text = row.propStat();
        break;
    default:
        return {};
    }
    // The tooltip carries the full text, which helps where the table cuts a long path in the
    // middle.
    if (role == Qt::DisplayRole || role == Qt::ToolTipRole)
        return MivSvnNotificationModel::visibleText(text);
    return {};
}

bool MivSvnSelectModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!index.isValid() || index.column() != TickColumn || role != Qt::CheckStateRole || index.row() >= m_rows.size())
        return false;
    // Anything but a full check, a partial one included, unticks the row.
    m_rows[index.row()].setSelected(value.value<Qt::CheckState>() == Qt::Checked);
    Q_EMIT dataChanged(index, index, {Qt::CheckStateRole});
    return true;
}

Qt::ItemFlags MivSvnSelectModel::flags(const QModelIndex& index) const
{
    Qt::ItemFlags result = QAbstractTableModel::flags(index);
    // Without this flag the view would draw the box but not let the user toggle it.
    if (index.isValid() && index.column() == TickColumn)
        result |= Qt::ItemIsUserCheckable;
    return result;
}

QVariant MivSvnSelectModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (section) {
    case PathColumn:
        return tr("Path");
    case TextStatusColumn:
        return m_forGit ? tr("Remote Status") : tr("Text Status");
    case PropStatusColumn:
        return m_forGit ? tr("Local Status") : tr("Property Status");
    // The tick column gets an empty heading; the base class would show the column's number
    // instead.
    default:
        return QString();
    }
}
