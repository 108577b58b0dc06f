/*
 * Hands blocks of work to the main thread, to dispatch queues or to operation queues, and makes
 * such queues for callers to keep. Main-thread work goes through the installed dispatcher: the
 * synchronous form runs the block in place or waits for it, while the others post it and go on.
 * The operation queue factories with preset limits all go through one that adds the name prefix.
 * What a missing target means differs by method: the block runs on the calling thread, moves to
 * the main loop or is dropped.
 */
#include "FileData/MivExec.h"

#include "FileData/MivMaxConcurrentTasksQueue.h"
#include "platform/ConcurrentQueue.h"
#include "platform/DispatchQueue.h"
#include "platform/Log.h"
#include "platform/MainDispatcher.h"
#include "platform/Mutex.h"
#include "platform/NoDestructor.h"
#include "platform/Operation.h"
#include "platform/OperationQueue.h"
#include "platform/Qos.h"
#include "platform/SerialQueue.h"
#include "platform/Wait.h"

#include <QScopeGuard>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <thread>

namespace {

// Without an installed main thread (a tool process, an early start-up step)
// the calling thread stands in for it, so synchronous callers still make progress.
plat::MainDispatcher* mainDispatcherOrLog()
{
    plat::MainDispatcher* dispatcher = plat::MainDispatcher::instance();
    if (!dispatcher)
        MIV_LOG_ERROR(QStringLiteral("No main thread is installed: work for it is dropped"));
    return dispatcher;
}

} // namespace

bool MivExec::isMainThread() { return plat::MainDispatcher::onMainThread(); }

void MivExec::runOnMainThread(const Block& block)
{
    plat::MainDispatcher* dispatcher = plat::MainDispatcher::instance();
    // Posting from the main thread and then waiting would block the very loop that has to run the
    // block, so it runs in place there.
    if (!dispatcher || dispatcher->isMainThread()) {
        block();
        return;
    }
    // Lives on the caller's stack and is captured by reference, which holds only because the
    // caller does not return before done is set.
    struct Handoff
    {
        plat::Mutex mutex;
        std::condition_variable cv;
        bool done MIV_GUARDED_BY(mutex) = false;
    } handoff;
    dispatcher->post([&] {
        // Released even when the block throws (the dispatcher logs it).
        const auto release = qScopeGuard([&] {
            plat::MutexLock guard(handoff.mutex);
            handoff.done = true;
            // Notified with the mutex still held: the waiter cannot return and destroy the
            // condition variable while this call is using it.
            handoff.cv.notify_all();
        });
        block();
    });
    plat::MutexLock lock(handoff.mutex);
    // Tests done rather than relying on the wake-up, so a block that finished before the wait
    // began is not missed.
    plat::waitUntil(lock.uniqueLock(), handoff.cv, [&]() MIV_REQUIRES(handoff.mutex) { return handoff.done; });
}

void MivExec::runAsyncOnMainThread(Block block)
{
    if (plat::MainDispatcher* dispatcher = mainDispatcherOrLog())
        dispatcher->post(std::move(block));
}

void MivExec::runOnMainThreadAsync(Block block)
{
    plat::MainDispatcher* dispatcher = plat::MainDispatcher::instance();
    if (dispatcher && dispatcher->isMainThread()) {
        block();
        return;
    }
    // Reached without a dispatcher too; this second lookup then writes the log line and the block
    // is dropped, not run on the calling thread.
    if ((dispatcher = mainDispatcherOrLog()))
        dispatcher->post(std::move(block));
}

void MivExec::runAsyncOnMainThread(Block block, bool forceAsync)
{
    if (forceAsync)
        runAsyncOnMainThread(std::move(block));
    else
        runOnMainThreadAsync(std::move(block));
}

void MivExec::runAsync(Block block, const std::shared_ptr<plat::DispatchQueue>& on)
{
    if (on)
        on->async(std::move(block));
    else
        runAsyncOnMainThread(std::move(block));
}

void MivExec::runAsync(Block block, const std::shared_ptr<MivMaxConcurrentTasksQueue>& onQueue)
{
    if (onQueue)
        onQueue->runAsync(std::move(block));
}

