/*
 * Checks the event loop each thread gets from EventLoop::current(): posts, timers, stops and
 * deadlines, used from the loop's own thread and from others. LoopThread supplies a worker whose
 * body turns its loop while the test reaches the same loop through loop(); onMain does the turning
 * on the main dispatcher's thread. Only the owning thread may turn a loop, while posting, adding
 * and cancelling timers and stopping work from any thread. Waits that must succeed get a long
 * bound, and waits that must time out a short one.
 */
#include "platform/EventLoop.h"
#include "platform/LoopThreadMainDispatcher.h"
#include "support/TestThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>
#include <vector>

using plat::EventLoop;
using namespace std::chrono_literals;

namespace {

// The loop takes absolute deadlines; this turns a span into one, counted from the moment of the
// call.
EventLoop::Clock::time_point in(EventLoop::Clock::duration d) { return EventLoop::Clock::now() + d; }

// Generous bound for "this must happen": only a broken loop reaches it.
constexpr auto kLongWait = 20s;

// A thread that runs the body with its event loop, handing the loop out first.
class LoopThread
{
public:
    // Waits until the new thread has published its loop, so loop() can be used as soon as the
    // object exists. The body may already be running by then.
    explicit LoopThread(std::function<void(EventLoop&)> body)
    {
        std::promise<std::shared_ptr<EventLoop>> started;
        auto future = started.get_future();
        m_thread = mivtest::TestThread([&started, body = std::move(body)] {
            auto loop = EventLoop::current();
            started.set_value(loop);
            body(*loop);
        });
        m_loop = mivtest::getBounded(future);
    }
    // Joining here keeps locals that the body captured by reference alive until the thread is
    // done, provided they were declared before the LoopThread.
    ~LoopThread() { join(); }
    void join()
    {
        // Tests often join by hand to read results, and the destructor then joins again; the check
        // makes the second call do nothing.
        if (m_thread.joinable())
            m_thread.join();
    }
    const std::shared_ptr<EventLoop>& loop() const { return m_loop; }

private:
    mivtest::TestThread m_thread;
    // Shared ownership lets a test keep the loop beyond the end of its thread.
    std::shared_ptr<EventLoop> m_loop;
};

// The cast is unchecked: it holds only while the installed main dispatcher is a
// LoopThreadMainDispatcher. Callers capture locals by reference and count on the body being
// finished on return.
void onMain(const std::function<void()>& body)
{
    static_cast<plat::LoopThreadMainDispatcher*>(plat::MainDispatcher::instance())->runAndWait(body);
}

TEST(EventLoopTest, PostsFromOtherThreadsRunInOrderOnTheLoopThread)
{
    // No lock is needed: only the loop thread touches this vector until the test has joined it.
    std::vector<int> seen;
    std::atomic<bool> allOnLoopThread{true};
    std::thread::id loopThreadId;
    LoopThread worker([&](EventLoop& loop) {
        loopThreadId = std::this_thread::get_id();
        // The condition is evaluated on the loop thread, between the posted callbacks that fill
        // the vector.
        EXPECT_TRUE(loop.runUntil([&] { return seen.size() == 500; }, in(kLongWait)));
    });
    mivtest::TestThread poster([&] {
        for (int i = 0; i < 500; ++i) {
            worker.loop()->post([&, i] {
                if (std::this_thread::get_id() != loopThreadId)
                    allOnLoopThread = false;
                seen.push_back(i);
            });
        }
    });
    poster.join();
    worker.join();
    ASSERT_EQ(seen.size(), 500u);
    for (int i = 0; i < 500; ++i)
        ASSERT_EQ(seen[i], i);
    EXPECT_TRUE(allOnLoopThread.load());
}

TEST(EventLoopTest, TimersFireCancelAndRepeatOnAWorker)
{
    LoopThread worker([](EventLoop& loop) {
        int single = 0;
        int repeating = 0;
        int cancelled = 0;
        const auto start = EventLoop::Clock::now();
        EventLoop::Clock::time_point singleAt;
        loop.addTimer(30ms, false, [&] {
            ++single;
            singleAt = EventLoop::Clock::now();
        });
        // Due at 10 ms, this timer would go off well before the 30 ms one if the cancellation
        // below had no effect.
        const EventLoop::TimerId dropped = loop.addTimer(10ms, false, [&] { ++cancelled; });
        EventLoop::TimerId repeatingId = 0;
        // The callback reads the id through a reference. It is set by then, because callbacks run
        // only when the loop turns, after addTimer has returned.
        repeatingId = loop.addTimer(5ms, true, [&] {
            // A timer may cancel itself from its own callback.
            if (++repeating == 3)
                loop.cancelTimer(repeatingId);
        });
        loop.cancelTimer(dropped);
        EXPECT_TRUE(loop.runUntil([&] { return single == 1 && repeating == 3; }, in(kLongWait)));
        // Nothing left that could fire: the loop just times out.
        EXPECT_EQ(loop.runUntil(in(40ms)), EventLoop::RunResult::TimedOut);
        EXPECT_EQ(single, 1);
        EXPECT_EQ(repeating, 3);
        EXPECT_EQ(cancelled, 0);
        EXPECT_GE(singleAt - start, 30ms);
        // A spent single timer and a repeating one cancelled from its own callback must both be
        // gone from the loop.
        EXPECT_FALSE(loop.hasSources());
    });
}

TEST(EventLoopTest, TimersCanBeAddedAndCancelledFromAnotherThread)
{
    std::atomic<int> fired{0};
    std::atomic<bool> stopLooping{false};
    LoopThread worker([&](EventLoop& loop) {
        // Waits with nothing scheduled: a timer added from outside must wake it.
        loop.runUntil([&] { return stopLooping.load(); }, in(kLongWait));
    });
    // Adding 100 instead of 1 makes a wrongly fired timer stand out from the expected count of 1.
    const EventLoop::TimerId cancelled = worker.loop()->addTimer(200ms, false, [&] { fired += 100; });
    worker.loop()->addTimer(10ms, false, [&] {
        ++fired;
        stopLooping = true;
    });
    worker.loop()->cancelTimer(cancelled);
    worker.join();
    EXPECT_EQ(fired.load(), 1);
}

TEST(EventLoopTest, StopFromAnotherThreadEndsTheTurn)
{
    std::promise<void> turning;
    LoopThread worker([&](EventLoop& loop) {
        // This callback runs only from inside the turn, so once the promise is set the stop below
        // is known to meet a turn in progress.
        loop.post([&] { turning.set_value(); });
        EXPECT_EQ(loop.runUntil(in(kLongWait)), EventLoop::RunResult::Stopped);
    });
    mivtest::getBounded(turning.get_future());
    worker.loop()->stop();
    worker.join();
}

TEST(EventLoopTest, StopBeforeTheTurnIsNotLostAndEndsOnlyOneTurn)
{
    LoopThread worker([](EventLoop& loop) {
        // The request is remembered until a turn takes it. The first turn ends at once with
        // Stopped and uses it up, so the second runs to its deadline.
        loop.stop();
        EXPECT_EQ(loop.runUntil(in(kLongWait)), EventLoop::RunResult::Stopped);
        EXPECT_EQ(loop.runOnce(in(20ms)), EventLoop::RunResult::TimedOut);
    });
}

TEST(EventLoopTest, RunOnceHandlesWhatIsReadyOrReturnsAtTheDeadline)
{
    LoopThread worker([](EventLoop& loop) {
        auto start = EventLoop::Clock::now();
        EXPECT_EQ(loop.runOnce(in(30ms)), EventLoop::RunResult::TimedOut);
        EXPECT_GE(EventLoop::Clock::now() - start, 30ms);

        int ran = 0;
        loop.post([&] { ++ran; });
        loop.post([&] { ++ran; });
        // One turn handles everything that is ready, so both posts have run when it returns.
        EXPECT_EQ(loop.runOnce(in(kLongWait)), EventLoop::RunResult::HandledSource);
        EXPECT_EQ(ran, 2);

        // A timer is a source: runOnce waits for it, well before the deadline.
        loop.addTimer(10ms, false, [&] { ++ran; });
        EXPECT_EQ(loop.runOnce(in(kLongWait)), EventLoop::RunResult::HandledSource);
        EXPECT_EQ(ran, 3);

        // A deadline in the past still runs what is ready.
        loop.post([&] { ++ran; });
        EXPECT_EQ(loop.runOnce(EventLoop::Clock::now() - 1s), EventLoop::RunResult::HandledSource);
        EXPECT_EQ(ran, 4);

        start = EventLoop::Clock::now();
        // Without work or a stop, both forms of runUntil last until the deadline; the one with a
        // condition then reports false.
        EXPECT_EQ(loop.runUntil(in(30ms)), EventLoop::RunResult::TimedOut);
        EXPECT_GE(EventLoop::Clock::now() - start, 30ms);
        EXPECT_FALSE(loop.runUntil([] { return false; }, in(10ms)));
    });
}

TEST(EventLoopTest, ATimerThatNeverFiresKeepsTheLoopAliveWithoutOverflow)
{
    LoopThread worker([](EventLoop& loop) {
        bool fired = false;
        // The delay is the largest finite double, in seconds. Added to the current time as it
        // stands, it would overflow an integer clock and could make the timer due at once; it has
        // to count as a source and yet never fire.
        const EventLoop::TimerId keepAlive =
            loop.addTimer(std::chrono::duration<double>(1.7976931348623157e308), false, [&] { fired = true; });
        EXPECT_NE(keepAlive, 0u);
        EXPECT_TRUE(loop.hasSources());
        EXPECT_EQ(loop.runOnce(in(20ms)), EventLoop::RunResult::TimedOut);
        EXPECT_FALSE(fired);
        loop.cancelTimer(keepAlive);
        EXPECT_FALSE(loop.hasSources());
    });
}

TEST(EventLoopTest, PostingIntoTheLoopOfAFinishedThreadIsDropped)
{
    // The use count shows whether the loop still holds a callback: each pending closure owns a
    // copy, so 1 means that only this variable is left.
    auto payload = std::make_shared<int>(7);
    std::shared_ptr<EventLoop> kept;
    {
        LoopThread worker([](EventLoop&) {});
        // The thread's body is empty, so it may end before or after the post below; the payload
        // must be released either way once the block has joined it.
        kept = worker.loop();
        // Pending work of a thread that ends is released with it.
        kept->post([payload] {});
    }
    EXPECT_EQ(payload.use_count(), 1);
    bool ran = false;
    kept->post([&ran, payload] { ran = true; });
    // Zero is the id of no timer, which is how a caller learns that the loop of a finished thread
    // took nothing.
    EXPECT_EQ(kept->addTimer(1ms, false, [&ran] { ran = true; }), 0u);
    kept->stop();
    kept->wake();
    EXPECT_FALSE(ran);
    EXPECT_EQ(payload.use_count(), 1);
    EXPECT_FALSE(kept->hasSources());
}

TEST(EventLoopTest, TurningAnotherThreadsLoopIsRefused)
{
    std::promise<void> release;
    // The body waits on the promise so that the thread is still alive during the call below;
    // otherwise this would test a finished loop instead.
    LoopThread worker([&](EventLoop&) { mivtest::getBounded(release.get_future()); });
    // A refused turn reports TimedOut, the same result as a turn in which nothing happened.
    EXPECT_EQ(worker.loop()->runOnce(in(kLongWait)), EventLoop::RunResult::TimedOut);
    release.set_value();
}

// The way an operation runs its thread's loop until it declares itself
// finished: a keep-alive timer and turns of a tenth of a second.
void turnInStepsUntilFinished(EventLoop& loop, const std::function<void(std::function<void()>)>& startRequest)
{
    // A plain bool is enough: the callback that sets it is run by this loop, on the thread that
    // reads it.
    bool stopEventLoop = false;
    const EventLoop::TimerId keepAlive =
        loop.addTimer(std::chrono::duration<double>(1.7976931348623157e308), false, [] {});
    // The callback refers to locals of this function, so it has to run during the turns below and
    // not after the return.
    startRequest([&] {
        loop.cancelTimer(keepAlive);
        stopEventLoop = true;
    });
    const auto giveUp = in(kLongWait);
    // The flag is read only between turns, so a finish in the middle of one is noticed when its
    // 100 ms are over.
    while (!stopEventLoop && EventLoop::Clock::now() < giveUp)
        loop.runUntil(in(100ms));
    EXPECT_TRUE(stopEventLoop);
}

// The request finishes on another thread and reports back through the loop.
void finishFromAnotherThread(const std::shared_ptr<EventLoop>& loop, std::function<void()> finished,
                             std::vector<mivtest::TestThread>& threads)
{
    threads.emplace_back([loop, finished = std::move(finished)] {
        std::this_thread::sleep_for(5ms);
        // The callback is posted, not called here, because it changes variables that belong to the
        // loop's thread. The copied pointer keeps the loop alive until then.
        loop->post(finished);
    });
}

TEST(EventLoopTest, TurningInStepsBehavesAlikeOnAWorkerAndOnTheMainThread)
{
    // Filled from the worker in the first round and the main thread in the second. Each round is
    // waited for before the next begins, so the vector is never used by two threads at once.
    std::vector<mivtest::TestThread> threads;
    for (bool onMainThread : {false, true}) {
        SCOPED_TRACE(onMainThread ? "main thread" : "worker");
        const auto body = [&] {
            auto loop = EventLoop::current();
            turnInStepsUntilFinished(*loop, [&](std::function<void()> finished) {
                finishFromAnotherThread(loop, std::move(finished), threads);
            });
        };
        if (onMainThread)
            onMain(body);
        else
            mivtest::TestThread(body).join();
    }
    for (auto& thread : threads)
        thread.join();
}

TEST(EventLoopTest, TheMainThreadsLoopIsTheMainDispatcher)
{
    onMain([] {
        auto loop = EventLoop::current();
        EXPECT_EQ(loop, EventLoop::current());

        // Work posted to the main dispatcher by others runs while the loop turns.
        bool dispatcherWorkRan = false;
        // This body occupies the main thread, so the posted work can run only if the nested loop
        // serves the dispatcher's queue too.
        plat::MainDispatcher::instance()->post([&] { dispatcherWorkRan = true; });
        EXPECT_TRUE(loop->runUntil([&] { return dispatcherWorkRan; }, in(kLongWait)));

        // Posts and timers of the loop, from this and other threads.
        std::vector<std::string> order;
        loop->post([&] { order.push_back("posted"); });
        // Joining before the loop turns fixes the order: the worker's post is queued behind the
        // first one.
        mivtest::TestThread([&] { loop->post([&] { order.push_back("from worker"); }); }).join();
        // One turn need not take both posts here; the wait after it covers the second.
        EXPECT_EQ(loop->runOnce(in(kLongWait)), EventLoop::RunResult::HandledSource);
        EXPECT_TRUE(loop->runUntil([&] { return order.size() == 2; }, in(kLongWait)));
        loop->addTimer(10ms, false, [&] { order.push_back("timer"); });
        const EventLoop::TimerId cancelled = loop->addTimer(1ms, false, [&] { order.push_back("cancelled"); });
        loop->cancelTimer(cancelled);
        EXPECT_TRUE(loop->runUntil([&] { return order.size() == 3; }, in(kLongWait)));
        EXPECT_EQ(loop->runUntil(in(30ms)), EventLoop::RunResult::TimedOut);
        // The exact list also shows that the cancelled 1 ms timer stayed silent, although it was
        // due before the 10 ms one.
        EXPECT_EQ(order, (std::vector<std::string>{"posted", "from worker", "timer"}));

        int repeats = 0;
        EventLoop::TimerId repeating = 0;
        repeating = loop->addTimer(5ms, true, [&] {
            if (++repeats == 3)
                loop->cancelTimer(repeating);
        });
        EXPECT_TRUE(loop->runUntil([&] { return repeats == 3; }, in(kLongWait)));
        EXPECT_EQ(loop->runUntil(in(30ms)), EventLoop::RunResult::TimedOut);
        EXPECT_EQ(repeats, 3);

        // Stop from a worker ends a turn that has nothing else to do.
        mivtest::TestThread stopper([&] {
            // The pause makes it likely that the loop is already waiting, but the result does not
            // depend on it: an early stop is kept for the next turn.
            std::this_thread::sleep_for(5ms);
            loop->stop();
        });
        EXPECT_EQ(loop->runUntil(in(kLongWait)), EventLoop::RunResult::Stopped);
        stopper.join();
        EXPECT_FALSE(loop->hasSources());
    });
}

} // namespace
