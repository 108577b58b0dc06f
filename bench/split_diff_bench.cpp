// The file tools' comparing and splitting beside the command-line tools, in
// one run:
//  - two 100,000-line files with 1% of the lines changed, compared as the
//    compare window does (read, decode, line diff with the character pass,
//    semantic clean-up, aligned texts), beside `diff` (median of three
//    each); the lines found changed on each side must be the ones `diff`
//    reports;
//  - two unrelated 100,000-line files (every line unique), and two built
//    from one small set of lines in different orders (the search runs
//    into its deadline), against the deadline + 0.5 s;
//  - the longest gap of the GUI thread while the compare window compares
//    the 1% pair (the work runs on a worker), split into the thread's own
//    work and its wait for a processor, and the thread's longest step,
//    named by the costliest event in it (processor time);
//  - the compare window on two files of one long line each (20 MB, or
//    MIVO_BENCH_LINE_MB), differing in the middle: the time until both
//    panes have drawn a first screen, until they are filled, and the GUI
//    thread's worst gap (median of three), split and named as above (in
//    the run of the median gap);
//  - splitting a file (1 GiB by default) into 100 MiB parts with the check
//    file, beside `split -b` plus `sha512sum`, with the peak resident memory.
// Usage: split_diff_bench [megabytes to split] [compare | line]: the default
// splits 1,024 MB; "compare" as the second argument runs the 1% pair and
// its window only, "line" the long line in the window only.
#include "support/BenchHarness.h"
#include "support/GuiGapProbe.h"
#include "support/GuiStepApplication.h"
#include "support/RunConditions.h"

#include "FileData/Local/MivLocalFileData.h"
#include "app/editor/MivCompareAlignment.h"
#include "app/editor/MivFilesCompareWindowController.h"
#include "app/editor/MivTextDiff.h"
#include "app/editor/MivCompareTextView.h"
#include "app/filetools/MivFileSplitter.h"
#include "platform/MainDispatcher.h"
#include "platform/NoDestructor.h"
#include "platform/Path.h"
#include "platform/QtMainDispatcher.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QRegularExpression>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <random>
#include <set>

namespace {

QByteArray randomLine(std::mt19937_64& random)
{
    static const char* const words[] = {"alpha", "beta", "gamma", "delta", "return", "value", "index", "count", "if",
                                        "else",  "for",  "while", "{",     "}",      "(x)",   "= 0;",  "+= 1;", "//"};
    QByteArray line;
    const int n = 3 + int(random() % 8);
    for (int i = 0; i < n; ++i) {
        line += words[random() % (sizeof words / sizeof *words)];
        line += ' ';
    }
    line += QByteArray::number(qulonglong(random() % 1000000));
    return line;
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Read, decoded, compared and aligned as the window does, without widgets.
double compareSeconds(const QString& left, const QString& right, MivTextDiff::Diffs* result = nullptr)
{
    QElapsedTimer timer;
    timer.start();
    const auto a = MivFilesCompareWindowController::dataFromFileURL(plat::Path::toFileQUrl(left));
    const auto b = MivFilesCompareWindowController::dataFromFileURL(plat::Path::toFileQUrl(right));
    if (!a || !b) {
        std::fprintf(stderr, "cannot decode the inputs\n");
        std::exit(1);
    }
    MivTextDiff::Diffs diffs = MivTextDiff().diff(*a, *b);
    // The lines changed are checked as the comparison found them, before
    // the clean-up folds short equal runs into the changes around them.
    if (result)
        *result = diffs;
    MivTextDiff::cleanupSemantic(diffs);
    const auto aligned = MivCompareAlignment::build(diffs);
    return bench::seconds(timer);
}

// The numbers (from 1) of the lines of each side that a change touches.
std::pair<std::set<qsizetype>, std::set<qsizetype>> changedLines(const MivTextDiff::Diffs& diffs)
{
    std::set<qsizetype> one, two;
    qsizetype lineOne = 1, lineTwo = 1;
    for (const MivTextDiff::Diff& diff : diffs) {
        const bool inOne = diff.operation != MivTextDiff::Operation::Insert;
        const bool inTwo = diff.operation != MivTextDiff::Operation::Delete;
        const bool changed = diff.operation != MivTextDiff::Operation::Equal;
        for (qsizetype i = 0; i < diff.text.size(); ++i) {
            // A changed character changes the line it is on.
            if (changed) {
                if (inOne)
                    one.insert(lineOne);
                if (inTwo)
                    two.insert(lineTwo);
            }
            if (diff.text[i] == u'\n') {
                lineOne += inOne;
                lineTwo += inTwo;
            }
        }
    }
    return {one, two};
}

// The same from `diff`'s normal output ("12,14c12,13", "40d38", "7a8,9").
std::pair<std::set<qsizetype>, std::set<qsizetype>> changedLinesByDiff(const QString& x, const QString& y,
                                                                       const QString& scratchFile)
{
    bench::run(QStringLiteral("diff %1 %2 > %3").arg(bench::quoted(x), bench::quoted(y), bench::quoted(scratchFile)));
    QFile file(scratchFile);
    std::set<qsizetype> one, two;
    if (!file.open(QIODevice::ReadOnly))
        return {one, two};
    const auto range = [](const QString& text, std::set<qsizetype>& into) {
        const QStringList ends = text.split(u',');
        for (qsizetype line = ends.first().toLongLong(); line <= ends.last().toLongLong(); ++line)
            into.insert(line);
    };
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.isEmpty() || !line.front().isDigit())
            continue;
        const qsizetype op = line.indexOf(QRegularExpression(QStringLiteral("[acd]")));
        if (line[op] != u'a')
            range(line.left(op), one);
        if (line[op] != u'd')
            range(line.mid(op + 1), two);
    }
    return {one, two};
}

