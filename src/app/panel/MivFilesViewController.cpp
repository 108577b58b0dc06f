#include "app/panel/MivFilesViewController.h"

#include "FileData/IMivFileDataUpdateDelegate.h"
#include "FileData/IMivFileWatcherContextDelegate.h"
#include "FileData/Local/MivLocalFileData.h"
#include "FileData/MivErrorPresenter.h"
#include "FileData/MivExec.h"
#include "FileData/MivFileData.h"
#include "FileData/MivFileDataManager.h"
#include "FileData/MivMaxConcurrentTasksQueue.h"
#include "FileData/MivUpFolderData.h"
#include "FileData/NetFileData/MivDnsSdNotifications.h"
#include "FileData/NetFileData/MivNetworkFileData.h"
#include "app/files-table/MivFilesTableColumnsHandler.h"
#include "app/files-table/MivFilesTableView.h"
#include "app/operations/MivFileManager.h"
#include "app/panel/IMivFilesTabContainer.h"
#include "app/panel/MivFilesDataLoader.h"
#include "app/panel/MivFilesRowCollector.h"
#include "app/panel/MivFilesTableControlKeys.h"
#include "app/panel/MivFilesTableDataController.h"
#include "app/panel/MivFilesTableNotifications.h"
#include "app/panel/MivPendingFolderView.h"
#include "app/pathbar/MivPathBar.h"
#include "app/settings/MivContextEntry.h"
#include "app/thumbnails/MivImageBrowserView.h"
#include "platform/AllocatorPolicy.h"
#include "platform/Log.h"
#include "platform/MainDispatcher.h"
#include "platform/MainThreadDeletion.h"
#include "platform/NotificationBus.h"
#include "platform/OperationQueue.h"
#include "platform/PageAllocator.h"
#include "platform/Path.h"
#include "platform/PosixError.h"
#include "platform/Qos.h"
#include "platform/SerialQueue.h"

#include <QElapsedTimer>
#include <QThread>

#include <algorithm>
#include <span>

namespace {

// A local item of a mounted network share is kept out of the side history.
bool isInsideNetworkShare(const MivFileDataPtr& item)
{
    const auto* local = dynamic_cast<const MivLocalFileData*>(item.get());
    return local && local->remote();
}

bool sameItem(const MivFileDataPtr& a, const MivFileDataPtr& b)
{
    if (!a || !b)
        return !a && !b;
    return a == b || a->isEqual(b.get());
}

} // namespace

// What the ordered steps of one request share: written by one step, read by
// a later one on the same serial queue (or by a GUI-thread part the step
// waited for).
struct MivFilesViewController::StepState
{
    bool success = false;
    bool applied = false;
    // A later listing cancelled this one: the marks are that one's to
    // restore.
    std::atomic<bool> superseded{false};
    plat::Error error;
    // Listed folders whose sizes the listing asks for (the setting to
    // calculate them while listing), started once the footer counted the rows.
    QList<MivFileDataPtr> unsizedFolders;
    // No heap trim while the rows are listed, arranged and swapped in: the
    // last step of the populate lets it go with the state.
    plat::HeapTrimHold noTrimMeanwhile;
};

// Watched folders hold this adapter weakly and reach the panel through it.
class MivFilesViewController::Watcher final : public IMivFileWatcherContextDelegate
{
public:
    explicit Watcher(std::weak_ptr<MivFilesViewController> panel) : m_panel(std::move(panel)) {}

    bool isActiveDelegate() const override { return true; }
    void contextContentChanged(const QList<MivFileDataPtr>& changed) override
    {
        if (auto panel = m_panel.lock())
            panel->processContentChange(changed);
    }
    void refreshContextWithSelectionOf(const MivFileDataPtr& selection) override
    {
        if (auto panel = m_panel.lock())
            panel->processRefreshWithSelection(selection);
    }

private:
    std::weak_ptr<MivFilesViewController> m_panel;
};

// Folder-size calculations hold this adapter until they report; it lets
// go of a panel that was closed meanwhile.
class MivFilesViewController::SizeDelegate final : public IMivFileDataUpdateDelegate
{
public:
    explicit SizeDelegate(std::weak_ptr<MivFilesViewController> panel) : m_panel(std::move(panel)) {}

    void didUpdateSizeData(const MivFileDataPtr& data) override
    {
        if (auto panel = m_panel.lock())
            panel->didUpdateSizeData(data);
    }
    bool updateSizeCancelled() const override { return false; }

private:
    std::weak_ptr<MivFilesViewController> m_panel;
};

MivFilesViewController::MivFilesViewController() = default;

std::shared_ptr<MivFilesViewController> MivFilesViewController::create()
{
    // Workers hold the panel while they list; when one of them lets go
    // last, the panel and its list view still go on the GUI thread, which
    // may be painting that view at the moment.
    const auto panel = plat::sharedDeletedOnMainThread(new MivFilesViewController());
    panel->init();
    return panel;
}

