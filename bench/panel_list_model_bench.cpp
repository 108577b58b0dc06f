// A panel's list model filled from a folder of many files, sorted by name,
// beside what any listing must do at least: a getdents64 + statx loop over
// the folder plus a sort of the names with the same collation. While the
// model fills, a 1 ms timer runs on the GUI thread and the longest gap
// between its ticks is kept: the GUI thread must never stall. Usage:
// panel_list_model_bench [count] (default 100,000 files, made in a folder in
// the temporary folder and removed after).
//
// Aims: the model at most 1.5 times the loop and sort; the worst timer gap
// at most 16 ms.
#include "FileData/Local/MivLocalFileData.h"
#include "FileData/Local/MivLocalFileDataCache.h"
#include "FileData/MivFileDataManager.h"
#include "FileData/MivListFilesParams.h"
#include "FileData/MivUpFolderData.h"
#include "FileData/MivUrlFileData.h"
#include "app/panel/MivFilesRowCollector.h"
#include "app/panel/MivFilesTableDataController.h"
#include "platform/Collator.h"
#include "platform/MainDispatcher.h"
#include "platform/Path.h"
#include "platform/QtMainDispatcher.h"
#include "platform/WorkerPool.h"
#include "support/BenchHarness.h"
#include "support/GuiGapProbe.h"
#include "support/RunConditions.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <malloc.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <thread>
#include <vector>

