/*
 * Makes one row of an item view both current and the sole selection, going through the selection
 * model with explicit flags.
 */
#include "app/controls/MivRowSelection.h"

#include <QAbstractItemView>
#include <QItemSelectionModel>
#include <QTableView>

void MivRowSelection::selectOnly(QAbstractItemView* view, int row)
{
    QAbstractItemModel* model = view ? view->model() : nullptr;
    QItemSelectionModel* selection = view ? view->selectionModel() : nullptr;
    if (!model || !selection || row < 0 || row >= model->rowCount(view->rootIndex()))
        return;
    // The current cell in the first column shown, where keys go on from.
    int column = 0;
    // With columns 0 and 1 of four hidden this stops at 2; with all hidden, at the last, 3. Other
    // views use column 0.
    if (const auto* table = qobject_cast<const QTableView*>(view)) {
        while (column + 1 < model->columnCount(view->rootIndex()) && table->isColumnHidden(column))
            ++column;
    }
    selection->setCurrentIndex(model->index(row, column, view->rootIndex()),
                               QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}
