// Calculating every folder's size in a panel (its view offscreen, footer
// included) over a tree of many files in many folders, beside `du -sb` of
// the same tree, while a 1 ms precise timer on the GUI thread records the
// longest gap between its ticks. Aims: within 1.2x `du -sb`; gap <= 16 ms.
// Usage: folder_sizes_bench [files] [folders]   (default 100,000 in 1,000)
#include "support/BenchHarness.h"
#include "support/GuiGapProbe.h"
#include "support/PanelBenchSide.h"
#include "support/RunConditions.h"

#include "FileData/MivFileData.h"
#include "FileData/MivFileDataManager.h"
#include "app/panel/MivFilesViewController.h"
#include "app/settings/MivContextEntry.h"
#include "platform/MainDispatcher.h"
#include "platform/Path.h"
#include "platform/QtMainDispatcher.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QWidget>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

// Files of 0 to 8,191 bytes, made sparse: their apparent sizes are what is
// summed, and writing the bytes would only slow the set-up.
qint64 makeTree(const QString& root, int files, int folders)
{
    qint64 total = 0;
    for (int f = 0; f < folders; ++f) {
        const QString folder = root + QStringLiteral("/d%1").arg(f);
        QDir().mkpath(folder);
        const QByteArray base = plat::Path::toNative(folder) + "/f";
        // The first files % folders folders take one file more, so the counts add up to exactly
        // files: 10 files in 3 folders are split 4, 3 and 3.
        const int inFolder = files / folders + (f < files % folders ? 1 : 0);
        for (int i = 0; i < inFolder; ++i) {
            const QByteArray name = base + QByteArray::number(i);
            const int fd = ::open(name.constData(), O_CREAT | O_WRONLY | O_TRUNC | O_CLOEXEC, 0644);
            if (fd < 0) {
                std::perror("open");
                std::exit(1);
            }
            // The size follows from the two indexes alone, so each run with the same arguments
            // builds the same tree. Folder 1, file 1 gives 7919 + 104729 = 112648, and 112648 %
            // 8192 = 6152 bytes.
            const off_t size = (f * 7919 + i * 104729) % 8192;
            if (::ftruncate(fd, size) != 0) {
                std::perror("ftruncate");
                std::exit(1);
            }
            // Sums file lengths only, nothing for the folders themselves. main waits for the
            // panel's total to equal this sum exactly.
            total += size;
            ::close(fd);
        }
    }
    ::sync();
    return total;
}

// A folder counts as done when it is no longer calculating and its size is not negative; 0 is a
// valid result, as for a folder that got no files. An empty list would pass at once, which main
// rules out by checking the folder count first.
bool allKnown(const QList<MivFileDataPtr>& folders)
{
    return std::all_of(folders.cbegin(), folders.cend(),
                       [](const MivFileDataPtr& folder) { return !folder->calculatingSize() && folder->size() >= 0; });
}

} // namespace

int main(int argc, char** argv)
{
    bench::printRunConditions(argc, argv);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // The platform is chosen while this object is constructed, so the variable has to be set
    // before it. The 0 passed to setenv keeps a platform already given in the environment.
    QApplication app(argc, argv);
    // Static, so the installed pointer stays valid while main's locals, the panel among them, are
    // destroyed.
    static plat::QtMainDispatcher mainThread;
    plat::MainDispatcher::install(&mainThread);
    MivFileDataManager::registerHooks();
    // atoi gives 0 for text that is no number, which the lower bound turns into 1. For the folder
    // count this also keeps makeTree from dividing by zero.
    const int files = std::max(1, argc > 1 ? std::atoi(argv[1]) : 100000);
    const int folderCount = std::max(1, argc > 2 ? std::atoi(argv[2]) : 1000);

    bench::ScratchFolder scratch(QDir::tempPath(), QStringLiteral("folder-sizes"));
    const QString root = scratch.at(QStringLiteral("tree"));
    bench::printLoad("before");
    const qint64 expected = makeTree(root, files, folderCount);
    // Both sides read a warm cache: one untimed pass first.
    bench::run(QStringLiteral("du -sb ") + bench::quoted(root) + QStringLiteral(" > /dev/null"));

    auto panel = MivFilesViewController::create();
    auto state = std::make_shared<MivContextEntry>();
    state->setLoaded(true);
    panel->setEntry(state);
    QWidget* view = panel->panelView();
    view->resize(800, 600);
    view->show();
    if (!bench::listInPanel(panel.get(), MivFileDataManager::makeInstanceForString(root, true))) {
        std::fprintf(stderr, "the tree did not list\n");
        return 1;
    }
    QList<MivFileDataPtr> folders;
    for (const MivFileDataPtr& item : panel->files()) {
        if (item->folder() && !item->isUpFolderData())
            folders.append(item);
    }
    // A short listing would let the wait below check fewer folders than were made, so it ends the
    // run here.
    if (folders.size() != folderCount) {
        std::fprintf(stderr, "%lld folders listed, %d made\n", qlonglong(folders.size()), folderCount);
        return 1;
    }

    bench::GuiGapProbe gap;

    QElapsedTimer clock;
    // The probe starts before the command, so a long synchronous part of the call shows up as a
    // gap too.
    gap.start();
    clock.start();
    QElapsedTimer callClock;
    callClock.start();
    panel->calculateAllFoldersSizes();
    const qint64 callNs = callClock.nsecsElapsed();
    // Both conditions are needed: the items may all have their sizes while the footer's total
    // still lags behind. Events are handled here in slices of up to 5 ms, which also lets the
    // probe's timer tick; after ten minutes the run gives up.
    while (!allKnown(folders) || panel->total().counters().foldersSize != expected) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (clock.elapsed() > 600000) {
            std::fprintf(stderr, "the sizes did not arrive (%lld of %lld bytes)\n",
                         qlonglong(panel->total().counters().foldersSize), qlonglong(expected));
            return 1;
        }
    }
    const double panelSeconds = bench::seconds(clock);
    // Stopped before du runs, because waiting for that process blocks this thread and would be
    // recorded as a gap.
    gap.stop();

    QElapsedTimer duClock;
    duClock.start();
    // The time taken includes starting the process. The output is discarded, so du's sum is not
    // compared with the panel's.
    if (!bench::run(QStringLiteral("du -sb ") + bench::quoted(root) + QStringLiteral(" > /dev/null"))) {
        std::fprintf(stderr, "du -sb failed\n");
        return 1;
    }
    const double duSeconds = bench::seconds(duClock);
    bench::printLoad("after");

    std::printf("all folder sizes of %d files in %d folders (%lld bytes)\n", files, folderCount, qlonglong(expected));
    std::printf("  panel:         %8.3f s\n", panelSeconds);
    std::printf("  du -sb:        %8.3f s\n", duSeconds);
    std::printf("  ratio:         %8.2fx  (aim <= 1.2x)\n", duSeconds > 0 ? panelSeconds / duSeconds : 0.0);
    std::printf("  worst GUI gap: %8.1f ms (aim <= 16 ms)\n", gap.worstMs());
    std::printf("  of it, the command's own call: %.1f ms\n", double(callNs) / 1e6);
    panel.reset();
    return 0;
}
