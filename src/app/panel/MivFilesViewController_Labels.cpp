/*
 * Answers a drawn row's questions about its label, tags and selected background, writes a label
 * chosen in the menu's picker, and fills in row data after the listing. Loading runs in steps:
 * updateVisibleRows or updateRow finds rows on screen, asyncUpdateData queues those that still
 * need data, lazyLoad prepares it, and refreshLazyLoadData posts it to the GUI thread, where
 * applyLazyLoadData stores it and repaints. The queued and posted steps hold the panel weakly and
 * do nothing once it is closed. Rows can move between the steps, so the item is compared with its
 * row again before its data is stored.
 */
#include "app/panel/MivFilesViewController.h"

#include "FileData/MivExec.h"
#include "FileData/MivFileData.h"
#include "app/files-table/MivFilesTableView.h"
#include "app/filetools/MivColorLabelMenuItemView.h"
#include "app/panel/MivFilesDataLoader.h"
#include "app/panel/MivFilesTableDataController.h"
#include "app/settings/MivContext.h"
#include "app/settings/MivPluginsGeneration.h"
#include "app/thumbnails/MivImageBrowserView.h"
#include "platform/Color.h"
#include "platform/OperationQueue.h"

#include <QMenu>
#include <QWidgetAction>

// The panel's share of colour labels and tags (the rows' questions and the
// label picker) and the lazy loading of what a drawn row shows beyond the
// listing.

namespace {

// Folds a missing number and one outside 1 to 7 into 0, so callers have a single value for no
// label: 7 stays 7, while 8 and -1 become 0.
qint64 validLabel(std::optional<qint64> label)
{
    const qint64 number = label.value_or(0);
    return number >= 1 && number <= 7 ? number : 0;
}

} // namespace

// --- Row queries ---

qint64 MivFilesViewController::labelColorForData(const MivFileDataPtr& item) const
{
    // The number is passed on without a range check, unlike in cachedLabelForData;
    // currentlySelectedLabel puts it through validLabel itself.
    return item ? item->labelNumber().value_or(0) : 0;
}

qint64 MivFilesViewController::cachedLabelForData(const MivFileDataPtr& item)
{
    return item ? validLabel(item->pureLabelNumber()) : 0;
}

qint64 MivFilesViewController::labelColorForRow(int row) const
{
    return cachedLabelForData(m_arrayController->dataObjectAtIndex(row));
}

QStringList MivFilesViewController::tagsForRow(int row) const
{
    const MivFileDataPtr item = m_arrayController->dataObjectAtIndex(row);
    return item ? item->tags() : QStringList();
}

std::optional<MivTagsAndLabelColor> MivFilesViewController::tagsAndLabelForRow(int row) const
{
    const MivFileDataPtr item = m_arrayController->dataObjectAtIndex(row);
    if (!item)
        return std::nullopt;
    // nullopt means there is no item at the row. An item without tags or label still gives a
    // value, and its label number is not limited to 1 to 7 here.
    return MivTagsAndLabelColor(item->pureTags(), item->pureLabelNumber());
}

// An invalid colour means the row has no special background. A colour comes back only for a
// selected item in a row the table reports as not highlighted, with negativeSelection on and a
// markColor that converts to a platform colour.
QColor MivFilesViewController::rowSelectedBgColor(int row) const
{
    const auto settings = MivContext::context();
    if (!settings || !m_filesTable || !m_filesTable->isRowNotHighlighted(row))
        return {};
    const MivFileDataPtr item = m_arrayController->dataObjectAtIndex(row);
    if (!item || !m_selector.isSelected(item))
        return {};
    const QVariantMap colors = settings->currentColors();
    if (!colors.value(QStringLiteral("negativeSelection")).toBool())
        return {};
    const QVariant mark = colors.value(QStringLiteral("markColor"));
    return mark.canConvert<plat::Color>() ? mark.value<plat::Color>().resolved(m_filesTable->palette()) : QColor();
}

