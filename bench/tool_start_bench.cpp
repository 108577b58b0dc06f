// The start of the file operations tool beside cp's, in the same run: each
// copies a 1-byte file to a new name, timed from the spawn to the process's
// end (its one byte is written just before it ends, so the time is what
// runs before the first byte, and a little after). Runs alternate between
// the two; medians of both and their ratio are printed with the machine's
// load. The tool's "start" command, which ends before any set-up, is timed
// beside them: loading the program and its libraries, the floor under a
// copy. Usage: tool_start_bench [mivo-fsop] [runs] (default: the tool of this build tree, 31 runs).
#include "support/BenchHarness.h"
#include "support/RunConditions.h"

#include <QDir>
#include <QFileInfo>

#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

extern char** environ;

namespace {

// Seconds from the spawn of argv to its end; negative when it failed.
double runSeconds(const std::vector<QByteArray>& arguments)
{
    std::vector<char*> argv;
    for (const QByteArray& argument : arguments)
        argv.push_back(const_cast<char*>(argument.constData()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The tool prints its progress; the terminal is no part of the figure.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = -1;
    const int spawned = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return -1;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    const auto end = std::chrono::steady_clock::now();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    return std::chrono::duration<double>(end - start).count();
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double fastest(const std::vector<double>& values) { return *std::min_element(values.begin(), values.end()); }

} // namespace

int main(int argc, char** argv)
{
    bench::printRunConditions(argc, argv);
    const QString here = QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/self/exe"))).absolutePath();
    const QString tool =
        argc > 1 ? QString::fromLocal8Bit(argv[1]) : here + QStringLiteral("/../tests/tools/mivo-fsop");
    const int runs = argc > 2 ? std::max(1, atoi(argv[2])) : 31;
    if (!QFileInfo(tool).isExecutable()) {
        std::printf("tool start: %s not built, left out\n", qPrintable(tool));
        return 0;
    }
    bench::ScratchFolder scratch(QDir::tempPath(), QStringLiteral("mivo-start-bench"));
    // The tool's log goes to the scratch folder, not to the user's.
    scratch.holdUserData();
    const QByteArray one = scratch.at(QStringLiteral("one")).toLocal8Bit();
    {
        QFile file(scratch.at(QStringLiteral("one")));
        if (!file.open(QIODevice::WriteOnly) || file.write("x", 1) != 1)
            return 1;
    }
    const QByteArray fsop = QFileInfo(tool).canonicalFilePath().toLocal8Bit();
    bench::printLoad("before");
    std::vector<double> ours;
    std::vector<double> cp;
    std::vector<double> loadOnly;
    for (int i = 0; i < runs; ++i) {
        const QByteArray target = scratch.at(QStringLiteral("copy-%1").arg(i)).toLocal8Bit();
        const double tool = runSeconds({fsop, "copy", one, target + "-ours"});
        const double baseline = runSeconds({"/bin/cp", one, target + "-cp"});
        const double loaded = runSeconds({fsop, "start"});
        if (tool < 0 || baseline < 0) {
            std::printf("a copy failed (tool %s, cp %s)\n", tool < 0 ? "failed" : "ok", baseline < 0 ? "failed" : "ok");
            return 1;
        }
        ours.push_back(tool);
        cp.push_back(baseline);
        // A tool without the command leaves the floor out.
        if (loaded >= 0)
            loadOnly.push_back(loaded);
    }
    const double oursMedian = median(ours);
    const double cpMedian = median(cp);
    std::printf("1-byte copy, spawn to end    mivo-fsop median %6.1f ms (fastest %6.1f) | cp median %5.1f ms (fastest "
                "%5.1f) | ours/cp %.1fx, aim <= 30 ms: %s\n",
                oursMedian * 1e3, fastest(ours) * 1e3, cpMedian * 1e3, fastest(cp) * 1e3, oursMedian / cpMedian,
                oursMedian <= 0.030 ? "met" : "MISSED");
    if (!loadOnly.empty()) {
        const double loadMedian = median(loadOnly);
        std::printf(
            "of which loading the tool      \"mivo-fsop start\" median %6.1f ms (fastest %6.1f): the copy's own "
            "part %.1f ms\n",
            loadMedian * 1e3, fastest(loadOnly) * 1e3, (oursMedian - loadMedian) * 1e3);
    }
    bench::printLoad("after");
    return 0;
}
