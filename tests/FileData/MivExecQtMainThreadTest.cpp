/*
 * Repeats the wait-while-hopping case with QtMainThread making the test's own thread the main one.
 * The worker can set its flag only after its block has run here, so the wait succeeds only if it
 * keeps serving posted work.
 */
#include "FileData/MivExec.h"

#include "platform/Wait.h"
#include "support/QtMainThread.h"
#include "support/TestThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

TEST(MivExecQtMainThreadTest, MainThreadWaitKeepsRunningWorkThatHopsToIt)
{
    mivtest::QtMainThread mainThread;
    ASSERT_TRUE(MivExec::isMainThread());
    std::mutex mutex;
    std::condition_variable cv;
    bool done = false;
    std::atomic<bool> ranOnMain{false};
    mivtest::TestThread worker([&] {
        MivExec::runOnMainThread([&] { ranOnMain = MivExec::isMainThread(); });
        std::lock_guard<std::mutex> guard(mutex);
        done = true;
        cv.notify_all();
        plat::wakeMainWaiters();
    });
    std::unique_lock<std::mutex> lock(mutex);
    EXPECT_TRUE(plat::waitUntil(lock, cv, [&] { return done; },
                                plat::WaitClock::now() + std::chrono::seconds(20)));
    // Released before the join, because after a timed-out wait the worker still needs this mutex
    // to finish.
    lock.unlock();
    worker.join();
    EXPECT_TRUE(ranOnMain.load());
}

} // namespace
