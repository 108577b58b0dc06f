// Unpacking large archives the way a user's tool does, each figure beside
// its command-line peer from the same run (process start included on both
// sides): `mivo-probe archive-extract` of a zip of 100,000 small entries
// beside `unzip -q`, and of a tar.gz of the same entries beside
// `bsdtar -xf`. Before anything is timed, the trees both sides unpacked are
// compared: the same names, bytes and permission bits. Each run unpacks
// into an empty folder (emptied untimed) on a tmpfs (/dev/shm), so the
// figures show the unpacking's own work, not the disk's (on a shared
// disk, removing 100,000 files took minutes); runs alternate between the two
// sides; medians of each and their ratio are printed with the machine's
// load, and each side's peak memory. Then, once each, the tar.gz of a
// million empty files is unpacked and listed (`mivo-probe archive-ls`
// beside `bsdtar -tf`), for the memory an unpacking and a listing hold;
// the unpacked folder is listed by the same probe too (beside `ls -1U`),
// for what the program's rows of those names hold in a local folder, the
// measure of a listing that no archive data can go below.
// Usage: archive_extract_bench [entries] [runs] [mivo-probe] [empty files]
// (defaults 100000, 3, the probe of this build tree, 1000000; 0 empty
// files skips that part). Aims: at most 1.3x unzip, at most 1.2x bsdtar;
// the million empty files unpacked within 128 MB, listed within 256 MB.
// Run it under `taskset -c 4,5` on a shared machine, and under `taskset -c
// 4` for one processor.
#include "support/ArchiveFixtures.h"
#include "support/BenchHarness.h"
#include "support/RunConditions.h"

#include "platform/Path.h"
#include "platform/RemoveTree.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

void empty(const QString& folder)
{
    plat::removeTree(plat::Path::toNative(folder), plat::RemoveTreeMode::MakeWritable);
    QDir().mkpath(folder);
}

} // namespace