struct WindowTimes
{
    double firstScreen = 0;
    double filled = 0;
    double worstGapMs = 0;
    QString gapSplit;
};

// The worst gap's split and the longest own step, named.
QString gapSplitOf(const bench::GuiGapProbe& probe)
{
    return QStringLiteral("%1 ms its own work, %2 ms waiting for a processor; longest own step %3")
        .arg(probe.worstGapOwnMs(), 0, 'f', 1)
        .arg(probe.worstGapWaitMs(), 0, 'f', 1)
        .arg(probe.describeWorstOwnStep());
}

// One comparison in the window: when both panes first hold text and have
// drawn it, when they are filled, and the GUI thread's worst gap meanwhile.
WindowTimes timeWindow(const QString& left, const QString& right)
{
    MivFilesCompareWindowController window;
    window.showModalAsync(nullptr, {});
    window.setLeftURL(plat::Path::toFileQUrl(left));
    window.setRightURL(plat::Path::toFileQUrl(right));
    bench::GuiGapProbe probe;
    QEventLoop loop;
    QObject::connect(&window, &MivFilesCompareWindowController::compareFinished, &loop, &QEventLoop::quit);
    WindowTimes times;
    QElapsedTimer timer;
    QTimer watch;
    // Its repaint of the panes is the benchmark's own step.
    watch.setObjectName(QStringLiteral("the benchmark's first-screen watch"));
    watch.setTimerType(Qt::PreciseTimer);
    watch.setInterval(1);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        MivTextView* const views[] = {window.leftTextView(), window.rightTextView()};
        for (MivTextView* view : views) {
            if (view->document()->characterCount() <= 1)
                return;
        }
        for (MivTextView* view : views)
            view->viewport()->repaint();
        times.firstScreen = bench::seconds(timer);
        watch.stop();
    });
    timer.start();
    probe.start();
    watch.start();
    window.compareButtonAction();
    loop.exec();
    times.filled = bench::seconds(timer);
    QEventLoop settle;
    QTimer::singleShot(50, &settle, &QEventLoop::quit);
    settle.exec();
    probe.stop();
    watch.stop();
    times.worstGapMs = probe.worstMs();
    times.gapSplit = gapSplitOf(probe);
    window.abortModal();
    return times;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double shellSeconds(const QString& command)
{
    QElapsedTimer timer;
    double best = 1e9;
    for (int i = 0; i < 3; ++i) {
        timer.start();
        bench::run(command);
        best = std::min(best, bench::seconds(timer));
    }
    return best;
}

} // namespace