int MivFilesViewController::rowForLabelCommands() const
{
    if (!m_filesTable)
        return -1;
    // A clicked row wins over the selected one: with row 4 clicked and row 2 selected the answer
    // is 4, and with a negative clicked row it is 2.
    const int clicked = m_filesTable->clickedRow();
    return clicked >= 0 ? clicked : m_filesTable->selectedRow();
}

qint64 MivFilesViewController::currentlySelectedLabel(MivColorLabelMenuItemView*) const
{
    const int row = rowForLabelCommands();
    return row >= 0 ? validLabel(labelColorForData(m_arrayController->dataObjectAtIndex(row))) : 0;
}

QStringList MivFilesViewController::currentlySelectedTags(MivColorLabelMenuItemView*) const
{
    const int row = rowForLabelCommands();
    return row >= 0 ? tagsForRow(row) : QStringList();
}

// --- The label picker ---

void MivFilesViewController::addColorLabelMenuItems(QMenu* menu)
{
    if (!menu)
        return;
    auto* item = new QWidgetAction(menu);
    item->setText(tr("Label"));
    auto* picker = new MivColorLabelMenuItemView();
    picker->setDelegate(this);
    picker->setAction(item);
    // The action owns the picker; the menu shows it.
    item->setDefaultWidget(picker);
    // The action owns the picker, so the handler keeps only a guarded pointer, which turns null if
    // the widget is destroyed first.
    connect(item, &QAction::triggered, this, [this, picker = QPointer<MivColorLabelMenuItemView>(picker)] {
        if (picker)
            applyLabelToSelectedRows(picker);
    });
    menu->addAction(item);
}

void MivFilesViewController::applyLabelToSelectedRows(MivColorLabelMenuItemView* picker)
{
    const int row = rowForLabelCommands();
    if (!picker || row < 0)
        return;
    const qint64 label = picker->selectedLabel();
    // Only circles pick: anything else is no label to write.
    if (label < 0 || label > 7)
        return;
    const MivFileDataPtr item = m_arrayController->dataObjectAtIndex(row);
    if (!item)
        return;
    // The label goes to the one row that rowForLabelCommands gives, not to each selected row. A 0
    // passes the range check above and is written too.
    item->setLabelNumber(label);
    // The attributes are read again at once, so the row draws the new label.
    item->labelNumber();
    item->tags();
    if (m_filesTable)
        m_filesTable->viewport()->update(m_filesTable->rowRect(row));
}

// --- Lazy row data ---

void MivFilesViewController::updateRow(int row)
{
    if (isRowVisible(row))
        asyncUpdateData(m_arrayController->dataObjectAtIndex(row), row);
}

bool MivFilesViewController::isRowVisible(int row) const
{
    // The row range is checked before rowRect is asked. Callers also rely on a true answer to mean
    // that m_filesTable exists.
    if (!m_filesTable || !m_filesTable->isVisible() || row < 0 || row >= m_arrayController->rowCount())
        return false;
    return m_filesTable->viewport()->rect().intersects(m_filesTable->rowRect(row));
}

void MivFilesViewController::updateVisibleRows()
{
    if (!m_filesTable)
        return;
    const QRect visible = m_filesTable->viewport()->rect();
    const int first = m_filesTable->rowAt(visible.top());
    if (first < 0)
        return;
    // When the rows end above the bottom edge, no row lies there and rowAt is negative. With 5
    // rows in a viewport that has room for 20, last becomes 4.
    int last = m_filesTable->rowAt(visible.bottom());
    if (last < 0)
        last = m_arrayController->rowCount() - 1;
    for (int row = first; row <= last; ++row)
        updateRow(row);
}

// A row of -1 says that only the item is known; applyLazyLoadData then looks up the row by the
// item before repainting.
void MivFilesViewController::lazyUpdateData(const MivFileDataPtr& item) { asyncUpdateData(item, -1); }

