// One letter typed into the quick filter of a panel that shows a folder of
// many files: the arrangement the model's worker makes for it (the rows
// filtered, the order and keys kept), timed on this thread, and the whole
// round from the request to the filtered rows on show. Beside them, from
// the same run, a plain loop that asks every name whether it holds the
// letter, ignoring case (QString::contains), on one thread.
// Each mode of the filter is timed with one letter; "é" shows a letter
// that needs the diacritic-insensitive comparison.
// Aim: one letter (mode "contains", the default) at most 50 ms on the
// worker (85 ms before).
// Usage: quick_filter_bench [files]   (default 100,000)
#include "support/BenchHarness.h"
#include "support/RunConditions.h"

#include "FileData/Local/MivLocalFileData.h"
#include "FileData/Local/MivLocalFileDataCache.h"
#include "FileData/MivFileDataManager.h"
#include "FileData/MivListFilesParams.h"
#include "FileData/MivUpFolderData.h"
#include "FileData/MivUrlFileData.h"
#include "app/panel/MivFilesArrangement.h"
#include "app/panel/MivFilesRowCollector.h"
#include "app/panel/MivFilesTableDataController.h"
#include "app/panel/MivFileSearchData.h"
#include "platform/AllocatorPolicy.h"
#include "platform/MainDispatcher.h"
#include "platform/Path.h"
#include "platform/QtMainDispatcher.h"
#include "platform/WorkerPool.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdio>
#include <cstdlib>

namespace {

constexpr int kRuns = 7;
constexpr double kBeforeMs = 85;

struct Mode
{
    const char* label;
    int option;
    const char* phrase;
};

} // namespace

int main(int argc, char** argv)
{
    bench::printRunConditions(argc, argv);
    plat::fixLargeBlockThreshold();
    QCoreApplication app(argc, argv);
    static plat::QtMainDispatcher mainThread;
    plat::MainDispatcher::install(&mainThread);
    MivFileDataManager::registerHooks();
    const int count = std::max(10, argc > 1 ? std::atoi(argv[1]) : 100000);
    bench::FileFolder files(count, [](int i) {
        return (i % 3 == 0 ? QStringLiteral("Report-%1.txt") : QStringLiteral("file-%1.dat")).arg(i);
    });

    // Listed as a panel lists: rows keyed during the listing, then arranged.
    MivFilesTableDataController model;
    const auto dir = MivUrlFileData::createWithURL<MivLocalFileData>(plat::Path::toFileQUrl(files.path()));
    MivFilesRowCollector collector(model.sorter());
    MivListFilesParams params(model.sortCriteria().first(), true);
    QList<MivFileDataPtr> items;
    dir->listElementsToArray(items, params, collector.callback(), nullptr);
    const MivFilesArrangementPtr listed =
        model.arrangeRows(collector.rowsFor(items), {MivFileData::makeItem<MivUpFolderData>(dir)});
    model.setFiles(listed);
    while (model.hasPendingArrangement())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);

    // The baseline: every name asked for the letter, case ignored.
    qsizetype plainMatches = 0;
    const qint64 plainNs = bench::fastestNs(kRuns, [&] {
        plainMatches = 0;
        for (const MivFileDataPtr& item : items)
            plainMatches += item->name().contains(QLatin1Char('e'), Qt::CaseInsensitive) ? 1 : 0;
    });

    const Mode modes[] = {
        {"contains \"e\" (the default)", MivFileSearchData::Contains, "e"},
        {"begins with \"r\"", MivFileSearchData::BeginsWith, "r"},
        {"ends with \"t\"", MivFileSearchData::EndsWith, "t"},
        {"wildcard \"*e*\"", MivFileSearchData::WildcardMatches, "*e*"},
        {"expression \".*e.*\"", MivFileSearchData::RegExpMatches, ".*e.*"},
        {"contains \"\u00e9\"", MivFileSearchData::Contains, "\u00e9"},
    };
    bench::printLoad("before");
    std::printf("quick filter on %d files, %d processors, fastest of %d\n", count, plat::WorkerPool::width(), kRuns);
    std::printf("  %-34s %9.1f ms  (%lld names hold \"e\")\n", "plain loop, QString::contains", plainNs / 1e6,
                qlonglong(plainMatches));
    double containsMs = 0;
    for (const Mode& mode : modes) {
        const MivFileSearchData request(QString::fromUtf8(mode.phrase), mode.option);
        const MivFilePredicatePtr predicate = request.createPredicateForField(QStringLiteral("self.name"));
        qsizetype shownRows = 0;
        // What the model's worker does for the request.
        const qint64 workerNs = bench::fastestNs(kRuns, [&] {
            const auto filtered =
                MivFilesArrangement::rearranged(listed, model.sorter(), predicate, listed->keyGeneration());
            shownRows = filtered->count();
        });
        // The round through the model: the request to the rows on show.
        const qint64 roundNs = bench::fastestNs(
            kRuns,
            [&] {
                model.applyFilterRequest(&request);
                while (model.hasPendingArrangement())
                    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
            },
            [&] {
                model.applyFilterRequest(nullptr);
                while (model.hasPendingArrangement())
                    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
            });
        if (mode.option == MivFileSearchData::Contains && containsMs == 0)
            containsMs = workerNs / 1e6;
        std::printf("  %-34s %9.1f ms on the worker, %.1f ms to the rows on show (%lld rows, %.1fx the loop)\n",
                    mode.label, workerNs / 1e6, roundNs / 1e6, qlonglong(shownRows),
                    double(workerNs) / double(plainNs));
    }
    std::printf("  one letter on the worker: %.1f ms (before %.0f ms; aim at most 50 ms)\n", containsMs, kBeforeMs);
    bench::printLoad("after");
    model.setFiles(MivFilesArrangementPtr());
    items.clear();
    MivLocalFileDataCache::resetForTesting();
    files.remove();
    plat::MainDispatcher::install(nullptr);
    return 0;
}
