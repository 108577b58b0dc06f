/*
 * Exercises operations and operation queues with real threads: how many run at once, and what
 * cancelling, throwing, late finishing and double adding do. Most cases hold a block at a Gate,
 * wait on a Semaphore until it is known to run, check the frozen state, then open the gate and let
 * the queue drain. Blocks capture locals of the test by reference, so the queue has to be done
 * with them before the test body ends. Waits carry a deadline, so a hang shows up as a failed
 * expectation.
 */
#include "ExecTestSupport.h"

#include "platform/BlockOperation.h"
#include "platform/ConcurrentQueue.h"
#include "platform/MainQueue.h"
#include "platform/OperationQueue.h"
#include "platform/Semaphore.h"
#include "support/TestThread.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace mivtest;

namespace {

// Counts the runs of main() and can run a given callable inside it. With no callable, the count is
// the only effect.
class RecordingOperation : public plat::Operation
{
public:
    static std::shared_ptr<RecordingOperation> create(std::function<void()> work = nullptr)
    {
        // std::make_shared cannot reach the private constructor, so the object is made with new
        // inside this member function.
        auto operation = std::shared_ptr<RecordingOperation>(new RecordingOperation);
        operation->m_work = std::move(work);
        return operation;
    }
    void main() override
    {
        // Counted before the work runs, so a call whose work throws is still counted.
        ++mainCalls;
        if (m_work)
            m_work();
    }
    std::atomic<int> mainCalls{0};

private:
    RecordingOperation() = default;
    std::function<void()> m_work;
};

// Finishes later, from another thread, as an operation that waits for a
// request does.
class LaterFinishingOperation : public plat::Operation
{
public:
    static std::shared_ptr<LaterFinishingOperation> create()
    {
        return std::shared_ptr<LaterFinishingOperation>(new LaterFinishingOperation);
    }
    // Returns while the operation is still executing and calls neither main() nor setFinished(),
    // so the operation stays unfinished until finishNow().
    void start() override { setExecuting(true); }
    void main() override {}
    void finishNow()
    {
        // Executing is cleared before finished is set, so this call creates no moment in which
        // both flags hold.
        setExecuting(false);
        setFinished(true);
    }

private:
    LaterFinishingOperation() = default;
};

} // namespace

TEST(OperationQueue, RunsAtMostTheMaximumStartingWithTheFirstAdded)
{
    auto queue = plat::OperationQueue::create(QStringLiteral("com.quorvex.test"), 3, plat::Qos::Utility);
    EXPECT_EQ(queue->name(), QStringLiteral("com.quorvex.test"));
    EXPECT_EQ(queue->maxConcurrentOperationCount(), 3);
    EXPECT_EQ(queue->qualityOfService(), plat::Qos::Utility);

    Gate gate;
    plat::Semaphore started;
    std::mutex mutex;
    std::vector<int> order;
    std::atomic<int> inside{0};
    std::atomic<int> most{0};
    for (int i = 0; i < 10; ++i) {
        queue->addOperationWithBlock([&, i] {
            const int now = ++inside;
            int seen = most.load();
            // Raises the maximum without a lock. A failed exchange reloads seen: with now 3 and
            // seen 1, if another thread has stored 2, seen becomes 2 and the loop tries again. It
            // ends once the stored maximum is at least now.
            while (now > seen && !most.compare_exchange_weak(seen, now)) {
            }
            {
                std::lock_guard<std::mutex> guard(mutex);
                order.push_back(i);
            }
            // Signalled after the push, so three received signals mean that three entries are
            // already in order.
            started.signal();
            gate.wait();
            --inside;
        });
    }
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(started.wait(within()));
    // A fourth block would signal here. The three running ones are held at the gate, so this wait
    // has to time out.
    EXPECT_FALSE(started.wait(plat::WaitClock::now() + 50ms));
    {
        // The first three added hold the slots (in which order they record
        // themselves is up to the threads).
        std::lock_guard<std::mutex> guard(mutex);
        // Sorts a copy, taken under the mutex that the blocks also use for order.
        std::vector<int> first = order;
        std::sort(first.begin(), first.end());
        EXPECT_EQ(first, (std::vector<int>{0, 1, 2}));
    }
    // Running operations count as well as waiting ones: 3 at the gate plus 7 not yet started.
    EXPECT_EQ(queue->operationCount(), 10);
    gate.open();
    ASSERT_TRUE(returnsWithin([queue] { queue->waitUntilAllOperationsAreFinished(); }));
    EXPECT_EQ(queue->operationCount(), 0);
    EXPECT_EQ(most.load(), 3);
    // All ten blocks have returned by now, so order is read without the mutex.
    std::sort(order.begin(), order.end());
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
}