void MivFilesViewController::init()
{
    const unsigned processors = std::max(1, QThread::idealThreadCount());
    m_rowDataLoadingQueue = MivExec::createOperationQueueWithName(QStringLiteral("data-loading-queue"), 20, plat::Qos::Utility);
    m_dispatchQueue =
        MivExec::createOperationQueueWithName(QStringLiteral("serial-dispatch-Queue"), 1, plat::Qos::UserInteractive);
    m_populateConcurrentQueue =
        MivExec::createConcurrentDispatchQueueWithNameAndMaxConcurrency("com.quorvex.data-populate-processor", 4 * processors);
    m_populateSerialQueue = MivExec::createSerialDispatchQueueWithName("com.quorvex.mivo.populate-controller");
    m_watcher = std::make_shared<Watcher>(weak_from_this());
    m_sizeDelegate = std::make_shared<SizeDelegate>(weak_from_this());
    m_arrayController = std::make_unique<MivFilesTableDataController>();
    MivPendingFolderView::View pendingView;
    pendingView.rows = [this] { return m_arrayController->arrangement(); };
    pendingView.showRows = [this](const MivFilesArrangementPtr& rows) {
        m_arrayController->setFiles(rows);
        refreshTotals();
    };
    pendingView.noRows = [this] { return m_arrayController->arrangeObjects({}); };
    pendingView.showFolder = [this](const MivFileDataPtr& folder) {
        if (m_pathBar)
            m_pathBar->setContext(folder);
    };
    pendingView.shownFolder = [this] { return context(); };
    pendingView.focusIndex = [this] { return m_arrayController->selectionIndex(); };
    pendingView.focus = [this](int row) { m_arrayController->setSelectionIndex(row); };
    m_pendingFolder = std::make_unique<MivPendingFolderView>(std::move(pendingView));
    connect(m_arrayController.get(), &MivFilesTableDataController::arrangementChanged, this,
            &MivFilesViewController::finishFilterChange);
    connect(m_arrayController.get(), &MivFilesTableDataController::selectionIndexChanged, this,
            &MivFilesViewController::updateShortFileInfo);
    // The thumbnails draw no rows that would ask for their data: the focused
    // item asks for it instead.
    connect(m_arrayController.get(), &MivFilesTableDataController::selectionIndexChanged, this, [this] {
        if (m_viewType == kViewTypeThumbnails)
            lazyUpdateData(m_arrayController->selectedObject());
    });
    // Posted by the sidebar and the network menus, on their threads.
    m_openForContextToken = plat::NotificationBus::defaultBus().observe(
        QString::fromLatin1(ksFilesTableOpenFileForContextNotification), this,
        [weak = weak_from_this()](const plat::Notification& notification) {
            if (auto panel = weak.lock())
                panel->openFileForContextReceived(notification.userInfo);
        });
    // Control keys are posted and handled on the GUI thread.
    m_controlKeyToken = plat::NotificationBus::defaultBus().observe(
        QString::fromLatin1(ksFilesTableControlKeyPressedNotification), this,
        [weak = weak_from_this()](const plat::Notification& notification) {
            if (auto panel = weak.lock())
                panel->tableControlKeyPressed(notification.userInfo);
        });
    m_dnsSdToken = plat::NotificationBus::defaultBus().observe(QString::fromLatin1(ksDnsSdChangedNotification), nullptr,
                                                               [weak = weak_from_this()](const plat::Notification&) {
                                                                   if (auto panel = weak.lock())
                                                                       panel->dnsSdDataChanged();
                                                               });
}

MivFilesViewController::~MivFilesViewController()
{
    // The view forgets the panel, so nothing reaches back. A view placed in
    // a tab's page belongs to that page; only a view never placed is ours.
    if (m_columnsHandler)
        m_columnsHandler->detachHost();
    if (m_filesTable) {
        m_filesTable->setViewDataSource(nullptr);
        m_filesTable->setTableDelegate(nullptr);
        m_filesTable->setDataController(nullptr);
        if (!m_filesTable->parent())
            delete m_filesTable.data();
    }
    if (m_imageBrowser) {
        m_imageBrowser->setViewDataSource(nullptr);
        m_imageBrowser->setMarkTest({});
        m_imageBrowser->setDataController(nullptr);
    }
    if (m_panelView && !m_panelView->parent())
        delete m_panelView.data();
    m_rowDataLoadingQueue->cancelAllOperations();
    m_dispatchQueue->cancelAllOperations();
    if (auto loader = m_runningLoader.load())
        loader->cancel();
    MivFileDataPtr shown;
    {
        plat::MutexLock lock(m_stateLock);
        shown = m_context;
    }
    if (shown)
        MivFileManager::sharedInstance().removeWatchedFileContext(shown, m_watcher);
}

// --- Set-up ---

void MivFilesViewController::setIdentifier(const QString& identifier)
{
    if (identifier.isNull())
        return;
    plat::MutexLock lock(m_stateLock);
    m_identifier = identifier;
}

void MivFilesViewController::clearIdentifier()
{
    plat::MutexLock lock(m_stateLock);
    m_identifier.clear();
}

QString MivFilesViewController::identifier() const
{
    plat::MutexLock lock(m_stateLock);
    return m_identifier;
}

void MivFilesViewController::setEntry(const std::shared_ptr<MivContextEntry>& entry)
{
    m_entry = entry;
}

void MivFilesViewController::close()
{
    if (auto shown = context())
        shown->close();
    cancelLoadingData();
    m_closed.store(true);
    populateTableData(nullptr);
}

std::optional<plat::SortCriterion> MivFilesViewController::sortData() const
{
    const auto descriptors = m_arrayController->sortCriteria();
    if (descriptors.isEmpty())
        return std::nullopt;
    return descriptors.first();
}

MivFileDataPtr MivFilesViewController::context() const
{
    plat::MutexLock lock(m_stateLock);
    return m_context;
}

MivFileDataPtr MivFilesViewController::tmpContext() const
{
    plat::MutexLock lock(m_stateLock);
    return m_tmpContext;
}

void MivFilesViewController::setTmpContext(const MivFileDataPtr& item)
{
    plat::MutexLock lock(m_stateLock);
    m_tmpContext = item;
}

QList<MivFileDataPtr> MivFilesViewController::files() const
{
    return m_arrayController->files();
}

qsizetype MivFilesViewController::dataObjectsCount() const
{
    return m_arrayController->dataObjectsCount();
}

