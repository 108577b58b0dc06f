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
#include "FileData/Local/MivOsxFileData.h"
#include "FileData/Local/MivOsxFileDataCache.h"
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

#include <QCoreApplication>

#include <malloc.h>

#include <cstdio>
#include <cstdlib>

namespace {

// Before: the program's own figures, per row of 100,000.
constexpr double kBeforeFirstPanel = 1189;
constexpr double kBeforeSecondPanel = 520;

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
    const auto dir = MivUrlFileData::createWithURL<MivOsxFileData>(plat::Path::toFileQUrl(folder));
    const MivFilesSorter byName = [] {
        MivFilesSorter sorter = MivFilesSorter::fromSettings();
        sorter.setSortDescriptors({plat::SortDescriptor{QStringLiteral("name"), true,
                                                        plat::SortDescriptor::Comparison::LocalizedStandard}});
        return sorter;
    }();

    const long start = residentKiB();
    MivListFilesParams params(byName.sortDescriptors().first(), true);
    QList<MivFileDataPtr> items;
    dir->listElementsToArray(items, params, {}, nullptr);
    const long listed = residentKiB();
    {
        struct mallinfo2 info = mallinfo2();
        std::fprintf(stderr, "arena %zu in use %zu free %zu mmap %zu\n", info.arena, info.uordblks, info.fordblks, info.hblkhd);
    }
    MivFilesArrangementPtr first = MivFilesArrangement::make(byName.makeRows(items),
                                                             {MivFileData::makeItem<MivUpFolderData>(dir)}, byName, nullptr);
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
        sorter.setSortDescriptors({plat::SortDescriptor{QString::fromLatin1(columns[round % 4]), round % 3 != 0,
                                                        round % 4 == 2 || round % 4 == 3
                                                            ? plat::SortDescriptor::Comparison::LocalizedStandard
                                                            : plat::SortDescriptor::Comparison::Default}});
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
    std::printf("  %-52s %9.1f %9.0f\n", "  + keys, index and order for the first panel", (firstPanel - listed) / 1024.0,
                perRow(firstPanel - listed));
    std::printf("  %-52s %9.1f %9.0f %9.0f   (aim: 40 MiB)\n", "first panel in all", (firstPanel - start) / 1024.0,
                perRow(firstPanel - start), kBeforeFirstPanel);
    std::printf("  %-52s %9.1f %9.0f %9.0f   (aim: 10 MiB)\n", "second panel on the same listing",
                (secondPanel - firstPanel) / 1024.0, perRow(secondPanel - firstPanel), kBeforeSecondPanel);
    std::printf("  %-52s %9.1f\n", "first re-sort (the panel's own keys for a new column)",
                (afterFirstSort - secondPanel) / 1024.0);
    std::printf("  %-52s %9.1f             (aim: flat)\n", "19 more re-sorts", (afterSorts - afterFirstSort) / 1024.0);
    std::printf("  sizeof(MivOsxFileData) %zu, sizeof(Row) %zu\n", sizeof(MivOsxFileData), sizeof(MivFilesSorter::Row));

    first.reset();
    second.reset();
    items.clear();
    MivOsxFileDataCache::resetForTesting();
    files.remove();
    return 0;
}
