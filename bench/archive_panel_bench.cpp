// A panel entering a large zip, beside `unzip -l` of the same zip from the
// same run: the time from asking the panel's list model to show the zip's
// top (the root made by the plug-in as a panel's populate queue makes it,
// read, filed, listed with the rows keyed, sorted by name) to the rows
// arranged and swapped in on the GUI thread, and the resident memory the
// process grew by for it: as the rows show, and what stays while they are on
// show once the sort's scratch went back. The rows shown are checked to be
// the names unzip lists before anything is timed. Runs alternate between the
// two sides; medians of each. Usage: archive_panel_bench [entries] [runs]
// (defaults 100000, 3). Aims: at most 1.5x `unzip -l`, at most 40 MB kept.
// Run it under `taskset -c 4,5` on a shared machine.
#include "support/ArchiveFixtures.h"
#include "support/BenchHarness.h"
#include "support/RunConditions.h"

#include "FileData/MivFileDataManager.h"
#include "FileData/MivListFilesParams.h"
#include "FileData/MivUpFolderData.h"
#include "app/archives/IMivArchivePlugin.h"
#include "app/panel/MivFilesRowCollector.h"
#include "app/panel/MivFilesTableDataController.h"
#include "app/plugins/MivPluginSource.h"
#include "app/settings/MivContext.h"
#include "platform/AllocatorPolicy.h"
#include "platform/MainDispatcher.h"
#include "platform/NoDestructor.h"
#include "platform/PageAllocator.h"
#include "platform/QtMainDispatcher.h"
#include "platform/Shutdown.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

namespace {

// The zip's root as a panel enters it: the first archive plug-in that
// goes inside.
MivFileDataPtr enter(const MivFileDataPtr& file)
{
    for (const auto& plugin : MivContext::context()->plugins()) {
        if (const auto archive = std::dynamic_pointer_cast<IMivArchivePlugin>(plugin)) {
            if (MivFileDataPtr root = archive->goInside(file))
                return root;
        }
    }
    return nullptr;
}

struct PanelRun
{
    double seconds = -1;
    long grownBytes = 0;
    long settledGrownBytes = 0;
    long heapGrownBytes = 0;
    QList<QByteArray> names;
};

// Enters the zip on a worker, lists its top with the rows keyed as the
// listing hands them out, arranges them there and swaps them in on this
// GUI thread; the memory is read while the rows are still on show.
PanelRun showZip(const QString& zipPath, bool keepNames)
{
    PanelRun run;
    MivFileDataPtr root;
    {
        MivFilesTableDataController model;
        model.setSortCriteria(
            {plat::SortCriterion{QStringLiteral("name"), true, plat::SortCriterion::Comparison::LocalizedStandard}});
        while (model.hasPendingArrangement())
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        bool shown = false;
        QObject::connect(&model, &MivFilesTableDataController::arrangementChanged, [&] { shown = true; });

        const long residentAtStart = bench::residentBytes();
        const long heapAtStart = bench::heapInUseBytes();
        QElapsedTimer clock;
        clock.start();
        std::thread worker([&model, &root, zipPath] {
            const MivFileDataPtr file = MivFileDataManager::makeInstanceForString(zipPath, true);
            root = file ? enter(file) : nullptr;
            if (!root) {
                plat::MainDispatcher::instance()->post([&model] { model.setFiles(QList<MivFileDataPtr>()); });
                return;
            }
            MivFilesRowCollector collector(model.sorter());
            MivListFilesParams params(model.sortCriteria().first(), true);
            QList<MivFileDataPtr> items;
            root->listElementsToArray(items, params, collector.callback(), nullptr);
            MivFilesKeyedRowsPtr rows = collector.rowsFor(items);
            items.clear();
            MivFilesArrangementPtr arranged =
                model.arrangeRows(std::move(rows), {MivFileData::makeItem<MivUpFolderData>(root)});
            plat::MainDispatcher::instance()->post([&model, arranged] { model.setFiles(arranged); });
        });
        while (!shown)
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        run.seconds = clock.nsecsElapsed() / 1e9;
        worker.join();
        run.grownBytes = bench::residentBytes() - residentAtStart;
        run.heapGrownBytes = bench::heapInUseBytes() - heapAtStart;
        // The sort's scratch arrays stay mapped a moment for a re-sort, then
        // go back to the kernel: what stays while the rows are on show.
        plat::releaseKeptPages();
        run.settledGrownBytes = bench::residentBytes() - residentAtStart;
        if (keepNames) {
            for (const MivFileDataPtr& item : model.dataObjects()) {
                if (!item->isUpFolderData())
                    run.names.append(item->name().toUtf8());
            }
        }
        if (!root || model.rowCount() == 0)
            run.seconds = -1;
    }
    if (root)
        root->close();
    return run;
}

} // namespace

