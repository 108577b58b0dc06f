// Quitting while workers are busy: the program stops taking work, drains its
// pools for a while, uninstalls its main thread and exits while the work
// that did not finish still runs. Nothing it touches may be destroyed under
// it. The quit runs in a child process (this binary, one disabled case), as
// exit() would end the test run; under the sanitizers a use after free, a
// race or a leak makes the child fail. The child inherits this process's
// environment, sanitizer options and suppressions included.

#include "FileData/MivExec.h"
#include "FileData/MivFileUtils.h"
#include "platform/Collator.h"
#include "platform/ConcurrentQueue.h"
#include "platform/MainQueue.h"
#include "platform/NoDestructor.h"
#include "platform/Path.h"
#include "platform/Process.h"
#include "platform/QtMainDispatcher.h"
#include "platform/SerialQueue.h"
#include "platform/Shutdown.h"
#include "platform/WorkerPool.h"

#include <QCoreApplication>
#include <QTimer>

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>

using namespace std::chrono_literals;

namespace {

// Work that never ends by itself: it keeps using process-wide objects and
// keeps hopping to the main thread, before and after the quit.
void busyWork(std::atomic<int>& rounds)
{
    for (;;) {
        plat::MainQueue::instance()->async([] { MivFileUtils::fileIconImage(); });
        plat::asyncAndWait(*plat::MainQueue::instance(), [] {}, plat::WaitClock::now() + 20ms);
        plat::Collator::localizedStandard().compare(QStringLiteral("file2"), QStringLiteral("file10"));
        MivExec::runAsync([] { MivFileUtils::folderIconImage(); }, plat::ConcurrentQueue::global(plat::Qos::Utility));
        ++rounds;
        std::this_thread::sleep_for(1ms);
    }
}

} // namespace

TEST(QuitTest, DISABLED_BusyWorkersAtQuit)
{
    // Registered before the objects below exist, so it runs after exit() has
    // destroyed whatever static of theirs is destructible: the workers then
    // go on for a while against what is left, as they would while a real
    // exit does its other clean-up.
    std::atexit([] { std::this_thread::sleep_for(300ms); });
    int argc = 1;
    char arg0[] = "mivo-quit";
    char* argv[] = {arg0, nullptr};
    QCoreApplication app(argc, argv);
    static plat::NoDestructor<plat::QtMainDispatcher> mainThread;
    plat::MainDispatcher::install(mainThread.get());

    static std::atomic<int> rounds{0};
    for (int i = 0; i < 16; ++i)
        plat::ConcurrentQueue::global(i % 2 ? plat::Qos::Default : plat::Qos::UserInitiated)->async([] { busyWork(rounds); });
    // The main loop runs until the workers are well under way, then quits.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (rounds.load() >= 200)
            app.quit();
    });
    poll.start(5);
    app.exec();

    EXPECT_FALSE(plat::shutdownExecutors(plat::WaitClock::now() + 200ms)) << "the busy work cannot drain";
    EXPECT_EQ(plat::MainDispatcher::instance(), nullptr);

    // Work given to a queue after the quit is dropped with what it holds,
    // the queue itself included, also when it had to wait behind another.
    {
        const plat::SerialQueuePtr queue = plat::SerialQueue::create(QStringLiteral("after-quit"));
        auto first = std::make_shared<int>(1);
        auto second = std::make_shared<int>(2);
        const std::weak_ptr<int> firstGone = first;
        const std::weak_ptr<int> secondGone = second;
        const std::weak_ptr<plat::SerialQueue> queueGone = queue;
        queue->async([first = std::move(first)] {});
        queue->async([second = std::move(second), queue] {});
        EXPECT_TRUE(firstGone.expired());
        EXPECT_TRUE(secondGone.expired());
        EXPECT_EQ(queueGone.use_count(), 1) << "only the test's own reference is left";
    }
    // As main() returning does: static destructors run under the workers.
    std::exit(::testing::Test::HasFailure() ? 1 : 0);
}