void MivFilesViewController::postNotification(const char* name, const QVariantMap& userInfo)
{
    plat::NotificationBus::defaultBus().post(QString::fromLatin1(name), this, userInfo);
    // Marks are drawn as text colours, which only a repaint shows.
    if (qstrcmp(name, ksFilesTableMarkedSelectionChanged) == 0) {
        MivExec::runOnMainThreadAsync([table = m_filesTable] {
            if (table)
                table->viewport()->update();
        });
    }
}

void MivFilesViewController::runAsyncOnPopulateQueue(std::function<void(MivFilesViewController&)> step)
{
    m_populateSerialQueue->async([weak = weak_from_this(), step = std::move(step)] {
        if (auto panel = weak.lock())
            step(*panel);
    });
}

// --- Populate requests ---

void MivFilesViewController::populateTableData(const MivFileDataPtr& data)
{
    populateAsyncTableData(data, {});
}

void MivFilesViewController::populateAsyncTableData(const MivFileDataPtr& data, CompletionHandler handler)
{
    populateTableData(data, false, {}, false, std::move(handler));
}

void MivFilesViewController::populateTableData(const MivFileDataPtr& data, const MivSelectTarget& select)
{
    populateTableData(data, false, select, false);
}

void MivFilesViewController::populateTableDataInNavigation(const MivFileDataPtr& data)
{
    populateTableData(data, false, {}, true);
}

void MivFilesViewController::populateTableData(const MivFileDataPtr& requested, bool force, const MivSelectTarget& select,
                                               bool inNav, CompletionHandler handler)
{
    postNotification(ksFilesTableStartOperationNotification);
    // However the request ends, observers learn that it was handed on or
    // refused, before any listing is applied.
    struct Refreshed
    {
        MivFilesViewController* panel;
        ~Refreshed()
        {
            panel->postNotification(ksFilesTableRefresh);
            panel->postNotification(ksFilesTableStopOperationNotification);
        }
    } refreshed{this};
    // Every way out answers the caller exactly once: a request that is not
    // handed on to a listing or to the waiting slot is answered "not listed"
    // behind whatever it queued, so a caller waiting on it never waits for
    // ever.
    struct Answer
    {
        MivFilesViewController* panel;
        CompletionHandler handler;
        plat::Error error;
        ~Answer()
        {
            if (!handler)
                return;
            // Held weakly as every queued step: a panel gone meanwhile still
            // answers, without itself.
            panel->m_populateSerialQueue->async([weak = panel->weak_from_this(), handler = std::move(handler),
                                                 error = std::move(error)] { handler(weak.lock(), false, error); });
        }
    } answer{this, std::move(handler), {}};
    try {
        const auto sideState = entry();
        if (!sideState)
            return;
        if (!std::holds_alternative<std::monostate>(select)) {
            plat::MutexLock lock(m_stateLock);
            m_populateSelectAct = select;
        }
        if (m_refreshLocked.load())
            return;
        if (auto running = m_runningLoader.load(); running && running->isActive()) {
            // The change notice of a long listing must not be lost: a
            // non-forced request for the folder already shown waits in one
            // slot and is issued when the listing has ended. The check runs
            // again under the slot's lock, which the ending listing takes
            // after it has cleared the running loader.
            plat::MutexLock lock(m_pendingLock);
            running = m_runningLoader.load();
            if (running && running->isActive()) {
                if (!force && requested && sameItem(requested, context())) {
                    // A request already waiting is answered by this one's
                    // listing: its handler stays, so no caller waits forever.
                    CompletionHandler waiting = std::exchange(answer.handler, {});
                    if (m_pending && m_pending->handler) {
                        waiting = [earlier = std::move(m_pending->handler),
                                   later = std::move(waiting)](const std::shared_ptr<MivFilesViewController>& panel,
                                                               bool success, const plat::Error& error) {
                            earlier(panel, success, error);
                            if (later)
                                later(panel, success, error);
                        };
                    }
                    m_pending = PendingRequest{requested, select, std::move(waiting)};
                }
                return;
            }
        }
        MivFileDataPtr data = requested;
        if (data && data->isUpFolderData())
            data = static_cast<const MivUpFolderData&>(*data).wrapped();
        if (data && !force) {
            // A refresh hands over the shown folder itself and never leaves a locked tab.
            const MivFileDataPtr shown = context();
            if (shown && data != shown && divertedToNewTab(data))
                return;
        }
        if (data && !force && data->blocked())
            return;
        if (!sideState->loaded() || m_dirty.load()) {
            // Marked here, not only when the queued change runs, so the side
            // that ends its start-up sees at once that this panel still has
            // to be listed.
            if (!sideState->loaded())
                m_dirty.store(true);
            runAsyncOnPopulateQueue([data](MivFilesViewController& panel) { panel.setContext(data); });
            if (!sideState->loaded())
                return;
        }
        MivPopulateData request;
        request.navigation = inNav;
        request.data = data;
        {
            plat::MutexLock lock(m_stateLock);
            request.selectionObject = m_populateSelectAct;
            m_tmpContext = data;
        }
        m_populateConcurrentQueue->runAsync([self = shared_from_this(), request = std::move(request),
                                             handler = std::exchange(answer.handler, {})]() mutable {
            self->processPopulateForData(request, std::move(handler));
        });
    } catch (const std::exception& e) {
        MIV_LOG_ERROR(QStringLiteral("Populate request failed: %1").arg(QString::fromUtf8(e.what())));
        answer.error = MivErrorPresenter::makeErrorWithException(e);
    }
}