TEST(Operation, CancelledBeforeStartFinishesWithoutRunningMain)
{
    auto operation = RecordingOperation::create();
    std::atomic<int> completions{0};
    operation->setCompletionBlock([&] { ++completions; });
    operation->cancel();
    EXPECT_TRUE(operation->isCancelled());
    // cancel() only marks an operation that has not started. It is start() that moves it to
    // finished, skipping main().
    EXPECT_FALSE(operation->isFinished());
    operation->start();
    EXPECT_TRUE(operation->isFinished());
    EXPECT_FALSE(operation->isExecuting());
    EXPECT_EQ(operation->mainCalls.load(), 0);
    // The completion block runs for a cancelled operation too, and has run by the time start()
    // returns.
    EXPECT_EQ(completions.load(), 1);
    operation->start(); // a second start is ignored
    EXPECT_EQ(completions.load(), 1);
}

TEST(OperationQueue, CancelledWaitingOperationsNeverRunMain)
{
    // With a single slot, the first operation keeps the other four waiting for as long as the gate
    // is closed.
    auto queue = plat::OperationQueue::create(QStringLiteral("cancel"), 1);
    Gate gate;
    plat::Semaphore started;
    std::atomic<bool> sawCancel{false};
    std::shared_ptr<RecordingOperation> first;
    // The lambda needs the operation it belongs to, so first is declared beforehand and captured
    // by reference. It is assigned before the queue can run it, and a captured copy of the pointer
    // would make the operation own itself.
    first = RecordingOperation::create([&] {
        started.signal();
        gate.wait();
        sawCancel = first->isCancelled(); // the running one learns of it
    });
    std::vector<std::shared_ptr<RecordingOperation>> waiting;
    for (int i = 0; i < 4; ++i)
        waiting.push_back(RecordingOperation::create());
    queue->addOperation(first);
    for (auto& operation : waiting)
        queue->addOperation(operation);
    ASSERT_TRUE(started.wait(within()));
    // This one is cancelled twice, by itself and then with the whole queue, and must end up like
    // the others.
    waiting[1]->cancel();
    queue->cancelAllOperations();
    EXPECT_TRUE(first->isCancelled());
    // Cancelling does not interrupt work under way: the operation is still inside main() at the
    // gate, with its cancelled flag set.
    EXPECT_TRUE(first->isExecuting());
    gate.open();
    ASSERT_TRUE(returnsWithin([queue] { queue->waitUntilAllOperationsAreFinished(); }));
    EXPECT_EQ(first->mainCalls.load(), 1);
    EXPECT_TRUE(sawCancel.load());
    for (auto& operation : waiting) {
        // Cancelled operations must still reach finished, without main() having run.
        EXPECT_TRUE(operation->isFinished());
        EXPECT_EQ(operation->mainCalls.load(), 0);
    }
}

TEST(Operation, WaitUntilFinishedFromAWorkerAndFromTheMainThread)
{
    auto queue = plat::OperationQueue::create(QStringLiteral("wait"), 2);
    // The operation itself needs the main thread, which is the one waiting.
    auto operation = RecordingOperation::create([] {
        plat::asyncAndWait(*plat::MainQueue::instance(), [] {});
    });
    // Nothing has started the operation yet, so the wait must give up after 10 ms and return
    // false.
    EXPECT_FALSE(operation->waitUntilFinished(plat::WaitClock::now() + 10ms));
    plat::Semaphore mainDone;
    bool finishedOnMain = false;
    plat::MainQueue::instance()->async([&] {
        // Waits on the main thread for an operation whose worker is itself waiting for a block on
        // the main queue. This ends only if the waiting main thread goes on serving its queue;
        // otherwise each would block the other.
        queue->addOperations({operation}, true);
        // A plain bool is enough: it is written before the signal and read after the matching
        // wait.
        finishedOnMain = operation->isFinished();
        mainDone.signal();
    });
    ASSERT_TRUE(mainDone.wait(within()));
    EXPECT_TRUE(finishedOnMain);
    EXPECT_TRUE(operation->waitUntilFinished(within()));
    EXPECT_EQ(operation->mainCalls.load(), 1);
}

TEST(OperationQueue, OperationThatFinishesLaterKeepsItsSlot)
{
    auto queue = plat::OperationQueue::create(QStringLiteral("later"), 1);
    auto slow = LaterFinishingOperation::create();
    auto next = RecordingOperation::create();
    queue->addOperation(slow);
    queue->addOperation(next);
    // A worker calls start() at some later moment, so the flag is polled until the deadline.
    // Without this, the next check could pass merely because nothing had started.
    ASSERT_TRUE([&] {
        const auto deadline = within();
        while (!slow->isExecuting() && plat::WaitClock::now() < deadline)
            std::this_thread::sleep_for(1ms);
        return slow->isExecuting();
    }());
    // start() has long returned, yet the only slot stays taken until slow is finished, so next
    // cannot run.
    EXPECT_FALSE(next->waitUntilFinished(plat::WaitClock::now() + 50ms));
    slow->finishNow();
    EXPECT_TRUE(next->waitUntilFinished(within()));
    EXPECT_EQ(next->mainCalls.load(), 1);
}

