// The find-files dialog streaming its rows into the outline beside the
// engine alone: 100,000 empty files in 100 folders, half of them matching,
// offscreen. Prints both times, their ratio and the longest gap between
// ticks of a 1 ms timer on the GUI thread in both runs, split into the
// thread's own work, its wait for a processor (what a loaded machine adds)
// and the time it slept (a lock or Qt's painting waiting for its helper
// threads). The dialog is shown and painted before its search is timed.
// Aims: dialog <= 1.1x the engine alone; gap <= 16 ms.
// Usage: find_dialog_bench [files]   (default 100,000)
#include "support/BenchHarness.h"
#include "support/GuiGapProbe.h"
#include "support/RunConditions.h"

#include "app/search/MivSearchWindowController.h"
#include "platform/MainDispatcher.h"
#include "platform/QtMainDispatcher.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLineEdit>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

// count empty files "hit<i>" and as many "miss<i>" in the folder.
bool makeFiles(const QString& folder, int count)
{
    if (!QDir().mkpath(folder))
        return false;
    for (int i = 0; i < count; ++i) {
        for (const char* stem : {"/hit", "/miss"}) {
            const QByteArray name = QFile::encodeName(folder) + stem + QByteArray::number(i);
            const int fd = ::open(name.constData(), O_CREAT | O_WRONLY | O_TRUNC | O_CLOEXEC, 0644);
            if (fd < 0)
                return false;
            ::close(fd);
        }
    }
    return true;
}

// Until the window is on screen and painted: its first paint belongs to
// opening the dialog, not to the search.
void waitUntilShown(QWidget* window)
{
    QElapsedTimer waited;
    waited.start();
    while ((!window->windowHandle() || !window->windowHandle()->isExposed()) && waited.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QEventLoop settle;
    QTimer::singleShot(50, &settle, &QEventLoop::quit);
    settle.exec();
}

// Until the end has been handled, and a few ticks more: a long last step is
// seen only by the tick after it.
void waitForEnd(MivSearchWindowController& controller)
{
    QEventLoop loop;
    QObject::connect(&controller, &MivSearchWindowController::searchFinished, &loop,
                     [&loop] { QTimer::singleShot(5, &loop, &QEventLoop::quit); });
    loop.exec();
}

} // namespace

int main(int argc, char** argv)
{
    bench::printRunConditions(argc, argv);
    QApplication app(argc, argv);
    static plat::QtMainDispatcher mainThread;
    plat::MainDispatcher::install(&mainThread);
    const int files = std::max(200, argc > 1 ? std::atoi(argv[1]) : 100000);

    bench::ScratchFolder scratch(QDir::tempPath(), QStringLiteral("find-dialog-bench"));
    const QString root = scratch.at(QStringLiteral("tree"));
    for (int folder = 0; folder < 100; ++folder) {
        if (!makeFiles(root + QStringLiteral("/d%1").arg(folder), files / 200)) {
            std::perror("open");
            return 1;
        }
    }
    bench::printLoad("before");

    MivSearchCriteria criteria;
    criteria.startPath = root;
    criteria.pattern = QStringLiteral("hit*");
    qint64 found = 0;
    double engineGapMs = 0;
    double engineOwnMs = 0;
    // What kept the GUI thread from turning in the worst gap of all runs.
    struct GapParts
    {
        double own = 0, wait = 0, slept = 0;
    };
    const auto partsOf = [](const bench::GuiGapProbe& gap) {
        return GapParts{gap.worstGapOwnMs(), gap.worstGapWaitMs(), gap.worstGapSleptMs()};
    };
    GapParts engineParts;
    const auto engineRun = [&] {
        MivSearchWindowController controller;
        bench::GuiGapProbe gap;
        gap.start();
        controller.doSearch(criteria);
        waitForEnd(controller);
        gap.stop();
        if (gap.worstMs() > engineGapMs)
            engineParts = partsOf(gap);
        engineGapMs = std::max(engineGapMs, gap.worstMs());
        engineOwnMs = std::max(engineOwnMs, gap.worstOwnMs());
        found = controller.results().size();
    };
    const double engine = double(bench::fastestNs(3, engineRun)) / 1e9;

    double worstGapMs = 0;
    double worstOwnMs = 0;
    GapParts dialogParts;
    qint64 shown = 0;
    const double dialog =
        double(bench::fastestNs(
            3,
            [&] {
                MivSearchWindowController controller;
                controller.setContext(QUrl::fromLocalFile(root));
                QWidget* window = controller.window();
                window->show();
                waitUntilShown(window);
                window->findChild<QLineEdit*>(QStringLiteral("filePatternField"))->setText(QStringLiteral("hit*"));
                bench::GuiGapProbe gap;
                gap.start();
                controller.startSearch();
                waitForEnd(controller);
                gap.stop();
                if (gap.worstMs() > worstGapMs)
                    dialogParts = partsOf(gap);
                worstGapMs = std::max(worstGapMs, gap.worstMs());
                worstOwnMs = std::max(worstOwnMs, gap.worstOwnMs());
                shown = controller.results().size();
                window->hide();
            }))
        / 1e9;

    std::printf("search of %d files, half of them named hit* (%lld found, %lld shown)\n", files, (long long)found,
                (long long)shown);
    std::printf("  engine alone: %.3f s, worst GUI gap %.1f ms, its own work %.1f ms\n", engine, engineGapMs,
                engineOwnMs);
    std::printf("  dialog:       %.3f s  -> %.2fx the engine (aim <= 1.1x)\n", dialog,
                engine > 0 ? dialog / engine : 0.0);
    std::printf("  worst GUI gap: %.1f ms, its own work %.1f ms (aim <= 16 ms)\n", worstGapMs, worstOwnMs);
    std::printf("  the worst gaps, engine / dialog: own work %.1f / %.1f ms, waiting for a processor %.1f / %.1f ms, "
                "asleep %.1f / %.1f ms\n",
                engineParts.own, dialogParts.own, engineParts.wait, dialogParts.wait, engineParts.slept,
                dialogParts.slept);
    bench::printLoad("after");
    return 0;
}