int main(int argc, char** argv)
{
    if (!std::getenv("QT_QPA_PLATFORM"))
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    // Before QApplication, which takes the arguments it knows out of argv.
    bench::printRunConditions(argc, argv);
    bench::GuiStepApplication app(argc, argv);
    // The compare window's worker hands its result to the GUI thread.
    static plat::NoDestructor<plat::QtMainDispatcher> mainThread;
    plat::MainDispatcher::install(mainThread.get());
    const qint64 megabytes = argc > 1 ? std::max(1LL, std::atoll(argv[1])) : 1024;
    const bool compareOnly = argc > 2 && std::strcmp(argv[2], "compare") == 0;
    const bool lineOnly = argc > 2 && std::strcmp(argv[2], "line") == 0;
    bench::ScratchFolder scratch(QDir::tempPath(), QStringLiteral("split-diff-bench"));
    scratch.holdUserData();
    bench::printLoad("at start");
    std::mt19937_64 random(20261213);

    if (!lineOnly) {
        // --- Compare ---
        QByteArray a, b, c, d, e, f;
        for (int i = 0; i < 100000; ++i) {
            const QByteArray line = randomLine(random) + '\n';
            a += line;
            b += random() % 100 == 0 ? randomLine(random) + '\n' : line;
            c += randomLine(random) + '\n';
            d += randomLine(random) + '\n';
            // One small set of lines, in two orders.
            e += "line " + QByteArray::number(qulonglong(random() % 300)) + '\n';
            f += "line " + QByteArray::number(qulonglong(random() % 300)) + '\n';
        }
        const QString fa = scratch.at(QStringLiteral("a.txt")), fb = scratch.at(QStringLiteral("b.txt"));
        const QString fc = scratch.at(QStringLiteral("c.txt")), fd = scratch.at(QStringLiteral("d.txt"));
        const QString fe = scratch.at(QStringLiteral("e.txt")), ff = scratch.at(QStringLiteral("f.txt"));
        if (!writeFile(fa, a) || !writeFile(fb, b) || !writeFile(fc, c) || !writeFile(fd, d) || !writeFile(fe, e)
            || !writeFile(ff, f))
            return 1;
        const auto diffCommand = [](const QString& x, const QString& y) {
            return QStringLiteral("diff %1 %2 > /dev/null").arg(bench::quoted(x), bench::quoted(y));
        };
        MivTextDiff::Diffs diffs;
        const double ours = double(bench::medianNs(3, [&] { compareSeconds(fa, fb, &diffs); })) / 1e9;
        const double peer = double(bench::medianNs(3, [&] { bench::run(diffCommand(fa, fb)); })) / 1e9;
        const auto ourLines = changedLines(diffs);
        const auto diffLines = changedLinesByDiff(fa, fb, scratch.at(QStringLiteral("hunks.txt")));
        const bool sameLines = ourLines == diffLines;
        if (!sameLines) {
            const auto firstApart = [](const std::set<qsizetype>& x, const std::set<qsizetype>& y) {
                std::vector<qsizetype> apart;
                std::set_symmetric_difference(x.begin(), x.end(), y.begin(), y.end(), std::back_inserter(apart));
                return apart.empty() ? qsizetype(-1) : apart.front();
            };
            std::printf("changed lines: ours %zu + %zu, diff's %zu + %zu; first apart: line %lld of the first, %lld of "
                        "the second\n",
                        ourLines.first.size(), ourLines.second.size(), diffLines.first.size(), diffLines.second.size(),
                        (long long)firstApart(ourLines.first, diffLines.first),
                        (long long)firstApart(ourLines.second, diffLines.second));
        }
        std::printf(
            "compare 100,000 lines, 1%% changed: %.3f s   diff: %.3f s   ratio %.2f (aim <= 2); changed lines %s\n",
            ours, peer, ours / peer, sameLines ? "as diff's" : "NOT AS DIFF'S");
        if (!sameLines)
            return 1;
        if (!compareOnly) {
            const double unrelated = compareSeconds(fc, fd);
            std::printf("compare unrelated (unique lines): %.3f s   diff: %.3f s   (aim <= 1.5 s)\n", unrelated,
                        shellSeconds(diffCommand(fc, fd)));
            const double shuffled = compareSeconds(fe, ff);
            std::printf("compare one set of lines, two orders: %.3f s   diff: %.3f s   (aim <= 1.5 s)\n", shuffled,
                        shellSeconds(diffCommand(fe, ff)));
        }

        {
            MivFilesCompareWindowController window;
            window.showModalAsync(nullptr, {});
            QEventLoop settle;
            QTimer::singleShot(100, &settle, &QEventLoop::quit);
            settle.exec();
            window.setLeftURL(plat::Path::toFileQUrl(fa));
            window.setRightURL(plat::Path::toFileQUrl(fb));
            bench::GuiGapProbe probe;
            QEventLoop loop;
            QObject::connect(&window, &MivFilesCompareWindowController::compareFinished, &loop, &QEventLoop::quit);
            QElapsedTimer timer;
            timer.start();
            probe.start();
            window.compareButtonAction();
            loop.exec();
            probe.stop();
            std::printf("compare window, 1%% pair: %.3f s to shown; worst GUI-thread gap %.1f ms: %s (aim: own "
                        "step <= 16 ms)\n",
                        bench::seconds(timer), probe.worstMs(), qPrintable(gapSplitOf(probe)));
            window.abortModal();
        }

        if (compareOnly) {
            bench::printLoad("at end");
            return 0;
        }
    }

    {
        // One long line a side (default 20 MB), differing in the middle.
        const qint64 lineMegabytes =
            std::getenv("MIVO_BENCH_LINE_MB") ? std::atoll(std::getenv("MIVO_BENCH_LINE_MB")) : 20;
        QByteArray line(lineMegabytes * 1024 * 1024, 'x');
        const QString la = scratch.at(QStringLiteral("line-a.txt")), lb = scratch.at(QStringLiteral("line-b.txt"));
        writeFile(la, line + '\n');
        line[line.size() / 2] = 'y';
        writeFile(lb, line + '\n');
        std::printf("compare one %lld MB line: %.3f s\n", lineMegabytes, compareSeconds(la, lb));
        std::vector<double> first, filled, gap;
        std::vector<WindowTimes> runs;
        for (int run = 0; run < 3; ++run) {
            const WindowTimes times = timeWindow(la, lb);
            first.push_back(times.firstScreen);
            filled.push_back(times.filled);
            gap.push_back(times.worstGapMs);
            runs.push_back(times);
        }
        const double medianGap = median(gap);
        const auto medianRun = std::find_if(runs.begin(), runs.end(),
                                            [&](const WindowTimes& times) { return times.worstGapMs == medianGap; });
        std::printf("compare window, one %lld MB line (median of 3): first screen %.3f s, filled %.3f s; worst "
                    "GUI-thread gap %.1f ms: %s\n",
                    lineMegabytes, median(first), median(filled), medianGap, qPrintable(medianRun->gapSplit));
    }

    if (lineOnly) {
        bench::printLoad("at end");
        return 0;
    }

    // --- Split ---
    const QString source = scratch.at(QStringLiteral("big.bin"));
    bench::writeRandomFile(source, megabytes * 1024 * 1024, random);
    const QString ours2 = scratch.at(QStringLiteral("parts"));
    const QString peers = scratch.at(QStringLiteral("peer"));
    QDir().mkpath(ours2);
    QDir().mkpath(peers);
    const qint64 partSize = 100LL * 1024 * 1024;
    bench::resetPeakResident();
    const long before = bench::residentBytes();
    QElapsedTimer timer;
    timer.start();
    MivFileSplitter splitter(bench::localItem(source), bench::localItem(ours2), partSize);
    const MivFileSplitter::Result result = splitter.run();
    const double split = bench::seconds(timer);
    if (result.error) {
        std::fprintf(stderr, "split failed: %s\n", qPrintable(result.error.description()));
        return 1;
    }
    const long peak = bench::peakResidentBytes();
    timer.start();
    bench::run(QStringLiteral("split -b %1 -a 3 --numeric-suffixes=1 %2 %3/big.bin.")
                   .arg(partSize)
                   .arg(bench::quoted(source), bench::quoted(peers)));
    const double peerSplit = bench::seconds(timer);
    timer.start();
    bench::run(QStringLiteral("sha512sum %1 > /dev/null").arg(bench::quoted(source)));
    const double peerSum = bench::seconds(timer);
    std::printf("split %lld MiB into 100 MiB parts: %.2f s   split -b + sha512sum: %.2f + %.2f = %.2f s   "
                "ratio %.2f (aim >= 1)\n",
                megabytes, split, peerSplit, peerSum, peerSplit + peerSum, (peerSplit + peerSum) / split);
    std::printf("  %lld parts; peak resident %.1f MiB (%.1f MiB before; aim < 64 MiB)\n", qint64(result.parts.size()),
                double(peak) / 1048576.0, double(before) / 1048576.0);
    bench::printLoad("at end");
    return 0;
}
