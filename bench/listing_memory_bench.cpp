// What a listed row costs in memory, part by part, as a panel holds it: a
// folder of many files listed through the item cache with the rows keyed
// on the listing's workers, arranged for one panel, arranged again for a
// second panel on the same listing (sharing its keys, order and index),
// then re-arranged 20 times by other columns and directions. Each figure is
// resident memory (VmRSS) grown since the step before, per row, beside the
// figures before the arena and the shared listing (measured on the program:
// 1,189 B a row for the first panel, about 520 B for the second, and growth
// with every re-sort). Large blocks are given back as the program does
// (plat::fixLargeBlockThreshold).
// Usage: listing_memory_bench [count] (default 100,000 files, made in a
// folder in the temporary folder and removed after).
#include "FileData/Local/MivLocalFileAttributes.h"
#include "FileData/Local/MivLocalFileData.h"
#include "FileData/Local/MivLocalFileDataCache.h"
#include "FileData/Local/StripedLRUCache.h"
#include "FileData/MivFileDataManager.h"
#include "FileData/MivListFilesParams.h"
#include "FileData/MivUpFolderData.h"
#include "FileData/MivUrlFileData.h"
#include "app/panel/MivFilesArrangement.h"
#include "app/panel/MivFilesRowCollector.h"
#include "platform/AllocatorPolicy.h"
#include "platform/PageAllocator.h"
#include "platform/Path.h"
#include "support/BenchHarness.h"
#include "support/RunConditions.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <malloc.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

// Before: the program's own figures, per row of 100,000.
constexpr double kBeforeFirstPanel = 1189;
constexpr double kBeforeSecondPanel = 520;

// The heap chunk glibc's malloc gives a request of that many bytes (64-bit:
// an 8-byte header, 16-byte steps, 32 at least).
double chunkBytes(std::size_t request)
{
    return double(std::max<std::size_t>(32, (request + 8 + 15) & ~std::size_t(15)));
}

// Bytes the allocator has handed out (with their chunks' headers).
std::size_t heapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

// What the items and their cache entries are made of, per row, from the
// sizes of their parts (each in its heap chunk), beside what the heap and
// the process hold: the difference is what the allocator keeps free.
void printItemBreakdown(const QList<MivFileDataPtr>& items, std::size_t heapGrowth, long residentGrowthKiB)
{
    const double rows = double(items.size());
    double names = 0;
    double entries = 0;
    for (const MivFileDataPtr& item : items) {
        const QString name = item->name();
        // A QString's data: its header, then the text with a terminating null.
        names += chunkBytes(sizeof(QArrayData) + sizeof(char16_t) * std::size_t(name.size() + 1));
        entries += chunkBytes(StripedLRUCache<MivFileDataPtr>::entryBytes(std::size_t(name.toUtf8().size())));
    }
    // make_shared puts the object behind a count block of 16 bytes.
    const double item = chunkBytes(sizeof(MivLocalFileData) + 16);
    // A listing batch's snapshots share one block: its header and count
    // block spread over the batch.
    const double batch = double(MivLocalFileData::kListingBatchSize);
    const double snapshot = chunkBytes(std::size_t(batch) * sizeof(MivLocalFileAttributes) + 24) / batch;
    const double tables = double(StripedLRUCache<MivFileDataPtr>::tableBytes(MivLocalFileDataCache::kCapacity)) / rows;
    const double list = double(sizeof(MivFileDataPtr));
    const double sum = item + names / rows + snapshot + entries / rows + list + tables;
    std::printf("  where the listing's bytes go (B/row)\n");
    std::printf("    %-50s %9.0f\n", "item with its count block", item);
    std::printf("    %-50s %9.1f\n", "name text", names / rows);
    std::printf("    %-50s %9.1f\n", "status snapshot (its share of its batch's block)", snapshot);
    std::printf("    %-50s %9.1f\n", "item cache entry", entries / rows);
    std::printf("    %-50s %9.0f\n", "the listing's pointer to the item", list);
    std::printf("    %-50s %9.1f\n", "item cache bucket tables (made whole)", tables);
    std::printf("    %-50s %9.1f\n", "sum of the parts", sum);
    std::printf("    %-50s %9.1f\n", "heap handed out (malloc's count)", double(heapGrowth) / rows);
    std::printf("    %-50s %9.1f\n", "resident, beyond what the heap handed out",
                double(residentGrowthKiB) * 1024.0 / rows - double(heapGrowth) / rows);
}

// What the rows hold, without the freed arrays the allocator keeps mapped
// for a while for the next re-sort (up to 64 MiB): those go back to the
// kernel a second and a half later in the program.
long residentKiB()
{
    plat::releaseKeptPages();
    return bench::residentBytes() / 1024;
}

} // namespace