namespace {

constexpr int kRuns = 5;

qint64 cpuNs(clockid_t clock)
{
    timespec now{};
    ::clock_gettime(clock, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// The least a sorted listing does: read the folder and each entry's status,
// then sort the names by the panel's collation (keys made once per name).
long plainLoopAndSort(const QByteArray& folder)
{
    std::vector<std::pair<QByteArray, QString>> names;
    const auto keep = [&](const char* name) { names.emplace_back(QByteArray(), QString::fromUtf8(name)); };
    if (bench::readEntriesWithStatus(folder, keep) < 0)
        return -1;
    const plat::Collator& collator = plat::Collator::localizedStandard();
    for (auto& entry : names)
        entry.first = collator.sortKey(entry.second);
    std::sort(names.begin(), names.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    return long(names.size());
}

struct ModelRun
{
    qint64 ns = 0;
    qint64 worstGapNs = 0;
    int rows = 0;
    qint64 cpuNs = 0;          // processor time of every thread, request to rows on show
    qint64 worstGuiStepNs = 0; // the GUI thread's own longest run between two ticks
    double worstGapOwnMs = 0;  // within the worst gap: the GUI thread's own work
    double worstGapWaitMs = 0; // and its wait for a processor
    qint64 listNs = 0;         // listing with the rows keyed on its workers
    qint64 arrangeNs = 0;      // sort, filter and path index
};

// Lists the folder on a worker as the panel does (rows keyed during the
// listing, then sorted and filtered there) and swaps the result into the
// model on this GUI thread, timing from the request to the rows on show.
ModelRun fillModel(const QString& folder)
{
    MivFilesTableDataController model;
    model.setSortCriteria(
        {plat::SortCriterion{QStringLiteral("name"), true, plat::SortCriterion::Comparison::LocalizedStandard}});
    while (model.hasPendingArrangement())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);

    ModelRun run;
    QElapsedTimer clock;
    bool shown = false;
    bench::GuiGapProbe gap;
    QObject::connect(&model, &MivFilesTableDataController::arrangementChanged, [&] { shown = true; });

    gap.start();
    const qint64 cpuAtStart = cpuNs(CLOCK_PROCESS_CPUTIME_ID);
    clock.start();
    std::thread worker([&model, &run, folder] {
        QElapsedTimer phase;
        phase.start();
        const auto dir = MivUrlFileData::createWithURL<MivLocalFileData>(plat::Path::toFileQUrl(folder));
        MivFilesRowCollector collector(model.sorter());
        MivListFilesParams params(model.sortCriteria().first(), true);
        QList<MivFileDataPtr> items;
        dir->listElementsToArray(items, params, collector.callback(), nullptr);
        MivFilesKeyedRowsPtr rows = collector.rowsFor(items);
        run.listNs = phase.nsecsElapsed();
        phase.restart();
        MivFilesArrangementPtr arranged =
            model.arrangeRows(std::move(rows), {MivFileData::makeItem<MivUpFolderData>(dir)});
        run.arrangeNs = phase.nsecsElapsed();
        plat::MainDispatcher::instance()->post([&model, arranged] { model.setFiles(arranged); });
    });
    while (!shown)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    run.ns = clock.nsecsElapsed();
    run.cpuNs = cpuNs(CLOCK_PROCESS_CPUTIME_ID) - cpuAtStart;
    // One more tick shows whether the swap itself stalled the loop.
    const qint64 ticksAtSwap = gap.ticks();
    while (gap.ticks() == ticksAtSwap)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    gap.stop();
    worker.join();
    run.rows = model.rowCount();
    run.worstGapNs = gap.worstNs();
    run.worstGuiStepNs = qint64(gap.worstOwnMs() * 1e6);
    run.worstGapOwnMs = gap.worstGapOwnMs();
    run.worstGapWaitMs = gap.worstGapWaitMs();
    return run;
}

} // namespace

int main(int argc, char** argv)
{
    bench::printRunConditions(argc, argv);
    QCoreApplication app(argc, argv);
    plat::QtMainDispatcher dispatcher;
    plat::MainDispatcher::install(&dispatcher);
    MivFileDataManager::registerHooks();

    const int count = argc > 1 ? std::atoi(argv[1]) : 100000;
    // Mixed case and numbers, so the collation has work to do.
    bench::FileFolder files(count, [](int i) {
        return (i % 3 == 0 ? QStringLiteral("Report-%1.txt") : QStringLiteral("file-%1.dat")).arg(i);
    });
    const QString folder = files.path();
    const QByteArray nativeFolder = files.nativePath();
    // Freed memory stays with the allocator (large blocks too), so runs after
    // the first show the work rather than the kernel handing out fresh pages.
    ::mallopt(M_TRIM_THRESHOLD, 1 << 30);
    ::mallopt(M_MMAP_THRESHOLD, 1 << 30);

    // Warm the kernel's caches and the allocator.
    const long plainCount = plainLoopAndSort(nativeFolder);
    fillModel(folder);

    const qint64 plainNs = bench::fastestNs(kRuns, [&] { plainLoopAndSort(nativeFolder); });
    ModelRun fresh;
    fresh.ns = -1;
    ModelRun cached;
    cached.ns = -1;
    qint64 worstGap = 0;
    qint64 worstGuiStep = 0;
    std::vector<qint64> roundGaps;
    std::vector<std::pair<double, double>> roundSplits;
    for (int run = 0; run < kRuns; ++run) {
        MivLocalFileDataCache::resetForTesting();
        const ModelRun made = fillModel(folder);
        const ModelRun again = fillModel(folder);
        roundGaps.push_back(made.worstGapNs);
        roundGaps.push_back(again.worstGapNs);
        roundSplits.emplace_back(made.worstGapOwnMs, made.worstGapWaitMs);
        roundSplits.emplace_back(again.worstGapOwnMs, again.worstGapWaitMs);
        worstGap = std::max({worstGap, made.worstGapNs, again.worstGapNs});
        worstGuiStep = std::max({worstGuiStep, made.worstGuiStepNs, again.worstGuiStepNs});
        if (fresh.ns < 0 || made.ns < fresh.ns)
            fresh = made;
        if (cached.ns < 0 || again.ns < cached.ns)
            cached = again;
    }

    const double load = bench::loadAverage();
    std::printf("panel list model: %d files in %s, %d processors (load %.1f), best of %d\n", count,
                folder.toLocal8Bit().constData(), plat::WorkerPool::width(), load, kRuns);
    std::printf("  getdents64 + statx + name sort  %8.1f ms  (%ld entries)\n", plainNs / 1e6, plainCount);
    std::printf("  model filled, new items         %8.1f ms  (%d rows; processor time %.1f ms)\n", fresh.ns / 1e6,
                fresh.rows, fresh.cpuNs / 1e6);
    std::printf("    of which listing + row keys   %8.1f ms, sort + index %.1f ms\n", fresh.listNs / 1e6,
                fresh.arrangeNs / 1e6);
    std::printf("  model filled, cached items      %8.1f ms  (processor time %.1f ms)\n", cached.ns / 1e6,
                cached.cpuNs / 1e6);
    std::printf("    of which listing + row keys   %8.1f ms, sort + index %.1f ms\n", cached.listNs / 1e6,
                cached.arrangeNs / 1e6);
    std::printf("  ratio new items / loop + sort   %8.2fx   (aim: at most 1.50x)\n",
                double(fresh.ns) / double(plainNs));
    std::printf("  ratio cached / loop + sort      %8.2fx\n", double(cached.ns) / double(plainNs));
    std::printf("  worst GUI timer gap (1 ms)      %8.1f ms  (aim: at most 16 ms in every round)\n", worstGap / 1e6);
    std::printf("    each round, new then cached  ");
    for (const qint64 gap : roundGaps)
        std::printf(" %.1f", gap / 1e6);
    std::printf(" ms\n");
    // Where each round's worst gap went: the GUI thread's own work, which
    // the model can cut, and its wait for a processor, which is the load.
    std::printf("    of each, own work / waiting    ");
    for (const auto& [own, waited] : roundSplits)
        std::printf(" %.1f/%.1f", own, waited);
    std::printf(" ms\n");
    std::printf("    GUI thread's longest own step %8.1f ms\n", worstGuiStep / 1e6);

    MivLocalFileDataCache::resetForTesting();
    files.remove();
    plat::MainDispatcher::install(nullptr);
    return 0;
}
