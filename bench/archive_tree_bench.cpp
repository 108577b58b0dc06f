// Opening an archive of 100,000 entries and listing its largest folder: a
// manifest archive (the tests' text format, so the figure is the entry
// tree's and the items', not a decompressor's) read, filed into the tree
// and its largest folder listed as items, beside `tar -tf` of an
// uncompressed tar holding the same names (process start included), in the
// same run. Usage: archive_tree_bench [entries] [runs] (defaults 100000,
// 5). Best of the runs each. Aim: no slower than tar -tf.
#include "support/BenchHarness.h"
#include "support/RunConditions.h"
#include "support/archives/ManifestArchivePlugin.h"
#include "support/archives/ManifestFile.h"

#include "FileData/Local/MivLocalFileData.h"
#include "FileData/MivFileDataManager.h"
#include "app/archives/MivArchTree.h"
#include "app/archives/MivArchiveTreeRoot.h"

#include <QDir>
#include <QFile>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Half the entries in one folder, the rest spread over 1,000 folders.
QString entryName(int i, int count)
{
    if (i < count / 2)
        return QStringLiteral("big/f%1.dat").arg(i, 6, 10, QLatin1Char('0'));
    return QStringLiteral("t%1/s%2/f%3.txt").arg(i % 100, 3, 10, QLatin1Char('0')).arg(i % 10).arg(i);
}

// An uncompressed POSIX tar of empty files with those names.
bool writeTar(const QString& path, int count)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QByteArray all;
    all.reserve(qsizetype(count + 2) * 512);
    for (int i = 0; i < count; ++i) {
        char header[512];
        std::memset(header, 0, sizeof header);
        const QByteArray name = entryName(i, count).toUtf8();
        std::memcpy(header, name.constData(), size_t(std::min<qsizetype>(name.size(), 100)));
        std::memcpy(header + 100, "0000644", 8);
        std::memcpy(header + 108, "0000000", 8);
        std::memcpy(header + 116, "0000000", 8);
        std::memcpy(header + 124, "00000000000", 12);
        std::memcpy(header + 136, "14500000000", 12);
        header[156] = '0';
        std::memcpy(header + 257, "ustar", 6);
        std::memcpy(header + 263, "00", 2);
        std::memset(header + 148, ' ', 8);
        unsigned sum = 0;
        for (const char c : header)
            sum += static_cast<unsigned char>(c);
        std::snprintf(header + 148, 8, "%06o", sum);
        all.append(header, 512);
    }
    all.append(QByteArray(1024, '\0'));
    return file.write(all) == all.size();
}

} // namespace

int main(int argc, char** argv)
{
    bench::printRunConditions(argc, argv);
    std::signal(SIGPIPE, SIG_IGN);
    const int count = argc > 1 ? std::max(2, std::atoi(argv[1])) : 100000;
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    bench::ScratchFolder scratch(QDir::tempPath(), QStringLiteral("archive-tree-bench"));
    scratch.holdUserData();
    MivFileDataManager::registerHooks();

    QList<mivtest::ManifestFile::Line> lines;
    lines.reserve(count);
    for (int i = 0; i < count; ++i)
        lines.append({entryName(i, count), 0100644, i % 4096, QString()});
    const QString manifest = scratch.at(QStringLiteral("a.mtest"));
    const QString tar = scratch.at(QStringLiteral("a.tar"));
    if (!mivtest::ManifestFile::write(manifest, lines, nullptr) || !writeTar(tar, count)) {
        std::fprintf(stderr, "cannot write the archives in %s\n", qPrintable(scratch.path()));
        return 1;
    }
    lines.clear();

    mivtest::ManifestArchivePlugin plugin;
    const MivFileDataPtr file = bench::localItem(manifest);
    bench::printLoad("before");
    qsizetype listed = 0;
    // What a run made stays until the next one starts, as a panel keeps its
    // rows: letting go is not part of opening (tar's exit frees nothing).
    std::shared_ptr<MivArchiveTreeRoot> kept;
    QList<MivFileDataPtr> rows;
    const auto release = [&] {
        rows.clear();
        if (kept)
            kept->close();
        kept.reset();
    };
    const qint64 ours = bench::fastestNs(
        runs,
        [&] {
            kept = std::dynamic_pointer_cast<MivArchiveTreeRoot>(plugin.createRootForData(file, nullptr, nullptr));
            kept->reload();
            const MivFileDataPtr big = kept->entryForPath(QStringLiteral("big"));
            rows = big->listElements(true, nullptr, nullptr);
            listed = rows.size();
        },
        release);
    release();
    std::printf("%-48s %8.3f s (%lld entries, %lld listed)\n", "open, file and list the largest folder", ours / 1e9,
                static_cast<long long>(count), static_cast<long long>(listed));
    // Where the time goes, for whoever speeds it up.
    {
        QElapsedTimer timer;
        timer.start();
        const auto entries = mivtest::ManifestFile::read(manifest, nullptr);
        const double read = bench::seconds(timer);
        timer.restart();
        MivArchTree tree;
        for (const auto& entry : entries)
            tree.addNodeForEntry(entry);
        const double filed = bench::seconds(timer);
        const auto root =
            std::dynamic_pointer_cast<MivArchiveTreeRoot>(plugin.createRootForData(file, nullptr, nullptr));
        root->reload();
        const MivFileDataPtr big = root->entryForPath(QStringLiteral("big"));
        timer.restart();
        listed = big->listElements(true, nullptr, nullptr).size();
        const double list = bench::seconds(timer);
        std::printf("  of which: read %.3f s, file %.3f s, list %.3f s\n", read, filed, list);
        root->close();
    }
    const qint64 theirs =
        bench::fastestNs(runs, [&] { bench::run(QStringLiteral("tar -tf %1 > /dev/null").arg(bench::quoted(tar))); });
    std::printf("%-48s %8.3f s\n", "tar -tf (process start included)", theirs / 1e9);
    std::printf("ratio %.2f (aim: at most 1.00)\n", double(ours) / double(theirs));
    bench::printLoad("after");
    return 0;
}
