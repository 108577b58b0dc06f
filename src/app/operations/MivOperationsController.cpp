/*
 * Registers file operations, chooses how each one runs and follows it to its end.
 * executeOperation() makes a record, and start() passes it to the recorder, the confirmation
 * dialog or startAsyncOperation(), from where the action delegate, by default the controller
 * itself, opens a view or runs it in the background. A step's end arrives in
 * didAsyncOperationComplete(), which moves the record on; the finish notification leads to
 * closeOperation(), which unregisters the item and lets a queued one go on. m_lock guards the
 * registry, the queue and the completed offset, and is released before calls that may come back
 * here.
 */
#include "app/operations/MivOperationsController.h"

#include "FileData/Formatters/MivFileSizeFormatter.h"
#include "FileData/IMivLinkSupport.h"
#include "FileData/IMivRootFile.h"
#include "FileData/MivErrorPresenter.h"
#include "FileData/MivExec.h"
#include "FileData/MivFileData.h"
#include "FileData/MivFileDataManager.h"
#include "FileData/MivFileUtils.h"
#include "app/archives/IMivArchivePlugin.h"
#include "app/archives/IMivArchiveRoot.h"
#include "app/operations/IMivFileOperationRefreshDelegate.h"
#include "app/operations/IMivOperationViewContext.h"
#include "app/operations/MivAsyncProgressViewController.h"
#include "app/operations/MivCopyFilesWindowController.h"
#include "app/operations/MivDesktopNotifier.h"
#include "app/operations/MivFileOperationData.h"
#include "app/operations/MivFileOperationProcessor.h"
#include "app/operations/MivItemFailure.h"
#include "app/operations/MivOperationGroup.h"
#include "app/operations/MivOperationItem.h"
#include "app/operations/MivOperationText.h"
#include "app/operations/MivOverwriteActionWindowController.h"
#include "app/operations/MivProgressWindowController.h"
#include "app/settings/MivContext.h"
#include "app/shell/MivApplication.h"
#include "platform/ConcurrentQueue.h"
#include "platform/Error.h"
#include "platform/Log.h"
#include "platform/NotificationBus.h"
#include "platform/PathString.h"
#include "platform/PosixError.h"
#include "platform/SizeTotal.h"

#include <cmath>
#include <limits>
#include <vector>

namespace {

using MivOperationText::format;
using MivOperationText::localized;

// Display format of the progress sizes and speed.
constexpr qint64 kProgressSizeFormat = 4;
// The program's error code for a file that could not be created.
constexpr qint64 kCannotCreateFileCode = -34;

// Replaceable functions for taking requests, telling the time and sending notices. Each is empty
// until set, and an empty one means the ordinary behaviour.
struct Seams
{
    plat::Mutex mutex;
    MivOperationsController::Recorder recorder MIV_GUARDED_BY(mutex);
    MivOperationsController::Clock clock MIV_GUARDED_BY(mutex);
    MivOperationsController::Notifier notifier MIV_GUARDED_BY(mutex);
};

// Left undestroyed like the controller, so that an operation ending during exit can still read it.
Seams& seams()
{
    static auto* instance = new Seams();
    return *instance;
}

// Exchanges the function under the lock and returns the earlier one, so a caller can put it back
// when it is done.
template<typename T>
T swapSeam(T Seams::*field, T next)
{
    Seams& slot = seams();
    plat::MutexLock lock(slot.mutex);
    std::swap(slot.*field, next);
    return next;
}

// Returns a copy, so that the function is called with the mutex free and stays valid even if
// another thread replaces it meanwhile.
template<typename T>
T readSeam(T Seams::*field)
{
    Seams& slot = seams();
    plat::MutexLock lock(slot.mutex);
    return slot.*field;
}

QDateTime now()
{
    const auto clock = readSeam(&Seams::clock);
    return clock ? clock() : QDateTime::currentDateTimeUtc();
}

QString describe(const QList<MivFileDataPtr>& items)
{
    QStringList names;
    for (const auto& item : items)
        names << (item ? item->description() : QStringLiteral("(null)"));
    return QStringLiteral("(") + names.join(QStringLiteral(", ")) + QStringLiteral(")");
}

} // namespace

MivOperationsController& MivOperationsController::instance()
{
    // Never destroyed: operations may end while the process quits.
    static auto* const controller = new MivOperationsController();
    return *controller;
}

MivOperationsController::MivOperationsController()
{
    auto& center = plat::NotificationBus::defaultBus();
    // The controller lives as long as the process: its observers never end.
    center.addObserver(QString::fromLatin1(ksOperationFinishedNotification), nullptr,
                       [this](const plat::Notification& notification) {
                           // The address is only compared, not followed; a match in the registry
                           // is what yields an owning pointer. operationFinished() runs after the
                           // lock is released because closeOperation() takes m_lock again.
                           const void* object = notification.object;
                           std::shared_ptr<MivOperationItem> found;
                           {
                               plat::MutexLock lock(m_lock);
                               for (const auto& item : std::as_const(m_operations)) {
                                   if (item.get() == object) {
                                       found = item;
                                       break;
                                   }
                               }
                           }
                           if (found)
                               operationFinished(found);
                       });
    center.addObserver(QString::fromLatin1(ksOperationMovedToBackgroundNotification), nullptr,
                       [this](const plat::Notification& notification) {
                           std::shared_ptr<MivFileOperationData> record;
                           {
                               plat::MutexLock lock(m_lock);
                               for (const auto& item : std::as_const(m_operations)) {
                                   // Here the notification's object is the record, not the item as
                                   // in the observer above.
                                   if (item->operationData().get() == notification.object) {
                                       record = item->operationData();
                                       break;
                                   }
                               }
                           }
                           MIV_LOG_INFO(QStringLiteral("operationMovedToBackground: %1")
                                            .arg(record ? record->description() : QString()));
                           if (record)
                               doOperationInBackground(record);
                       });
}

