/*
 * Keeps the extension-to-program entries as variant maps and shows four of their keys as table
 * columns. Because a row stays a map from setRows to rows(), and edits replace single keys, what
 * the table doesn't show passes through unchanged. setAppPath, setData and a drop that succeeds
 * raise rowsChanged; setRows, appendRow, removeRowsAt and a direct moveRow don't, so their caller
 * has to store the list itself. Functions that take a row number check it against the list before
 * they touch a row.
 */
#include "app/preferences/MivExtEditorsModel.h"

#include <QMimeData>

#include <algorithm>

const QString MivExtEditorsModel::kRowsMimeType = QStringLiteral("com.mivo.extEditorRows");

namespace {

// The keys of a row's map, for reading and writing alike. A row that lacks one still shows: as
// empty text, or as an unticked box.
const QString kExts = QStringLiteral("exts");
const QString kAppPath = QStringLiteral("appPath");
const QString kViewEnabled = QStringLiteral("viewEnabled");
const QString kEditEnabled = QStringLiteral("editEnabled");

} // namespace

MivExtEditorsModel::MivExtEditorsModel(QObject* parent)
    : MivRowDragTableModel(kRowsMimeType, parent)
{
}

MivExtEditorsModel::~MivExtEditorsModel() = default;

QVariantList MivExtEditorsModel::rows() const
{
    QVariantList out;
    out.reserve(m_rows.size());
    for (const QVariantMap& row : m_rows)
        out.append(row);
    return out;
}

void MivExtEditorsModel::setRows(const QVariantList& rows)
{
    beginResetModel();
    m_rows.clear();
    for (const QVariant& row : rows) {
        // Skipped entries leave no gap, so a table row may differ from the position in the given
        // list: map, text, map gives rows 0 and 1.
        if (row.metaType().id() == QMetaType::QVariantMap)
            m_rows.append(row.toMap());
    }
    endResetModel();
}

void MivExtEditorsModel::appendRow(const QString& appPath)
{
    const int row = int(m_rows.size());
    beginInsertRows(QModelIndex(), row, row);
    // The switches are stored as the number 1 or 0, the form setData writes too.
    m_rows.append(
        QVariantMap{{kExts, QString()}, {kAppPath, appPath}, {kViewEnabled, qint64(1)}, {kEditEnabled, qint64(1)}});
    endInsertRows();
}

void MivExtEditorsModel::removeRowsAt(QList<int> rows)
{
    // Removal runs from the bottom up, so the rows still to go keep their numbers; 0, 2, 2 becomes
    // 2, 0. Sorting must come before std::unique, which drops only neighbouring duplicates.
    std::sort(rows.begin(), rows.end(), std::greater<int>());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    for (const int row : rows) {
        if (row < 0 || row >= m_rows.size())
            continue;
        beginRemoveRows(QModelIndex(), row, row);
        m_rows.removeAt(row);
        endRemoveRows();
    }
}

void MivExtEditorsModel::setAppPath(int row, const QString& appPath)
{
    if (row < 0 || row >= m_rows.size())
        return;
    // Replaces this one key; the extensions, the switches and any further keys of the row stay.
    m_rows[row].insert(kAppPath, appPath);
    const QModelIndex cell = index(row, ApplicationColumn);
    Q_EMIT dataChanged(cell, cell);
    Q_EMIT rowsChanged();
}

QString MivExtEditorsModel::appPath(int row) const
{
    // A row outside the list gives an empty string, the same answer as a row with no program.
    return row >= 0 && row < m_rows.size() ? m_rows.at(row).value(kAppPath).toString() : QString();
}

bool MivExtEditorsModel::moveRow(int from, int to)
{
    const int count = int(m_rows.size());
    if (from < 0 || from >= count || to < 0 || to > count || from == to)
        return false;
    // The row goes above the row now at to: one place less once it left a
    // place above.
    const int destination = from < to ? to - 1 : to;
    // Dropping a row on the gap just below itself (from 2, to 3) gives destination 2. There is
    // nothing to move and beginMoveRows would refuse, but the call still counts as done.
    if (destination != from) {
        // Going up, both numbers agree: from 3 to 1 turns a b c d into a d b c. Going down they
        // differ by one, since Qt counts the place before the row is taken out and QList::move
        // after.
        beginMoveRows(QModelIndex(), from, from, QModelIndex(), to);
        m_rows.move(from, destination);
        endMoveRows();
    }
    return true;
}

int MivExtEditorsModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(m_rows.size()); }

int MivExtEditorsModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : ColumnCount; }

QVariant MivExtEditorsModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return QVariant();
    const QVariantMap& row = m_rows.at(index.row());
    switch (index.column()) {
    case ExtensionsColumn:
        if (role == Qt::DisplayRole || role == Qt::EditRole)
            return row.value(kExts).toString();
        break;
    case ViewColumn:
    case EditColumn:
        if (role == Qt::CheckStateRole) {
            const QVariant flag = row.value(index.column() == ViewColumn ? kViewEnabled : kEditEnabled);
            // Exactly 1 means ticked; a missing value converts to 0 and shows unticked.
            return flag.toLongLong() == 1 ? Qt::Checked : Qt::Unchecked;
        }
        break;
    case ApplicationColumn:
        if (role == Qt::DisplayRole || role == Qt::ToolTipRole)
            return row.value(kAppPath).toString();
        break;
    default:
        break;
    }
    return QVariant();
}

QVariant MivExtEditorsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return MivRowDragTableModel::headerData(section, orientation, role);
    switch (section) {
    case ExtensionsColumn:
        return tr("Extensions");
    case ViewColumn:
        return tr("View");
    case EditColumn:
        return tr("Edit");
    case ApplicationColumn:
        return tr("Application");
    default:
        return QVariant();
    }
}

Qt::ItemFlags MivExtEditorsModel::flags(const QModelIndex& index) const
{
    // Only the space between rows takes a drop.
    if (!index.isValid())
        return Qt::ItemIsDropEnabled;
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
    // The program column gets neither flag: it changes through setAppPath, and setData refuses it.
    if (index.column() == ExtensionsColumn)
        flags |= Qt::ItemIsEditable;
    else if (index.column() == ViewColumn || index.column() == EditColumn)
        flags |= Qt::ItemIsUserCheckable;
    return flags;
}

bool MivExtEditorsModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!index.isValid() || index.row() >= m_rows.size() || !value.isValid())
        return false;
    QVariantMap& row = m_rows[index.row()];
    // Each column accepts one role: text for the extensions, the check state for the switches.
    // Qt::Checked is 2, so any other state, including partly checked (1), is stored as 0.
    if (index.column() == ExtensionsColumn && role == Qt::EditRole)
        row.insert(kExts, value.toString());
    else if ((index.column() == ViewColumn || index.column() == EditColumn) && role == Qt::CheckStateRole)
        row.insert(index.column() == ViewColumn ? kViewEnabled : kEditEnabled,
                   qint64(value.toInt() == Qt::Checked ? 1 : 0));
    else
        return false;
    Q_EMIT dataChanged(index, index);
    Q_EMIT rowsChanged();
    return true;
}

bool MivExtEditorsModel::moveDraggedRow(int from, int to)
{
    // moveRow is silent towards the owner, so the signal is sent here, and only for a move it
    // accepted.
    if (!moveRow(from, to))
        return false;
    Q_EMIT rowsChanged();
    return true;
}