int main(int argc, char** argv)
{
    bench::printRunConditions(argc, argv);
    plat::fixLargeBlockThreshold();
    QCoreApplication app(argc, argv);
    MivFileDataManager::registerHooks();
    const int count = argc > 1 ? std::atoi(argv[1]) : 100000;
    // Empty files: only the names and the items count here.
    bench::FileFolder files(
        count,
        [](int i) { return (i % 3 == 0 ? QStringLiteral("Report-%1.txt") : QStringLiteral("file-%1.dat")).arg(i); },
        [](int) { return QByteArray(); });
    const QString folder = files.path();
    const auto dir = MivUrlFileData::createWithURL<MivLocalFileData>(plat::Path::toFileQUrl(folder));
    const MivFilesSorter byName = [] {
        MivFilesSorter sorter = MivFilesSorter::fromSettings();
        sorter.setSortCriteria(
            {plat::SortCriterion{QStringLiteral("name"), true, plat::SortCriterion::Comparison::LocalizedStandard}});
        return sorter;
    }();

    const long start = residentKiB();
    const std::size_t heapAtStart = heapInUse();
    MivListFilesParams params(byName.sortCriteria().first(), true);
    QList<MivFileDataPtr> items;
    const std::uint64_t trimsBefore = plat::heapTrimsRun();
    dir->listElementsToArray(items, params, {}, nullptr);
    // The listing's free heap pages go back once listings have been quiet
    // for a moment: read before and after.
    const long listedUntrimmed = residentKiB();
    QElapsedTimer waited;
    waited.start();
    while (plat::heapTrimsRun() == trimsBefore && waited.elapsed() < 10000)
        QThread::msleep(20);
    const long listed = residentKiB();
    const std::size_t heapListed = heapInUse() - heapAtStart;
    MivFilesArrangementPtr first = MivFilesArrangement::make(
        byName.makeRows(items), {MivFileData::makeItem<MivUpFolderData>(dir)}, byName, nullptr);
    const long firstPanel = residentKiB();
    // The second panel takes the listing's keyed rows (as a panel that
    // joined the listing does) with its own ".." row.
    MivFilesArrangementPtr second = MivFilesArrangement::make(first->keyedRows(),
                                                              {MivFileData::makeItem<MivUpFolderData>(dir)}, byName, nullptr);
    const long secondPanel = residentKiB();

    const char* columns[] = {"modificationDate", "size", "extenssion", "name"};
    long afterFirstSort = 0;
    for (int round = 0; round < 20; ++round) {
        MivFilesSorter sorter = MivFilesSorter::fromSettings();
        sorter.setSortCriteria(
            {plat::SortCriterion{QString::fromLatin1(columns[round % 4]), round % 3 != 0,
                                 round % 4 == 2 || round % 4 == 3 ? plat::SortCriterion::Comparison::LocalizedStandard
                                                                  : plat::SortCriterion::Comparison::Default}});
        first = MivFilesArrangement::rearranged(first, sorter, nullptr, 0);
        if (round == 0)
            afterFirstSort = residentKiB();
    }
    const long afterSorts = residentKiB();

    const auto perRow = [count](long kib) { return double(kib) * 1024.0 / count; };
    std::printf("listing memory: %d files, one folder, load %.1f (resident memory grown per step)\n", count,
                bench::loadAverage());
    std::printf("  %-52s %9s %9s %9s\n", "", "MiB", "B/row", "before");
    std::printf("  %-52s %9.1f %9.0f\n", "items with the item cache (the listing)", (listed - start) / 1024.0,
                perRow(listed - start));
    std::printf("  %-52s %9.1f %9.0f\n", "  free heap pages held until the trim after it",
                (listedUntrimmed - listed) / 1024.0, perRow(listedUntrimmed - listed));
    printItemBreakdown(items, heapListed, listed - start);
    std::printf("  %-52s %9.1f %9.0f\n", "  + keys, index and order for the first panel",
                (firstPanel - listed) / 1024.0, perRow(firstPanel - listed));
    std::printf("  %-52s %9.1f %9.0f %9.0f   (aim: 40 MiB)\n", "first panel in all", (firstPanel - start) / 1024.0,
                perRow(firstPanel - start), kBeforeFirstPanel);
    std::printf("  %-52s %9.1f %9.0f %9.0f   (aim: 10 MiB)\n", "second panel on the same listing",
                (secondPanel - firstPanel) / 1024.0, perRow(secondPanel - firstPanel), kBeforeSecondPanel);
    std::printf("  %-52s %9.1f\n", "first re-sort (the panel's own keys for a new column)",
                (afterFirstSort - secondPanel) / 1024.0);
    std::printf("  %-52s %9.1f             (aim: flat)\n", "19 more re-sorts", (afterSorts - afterFirstSort) / 1024.0);
    std::printf("  sizeof(MivLocalFileData) %zu, sizeof(Row) %zu\n", sizeof(MivLocalFileData), sizeof(MivFilesSorter::Row));

    first.reset();
    second.reset();
    items.clear();
    MivLocalFileDataCache::resetForTesting();
    files.remove();
    return 0;
}