std::shared_ptr<IMivAsyncActionDelegate> MivOperationsController::self()
{
    // The controller is never destroyed: the pointer owns nothing.
    return std::shared_ptr<IMivAsyncActionDelegate>(std::shared_ptr<void>(), this);
}

MivOperationsController::Recorder MivOperationsController::setRecorder(Recorder next)
{
    return swapSeam(&Seams::recorder, std::move(next));
}

MivOperationsController::Clock MivOperationsController::setClock(Clock next)
{
    return swapSeam(&Seams::clock, std::move(next));
}

MivOperationsController::Notifier MivOperationsController::setNotifier(Notifier next)
{
    return swapSeam(&Seams::notifier, std::move(next));
}

// --- Entry points ---

std::shared_ptr<MivFileOperationData> MivOperationsController::createOperation(
    qint32 kind, const QList<MivFileDataPtr>& sources, const MivFileDataPtr& sourceCtx, const MivFileDataPtr& dest,
    const std::shared_ptr<IMivFileOperationRefreshDelegate>& delegate, bool recursive)
{
    // From here on the operation counts as registered. A path that gives up before the operation
    // runs has to call unregister(), since the registry's size feeds the running count in
    // processTransferQueueForOper().
    const auto item = MivOperationItem::create(delegate);
    auto record = item->operationData();
    const QString uuid = MivFileUtils::calculateUUID();
    {
        plat::MutexLock lock(m_lock);
        m_operations.insert(uuid, item);
    }
    // The record carries the same uuid as the registry key: itemForOperation(), unregister() and
    // the queue find the item by it alone.
    record->setUuid(uuid);
    record->setSourceCtx(sourceCtx);
    record->setSource(sources);
    record->setDest(dest);
    record->setOperation(kind);
    record->setRecursive(recursive);
    const auto context = MivContext::context();
    record->setInBackground(context && context->doInBackground());
    MIV_LOG_INFO(QStringLiteral("Create operation for type: %1").arg(kind));
    return record;
}

bool MivOperationsController::executeOperation(qint32 kind, QWidget* window, const QList<MivFileDataPtr>& sources,
                                               const MivFileDataPtr& sourceCtx, const MivFileDataPtr& dest,
                                               const QString& destName,
                                               const std::shared_ptr<IMivFileOperationRefreshDelegate>& delegate,
                                               const std::shared_ptr<IMivAsyncActionDelegate>& actionDelegate,
                                               bool recursive, QObject* sourcePanel, QObject* destPanel,
                                               std::optional<qint64> windowlessOption)
{
    MIV_LOG_INFO(QStringLiteral("Execute operation for sources: %1").arg(describe(sources)));
    if (const auto* archive = dynamic_cast<const IMivArchiveRoot*>(dest.get());
        archive && (kind == Copy || kind == Move) && !archive->holdsFolders()) {
        // Checked before createOperation(), so a refusal leaves nothing behind to unregister. Only
        // copies and moves into an archive that holds no folders are tested here; packing is
        // tested in startAsyncOperation().
        if (const plat::Error refused = refusedByFlatArchive(sources, dest->name())) {
            MIV_LOG_WARN(refused.localizedDescription());
            MivErrorPresenter::presentAsyncError(refused, false);
            return false;
        }
    }
    MivFileDataPtr target = dest;
    // A destination that is a root is replaced by its root file. Anything else, a null destination
    // included, fails the cast and is used as it came.
    if (auto* root = dynamic_cast<IMivRootFile*>(dest.get()))
        target = root->rootFile();
    auto record = createOperation(kind, sources, sourceCtx, target, delegate, recursive);
    record->setSourcePanel(sourcePanel);
    record->setDestPanel(destPanel);
    // Tests for null and not for empty, so an empty name given on purpose still reaches the
    // record.
    if (!destName.isNull())
        record->setDestName(destName);
    record->setShowProgress(true);

    Execution execution{record, window, delegate, nullptr, false};
    const auto context = MivContext::context();
    // Without a window the operation shows no progress and overwrites unless the caller names
    // another option; this is also the only branch that passes on the caller's action delegate.
    // With a window, kinds other than copy and move go to the dialog, while copy and move go there
    // only in the foreground and with confirmation switched on. Otherwise the settings supply the
    // choices, and a taken name is asked about when it is met.
    if (!window) {
        record->setShowProgress(false);
        record->setOption(windowlessOption.value_or(Overwrite));
        execution.actionDelegate = actionDelegate;
    } else if ((kind != Copy && kind != Move) || (!record->inBackground() && context && context->confirmCopy())) {
        execution.confirm = true;
    } else {
        record->setMergeFolders(context && context->doMergeFolders());
        record->setCopyFilePermissions(context && context->doCopyPermissions());
        record->setOption(Ask);
    }
    return start(execution);
}

bool MivOperationsController::start(const Execution& execution)
{
    const auto& record = execution.record;
    if (const Recorder take = readSeam(&Seams::recorder)) {
        // The test takes the request instead of the engine: it leaves the
        // registry, where it would count as running.
        unregister(record);
        take(execution);
        return true;
    }
    if (execution.confirm) {
        // The dialog starts or cancels the operation when its sheet ends; the
        // window keeps it until then.
        auto* dialog = new MivCopyFilesWindowController(execution.window);
        dialog->executeOperation(record, execution.window);
        return true;
    }
    startAsyncOperation(record, record->option(), nullptr, QString(), execution.actionDelegate);
    return true;
}

