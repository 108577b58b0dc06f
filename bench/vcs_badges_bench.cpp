// Badges of a folder of many files in a Git repository and a Subversion
// working copy: one status run of the folder through the data managers (what
// a panel's badges of a listed folder cost), beside one run of the tool
// itself over the same folder (`git status --porcelain=v2 --ignored`,
// `svn status --xml --depth immediates`), and the cost of one badge asked
// alone (uncached: a repository lookup and a walk, or an svn run, per item).
// Aim: the folder run within 2x the tool's run.
// Usage: vcs_badges_bench [files]   (default 10,000)
#include "support/BenchHarness.h"
#include "support/RunConditions.h"

#include "app/plugins/MivSvnDataManager.h"
#include "app/plugins/git/MivGitDataManager.h"
#include "app/plugins/svn/MivSvnClientRegistry.h"
#include "app/settings/MivContext.h"
#include "platform/MainDispatcher.h"
#include "platform/Path.h"
#include "platform/QtMainDispatcher.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <cstdio>
#include <cstdlib>

namespace {

void makeFolder(const QString& folder, int count)
{
    if (!bench::makeEmptyFiles(folder, count)) {
        std::fprintf(stderr, "could not make %d files in %s\n", count, qPrintable(folder));
        std::exit(1);
    }
}

// A few of each state among the unchanged files.
void changeSome(const QString& folder)
{
    for (int i = 0; i < 10; ++i) {
        QFile file(folder + QStringLiteral("/entry-%1.dat").arg(i * 97, 6, 10, QLatin1Char('0')));
        if (file.open(QIODevice::Append))
            file.write("changed\n");
        QFile untracked(folder + QStringLiteral("/new-%1.txt").arg(i));
        if (untracked.open(QIODevice::WriteOnly))
            untracked.write("new\n");
        QFile ignored(folder + QStringLiteral("/ignored-%1.o").arg(i));
        if (ignored.open(QIODevice::WriteOnly))
            ignored.write("object\n");
    }
}

double ms(qint64 ns) { return double(ns) / 1e6; }

void report(const char* what, qint64 folderNs, qint64 toolNs, qint64 perItemNs, int files)
{
    std::printf(
        "%s: folder of %d files through the data manager %.1f ms, the tool's one run %.1f ms (%.2fx; aim <= 2x)\n",
        what, files, ms(folderNs), ms(toolNs), double(folderNs) / double(std::max<qint64>(toolNs, 1)));
    std::printf("%s: one badge asked alone %.3f ms, %d of them %.0f ms\n", what, ms(perItemNs), files,
                ms(perItemNs) * files);
}

} // namespace

int main(int argc, char** argv)
{
    bench::printRunConditions(argc, argv);
    QCoreApplication app(argc, argv);
    static plat::QtMainDispatcher mainThread;
    plat::MainDispatcher::install(&mainThread);
    const int files = argc > 1 ? std::atoi(argv[1]) : 10000;
    bench::ScratchFolder scratch(QDir::tempPath(), QStringLiteral("vcs-badges"));
    scratch.holdUserData();
    MivContext::context()->setSvnStatusRecursive(false);
    bench::printLoad("before");

    // Git: a committed folder, a few files changed, new and ignored.
    const QString repository = scratch.at(QStringLiteral("git"));
    const QString gitFolder = repository + QStringLiteral("/many");
    makeFolder(gitFolder, files);
    QDir().mkpath(repository);
    bench::runOrExit(QStringLiteral("cd %1 && git init -q && printf '*.o\\n' > .gitignore && git add . && "
                                    "git -c user.name=b -c user.email=b@example.org commit -qm files")
                         .arg(bench::quoted(repository)));
    changeSome(gitFolder);
    // Files made in the second of the commit are "racily clean" in the index
    // until a git command refreshes their stat data (git status writes the
    // index back; libgit2 leaves it as it is and reads every such file):
    // settle it once, as a working copy in use is.
    bench::runOrExit(QStringLiteral("git -C %1 status -s >/dev/null").arg(bench::quoted(repository)));
    MivGitDataManager git;
    const qint64 gitFolderNs = bench::fastestNs(3, [&] {
        if (git.fileStatusesInFolder(gitFolder, nullptr).size() < files)
            std::exit(1);
    });
    const qint64 gitToolNs = bench::fastestNs(3, [&] {
        bench::runOrExit(QStringLiteral("git -C %1 status --porcelain=v2 --ignored -- many >/dev/null")
                             .arg(bench::quoted(repository)));
    });
    const int asked = std::min(files, 200);
    const qint64 gitAloneNs =
        bench::fastestNs(3,
                         [&] {
                             for (int i = 0; i < asked; ++i)
                                 git.fileStatusForPath(
                                     gitFolder + QStringLiteral("/entry-%1.dat").arg(i, 6, 10, QLatin1Char('0')),
                                     nullptr);
                         })
        / asked;
    report("git", gitFolderNs, gitToolNs, gitAloneNs, files);

    // Subversion: the folder imported, checked out, the same changes.
    const QString source = scratch.at(QStringLiteral("import"));
    makeFolder(source + QStringLiteral("/many"), files);
    const QString url = plat::Path::toFileUrl(scratch.at(QStringLiteral("repo")));
    const QString wc = scratch.at(QStringLiteral("wc"));
    bench::runOrExit(
        QStringLiteral("svnadmin create %1 && svn import -q -m files %2 %3 && svn checkout -q %3 %4 && "
                       "svn propset -q svn:ignore '*.o' %4/many")
            .arg(bench::quoted(scratch.at(QStringLiteral("repo"))), bench::quoted(source), url, bench::quoted(wc)));
    const QString svnFolder = wc + QStringLiteral("/many");
    changeSome(svnFolder);
    const MivSvnClientRegistry& registry = MivSvnClientRegistry::shared();
    if (registry.entries().isEmpty()) {
        std::fprintf(stderr, "no Subversion client plug-in found\n");
        return 1;
    }
    MivSvnDataManager svn(registry, registry.availablePlugins().first());
    const qint64 svnFolderNs = bench::fastestNs(3, [&] {
        if (svn.textStatusesInFolder(svnFolder).size() < files)
            std::exit(1);
    });
    const qint64 svnToolNs = bench::fastestNs(3, [&] {
        bench::runOrExit(
            QStringLiteral("svn status --xml --depth immediates %1 >/dev/null").arg(bench::quoted(svnFolder)));
    });
    const int svnAsked = std::min(files, 20);
    const qint64 svnAloneNs =
        bench::fastestNs(3,
                         [&] {
                             for (int i = 0; i < svnAsked; ++i)
                                 svn.textStatus(svnFolder
                                                + QStringLiteral("/entry-%1.dat").arg(i, 6, 10, QLatin1Char('0')));
                         })
        / svnAsked;
    report("svn", svnFolderNs, svnToolNs, svnAloneNs, files);
    bench::printLoad("after");
    return 0;
}