void MivFilesViewController::processPopulateForData(const MivPopulateData& request, CompletionHandler handler)
{
    const MivFileDataPtr data = request.data;
    const MivFileDataPtr shown = context();
    const bool newFolder = !data || !shown || !data->isEqual(shown.get());
    auto state = std::make_shared<StepState>();
    // On the GUI thread: the quick filter belongs to the folder it was typed for.
    const auto dropQuickFilter = [](MivFilesViewController& panel) {
        panel.setFilter(nullptr);
        if (const auto container = panel.sideContainer())
            container->hideSearchPanel();
    };

    runAsyncOnPopulateQueue([](MivFilesViewController& panel) {
        panel.postNotification(ksFilesTableStartOperationNotification);
    });
    try {
        if (!data) {
            runAsyncOnPopulateQueue([state](MivFilesViewController& panel) {
                panel.setContext(nullptr);
                MivExec::runOnMainThread([&] { panel.setFilter(nullptr); });
                state->success = true;
                panel.clearSelectionData();
            });
        } else {
            runAsyncOnPopulateQueue([data](MivFilesViewController& panel) {
                panel.populateSaveSelectionForData(data);
                panel.postNotification(ksFilesTableStartOperationNotification);
            });
            // The tab names the new folder already: a listing that takes
            // long shows it without the old folder's rows. Begun and ended
            // on the GUI thread, in order with the rows.
            auto pendingTicket = std::make_shared<quint64>(0);
            if (newFolder) {
                MivExec::runAsyncOnMainThread([weak = weak_from_this(), data, pendingTicket] {
                    if (auto panel = weak.lock())
                        *pendingTicket = panel->m_pendingFolder->listingStarted(data);
                });
            }
            std::optional<plat::Error> listingFailure;
            try {
                if (data->activate() && !closed()) {
                    if (const auto sideState = entry())
                        m_showHidden.store(sideState->showHidden());
                    MivFilesArrangementPtr arrangement;
                    std::optional<plat::Error> toPresent;
                    // Rows are keyed for the model's order while the listing
                    // hands out its children, on the listing's workers.
                    MivFilesRowCollector collector(m_arrayController->sorter());
                    auto loader = std::make_shared<MivFilesDataLoader>(data, collector.callback());
                    loader->setJoinsRunningListing(newFolder);
                    loader->setRowCollector(&collector);
                    {
                        plat::MutexLock lock(m_loadLock);
                        cancelLoadingData();
                        m_dataLoader = loader;
                        m_runningLoader.store(loader);
                        struct ClearRunning
                        {
                            MivFilesViewController* panel;
                            std::shared_ptr<MivFilesDataLoader> loader;
                            ~ClearRunning()
                            {
                                auto expected = loader;
                                panel->m_runningLoader.compare_exchange_strong(expected, nullptr);
                            }
                        } clearRunning{this, loader};
                        // Keyed, sorted and filtered here, so the GUI thread
                        // only swaps the result in.
                        QElapsedTimer took;
                        took.start();
                        auto rows = loader->loadFilesInContext(this, toPresent);
                        state->superseded.store(!rows && loader->cancelled());
                        if (rows) {
                            QList<MivFileDataPtr> upRow;
                            if (!rows->empty() && rows->back()->isUpFolderData()) {
                                upRow.append(std::move(rows->back()));
                                rows->pop_back();
                            }
                            auto keyed = collector.rowsFor(std::span<const MivFileDataPtr>(*rows));
                            arrangement = m_arrayController->arrangeRows(std::move(keyed), upRow);
                            if (calculatesSizesWhileListing(data))
                                state->unsizedFolders = foldersWithoutSize(*arrangement);
                            MIV_LOG_INFO(QStringLiteral("[Benchmark] Listing and arranging %1 rows took %2 s")
                                             .arg(arrangement->contentCount())
                                             .arg(double(took.nsecsElapsed()) / 1e9, 0, 'f', 3));
                        }
                    }
                    // Presented after the lock is released: an alert waits for
                    // the GUI thread, which may be waiting for this panel.
                    if (toPresent)
                        MivExec::runOnMainThreadAsync([error = *toPresent] { MivErrorPresenter::presentError(error); });
                    if (arrangement) {
                        if (auto unread = unreadFoldersToTell(data, loader->unreadFolders()))
                            MivExec::runOnMainThreadAsync([error = *unread] { MivErrorPresenter::presentError(error); });
                    }
                    if (arrangement) {
                        m_inPrevNext.store(request.navigation);
                        MivSelectTarget target = request.selectionObject;
                        if (std::holds_alternative<std::monostate>(target)) {
                            plat::MutexLock lock(m_stateLock);
                            target = m_populateSelectAct;
                        }
                        if (!newFolder || !std::holds_alternative<std::monostate>(target))
                            arrangement->preparePathLookups();
                        runAsyncOnPopulateQueue([data, state, target, arrangement, newFolder,
                                                 dropQuickFilter](MivFilesViewController& panel) {
                            panel.setContext(data);
                            // Whether the row to focus is still there is the
                            // disk's or the server's to say: asked here, never
                            // on the GUI thread, which must not wait for it.
                            const MivSelectTarget focus = existingTarget(target, *arrangement);
                            // Only the GUI thread's part is waited for; the
                            // serial step holds no lock meanwhile.
                            MivExec::runOnMainThread([&] {
                                panel.updateFilesData(arrangement);
                                // In the same turn as the rows: a letter typed
                                // once they show belongs to the new folder, and
                                // a later step would drop it.
                                if (newFolder)
                                    dropQuickFilter(panel);
                                state->success = true;
                                state->applied = true;
                                panel.updatePopulateSelection(focus);
                            });
                        });
                    }
                }
            } catch (const std::exception& e) {
                listingFailure = MivErrorPresenter::makeErrorWithException(e);
                MIV_LOG_ERROR(QStringLiteral("Listing failed: %1").arg(QString::fromUtf8(e.what())));
            }
            runAsyncOnPopulateQueue(
                [data, state, newFolder, dropQuickFilter, pendingTicket](MivFilesViewController& panel) {
                    // A listing that showed no rows still leaves the old folder's
                    // filter behind.
                    if (newFolder && !state->applied)
                        MivExec::runOnMainThread([&] { dropQuickFilter(panel); });
                    // A listing of the shown folder that a later one took
                    // the place of leaves the marks to that one: clearing
                    // them here dropped marks, or let the later listing
                    // put back marks an operation took off meanwhile.
                    if (state->applied || newFolder || !state->superseded.load())
                        panel.restoreSelectionForContext(state->applied ? data : nullptr);
                    if (newFolder) {
                        MivExec::runAsyncOnMainThread(
                            [weak = panel.weak_from_this(), pendingTicket, applied = bool(state->applied)] {
                                if (auto panel = weak.lock())
                                    panel->m_pendingFolder->listingEnded(*pendingTicket, applied);
                            });
                    }
                    panel.postNotification(ksFilesTableStopOperationNotification);
                });
            if (listingFailure) {
                state->error = *listingFailure;
                MivExec::runOnMainThreadAsync([error = *listingFailure] { MivErrorPresenter::presentError(error); });
            }
        }
    } catch (const std::exception& e) {
        state->error = MivErrorPresenter::makeErrorWithException(e);
        MIV_LOG_ERROR(QStringLiteral("Listing failed: %1").arg(QString::fromUtf8(e.what())));
        MivExec::runOnMainThreadAsync([error = state->error] { MivErrorPresenter::presentError(error); });
    }
    runAsyncOnPopulateQueue([state, handler = std::move(handler)](MivFilesViewController& panel) {
        // The listing's row blocks, its sort's scratch and the rows just
        // replaced were kept for a re-sort that a new listing rarely meets:
        // given back now, a large folder's idle holds only its rows. A
        // re-sort keeps its own blocks as before.
        if (state->applied)
            plat::releaseKeptPages();
        panel.refreshTotals();
        // Started after the count: a size that arrived before it would be
        // counted by it and then once more as its result came in.
        if (state->applied && !state->unsizedFolders.isEmpty())
            panel.calculateListedFolderSizes(std::exchange(state->unsizedFolders, {}));
        if (handler)
            handler(panel.shared_from_this(), state->success, state->error);
        panel.postNotification(ksFilesTableStopOperationNotification);
    });
    takePendingRefresh();
}