void MivOperationsController::startAsyncOperation(const std::shared_ptr<MivFileOperationData>& record, qint64 option,
                                                  const std::shared_ptr<IMivArchivePlugin>& archivePlugin,
                                                  const QString& archiveName,
                                                  const std::shared_ptr<IMivAsyncActionDelegate>& delegate)
{
    if (!record)
        return;
    record->setOption(option);
    if (archivePlugin && record->operation() == Compress && !archivePlugin->holdsFolders()) {
        if (const plat::Error refused = refusedByFlatArchive(record->source(), archiveName)) {
            // Refused before the archive is made: nothing runs or ends it.
            unregister(record);
            MIV_LOG_WARN(refused.localizedDescription());
            MivErrorPresenter::presentAsyncError(refused, false);
            // This operation never reaches closeOperation(), which otherwise wakes the queue, so
            // the place it gives up is offered from here.
            processTransferQueueForOper(nullptr);
            return;
        }
    }
    if (archivePlugin && record->operation() == Compress) {
        const MivFileDataPtr oldDest = record->dest();
        const MivFileDataPtr archiveRoot = archivePlugin->makeInstanceForParent(oldDest, archiveName);
        if (!archiveRoot) {
            // Nothing will run or end this operation: it must not stay
            // registered, where it would count as running for good.
            unregister(record);
            MIV_LOG_ERROR(QStringLiteral("The archive %1 could not be made").arg(archiveName));
            MivErrorPresenter::presentAsyncError(
                MivErrorPresenter::makeFileOperationErrorWithCode(
                    kCannotCreateFileCode,
                    format(localized("The archive \"%@\" could not be created."), {archiveName})),
                false);
            processTransferQueueForOper(nullptr);
            return;
        }
        MIV_LOG_INFO(QStringLiteral("New archive root: %1").arg(archiveRoot->description()));
        // The archive root becomes the destination, and the place it was made in stays reachable
        // as the destination context. The old destination was read into a local first because
        // setDest() replaces it.
        record->setDestCtx(oldDest);
        record->setDestName(QString());
        record->setDest(archiveRoot);
    }
    // Links branch off here: they pass through neither item->start() nor an action delegate, so
    // they get no view and no place in the queue.
    if (record->operation() == SymLink) {
        makeLink(record);
        return;
    }
    performOperation(record, delegate ? delegate : self());
}

// Makes one link for the current source directly on the calling thread. A destination without link
// support makes none, yet the record is still moved on and closed, so the operation does not stay
// registered.
void MivOperationsController::makeLink(const std::shared_ptr<MivFileOperationData>& record)
{
    // Keeps the item (and so the record) while the operation ends.
    const auto item = itemForOperation(record);
    record->start();
    const MivFileDataPtr dest = record->dest();
    if (auto* links = dynamic_cast<IMivLinkSupport*>(dest.get())) {
        plat::Error error;
        const MivFileDataPtr made = links->createSymbolicLinkWithName(
            plat::PathString::lastPathComponent(record->destPathBySourceComponent()), record->sourcePath(),
            record->currentSource(), nullptr, &error);
        if (!made && error)
            MivErrorPresenter::presentAsyncError(error, false);
    }
    record->next();
    record->close();
}

void MivOperationsController::performOperation(const std::shared_ptr<MivFileOperationData>& record,
                                               const std::shared_ptr<IMivAsyncActionDelegate>& delegate)
{
    const auto item = itemForOperation(record);
    if (!item)
        return;
    const QList<MivFileDataPtr> sources = record->source();
    // Splitting needs all three: a background operation, visible progress and at least two
    // sources. Three files copied in the background become three operations, while one file, or
    // any foreground copy, starts as it is.
    if (!record->inBackground() || !record->showProgress() || sources.size() < 2) {
        item->start(delegate);
        return;
    }
    // A background operation runs one source per operation, each with its
    // own row and place in the queue; a failure still settles them as one.
    unregister(record);
    // The original has given up its registry entry before the parts take theirs, so it does not
    // count as a running operation beside them. The local item still keeps it alive, and its
    // refresh delegate serves the parts.
    const auto group = std::make_shared<MivOperationGroup>();
    std::vector<std::shared_ptr<MivFileOperationData>> parts;
    for (const auto& source : sources) {
        const auto part = createOperation(record->operation(), {source}, record->sourceCtx(), record->dest(),
                                          item->refreshDelegate(), record->recursive());
        // createOperation() gives a part only its kind, items, recursion and the background flag
        // from the program's settings. The original's own choices are therefore copied over here,
        // the background flag among them, because the original's may differ from the setting.
        part->setMergeFolders(record->mergeFolders());
        part->setInBackground(record->inBackground());
        part->setPaused(record->paused());
        part->setCopyAttributes(record->copyAttributes());
        part->setCopyFilePermissions(record->copyFilePermissions());
        part->setShowProgress(record->showProgress());
        part->setDoAfterError(record->doAfterError());
        part->setOption(record->option());
        part->setSourcePanel(record->sourcePanel());
        part->setDestPanel(record->destPanel());
        part->setGroup(group);
        group->add(part);
        parts.push_back(part);
    }
    // Started once the group is whole: a part's failure names every part.
    for (const auto& part : parts) {
        // Looked up again for each part: starting an earlier one may already have ended this one,
        // and a part that has left the registry is passed over.
        if (const auto partItem = itemForOperation(part))
            partItem->start(delegate);
    }
}

