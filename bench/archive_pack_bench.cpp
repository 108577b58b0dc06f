// Packing a tree of many small text files the way a user's tool does, each
// figure beside its command-line peer from the same run (process start
// included on both sides): `mivo-probe archive-add` of 10,000 files of 1-4
// KiB of text in 100 folders into a new zip beside `zip -r -9 -q`, and into
// a new tar.gz beside `tar czf`, each at the program's own level (a new zip
// deflates at 9; a tar.gz takes gzip's default, as tar does). Before
// anything is timed, what both sides packed is unpacked by bsdtar and
// compared: the same names, bytes and permission bits. Large entries pack
// near the tools, so what this holds is the cost of an entry. Runs
// alternate between the two sides, each into a new archive (the last one
// removed untimed); the medians, their spread, their ratio and the ratio of
// processor times are printed with the machine's load. Each comparison runs
// three times: on the processors the benchmark was given, pinned to one of
// them and pinned to two (both sides alike), since deflating beside the
// writer hides its cost only where a processor is idle. Usage:
// archive_pack_bench [files] [runs] [mivo-probe] (defaults 10000, 5, the
// probe of this build tree). Aim: at most 1.3x both tools, in processor
// time and in wall time on one processor. Run it under `taskset -c 4,5,6`
// on a shared machine.
#include "support/ArchiveFixtures.h"
#include "support/BenchHarness.h"
#include "support/RunConditions.h"

#include "platform/Path.h"
#include "platform/RemoveTree.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <sched.h>

namespace {

constexpr int kFolders = 100;

// Lines of words drawn from a small vocabulary, so the files deflate as
// prose does, and no two files alike.
QByteArray textOf(qsizetype size, std::mt19937_64& random)
{
    static constexpr std::array<const char*, 24> kWords = {"archive", "folder", "entry", "packing", "the",    "of",
                                                           "and",     "bytes",  "panel", "copy",    "stream", "writer",
                                                           "a",       "source", "name",  "mode",    "time",   "level",
                                                           "deflate", "tree",   "in",    "to",      "small",  "file"};
    QByteArray text;
    text.reserve(size + 16);
    int column = 0;
    while (text.size() < size) {
        const char* word = kWords[random() % kWords.size()];
        text.append(word);
        column += int(std::strlen(word)) + 1;
        if (column > 60 + int(random() % 12)) {
            text.append('\n');
            column = 0;
        } else {
            text.append(' ');
        }
    }
    text.truncate(size);
    return text;
}

// files text files of 1-4 KiB, "dNN/fNNNNN.txt", spread over kFolders
// folders of folder; false when one cannot be written.
bool makeTree(const QString& folder, int files)
{
    std::mt19937_64 random(11);
    for (int f = 0; f < kFolders; ++f) {
        if (!QDir().mkpath(folder + QStringLiteral("/d%1").arg(f, 2, 10, QLatin1Char('0'))))
            return false;
    }
    for (int i = 0; i < files; ++i) {
        QFile file(folder
                   + QStringLiteral("/d%1/f%2.txt")
                         .arg(i % kFolders, 2, 10, QLatin1Char('0'))
                         .arg(i, 5, 10, QLatin1Char('0')));
        const qsizetype size = 1024 + qsizetype(random() % (3 * 1024 + 1));
        if (!file.open(QIODevice::WriteOnly) || file.write(textOf(size, random)) != size)
            return false;
    }
    return true;
}

void empty(const QString& folder)
{
    plat::removeTree(plat::Path::toNative(folder), plat::RemoveTreeMode::MakeWritable);
    QDir().mkpath(folder);
}

QStringList inShell(const QString& command) { return {QStringLiteral("sh"), QStringLiteral("-c"), command}; }

// The processors this process may run on, in order.
std::vector<int> allowedProcessors()
{
    std::vector<int> processors;
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof(set), &set) != 0)
        return processors;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &set))
            processors.push_back(cpu);
    }
    return processors;
}

// Pins this process, and so every command it starts, to the processors
// given while it lives (all of those it may use when empty); prints which.
class Pinned
{
public:
    explicit Pinned(const std::vector<int>& processors)
    {
        CPU_ZERO(&m_before);
        ::sched_getaffinity(0, sizeof(m_before), &m_before);
        std::string named;
        for (const int cpu : processors)
            named += (named.empty() ? "" : ",") + std::to_string(cpu);
        if (processors.empty()) {
            std::printf("\non the processors given:\n");
            return;
        }
        cpu_set_t set;
        CPU_ZERO(&set);
        for (const int cpu : processors)
            CPU_SET(cpu, &set);
        m_pinned = ::sched_setaffinity(0, sizeof(set), &set) == 0;
        std::printf("\n%s %zu processor%s (%s):\n", m_pinned ? "pinned to" : "NOT pinned to", processors.size(),
                    processors.size() == 1 ? "" : "s", named.c_str());
    }
    ~Pinned()
    {
        if (m_pinned)
            ::sched_setaffinity(0, sizeof(m_before), &m_before);
    }
    Pinned(const Pinned&) = delete;
    Pinned& operator=(const Pinned&) = delete;

private:
    cpu_set_t m_before;
    bool m_pinned = false;
};

} // namespace

