// Archives read through the archive library, each figure beside bsdtar's
// from the same run (its process start included), best of the runs:
//   - listing a tar.gz and a 7z of 100,000 entries from a fresh root (read,
//     filed, the top listed as items), beside `bsdtar -tf`;
//   - unpacking a tar.gz of 1 GiB in 10,000 files into an empty folder as
//     the Unpack command does (one operation, no window), beside
//     `bsdtar -xf`;
//   - copying a folder of 1,000 entries out of the 100,000-entry tar.gz in
//     one operation (the archive open and listed before, as in a panel),
//     beside `bsdtar -xf` of that folder.
// Usage: libarchive_bench [entries] [unpacked MiB] [files] [runs] (defaults
// 100000, 1024, 10000, 3). Aims: listing and unpacking at least 0.9x
// bsdtar; the 1,000 entries within 2x of it (at least 0.5x).
#include "support/BenchHarness.h"
#include "support/RunConditions.h"

#include "FileData/Local/MivLocalFileData.h"
#include "FileData/MivFileData.h"
#include "FileData/MivFileDataManager.h"
#include "app/archives/MivArchiveTreeRoot.h"
#include "app/archives/MivLibArchiveFormat.h"
#include "app/archives/MivLibArchivePlugin.h"
#include "app/archives/MivLibArchiveReader.h"
#include "app/operations/LocalActionHandler.h"
#include "app/operations/MivFileManager.h"
#include "app/operations/MivOperationsController.h"
#include "app/plugins/MivPluginSource.h"
#include "app/settings/MivContext.h"
#include "platform/MainDispatcher.h"
#include "platform/Path.h"
#include "platform/QtMainDispatcher.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QTimer>

#include <archive.h>
#include <archive_entry.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <future>
#include <random>