// Picks one of three ways. Without progress the record starts at once; in the background it gets a
// row in the list, perhaps a place in the queue, and then starts; in the foreground this method
// only opens the view and does not start the record itself.
void MivOperationsController::startOperation(const std::shared_ptr<MivFileOperationData>& record)
{
    if (!record)
        return;
    // Without a window there is no view and no queue: it runs at once.
    if (!record->showProgress()) {
        record->start();
        return;
    }
    if (record->inBackground()) {
        doOperationInBackground(record);
        const auto context = MivContext::context();
        if (context && context->queueFileOperations()) {
            plat::MutexLock lock(m_lock);
            // With queueing on, a background operation begins paused and queued even when a place
            // is free. Its first step reports to didAsyncOperationStarted(), which takes it from
            // the queue again if the limit allows. Pause and queue entry are set under one lock,
            // and before start(), so that this report finds both in place.
            record->setPaused(true);
            m_operationQueue.append(record->uuid());
        }
        record->start();
        return;
    }
    // A caller that gave the record a view of its own keeps it.
    auto view = record->viewContext();
    if (!view) {
        view = MivProgressWindowController::initWithOperation(record);
        record->setViewContext(view);
    }
    view->openView();
}

void MivOperationsController::doOperationInBackground(const std::shared_ptr<MivFileOperationData>& record)
{
    const auto current = record->viewContext();
    const auto sheet = std::dynamic_pointer_cast<MivProgressWindowController>(current);
    // A view that is not the progress sheet is left as it is: only an operation shown in the
    // sheet, or one without a view, moves to the list.
    if (current && !sheet)
        return;
    const auto item = itemForOperation(record);
    if (!item)
        return;
    const auto context = MivContext::context();
    auto* list = context ? qobject_cast<MivAsyncProgressViewController*>(context->progressPopover()) : nullptr;
    if (!list) {
        // Nowhere to show it (no list registered): a sheet keeps its
        // operation; one without a view runs in the background unseen and
        // ends by itself when its last step is done.
        if (!current)
            item->setBackground(true);
        return;
    }
    // The order matters: the list makes its view first, the sheet is then given the record's view
    // context, and only after that does the sheet leave the screen.
    list->createViewForOperation(record);
    // From now on the operation counts in the aggregate progress, which skips items without this
    // flag.
    item->setBackground(true);
    if (sheet) {
        sheet->updateView(record->viewContext());
        sheet->orderOut();
    }
}

// A flat archive (ar) holds files only, all at its top: a folder put into
// it would be flattened, two a.txt of two folders becoming one entry. Such
// an operation is refused before anything is written; the error names the
// first folder. A link to a folder goes in as a link, which the archive
// refuses on its own.
plat::Error MivOperationsController::refusedByFlatArchive(const QList<MivFileDataPtr>& sources,
                                                          const QString& archiveName)
{
    for (const auto& source : sources) {
        // Null entries are passed over. When no source is a real folder, the error returned is
        // empty and tests as false, which the callers read as permission.
        if (source && source->folder() && !source->link()) {
            return MivErrorPresenter::makeFileOperationErrorWithCode(
                kCannotCreateFileCode,
                format(localized("\"%@\" is a folder, and the archive \"%@\" holds files only: nothing was packed."),
                       {source->name(), archiveName}));
        }
    }
    return plat::Error();
}

QString MivOperationsController::simpleSourceNameForOperation(const std::shared_ptr<MivFileOperationData>& record)
{
    // Proposes a name from the sources. A single source gives the last part of its path; for
    // packing, the record's destination name comes next, and then the folder of the last source,
    // so /d/docs/a and /d/docs/b give "docs". Unpacking gets no proposal.
    if (!record || record->operation() == Decompress)
        return QString();
    const QList<MivFileDataPtr> sources = record->source();
    QString name;
    if (sources.size() == 1 && sources.constFirst()) {
        const QString path = sources.constFirst()->sourcePath();
        MIV_LOG_DEBUG(QStringLiteral("File operation source path: %1").arg(MivOperationText::loggablePath(path)));
        name = plat::PathString::lastPathComponent(path);
    }
    if (name.isEmpty() && record->operation() == Compress) {
        name = record->destName();
        if (name.isEmpty() && !sources.isEmpty() && sources.constLast()) {
            if (const MivFileDataPtr parent = sources.constLast()->parent())
                name = plat::PathString::lastPathComponent(parent->realPath());
        }
    }
    // An empty name becomes a null one, so that "no name" has the same form as in the early return
    // above.
    return name.isEmpty() ? QString() : name;
}

// --- Registry and queue ---

std::shared_ptr<MivOperationItem> MivOperationsController::itemForOperation(
    const std::shared_ptr<MivFileOperationData>& record) const
{
    if (!record)
        return nullptr;
    const QString uuid = record->uuid();
    plat::MutexLock lock(m_lock);
    // An unregistered uuid gives a null pointer, which callers have to expect: the operation may
    // have ended meanwhile.
    return m_operations.value(uuid);
}

std::shared_ptr<MivOperationItem> MivOperationsController::unregister(const std::shared_ptr<MivFileOperationData>& record)
{
    std::shared_ptr<MivOperationItem> removed;
    {
        plat::MutexLock lock(m_lock);
        // Registry and queue are changed in the same locked step. The running count is the
        // difference of their sizes, so a uuid left behind in the queue alone would make it too
        // low and let one operation too many run.
        removed = m_operations.take(record->uuid());
        m_operationQueue.removeAll(record->uuid());
    }
    // The caller decides when the item goes: never under the lock.
    return removed;
}

