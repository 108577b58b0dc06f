// Listing large archives the way a user's tool does, each figure beside its
// command-line peer from the same run (process start included on both
// sides): `mivo-probe archive-ls` of a zip of 100,000 entries beside
// `unzip -l`, and of a tar.gz of 100,000 entries beside `bsdtar -tf`. Each
// archive holds its entries at the top (about 50 MB of stored or gzipped
// data), so both sides list every name; the names listed are checked to be
// the same as the peer's before anything is timed. Runs alternate between
// the two sides; the median of each and their ratio are printed with the
// machine's load. Usage:
// archive_listing_bench [entries] [runs] [mivo-probe] (defaults 100000, 3,
// the probe of this build tree). Aims: the probe within 1.3x of its peer.
// Run it under `taskset -c 4,5` on a shared machine.
#include "support/ArchiveFixtures.h"
#include "support/BenchHarness.h"
#include "support/RunConditions.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

using bench::commandOutput;

// The probe's names: the first field of each line.
QList<QByteArray> probeNames(const QByteArray& output)
{
    QList<QByteArray> names;
    for (const QByteArray& line : output.split('\n')) {
        if (!line.isEmpty())
            names.append(line.left(line.indexOf('\t')));
    }
    return names;
}

QList<QByteArray> lineNames(const QByteArray& output)
{
    QList<QByteArray> names;
    for (const QByteArray& line : output.split('\n')) {
        if (!line.isEmpty())
            names.append(line);
    }
    return names;
}

bool sameNames(QList<QByteArray> ours, QList<QByteArray> theirs, int count)
{
    std::sort(ours.begin(), ours.end());
    std::sort(theirs.begin(), theirs.end());
    return ours.size() == count && ours == theirs;
}

} // namespace

int main(int argc, char** argv)
{
    bench::printRunConditions(argc, argv);
    const int count = argc > 1 ? std::max(10, std::atoi(argv[1])) : 100000;
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    const QString probe = bench::probeProgram(argc, argv, 3, "archive listing");
    if (probe.isEmpty())
        return 0;
    bench::ScratchFolder scratch(QDir::tempPath(), QStringLiteral("archive-listing-bench"));
    // The probe's log goes to the scratch folder, not to the user's.
    scratch.holdUserData();
    const QByteArray bytes = bench::archiveEntryPool();
    const QString zipPath = scratch.at(QStringLiteral("listing.zip"));
    const QString tarPath = scratch.at(QStringLiteral("listing.tar.gz"));
    if (!bench::writeEntriesZip(zipPath, count, bytes) || !bench::writeEntriesTarGz(tarPath, count, bytes)) {
        std::fprintf(stderr, "cannot write the archives in %s\n", qPrintable(scratch.path()));
        return 1;
    }
    std::printf("%d entries at the top: zip %.1f MB, tar.gz %.1f MB\n", count, QFileInfo(zipPath).size() / 1e6,
                QFileInfo(tarPath).size() / 1e6);

    const QStringList probeZip{probe, QStringLiteral("archive-ls"), zipPath};
    const QStringList unzip{QStringLiteral("unzip"), QStringLiteral("-l"), zipPath};
    const QStringList probeTar{probe, QStringLiteral("archive-ls"), tarPath};
    const QStringList bsdtar{QStringLiteral("bsdtar"), QStringLiteral("-tf"), tarPath};
    if (!sameNames(probeNames(commandOutput(probeZip)), bench::unzipListedNames(commandOutput(unzip)), count)) {
        std::fprintf(stderr, "the zip's names listed differ from unzip's\n");
        return 1;
    }
    if (!sameNames(probeNames(commandOutput(probeTar)), lineNames(commandOutput(bsdtar)), count)) {
        std::fprintf(stderr, "the tar.gz's names listed differ from bsdtar's\n");
        return 1;
    }
    std::printf("names listed: the same as the peers' (%d each)\n", count);

    bench::printLoad("before");
    const bool ok = bench::compareCommands("list the zip", probeZip, unzip, "unzip -l", runs, 1.3)
                    && bench::compareCommands("list the tar.gz", probeTar, bsdtar, "bsdtar -tf", runs, 1.3);
    bench::printLoad("after");
    return ok ? 0 : 1;
}
