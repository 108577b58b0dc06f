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

MivShortcutView* MivShortcutTable::shortcutViewAt(int row) const
{
    auto* cell = qobject_cast<MivShortcutTableCellView*>(cellWidget(row, kShortcutColumn));
    return cell ? cell->shortcutView() : nullptr;
}

int MivShortcutTable::selectedRow() const
{
    const QModelIndexList rows = selectionModel() ? selectionModel()->selectedRows() : QModelIndexList();
    return rows.isEmpty() ? -1 : rows.first().row();
}

void MivShortcutTable::keyPressEvent(QKeyEvent* event)
{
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
