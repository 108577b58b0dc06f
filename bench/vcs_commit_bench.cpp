// A commit of many changed files of a local working copy through the
// Subversion plug-in's pieces (the candidates listed, then the commit on a
// worker while the progress window shows and takes every record), beside
// `svn commit` of the same change to a working copy of a second repository
// in the same run,
// and the GUI thread's worst gap meanwhile.
// Aim: the commit within 1.2x `svn commit`; worst GUI-thread gap <= 16 ms.
// Usage: vcs_commit_bench [files]   (default 1,000)
#include "support/BenchHarness.h"
#include "support/GuiGapProbe.h"
#include "support/RunConditions.h"

#include "app/plugins/MivSvnDataManager.h"
#include "app/plugins/svn/MivSvnClientRegistry.h"
#include "app/plugins/vcs/MivSvnActionState.h"
#include "app/plugins/vcs/MivSvnActionWindowController.h"
#include "app/plugins/vcs/MivSvnNotificationModel.h"
#include "app/plugins/vcs/MivVcsPanelSupport.h"
#include "platform/MainDispatcher.h"
#include "platform/Path.h"
#include "platform/QtMainDispatcher.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPushButton>

#include <cstdio>
#include <cstdlib>

namespace {

void changeAll(const QString& folder, int files)
{
    for (int i = 0; i < files; ++i) {
        QFile file(folder + QStringLiteral("/entry-%1.dat").arg(i, 6, 10, QLatin1Char('0')));
        if (!file.open(QIODevice::Append) || file.write("changed\n") != 8) {
            std::fprintf(stderr, "could not change %s\n", qPrintable(file.fileName()));
            std::exit(1);
        }
    }
}

double ms(qint64 ns) { return double(ns) / 1e6; }

} // namespace