int main(int argc, char** argv)
{
    bench::printRunConditions(argc, argv);
    const int count = argc > 1 ? std::max(10, std::atoi(argv[1])) : 100000;
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    QCoreApplication app(argc, argv);
    // Never destroyed: work still running at exit may post to it.
    static plat::NoDestructor<plat::QtMainDispatcher> dispatcher;
    plat::MainDispatcher::install(dispatcher.get());
    // As the program starts: large blocks go back to the system when freed.
    plat::fixLargeBlockThreshold();
    bench::ScratchFolder scratch(QDir::tempPath(), QStringLiteral("archive-panel-bench"));
    scratch.holdUserData();
    MivFileDataManager::registerHooks();
    MivPluginSource::registerWithSettings();
    MivContext::context()->plugins();

    const QString zipPath = scratch.at(QStringLiteral("panel.zip"));
    if (!bench::writeEntriesZip(zipPath, count, bench::archiveEntryPool())) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(zipPath));
        return 1;
    }
    std::printf("a zip of %d entries at the top (%.1f MB)\n", count, QFileInfo(zipPath).size() / 1e6);
    const QStringList unzip{QStringLiteral("unzip"), QStringLiteral("-l"), zipPath};

    // The first run is the one a user meets: the process has not made this
    // memory before, so its growth is the figure for memory.
    PanelRun first = showZip(zipPath, true);
    QList<QByteArray> theirs = bench::unzipListedNames(bench::commandOutput(unzip));
    std::sort(first.names.begin(), first.names.end());
    std::sort(theirs.begin(), theirs.end());
    if (first.seconds < 0 || first.names.size() != count || first.names != theirs) {
        std::fprintf(stderr, "the panel's rows (%lld) differ from unzip's names (%lld)\n",
                     static_cast<long long>(first.names.size()), static_cast<long long>(theirs.size()));
        return 1;
    }
    std::printf("rows shown: the names unzip lists (%d)\n", count);

    bench::printLoad("before");
    std::vector<double> ours;
    std::vector<double> peers;
    for (int i = 0; i < runs; ++i) {
        const PanelRun run = showZip(zipPath, false);
        const double peer = bench::timedCommand(unzip);
        if (run.seconds < 0 || peer < 0) {
            std::fprintf(stderr, "a run failed\n");
            return 1;
        }
        ours.push_back(run.seconds);
        peers.push_back(peer);
    }
    const double ourMedian = bench::median(ours);
    const double peerMedian = bench::median(peers);
    const double ratio = ourMedian / peerMedian;
    const double grownMiB = first.grownBytes / (1024.0 * 1024.0);
    const double settledMiB = first.settledGrownBytes / (1024.0 * 1024.0);
    std::printf("%-24s %7.3f s   %-10s %7.3f s   %.2fx (aim: at most 1.5x)%s\n", "panel shows the zip's top", ourMedian,
                "unzip -l", peerMedian, ratio, ratio > 1.5 ? "   MISSED" : "");
    const bool memoryMissed = first.settledGrownBytes > 40'000'000;
    std::printf("%-24s %7.1f MiB (first run, as the rows show)\n", "resident memory grown", grownMiB);
    std::printf("%-24s %7.1f MiB (first run, the sort's scratch given back; aim: at most 40 MB)%s\n",
                "resident memory kept", settledMiB, memoryMissed ? "   MISSED" : "");
    // Of that, the entries' own data; the rest is what the process pays
    // once (a new thread's heap, pages of code and tables a first use
    // brings in) and free pages the heaps keep.
    std::printf("%-24s %7.1f MiB (first run: what the rows keep)\n", "heap in use grown",
                first.heapGrownBytes / (1024.0 * 1024.0));
    bench::printLoad("after");
    // As the program quits: the pools drain, then there is no main thread.
    plat::shutdownExecutors(plat::WaitClock::now() + std::chrono::seconds(3));
    return 0;
}
