// The loop thread starts with the first task, from whichever call gives it
// one, and every task still runs on that one thread in posting order. Every
// wait has a deadline, so a task that never runs fails the test instead of
// hanging it.

#include "platform/LoopThreadMainDispatcher.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

namespace {

constexpr auto kDeadline = std::chrono::seconds(30);

// Which thread ran a task, and whether the dispatcher took it for its own.
struct RanOn
{
    std::thread::id thread;
    bool isMainThread = false;
};

RanOn ranOn(const plat::LoopThreadMainDispatcher& dispatcher)
{
    return {std::this_thread::get_id(), dispatcher.isMainThread()};
}

} // namespace

TEST(LoopThreadMainDispatcherTest, NothingPostedLeavesNoMainThreadAndNothingToWaitFor)
{
    plat::LoopThreadMainDispatcher dispatcher;
    EXPECT_FALSE(dispatcher.isMainThread());
    auto waited = std::async(std::launch::async, [&] { dispatcher.waitForPosted(); });
    EXPECT_EQ(waited.wait_for(kDeadline), std::future_status::ready);
    EXPECT_FALSE(dispatcher.isMainThread());
}

// Each way of handing over a first task starts the thread and runs it there.
TEST(LoopThreadMainDispatcherTest, EachFirstTaskStartsTheLoopThread)
{
    enum class First { Post, PostDelayed, RunAndWait };
    for (const First first : {First::Post, First::PostDelayed, First::RunAndWait}) {
        SCOPED_TRACE(static_cast<int>(first));
        plat::LoopThreadMainDispatcher dispatcher;
        std::promise<RanOn> ran;
        auto task = [&] { ran.set_value(ranOn(dispatcher)); };
        switch (first) {
        case First::Post:
            dispatcher.post(task);
            break;
        case First::PostDelayed:
            dispatcher.postDelayed(std::chrono::milliseconds(1), task);
            break;
        case First::RunAndWait:
            dispatcher.runAndWait(task);
            break;
        }
        auto result = ran.get_future();
        ASSERT_EQ(result.wait_for(kDeadline), std::future_status::ready);
        const RanOn on = result.get();
        EXPECT_TRUE(on.isMainThread);
        EXPECT_NE(on.thread, std::this_thread::get_id());
        EXPECT_FALSE(dispatcher.isMainThread());
    }
}

// Threads that race to give the first task start one loop thread between
// them, and waiting for what was posted sees every task run.
TEST(LoopThreadMainDispatcherTest, RacingFirstPostsShareOneThreadAndAreWaitedFor)
{
    constexpr int kPosters = 8;
    constexpr int kTasksEach = 50;
    plat::LoopThreadMainDispatcher dispatcher;
    std::vector<RanOn> ran(kPosters * kTasksEach);
    std::atomic<int> count{0};
    {
        std::vector<std::jthread> posters;
        for (int poster = 0; poster < kPosters; ++poster) {
            posters.emplace_back([&, poster] {
                for (int i = 0; i < kTasksEach; ++i) {
                    dispatcher.post([&, index = poster * kTasksEach + i] {
                        ran[size_t(index)] = ranOn(dispatcher);
                        ++count;
                    });
                }
            });
        }
    }
    auto waited = std::async(std::launch::async, [&] { dispatcher.waitForPosted(); });
    ASSERT_EQ(waited.wait_for(kDeadline), std::future_status::ready);
    EXPECT_EQ(count.load(), kPosters * kTasksEach);
    for (const RanOn& on : ran) {
        EXPECT_TRUE(on.isMainThread);
        EXPECT_EQ(on.thread, ran.front().thread);
    }
}

// Tasks keep their posting order across the thread's start.
TEST(LoopThreadMainDispatcherTest, TasksRunInPostingOrderFromTheFirst)
{
    plat::LoopThreadMainDispatcher dispatcher;
    std::vector<int> order;
    for (int i = 0; i < 20; ++i)
        dispatcher.post([&order, i] { order.push_back(i); });
    auto waited = std::async(std::launch::async, [&] { dispatcher.waitForPosted(); });
    ASSERT_EQ(waited.wait_for(kDeadline), std::future_status::ready);
    std::vector<int> expected;
    for (int i = 0; i < 20; ++i)
        expected.push_back(i);
    EXPECT_EQ(order, expected);
}
