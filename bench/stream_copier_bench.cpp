// The stream copier between local items against a plain 64 KiB read/write
// loop over the same data, in the same run. Usage: stream_copier_bench
// [folder] (default: the temporary folder). Makes a 1 GiB file and a folder
// of 10,000 small files there and removes everything after.
//
// The copier's local upload end writes an unnamed file and links it into
// place; it flushes only a file that replaces an existing one, so the new
// files here are written as the plain loop writes them. The loop is shown
// twice: as it runs, and with an fsync of each file (what the upload end
// did before). Ratio = loop time / copier time.
#include "FileData/Local/MivLocalFileData.h"
#include "FileData/MivLogSetup.h"
#include "FileData/Transfer/MivCopyContext.h"
#include "app/operations/MivCopyFileStreamProcessor.h"
#include "platform/Error.h"
#include "platform/Log.h"
#include "platform/LoopThreadMainDispatcher.h"
#include "platform/NoDestructor.h"
#include "platform/Path.h"
#include "platform/Shutdown.h"
#include "support/BenchHarness.h"
#include "support/RunConditions.h"

#include <QDir>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <vector>

namespace {

using bench::quoted;
using bench::run;

constexpr qint64 kBigSize = qint64(1) << 30;
constexpr int kSmallCount = 10000;
constexpr int kSmallSize = 4096;
constexpr size_t kLoopBuffer = 64 << 10;
// Best of two, so one slow pass of a shared machine counts less.
constexpr int kPasses = 2;

// The contexts of one operation: its record holds one for the sources and
// one for the destination for all its files.
struct Contexts
{
    MivCopyContextPtr source = MivCopyContext::create();
    MivCopyContextPtr target = MivCopyContext::create();
};

bool copyThroughCopier(MivCopyFileStreamProcessor& copier, const QString& from, const QString& to,
                       const Contexts& contexts = Contexts())
{
    plat::Error error;
    const qint64 result = copier.copy(bench::localItem(from, true), bench::localItem(to, false), contexts.source,
                                      contexts.target, 0, &error);
    if (result < 0)
        std::fprintf(stderr, "copier: %s\n", qPrintable(error.description()));
    return result >= 0;
}

bool copyByLoop(const QString& from, const QString& to, bool syncEach)
{
    const int in = plat::Path::open(from, O_RDONLY | O_CLOEXEC);
    const int out = plat::Path::open(to, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (in < 0 || out < 0)
        return false;
    static std::vector<char> buffer(kLoopBuffer);
    bool ok = true;
    for (;;) {
        const ssize_t n = ::read(in, buffer.data(), buffer.size());
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        if (::write(out, buffer.data(), size_t(n)) != n) {
            ok = false;
            break;
        }
    }
    if (syncEach && ::fsync(out) != 0)
        ok = false;
    ::close(in);
    ::close(out);
    return ok;
}

void report(const char* what, double bytes, double copier, double loop, double loopSynced)
{
    std::printf("%-24s copier %7.3f s (%7.1f MB/s) | loop %7.3f s (%7.1f MB/s) ratio %.2fx"
                " | loop+fsync %7.3f s (%7.1f MB/s) ratio %.2fx\n",
                what, copier, bytes / copier / 1e6, loop, bytes / loop / 1e6, loop / copier, loopSynced,
                bytes / loopSynced / 1e6, loopSynced / copier);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    bench::printRunConditions(argc, argv);
    // Log lines go to the program's log folder, as in the program.
    MivLogging::setupLogging();
    static plat::NoDestructor<plat::LoopThreadMainDispatcher> mainThread;
    plat::MainDispatcher::install(mainThread.get());

    const QString base = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::tempPath();
    bench::ScratchFolder root(base, QStringLiteral("mivo-copier-bench"));
    const auto at = [&](const QString& name) { return root.at(name); };
    bench::makeCopySources(root, kBigSize, kSmallCount, kSmallSize);

    const auto copier = MivCopyFileStreamProcessor::create({});
    const auto removeTargets = [&] { run(QStringLiteral("rm -rf %1 %2").arg(quoted(at("big-copy")), quoted(at("small-copy")))); };
    const auto best = [&](const std::function<bool()>& copy) {
        return bench::bestCopySeconds(kPasses, copy, removeTargets);
    };
    const auto smallCopies = [&](const auto& copyOne) {
        QDir().mkpath(at("small-copy"));
        for (int i = 0; i < kSmallCount; ++i) {
            const QString name = QStringLiteral("f%1").arg(i);
            if (!copyOne(at("small/" + name), at("small-copy/" + name)))
                return false;
        }
        return true;
    };

    const double bigCopier = best([&] { return copyThroughCopier(*copier, at("big"), at("big-copy")); });
    const double bigLoop = best([&] { return copyByLoop(at("big"), at("big-copy"), false); });
    const double bigLoopSynced = best([&] { return copyByLoop(at("big"), at("big-copy"), true); });
    report("1 GiB file", double(kBigSize), bigCopier, bigLoop, bigLoopSynced);

    const double smallCopier = best([&] {
        const Contexts contexts;
        return smallCopies(
            [&](const QString& from, const QString& to) { return copyThroughCopier(*copier, from, to, contexts); });
    });
    const double smallLoop = best([&] {
        return smallCopies([](const QString& from, const QString& to) { return copyByLoop(from, to, false); });
    });
    const double smallLoopSynced = best(
        [&] { return smallCopies([](const QString& from, const QString& to) { return copyByLoop(from, to, true); }); });
    report("10,000 files of 4 KiB", double(kSmallCount) * kSmallSize, smallCopier, smallLoop, smallLoopSynced);

    root.remove();
    plat::shutdownExecutors(plat::WaitClock::now() + std::chrono::seconds(3));
    plat::shutdownLogging();
    return 0;
}
