// Waits on the main thread: nesting is reported, and blocking file-system
// calls made there are reported once per call site.

#include "ExecTestSupport.h"

#include "platform/BlockingAllowed.h"
#include "platform/MainQueue.h"
#include "platform/Path.h"
#include "platform/Semaphore.h"
#include "support/CapturedLog.h"
#include "support/TestEnvironment.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace mivtest;

TEST(MainThreadWait, NestedWaitIsLoggedWithItsDepth)
{
    CapturedLog log;
    ASSERT_TRUE(plat::asyncAndWait(*plat::MainQueue::instance(), [] {
        plat::Semaphore outerDone;
        // Runs inside the outer wait, and waits itself: depth 2. Each wait is
        // released by work it posted, so both really turn the loop.
        plat::MainQueue::instance()->async([&] {
            plat::Semaphore innerDone;
            plat::MainQueue::instance()->async([&] { innerDone.signal(); });
            EXPECT_TRUE(innerDone.wait(within()));
            outerDone.signal();
        });
        EXPECT_TRUE(outerDone.wait(within()));
    }, within()));
    EXPECT_EQ(log.count(QStringLiteral("Nested wait on the main thread, depth 2")), 1);
    EXPECT_EQ(log.count(QStringLiteral("depth 1")), 0);
}

TEST(MainThreadWait, BlockingCallOnTheMainThreadIsReportedOncePerCallSite)
{
    CapturedLog log;
    // A site is reported once per process: a repeated run of this test in
    // the same process (--gtest_repeat) needs a site of its own.
    static int run = 0;
    const plat::CallSite site{__FILE__, __LINE__ + 100000 * ++run, __func__};
    const auto report = [site] { return plat::detail::reportBlockingOnMainThread(site); };
    EXPECT_FALSE(report()) << "not on the main thread";
    bool onMain = false;
    bool allowed = true;
    ASSERT_TRUE(plat::asyncAndWait(*plat::MainQueue::instance(), [&] {
        for (int i = 0; i < 3; ++i)
            onMain = report();
        const plat::ScopedAllowBlocking allow;
        allowed = plat::detail::reportBlockingOnMainThread(plat::CallSite::current());
    }, within()));
    EXPECT_TRUE(onMain);
    EXPECT_FALSE(allowed);
    EXPECT_EQ(log.count(QStringLiteral("Blocking file-system call on the main thread")), 1) << "one line per call site";
    EXPECT_EQ(log.count(QStringLiteral("MainThreadWaitTest.cpp")), 1);
}

TEST(MainThreadWait, PathWrappersReportTheirCallerInDebugBuilds)
{
#ifdef NDEBUG
    GTEST_SKIP() << "the check is compiled into debug builds only";
#else
    CapturedLog log;
    int line = 0;
    // Outside a macro: within one, the compiler reports the macro's line.
    const auto statOnMain = [&line] {
        struct stat info {};
        line = __LINE__ + 1;
        plat::Path::stat(TestEnvironment::root(), &info);
    };
    ASSERT_TRUE(plat::asyncAndWait(*plat::MainQueue::instance(), statOnMain, within()));
    EXPECT_EQ(log.count(QStringLiteral("MainThreadWaitTest.cpp:%1").arg(line)), 1)
        << log.texts().join(QLatin1Char('\n')).toStdString();
#endif
}
