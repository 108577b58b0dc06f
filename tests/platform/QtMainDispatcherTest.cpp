/*
 * Checks main-thread dispatch on a Qt event loop: posted and delayed work, waits that keep the
 * loop turning, and the EventLoop that runs on it. The test thread is itself the main thread, so
 * posted work runs only while a test turns the loop through turnUntil(), waitUntil() or the
 * EventLoop calls. Worker threads post, wake or stop from outside. Plain locals changed only by
 * main-thread tasks need no lock, while flags set by workers are atomic or guarded by a mutex.
 */
#include "platform/EventLoop.h"
#include "platform/Wait.h"
#include "support/QtMainThread.h"
#include "support/TestThread.h"

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using Clock = plat::MainDispatcher::Clock;

namespace {

// Only a failing test spends this long; a wait ends as soon as its condition holds.
constexpr auto kLongWait = 20s;

class QtMainDispatcherTest : public ::testing::Test
{
protected:
    plat::QtMainDispatcher& dispatcher() { return m_main.dispatcher(); }
    // Turns the loop on the calling thread and returns whether the predicate came true in time.
    // Work that the predicate depends on may run inside this call.
    bool turnUntil(const std::function<bool()>& predicate)
    {
        return dispatcher().processEventsUntil(predicate, Clock::now() + kLongWait);
    }

