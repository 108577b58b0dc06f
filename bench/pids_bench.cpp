// Which processes use a file: MivFileManager::pidsAccessingPath on a file
// that a child process holds open, beside `fuser FILE` (process start
// included, as a user would run it) in the same run, on whatever else the
// machine runs. Usage: pids_bench [runs] (default 20). Best of the runs
// each. Aim: no slower than fuser.
#include "app/operations/MivFileManager.h"
#include "platform/Log.h"
#include "platform/Process.h"
#include "support/BenchHarness.h"
#include "support/RunConditions.h"

#include <QDir>
#include <QFile>

#include <csignal>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    bench::printRunConditions(argc, argv);
    std::signal(SIGPIPE, SIG_IGN);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    const QString fuser = plat::Process::findExecutable(QStringLiteral("fuser"));
    bench::ScratchFolder scratch(QDir::tempPath(), QStringLiteral("pids-bench"));
    const QString file = scratch.at(QStringLiteral("held.txt"));
    {
        QFile made(file);
        if (!made.open(QIODevice::WriteOnly))
            return 1;
    }
    plat::Process holder(QStringLiteral("/bin/sh"),
                         {QStringLiteral("-c"), QStringLiteral("exec 3<\"$0\"; exec sleep 600"), file});
    holder.setOutputMode(plat::Process::OutputMode::Discard);
    if (!holder.start())
        return 1;
    // The shell has opened the file once the answer names it.
    for (int tries = 0; tries < 1000; ++tries) {
        const auto pids = MivFileManager::pidsAccessingPath(file);
        if (pids && pids->contains(holder.pid()))
            break;
    }
    int processes = 0;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs))
        processes += entry.toInt() > 0 ? 1 : 0;
    bench::printLoad("before");
    qsizetype found = 0;
    const qint64 ours = bench::fastestNs(
        runs, [&] { found = MivFileManager::pidsAccessingPath(file).value_or(QSet<qint64>()).size(); });
    std::printf("%-44s %8.2f ms (%lld found among %d processes)\n", "pidsAccessingPath", ours / 1e6,
                static_cast<long long>(found), processes);
    if (fuser.isEmpty()) {
        std::printf("fuser is not installed: no comparison\n");
    } else {
        const qint64 theirs = bench::fastestNs(runs, [&] {
            plat::Process process(fuser, {file});
            process.setOutputMode(plat::Process::OutputMode::Discard);
            if (process.start())
                process.waitForExit();
        });
        std::printf("%-44s %8.2f ms\n", "fuser FILE (process start included)", theirs / 1e6);
        std::printf("ratio %.2f (aim: at most 1.00)\n", double(ours) / double(theirs));
    }
    bench::printLoad("after");
    ::kill(holder.pid(), SIGKILL);
    holder.waitForExit();
    return 0;
}
