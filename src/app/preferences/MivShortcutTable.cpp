/*
 * Shows titles beside recorder cells that are built on demand. Scrolling, resizing and showing
 * lead to makeVisibleCells, which asks shortcutViewAt for each row on screen; that returns the
 * row's recorder or has the maker build its cell. keyPressEvent takes the same route for the
 * selected row.
 */
#include "app/preferences/MivShortcutTable.h"

#include "app/preferences/MivShortcutTableCellView.h"
#include "app/preferences/MivShortcutView.h"

#include <QHeaderView>
#include <QKeyEvent>

MivShortcutTable::MivShortcutTable(QWidget* parent)
    : QTableWidget(parent)
{
    setColumnCount(2);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setShowGrid(false);
    setWordWrap(false);
    verticalHeader()->setVisible(false);
    horizontalHeader()->setSectionResizeMode(kTitleColumn, QHeaderView::Stretch);
    horizontalHeader()->setSectionResizeMode(kShortcutColumn, QHeaderView::Fixed);
    setColumnWidth(kShortcutColumn, 220);
}

MivShortcutView* MivShortcutTable::existingShortcutViewAt(int row) const
{
    auto* cell = qobject_cast<MivShortcutTableCellView*>(cellWidget(row, kShortcutColumn));
    return cell ? cell->shortcutView() : nullptr;
}

MivShortcutView* MivShortcutTable::shortcutViewAt(int row)
{
    if (row < 0 || row >= rowCount())
        return nullptr;
    if (MivShortcutView* view = existingShortcutViewAt(row))
        return view;
    // A null answer is not remembered, so the maker is asked again for such a row on every pass.
    MivShortcutTableCellView* cell = m_cellMaker ? m_cellMaker(row) : nullptr;
    if (!cell)
        return nullptr;
    setCellWidget(row, kShortcutColumn, cell);
    return cell->shortcutView();
}

int MivShortcutTable::selectedRow() const
{
    const QModelIndexList rows = selectionModel() ? selectionModel()->selectedRows() : QModelIndexList();
    return rows.isEmpty() ? -1 : rows.first().row();
}

void MivShortcutTable::makeVisibleCells()
{
    // A hidden table builds nothing here; showEvent catches up.
    if (!isVisible() || rowCount() == 0)
        return;
    const int first = qMax(0, rowAt(0));
    int last = rowAt(viewport()->height() - 1);
    // rowAt answers -1 below the last row: with 5 rows in a viewport that has room for 10, last
    // becomes 4.
    if (last < 0)
        last = rowCount() - 1;
    for (int row = first; row <= last; ++row)
        shortcutViewAt(row);
}

void MivShortcutTable::keyPressEvent(QKeyEvent* event)
{
    // Without a selection the row is -1, the view is null, and the key goes to the base class.
    MivShortcutView* view = shortcutViewAt(selectedRow());
    if (view && !view->isRecording()) {
        // A dead key or a key without a name.
        if (event->key() == 0 || event->key() == Qt::Key_unknown) {
            event->accept();
            return;
        }
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            view->startRecording();
            event->accept();
            return;
        }
    }
    QTableWidget::keyPressEvent(event);
}

void MivShortcutTable::scrollContentsBy(int dx, int dy)
{
    // The base class moves the rows first, so that rowAt answers for the new position.
    QTableWidget::scrollContentsBy(dx, dy);
    makeVisibleCells();
}

void MivShortcutTable::resizeEvent(QResizeEvent* event)
{
    QTableWidget::resizeEvent(event);
    makeVisibleCells();
}

void MivShortcutTable::showEvent(QShowEvent* event)
{
    QTableWidget::showEvent(event);
    makeVisibleCells();
}