TEST(Operation, MainThatThrowsStillFinishesTheOperation)
{
    // An exception leaving main() must neither keep waiters blocked nor leave the operation
    // counted in its queue.
    auto operation = RecordingOperation::create([] { throw std::runtime_error("boom"); });
    auto queue = plat::OperationQueue::create(QStringLiteral("throws"), 1);
    queue->addOperation(operation);
    EXPECT_TRUE(operation->waitUntilFinished(within()));
    ASSERT_TRUE(returnsWithin([queue] { queue->waitUntilAllOperationsAreFinished(); }));
    EXPECT_EQ(queue->operationCount(), 0);
}

TEST(OperationQueue, AnOperationRunsOnceEvenWhenAddedTwice)
{
    auto first = plat::OperationQueue::create(QStringLiteral("a"));
    auto second = plat::OperationQueue::create(QStringLiteral("b"));
    auto operation = RecordingOperation::create();
    // Added three times, twice to one queue and once to another. Both queues must drain, although
    // main() runs only once.
    first->addOperation(operation);
    first->addOperation(operation);
    second->addOperation(operation);
    ASSERT_TRUE(returnsWithin([first] { first->waitUntilAllOperationsAreFinished(); }));
    ASSERT_TRUE(returnsWithin([second] { second->waitUntilAllOperationsAreFinished(); }));
    EXPECT_EQ(operation->mainCalls.load(), 1);
    EXPECT_EQ(second->operationCount(), 0);
}

TEST(OperationQueue, KeepsRunningAfterItsOwnerLetsGo)
{
    auto queue = plat::OperationQueue::create(QStringLiteral("orphan"), 1);
    std::weak_ptr<plat::OperationQueue> weak = queue;
    Gate gate;
    auto last = RecordingOperation::create();
    queue->addOperationWithBlock([&] { gate.wait(); });
    queue->addOperation(last);
    queue.reset();
    // The test has given up its only strong reference, and the gate is still closed. The pending
    // work must therefore be what keeps the queue alive.
    EXPECT_FALSE(weak.expired());
    gate.open();
    // With one slot, last finishes only after the block before it, so the gate is no longer in use
    // when the test returns.
    EXPECT_TRUE(last->waitUntilFinished(within()));
    EXPECT_EQ(last->mainCalls.load(), 1);
}

TEST(BlockOperation, RunsEveryBlockOnceBeforeFinishing)
{
    std::atomic<int> calls{0};
    auto operation = plat::BlockOperation::create([&] { ++calls; });
    for (int i = 0; i < 9; ++i)
        operation->addExecutionBlock([&] { ++calls; });
    // One block from create() plus nine added.
    EXPECT_EQ(operation->executionBlocks().size(), 10u);
    auto queue = plat::OperationQueue::create();
    EXPECT_EQ(queue->maxConcurrentOperationCount(), plat::OperationQueue::DefaultMaxConcurrentOperationCount);
    queue->addOperations({operation}, true);
    EXPECT_EQ(calls.load(), 10);
    operation->addExecutionBlock([&] { ++calls; }); // too late: dropped
    EXPECT_EQ(operation->executionBlocks().size(), 10u);
}

TEST(Operation, ThreadRegistrationIsPerThreadAndRestoresThePreviousOne)
{
    EXPECT_EQ(plat::Operation::currentThreadOperation(), nullptr);
    auto outer = RecordingOperation::create();
    auto inner = RecordingOperation::create();
    {
        plat::Operation::ThreadRegistration registerOuter(outer);
        EXPECT_EQ(plat::Operation::currentThreadOperation(), outer);
        {
            plat::Operation::ThreadRegistration registerInner(inner);
            EXPECT_EQ(plat::Operation::currentThreadOperation(), inner);
            // Starts out non-null, so the null found after the join must have been written by the
            // other thread.
            plat::OperationPtr elsewhere = outer;
            mivtest::TestThread([&] { elsewhere = plat::Operation::currentThreadOperation(); }).join();
            EXPECT_EQ(elsewhere, nullptr);
        }
        EXPECT_EQ(plat::Operation::currentThreadOperation(), outer);
        // start() registers nothing by itself.
        plat::OperationPtr seen;
        auto checking = RecordingOperation::create([&] { seen = plat::Operation::currentThreadOperation(); });
        checking->start();
        // The work ran inside checking, on this thread, yet it sees outer, the registration
        // already in place.
        EXPECT_EQ(seen, outer);
    }
    EXPECT_EQ(plat::Operation::currentThreadOperation(), nullptr);
}