void MivFilesViewController::asyncUpdateData(const MivFileDataPtr& item, qsizetype row)
{
    // Rows are drawn over and over; one loaded or loading needs no operation.
    if (!MivFilesDataLoader::shouldLoadObject(item))
        return;
    // The operation keeps the item alive but not the panel, so waiting loads do not hold back a
    // panel that is going away.
    m_rowDataLoadingQueue->addOperationWithBlock([weak = weak_from_this(), item, row] {
        if (const auto panel = weak.lock(); panel && !panel->closed())
            MivFilesDataLoader::lazyUpdateData(item, row, *panel);
    });
}

MivLazyLoadDataPtr MivFilesViewController::lazyLoad(const MivFileDataPtr& item)
{
    const std::optional<plat::SortCriterion> sort = sortData();
    QSet<QString> hidden;
    {
        // The set is copied under the lock and the load runs after it is released, so a slow load
        // does not block others that need the panel's state.
        plat::MutexLock lock(m_stateLock);
        hidden = m_hiddenColumnsForLoading;
    }
    return item->doLazyLoad(sort ? sort->key : QString(), hidden);
}

void MivFilesViewController::refreshLazyLoadData(const MivFileDataPtr& item, const MivLazyLoadDataPtr& prepared,
                                                 qsizetype row, std::optional<quint64> pluginsGeneration)
{
    MivExec::runAsyncOnMainThread([weak = weak_from_this(), item, prepared, row, pluginsGeneration] {
        if (const auto panel = weak.lock(); panel && !panel->closed())
            panel->applyLazyLoadData(item, prepared, row, pluginsGeneration);
    });
}

void MivFilesViewController::applyLazyLoadData(const MivFileDataPtr& item, const MivLazyLoadDataPtr& prepared,
                                               qsizetype row, std::optional<quint64> pluginsGeneration)
{
    // With a row of -1, or a row that has no item now, there is nothing to compare, and the data
    // is stored unless the plug-ins are stale. An empty pluginsGeneration skips that check as
    // well.
    const MivFileDataPtr atRow = row >= 0 ? m_arrayController->dataObjectAtIndex(int(row)) : nullptr;
    // A version-control switch came while the row loaded: its badge is the
    // old plug-ins'. Kept, the loaded item would go back into the item cache
    // the switch emptied, and the next listing would show it again.
    const bool stalePlugins = pluginsGeneration && *pluginsGeneration != MivPluginsGeneration::current();
    if ((atRow && !atRow->isEqual(item.get())) || stalePlugins) {
        // Re-sorted or listed again meanwhile: the data may belong to an
        // item no longer shown. The item loads again for the row it has now.
        const int now = m_arrayController->indexOfDataObject(item);
        // The prepared data is dropped, not moved. If the item was loaded for row 3 and a sort put
        // it at row 8, updateRow(8) asks for it anew, provided row 8 is on screen.
        if (now >= 0)
            updateRow(now);
        return;
    }
    item->updateLazyLoadedData(prepared);
    if (row < 0)
        row = m_arrayController->indexOfDataObject(item);
    refreshAsyncAfterLazyLoadData(row);
}

void MivFilesViewController::refreshAsyncAfterLazyLoadData(qsizetype row)
{
    if (row < 0)
        return;
    if (m_viewType == kViewTypeThumbnails && m_imageBrowser) {
        // Without a model or a matching row the index is invalid and its rectangle empty, so the
        // test below fails and nothing is painted.
        const QRect frame = m_imageBrowser->visualRect(
            m_imageBrowser->model() ? m_imageBrowser->model()->index(int(row), 0) : QModelIndex());
        if (frame.intersects(m_imageBrowser->viewport()->rect()))
            m_imageBrowser->viewport()->update(frame);
        return;
    }
    if (isRowVisible(int(row)))
        m_filesTable->viewport()->update(m_filesTable->rowRect(int(row)));
}

// The content-change notices put their item refreshes on this queue too, so the count covers more
// than lazy loads.
qsizetype MivFilesViewController::pendingRowDataLoads() const { return m_rowDataLoadingQueue->operationCount(); }