int main(int argc, char** argv)
{
    bench::printRunConditions(argc, argv);
    const int count = argc > 1 ? std::max(10, std::atoi(argv[1])) : 100000;
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    const QString probe = bench::probeProgram(argc, argv, 3, "archive extraction");
    if (probe.isEmpty())
        return 0;
    bench::ScratchFolder scratch(QDir::tempPath(), QStringLiteral("archive-extract-bench"));
    // The probe's settings and log go to the scratch folder, not the user's.
    scratch.holdUserData();
    const QByteArray pool = bench::archiveEntryPool();
    const QString zipPath = scratch.at(QStringLiteral("entries.zip"));
    const QString tarPath = scratch.at(QStringLiteral("entries.tar.gz"));
    if (!bench::writeEntriesZip(zipPath, count, pool) || !bench::writeEntriesTarGz(tarPath, count, pool)) {
        std::fprintf(stderr, "cannot write the archives in %s\n", qPrintable(scratch.path()));
        return 1;
    }
    std::printf("%d entries of %lld bytes at the top: zip %.1f MB, tar.gz %.1f MB\n", count,
                static_cast<long long>(bench::kArchiveEntryBytes), QFileInfo(zipPath).size() / 1e6,
                QFileInfo(tarPath).size() / 1e6);

    // Memory enough for both trees (each file a page), unlike the harness's
    // tmpfs of 256 MiB.
    bench::ScratchFolder unpacked(QStringLiteral("/dev/shm"), QStringLiteral("archive-extract-bench"));
    const QString ourDest = unpacked.at(QStringLiteral("ours"));
    const QString theirDest = unpacked.at(QStringLiteral("theirs"));
    const QStringList probeZip{probe, QStringLiteral("archive-extract"), zipPath, ourDest};
    const QStringList unzip{QStringLiteral("unzip"), QStringLiteral("-q"), zipPath, QStringLiteral("-d"), theirDest};
    const QStringList probeTar{probe, QStringLiteral("archive-extract"), tarPath, ourDest};
    const QStringList bsdtar{QStringLiteral("bsdtar"), QStringLiteral("-xf"), tarPath, QStringLiteral("-C"), theirDest};

    const auto checked = [&](const QStringList& ours, const QStringList& theirs, const char* peer) {
        empty(ourDest);
        empty(theirDest);
        if (bench::timedCommand(ours) < 0 || bench::timedCommand(theirs) < 0
            || !bench::sameTrees(bench::unpackedTop(ourDest), theirDest, count)) {
            std::fprintf(stderr, "the probe's unpacked tree differs from %s's\n", peer);
            return false;
        }
        return true;
    };
    if (!checked(probeZip, unzip, "unzip") || !checked(probeTar, bsdtar, "bsdtar"))
        return 1;
    std::printf("unpacked trees: the same names, bytes and modes as the peers' (%d files each)\n", count);

    bench::printLoad("before");
    const auto emptyOurs = [&] { empty(ourDest); };
    const auto emptyTheirs = [&] { empty(theirDest); };
    bool ok =
        bench::compareCommands("unpack the zip", probeZip, unzip, "unzip -q", runs, 1.3, emptyOurs, emptyTheirs)
        && bench::compareCommands("unpack the tar.gz", probeTar, bsdtar, "bsdtar -xf", runs, 1.2, emptyOurs,
                                  emptyTheirs);
    bench::printLoad("after");
    empty(ourDest);
    empty(theirDest);

    const int emptyCount = argc > 4 ? std::max(0, std::atoi(argv[4])) : 1000000;
    if (ok && emptyCount > 0) {
        const QString emptyPath = scratch.at(QStringLiteral("empty.tar.gz"));
        if (!bench::writeEntriesTarGz(emptyPath, emptyCount, pool, true)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(emptyPath));
            return 1;
        }
        // One run each: what is judged is the memory held, not the time.
        const auto once = [&](const char* what, const QStringList& ours, const QStringList& theirs, const char* peer,
                              double aimBytes) {
            double ourProcessor = 0;
            double theirProcessor = 0;
            double ourPeak = 0;
            double theirPeak = 0;
            const double mine = bench::timedCommand(ours, &ourProcessor, nullptr, &ourPeak);
            const double other = bench::timedCommand(theirs, &theirProcessor, nullptr, &theirPeak);
            if (mine < 0 || other < 0) {
                std::fprintf(stderr, "%s: a run failed\n", what);
                return false;
            }
            const QByteArray aim = aimBytes > 0 ? QByteArray("(aim: at most ") + QByteArray::number(aimBytes / 1e6, 'f', 0)
                                                      + " MB)" + (ourPeak > aimBytes ? "   MISSED" : "")
                                                : QByteArray("(no aim)");
            std::printf("%-28s peak %7.1f MB %s   %-10s %6.1f MB   time %.2f s (processor %.2f s) against %.2f s "
                        "(%.2f s)\n",
                        what, ourPeak / 1e6, aim.constData(), peer, theirPeak / 1e6, mine, ourProcessor, other,
                        theirProcessor);
            std::fflush(stdout);
            return true;
        };
        std::printf("%d empty files at the top: tar.gz %.1f MB\n", emptyCount, QFileInfo(emptyPath).size() / 1e6);
        const QStringList probeEmpty{probe, QStringLiteral("archive-extract"), emptyPath, ourDest};
        const QStringList bsdtarEmpty{QStringLiteral("bsdtar"), QStringLiteral("-xf"), emptyPath, QStringLiteral("-C"),
                                      theirDest};
        ok = once("unpack the empty files", probeEmpty, bsdtarEmpty, "bsdtar -xf", 128e6);
        if (ok && !bench::sameTrees(bench::unpackedTop(ourDest), theirDest, emptyCount)) {
            std::fprintf(stderr, "the probe's unpacked tree differs from bsdtar's\n");
            ok = false;
        }
        const QString unpackedEmpty = bench::unpackedTop(ourDest);
        ok = ok
             && once("list them from the folder",
                     {probe, QStringLiteral("archive-ls"), QUrl::fromLocalFile(unpackedEmpty).toString()},
                     {QStringLiteral("ls"), QStringLiteral("-1U"), unpackedEmpty}, "ls -1U", 0);
        empty(ourDest);
        empty(theirDest);
        ok = ok
             && once("list the empty files", {probe, QStringLiteral("archive-ls"), emptyPath},
                     {QStringLiteral("bsdtar"), QStringLiteral("-tf"), emptyPath}, "bsdtar -tf", 256e6);
    }
    return ok ? 0 : 1;
}
