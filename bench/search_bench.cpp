// The find-files search over local folders, beside the system's tools in
// the same run:
//   - a word in the contents of a tree of text files (default 1,024 MB in
//     10,000 files), with case beside `rg -l` and without beside `rg -il`
//     (aim: at most 1.5 times rg's time; grep -rli printed too); the files
//     found must be the ones rg lists;
//   - a name-only search over a tree of empty files (default 100,000
//     entries), beside `find -iname` (aim: at least half as fast).
// Content figures are the median of three runs, the name figure the
// fastest; the files stay in the page cache between runs, as they are for
// the tools. Run it under `taskset -c` to compare on a fixed set of
// processors: both sides see the same ones.
// Usage: search_bench [megabytes] [entries] [content files]
#include "support/BenchHarness.h"
#include "support/RunConditions.h"

#include "app/search/MivSearchWindowController.h"
#include "platform/MainDispatcher.h"
#include "platform/Path.h"
#include "platform/QtMainDispatcher.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>

namespace {

// Text lines of random lowercase words; every 50th file holds the needle
// once, in a random case, somewhere in its middle.
void makeTextTree(const QString& root, qint64 megabytes, int files)
{
    std::mt19937_64 random(42);
    const qint64 fileSize = std::max<qint64>(1024, megabytes * 1024 * 1024 / files);
    QByteArray line;
    for (int i = 0; i < files; ++i) {
        const QString folder = root + QStringLiteral("/d%1").arg(i % 100);
        QDir().mkpath(folder);
        QFile file(folder + QStringLiteral("/f%1.txt").arg(i));
        if (!file.open(QIODevice::WriteOnly)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(file.fileName()));
            std::exit(1);
        }
        QByteArray bytes;
        bytes.reserve(fileSize + 100);
        while (bytes.size() < fileSize) {
            line.clear();
            for (int w = 0; w < 10; ++w) {
                const int length = 2 + int(random() % 8);
                for (int c = 0; c < length; ++c)
                    line += char('a' + random() % 26);
                line += ' ';
            }
            line += '\n';
            bytes += line;
        }
        if (i % 50 == 0)
            bytes.insert(bytes.size() / 2, random() % 2 ? " NeedleWord " : " needleword ");
        file.write(bytes);
    }
}

// The paths found, sorted.
QStringList searchOnce(const MivSearchCriteria& criteria)
{
    MivSearchWindowController controller;
    QEventLoop loop;
    QObject::connect(&controller, &MivSearchWindowController::searchFinished, &loop, &QEventLoop::quit);
    controller.doSearch(criteria);
    loop.exec();
    QStringList paths;
    for (const MivSearchRecord& record : controller.results())
        paths.append(record.pathKey);
    paths.sort();
    return paths;
}

// The lines a command prints, sorted.
QStringList linesOf(const QString& command, const QString& scratchFile)
{
    bench::runOrExit(command + QStringLiteral(" > ") + bench::quoted(scratchFile));
    QFile file(scratchFile);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    lines.sort();
    return lines;
}

double medianSeconds(const std::function<void()>& body) { return double(bench::medianNs(3, body)) / 1e9; }

double medianCommandSeconds(const QString& command)
{
    bool ok = true;
    const double s = medianSeconds([&] { ok = bench::run(command) && ok; });
    return ok ? s : -1;
}

} // namespace

int main(int argc, char** argv)
{
    bench::printRunConditions(argc, argv);
    QCoreApplication app(argc, argv);
    static plat::QtMainDispatcher mainThread;
    plat::MainDispatcher::install(&mainThread);
    const qint64 megabytes = std::max<qint64>(1, argc > 1 ? std::atoll(argv[1]) : 1024);
    const int entries = std::max(10, argc > 2 ? std::atoi(argv[2]) : 100000);
    const int files = std::max(1, argc > 3 ? std::atoi(argv[3]) : 10000);

    bench::ScratchFolder scratch(QDir::tempPath(), QStringLiteral("search-bench"));
    const QString texts = scratch.at(QStringLiteral("texts"));
    const QString names = scratch.at(QStringLiteral("names"));
    const QString listed = scratch.at(QStringLiteral("listed.txt"));
    makeTextTree(texts, megabytes, files);
    for (int i = 0; i < 100; ++i) {
        if (!bench::makeEmptyFiles(names + QStringLiteral("/g%1").arg(i), entries / 100))
            return 1;
    }
    bench::printLoad("before");

    bool same = true;
    for (const bool caseSensitive : {true, false}) {
        MivSearchCriteria content;
        content.startPath = texts;
        content.pattern = QStringLiteral("*");
        content.textToFindCheck = true;
        content.textToFind = QStringLiteral("needleword");
        content.textCaseSensitive = caseSensitive;
        QStringList found;
        const double ours = medianSeconds([&] { found = searchOnce(content); });
        const QString flags = caseSensitive ? QStringLiteral("-l") : QStringLiteral("-il");
        const QString rgCommand = QStringLiteral("rg %1 needleword %2").arg(flags, bench::quoted(texts));
        const double rg = medianCommandSeconds(rgCommand + QStringLiteral(" > /dev/null"));
        const QStringList rgFound = linesOf(rgCommand, listed);
        same = same && rgFound == found;
        std::printf("contents, %lld MB in %d files, %s: %.3f s (%lld found%s)\n", (long long)megabytes, files,
                    caseSensitive ? "with case" : "without case", ours, (long long)found.size(),
                    rgFound == found ? ", as rg" : ", NOT AS RG");
        std::printf("  rg %s: %.3f s  -> %.2fx rg's time (aim <= 1.5x)\n", qPrintable(flags), rg,
                    rg > 0 ? ours / rg : 0.0);
        if (!caseSensitive) {
            const double grep =
                medianCommandSeconds(QStringLiteral("grep -rli needleword %1 > /dev/null").arg(bench::quoted(texts)));
            std::printf("  grep -rli: %.3f s  -> %.2fx grep's time\n", grep, grep > 0 ? ours / grep : 0.0);
        }
    }
    bench::printLoad("after contents");

    MivSearchCriteria name;
    name.startPath = names;
    name.pattern = QStringLiteral("*0042*");
    qint64 count = 0;
    const double ourNames = double(bench::fastestNs(3, [&] { count = searchOnce(name).size(); })) / 1e9;
    bool ok = true;
    const double find =
        double(bench::fastestNs(
            3,
            [&] {
                ok = bench::run(QStringLiteral("find %1 -iname '*0042*' > /dev/null").arg(bench::quoted(names))) && ok;
            }))
        / 1e9;
    std::printf("names, %d entries: %.3f s (%lld found)\n", entries, ourNames, (long long)count);
    std::printf("  find -iname: %.3f s  -> %.2fx find (aim >= 0.5x)\n", ok ? find : -1.0,
                ok && find > 0 ? find / ourNames : 0.0);
    bench::printLoad("after");
    return same ? 0 : 1;
}
