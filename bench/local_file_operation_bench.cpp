// Local copies, merges and moves of whole entries through the local file
// operation, beside cp of the same data in the same run: a new 1 GiB file,
// 10,000 files of 4 KiB on one disk and from a tmpfs to the disk, the same
// 10,000 files merged into an existing folder through the operation
// processor (new names, and every name taken), and a move of a folder of
// 100,000 files within one file system beside one rename(2).
//
// Usage: local_file_operation_bench [--exec] [folder] (default: the
// temporary folder). With --exec the copies run as operation steps through
// MivExecFileOperation, as the program starts them; merges always do. The
// tmpfs is mounted under the folder when we may (root), else made in
// /dev/shm. Everything made is removed after.
//
// New files are not flushed (as cp does not flush them); a file that
// replaces an existing one is, so cp is shown as it runs and followed by a
// syncfs of what it wrote ("cp+sync"). Each line ends with the time ratio
// against its aim's reference and whether the aim is met.
#include "FileData/Local/MivLocalFileData.h"
#include "FileData/MivFileDataManager.h"
#include "FileData/MivLogSetup.h"
#include "app/operations/IMivFileOperationCallback.h"
#include "app/operations/IMivOperationDelegate.h"
#include "app/operations/MivExecFileOperation.h"
#include "app/operations/MivFileOperationData.h"
#include "platform/EventLoop.h"
#include "platform/LocalFileOperation.h"
#include "platform/LoopThreadMainDispatcher.h"
#include "platform/NoDestructor.h"
#include "platform/Path.h"
#include "platform/PathString.h"
#include "support/BenchHarness.h"
#include "support/OperationStep.h"
#include "support/RunConditions.h"

#include <QDir>
#include <QElapsedTimer>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