std::optional<plat::Error> MivFilesViewController::unreadFoldersToTell(const MivFileDataPtr& folder,
                                                                       const QList<plat::Error>& unread)
{
    const QString listedKey = folder ? folder->pathKey() : QString();
    QStringList fresh;
    std::optional<plat::Error> first;
    {
        plat::MutexLock lock(m_stateLock);
        // A re-list of the same folder (a change in it, a refresh) tells
        // only what it did not leave out the last time: every change in a
        // folder holding a locked subfolder used to add one more alert.
        QSet<QString> told = listedKey == m_unreadListedKey ? m_toldUnreadFolders : QSet<QString>();
        QSet<QString> now;
        for (const plat::Error& error : unread) {
            const QString path = error.userInfo().value(QLatin1String(plat::kFilePathErrorKey)).toString();
            now.insert(path);
            if (told.contains(path))
                continue;
            told.insert(path);
            fresh << path;
            if (!first)
                first = error;
        }
        m_unreadListedKey = listedKey;
        m_toldUnreadFolders = std::move(now);
    }
    if (fresh.isEmpty())
        return std::nullopt;
    // Named below the listed folder, where they are.
    const QString base = listedKey.endsWith(QLatin1Char('/')) ? listedKey : listedKey + QLatin1Char('/');
    QStringList names;
    for (const QString& path : std::as_const(fresh))
        names << QStringLiteral("“%1”").arg(!listedKey.isEmpty() && path.startsWith(base) ? path.mid(base.size()) : path);
    constexpr qsizetype kNamed = 5;
    QString message;
    if (fresh.size() == 1) {
        message = tr("The folder %1 cannot be read; the flat listing shows the other files.").arg(names.first());
    } else {
        QString listed = QStringList(names.mid(0, kNamed)).join(QStringLiteral(", "));
        if (names.size() > kNamed)
            listed += tr(" and %1 more").arg(names.size() - kNamed);
        message = tr("%1 folders cannot be read; the flat listing shows the other files. Left out: %2.")
                      .arg(fresh.size())
                      .arg(listed);
    }
    return MivErrorPresenter::makeFileOperationErrorWithCode(plat::osstatus::afpAccessDenied, message,
                                                             first->localizedDescription())
        .withUnderlyingError(*first);
}

void MivFilesViewController::takePendingRefresh()
{
    std::optional<PendingRequest> pending;
    {
        plat::MutexLock lock(m_pendingLock);
        pending.swap(m_pending);
    }
    if (pending)
        populateTableData(pending->data, false, pending->select, false, std::move(pending->handler));
}

void MivFilesViewController::refreshPanel(bool force)
{
    if (force)
        cancelLoadingData();
    m_dispatchQueue->cancelAllOperations();
    m_dispatchQueue->addOperationWithBlock([weak = weak_from_this(), force] {
        auto panel = weak.lock();
        if (!panel)
            return;
        const MivFileDataPtr shown = panel->context();
        const MivFileDataPtr target = force ? shown : contextToSet(shown);
        if (shown && !target) {
            MIV_LOG_INFO(QStringLiteral("Nothing left to refresh"));
            return;
        }
        if (!force && target && target->blocked()) {
            MIV_LOG_INFO(QStringLiteral("Refresh skipped: the folder is blocked"));
            return;
        }
        panel->populateTableData(target, force, {}, false);
    });
}