void MivExec::runAndJoin(Block block, unsigned timeout, long priority)
{
    // Fixed before the block is queued, so time spent waiting for a worker counts: with a timeout
    // of 500, a block that starts after 300 ms is waited for only 200 ms more. As it may outlast
    // this call, it must not refer to the caller's locals.
    const auto deadline = plat::WaitClock::now() + std::chrono::milliseconds(timeout);
    plat::asyncAndWait(*plat::ConcurrentQueue::global(plat::GlobalQueuePriority::qos(priority)), std::move(block),
                       deadline);
}

std::shared_ptr<plat::SerialQueue> MivExec::createSerialDispatchQueueWithName(const char* label)
{
    return plat::SerialQueue::create(QString::fromUtf8(label));
}

std::shared_ptr<plat::ConcurrentQueue> MivExec::createConcurrentDispatchQueueWithName(const char* label)
{
    return plat::ConcurrentQueue::create(QString::fromUtf8(label));
}

std::shared_ptr<plat::ConcurrentQueue> MivExec::createConcurrentDispatchQueueWithNameQos(const char* label, int qos)
{
    return plat::ConcurrentQueue::create(QString::fromUtf8(label), qos);
}

std::shared_ptr<MivMaxConcurrentTasksQueue> MivExec::createConcurrentDispatchQueueWithNameAndMaxConcurrency(
    const char* label, unsigned maxConcurrency)
{
    return std::make_shared<MivMaxConcurrentTasksQueue>(label, maxConcurrency);
}

unsigned MivExec::processorCount()
{
    // The library answers 0 when the count is unknown, which becomes 1 here.
    static const unsigned count = std::max(1u, std::thread::hardware_concurrency());
    return count;
}

std::shared_ptr<plat::OperationQueue> MivExec::createOperationQueueWithName(const QString& name, int maxOperationsCount,
                                                                            int qualityOfService)
{
    return plat::OperationQueue::create(QStringLiteral("com.quorvex.%1").arg(name), maxOperationsCount,
                                        qualityOfService);
}

std::shared_ptr<plat::OperationQueue> MivExec::createUtilityOperationQueueWithName(const QString& name)
{
    return createOperationQueueWithName(name, 20, plat::Qos::Utility);
}

std::shared_ptr<plat::OperationQueue> MivExec::createSingleOperationQueueWithName(const QString& name)
{
    return createOperationQueueWithName(name, 1, plat::Qos::UserInteractive);
}

namespace {
// Background work follows the machine; read when the queue is made.
int backgroundConcurrency() { return 4 * std::max(1, QThread::idealThreadCount()); }
} // namespace

std::shared_ptr<plat::OperationQueue> MivExec::createBackgroundOperationQueueWithName(const QString& name)
{
    // Four operations per processor: 8 processors give a limit of 32.
    return createOperationQueueWithName(name, backgroundConcurrency(), plat::Qos::Background);
}

std::shared_ptr<plat::OperationQueue> MivExec::sharedOperationQueue()
{
    // Never destroyed, so code still running while the program exits can use the queue.
    static const plat::NoDestructor<std::shared_ptr<plat::OperationQueue>> queue(
        plat::OperationQueue::create(QStringLiteral("com.quorvex.shared.operation.queue"), 20, plat::Qos::Utility));
    return *queue;
}

void MivExec::addOperationWithBlock(Block block, const std::shared_ptr<plat::OperationQueue>& toQueue)
{
    // Without a queue the block is dropped and nothing is logged.
    if (toQueue)
        toQueue->addOperationWithBlock(std::move(block));
}

void MivExec::runOperations(const std::vector<std::shared_ptr<plat::Operation>>& operations)
{
    const auto queue = plat::OperationQueue::create(QString(), backgroundConcurrency(), plat::Qos::Background);
    // The true makes the call wait, so the local queue outlives the work given to it.
    queue->addOperations(operations, true);
}

bool MivExec::hasCancelledOperation()
{
    const auto operation = plat::Operation::currentThreadOperation();
    // A thread with no registered operation answers false. A finished operation counts as
    // cancelled, so work that outlives it also stops.
    return operation && (operation->isCancelled() || operation->isFinished());
}