QStringList MivOperationsController::registeredOperations() const
{
    plat::MutexLock lock(m_lock);
    return m_operations.keys();
}

QStringList MivOperationsController::queuedOperations() const
{
    plat::MutexLock lock(m_lock);
    return m_operationQueue;
}

// Lets at most one queued operation go on. The record, which may be null, is the operation
// reporting its start. With the setting for starting paused operations on, the queue is left
// alone; without a context the limit is 2.
void MivOperationsController::processTransferQueueForOper(const std::shared_ptr<MivFileOperationData>& record)
{
    const auto context = MivContext::context();
    if (context && context->startPausedFileOperations())
        return;
    const qint64 limit = context ? context->maxSimultaneousTransfers() : 2;
    std::shared_ptr<MivOperationItem> resumed;
    {
        plat::MutexLock lock(m_lock);
        // Queued operations are registered too, so the rest are the running ones. With a limit of
        // 2, five registered and three queued leave 2 running and nothing happens; once one ends,
        // 4 - 3 = 1 lets the first in the queue go on.
        const qint64 running = m_operations.size() - m_operationQueue.size();
        MIV_LOG_DEBUG(QStringLiteral("Processing Transfer QUEUE -> TOTAL: %1, QUEUED: %2")
                          .arg(m_operations.size())
                          .arg(m_operationQueue.size()));
        while (running < limit && !m_operationQueue.isEmpty()) {
            const QString uuid = m_operationQueue.takeFirst();
            const auto item = m_operations.value(uuid);
            // A queued uuid without an item belongs to an operation that is gone; it is dropped
            // and the next one tried.
            if (!item)
                continue;
            item->operationData()->setPaused(false);
            // The operation that is reporting its start goes on by itself in
            // executeCurrentFileAction() once its pause is cleared. Resuming it here as well would
            // run the same step twice, so only another operation is remembered.
            if (!record || item->operationData() != record)
                resumed = item;
            break;
        }
    }
    // Done after the lock is released, because the resumed step reports back to the controller,
    // which then takes m_lock again.
    if (resumed) {
        MIV_LOG_INFO(QStringLiteral("RESUME OPERATION: %1").arg(resumed->operationData()->description()));
        // An operation still counting its size has no step to go on with:
        // it runs its first one unpaused when it gets there.
        resumed->resumeWaitingStep();
    }
}

void MivOperationsController::closeCompleted(const std::shared_ptr<MivFileOperationData>& record)
{
    // An operation without a view needs nothing here: its item closes the record in
    // endOperation().
    if (const auto view = record->viewContext()) {
        MIV_LOG_DEBUG(QStringLiteral("[%1] Close view: %2 for operation")
                          .arg(record->uuid())
                          .arg(reinterpret_cast<quintptr>(view.get()), 0, 16));
        view->closeView();
    }
}

void MivOperationsController::operationFinished(const std::shared_ptr<MivOperationItem>& item)
{
    MIV_LOG_INFO(QStringLiteral("OperationFinished for item: %1").arg(item->operationData()->uuid()));
    // Sets the value to the total, so that an operation whose last report fell short still counts
    // in full.
    item->updateValue(item->progressTotal(), item->progressTotal());
    closeOperation(item);
}

void MivOperationsController::closeOperation(const std::shared_ptr<MivOperationItem>& item)
{
    if (!item)
        return;
    const auto record = item->operationData();
    MIV_LOG_INFO(QStringLiteral("Closing operation item: %1").arg(record->uuid()));
    std::optional<double> progress;
    {
        plat::MutexLock lock(m_lock);
        m_operations.remove(record->uuid()); // the caller holds the item
        m_operationQueue.removeAll(record->uuid());
        if (item->background()) {
            // Its bytes stay in the aggregate until every background
            // operation has ended.
            m_completedOffset = plat::addSizes(m_completedOffset, item->progressTotal());
            progress = aggregateProgressLocked();
        }
    }
    if (progress)
        postProgress(*progress);
    item->close();
    // The item has left the registry, so the running count may now be below the limit and a queued
    // operation can take the place.
    processTransferQueueForOper(nullptr);
}

// --- Step reports ---

void MivOperationsController::updateInfo(const QVariant& info, const std::shared_ptr<MivFileOperationData>& record)
{
    if (!record)
        return;
    const QString text = info.toString();
    // The task holds the record and looks up its view only when it runs, since the view may have
    // changed or closed by then.
    MivExec::runOnMainThreadAsync([record, text] {
        if (const auto view = record->viewContext()) {
            view->setSubjectString(text);
            view->redisplayProgress();
        }
    });
}

void MivOperationsController::didAsyncOperationStarted(const std::shared_ptr<MivFileOperationData>& record)
{
    if (!record)
        return;
    MIV_LOG_DEBUG(QStringLiteral("[%1] Operation async action started").arg(record->uuid()));
    // May clear this record's pause if it is first in the queue and a place is free. The caller
    // reads paused() right after this report to decide whether the step runs or waits.
    processTransferQueueForOper(record);
    // An operation that runs must not stay queued: it would be left out of the running count, and
    // a later pass over the queue would take it again.
    if (!record->paused()) {
        plat::MutexLock lock(m_lock);
        m_operationQueue.removeAll(record->uuid());
    }
}

