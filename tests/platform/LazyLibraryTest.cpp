#include "platform/LazyLibrary.h"

#include "support/RerunAsNobody.h"
#include "support/lazyprobe/LazyProbe.h"
#include "support/TestThread.h"

#include <QFile>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#ifdef MIVO_LAZY_PROBE

plat::LazyLibrary& mivoLazyLibrary_probe();

namespace {

int mappingsOfTheProbe()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        return -1;
    int count = 0;
    for (const QByteArray& line : maps.readAll().split('\n'))
        count += line.contains("libmivo-lazy-probe.so") && line.contains(" r--p 00000000 ") ? 1 : 0;
    return count;
}

// The first calls come from many threads at once, as the first transfers of
// a session may: the library is opened once, each call reaches its function
// with every argument as the caller passed it (registers, stack, a float, a
// variadic call's vector registers), and later calls go straight through.
TEST(LazyLibraryTest, FirstCallsFromManyThreadsOpenTheLibraryOnceAndPassEveryArgument)
{
    // A library stays open for the life of the process: a second round of
    // the whole binary meets the probe already open, so that round checks
    // the first calls in a process of its own.
    if (mivoLazyLibrary_probe().isLoaded() && !mivtest::isRerun()) {
        const mivtest::RerunResult result = mivtest::rerunAlone(mivtest::currentTestName());
        EXPECT_TRUE(result.passed()) << result.output.toStdString();
        return;
    }
    ASSERT_FALSE(mivoLazyLibrary_probe().isLoaded()) << "the probe was opened before its first call";
    ASSERT_EQ(mappingsOfTheProbe(), 0);

    constexpr int kThreads = 8;
    std::atomic<int> waiting{kThreads};
    std::atomic<int> wrong{0};
    std::vector<mivtest::TestThread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            waiting.fetch_sub(1);
            while (waiting.load() > 0)
                std::this_thread::yield();
            for (int round = 0; round < 200; ++round) {
                const long n = t * 1000 + round;
                if (lazy_probe_add(n, 7) != n + 7)
                    wrong.fetch_add(1);
                if (lazy_probe_mix(1, 2.0, 3, 4.0f, 5, 6, 7, 8, 9.0, n) != 987654321.0 + double(n) * 1e9)
                    wrong.fetch_add(1);
                if (lazy_probe_sum(3, 0.5, double(t), 0.25) != 0.75 + t)
                    wrong.fetch_add(1);
            }
        });
    }
    for (mivtest::TestThread& thread : threads)
        thread.join();

    EXPECT_EQ(wrong.load(), 0);
    EXPECT_TRUE(mivoLazyLibrary_probe().isLoaded());
    EXPECT_EQ(mappingsOfTheProbe(), 1);
}

// A library older than the build may lack a function: the call ends the
// process naming it, as the loader would have refused to start.
TEST(LazyLibraryDeathTest, AFunctionTheLibraryLacksEndsTheProcessNamingIt)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(lazy_probe_missing(), "cannot find lazy_probe_missing in .*libmivo-lazy-probe\\.so");
}

} // namespace

#endif
