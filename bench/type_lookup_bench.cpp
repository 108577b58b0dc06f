// Types by name: a folder of names without an extension listed sorted by
// kind (and unsorted, which loads every column) beside the same names with
// ".txt", and the lookup of one name through the MIME type table beside
// QMimeDatabase::mimeTypeForFile(name, MatchExtension), which compiles a
// regular expression per call for names without a known suffix. Usage:
// type_lookup_bench [count] (default 50,000 files of each kind, made in a
// folder in the temporary folder and removed after).
//
// Aims: by kind, the names without an extension within 1.5 times the names
// with ".txt"; a lookup at most 2 µs.
#include "FileData/Local/MivLocalFileData.h"
#include "FileData/Local/MivLocalFileDataCache.h"
#include "FileData/MivListFilesParams.h"
#include "FileData/MivMimeTypeTable.h"
#include "FileData/MivUrlFileData.h"
#include "platform/Path.h"
#include "support/BenchHarness.h"
#include "support/RunConditions.h"

#include <QMimeDatabase>
#include <QMimeType>

#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

namespace {

constexpr int kRuns = 3;

qint64 best(const std::function<void()>& body, const std::function<void()>& before = {})
{
    return bench::fastestNs(kRuns, body, before);
}

// count files "file-<i><suffix>", each holding "hello\n".
bench::FileFolder makeFolder(int count, const QString& suffix)
{
    return bench::FileFolder(
        count, [&suffix](int i) { return QStringLiteral("file-%1").arg(i) + suffix; },
        [](int) { return QByteArray("hello\n"); });
}

// A fresh listing (new items) as a panel makes it for the sort order.
qsizetype list(const QString& folder, const std::optional<plat::SortCriterion>& sort)
{
    const auto dir = MivUrlFileData::createWithURL<MivLocalFileData>(plat::Path::toFileQUrl(folder));
    MivListFilesParams params(sort, true);
    QList<MivFileDataPtr> items;
    dir->listElementsToArray(items, params, {}, nullptr);
    return items.size();
}

// Nanoseconds per name of the lookup over the names, best of the runs.
double perName(const QStringList& names, const std::function<QString(const QString&)>& lookup)
{
    qsizetype sink = 0;
    const qint64 total = best([&] {
        for (const QString& name : names)
            sink += lookup(name).size();
    });
    if (sink == 42)
        std::printf(" ");
    return double(total) / double(names.size());
}

} // namespace

int main(int argc, char** argv)
{
    bench::printRunConditions(argc, argv);
    const int count = argc > 1 ? std::atoi(argv[1]) : 50000;
    bench::FileFolder bareFiles = makeFolder(count, QString());
    bench::FileFolder textFiles = makeFolder(count, QStringLiteral(".txt"));
    const QString bare = bareFiles.path();
    const QString text = textFiles.path();
    ::mallopt(M_TRIM_THRESHOLD, 1 << 30);
    const auto fresh = [] { MivLocalFileDataCache::resetForTesting(); };
    const plat::SortCriterion byKind{QStringLiteral("type")};
    const plat::SortCriterion byName{QStringLiteral("name")};
    // Warm the kernel's caches and the table.
    list(bare, byName);
    list(text, byName);
    MivMimeTypeTable::sharedInstance();

    const qint64 bareKind = best([&] { list(bare, byKind); }, fresh);
    const qint64 textKind = best([&] { list(text, byKind); }, fresh);
    const qint64 bareAll = best([&] { list(bare, std::nullopt); }, fresh);
    const qint64 textAll = best([&] { list(text, std::nullopt); }, fresh);
    const qint64 bareName = best([&] { list(bare, byName); }, fresh);

    QStringList bareNames;
    QStringList textNames;
    const int sample = std::min(count, 20000);
    for (int i = 0; i < sample; ++i) {
        bareNames << QStringLiteral("file-%1").arg(i);
        textNames << QStringLiteral("file-%1.txt").arg(i);
    }
    const MivMimeTypeTable& table = MivMimeTypeTable::sharedInstance();
    const QMimeDatabase database;
    const auto byTable = [&](const QString& name) { return table.mimeTypeNameForFileName(name); };
    const auto byQt = [&](const QString& name) {
        return database.mimeTypeForFile(name, QMimeDatabase::MatchExtension).name();
    };
    const QStringList qtNames = bareNames.mid(0, std::min<qsizetype>(bareNames.size(), 2000));
    const double tableBare = perName(bareNames, byTable);
    const double tableText = perName(textNames, byTable);
    const double qtBare = perName(qtNames, byQt);
    const double qtText = perName(textNames, byQt);

    std::printf("types by name: %d files of each kind, %u processors, table %s\n", count,
                std::thread::hardware_concurrency(), table.isComplete() ? "complete" : "INCOMPLETE (asks Qt)");
    std::printf("  listing sorted by kind, no extension  %8.1f ms\n", bareKind / 1e6);
    std::printf("  listing sorted by kind, \".txt\"        %8.1f ms\n", textKind / 1e6);
    std::printf("  ratio no extension / \".txt\"          %8.2fx   (aim: at most 1.50x)\n", double(bareKind) / double(textKind));
    std::printf("  listing unsorted (all columns), no ext %7.1f ms\n", bareAll / 1e6);
    std::printf("  listing unsorted (all columns), .txt  %8.1f ms\n", textAll / 1e6);
    std::printf("  listing sorted by name, no extension  %8.1f ms   (no type asked: the floor)\n", bareName / 1e6);
    std::printf("  lookup per name, no extension: table %7.0f ns, QMimeDatabase %8.0f ns  (aim: table at most 2000 ns)\n",
                tableBare, qtBare);
    std::printf("  lookup per name, \".txt\":       table %7.0f ns, QMimeDatabase %8.0f ns\n", tableText, qtText);
    std::printf("  baseline: %d names without extension through QMimeDatabase alone would take %.0f ms\n", count,
                qtBare * count / 1e6);

    MivLocalFileDataCache::resetForTesting();
    bareFiles.remove();
    textFiles.remove();
    return 0;
}