void MivFilesViewController::reloadPanel()
{
    invalidateDataCache();
    refreshPanel();
}

void MivFilesViewController::refreshWithSelectionOfContext(const MivFileDataPtr& item)
{
    MivSelectTarget select;
    if (item)
        select = item;
    populateTableData(contextToSet(context()), false, select, false);
}

void MivFilesViewController::cancelLoadingData()
{
    m_rowDataLoadingQueue->cancelAllOperations();
    if (auto loader = m_runningLoader.load())
        loader->cancel();
}

MivFileDataPtr MivFilesViewController::contextToSet(const MivFileDataPtr& item)
{
    MivFileDataPtr current = item;
    while (current && !current->exists())
        current = current->parent();
    return current;
}

void MivFilesViewController::setFSNotifyDisabled(bool disabled, const MivFileDataPtr& folder)
{
    if (folder)
        folder->setBlocked(disabled);
    MivFileManager::sharedInstance().setWatchingState(disabled, m_watcher);
}

// --- Context change (serial queue) ---

void MivFilesViewController::setContext(const MivFileDataPtr& item)
{
    const auto sideState = entry();
    if (!sideState || !sideState->loaded()) {
        plat::MutexLock lock(m_stateLock);
        m_context = item;
        m_dirty.store(true);
        return;
    }
    struct Finally
    {
        MivFilesViewController* panel;
        ~Finally()
        {
            panel->m_dirty.store(false);
            plat::MutexLock lock(panel->m_stateLock);
            panel->m_tmpContext = nullptr;
        }
    } finally{this};
    MivFileDataPtr shown = context();
    if (m_dirty.load() && sameItem(shown, item)) {
        plat::MutexLock lock(m_stateLock);
        m_context = nullptr;
        shown = nullptr;
    }
    if (!sameItem(shown, item)) {
        beforeChangeContextTo(item);
        {
            plat::MutexLock lock(m_stateLock);
            m_context = item;
        }
        afterChangeContext();
    }
}

void MivFilesViewController::beforeChangeContextTo(const MivFileDataPtr&)
{
    if (const auto old = context()) {
        MivFileManager::sharedInstance().removeWatchedFileContext(old, m_watcher);
        if (const auto place = std::dynamic_pointer_cast<MivNetworkFileData>(MivFileDataManager::rootData(old)))
            place->removeDelegate(m_watcher);
    }
}

void MivFilesViewController::afterChangeContext()
{
    const auto shown = context();
    if (!shown)
        return;
    // A panel below a network place is told when the place is removed.
    if (const auto place = std::dynamic_pointer_cast<MivNetworkFileData>(MivFileDataManager::rootData(shown)))
        place->addDelegate(m_watcher);
    // Here, in order with the removal of the watch before: the kernel marks
    // every entry of the folder it has in memory when a watch is added, tens
    // of milliseconds for a million entries, which the GUI thread spent.
    MivFileManager::sharedInstance().addWatchedFileContext(shown, m_watcher);
    updateHistory();
    MivExec::runAsyncOnMainThread([weak = weak_from_this(), shown] {
        if (auto panel = weak.lock())
            panel->processFileDataContext(shown);
    });
}

void MivFilesViewController::processFileDataContext(const MivFileDataPtr& item)
{
    // A later change may have passed this one on its way here.
    if (!sameItem(context(), item))
        return;
    if (m_pathBar)
        m_pathBar->setContext(item);
    postNotification(ksFilesTableContextChanged, {{QStringLiteral("context"), QVariant::fromValue(item)}});
}

// --- Focus and marks across a listing ---

void MivFilesViewController::populateSaveSelectionForData(const MivFileDataPtr& data)
{
    m_selector.storeSnapshot();
    const MivFileDataPtr shown = context();
    const bool sameFolder = data && shown && data->isEqual(shown.get());
    qsizetype index = NotFound;
    MivFileDataPtr focused;
    if (sameFolder) {
        MivExec::runOnMainThread([&] {
            index = m_arrayController->selectionIndex();
            focused = m_arrayController->selectedObject();
        });
    }
    if (!sameFolder)
        setFlatStructure(false);
    plat::MutexLock lock(m_stateLock);
    m_populateSelectionIndex = index;
    m_populateSelectedObject = focused;
}

void MivFilesViewController::updateFilesData(const MivFilesArrangementPtr& arrangement)
{
    const bool wasOnlySelected = m_onlySelected.exchange(false);
    m_arrayController->setFiles(arrangement);
    if (wasOnlySelected)
        Q_EMIT viewStateChanged();
}

bool MivFilesViewController::setFilter(const MivFileSearchDataPtr& request, plat::Error* error)
{
    MivFileSearchDataPtr given = request;
    MivFilePredicatePtr predicate;
    const MivFileSearchDataPtr current = filter();
    if (given && !(current && given->isEqual(current.get()))) {
        // An invalid expression keeps the filter in force and the rows shown.
        if (given->isRefused(error))
            return false;
        predicate = given->createPredicateForField(QStringLiteral("self.name"));
        if (!predicate)
            given = nullptr;
    }
    {
        plat::MutexLock lock(m_stateLock);
        m_filter = given;
    }
    if (!predicate && (given || !m_arrayController->filterPredicate()))
        return true;
    m_filterFocus = FilterFocus{predicate, m_arrayController->selectedObject()};
    m_arrayController->setFilterPredicate(predicate);
    postNotification(ksFilesTableFilterChangedNotification);
    return true;
}

MivFileSearchDataPtr MivFilesViewController::filter() const
{
    plat::MutexLock lock(m_stateLock);
    return m_filter;
}

