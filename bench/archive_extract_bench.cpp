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
// load. Usage: archive_extract_bench [entries] [runs] [mivo-probe]
// (defaults 100000, 3, the probe of this build tree). Aims: at most 1.3x
// unzip, at most 1.2x bsdtar. Run it under `taskset -c 4,5` on a shared
// machine.
#include "support/ArchiveFixtures.h"
#include "support/BenchHarness.h"
#include "support/RunConditions.h"

#include "platform/Path.h"
#include "platform/RemoveTree.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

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
    const bool ok =
        bench::compareCommands("unpack the zip", probeZip, unzip, "unzip -q", runs, 1.3, emptyOurs, emptyTheirs)
        && bench::compareCommands("unpack the tar.gz", probeTar, bsdtar, "bsdtar -xf", runs, 1.2, emptyOurs,
                                  emptyTheirs);
    bench::printLoad("after");
    empty(ourDest);
    empty(theirDest);
    return ok ? 0 : 1;
}
