/*
 * Carries one operation through its steps as the delegate of its record. processCurrentFile()
 * either has the record execute or ends the operation, and executeCurrentFileAction() makes and
 * runs the action of one step; a step that does not begin is reported complete, so the cycle goes
 * on. finishFileOperation() posts the notification on which the controller closes the item.
 * m_mutex guards the action, the action delegate and the waiting view update, while the flags and
 * counters are atomics.
 */
#include "app/operations/MivOperationItem.h"

#include "FileData/MivErrorPresenter.h"
#include "FileData/MivExec.h"
#include "app/operations/IMivAsyncActionDelegate.h"
#include "app/operations/IMivFileOperationRefreshDelegate.h"
#include "app/operations/IMivOperationViewContext.h"
#include "app/operations/MivAsyncAction.h"
#include "app/operations/MivFileOperationData.h"
#include "app/operations/MivOperationGroup.h"
#include "app/operations/MivOperationsController.h"
#include "platform/Log.h"
#include "platform/MainDispatcher.h"
#include "platform/NotificationBus.h"

namespace {

// Views redraw at most this often while bytes move.
constexpr std::chrono::milliseconds kViewUpdateInterval{250};

// Without a dispatcher the task is dropped with a warning; a delay of zero or less posts it at
// once.
void postToMain(std::chrono::milliseconds delay, std::function<void()> task)
{
    auto* dispatcher = plat::MainDispatcher::instance();
    if (!dispatcher) {
        MIV_LOG_WARN(QStringLiteral("No main thread for a progress update"));
        return;
    }
    if (delay.count() > 0)
        dispatcher->postDelayed(delay, std::move(task));
    else
        dispatcher->post(std::move(task));
}

} // namespace

std::shared_ptr<MivOperationItem> MivOperationItem::create(const std::weak_ptr<IMivFileOperationRefreshDelegate>& refresh)
{
    // The item can be handed out as a shared pointer only after its constructor has returned, so
    // the record gets its delegate here. The private constructor rules out std::make_shared.
    std::shared_ptr<MivOperationItem> item(new MivOperationItem(refresh));
    item->m_operationData->setDelegate(item);
    return item;
}

MivOperationItem::MivOperationItem(const std::weak_ptr<IMivFileOperationRefreshDelegate>& refresh)
    : m_operationData(MivFileOperationData::create({}))
    , m_refreshDelegate(refresh)
{
}

MivOperationItem::~MivOperationItem() = default;

void MivOperationItem::start(const std::shared_ptr<IMivAsyncActionDelegate>& delegate)
{
    {
        plat::MutexLock lock(m_mutex);
        m_asyncDelegate = delegate;
    }
    if (const auto refresh = refreshDelegate()) {
        // Set before the call, so that an operation finishing from inside it is still answered
        // with notifyStop.
        m_started.store(true);
        refresh->notifyStart(nullptr);
    }
    if (delegate)
        delegate->startOperation(m_operationData);
}

std::shared_ptr<IMivAsyncActionDelegate> MivOperationItem::asyncDelegate()
{
    plat::MutexLock lock(m_mutex);
    return m_asyncDelegate;
}

void MivOperationItem::releaseFileOp()
{
    // Swapped out under the lock and released after it: if this was the last reference, the
    // action's destructor runs without m_mutex held.
    std::shared_ptr<MivAsyncAction> old;
    {
        plat::MutexLock lock(m_mutex);
        old.swap(m_action);
    }
}

void MivOperationItem::close()
{
    releaseFileOp();
    std::shared_ptr<IMivAsyncActionDelegate> delegate;
    {
        plat::MutexLock lock(m_mutex);
        delegate.swap(m_asyncDelegate);
        // A view update already posted still runs, but finds nothing to apply.
        m_pendingUpdate = nullptr;
    }
}

void MivOperationItem::updateValue(quint64 value, quint64 total)
{
    // The total goes first: a reader that comes between the two stores meets the new total with
    // the old value, not a new value beyond the old total.
    m_progressTotal.store(total);
    m_progressValue.store(value);
}

bool MivOperationItem::resumeWaitingStep()
{
    // Reading and clearing in one step lets two resumes run the waiting step only once.
    if (!m_stepWaiting.exchange(false))
        return false;
    processCurrentFile();
    return true;
}

void MivOperationItem::processCurrentFile()
{
    // The registry may drop the item while this runs.
    const auto keep = shared_from_this();
    MIV_LOG_DEBUG(QStringLiteral("== OPERATION PROCESS: %1").arg(m_operationData->fullDescription()));
    // A resume that comes while the record still counts its size finds no
    // source yet: the walk runs the first step when it gets there.
    if (m_operationData->currentSourceIndex() < 0)
        return;
    releaseFileOp();
    if (!m_operationData->finished()) {
        m_operationData->execute();
        return;
    }
    endOperation();
}