void MivOperationsController::didAsyncOperationComplete(const std::shared_ptr<MivFileOperationData>& record)
{
    if (!record)
        return;
    MIV_LOG_INFO(QStringLiteral("[%1] OPERATION COMPLETED").arg(record->uuid()));
    // The step cycle belongs to the GUI thread; the report may come from a
    // worker, whose step must end before the next one begins.
    MivExec::runAsyncOnMainThread([this, record] {
        const auto item = itemForOperation(record);
        if (item) {
            // The panels hear of the finished item before next() moves the record on to another
            // source.
            if (const auto refresh = item->refreshDelegate())
                refresh->refreshDataAfterOperationItem(record);
        }
        // When there is no further source, the view is closed, and through it the operation.
        if (!record->next())
            closeCompleted(record);
    });
}

// Formats seconds as hours, minutes and seconds: 3725.4 rounds to 3725, which is 1 hour with a
// rest of 125, so 01:02:05. Hours are not wrapped into days, and 360000 s gives 100:00:00.
QString MivOperationsController::duration(double seconds)
{
    // Values that are not finite, negative or beyond 1e15 are shown as 00:00:00, which keeps them
    // out of the integer casts below.
    if (!std::isfinite(seconds) || seconds < 0 || seconds > 1e15)
        seconds = 0;
    // Rounded to whole seconds once, before splitting: a rest that rounds up
    // to a full hour carries into the hours (3599.6 s is 01:00:00, not
    // 00:60:00), as 59.6 s carries into the minutes.
    const double whole = std::round(seconds);
    const double hours = std::floor(whole / 3600);
    const double rest = whole - hours * 3600;
    const double minutes = std::floor(rest / 60);
    const double secs = rest - minutes * 60;
    return QString::asprintf("%02ld:%02ld:%02ld", long(hours), long(minutes), long(secs));
}

quint64 MivOperationsController::speed(quint64 value, double elapsed)
{
    // With no time elapsed there is no speed yet; the quotient would be
    // infinite, and infinity has no integer.
    if (!(elapsed > 0))
        return 0;
    const double perSecond = double(value) / elapsed;
    // Converting a double too large for quint64 is undefined in C++. The largest quint64 rounds up
    // to 2^64 as a double, hence ">=" and not ">".
    if (!std::isfinite(perSecond) || perSecond >= double(std::numeric_limits<quint64>::max()))
        return 0;
    return quint64(perSecond);
}

// Assumes the average speed so far will hold: 25 of 100 bytes in 10 s means 40 s in all, so 30 s
// are left. With nothing done or no time passed there is no estimate, and the result is 0.
double MivOperationsController::remaining(quint64 value, quint64 total, double elapsed)
{
    if (value == 0 || !(elapsed > 0))
        return 0;
    const double left = double(total) / double(value) * elapsed - elapsed;
    return left > 0 && std::isfinite(left) ? left : 0;
}

// Turns a step's report into counters and view texts. The counters are updated directly, while the
// view is touched only through the item's postViewUpdate(), so frequent reports do not lead to as
// many redraws.
void MivOperationsController::didReceiveCurrentPath(const QString& path, quint64 completed, quint64 total, double,
                                                    int stage, const std::shared_ptr<MivFileOperationData>& record)
{
    MIV_LOG_DEBUG(QStringLiteral("[%1] Operation progress - path: %2, stage: %3, completed: %4 - total: %5")
                      .arg(record ? record->uuid() : QString(), MivOperationText::loggablePath(path))
                      .arg(stage)
                      .arg(completed)
                      .arg(total));
    const auto item = itemForOperation(record);
    // While sizes are still being counted there is no value to show, so the view is only redrawn
    // and the counters stay untouched.
    if (stage == MivFileOperationData::kStagePreparing) {
        if (record && item)
            item->postViewUpdate(
                [record] {
                    if (const auto view = record->viewContext())
                        view->redisplayProgress();
                },
                false);
        return;
    }
    if (path.isEmpty() || !record)
        return;
    const QString base = record->destPath();
    QString shown = MivFileUtils::resolveRelativePathTo(path, base);
    // The failure is only logged. A null text is left out of the view update below, so the view
    // keeps the subject it had while its numbers go on.
    if (shown.isNull())
        MIV_LOG_ERROR(QStringLiteral("Error with resolving path: %1 relative to: %2")
                          .arg(MivOperationText::loggablePath(path), MivOperationText::loggablePath(base)));
    // The record's own total is the base that this report's bytes are added to. A negative one
    // counts as zero, since the cast would turn it into a huge number.
    const quint64 done = quint64(std::max<qint64>(record->total(), 0));
    if (stage == MivFileOperationData::kStageComplete) {
        MIV_LOG_DEBUG(QStringLiteral("[%1] COMPLETE - TOTAL VALUE: %2 (%3 %)")
                          .arg(record->uuid())
                          .arg(done)
                          .arg(total > 0 ? done * 100 / total : 0));
        const MivFileDataPtr dest = record->dest();
        // A finished item in a local destination may have been cached before its last bytes
        // arrived, so that entry is cleared.
        if (dest && dest->isLocalFile()) {
            if (const MivFileDataPtr changed = MivFileDataManager::makeInstanceForString(path, false))
                changed->clearCache();
        }
    }
    // Capped at the total: a base of 300 and 50 completed out of 400 give 350, while a base of 380
    // would give 430 and is held at 400.
    const quint64 value = std::min(done + completed, total);
    // A report with nothing completed leaves the item's counters as they are, but the view below
    // is still updated.
    if (completed != 0 && item) {
        item->updateValue(value, total);
        updateProgressForOperation(item);
    }
    const QDateTime started = record->startDate();
    // A missing start date, or a clock set back since the start, counts as no time elapsed;
    // speed() and remaining() then give 0.
    const double elapsed = started.isValid() ? std::max(0.0, started.msecsTo(now()) / 1000.0) : 0.0;
    const QString doneText = MivFileSizeFormatter::convertSize(qint64(value), kProgressSizeFormat);
    const QString totalText = MivFileSizeFormatter::convertSize(qint64(total), kProgressSizeFormat);
    const QString speedText = MivFileSizeFormatter::convertSize(qint64(speed(value, elapsed)), kProgressSizeFormat);
    const QString timeText = format(localized("Time: %@ (ETA: %@) [%@/s]"),
                                    {duration(elapsed), duration(remaining(value, total, elapsed)), speedText});
    const QString sizeText = format(localized("%@ / %@"), {doneText, totalText});
    // Without a view only the texts are dropped; the counters behind the aggregate have been
    // updated already.
    if (!item || !record->viewContext())
        return;
    // Read now and not in the posted update, because the record may have moved on to another
    // source by the time that runs.
    const MivFileDataPtr current = record->currentSource();
    item->postViewUpdate(
        [record, value, total, shown, timeText, sizeText, current] {
            const auto view = record->viewContext();
            if (!view)
                return;
            view->updateProgress(value, total);
            if (!shown.isNull())
                view->setSubjectString(shown);
            view->updateProgressTime(timeText, sizeText);
            if (current && view->showsPicture())
                view->updatePicture(current->icon());
            view->redisplayProgress();
        },
        stage == MivFileOperationData::kStageComplete);
}