void MivFilesViewController::finishFilterChange()
{
    // Rows arranged before the change may still arrive first: only those
    // filtered by the new predicate settle the focus.
    const MivFilesArrangementPtr shown = m_arrayController->arrangement();
    if (!m_filterFocus || shown->filter() != m_filterFocus->predicate)
        return;
    const MivFileDataPtr focused = std::exchange(m_filterFocus, std::nullopt)->focused;
    if (!focused || shown->indexOf(focused) == MivFilesArrangement::kNotFound)
        m_arrayController->setSelectionIndex(0);
    scrollToVisibleIndex(m_arrayController->selectionIndex());
}

void MivFilesViewController::scrollToVisibleIndex(qsizetype index)
{
    if (m_filesTable && index >= 0 && index < m_arrayController->rowCount())
        m_filesTable->scrollTo(m_arrayController->index(int(index), 0));
}

std::shared_ptr<IMivFilesTabContainer> MivFilesViewController::sideContainer() const
{
    const auto sideState = entry();
    return sideState ? std::dynamic_pointer_cast<IMivFilesTabContainer>(sideState->controller()) : nullptr;
}

bool MivFilesViewController::divertedToNewTab(const MivFileDataPtr& data)
{
    if (!sideContainer())
        return false;
    bool diverted = false;
    // The container's tabs live on the GUI thread; nothing is held while waiting.
    MivExec::runOnMainThread([&] {
        if (const auto container = sideContainer())
            diverted = container->handleLockedTab(this, data);
    });
    return diverted;
}

void MivFilesViewController::updatePopulateSelection(const MivSelectTarget& target)
{
    if (const auto* key = std::get_if<QString>(&target)) {
        gotoRowForPath(*key);
    } else if (const auto* item = std::get_if<MivFileDataPtr>(&target)) {
        gotoRowForContext(*item);
    } else {
        populateRestoreHighlightSelection();
        return;
    }
    plat::MutexLock lock(m_stateLock);
    m_populateSelectAct = {};
}

void MivFilesViewController::populateRestoreHighlightSelection()
{
    MivFileDataPtr remembered;
    qsizetype index;
    {
        plat::MutexLock lock(m_stateLock);
        remembered = m_populateSelectedObject;
        index = m_populateSelectionIndex;
    }
    if (!remembered || !gotoRowForContext(remembered)) {
        const qsizetype count = dataObjectsCount();
        if (index == NotFound)
            index = 0;
        if (index >= count)
            index = count - 1;
        m_arrayController->setSelectionIndex(index < count && index >= 0 ? int(index) : MivFilesTableDataController::kNotFound);
    }
    plat::MutexLock lock(m_stateLock);
    m_populateSelectedObject = nullptr;
}

void MivFilesViewController::restoreSelectionForContext(const MivFileDataPtr& data)
{
    populateRestoreSelectionForData(data);
}

void MivFilesViewController::populateRestoreSelectionForData(const MivFileDataPtr& data)
{
    postNotification(ksFilesTableStartOperationNotification);
    try {
        // Two refreshes close together both stored the marks before either
        // listing ended, and the first restore took the snapshot: the
        // second then restores what the first put back (a mend: the marks
        // were dropped).
        if (data)
            m_selector.storeSnapshotIfNone();
        clearSelectionData();
        if (data && sameItem(data, context())) {
            m_selector.restoreSnapshot([this](const MivFileDataPtr& marked) {
                const MivFileDataPtr listed = dataForPathKey(marked->pathKey());
                if (!listed)
                    return;
                if (marked->folder() && marked->size() >= 0)
                    listed->setSize(marked->size());
                addToSelection(listed);
            });
        } else {
            m_selector.restoreSnapshot(nullptr);
        }
    } catch (const std::exception& e) {
        MIV_LOG_ERROR(QStringLiteral("Marks not restored: %1").arg(QString::fromUtf8(e.what())));
        MivExec::runOnMainThreadAsync(
            [error = MivErrorPresenter::makeErrorWithException(e)] { MivErrorPresenter::presentError(error); });
    }
    postNotification(ksFilesTableStopOperationNotification);
}

// --- Focus and row navigation ---

qsizetype MivFilesViewController::selectionIndex() const
{
    qsizetype index = NotFound;
    MivExec::runOnMainThread([&] { index = m_arrayController->selectionIndex(); });
    return index;
}

MivFileDataPtr MivFilesViewController::lastSelected() const
{
    MivFileDataPtr focused;
    MivExec::runOnMainThread([&] { focused = m_arrayController->selectedObject(); });
    return focused;
}

void MivFilesViewController::gotoRow(const MivFileDataPtr& item)
{
    if (!item)
        return;
    MivExec::runOnMainThreadAsync([weak = weak_from_this(), item] {
        if (auto panel = weak.lock()) {
            panel->m_arrayController->setSelectedObject(item);
            panel->scrollToVisibleIndex(panel->m_arrayController->selectionIndex());
        }
    });
}

bool MivFilesViewController::gotoRowForContext(const MivFileDataPtr& item)
{
    const MivFileDataPtr listed = fileDataForContext(item);
    if (!listed)
        return false;
    gotoRow(listed);
    return true;
}

MivSelectTarget MivFilesViewController::existingTarget(const MivSelectTarget& target, const MivFilesArrangement& listed)
{
    const auto* key = std::get_if<QString>(&target);
    if (!key)
        return target;
    const MivFileDataPtr row = listed.contentForPathKey(*key);
    // An empty key names no row: the focus stays where the listing put it.
    return row && row->exists() ? target : MivSelectTarget(QString());
}