namespace {

// Turns this thread's events until done answers true, sleeping between
// them (a timed processEvents would spin, and take a processor from the
// work it waits for).
void turnEventsUntil(const std::function<bool()>& done)
{
    QTimer tick;
    tick.start(2);
    while (!done())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

// The operations hand work to the GUI thread and wait: they run on a
// thread of their own while this one turns its events.
template <class Call>
auto onWorker(Call call)
{
    auto future = std::async(std::launch::async, std::move(call));
    turnEventsUntil([&] { return future.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready; });
    return future.get();
}

// Writes archives straight from memory, so the sources never need a
// folder of their own on the disk.
class ArchiveMaker
{
public:
    // format: "gzip" (pax in gzip, fastest level: the data is random) or
    // "7z".
    ArchiveMaker(const QString& path, const char* format)
        : m_archive(archive_write_new())
    {
        if (std::strcmp(format, "7z") == 0) {
            archive_write_set_format_7zip(m_archive);
        } else {
            archive_write_set_format_pax_restricted(m_archive);
            archive_write_add_filter_gzip(m_archive);
            archive_write_set_options(m_archive, "gzip:compression-level=1");
        }
        m_ok = archive_write_open_filename(m_archive, plat::Path::toNative(path).constData()) == ARCHIVE_OK;
    }
    ~ArchiveMaker() { archive_write_free(m_archive); }

    void folder(const QString& name) { add(name, AE_IFDIR, 0755, nullptr, 0); }
    void file(const QString& name, const char* bytes, qint64 size) { add(name, AE_IFREG, 0644, bytes, size); }
    bool finish()
    {
        m_ok = archive_write_close(m_archive) == ARCHIVE_OK && m_ok;
        if (!m_ok)
            std::fprintf(stderr, "writing an archive failed: %s\n", archive_error_string(m_archive));
        return m_ok;
    }

private:
    void add(const QString& name, int type, int mode, const char* bytes, qint64 size)
    {
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname_utf8(entry, name.toUtf8().constData());
        archive_entry_set_filetype(entry, type);
        archive_entry_set_perm(entry, mode);
        archive_entry_set_size(entry, size);
        archive_entry_set_mtime(entry, 1700000000, 0);
        m_ok = m_ok && archive_write_header(m_archive, entry) == ARCHIVE_OK
               && (size == 0 || archive_write_data(m_archive, bytes, size_t(size)) == size);
        archive_entry_free(entry);
    }

    archive* m_archive;
    bool m_ok = false;
};

// count entries: half empty files in "big", the rest in "t0" … "t99", and
// in the middle the folder "pick" of picked files of 1 to 4 KB.
bool writeListingArchive(const QString& path, const char* format, int count, int picked)
{
    ArchiveMaker maker(path, format);
    std::mt19937_64 random(11);
    QByteArray bytes(4096, Qt::Uninitialized);
    for (char& byte : bytes)
        byte = char(random());
    maker.folder(QStringLiteral("big"));
    const int rest = count - picked;
    for (int i = 0; i < rest / 2; ++i)
        maker.file(QStringLiteral("big/f%1.dat").arg(i), nullptr, 0);
    maker.folder(QStringLiteral("pick"));
    for (int i = 0; i < picked; ++i)
        maker.file(QStringLiteral("pick/p%1.txt").arg(i), bytes.constData(), 1024 + (i * 37) % 3072);
    for (int t = 0; t < 100; ++t)
        maker.folder(QStringLiteral("t%1").arg(t));
    for (int i = rest / 2; i < rest; ++i)
        maker.file(QStringLiteral("t%1/f%2.txt").arg(i % 100).arg(i), nullptr, 0);
    return maker.finish();
}

// files files of random bytes, size in all, in 100 folders below "data".
bool writeUnpackArchive(const QString& path, qint64 size, int files)
{
    ArchiveMaker maker(path, "gzip");
    std::mt19937_64 random(7);
    const qint64 each = size / files;
    QByteArray bytes(each, Qt::Uninitialized);
    maker.folder(QStringLiteral("data"));
    for (int d = 0; d < 100; ++d)
        maker.folder(QStringLiteral("data/d%1").arg(d));
    for (int i = 0; i < files; ++i) {
        auto* words = reinterpret_cast<quint64*>(bytes.data());
        for (qint64 w = 0; w < each / 8; ++w)
            words[w] = random();
        maker.file(QStringLiteral("data/d%1/f%2.bin").arg(i % 100).arg(i), bytes.constData(), each);
    }
    return maker.finish();
}

qint64 filesBelow(const QString& folder)
{
    qint64 count = 0;
    for (QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories); it.hasNext(); it.next())
        ++count;
    return count;
}

void report(const char* what, qint64 ours, qint64 theirs, const char* peer, double aim)
{
    const double ratio = double(theirs) / double(std::max<qint64>(ours, 1));
    std::printf("%-40s %8.3f s   %-22s %8.3f s   speed %.2fx (aim: at least %.2fx)%s\n", what, ours / 1e9, peer,
                theirs / 1e9, ratio, aim, ratio < aim ? "   MISSED" : "");
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    bench::printRunConditions(argc, argv);
    std::signal(SIGPIPE, SIG_IGN);
    const int count = argc > 1 ? std::max(2000, std::atoi(argv[1])) : 100000;
    const qint64 unpackMiB = argc > 2 ? std::max(1, std::atoi(argv[2])) : 1024;
    const int files = argc > 3 ? std::max(100, std::atoi(argv[3])) : 10000;
    const int runs = argc > 4 ? std::max(1, std::atoi(argv[4])) : 3;
    constexpr int kPicked = 1000;
    if (!std::getenv("QT_QPA_PLATFORM"))
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    static plat::QtMainDispatcher mainThread;
    plat::MainDispatcher::install(&mainThread);
    bench::ScratchFolder scratch(QDir::tempPath(), QStringLiteral("libarchive-bench"));
    scratch.holdUserData();
    MivFileDataManager::registerHooks();
    MivPluginSource::registerWithSettings();
    MivContext::context()->plugins();
    const auto q = [](const QString& path) { return bench::quoted(path); };
    bench::printLoad("before");

    // Listing.
    const QString tarGz = scratch.at(QStringLiteral("listing.tar.gz"));
    const QString sevenZip = scratch.at(QStringLiteral("listing.7z"));
    if (!writeListingArchive(tarGz, "gzip", count, kPicked) || !writeListingArchive(sevenZip, "7z", count, kPicked))
        return 1;
    std::printf("listing %d entries\n", count);
    struct Listed
    {
        QString archive;
        int format;
        const char* what;
    };
    for (const Listed& each : {Listed{tarGz, MivLibArchiveFormat::kGzip, "list a tar.gz from a fresh root"},
                               Listed{sevenZip, MivLibArchiveFormat::k7z, "list a 7z from a fresh root"}}) {
        const QString& archive = each.archive;
        const char* what = each.what;
        MivLibArchivePlugin plugin(MivLibArchiveFormat::forNumber(each.format));
        const MivFileDataPtr item = bench::localItem(archive);
        qsizetype listed = 0;
        const qint64 ours = bench::fastestNs(runs, [&] {
            const MivFileDataPtr root = plugin.createRootForData(item, nullptr, nullptr);
            listed = root->listElements(true, nullptr, nullptr).size();
            root->close();
        });
        const qint64 theirs =
            bench::fastestNs(runs, [&] { bench::run(QStringLiteral("bsdtar -tf %1 > /dev/null").arg(q(archive))); });
        const qint64 reading = bench::fastestNs(runs, [&] { MivLibArchiveReader::listEntries(archive, nullptr); });
        std::printf("  of which reading the records: %.3f s\n", reading / 1e9);
        if (listed != 102) {
            std::fprintf(stderr, "%s: %lld at the top, not 102\n", what, static_cast<long long>(listed));
            return 1;
        }
        report(what, ours, theirs, "bsdtar -tf", 0.9);
    }

    const QString out = scratch.at(QStringLiteral("out"));
    const auto clean = [&] {
        QDir(out).removeRecursively();
        QDir().mkpath(out);
        ::sync();
    };

    // 1,000 entries out of the large listing, in one operation.
    {
        MivLibArchivePlugin plugin(MivLibArchiveFormat::forNumber(MivLibArchiveFormat::kGzip));
        // The archive open and listed, as in a panel: the copy alone is timed.
        const MivFileDataPtr root = plugin.createRootForData(bench::localItem(tarGz), nullptr, nullptr);
        const auto treeRoot = std::dynamic_pointer_cast<MivArchiveTreeRoot>(root);
        treeRoot->reload();
        const MivFileDataPtr pick = treeRoot->entryForPath(QStringLiteral("pick"));
        const int passes = MivLibArchiveReader::passCount();
        const qint64 ours = bench::fastestNs(
            runs,
            [&] {
                const MivFileDataPtr dest = bench::localItem(out);
                onWorker([&] { return MivFileManager::copyFile(pick, dest, QString(), true, QString()); });
            },
            clean);
        root->close();
        const qint64 copied = filesBelow(out + QStringLiteral("/pick"));
        std::printf("%lld of %d entries copied by us, %d passes over the archive in %d runs\n",
                    static_cast<long long>(copied), kPicked, MivLibArchiveReader::passCount() - passes, runs);
        if (copied != kPicked)
            return 1;
        const qint64 theirs = bench::fastestNs(
            runs, [&] { bench::run(QStringLiteral("bsdtar -xf %1 -C %2 pick").arg(q(tarGz), q(out))); }, clean);
        report("copy 1,000 entries out of the tar.gz", ours, theirs, "bsdtar -xf pick", 0.5);
    }

    // Unpacking a whole archive.
    const QString unpack = scratch.at(QStringLiteral("unpack.tar.gz"));
    if (!writeUnpackArchive(unpack, unpackMiB * 1024 * 1024, files))
        return 1;
    std::printf("unpacking %lld MiB in %d files\n", static_cast<long long>(unpackMiB), files);
    {
        const MivFileDataPtr archive = bench::localItem(unpack);
        const qint64 ours = bench::fastestNs(
            runs,
            [&] {
                // As the Unpack command runs it: one operation, no window.
                const auto waiter = std::make_shared<LocalActionHandler>();
                if (!MivOperationsController::instance().executeOperation(
                        MivOperationsController::Decompress, nullptr, {archive}, archive->parent(),
                        bench::localItem(out), QString(), waiter, waiter, true, nullptr, nullptr))
                    std::exit(1);
                turnEventsUntil([&] { return waiter->complete(); });
            },
            clean);
        const qint64 unpacked = filesBelow(out);
        std::printf("%lld of %d files unpacked by us\n", static_cast<long long>(unpacked), files);
        if (unpacked != files)
            return 1;
        const qint64 theirs = bench::fastestNs(
            runs, [&] { bench::run(QStringLiteral("bsdtar -xf %1 -C %2").arg(q(unpack), q(out))); }, clean);
        report("unpack the tar.gz", ours, theirs, "bsdtar -xf", 0.9);
    }
    QDir(out).removeRecursively();
    bench::printLoad("after");
    return 0;
}
