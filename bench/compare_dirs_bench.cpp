// Comparing two folders of many files through the window's compare command
// (the window and two real panels, offscreen): the time from the command to
// the marks in both panels, and the longest gap between ticks of a 1 ms
// timer on the GUI thread meanwhile. The folders share every name; a third
// of the left files are newer, a third older, a third of equal date, so
// both panels get marks. Aims: under 0.5 s; gap <= 16 ms.
// Usage: compare_dirs_bench [files]   (default 100,000; the gap's earlier
// figure was taken on 33,000)
#include "support/BenchHarness.h"
#include "support/GuiGapProbe.h"
#include "support/PanelBenchSide.h"
#include "support/RunConditions.h"

#include "FileData/MivFileDataManager.h"
#include "app/panel/MivFilesViewController.h"
#include "app/settings/MivContext.h"
#include "app/window/MivWinController.h"
#include "platform/MainDispatcher.h"
#include "platform/Path.h"
#include "platform/QtMainDispatcher.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>

#include <fcntl.h>
#include <time.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

// count empty files f0, f1, ...; the date of file i by dateOf(i).
template <typename DateOf>
void makeFiles(const QString& folder, int count, DateOf dateOf)
{
    QDir().mkpath(folder);
    const QByteArray base = plat::Path::toNative(folder) + "/f";
    for (int i = 0; i < count; ++i) {
        const QByteArray name = base + QByteArray::number(i);
        const int fd = ::open(name.constData(), O_CREAT | O_WRONLY | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0) {
            std::perror("open");
            std::exit(1);
        }
        const struct timespec times[2] = {{dateOf(i), 0}, {dateOf(i), 0}};
        if (::futimens(fd, times) != 0) {
            std::perror("futimens");
            std::exit(1);
        }
        ::close(fd);
    }
}

bool listed(MivFilesViewController* panel, const QString& folder)
{
    if (!bench::listInPanel(panel, MivFileDataManager::makeInstanceForString(folder, true)))
        return false;
    // The rows go in on the GUI thread after the listing's completion.
    for (int turn = 0; turn < 50; ++turn)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    bench::printRunConditions(argc, argv);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    static plat::QtMainDispatcher mainThread;
    plat::MainDispatcher::install(&mainThread);
    MivFileDataManager::registerHooks();
    const int count = std::max(3, argc > 1 ? std::atoi(argv[1]) : 100000);

    bench::ScratchFolder scratch(QDir::tempPath(), QStringLiteral("compare-dirs"));
    const QString leftFolder = scratch.at(QStringLiteral("left"));
    const QString rightFolder = scratch.at(QStringLiteral("right"));
    constexpr qint64 kBase = 1'600'000'000;
    makeFiles(leftFolder, count, [](int i) { return kBase + (i % 3 == 0 ? 100 : i % 3 == 1 ? -100 : 0); });
    makeFiles(rightFolder, count, [](int) { return kBase; });
    ::sync();

    auto context = MivContext::context();
    auto window = std::make_shared<MivWinController>([](QWidget* parent) { return new bench::PanelBenchSide(parent); });
    context->setFileOperationContext(window);
    window->showWindow();
    MivFilesViewController* left = window->leftController()->activePanel();
    MivFilesViewController* right = window->rightController()->activePanel();
    bench::printLoad("before");
    if (!listed(left, leftFolder) || !listed(right, rightFolder)) {
        std::fprintf(stderr, "the folders did not list\n");
        return 1;
    }
    window->filesComponentActivated(left);

    bench::GuiGapProbe gap;

    // The GUI thread's own CPU time during the command: on a loaded machine
    // the gap also holds the time the thread waited for a processor.
    const auto threadCpuMs = [] {
        struct timespec now {};
        ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
    };
    // The same ticks with nothing to do: what the machine and the ticking
    // itself cost.
    const double idleCpuBefore = threadCpuMs();
    gap.start();
    QElapsedTimer idle;
    idle.start();
    // Waiting for events, not spinning: a spinning GUI thread competes for
    // a processor with the work it waits for.
    while (idle.elapsed() < 500)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    gap.stop();
    const qint64 idleGapNs = gap.worstNs();
    const double idleCpuMs = threadCpuMs() - idleCpuBefore;
    const double idleSeconds = bench::seconds(idle);

    bool finished = false;
    const double cpuBefore = threadCpuMs();
    QElapsedTimer clock;
    gap.start();
    clock.start();
    window->compareDirs([&finished] { finished = true; });
    while (!finished)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    const double seconds = bench::seconds(clock);
    const double guiCpuMs = threadCpuMs() - cpuBefore;
    // A few more ticks: work the marks left queued counts too.
    QElapsedTimer after;
    after.start();
    while (after.elapsed() < 100)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    gap.stop();
    bench::printLoad("after");

    const qsizetype leftMarks = left->resolveSelection().size();
    const qsizetype rightMarks = right->resolveSelection().size();
    std::printf("compare two folders of %d files (names shared, dates mixed)\n", count);
    std::printf("  marks left / right: %lld / %lld (expected %d / %d)\n", qlonglong(leftMarks), qlonglong(rightMarks),
                (count + 2) / 3, (count + 1) / 3);
    std::printf("  command to marks:   %8.3f s  (aim < 0.5 s)\n", seconds);
    std::printf(
        "  worst GUI gap:      %8.1f ms (before: 98 ms on 2 x 33,000 files; aim <= 16 ms; idle ticks alone: %.1f ms)\n",
        gap.worstMs(), double(idleGapNs) / 1e6);
    std::printf("  GUI thread's longest own step: %.1f ms (the rest of a gap is waiting for a processor)\n",
                gap.worstOwnMs());
    std::printf("  GUI thread CPU:     %8.1f ms during the command (idle ticking alone: %.1f ms per second)\n", guiCpuMs,
                idleSeconds > 0 ? idleCpuMs / idleSeconds : 0.0);
    context->setFileOperationContext(nullptr);
    window.reset();
    return leftMarks == (count + 2) / 3 && rightMarks == (count + 1) / 3 ? 0 : 1;
}