void MivOperationsController::updateProgressForOperation(const std::shared_ptr<MivOperationItem>& item)
{
    // Foreground operations have their own window and do not count in the aggregate.
    if (!item || !item->background())
        return;
    double progress = 0;
    {
        plat::MutexLock lock(m_lock);
        progress = aggregateProgressLocked();
    }
    postProgress(progress);
}

// Sums the background operations into one fraction. The caller holds m_lock, as the registry and
// m_completedOffset are read and the offset may be reset.
double MivOperationsController::aggregateProgressLocked()
{
    bool anyBackground = false;
    for (const auto& item : std::as_const(m_operations))
        anyBackground = anyBackground || item->background();
    // With no background operation left, the bytes of the ended ones are forgotten, so the next
    // batch starts from zero.
    if (!anyBackground)
        m_completedOffset = 0;
    quint64 value = m_completedOffset;
    quint64 total = m_completedOffset;
    for (const auto& item : std::as_const(m_operations)) {
        if (!item->background())
            continue;
        const auto record = item->operationData();
        const quint64 v = item->progressValue();
        const quint64 t = item->progressTotal();
        // A queued operation has no counters yet, so its record's size joins the total. One at 50
        // of 100 beside a queued one of 300 gives 50 of 400, or 0.125, and the progress does not
        // drop back when the second begins.
        if (v == t && t == 0 && record->paused()) {
            // Waiting in the queue: its bytes are still to come.
            total = plat::addSizes(total, quint64(std::max<qint64>(record->size(), 0)));
            continue;
        }
        value = plat::addSizes(value, v);
        total = plat::addSizes(total, t);
    }
    // Zero stands both for nothing to do and for everything done: with value and total equal the
    // result is 0.0, not 1.0.
    const double progress = (value != total && total != 0) ? double(value) / double(total) : 0.0;
    MIV_LOG_DEBUG(QStringLiteral("---> VALUE: %1, TOTAl: %2, PROC: %3").arg(value).arg(total).arg(progress));
    return progress;
}

// Both callers release m_lock first, so an observer of this notification may call back into the
// controller.
void MivOperationsController::postProgress(double progress)
{
    plat::NotificationBus::defaultBus().post(QString::fromLatin1(ksProgressChangedNotification), this,
                                             {{QStringLiteral("progress"), progress}});
}

// --- Taken names and errors ---

bool MivOperationsController::processOverwriteOlder(const std::shared_ptr<MivFileOperationData>& record)
{
    // Returns false when the step was run again to replace an older destination, and true when the
    // existing item stays and the step can count as done.
    const MivFileDataPtr source = record->currentSource();
    const MivFileDataPtr existing = record->prepareOverwriteContext();
    if (source && existing && record->destExists(existing) && record->sourceExists(source)) {
        const QDateTime existingDate = existing->modificationDate();
        const QDateTime sourceDate = source->modificationDate();
        // Only a strictly older destination is replaced. Equal dates, or a date that cannot be
        // read, keep the existing item.
        if (existingDate.isValid() && sourceDate.isValid() && existingDate < sourceDate) {
            // The repeated step replaces the older destination.
            record->setOption(Overwrite);
            record->execute();
            // Overwrite held only for the execute() call above; restoring the option lets the next
            // taken name be compared by date again.
            record->setOption(OverwriteOlder);
            return false;
        }
    }
    return true;
}

// Returns false where the step is carried on from here, by a question, a settling or a repeated
// run; the end of the step then comes through another call. Cancelling by the user returns true
// without a message.
bool MivOperationsController::didReceiveOperationError(const plat::Error& error, const QString& message,
                                                       const std::shared_ptr<MivFileOperationData>& record,
                                                       const QString& path)
{
    const qint32 code = qint32(error.code());
    MIV_LOG_INFO(QStringLiteral("[%1] Operation error code: %2, message: %3")
                     .arg(record ? record->uuid() : QString())
                     .arg(code)
                     .arg(message));
    if (code == plat::osstatus::userCanceledErr)
        return true;
    // Only a taken name with a record goes on to the overwrite options below. Other failures are
    // settled per item, or just shown when there is no record to settle them for.
    if (code != plat::osstatus::dupFNErr || !record) {
        const plat::Error failure = error ? error : MivErrorPresenter::errorFromStatus(code, message);
        if (!record) {
            MivErrorPresenter::presentAsyncError(failure, false);
            return true;
        }
        settleFailure(record, failure);
        return false;
    }
    switch (record->option()) {
    case Ask:
        askOverwrite(record, path);
        return false;
    case Overwrite:
        return true;
    case OverwriteOlder:
        return processOverwriteOlder(record);
    case Skip:
        return record->skipSource(record->currentSource(), path);
    case Rename:
        // The step runs again with Rename still set as the record's option, so the repeated run
        // knows not to use the taken name.
        record->execute();
        return false;
    default:
        MivErrorPresenter::presentAsyncError(MivErrorPresenter::errorFromStatus(code, message), false);
        return true;
    }
}