namespace {

using bench::quoted;
using bench::run;
using bench::seconds;

constexpr qint64 kBigSize = qint64(1) << 30;
constexpr int kSmallCount = 10000;
constexpr int kSmallSize = 4096;
constexpr int kMoveCount = 100000;
// Best of three, so one slow pass of a shared machine counts less.
constexpr int kPasses = 3;

bool g_throughExec = false;

// One source as one operation step, as the operations controller starts it.
bool operateThroughExec(bool move, const QString& source, const QString& folder, const QString& name, bool merge)
{
    const auto loop = plat::EventLoop::current();
    const auto report = bench::startOperationStep(move ? MivFileOperationData::kMove : MivFileOperationData::kCopy,
                                                  source, folder, name, merge, loop);
    if (!report)
        return false;
    loop->runUntil([&] { return report->done.load(); }, plat::EventLoop::Clock::time_point::max());
    return report->status.load() == 0;
}

// One operation, awaited on this thread's event loop as a caller without
// progress would.
bool operate(bool move, const QString& source, const QString& folder, const QString& name)
{
    if (g_throughExec)
        return operateThroughExec(move, source, folder, name, false);
    auto op = plat::LocalFileOperation::create();
    op->scheduleWithEventLoop(plat::EventLoop::current());
    qint32 result = 1;
    const auto callback = [&](const QString&, quint32 stage, qint32 status, const QVariantMap&) {
        if (stage == plat::LocalFileOperation::Complete)
            result = status;
    };
    const qint32 started = move ? op->moveObject(source, folder, name, 0, callback, 0.25)
                                : op->copyObject(source, folder, name, 0, callback, 0.25);
    if (started != 0)
        return false;
    plat::EventLoop::current()->runUntil([&] { return op->isFinished(); }, plat::EventLoop::Clock::time_point::max());
    return result == 0;
}

double best(const std::function<bool()>& copy, const std::function<void()>& clean)
{
    return bench::bestCopySeconds(kPasses, copy, clean);
}

enum class Reference { Cp, CpSynced };

// ours / reference as a time ratio, against the aim's bound.
void report(const char* what, double bytes, double ours, double cp, double cpSynced, Reference reference, double aim)
{
    const double against = reference == Reference::Cp ? cp : cpSynced;
    const double ratio = ours / against;
    std::printf("%-28s ours %7.3f s (%7.1f MB/s) | cp %7.3f s | cp+sync %7.3f s | ours/%s %.2fx, aim <= %.2fx: %s\n",
                what, ours, bytes / ours / 1e6, cp, cpSynced, reference == Reference::Cp ? "cp" : "(cp+sync)", ratio,
                aim, ratio <= aim ? "met" : "MISSED");
    std::fflush(stdout);
}

void runAll(const QString& base)
{
    bench::ScratchFolder scratch(base, QStringLiteral("mivo-fileop-bench"));
    const QString& root = scratch.path();
    const auto at = [&](const QString& name) { return scratch.at(name); };
    bench::makeCopySources(scratch, kBigSize, kSmallCount, kSmallSize);

    const auto removeTargets = [&] {
        run(QStringLiteral("rm -rf %1 %2 %3 %4 %5")
                .arg(quoted(at("big-ours")), quoted(at("big-cp")), quoted(at("small-ours")), quoted(at("small-cp")),
                     quoted(at("merged"))));
    };

    // A new file: the kernel copies it; neither side flushes.
    const double bigOurs = best([&] { return operate(false, at("big"), root, QStringLiteral("big-ours")); },
                                removeTargets);
    const double bigCp = best(
        [&] { return run(QStringLiteral("cp %1 %2").arg(quoted(at("big")), quoted(at("big-cp")))); }, removeTargets);
    const double bigCpSynced = best(
        [&] { return run(QStringLiteral("cp %1 %2 && sync -f %2").arg(quoted(at("big")), quoted(at("big-cp")))); },
        removeTargets);
    // At least 0.9 of cp's speed.
    report("1 GiB new file", double(kBigSize), bigOurs, bigCp, bigCpSynced, Reference::Cp, 1 / 0.9);

    const double smallOurs = best([&] { return operate(false, at("small"), root, QStringLiteral("small-ours")); },
                                  removeTargets);
    const double smallCp = best(
        [&] { return run(QStringLiteral("cp -r %1 %2").arg(quoted(at("small")), quoted(at("small-cp")))); },
        removeTargets);
    const double smallCpSynced = best(
        [&] { return run(QStringLiteral("cp -r %1 %2 && sync -f %2").arg(quoted(at("small")), quoted(at("small-cp")))); },
        removeTargets);
    report("10,000 files of 4 KiB", double(kSmallCount) * kSmallSize, smallOurs, smallCp, smallCpSynced,
           Reference::CpSynced, 1.2);

    {
        // From memory to the disk: the kernel cannot copy between the two,
        // so every byte passes through a buffer.
        const bench::Tmpfs tmpfs(at("tmpfs"));
        if (tmpfs.path().isEmpty()) {
            std::printf("tmpfs -> disk: no tmpfs to be had, left out\n");
        } else {
            const QString from = plat::PathString::appendingPathComponent(tmpfs.path(), QStringLiteral("small"));
            run(QStringLiteral("cp -r %1 %2").arg(quoted(at("small")), quoted(from)));
            const double ours = best([&] { return operate(false, from, root, QStringLiteral("small-ours")); },
                                     removeTargets);
            const double cp = best(
                [&] { return run(QStringLiteral("cp -r %1 %2").arg(quoted(from), quoted(at("small-cp")))); },
                removeTargets);
            const double cpSynced = best(
                [&] {
                    return run(QStringLiteral("cp -r %1 %2 && sync -f %2").arg(quoted(from), quoted(at("small-cp"))));
                },
                removeTargets);
            report(tmpfs.mounted() ? "tmpfs -> disk, 10,000 x 4 KiB" : "/dev/shm -> disk, 10,000 x 4K",
                   double(kSmallCount) * kSmallSize, ours, cp, cpSynced, Reference::CpSynced, 1.1);
        }
    }

    // Merged into an existing folder through the processor: one local
    // operation for the whole tree.
    const auto emptyMergeTarget = [&] {
        removeTargets();
        QDir().mkpath(at("merged/small"));
    };
    const double merged = best([&] { return operateThroughExec(false, at("small"), at("merged"), QString(), true); },
                               emptyMergeTarget);
    const double mergedCp = best(
        [&] { return run(QStringLiteral("cp -r %1/. %2").arg(quoted(at("small")), quoted(at("merged/small")))); },
        emptyMergeTarget);
    const double mergedCpSynced = best(
        [&] {
            return run(QStringLiteral("cp -r %1/. %2 && sync -f %2").arg(quoted(at("small")), quoted(at("merged/small"))));
        },
        emptyMergeTarget);
    report("merge, 10,000 new names", double(kSmallCount) * kSmallSize, merged, mergedCp, mergedCpSynced,
           Reference::CpSynced, 1.2);

    // Every name taken, overwritten: each replacement is flushed before it
    // takes the old file's place (cp overwrites in place, unflushed).
    const auto fullMergeTarget = [&] {
        removeTargets();
        QDir().mkpath(at("merged"));
        run(QStringLiteral("cp -r %1 %2").arg(quoted(at("small")), quoted(at("merged/small"))));
    };
    const double replaced = best([&] { return operateThroughExec(false, at("small"), at("merged"), QString(), true); },
                                 fullMergeTarget);
    const double replacedCp = best(
        [&] { return run(QStringLiteral("cp -r %1/. %2").arg(quoted(at("small")), quoted(at("merged/small")))); },
        fullMergeTarget);
    const double replacedCpSynced = best(
        [&] {
            return run(QStringLiteral("cp -r %1/. %2 && sync -f %2").arg(quoted(at("small")), quoted(at("merged/small"))));
        },
        fullMergeTarget);
    std::printf("%-28s ours %7.3f s | cp %7.3f s | cp+sync %7.3f s | ours/(cp+sync) %.2fx (no aim: %d fdatasyncs)\n",
                "merge, 10,000 names taken", replaced, replacedCp, replacedCpSynced, replaced / replacedCpSynced,
                kSmallCount);
    std::fflush(stdout);

    // A move within one file system is one rename, whatever the folder holds.
    QDir().mkpath(at("many"));
    for (int i = 0; i < kMoveCount; ++i) {
        const int fd = plat::Path::open(at(QStringLiteral("many/f%1").arg(i)), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        ::close(fd);
    }
    QDir().mkpath(at("into"));
    QElapsedTimer timer;
    timer.start();
    const bool moved = operate(true, at("many"), at("into"), QString());
    const double ours = seconds(timer);
    timer.restart();
    const bool renamed = plat::Path::rename(at("into/many"), at("many")) == 0;
    const double once = seconds(timer);
    std::printf("move of 100,000 files        ours %9.6f s%s | rename(2) %9.6f s%s | ratio %.1fx\n", ours,
                moved ? "" : " (failed)", once, renamed ? "" : " (failed)", ours / std::max(once, 1e-9));
    std::fflush(stdout);

    scratch.remove();
}

} // namespace

int main(int argc, char** argv)
{
    bench::printRunConditions(argc, argv);
    int first = 1;
    if (argc > 1 && qstrcmp(argv[1], "--exec") == 0) {
        g_throughExec = true;
        ++first;
    }
    // The merges run through the operation processor, as in the program.
    MivLogging::setupLogging();
    static plat::NoDestructor<plat::LoopThreadMainDispatcher> mainThread;
    plat::MainDispatcher::install(mainThread.get());
    MivFileDataManager::registerHooks();
    if (g_throughExec)
        std::printf("copies through MivExecFileOperation\n");
    const QString base = argc > first ? QString::fromLocal8Bit(argv[first]) : QDir::tempPath();
    bench::printLoad("before");
    // Reports come on the event loop of the thread that schedules: a thread
    // of our own.
    std::thread worker([&] { runAll(base); });
    worker.join();
    bench::printLoad("after");
    return 0;
}
