/*
 * Lets a table's rows be reordered by dragging. A drag writes its row numbers as text under the
 * model's MIME type; the drop reads them back and passes a source row and a target row to
 * moveDraggedRow. The model remembers the data object of its last drag and checks each drop
 * against it.
 */
#include "app/preferences/MivRowDragTableModel.h"

#include <QHeaderView>
#include <QMimeData>
#include <QTableView>

#include <algorithm>

MivRowDragTableModel::MivRowDragTableModel(QString mimeType, QObject* parent)
    : QAbstractTableModel(parent)
    , m_mimeType(std::move(mimeType))
{
}

QStringList MivRowDragTableModel::mimeTypes() const { return {m_mimeType}; }

QMimeData* MivRowDragTableModel::mimeData(const QModelIndexList& indexes) const
{
    QList<int> rows;
    for (const QModelIndex& index : indexes) {
        if (index.isValid() && !rows.contains(index.row()))
            rows.append(index.row());
    }
    if (rows.isEmpty())
        return nullptr;
    // Indexes may come in any order; sorting puts the topmost row first, the one a drop moves:
    // rows 5 and 2 become "2,5".
    std::sort(rows.begin(), rows.end());
    QStringList text;
    for (const int row : rows)
        text << QString::number(row);
    auto* data = new QMimeData;
    data->setData(m_mimeType, text.join(QLatin1Char(',')).toLatin1());
    m_dragData = data;
    return data;
}

Qt::DropActions MivRowDragTableModel::supportedDragActions() const
{
    // A move is the drop's work: the view must not remove the dragged rows
    // itself when the drag ends.
    return Qt::CopyAction;
}

Qt::DropActions MivRowDragTableModel::supportedDropActions() const { return Qt::CopyAction | Qt::MoveAction; }

bool MivRowDragTableModel::canDropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                                           const QModelIndex& parent) const
{
    Q_UNUSED(action);
    Q_UNUSED(row);
    Q_UNUSED(column);
    // Row numbers mean nothing in another model, so only the object this model made last is
    // accepted. A valid parent is a drop onto a row, not between rows.
    return data && data == m_dragData && data->hasFormat(m_mimeType) && !parent.isValid();
}

bool MivRowDragTableModel::dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                                        const QModelIndex& parent)
{
    if (!canDropMimeData(data, action, row, column, parent))
        return false;
    // Of several dragged rows only the first moves.
    bool ok = false;
    const qint64 from = data->data(m_mimeType).split(',').value(0).trimmed().toLongLong(&ok);
    if (!ok || from < 0 || from >= rowCount())
        return false;
    // A negative row is a drop on the empty area: with 4 rows, dragging row 1 there calls
    // moveDraggedRow(1, 4).
    return moveDraggedRow(int(from), row < 0 ? rowCount() : row);
}

void MivRowDragTableModel::setUpTable(QTableView* table)
{
    table->setModel(this);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    table->setDragEnabled(true);
    table->setAcceptDrops(true);
    table->setDropIndicatorShown(true);
    table->setDragDropMode(QAbstractItemView::DragDrop);
    table->setDragDropOverwriteMode(false);
    table->setDefaultDropAction(Qt::CopyAction);
    table->setShowGrid(false);
    table->verticalHeader()->setVisible(false);
}
