// The find-files search over local folders, beside the system's tools in
// the same run:
//   - a case-insensitive literal in the contents of a tree of text files
//     (default 2,000 files, 500 MB), beside `grep -rli` (aim: at least as
//     fast) and `rg -il` (printed only);
//   - a name-only search over a tree of empty files (default 100,000
//     entries), beside `find -iname` (aim: at least half as fast).
// Each figure is the fastest of three runs; the files stay in the page
// cache between runs, as they are for the tools.
// Usage: search_bench [megabytes] [entries]
#include "support/BenchHarness.h"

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

constexpr int kContentFiles = 2000;

// Text lines of random lowercase words; every 50th file holds the needle
// once, in a random case, somewhere in its middle.
void makeTextTree(const QString& root, qint64 megabytes)
{
    std::mt19937_64 random(42);
    const qint64 fileSize = std::max<qint64>(1024, megabytes * 1024 * 1024 / kContentFiles);
    QByteArray line;
    for (int i = 0; i < kContentFiles; ++i) {
        const QString folder = root + QStringLiteral("/d%1").arg(i % 40);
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

qint64 searchOnce(const MivSearchCriteria& criteria)
{
    MivSearchWindowController controller;
    QEventLoop loop;
    QObject::connect(&controller, &MivSearchWindowController::searchFinished, &loop, &QEventLoop::quit);
    controller.doSearch(criteria);
    loop.exec();
    return controller.results().size();
}

double bestSeconds(const std::function<void()>& body) { return double(bench::fastestNs(3, body)) / 1e9; }

double bestCommandSeconds(const QString& command)
{
    bool ok = true;
    const double s = bestSeconds([&] { ok = bench::run(command) && ok; });
    return ok ? s : -1;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    static plat::QtMainDispatcher mainThread;
    plat::MainDispatcher::install(&mainThread);
    const qint64 megabytes = std::max<qint64>(1, argc > 1 ? std::atoll(argv[1]) : 500);
    const int entries = std::max(10, argc > 2 ? std::atoi(argv[2]) : 100000);

    bench::ScratchFolder scratch(QDir::tempPath(), QStringLiteral("search-bench"));
    const QString texts = scratch.at(QStringLiteral("texts"));
    const QString names = scratch.at(QStringLiteral("names"));
    makeTextTree(texts, megabytes);
    for (int i = 0; i < 100; ++i) {
        if (!bench::makeEmptyFiles(names + QStringLiteral("/g%1").arg(i), entries / 100))
            return 1;
    }
    bench::printLoad("before");

    MivSearchCriteria content;
    content.startPath = texts;
    content.pattern = QStringLiteral("*");
    content.textToFindCheck = true;
    content.textToFind = QStringLiteral("needleword");
    qint64 found = 0;
    const double ours = bestSeconds([&] { found = searchOnce(content); });
    const double grep =
        bestCommandSeconds(QStringLiteral("grep -rli needleword %1 > /dev/null").arg(bench::quoted(texts)));
    const double rg = bestCommandSeconds(QStringLiteral("rg -il needleword %1 > /dev/null").arg(bench::quoted(texts)));
    std::printf("contents, %lld MB in %d files, case-insensitive literal: %.3f s (%lld found)\n", (long long)megabytes,
                kContentFiles, ours, (long long)found);
    std::printf("  grep -rli: %.3f s  -> %.2fx grep (aim >= 1x)\n", grep, grep > 0 ? grep / ours : 0.0);
    std::printf("  rg -il:    %.3f s\n", rg);

    MivSearchCriteria name;
    name.startPath = names;
    name.pattern = QStringLiteral("*0042*");
    const double ourNames = bestSeconds([&] { found = searchOnce(name); });
    const double find =
        bestCommandSeconds(QStringLiteral("find %1 -iname '*0042*' > /dev/null").arg(bench::quoted(names)));
    std::printf("names, %d entries: %.3f s (%lld found)\n", entries, ourNames, (long long)found);
    std::printf("  find -iname: %.3f s  -> %.2fx find (aim >= 0.5x)\n", find, find > 0 ? find / ourNames : 0.0);
    bench::printLoad("after");
    return 0;
}