void MivOperationsController::settleFailure(const std::shared_ptr<MivFileOperationData>& record,
                                            const plat::Error& failure)
{
    // The step stays open until the failure is settled on the GUI thread,
    // which never waits: then it counts as done, or the operation stops.
    MivExec::runAsyncOnMainThread([this, record, failure] {
        MivItemFailure::settle(record, failure, [this, record](MivItemFailure::Decision decision) {
            if (decision == MivItemFailure::Decision::Stop)
                record->cancel();
            else
                didAsyncOperationComplete(record);
        });
    });
}

void MivOperationsController::askOverwrite(const std::shared_ptr<MivFileOperationData>& record, const QString& path)
{
    // A step on a worker (a copy to or from a server) reports here on its
    // own thread. The question is a widget: made, shown and answered on the
    // GUI thread, where its buttons' clicks are delivered. The step stays
    // open meanwhile and nobody waits.
    if (!MivExec::isMainThread()) {
        // The record lets go of the existing item once the report returns;
        // the question shows it.
        MivExec::runAsyncOnMainThread([this, record, path, destination = record->overwriteDestCtx()] {
            // The destination was read on the reporting thread when this task was made, so the
            // task itself holds the item until the question is shown.
            askOverwrite(record, path, destination);
        });
        return;
    }
    askOverwrite(record, path, record->overwriteDestCtx());
}

void MivOperationsController::askOverwrite(const std::shared_ptr<MivFileOperationData>& record, const QString& path,
                                           const MivFileDataPtr& destination)
{
    const auto view = record->viewContext();
    // The operation's own view is asked first; when it returns true it has taken over the question
    // and no dialog is made here.
    if (view && view->showOverwriteAlert(record, path, true, nullptr))
        return;
    // An operation without a window of its own asks on the main window.
    // The GUI thread does not wait: the answer comes back to it later.
    QWidget* owner = view ? view->overwriteAlertWindow() : nullptr;
    if (!owner)
        owner = MivApplication::mainWindow();
    if (!owner) {
        // No window, no answer: cancelled on a later turn, after the step
        // that reported the taken name.
        MivExec::runAsyncOnMainThread([this, record, path] { applyOverwriteAnswer(record, path, std::nullopt); });
        return;
    }
    auto* dialog = new MivOverwriteActionWindowController(owner);
    dialog->setDeleteWhenAnswered(true);
    dialog->showAlertSheetForWindow(
        owner, record, path, false,
        [this](const std::shared_ptr<MivFileOperationData>& operation, const QString& answeredPath, qint64 status,
               bool merge, bool forAll) {
            applyOverwriteAnswer(operation, answeredPath,
                                 MivOverwriteActionWindowController::engineAnswer({status, merge, forAll}));
        },
        destination);
    // Deletion on answer helps only while a question is open. A dialog that is not asking after
    // the call is released here, through the event loop.
    if (!dialog->isAsking())
        dialog->deleteLater();
}

void MivOperationsController::applyOverwriteAnswer(const std::shared_ptr<MivFileOperationData>& record,
                                                   const QString& path,
                                                   const std::optional<MivFileOperationProcessor::OverwriteAnswer>& answer)
{
    // A missing answer, or one outside the options from Overwrite to Rename, cancels the
    // operation. The test relies on the order of the enum's values: moving one would change which
    // answers get through.
    if (!answer || answer->option < Overwrite || answer->option > Rename) {
        MIV_LOG_INFO(QStringLiteral("Overwrite question without an answer for %1: cancelled")
                         .arg(MivOperationText::loggablePath(path)));
        record->cancel();
        return;
    }
    const qint64 previous = record->option();
    record->setOption(answer->option);
    if (answer->merge)
        record->setMergeFolders(true);
    // Stays false for Overwrite and Rename, whose repeated step reports its own end. Skip and
    // OverwriteOlder may settle the item without another run and say so by returning true.
    bool complete = false;
    switch (answer->option) {
    case Overwrite:
        // The repeated step carries the overwrite flag.
        record->execute();
        break;
    case OverwriteOlder:
        complete = processOverwriteOlder(record);
        break;
    case Skip:
        complete = record->skipSource(record->currentSource(), path);
        break;
    case Rename:
        record->execute();
        break;
    }
    // An answer for one item holds only for the calls above. The earlier option, such as Ask, then
    // comes back, and the next taken name raises the question again.
    if (!answer->forAll)
        record->setOption(previous);
    // Completing a step that was run again would move the record on twice and pass over a source.
    if (complete)
        didAsyncOperationComplete(record);
}

void MivOperationsController::notifyFinished(const QString& operationString)
{
    const QString title = format(localized("%@ finished"), {operationString});
    // A notifier that was set replaces the desktop notice and gets the same finished title.
    if (const Notifier notifier = readSeam(&Seams::notifier)) {
        notifier(title);
        return;
    }
    MivDesktopNotifier::notify(title);
}