TEST(QuitTest, DISABLED_IdleWorkersEndAtQuit)
{
    // Every band gets threads that keep objects of their own (a collator
    // each) and then sit idle, far from their idle timeout.
    std::atomic<int> done{0};
    constexpr int kTasks = 40;
    for (int i = 0; i < kTasks; ++i) {
        const int qos = std::array{plat::Qos::UserInteractive, plat::Qos::UserInitiated, plat::Qos::Default,
                                   plat::Qos::Utility, plat::Qos::Background}[i % 5];
        plat::ConcurrentQueue::global(qos)->async([&done] {
            plat::Collator::localizedStandard().compare(QStringLiteral("file2"), QStringLiteral("file10"));
            std::this_thread::sleep_for(5ms);
            ++done;
        });
    }
    while (done.load() < kTasks)
        std::this_thread::sleep_for(1ms);

    EXPECT_TRUE(plat::shutdownExecutors(plat::WaitClock::now() + 30s));
    for (const int qos : {plat::Qos::UserInteractive, plat::Qos::UserInitiated, plat::Qos::Default, plat::Qos::Utility,
                          plat::Qos::Background})
        EXPECT_EQ(plat::WorkerPool::forQos(qos).threadCount(), 0) << "QoS " << qos;
    // The leak check at exit finds nothing a worker kept for itself.
    std::exit(::testing::Test::HasFailure() ? 1 : 0);
}

namespace {

enum class Threads
{
    JoinedAtQuit,
    // Work still running at the deadline runs on while the process exits:
    // its threads are never joined, by design, which ThreadSanitizer would
    // report as a leak.
    MayOutliveTheQuit,
};

// Runs a disabled case of this binary in a child process and expects it to
// end by itself, successfully, without a sanitizer's report.
void expectCleanChild(const char* testName, Threads threads = Threads::JoinedAtQuit)
{
    const QString self = plat::Path::realPath(QStringLiteral("/proc/self/exe"));
    ASSERT_FALSE(self.isEmpty());
    QStringList arguments = {self, QStringLiteral("--gtest_filter=QuitTest.%1").arg(QLatin1String(testName)),
                             QStringLiteral("--gtest_also_run_disabled_tests")};
    if (threads == Threads::MayOutliveTheQuit)
        arguments.prepend(QStringLiteral("TSAN_OPTIONS=%1:report_thread_leaks=0")
                              .arg(QString::fromLocal8Bit(qgetenv("TSAN_OPTIONS"))));
    plat::Process child(QStringLiteral("/usr/bin/env"), arguments);
    child.setOutputMode(plat::Process::OutputMode::Combined);
    ASSERT_TRUE(child.start());
    const QByteArray output = child.readAllOutput();
    ASSERT_TRUE(child.waitForExit(plat::WaitClock::now() + 120s));
    EXPECT_EQ(child.terminationReason(), plat::Process::TerminationReason::Exit) << output.toStdString();
    EXPECT_EQ(child.exitStatus(), 0) << output.toStdString();
    // Options without abort_on_error let a report end the child normally.
    for (const char* report : {"AddressSanitizer", "LeakSanitizer", "ThreadSanitizer", "runtime error:"})
        EXPECT_FALSE(output.contains(report)) << report << '\n' << output.toStdString();
}

} // namespace

TEST(QuitTest, BusyWorkersAtQuitAreClean) { expectCleanChild("DISABLED_BusyWorkersAtQuit", Threads::MayOutliveTheQuit); }

// A whole test binary's run ends with threads that earlier tests left idle:
// they end and are joined at quit, so the leak check at exit sees none of
// their thread-local objects.
TEST(QuitTest, IdleWorkersEndAndAreJoinedAtQuit) { expectCleanChild("DISABLED_IdleWorkersEndAtQuit"); }