void MivOperationItem::endOperation()
{
    // Only the first call gets past this, so the contexts are closed, the left-out items told and
    // the notice sent once, even if a finished record is processed again.
    if (m_finished.exchange(true)) {
        MIV_LOG_DEBUG(QStringLiteral("Operation item %1 already finished").arg(m_operationData->uuid()));
        return;
    }
    m_operationData->closeContexts();
    // What the operation left out is told once, for all its steps, before
    // whoever waits for it hears that it ended.
    if (m_operationData->tellsLeftOut()) {
        // The parts of one command tell theirs together, after the last.
        if (const auto group = m_operationData->group())
            group->partEnded(m_operationData.get(), m_operationData->skippedEntries());
        else
            MivErrorPresenter::presentAsyncError(m_operationData->skippedEntries().summary(), false);
    }
    if (const auto refresh = refreshDelegate()) {
        refresh->refreshDataAfterOperation(m_operationData);
        MIV_LOG_DEBUG(QStringLiteral("--- Data refreshed after operation ---"));
    }
    MivOperationsController::instance().notifyFinished(m_operationData->operationString());
    // With a view, the view ends the operation when it closes; without one
    // nothing else would, and a finished operation must leave the registry
    // so that it no longer counts against the transfer limit.
    if (const auto view = m_operationData->viewContext())
        view->closeView();
    else
        m_operationData->close();
}

void MivOperationItem::executeCurrentFileAction()
{
    const auto keep = shared_from_this();
    MIV_LOG_DEBUG(QStringLiteral("Start file operation: %1").arg(m_operationData->description()));
    const auto delegate = asyncDelegate();
    if (delegate)
        delegate->didAsyncOperationStarted(m_operationData);
    if (m_operationData->finished())
        return;
    // The pause is read after the start report because the controller may answer that report by
    // taking this very operation from the queue and clearing its pause; the step then runs here at
    // once. If it is still paused, it waits for resumeWaitingStep().
    if (m_operationData->paused()) {
        m_stepWaiting.store(true);
        return;
    }
    m_stepWaiting.store(false);
    releaseFileOp();
    const auto action = MivAsyncAction::create(m_operationData);
    {
        // The member keeps the action alive after this method returns; the local pointer keeps it
        // valid through execute() even if releaseFileOp() drops the member meanwhile.
        plat::MutexLock lock(m_mutex);
        m_action = action;
    }
    MIV_LOG_DEBUG(QStringLiteral("File operation action created: %1").arg(action->description()));
    bool began = false;
    try {
        began = action->execute();
    } catch (const std::exception& exception) {
        // A step that throws is a step that did not begin: the operation
        // still goes on, and ends, rather than hanging in the registry.
        MivErrorPresenter::presentAsyncError(MivErrorPresenter::makeErrorWithException(exception), false);
    } catch (...) {
        MivErrorPresenter::presentAsyncError(
            MivErrorPresenter::makeFileOperationErrorWithCode(-1, QStringLiteral("The operation step failed")), false);
    }
    MIV_LOG_DEBUG(QStringLiteral("Action %1 execution result: %2")
                      .arg(action->description(), began ? QStringLiteral("YES") : QStringLiteral("NO")));
    // Reporting the step as complete lets the controller move the record to its next source. A
    // step that began is not reported here.
    if (!began && delegate)
        delegate->didAsyncOperationComplete(m_operationData);
}

void MivOperationItem::finishFileOperation()
{
    if (m_closedOnce.exchange(true))
        return;
    MIV_LOG_INFO(QStringLiteral("File operation finished: %1").arg(m_operationData->description()));
    if (const auto refresh = refreshDelegate(); refresh && m_started.load())
        refresh->notifyStop(nullptr);
    // Receivers get the item's bare address; the controller looks for it among its registered
    // items before using it.
    plat::NotificationBus::defaultBus().post(QString::fromLatin1(ksOperationFinishedNotification), this);
}

// At most one task is posted at a time and it applies the newest update. If views were updated 100
// ms ago, an ordinary update waits 150 ms; after 250 ms or more it goes at once. A final one is
// posted without delay, or takes the place of the update that a posted task is about to apply.
void MivOperationItem::postViewUpdate(std::function<void()> update, bool final)
{
    std::chrono::milliseconds delay{0};
    {
        plat::MutexLock lock(m_mutex);
        m_pendingUpdate = std::move(update);
        if (m_updatePosted)
            return;
        m_updatePosted = true;
        const auto since = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - m_lastUpdate);
        if (!final && since < kViewUpdateInterval)
            delay = kViewUpdateInterval - since;
    }
    // The posted task holds the item weakly, so a waiting redraw does not keep a closed operation
    // alive.
    const std::weak_ptr<MivOperationItem> weak = weak_from_this();
    postToMain(delay, [weak] {
        const auto item = weak.lock();
        if (!item)
            return;
        std::function<void()> apply;
        {
            plat::MutexLock lock(item->m_mutex);
            // Taken under the lock but called after it, so the update may itself post another one
            // without blocking on m_mutex.
            apply.swap(item->m_pendingUpdate);
            item->m_updatePosted = false;
            item->m_lastUpdate = std::chrono::steady_clock::now();
        }
        if (apply)
            apply();
    });
}
