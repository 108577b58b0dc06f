// A merge in which every file replaces one: 10,000 files of 4 KiB merged
// into a copy of themselves by the local file operation (the merge flag
// with overwrite, as the processor hands a local folder meeting a folder),
// beside `cp -a` of the same tree over the same copy, alone and followed by
// `sync -f` of the target's file system. Each replaced file is on disk
// before it takes its old file's place; cp overwrites in place unflushed,
// so `cp -a` + `sync -f` is the reference. Wall time and processor time
// (user + system of this process, or of the cp and sync children) are
// medians of five passes (or N), each after a fresh target and a sync.
//
// Usage: merge_replace_bench [--passes N] [folder] (default: the temporary
// folder).
// Everything made is removed after.
#include "platform/EventLoop.h"
#include "platform/LocalFileOperation.h"
#include "support/BenchHarness.h"
#include "support/RunConditions.h"

#include <QDir>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <thread>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

namespace {

constexpr int kCount = 10000;
constexpr int kSize = 4096;
int g_passes = 5;
constexpr double kAim = 1.3;

struct Figures
{
    double wall;
    double cpu;
};

double cpuSeconds(int who)
{
    struct rusage usage;
    ::getrusage(who, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
           + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Medians of the passes; cpuOf tells whose processor time counts.
Figures measure(const std::function<bool()>& work, const std::function<void()>& prepare, int cpuOf)
{
    std::vector<double> walls;
    std::vector<double> cpus;
    for (int pass = 0; pass < g_passes; ++pass) {
        prepare();
        ::sync();
        const double cpuBefore = cpuSeconds(cpuOf);
        QElapsedTimer timer;
        timer.start();
        if (!work()) {
            std::fprintf(stderr, "a merge failed\n");
            std::exit(1);
        }
        walls.push_back(bench::seconds(timer));
        cpus.push_back(cpuSeconds(cpuOf) - cpuBefore);
    }
    return {median(walls), median(cpus)};
}

bool mergeThroughOperation(const QString& source, const QString& folder)
{
    auto op = plat::LocalFileOperation::create();
    op->scheduleWithEventLoop(plat::EventLoop::current());
    qint32 result = 1;
    const auto callback = [&](const QString&, quint32 stage, qint32 status, const QVariantMap&) {
        if (stage == plat::LocalFileOperation::Complete)
            result = status;
    };
    if (op->copyObject(source, folder, QString(),
                       plat::LocalFileOperation::kMerge | plat::LocalFileOperation::kOverwrite, callback, 0.25)
        != 0)
        return false;
    plat::EventLoop::current()->runUntil([&] { return op->isFinished(); }, plat::EventLoop::Clock::time_point::max());
    return result == 0;
}

void runAll(const QString& base)
{
    bench::ScratchFolder scratch(base, QStringLiteral("mivo-merge-bench"));
    const auto at = [&](const QString& name) { return scratch.at(name); };
    bench::makeCopySources(scratch, 0, kCount, kSize);
    const QString source = at(QStringLiteral("small"));
    const QString into = at(QStringLiteral("merged"));
    const QString target = at(QStringLiteral("merged/small"));
    // Every name taken: the target is a copy of the source.
    const auto fullTarget = [&] {
        bench::runOrExit(QStringLiteral("rm -rf %1 && mkdir %1 && cp -a %2 %3")
                             .arg(bench::quoted(into), bench::quoted(source), bench::quoted(target)));
    };

    const Figures ours = measure([&] { return mergeThroughOperation(source, into); }, fullTarget, RUSAGE_SELF);
    const Figures cp = measure(
        [&] { return bench::run(QStringLiteral("cp -a %1/. %2").arg(bench::quoted(source), bench::quoted(target))); },
        fullTarget, RUSAGE_CHILDREN);
    const Figures cpSynced = measure(
        [&] {
            return bench::run(QStringLiteral("cp -a %1/. %2 && sync -f %2").arg(bench::quoted(source), bench::quoted(target)));
        },
        fullTarget, RUSAGE_CHILDREN);
    const double ratio = ours.wall / cpSynced.wall;
    std::printf("merge, %d x %d B, every name taken\n", kCount, kSize);
    std::printf("  ours          %7.3f s (processor %6.3f s)\n", ours.wall, ours.cpu);
    std::printf("  cp -a         %7.3f s (processor %6.3f s)\n", cp.wall, cp.cpu);
    std::printf("  cp -a + sync  %7.3f s (processor %6.3f s)\n", cpSynced.wall, cpSynced.cpu);
    std::printf("  ours/(cp -a + sync -f) %.2fx, aim <= %.2fx: %s\n", ratio, kAim, ratio <= kAim ? "met" : "MISSED");
    std::fflush(stdout);
    scratch.remove();
}

} // namespace

int main(int argc, char** argv)
{
    int first = 1;
    if (argc > 2 && qstrcmp(argv[1], "--passes") == 0) {
        g_passes = std::max(1, std::atoi(argv[2]));
        first = 3;
    }
    const QString base = argc > first ? QString::fromLocal8Bit(argv[first]) : QDir::tempPath();
    bench::printRunConditions(argc, argv);
    bench::printLoad("before");
    // Reports come on the event loop of the thread that schedules: a thread of
    // our own.
    std::thread worker([&] { runAll(base); });
    worker.join();
    bench::printLoad("after");
    return 0;
}
