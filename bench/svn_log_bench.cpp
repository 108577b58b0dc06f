// Paging through the log of a local repository in the log browser, a page
// of 100 entries at a time (each entry read on the worker and handed to the
// GUI thread), beside `svn log --xml -l 100` of the same pages in the same
// run, and the GUI thread's worst gap while the entries arrive.
// Aim: the browser within 1.2x svn; worst GUI-thread gap <= 16 ms.
// Usage: svn_log_bench [revisions] [pages]   (default 10,000 and every page)
#include "support/BenchHarness.h"
#include "support/GuiGapProbe.h"
#include "support/RunConditions.h"

#include "app/plugins/MivSvnDataManager.h"
#include "app/plugins/svn/MivSvnClientRegistry.h"
#include "app/plugins/vcs/MivSvnLogsModel.h"
#include "app/plugins/vcs/MivSvnLogsWindowController.h"
#include "platform/MainDispatcher.h"
#include "platform/Path.h"
#include "platform/QtMainDispatcher.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <cstdio>
#include <cstdlib>

namespace {

// A property block of the dump format. Each length counts bytes, so a value may hold line breaks,
// as the log messages do: svn:author with "bench" gives "K 10", the key, "V 5", the value. An
// empty list gives just the 10 bytes of the end mark.
QByteArray properties(const QList<std::pair<QByteArray, QByteArray>>& values)
{
    QByteArray block;
    for (const auto& [key, value] : values) {
        block += "K " + QByteArray::number(key.size()) + '\n' + key + '\n';
        block += "V " + QByteArray::number(value.size()) + '\n' + value + '\n';
    }
    return block + "PROPS-END\n";
}

// A dump of the revisions, each changing one of a few files under trunk,
// an hour apart; svnadmin load makes the repository from it at once.
void writeDump(const QString& path, int revisions)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        std::fprintf(stderr, "could not write %s\n", qPrintable(path));
        std::exit(1);
    }
    const QByteArray none = properties({});
    const QDateTime start(QDate(2020, 1, 1), QTime(0, 0), Qt::UTC);
    file.write("SVN-fs-dump-format-version: 2\n\n");
    for (int revision = 1; revision <= revisions; ++revision) {
        const QByteArray date =
            start.addSecs(qint64(revision) * 3600).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz000Z")).toUtf8();
        const QByteArray props = properties(
            {{"svn:author", "bench"},
             {"svn:date", date},
             {"svn:log", "Change number " + QByteArray::number(revision) + "\n\nWith a body of a few words."}});
        // A revision's record has properties and no text, so both lengths are the size of the
        // property block.
        QByteArray block = "Revision-number: " + QByteArray::number(revision)
                           + "\nProp-content-length: " + QByteArray::number(props.size())
                           + "\nContent-length: " + QByteArray::number(props.size()) + "\n\n" + props + '\n';
        // The folder is added in the first revision, ahead of the file below it, because a load
        // needs the parent to exist.
        if (revision == 1) {
            block += "Node-path: trunk\nNode-kind: dir\nNode-action: add\nProp-content-length: "
                     + QByteArray::number(none.size()) + "\nContent-length: " + QByteArray::number(none.size()) + "\n\n"
                     + none + '\n';
        }
        const QByteArray text = "revision " + QByteArray::number(revision) + '\n';
        // Revisions 1 to 8 give the remainders 1 to 7 and 0, each file once, so these add the
        // files and later ones change them: revision 9 changes file1.txt.
        const int which = revision % 8;
        const bool added = revision <= 8;
        block += "Node-path: trunk/file" + QByteArray::number(which) + ".txt\nNode-kind: file\n";
        if (added) {
            // The content length covers properties and text together: for revision 1, 10 bytes of
            // empty properties and 11 of text make 21.
            block += "Node-action: add\nProp-content-length: " + QByteArray::number(none.size())
                     + "\nText-content-length: " + QByteArray::number(text.size()) + "\nContent-length: "
                     + QByteArray::number(none.size() + text.size()) + "\n\n" + none + text + "\n\n";
        } else {
            block += "Node-action: change\nText-content-length: " + QByteArray::number(text.size())
                     + "\nContent-length: " + QByteArray::number(text.size()) + "\n\n" + text + "\n\n";
        }
        file.write(block);
    }
}

double ms(qint64 ns) { return double(ns) / 1e6; }

} // namespace

