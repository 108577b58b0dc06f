#include "platform/SmallMutex.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

// Whether nobody holds it, asked by taking and releasing it.
bool isFree(plat::SmallMutex& mutex)
{
    if (!mutex.try_lock())
        return false;
    mutex.unlock();
    return true;
}

// Holders that sometimes keep the lock long enough for the others to stop
// spinning and sleep, so both the quick and the sleeping hand-over run.
TEST(SmallMutex, ExcludesEveryOtherHolderUnderContention)
{
    plat::SmallMutex mutex;
    long counter = 0;
    int inside = 0;
    bool overlapped = false;
    constexpr int kThreads = 6;
    constexpr int kRounds = 20000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < kRounds; ++round) {
                plat::SmallMutexLock lock(mutex);
                if (++inside != 1)
                    overlapped = true;
                ++counter;
                if ((round + t) % 4096 == 0)
                    std::this_thread::sleep_for(std::chrono::microseconds(200));
                --inside;
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_FALSE(overlapped);
    EXPECT_EQ(counter, long(kThreads) * kRounds);
}

TEST(SmallMutex, AWaitingTakerSleepsUntilTheHolderReleases)
{
    plat::SmallMutex mutex;
    std::atomic<bool> entered{false};
    mutex.lock();
    EXPECT_FALSE(isFree(mutex));
    std::thread taker([&] {
        plat::SmallMutexLock lock(mutex);
        entered = true;
    });
    // Long past the spin: the taker sleeps in the kernel by now.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(entered.load());
    mutex.unlock();
    taker.join();
    EXPECT_TRUE(entered.load());
    EXPECT_TRUE(isFree(mutex));
}

TEST(SmallMutex, AGuardReleasedEarlyIsNotReleasedAgain)
{
    plat::SmallMutex mutex;
    {
        plat::SmallMutexLock lock(mutex);
        lock.unlock();
        // Free again: another holder may take it.
        EXPECT_TRUE(isFree(mutex));
        lock.lock();
        EXPECT_FALSE(isFree(mutex));
    }
    EXPECT_TRUE(isFree(mutex));
}

} // namespace
