#include "app/panel/MivFilesViewController.h"

#include "FileData/MivFileData.h"
#include "app/files-table/MivEditTextField.h"
#include "app/files-table/MivFilesTableColumnsHandler.h"
#include "app/files-table/MivFilesTableView.h"
#include "app/panel/MivFilesTableDataController.h"
#include "app/settings/MivContextEntry.h"

#include <QScopedValueRollback>

// The panel's side of its list view: the view is made on first use and asks
// the panel for keys, focus reactions and its column configuration.

MivFilesTableView* MivFilesViewController::filesTable()
{
    if (m_filesTable)
        return m_filesTable;
    auto* table = new MivFilesTableView();
    table->setDataController(m_arrayController.get());
    table->setViewDataSource(this);
    table->setTableDelegate(this);
    // The handler is the view's child: it goes with the view.
    m_columnsHandler = new MivFilesTableColumnsHandler(table, this);
    // The row's menu, built at each right click.
    table->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(table, &QWidget::customContextMenuRequested, this, [this, table](const QPoint& at) {
        contextMenuRequested(table, table->rowAt(at.y()), table->viewport()->mapToGlobal(at));
    });
    // Rows drawn while scrolling asked for their data already; those that
    // stay in view once the scrolling stops are asked again.
    connect(table, &MivFilesTableView::scrollSettled, this, &MivFilesViewController::updateVisibleRows);
    m_filesTable = table;
    resolveHiddenColumnsForLoading();
    return table;
}

const void* MivFilesViewController::tabContainer() const
{
    const auto entry = m_entry.lock();
    return entry ? entry->controller().get() : nullptr;
}

void MivFilesViewController::applyColumnConfiguration(const QVariantMap& configuration)
{
    MivFilesTableView* table = filesTable();
    {
        const QScopedValueRollback guard(m_inSynchronization, true);
        table->applyConfiguration(configuration, m_arrayController.get());
    }
    resolveHiddenColumnsForLoading();
    m_arrayController->updateSorters();
    m_arrayController->rearrangeObjects();
    table->viewport()->update();
}

void MivFilesViewController::updateColumnBindings()
{
    if (m_filesTable)
        m_filesTable->updateColumnBindings(m_arrayController.get());
}

QSet<QString> MivFilesViewController::hiddenColumnsForLoading() const
{
    return m_filesTable ? m_filesTable->hiddenColumnsForLoading() : QSet<QString>{};
}

void MivFilesViewController::resolveHiddenColumnsForLoading()
{
    // The lazy row loading reads a copy on its queue; a column shown again
    // needs its values, which a refresh brings.
    {
        const QSet<QString> hidden = hiddenColumnsForLoading();
        plat::MutexLock lock(m_stateLock);
        m_hiddenColumnsForLoading = hidden;
    }
    if (m_filesTable && !m_inSynchronization)
        m_filesTable->viewport()->update();
}

void MivFilesViewController::sortCriterionUpdated(const std::optional<plat::SortCriterion>&)
{
    // The menu's sort ticks follow the active panel, header clicks included.
    Q_EMIT viewStateChanged();
}

void MivFilesViewController::tableViewSelectionDidChange(MivFilesTableView*)
{
    updateTotalDataView();
    scheduleSelectionHandling();
}