bool MivFilesViewController::gotoRowForPath(const QString& pathKey)
{
    const MivFileDataPtr listed = dataForPathKey(pathKey);
    // A local row that left the disk is not focused. A server's row is never
    // asked here: that would wait on the network on the GUI thread, so the
    // populate step asks it on its own queue before it hands the key over.
    if (!listed || (listed->isLocalFile() && !listed->exists()))
        return false;
    gotoRow(listed);
    return true;
}

MivFileDataPtr MivFilesViewController::fileDataForContext(const MivFileDataPtr& item) const
{
    if (!item)
        return nullptr;
    const QVariant ident = item->fileIdent();
    if (ident.isValid()) {
        for (const auto& row : files()) {
            if (row->fileIdent() == ident)
                return row;
        }
    }
    return dataForPathKey(item->pathKey());
}

MivFileDataPtr MivFilesViewController::dataForPathKey(const QString& pathKey) const
{
    return m_arrayController->dataObjectForPathKey(pathKey);
}

void MivFilesViewController::invalidateDataCache()
{
    for (const auto& row : files())
        row->clearCache();
}

// --- Marks ---

bool MivFilesViewController::addToSelection(const MivFileDataPtr& item)
{
    const std::optional<MivSelector::Counted> counted = m_selector.mark(item);
    if (!counted)
        return false;
    m_total.updateSelectionSize(counted->size, counted->folder, true);
    return true;
}

bool MivFilesViewController::removeFromSelection(const MivFileDataPtr& item)
{
    // Out goes what the mark brought in, whatever the item's size is now.
    const std::optional<MivSelector::Counted> counted = m_selector.unmark(item);
    if (!counted)
        return false;
    m_total.updateSelectionSize(counted->size, counted->folder, false);
    return true;
}

void MivFilesViewController::recountMark(const MivFileDataPtr& item)
{
    if (const std::optional<MivSelector::Counted> change = m_selector.recount(item))
        m_total.adjustSelectionSize(change->size, change->folder);
}

void MivFilesViewController::deselect(const MivFileDataPtr& item)
{
    if (item)
        removeFromSelection(item);
}

bool MivFilesViewController::updateSelection(const MivFileDataPtr& item)
{
    if (!MivSelector::isSelectable(item))
        return false;
    if (!removeFromSelection(item))
        addToSelection(item);
    return true;
}

void MivFilesViewController::clearSelectionData()
{
    m_selector.clearSelection();
    m_total.clearSelection();
}

void MivFilesViewController::clearSelection()
{
    clearSelectionData();
    updateTotalDataView();
}

QList<MivFileDataPtr> MivFilesViewController::selectedContext() const
{
    QList<MivFileDataPtr> marked = m_selector.resolveSelection();
    if (!marked.isEmpty())
        return marked;
    const MivFileDataPtr focused = selectedFile();
    if (MivSelector::isSelectable(focused))
        return {focused};
    return {};
}

bool MivFilesViewController::hasFolderSelected() const
{
    if (m_selector.hasFolderSelected())
        return true;
    const MivFileDataPtr focused = lastSelected();
    return MivSelector::isSelectable(focused) && focused->folder();
}

// --- Totals ---

void MivFilesViewController::refreshTotals()
{
    // Read in place: a copied list of 100,000 items changed every item's
    // shared count twice.
    MivTotalInfoModel::Listed listed;
    m_arrayController->arrangement()->forEachContent([&listed](const MivFileData& item) {
        if (!item.isUpFolderData())
            listed.count(item.size(), item.folder());
    });
    m_total.setListed(listed);
    updateTotalDataView();
}

void MivFilesViewController::updateTotalDataView()
{
    const QString text = m_total.convertToString();
    MivExec::runOnMainThreadAsync([weak = weak_from_this(), text] {
        auto panel = weak.lock();
        if (!panel)
            return;
        {
            plat::MutexLock lock(panel->m_stateLock);
            panel->m_totalText = text;
        }
        emit panel->totalTextChanged(text);
    });
}

QString MivFilesViewController::totalText() const
{
    plat::MutexLock lock(m_stateLock);
    return m_totalText;
}

// --- History ---

void MivFilesViewController::updateHistory()
{
    const auto sideState = entry();
    if (!sideState || !sideState->loaded() || m_blockHistory.load())
        return;
    const MivFileDataPtr shown = context();
    if (shown && shown->exists()) {
        plat::MutexLock lock(m_historyLock);
        if (m_currentIndex < m_history.size() && m_history.at(m_currentIndex)->isEqual(shown.get()))
            return;
    }
    if (shown && shown->isLocalFile() && !isInsideNetworkShare(shown)) {
        const QUrl url = QUrl::fromEncoded(plat::Path::toFileUrl(shown->sourcePath()).toLatin1());
        // The side state lives on the GUI thread; this step holds no lock.
        MivExec::runOnMainThread([&] { sideState->updateHistoryForURL(url); });
    }
    if (m_inPrevNext.load())
        return;
    {
        plat::MutexLock lock(m_historyLock);
        if (m_currentIndex < m_history.size()) {
            ++m_currentIndex;
            m_history.erase(m_history.begin() + m_currentIndex, m_history.end());
        }
        if (shown)
            m_history.append(shown);
    }
    notifyHistoryChanged();
}

QList<MivFileDataPtr> MivFilesViewController::historyList() const
{
    plat::MutexLock lock(m_historyLock);
    return m_history;
}

qsizetype MivFilesViewController::currentIndex() const
{
    plat::MutexLock lock(m_historyLock);
    return m_currentIndex;
}

bool MivFilesViewController::prevEnabled() const
{
    plat::MutexLock lock(m_historyLock);
    return m_currentIndex > 0;
}

bool MivFilesViewController::nextEnabled() const
{
    plat::MutexLock lock(m_historyLock);
    return m_currentIndex + 1 < m_history.size();
}
