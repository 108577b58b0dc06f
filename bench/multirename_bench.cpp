// The file tools over many files, offscreen, beside the command-line tools
// that do the same, while a 1 ms precise timer on the GUI thread records the
// longest gap between its ticks:
//   - the multi-rename preview of 10,000 names beside `rename -n` (aim >= 1x:
//     no slower);
//   - the multi-rename run over them beside `rename` (aim >= 0.5x);
//   - the permissions job, option 3, over 100,000 entries beside `chmod -R`
//     (aim >= 0.5x), the GUI thread's worst gap <= 16 ms.
// `rename` is Debian's "rename" package (scripts/install-deps --with-tests installs it).
// Usage: multirename_bench [files] [entries]   (defaults 10,000 and 100,000)
#include "support/BenchHarness.h"
#include "support/GuiGapProbe.h"
#include "support/RunConditions.h"

#include "FileData/Local/MivLocalFileData.h"
#include "FileData/MivFileData.h"
#include "FileData/MivFileDataManager.h"
#include "FileData/MivListFilesParams.h"
#include "app/filetools/MivMultiRenameEngine.h"
#include "app/filetools/MivMultiRenameWindowController.h"
#include "app/filetools/MivPermsApplyWindowController.h"
#include "platform/MainDispatcher.h"
#include "platform/Path.h"
#include "platform/QtMainDispatcher.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QWidget>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

QString name(int i) { return QStringLiteral("file-%1.txt").arg(i, 6, 10, QLatin1Char('0')); }

void makeFiles(const QString& folder, int count)
{
    QDir().mkpath(folder);
    for (int i = 0; i < count; ++i) {
        const int fd = ::open(plat::Path::toNative(folder + QLatin1Char('/') + name(i)).constData(),
                              O_CREAT | O_WRONLY | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0) {
            std::perror("open");
            std::exit(1);
        }
        ::close(fd);
    }
}

// The folder's files as a panel has them: from a listing, so each knows
// its folder (an item made from its path alone makes its folder's item
// again at every look).
QList<MivFileDataPtr> items(const QString& folder, int count)
{
    QList<MivFileDataPtr> listed;
    MivListFilesParams params(std::nullopt, true);
    plat::Error error;
    if (!bench::localItem(folder)->listElementsToArray(listed, params, {}, &error)) {
        std::fprintf(stderr, "listing %s: %s\n", qPrintable(folder), qPrintable(error.description()));
        std::exit(1);
    }
    std::sort(listed.begin(), listed.end(),
              [](const MivFileDataPtr& a, const MivFileDataPtr& b) { return a->name() < b->name(); });
    if (listed.size() > count)
        listed.resize(count);
    return listed;
}

// The tool over every .txt file of the folder; -1 when it failed.
double toolSeconds(const QString& folder, const QString& command)
{
    QElapsedTimer clock;
    clock.start();
    if (!bench::run(QStringLiteral("cd ") + bench::quoted(folder) + QStringLiteral(" && ") + command))
        return -1;
    return bench::seconds(clock);
}

bool haveRename() { return bench::run(QStringLiteral("command -v rename >/dev/null 2>&1")); }

