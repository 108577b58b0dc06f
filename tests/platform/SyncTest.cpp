/*
 * Exercises the counting, group and loop primitives with real threads and short real delays. A
 * wait that is expected to fail gets a deadline of now or 20 to 30 ms, so it costs little time,
 * while an expected success may take until within(). Some tests block on a semaphore that a
 * main-queue task signals, so the main queue has to be served while the test body waits. The
 * lambdas capture locals by reference, which is why the tests wait for them before those locals go
 * away.
 */
#include "ExecTestSupport.h"

#include "platform/ConcurrentQueue.h"
#include "platform/Group.h"
#include "platform/MainQueue.h"
#include "platform/ParallelFor.h"
#include "platform/Semaphore.h"
#include "platform/SerialQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <memory>
#include <vector>

using namespace mivtest;

TEST(Semaphore, CountsSignalsAndTimesOut)
{
    plat::Semaphore semaphore(1);
    // The initial count of 1 is there to take, so even a deadline of now succeeds; the next wait
    // finds 0 and times out.
    EXPECT_TRUE(semaphore.wait(plat::WaitClock::now()));
    EXPECT_FALSE(semaphore.wait(plat::WaitClock::now() + 20ms));
    // Two signals with nobody waiting must add up to 2, not merge into one: two waits pass and the
    // third fails.
    semaphore.signal();
    semaphore.signal();
    EXPECT_TRUE(semaphore.wait(within()));
    EXPECT_TRUE(semaphore.wait(within()));
    EXPECT_FALSE(semaphore.wait(plat::WaitClock::now()));
}

TEST(Group, WaitWithDeadlineAnswersWhetherAllWorkLeft)
{
    auto group = plat::Group::create();
    EXPECT_TRUE(group->wait(plat::WaitClock::now()));
    // This entry keeps the count above zero even after all 20 tasks have run, so the second timed
    // wait must fail too, until the matching leave().
    group->enter();
    EXPECT_FALSE(group->wait(plat::WaitClock::now() + 30ms));
    auto queue = plat::ConcurrentQueue::create(QStringLiteral("group"));
    std::atomic<int> ran{0};
    for (int i = 0; i < 20; ++i)
        group->async(*queue, [&] { ++ran; });
    EXPECT_FALSE(group->wait(plat::WaitClock::now() + 30ms));
    group->leave();
    ASSERT_TRUE(group->wait(within()));
    EXPECT_EQ(ran.load(), 20);
    EXPECT_EQ(group->count(), 0);
}

TEST(Group, NotifyFiresOnceWhenTheCountReachesZero)
{
    auto group = plat::Group::create();
    auto queue = plat::SerialQueue::create(QStringLiteral("notify"));
    auto fired = std::make_shared<plat::Semaphore>();
    std::atomic<int> notified{0};
    group->enter();
    group->enter();
    // Registered at count 2: the first leave() brings it to 1 and must not fire, the second
    // reaches 0 and does.
    group->notify(queue, [&] {
        ++notified;
        fired->signal();
    });
    group->leave();
    EXPECT_FALSE(fired->wait(plat::WaitClock::now() + 30ms));
    group->leave();
    ASSERT_TRUE(fired->wait(within()));
    // An empty group notifies at once; the earlier notification stays spent.
    group->notify(plat::MainQueue::instance(), [&] {
        ++notified;
        fired->signal();
    });
    ASSERT_TRUE(fired->wait(within()));
    EXPECT_EQ(notified.load(), 2);
}

TEST(Group, ExtraLeaveIsIgnoredAndDoesNotReleaseLaterWaitsEarly)
{
    auto group = plat::Group::create();
    // Were the count to drop to -1 here, the later enter() would bring it to 0 and the wait meant
    // to time out would succeed.
    group->leave();
    EXPECT_EQ(group->count(), 0);
    group->enter();
    EXPECT_FALSE(group->wait(plat::WaitClock::now() + 20ms));
    group->leave();
    EXPECT_TRUE(group->wait(within()));
}

TEST(ParallelFor, CallsEveryIndexExactlyOnce)
{
    for (const std::size_t count : {std::size_t{0}, std::size_t{1}, std::size_t{7}, std::size_t{10000}}) {
        std::vector<std::atomic<int>> calls(count);
        // Atomic counters make a repeated index show up as 2, even when two threads hit it
        // together.
        plat::parallelFor(count, [&](std::size_t i) { ++calls[i]; });
        for (std::size_t i = 0; i < count; ++i)
            ASSERT_EQ(calls[i].load(), 1) << "index " << i << " of " << count;
    }
}

TEST(ParallelFor, ALoopOnTheMainThreadRunsNoOtherMainTask)
{
    // A main task queued during the loop runs after it: one that ran in
    // the middle would meet whatever the loop was half-way building.
    std::atomic<bool> loopDone{false};
    std::atomic<int> ranDuringLoop{0};
    plat::Semaphore finished;
    plat::MainQueue::instance()->async([&] {
        plat::parallelFor(64, [&](std::size_t) {
            plat::MainQueue::instance()->async([&] {
                if (!loopDone.load())
                    ++ranDuringLoop;
            });
            // The pause stretches the loop, giving an already queued task time to run too early.
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        });
        loopDone = true;
        finished.signal();
    });
    ASSERT_TRUE(finished.wait(within()));
    // The tasks the loop queued run before this one.
    plat::Semaphore drained;
    plat::MainQueue::instance()->async([&] { drained.signal(); });
    ASSERT_TRUE(drained.wait(within()));
    EXPECT_EQ(ranDuringLoop.load(), 0);
}

TEST(ParallelFor, NestedLoopsAndLoopsOnTheMainThreadFinish)
{
    std::vector<std::atomic<int>> calls(30 * 30);
    plat::Semaphore finished;
    // The main thread takes part too; inner loops run on pool threads that
    // are busy with the outer loop.
    plat::MainQueue::instance()->async([&] {
        plat::parallelFor(30, [&](std::size_t outer) {
            // Each pair has its own slot, for example outer 2 and inner 5 give 65.
            plat::parallelFor(30, [&](std::size_t inner) { ++calls[outer * 30 + inner]; });
        });
        finished.signal();
    });
    ASSERT_TRUE(finished.wait(within()));
    for (auto& call : calls)
        ASSERT_EQ(call.load(), 1);
}