int main(int argc, char** argv)
{
    bench::printRunConditions(argc, argv);
    // Set before the application is constructed, which is when Qt chooses its platform plug-in. A
    // value from the environment is kept.
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    static plat::QtMainDispatcher mainThread;
    plat::MainDispatcher::install(&mainThread);
    // An argument that is not a number reads as 0 and becomes 1. At least one revision means at
    // least one page, which the clamp below needs for its upper bound.
    const int revisions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10000;
    const int pageSize = MivSvnLogsWindowController::kPageSize;
    // Rounded up, so a last page that is not full counts: with pages of 100, 250 revisions make 3.
    const int allPages = (revisions + pageSize - 1) / pageSize;
    const int pages = argc > 2 ? std::clamp(std::atoi(argv[2]), 1, allPages) : allPages;
    bench::ScratchFolder scratch(QDir::tempPath(), QStringLiteral("svn-log"));
    scratch.holdUserData();
    bench::printLoad("before");

    const QString repository = scratch.at(QStringLiteral("repo"));
    const QString dump = scratch.at(QStringLiteral("repo.dump"));
    writeDump(dump, revisions);
    bench::runOrExit(QStringLiteral("svnadmin create %1 && svnadmin load -q --file %2 %1")
                         .arg(bench::quoted(repository), bench::quoted(dump)));
    // Every revision changes something under trunk, so the log of this address has one entry for
    // each revision. The page starts in withSvn and the entry check at the end rely on that.
    const QString url = plat::Path::toFileUrl(repository) + QStringLiteral("/trunk");
    const MivSvnClientRegistry& registry = MivSvnClientRegistry::shared();
    if (registry.entries().isEmpty()) {
        std::fprintf(stderr, "no Subversion client plug-in found\n");
        return 1;
    }
    const auto manager = std::make_shared<MivSvnDataManager>(registry, registry.availablePlugins().first());

    struct Run
    {
        qint64 ns = 0;
        int entries = 0;
        double gapMs = 0;
        double ownMs = 0;
    };
    // Each call builds a new window, so the second round pages from the start again. The paging
    // time includes building and showing the window, while the gap probe starts after that.
    const auto throughBrowser = [&] {
        Run run;
        MivSvnLogsWindowController logs{QUrl(url), false};
        bench::GuiGapProbe probe;
        QElapsedTimer paging;
        paging.start();
        bool closed = false;
        logs.showModalForManager(manager, nullptr, [&closed](int) { closed = true; });
        // Building and showing the window is a step of its own; the gap
        // that counts is the one while the entries arrive.
        probe.start();
        for (int page = 0; page < pages; ++page) {
            // The first page is not asked for here: the wait below takes it as part of showing the
            // window.
            if (page > 0)
                logs.next100();
            while (logs.isLoading())
                app.processEvents(QEventLoop::WaitForMoreEvents, 5);
        }
        // Read before the window is closed, so closing it is not in the figure.
        run.ns = paging.nsecsElapsed();
        probe.stop();
        run.gapMs = probe.worstMs();
        run.ownMs = probe.worstOwnMs();
        run.entries = logs.model()->rowCount();
        logs.abortModal();
        // The callback writes to a local variable by reference, so the lambda must not return
        // before it has run.
        while (!closed)
            app.processEvents(QEventLoop::WaitForMoreEvents, 5);
        return run;
    };
    const auto withSvn = [&] {
        QElapsedTimer paging;
        paging.start();
        for (int page = 0; page < pages; ++page) {
            // Pages go from the newest revision down, as the log does: 250 revisions in pages of
            // 100 start at 250, 150 and 50. The page count is capped, so the start stays at 1 or
            // above.
            const int from = revisions - page * pageSize;
            bench::runOrExit(QStringLiteral("svn log --xml --verbose -l %1 -r %2:0 %3 >/dev/null")
                                 .arg(pageSize)
                                 .arg(from)
                                 .arg(bench::quoted(url)));
        }
        return paging.nsecsElapsed();
    };

    // Two rounds, the order swapped, so a burst of load elsewhere falls on
    // both sides; the faster of each counts, the worst gap of both.
    Run best;
    qint64 svnNs = 0;
    for (int round = 0; round < 2; ++round) {
        Run run;
        qint64 tool = 0;
        if (round == 0) {
            run = throughBrowser();
            tool = withSvn();
        } else {
            tool = withSvn();
            run = throughBrowser();
        }
        // Taken before best may be replaced, which would overwrite its gaps. If the first round
        // had a gap of 20 ms and a faster second one 5 ms, 20 is still reported.
        const double worstGap = std::max(best.gapMs, run.gapMs);
        const double worstOwn = std::max(best.ownMs, run.ownMs);
        // The first round is taken whatever its time, since best starts at 0 ns and no run could
        // be below that.
        if (round == 0 || run.ns < best.ns)
            best = run;
        best.gapMs = worstGap;
        best.ownMs = worstOwn;
        svnNs = round == 0 ? tool : std::min(svnNs, tool);
    }
    // A browser that stopped early would look fast, so a wrong number of entries ends the run
    // without figures. For 250 revisions and 3 pages of 100 the number is 250, for 2 pages 200.
    if (best.entries != std::min(revisions, pages * pageSize)) {
        std::fprintf(stderr, "the browser listed %d entries\n", best.entries);
        return 1;
    }

    std::printf("log of %d revisions, %d pages of %d: through the browser %.1f ms (%d entries), "
                "svn log --xml --verbose -l %d %.1f ms (%.2fx; aim <= 1.2x)\n",
                revisions, pages, pageSize, ms(best.ns), best.entries, pageSize, ms(svnNs),
                double(best.ns) / double(std::max<qint64>(svnNs, 1)));
    std::printf("worst GUI-thread gap while the entries arrive %.1f ms (its own work %.1f ms; aim <= 16 ms)\n",
                best.gapMs, best.ownMs);
    bench::printLoad("after");
    return 0;
}