int main(int argc, char** argv)
{
    bench::printRunConditions(argc, argv);
    const int files = argc > 1 ? std::max(kFolders, std::atoi(argv[1])) : 10000;
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    const QString probe = bench::probeProgram(argc, argv, 3, "archive packing");
    if (probe.isEmpty())
        return 0;
    for (const char* tool : {"zip", "tar", "bsdtar"}) {
        if (QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty()) {
            std::printf("%s is not installed: nothing to compare with\n", tool);
            return 0;
        }
    }
    bench::ScratchFolder scratch(QDir::tempPath(), QStringLiteral("archive-pack-bench"));
    // The probe's settings and log go to the scratch folder, not the user's.
    scratch.holdUserData();
    const QString sources = scratch.at(QStringLiteral("src"));
    const QString tree = sources + QStringLiteral("/tree");
    if (!makeTree(tree, files)) {
        std::fprintf(stderr, "cannot write the tree in %s\n", qPrintable(tree));
        return 1;
    }
    std::printf("%d text files of 1-4 KiB in %d folders\n", files, kFolders);

    const QString out = scratch.at(QStringLiteral("out"));
    QDir().mkpath(out);
    const QString ourZip = out + QStringLiteral("/ours.zip");
    const QString theirZip = out + QStringLiteral("/theirs.zip");
    const QString ourTar = out + QStringLiteral("/ours.tar.gz");
    const QString theirTar = out + QStringLiteral("/theirs.tar.gz");
    const auto q = [](const QString& path) { return bench::quoted(path); };
    const QStringList probeZip{probe, QStringLiteral("archive-add"), ourZip, tree};
    // zip names what it packs as given: run where the tree is.
    const QStringList zip = inShell(QStringLiteral("cd %1 && exec zip -r -9 -q %2 tree").arg(q(sources), q(theirZip)));
    const QStringList probeTar{probe, QStringLiteral("archive-add"), ourTar, tree};
    const QStringList tar{QStringLiteral("tar"), QStringLiteral("czf"), theirTar, QStringLiteral("-C"), sources,
                          QStringLiteral("tree")};

    // What each side packed, unpacked by bsdtar on a tmpfs.
    bench::ScratchFolder unpacked(QStringLiteral("/dev/shm"), QStringLiteral("archive-pack-bench"));
    const QString ourDest = unpacked.at(QStringLiteral("ours"));
    const QString theirDest = unpacked.at(QStringLiteral("theirs"));
    const auto checked = [&](const QStringList& ours, const QString& ourArchive, const QStringList& theirs,
                             const QString& theirArchive, const char* peer) {
        QFile::remove(ourArchive);
        QFile::remove(theirArchive);
        empty(ourDest);
        empty(theirDest);
        const auto unpack = [](const QString& archive, const QString& dest) {
            return bench::timedCommand(
                       {QStringLiteral("bsdtar"), QStringLiteral("-xf"), archive, QStringLiteral("-C"), dest})
                   >= 0;
        };
        if (bench::timedCommand(ours) < 0 || bench::timedCommand(theirs) < 0 || !unpack(ourArchive, ourDest)
            || !unpack(theirArchive, theirDest) || !bench::sameTrees(ourDest, theirDest, files)) {
            std::fprintf(stderr, "what the probe packed differs from what %s packed\n", peer);
            return false;
        }
        std::printf("%s: %.0f KB, %s: %.0f KB, the same names, bytes and modes\n", qPrintable(ourArchive),
                    QFileInfo(ourArchive).size() / 1e3, peer, QFileInfo(theirArchive).size() / 1e3);
        return true;
    };
    if (!checked(probeZip, ourZip, zip, theirZip, "zip") || !checked(probeTar, ourTar, tar, theirTar, "tar"))
        return 1;
    empty(ourDest);
    empty(theirDest);

    const auto removing = [](const QString& archive) { return [archive] { QFile::remove(archive); }; };
    // The last processors given: the first ones take most of the machine's
    // interrupts.
    const std::vector<int> given = allowedProcessors();
    std::vector<std::vector<int>> settings{{}};
    for (const std::size_t count : {std::size_t(1), std::size_t(2)}) {
        if (given.size() >= count)
            settings.emplace_back(given.end() - std::ptrdiff_t(count), given.end());
    }
    bool ok = true;
    for (const std::vector<int>& processors : settings) {
        const Pinned pinned(processors);
        bench::printLoad("before");
        ok = ok
             && bench::compareCommands("pack into a zip", probeZip, zip, "zip -r -9", runs, 1.3, removing(ourZip),
                                       removing(theirZip))
             && bench::compareCommands("pack into a tar.gz", probeTar, tar, "tar czf", runs, 1.3, removing(ourTar),
                                       removing(theirTar));
        bench::printLoad("after");
    }
    return ok ? 0 : 1;
}