    // gtest builds a new fixture for each test, so each one gets its own instance.
    mivtest::QtMainThread m_main;
};

TEST_F(QtMainDispatcherTest, TheApplicationThreadIsTheMainThread)
{
    EXPECT_TRUE(dispatcher().isMainThread());
    EXPECT_TRUE(plat::MainDispatcher::onMainThread());
    // Starts as true, so the check also fails if the thread never stored its answer.
    std::atomic<bool> onMainElsewhere{true};
    mivtest::TestThread([&] { onMainElsewhere = plat::MainDispatcher::onMainThread(); }).join();
    EXPECT_FALSE(onMainElsewhere.load());
}

TEST_F(QtMainDispatcherTest, PostsFromManyThreadsRunOnTheMainThreadInEachThreadsOrder)
{
    constexpr int kThreads = 4;
    constexpr int kPosts = 250;
    // No lock guards these: only tasks on the main thread change them, and the test reads them on
    // that same thread.
    std::map<int, std::vector<int>> seen;
    int total = 0;
    bool allOnMain = true;
    QThread* const mainThread = QCoreApplication::instance()->thread();

    bool postedHereRan = false;
    dispatcher().post([&] { postedHereRan = true; });
    EXPECT_FALSE(postedHereRan) << "a post from the main thread runs on a later turn";

    std::vector<mivtest::TestThread> posters;
    for (int t = 0; t < kThreads; ++t) {
        // t is copied because the loop changes it while the thread runs; everything else outlives
        // the joins below.
        posters.emplace_back([&, t] {
            for (int i = 0; i < kPosts; ++i) {
                dispatcher().post([&, t, i] {
                    allOnMain = allOnMain && QThread::currentThread() == mainThread;
                    seen[t].push_back(i);
                    ++total;
                });
            }
        });
    }
    // The threads are joined before the loop turns, so post() must not wait for its task to run.
    // Only then are the 4 times 250 tasks worked off.
    for (auto& poster : posters)
        poster.join();
    EXPECT_TRUE(turnUntil([&] { return total == kThreads * kPosts; }));
    EXPECT_TRUE(postedHereRan);
    EXPECT_TRUE(allOnMain);
    for (int t = 0; t < kThreads; ++t) {
        // The size check comes first, since seen[t] is an empty vector if nothing from that thread
        // arrived. Order is promised within one thread only, so the mix between threads is not
        // checked.
        ASSERT_EQ(seen[t].size(), std::size_t(kPosts));
        for (int i = 0; i < kPosts; ++i)
            ASSERT_EQ(seen[t][i], i) << "thread " << t;
    }
}

TEST_F(QtMainDispatcherTest, DelayedWorkWaitsForItsDelay)
{
    std::vector<std::string> order;
    std::map<std::string, Clock::duration> late;
    // Makes a task that notes its name and how long after posting it ran. name and posted are
    // copied, because the parameters are gone when the task runs.
    const auto record = [&](std::string name, Clock::time_point posted) {
        return [&, name, posted] {
            late[name] = Clock::now() - posted;
            order.push_back(name);
        };
    };
    // The longest delay leaves room for a slow worker thread on a loaded machine.
    dispatcher().postDelayed(250ms, record("250 ms", Clock::now()));
    dispatcher().postDelayed(10ms, record("10 ms", Clock::now()));
    mivtest::TestThread([&] { dispatcher().postDelayed(30ms, record("worker 30 ms", Clock::now())); }).join();
    EXPECT_TRUE(turnUntil([&] { return order.size() == 3; }));
    ASSERT_EQ(order.size(), 3u);
    // With three entries, fixing the first and the last also places the worker's 30 ms task in the
    // middle.
    EXPECT_EQ(order.front(), "10 ms");
    EXPECT_EQ(order.back(), "250 ms");
    // Only lower bounds are checked: a delay may run late on a busy machine but must not run
    // early.
    EXPECT_GE(late["10 ms"], 10ms);
    EXPECT_GE(late["worker 30 ms"], 30ms);
    EXPECT_GE(late["250 ms"], 250ms);
}

TEST_F(QtMainDispatcherTest, ProcessEventsUntilSeesAWorkersChange)
{
    // With a wake the loop looks at once; without one it must still notice.
    for (bool wake : {true, false}) {
        SCOPED_TRACE(wake ? "woken" : "not woken");
        std::atomic<bool> flag{false};
        // In the second round the worker changes the flag and tells nobody, so the loop has to
        // look at the predicate again by itself.
        mivtest::TestThread worker([&] {
            std::this_thread::sleep_for(10ms);
            flag = true;
            if (wake)
                plat::MainDispatcher::instance()->wake();
        });
        EXPECT_TRUE(turnUntil([&] { return flag.load(); }));
        worker.join();
    }
}

TEST_F(QtMainDispatcherTest, ProcessEventsUntilReturnsAtTheDeadline)
{
    // With 0 ms the deadline has passed by the time of the call, which must still return false.
    // The other two must not return early.
    for (auto timeout : {0ms, 1ms, 40ms}) {
        const auto start = Clock::now();
        EXPECT_FALSE(dispatcher().processEventsUntil([] { return false; }, start + timeout));
        EXPECT_GE(Clock::now() - start, timeout);
    }
}

TEST_F(QtMainDispatcherTest, NestedTurnsKeepRunningPostedWork)
{
    bool inner = false;
    bool outerDone = false;
    // The inner post runs in a nested turn while the outer task is still on the stack. If posted
    // work waited for the running task to end, inner would stay false until the time limit.
    dispatcher().post([&] {
        dispatcher().post([&] { inner = true; });
        EXPECT_TRUE(turnUntil([&] { return inner; }));
        outerDone = true;
    });
    EXPECT_TRUE(turnUntil([&] { return outerDone; }));
}

TEST_F(QtMainDispatcherTest, WaitingOnTheMainThreadRunsWorkThatHopsToIt)
{
    // A worker that waits for the main thread while the main thread waits for
    // the worker: the main thread's wait must keep turning the loop.
    std::mutex mutex;
    std::condition_variable cv;
    bool done = false;
    bool hopRan = false;
    mivtest::TestThread worker([&] {
        std::mutex hopMutex;
        std::condition_variable hopCv;
        bool hopped = false;
        dispatcher().post([&] {
            hopRan = dispatcher().isMainThread();
            // The notify happens under the lock because hopMutex and hopCv live on the worker's
            // stack. The worker cannot leave its wait and destroy them until this guard lets go.
            std::lock_guard<std::mutex> guard(hopMutex);
            hopped = true;
            hopCv.notify_all();
        });
        {
            std::unique_lock<std::mutex> lock(hopMutex);
            plat::waitUntil(lock, hopCv, [&] { return hopped; });
        }
        std::lock_guard<std::mutex> guard(mutex);
        done = true;
        cv.notify_all();
        // The main thread may be inside the event loop rather than asleep on cv, so the loop is
        // woken as well to look at done again.
        plat::wakeMainWaiters();
    });
    std::unique_lock<std::mutex> lock(mutex);
    EXPECT_TRUE(plat::waitUntil(lock, cv, [&] { return done; }, Clock::now() + kLongWait));
    // The worker needs this mutex to set done. If the wait timed out, joining while still holding
    // it would deadlock.
    lock.unlock();
    worker.join();
    EXPECT_TRUE(hopRan);
}

TEST_F(QtMainDispatcherTest, TheMainEventLoopRunsOnQt)
{
    auto loop = plat::EventLoop::current();
    std::vector<std::string> order;
    loop->post([&] { order.push_back("posted"); });
    mivtest::TestThread([&] { loop->post([&] { order.push_back("from worker"); }); }).join();
    EXPECT_EQ(loop->runOnce(Clock::now() + kLongWait), plat::EventLoop::RunResult::HandledSource);
    // runOnce() may have handled one post or both; this call takes whatever is left.
    EXPECT_TRUE(loop->runUntil([&] { return order.size() == 2; }, Clock::now() + kLongWait));

    int repeats = 0;
    // Declared before the timer is made, so the callback can read its own id by the time it fires.
    plat::EventLoop::TimerId repeating = 0;
    repeating = loop->addTimer(5ms, true, [&] {
        if (++repeats == 3)
            loop->cancelTimer(repeating);
    });
    // Cancelled before the loop turns, so it must never add its entry, which the comparison of
    // order below would show.
    const auto cancelled = loop->addTimer(1ms, false, [&] { order.push_back("cancelled"); });
    loop->cancelTimer(cancelled);
    EXPECT_TRUE(loop->runUntil([&] { return repeats == 3; }, Clock::now() + kLongWait));
    // 30 ms leave room for about six more repeats of 5 ms, so a timer that outlived its cancel
    // would raise the count above 3.
    EXPECT_EQ(loop->runUntil(Clock::now() + 30ms), plat::EventLoop::RunResult::TimedOut);
    EXPECT_EQ(repeats, 3);
    EXPECT_EQ(order, (std::vector<std::string>{"posted", "from worker"}));

    mivtest::TestThread stopper([&] {
        std::this_thread::sleep_for(5ms);
        loop->stop();
    });
    // stop() from another thread must end the run with its own result, long before the 20 s are
    // over.
    EXPECT_EQ(loop->runUntil(Clock::now() + kLongWait), plat::EventLoop::RunResult::Stopped);
    stopper.join();
    EXPECT_FALSE(loop->hasSources());
}

} // namespace
