// A saved search's name query over a tree of empty files (default 100,000
// entries in 100 folders), beside `find -name` in the same run:
//   - the query alone: read from the saved-search file's text and run by
//     the file search's walk (aim: at least half as fast as find);
//   - the folder's whole refresh: the file read, the walk, an item made
//     and watched for each of the results (printed only).
// Each figure is the fastest of three runs; the files stay in the page
// cache between runs, as they are for find.
// Usage: saved_search_bench [entries]
#include "support/BenchHarness.h"
#include "support/RunConditions.h"

#include "FileData/MivFileDataManager.h"
#include "app/search/MivSavedSearchQuery.h"
#include "app/search/MivTagQueryResolver.h"
#include "app/search/MivSavedSearchData.h"
#include "platform/MainDispatcher.h"
#include "platform/Path.h"
#include "platform/QtMainDispatcher.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

double bestSeconds(const std::function<void()>& body) { return double(bench::fastestNs(3, body)) / 1e9; }

} // namespace

int main(int argc, char** argv)
{
    bench::printRunConditions(argc, argv);
    QCoreApplication app(argc, argv);
    static plat::QtMainDispatcher mainThread;
    plat::MainDispatcher::install(&mainThread);
    MivFileDataManager::registerHooks();
    const int entries = std::max(100, argc > 1 ? std::atoi(argv[1]) : 100000);

    bench::ScratchFolder scratch(QDir::tempPath(), QStringLiteral("saved-search-bench"));
    const QString names = scratch.at(QStringLiteral("names"));
    for (int i = 0; i < 100; ++i) {
        if (!bench::makeEmptyFiles(names + QStringLiteral("/g%1").arg(i), entries / 100))
            return 1;
    }
    const QString rawQuery = QStringLiteral("kMDItemFSName == \"*0042*\"");
    const QString searchFile = scratch.at(QStringLiteral("names.savedSearch"));
    {
        QFile file(searchFile);
        if (!file.open(QIODevice::WriteOnly))
            return 1;
        file.write(
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict><key>RawQuery</key><string>"
            + rawQuery.toHtmlEscaped().toUtf8()
            + "</string><key>RawQueryDict</key><dict><key>SearchScopes</key><array><string>"
            + plat::Path::toNative(names) + "</string></array></dict></dict></plist>\n");
    }
    bench::printLoad("before");

    qint64 found = 0;
    const double query = bestSeconds([&] {
        const auto parsed = MivSavedSearchQuery::parse(rawQuery, QDateTime::currentDateTime(), nullptr);
        found = MivTagQueryResolver::sharedInstance()
                    .performMetadataSearchForPredicate(parsed, {names})
                    ->resultCount();
    });
    qint64 shown = 0;
    const double refresh = bestSeconds([&] {
        const auto folder = MivFileData::makeItem<MivSavedSearchData>(plat::Path::toFileQUrl(searchFile),
                                                                               QStringLiteral("names"));
        folder->refresh();
        shown = folder->safeElements().size();
        folder->close();
    });
    bool ok = true;
    const double find = bestSeconds(
        [&] { ok = bench::run(QStringLiteral("find %1 -name '*0042*' > /dev/null").arg(bench::quoted(names))) && ok; });
    std::printf("saved name search, %d entries: query %.3f s (%lld found), folder refresh %.3f s (%lld shown)\n",
                entries, query, (long long)found, refresh, (long long)shown);
    std::printf("  find -name: %.3f s  -> query %.2fx find (aim >= 0.5x), refresh %.2fx find\n", ok ? find : -1.0,
                ok && query > 0 ? find / query : 0.0, ok && refresh > 0 ? find / refresh : 0.0);
    bench::printLoad("after");
    return 0;
}
