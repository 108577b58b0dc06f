/*
 * Checks how blocks reach the main thread through MivExec: when they run inline, when they are
 * queued, and whether a waiting caller is released. The test bodies run off the main thread, so a
 * case that needs it enters through onMain, while the others submit from worker threads. Results
 * come back through promises, atomics or a condition variable, which also make the plain vectors
 * safe to read afterwards.
 */
#include "FileData/MivExec.h"

#include "platform/LoopThreadMainDispatcher.h"
#include "platform/Wait.h"
#include "support/TestThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

// Runs the body on the (test) main thread and waits for it.
void onMain(const std::function<void()>& body)
{
    // The cast is unchecked, so these tests rely on the installed dispatcher being a
    // LoopThreadMainDispatcher.
    auto* dispatcher = static_cast<plat::LoopThreadMainDispatcher*>(plat::MainDispatcher::instance());
    dispatcher->runAndWait(body);
}

TEST(MivExecMainThreadTest, OrderingOnTheMainThread)
{
    std::vector<std::string> order;
    std::promise<void> asyncRan;
    // This body occupies the main thread until "returned" is pushed, so queued blocks can only
    // come after it. The two runOnMainThread variants and the unforced call find themselves on the
    // main thread and run at once; the default and the forced call are queued, in that order.
    onMain([&] {
        ASSERT_TRUE(MivExec::isMainThread());
        MivExec::runAsyncOnMainThread([&] {
            order.push_back("async");
            asyncRan.set_value();
        });
        MivExec::runOnMainThreadAsync([&] { order.push_back("inline-async"); });
        MivExec::runOnMainThread([&] { order.push_back("inline-sync"); });
        MivExec::runAsyncOnMainThread([&] { order.push_back("forced"); }, true);
        MivExec::runAsyncOnMainThread([&] { order.push_back("not-forced"); }, false);
        order.push_back("returned");
    });
    mivtest::getBounded(asyncRan.get_future());
    // The promise is fulfilled by the first queued block, while "forced" sits behind it. An empty
    // round trip lets that one finish before the vector is read.
    onMain([] {});
    const std::vector<std::string> expected{"inline-async", "inline-sync", "not-forced", "returned", "async", "forced"};
    EXPECT_EQ(order, expected);
}

TEST(MivExecMainThreadTest, RunOnMainThreadFromAWorkerWaitsForTheBlock)
{
    std::atomic<bool> ran{false};
    std::atomic<bool> ranOnMain{false};
    mivtest::TestThread worker([&] {
        EXPECT_FALSE(MivExec::isMainThread());
        MivExec::runOnMainThread([&] {
            ranOnMain = MivExec::isMainThread();
            ran = true;
        });
        EXPECT_TRUE(ran.load());
    });
    worker.join();
    EXPECT_TRUE(ranOnMain.load());
}

TEST(MivExecMainThreadTest, RunOnMainThreadReturnsWhenTheBlockThrows)
{
    // Shared with the detached thread, which may outlive this test if the wait never ends.
    auto returned = std::make_shared<std::promise<void>>();
    std::future<void> future = returned->get_future();
    // Detached: a wait that never returned must fail the test, not hang it.
    std::thread([returned] {
        MivExec::runOnMainThread([] { throw std::runtime_error("block failed"); });
        returned->set_value();
    }).detach();
    EXPECT_EQ(future.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    // The main thread goes on with later work.
    std::atomic<bool> ran{false};
    mivtest::TestThread([&] { MivExec::runOnMainThread([&] { ran = true; }); }).join();
    EXPECT_TRUE(ran.load());
}

TEST(MivExecMainThreadTest, AsyncBlocksFromOneWorkerRunInSubmissionOrder)
{
    std::vector<int> seen;
    std::promise<void> last;
    mivtest::TestThread worker([&] {
        for (int i = 0; i < 100; ++i)
            MivExec::runOnMainThreadAsync([&seen, i] { seen.push_back(i); });
        // Queued behind the 100 blocks, so its promise marks the moment when the vector is
        // complete and no longer written.
        MivExec::runAsyncOnMainThread([&] { last.set_value(); });
    });
    worker.join();
    mivtest::getBounded(last.get_future());
    ASSERT_EQ(seen.size(), 100u);
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(seen[i], i);
}

TEST(MivExecMainThreadTest, MainThreadWaitKeepsRunningPostedWork)
{
    // A main-thread wait for a worker that itself hops to the main thread
    // must not deadlock: the wait turns the main loop.
    onMain([] {
        std::mutex mutex;
        std::condition_variable cv;
        bool done = false;
        mivtest::TestThread worker([&] {
            MivExec::runOnMainThread([] {});
            std::lock_guard<std::mutex> guard(mutex);
            done = true;
            cv.notify_all();
            // The main thread may be turning its loop rather than sleeping on the condition
            // variable, so it gets its own wake-up besides notify_all.
            plat::wakeMainWaiters();
        });
        std::unique_lock<std::mutex> lock(mutex);
        EXPECT_TRUE(plat::waitUntil(lock, cv, [&] { return done; }));
        lock.unlock();
        worker.join();
    });
}

} // namespace