void printRatio(const char* what, double ours, double theirs, const char* aim)
{
    if (theirs < 0)
        std::printf("  %-28s %8.3f s   (the tool is not installed or failed)\n", what, ours);
    else
        std::printf("  %-28s %8.3f s   tool %8.3f s   %6.2fx  (aim %s)\n", what, ours, theirs,
                    ours > 0 ? theirs / ours : 0.0, aim);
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
    const int count = std::max(1, argc > 1 ? std::atoi(argv[1]) : 10000);
    const int entries = std::max(1, argc > 2 ? std::atoi(argv[2]) : 100000);

    bench::ScratchFolder scratch(QDir::tempPath(), QStringLiteral("multirename"));
    scratch.holdUserData();
    const QString folder = scratch.at(QStringLiteral("names"));
    bench::printLoad("before");
    makeFiles(folder, count);
    const bool rename = haveRename();
    bench::GuiGapProbe gap;
    // The program has its window on the screen when the tools run: the
    // first window's set-up (fonts, style) is not theirs to pay.
    QWidget warm;
    warm.show();
    QCoreApplication::processEvents();

    // The preview: every row computed with a pattern that changes each name.
    MivMultiRenameEngine engine;
    engine.loadTableData(items(folder, count));
    engine.setNamePattern(QStringLiteral("[N]-[C]"));
    engine.setExtPattern(QStringLiteral("[E]"));
    engine.setCounterWidth(5);
    const double previewSeconds = double(bench::fastestNs(3, [&] { engine.updateNameAndExt(); })) / 1e9;
    double previewTool = -1;
    if (rename) {
        previewTool = toolSeconds(folder, QStringLiteral("rename -n 's/\\.txt$/-x.txt/' *.txt >/dev/null"));
        previewTool = std::min(previewTool,
                               toolSeconds(folder, QStringLiteral("rename -n 's/\\.txt$/-x.txt/' *.txt >/dev/null")));
    }

    // The run, as the dialog runs it: on the shared queue, then the rows anew.
    MivMultiRenameWindowController dialog(items(folder, count));
    {
        QEventLoop loop;
        QObject::connect(&dialog, &MivMultiRenameWindowController::occupiedNamesLoaded, &loop, &QEventLoop::quit);
        dialog.reinitData();
        loop.exec();
    }
    dialog.setNamePattern(QStringLiteral("[N]-a"));
    QElapsedTimer clock;
    gap.start();
    clock.start();
    {
        QEventLoop loop;
        QObject::connect(&dialog, &MivMultiRenameWindowController::renameFinished, &loop, &QEventLoop::quit);
        dialog.doRename();
        loop.exec();
    }
    const double runSeconds = bench::seconds(clock);
    const double renameGap = gap.worstMs();
    gap.stop();
    if (!QFileInfo::exists(folder + QStringLiteral("/file-000000-a.txt"))) {
        std::fprintf(stderr, "the run did not rename\n");
        return 1;
    }
    const double runTool = rename ? toolSeconds(folder, QStringLiteral("rename 's/-a\\.txt$/-b.txt/' *.txt")) : -1;

    // Permissions over a tree of entries: 100 folders of files.
    const QString tree = scratch.at(QStringLiteral("tree"));
    const int folders = 100;
    for (int f = 0; f < folders; ++f)
        makeFiles(tree + QStringLiteral("/d%1").arg(f), entries / folders - 1);
    ::sync();
    MivPermsRequest request;
    request.items = {bench::localItem(tree)};
    request.posix = 0750;
    request.option = 3;
    std::unique_ptr<MivPermsApplyWindowController, MivProcessWindowController::Deleter> job(
        new MivPermsApplyWindowController(request));
    bool ended = false;
    gap.start();
    clock.restart();
    job->start([&ended](int) { ended = true; });
    while (!ended)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    const double permsSeconds = bench::seconds(clock);
    const double permsGap = gap.worstMs();
    gap.stop();
    QElapsedTimer chmodClock;
    chmodClock.start();
    const bool chmodDone = bench::run(QStringLiteral("chmod -R 0755 ") + bench::quoted(tree));
    const double chmodSeconds = chmodDone ? bench::seconds(chmodClock) : -1;
    bench::printLoad("after");

    std::printf("multi-rename over %d files, permissions over %d entries\n", count, entries);
    printRatio("preview (rename -n):", previewSeconds, previewTool, ">= 1x");
    printRatio("run (rename):", runSeconds, runTool, ">= 0.5x");
    std::printf("  %-28s %8.1f ms\n", "worst GUI gap of the run:", renameGap);
    printRatio("permissions (chmod -R):", permsSeconds, chmodSeconds, ">= 0.5x");
    std::printf("  %-28s %8.1f ms (aim <= 16 ms)\n", "worst GUI gap of the job:", permsGap);
    return 0;
}