int main(int argc, char** argv)
{
    bench::printRunConditions(argc, argv);
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    static plat::QtMainDispatcher mainThread;
    plat::MainDispatcher::install(&mainThread);
    const int files = argc > 1 ? std::atoi(argv[1]) : 1000;
    bench::ScratchFolder scratch(QDir::tempPath(), QStringLiteral("vcs-commit"));
    scratch.holdUserData();
    bench::printLoad("before");

    // Two repositories of the same files, a working copy of each, the same change.
    const QString source = scratch.at(QStringLiteral("import"));
    if (!bench::makeEmptyFiles(source + QStringLiteral("/many"), files))
        return 1;
    const QString plugin = scratch.at(QStringLiteral("wc-plugin"));
    const QString tool = scratch.at(QStringLiteral("wc-tool"));
    for (const QString& name : {QStringLiteral("plugin"), QStringLiteral("tool")}) {
        const QString repository = scratch.at(QStringLiteral("repo-") + name);
        bench::runOrExit(QStringLiteral("svnadmin create %1 && svn import -q -m files %2 %3 && svn checkout -q %3 %4")
                             .arg(bench::quoted(repository), bench::quoted(source), plat::Path::toFileUrl(repository),
                                  bench::quoted(scratch.at(QStringLiteral("wc-") + name))));
    }
    const MivSvnClientRegistry& registry = MivSvnClientRegistry::shared();
    if (registry.entries().isEmpty()) {
        std::fprintf(stderr, "no Subversion client plug-in found\n");
        return 1;
    }
    const auto manager = std::make_shared<MivSvnDataManager>(registry, registry.availablePlugins().first());

    struct Run
    {
        qint64 listNs = 0;
        qint64 commitNs = 0;
        int rows = 0;
        double showMs = 0;
        double gapMs = 0;
        double ownMs = 0;
    };
    // What the selection dialog would list, then the commit while the
    // progress window shows.
    const auto throughPlugin = [&] {
        Run run;
        QElapsedTimer listing;
        listing.start();
        const auto candidates = manager->selectFilesToCommitPath(plugin, nullptr);
        run.listNs = listing.nsecsElapsed();
        if (!candidates || candidates->size() != files) {
            std::fprintf(stderr, "listed %lld of %d changed files\n", qlonglong(candidates ? candidates->size() : -1),
                         files);
            std::exit(1);
        }
        QStringList paths;
        for (const ISvnStatusPtr& record : *candidates)
            paths.append(record->path());

        bench::GuiGapProbe probe;
        probe.start();
        auto* progress = new MivSvnActionWindowController(manager);
        manager->svnClient()->setDelegate(progress->state());
        QElapsedTimer committing;
        committing.start();
        bool closed = false;
        MivVcsPanelSupport::runWithProgress(
            progress,
            [manager, paths](MivSvnActionState&) {
                const plat::Error error = manager->commitFilesInPath(paths, QStringLiteral("through the plug-in"));
                manager->svnClient()->setDelegate(nullptr);
                return error;
            },
            {}, [&closed] { closed = true; });
        // Building and showing the window is one step of its own; the gap
        // that counts is the one while the records arrive.
        while (!progress->isWindowLoaded() || !progress->window()->isVisible())
            app.processEvents(QEventLoop::WaitForMoreEvents, 5);
        app.processEvents();
        run.showMs = probe.worstMs();
        probe.restart();
        while (!progress->state()->isDone())
            app.processEvents(QEventLoop::WaitForMoreEvents, 5);
        run.commitNs = committing.nsecsElapsed();
        // The window takes what is left, then shows OK.
        while (!progress->okButton() || !progress->okButton()->isEnabled())
            app.processEvents(QEventLoop::WaitForMoreEvents, 5);
        probe.stop();
        run.gapMs = probe.worstMs();
        run.ownMs = probe.worstOwnMs();
        run.rows = progress->model()->rowCount();
        const bool failed = run.rows > 0 && progress->model()->recordAt(0)->actionType() == 0;
        progress->okButton()->click();
        while (!closed)
            app.processEvents(QEventLoop::WaitForMoreEvents, 5);
        if (failed) {
            std::fprintf(stderr, "the commit failed\n");
            std::exit(1);
        }
        return run;
    };
    const auto withSvn = [&] {
        QElapsedTimer baseline;
        baseline.start();
        bench::runOrExit(QStringLiteral("svn commit -m 'through svn' %1 >/dev/null").arg(bench::quoted(tool)));
        return baseline.nsecsElapsed();
    };

    // Two rounds, the order swapped, so a burst of load elsewhere on the
    // machine does not fall on one side only; the faster of each counts.
    Run best;
    qint64 toolNs = 0;
    for (int round = 0; round < 2; ++round) {
        changeAll(plugin + QStringLiteral("/many"), files);
        changeAll(tool + QStringLiteral("/many"), files);
        Run run;
        qint64 svnNs = 0;
        if (round == 0) {
            run = throughPlugin();
            svnNs = withSvn();
        } else {
            svnNs = withSvn();
            run = throughPlugin();
        }
        if (round == 0 || run.commitNs < best.commitNs)
            best = run;
        best.gapMs = std::max(best.gapMs, run.gapMs);
        best.ownMs = std::max(best.ownMs, run.ownMs);
        toolNs = round == 0 ? svnNs : std::min(toolNs, svnNs);
    }

    std::printf("commit of %d changed files: listed in %.1f ms; committed through the plug-in in %.1f ms (%d rows), "
                "svn commit %.1f ms (%.2fx; aim <= 1.2x)\n",
                files, ms(best.listNs), ms(best.commitNs), best.rows, ms(toolNs),
                double(best.commitNs) / double(std::max<qint64>(toolNs, 1)));
    std::printf("worst GUI-thread gap while the records arrive %.1f ms (its own work %.1f ms; aim <= 16 ms); "
                "showing the window %.1f ms\n",
                best.gapMs, best.ownMs, best.showMs);
    bench::printLoad("after");
    return 0;
}
