// Local-to-local copies through the items' transfer ends (download end of
// the source, upload end of the target, the stream pump between them),
// beside cp of the same data in the same run: a new 1 GiB file, 10,000 new
// files of 4 KiB on one disk, and the same from a tmpfs (mounted under the
// folder where we may, else made in /dev/shm) to the disk. Usage:
// local_copy_bench [--small] [folder] (default: the temporary folder);
// --small leaves the 1 GiB file out. Everything made is removed after.
#include "FileData/IMivCopyFile.h"
#include "FileData/Local/MivLocalFileData.h"
#include "FileData/Transfer/MivCopyContext.h"
#include "FileData/Transfer/MivFileInputStreamHandler.h"
#include "FileData/Transfer/MivFileOutputStreamHandler.h"
#include "FileData/Transfer/MivFileStreamHandler.h"
#include "FileData/Transfer/MivStreamPump.h"
#include "platform/InputStream.h"
#include "platform/OutputStream.h"
#include "support/BenchHarness.h"
#include "support/RunConditions.h"

#include <QDir>

#include <cstdio>
#include <cstring>

#include <sys/resource.h>

namespace {

using bench::quoted;
using bench::run;

// The chunk a copy engine would choose: 1 MiB for a big file, 64 KiB for
// small ones (every handler allocates and clears its chunk buffer).
constexpr quint64 kBigChunk = 1 << 20;
constexpr quint64 kSmallChunk = 64 << 10;
constexpr qint64 kBigSize = qint64(1) << 30;
constexpr int kSmallCount = 10000;
constexpr int kSmallSize = 4096;
// Best of two, so one slow pass of a shared machine counts less.
constexpr int kPasses = 2;

// One pair of contexts per copy operation, as an operation's record holds
// one for its sources and one for its destination.
struct Contexts
{
    MivCopyContextPtr source = MivCopyContext::create();
    MivCopyContextPtr target = MivCopyContext::create();
};

bool copyThroughItems(const QString& from, const QString& to, quint64 chunk, const Contexts& contexts)
{
    const auto source = bench::localItem(from, true);
    const auto target = bench::localItem(to, false);
    std::shared_ptr<plat::OutputStream> writeEnd;
    std::shared_ptr<plat::InputStream> readEnd;
    MivFileStreamHandler::createStreamPairWithBufferSize(chunk * 2, &writeEnd, &readEnd);
    auto output = std::dynamic_pointer_cast<MivFileOutputStreamHandler>(
        source->openStream(writeEnd, chunk, target, contexts.source));
    if (!output)
        return false;
    auto input = std::dynamic_pointer_cast<MivFileInputStreamHandler>(
        target->openStream(readEnd, chunk, source, contexts.target));
    if (!input) {
        output->close();
        return false;
    }
    const auto pump = MivStreamPump::create(output, input);
    return pump->finish(source, pump->run());
}

// Processor time this process spent in what it measures, added up over
// every pass: where a small file's time goes, beside the wall time.
struct CpuTime
{
    double user = 0;
    double system = 0;
    int passes = 0;

    template <typename Body>
    bool measure(const Body& body)
    {
        struct rusage before;
        struct rusage after;
        ::getrusage(RUSAGE_SELF, &before);
        const bool ok = body();
        ::getrusage(RUSAGE_SELF, &after);
        user += seconds(after.ru_utime) - seconds(before.ru_utime);
        system += seconds(after.ru_stime) - seconds(before.ru_stime);
        ++passes;
        return ok;
    }
    static double seconds(const timeval& value) { return double(value.tv_sec) + double(value.tv_usec) / 1e6; }
};

// The upload end flushes only a file that replaces another, so these new
// files are written as cp writes them; cp is also shown followed by a
// syncfs of what it wrote. The ratio is ours / cp.
void report(const char* what, double bytes, double ours, double cp, double cpSynced)
{
    std::printf(
        "%-30s items %7.3f s (%7.1f MB/s) | cp %7.3f s | cp+sync %7.3f s | ours/cp %.2fx, ours/(cp+sync) %.2fx\n", what,
        ours, bytes / ours / 1e6, cp, cpSynced, ours / cp, ours / cpSynced);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    bench::printRunConditions(argc, argv);
    bool smallOnly = false;
    QString base = QDir::tempPath();
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--small") == 0)
            smallOnly = true;
        else
            base = QString::fromLocal8Bit(argv[i]);
    }
    bench::ScratchFolder root(base, QStringLiteral("mivo-copy-bench"));
    const auto at = [&](const QString& name) { return root.at(name); };
    bench::printLoad("before");
    bench::makeCopySources(root, smallOnly ? 0 : kBigSize, kSmallCount, kSmallSize);

    const auto removeTargets = [&] {
        run(QStringLiteral("rm -rf %1 %2 %3 %4")
                .arg(quoted(at("big-items")), quoted(at("big-cp")), quoted(at("small-items")), quoted(at("small-cp"))));
    };
    const auto best = [&](const std::function<bool()>& copy) {
        return bench::bestCopySeconds(kPasses, copy, removeTargets);
    };
    if (!smallOnly) {
        const double bigItems =
            best([&] { return copyThroughItems(at("big"), at("big-items"), kBigChunk, Contexts()); });
        const double bigCp =
            best([&] { return run(QStringLiteral("cp %1 %2").arg(quoted(at("big")), quoted(at("big-cp")))); });
        const double bigCpSynced = best(
            [&] { return run(QStringLiteral("cp %1 %2 && sync -f %2").arg(quoted(at("big")), quoted(at("big-cp")))); });
        report("1 GiB file", double(kBigSize), bigItems, bigCp, bigCpSynced);
    }

    const auto smallThroughItems = [&](const QString& from) {
        QDir().mkpath(at("small-items"));
        const Contexts contexts;
        for (int i = 0; i < kSmallCount; ++i) {
            const QString name = QStringLiteral("f%1").arg(i);
            if (!copyThroughItems(from + QStringLiteral("/") + name, at("small-items/" + name), kSmallChunk, contexts))
                return false;
        }
        return true;
    };
    const auto smallLine = [&](const char* what, const QString& from) {
        CpuTime cpu;
        const double items = best([&] { return cpu.measure([&] { return smallThroughItems(from); }); });
        const double cp =
            best([&] { return run(QStringLiteral("cp -r %1 %2").arg(quoted(from), quoted(at("small-cp")))); });
        const double cpSynced = best(
            [&] { return run(QStringLiteral("cp -r %1 %2 && sync -f %2").arg(quoted(from), quoted(at("small-cp")))); });
        report(what, double(kSmallCount) * kSmallSize, items, cp, cpSynced);
        std::printf("%-30s items' processor time per file: user %.1f us, system %.1f us\n", "",
                    cpu.user / cpu.passes / kSmallCount * 1e6, cpu.system / cpu.passes / kSmallCount * 1e6);
        std::fflush(stdout);
    };
    smallLine("10,000 files of 4 KiB", at("small"));

    {
        const bench::Tmpfs tmpfs(at("tmpfs"));
        if (tmpfs.path().isEmpty()) {
            std::printf("tmpfs -> disk: no tmpfs to be had, left out\n");
        } else {
            const QString from = tmpfs.path() + QStringLiteral("/small");
            run(QStringLiteral("cp -r %1 %2").arg(quoted(at("small")), quoted(from)));
            smallLine(tmpfs.mounted() ? "tmpfs -> disk, 10,000 x 4 KiB" : "/dev/shm -> disk, 10,000 x 4K", from);
        }
    }

    root.remove();
    bench::printLoad("after");
    return 0;
}
