// Zip archives through the zip plug-in, each figure beside its peer in the
// same run (process start included for the peers), best of the runs:
//   - listing a zip of 100,000 entries from a fresh root (read, filed, the
//     top listed as items), beside `bsdtar -tf` and `unzip -l`;
//   - extracting one large entry (1 GiB by default) beside `bsdtar -x`;
//   - extracting 10,000 small entries beside `bsdtar -x`;
//   - packing 10,000 files into a new zip beside `zip -q -r`.
// Usage: zip_bench [entries] [large MiB] [small files] [runs] (defaults
// 100000, 1024, 10000, 3). Aims: listing at least as fast as bsdtar and
// within 2x of unzip; the large entry at least 0.8x bsdtar; the small ones
// at least 0.7x bsdtar; packing at least 0.5x zip.
#include "support/BenchHarness.h"
#include "support/RunConditions.h"

#include "FileData/Local/MivLocalFileData.h"
#include "FileData/MivFileData.h"
#include "FileData/MivFileDataManager.h"
#include "app/archives/MivArchiveTreeRoot.h"
#include "app/archives/MivZipArchivePlugin.h"
#include "app/operations/MivFileManager.h"
#include "app/plugins/MivPluginSource.h"
#include "app/settings/MivContext.h"
#include "platform/MainDispatcher.h"
#include "platform/Path.h"
#include "platform/QtMainDispatcher.h"

#include <QApplication>
#include <QDir>

#include <zip.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <random>

namespace {

// The operations hand work to the GUI thread and wait: they run on a
// thread of their own while this one turns its events.
template <class Call>
auto onWorker(Call call)
{
    auto future = std::async(std::launch::async, std::move(call));
    while (future.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    return future.get();
}

// A zip of count empty stored entries, half in one folder.
bool writeListingZip(const QString& path, int count)
{
    int code = 0;
    zip_t* archive = zip_open(plat::Path::toNative(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (!archive)
        return false;
    for (int i = 0; i < count; ++i) {
        const QByteArray name =
            (i < count / 2 ? QStringLiteral("big/f%1.dat").arg(i) : QStringLiteral("t%1/f%2.txt").arg(i % 100).arg(i))
                .toUtf8();
        zip_source_t* source = zip_source_buffer(archive, nullptr, 0, 0);
        const zip_int64_t index = zip_file_add(archive, name.constData(), source, ZIP_FL_ENC_UTF_8);
        if (index < 0) {
            zip_source_free(source);
            zip_discard(archive);
            return false;
        }
        zip_set_file_compression(archive, zip_uint64_t(index), ZIP_CM_STORE, 0);
    }
    return zip_close(archive) == 0;
}

void report(const char* what, qint64 ours, qint64 theirs, const char* peer, double aim)
{
    const double ratio = double(theirs) / double(std::max<qint64>(ours, 1));
    std::printf("%-40s %8.3f s   %-22s %8.3f s   speed %.2fx (aim: at least %.2fx)\n", what, ours / 1e9, peer,
                theirs / 1e9, ratio, aim);
}

} // namespace

int main(int argc, char** argv)
{
    bench::printRunConditions(argc, argv);
    std::signal(SIGPIPE, SIG_IGN);
    const int count = argc > 1 ? std::max(2, std::atoi(argv[1])) : 100000;
    const qint64 largeMiB = argc > 2 ? std::max(1, std::atoi(argv[2])) : 1024;
    const int smallCount = argc > 3 ? std::max(1, std::atoi(argv[3])) : 10000;
    const int runs = argc > 4 ? std::max(1, std::atoi(argv[4])) : 3;
    if (!std::getenv("QT_QPA_PLATFORM"))
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    static plat::QtMainDispatcher mainThread;
    plat::MainDispatcher::install(&mainThread);
    bench::ScratchFolder scratch(QDir::tempPath(), QStringLiteral("zip-bench"));
    scratch.holdUserData();
    MivFileDataManager::registerHooks();
    MivPluginSource::registerWithSettings();
    MivContext::context()->plugins();
    MivZipArchivePlugin plugin;
    const auto q = [](const QString& path) { return bench::quoted(path); };
    bench::printLoad("before");

    // Listing.
    const QString listing = scratch.at(QStringLiteral("listing.zip"));
    if (!writeListingZip(listing, count)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(listing));
        return 1;
    }
    const MivFileDataPtr listingItem = bench::localItem(listing);
    qsizetype listed = 0;
    const qint64 ourList = bench::fastestNs(runs, [&] {
        const MivFileDataPtr root = plugin.createRootForData(listingItem, nullptr, nullptr);
        listed = root->listElements(true, nullptr, nullptr).size();
        root->close();
    });
    const qint64 bsdtarList =
        bench::fastestNs(runs, [&] { bench::run(QStringLiteral("bsdtar -tf %1 > /dev/null").arg(q(listing))); });
    const qint64 unzipList =
        bench::fastestNs(runs, [&] { bench::run(QStringLiteral("unzip -l %1 > /dev/null").arg(q(listing))); });
    std::printf("listing %d entries (%lld at the top)\n", count, static_cast<long long>(listed));
    report("list from a fresh root", ourList, bsdtarList, "bsdtar -tf", 1.0);
    report("list from a fresh root", ourList, unzipList, "unzip -l", 0.5);

    // The sources: one large file and a folder of small ones.
    std::mt19937_64 random(7);
    QDir().mkpath(scratch.at(QStringLiteral("src/small")));
    bench::writeRandomFile(scratch.at(QStringLiteral("src/large.bin")), largeMiB * 1024 * 1024, random);
    for (int i = 0; i < smallCount; ++i)
        bench::writeRandomFile(scratch.at(QStringLiteral("src/small/f%1").arg(i)), 1000 + i % 3000, random);
    const QString large = scratch.at(QStringLiteral("large.zip"));
    const QString small = scratch.at(QStringLiteral("small.zip"));
    bench::run(QStringLiteral("cd %1 && zip -q -0 %2 large.bin && zip -q -r %3 small")
                   .arg(q(scratch.at(QStringLiteral("src"))), q(large), q(small)));

    const QString out = scratch.at(QStringLiteral("out"));
    const auto clean = [&] {
        QDir(out).removeRecursively();
        QDir().mkpath(out);
    };
    const auto extract = [&](const QString& archive, const QString& name) {
        const MivFileDataPtr root = plugin.createRootForData(bench::localItem(archive), nullptr, nullptr);
        const auto treeRoot = std::dynamic_pointer_cast<MivArchiveTreeRoot>(root);
        treeRoot->reload();
        const MivFileDataPtr entry = treeRoot->entryForPath(name);
        const MivFileDataPtr dest = bench::localItem(out);
        onWorker([&] { return MivFileManager::copyFile(entry, dest, QString(), true, QString()); });
        root->close();
    };
    const qint64 ourLarge = bench::fastestNs(
        runs, [&] { extract(large, QStringLiteral("large.bin")); }, clean);
    const qint64 bsdtarLarge = bench::fastestNs(
        runs, [&] { bench::run(QStringLiteral("bsdtar -xf %1 -C %2").arg(q(large), q(out))); }, clean);
    report("extract one large entry", ourLarge, bsdtarLarge, "bsdtar -x", 0.8);
    const qint64 ourSmall = bench::fastestNs(
        runs, [&] { extract(small, QStringLiteral("small")); }, clean);
    std::printf("%lld of %d small entries extracted by us\n",
                static_cast<long long>(QDir(out + QStringLiteral("/small")).entryList(QDir::Files).size()), smallCount);
    const qint64 bsdtarSmall = bench::fastestNs(
        runs, [&] { bench::run(QStringLiteral("bsdtar -xf %1 -C %2").arg(q(small), q(out))); }, clean);
    report("extract the small entries", ourSmall, bsdtarSmall, "bsdtar -x", 0.7);

    // Packing.
    const QString packed = scratch.at(QStringLiteral("packed.zip"));
    const auto unpacked = [&] { QFile::remove(packed); };
    const MivFileDataPtr smallFolder = bench::localItem(scratch.at(QStringLiteral("src/small")));
    const MivFileDataPtr top = bench::localItem(scratch.path());
    const qint64 ourPack = bench::fastestNs(
        runs,
        [&] { onWorker([&] { return MivFileManager::compressFile(smallFolder, top, QStringLiteral("packed.zip")); }); },
        unpacked);
    const qint64 zipPack = bench::fastestNs(
        runs,
        [&] {
            bench::run(
                QStringLiteral("cd %1 && zip -q -r %2 small").arg(q(scratch.at(QStringLiteral("src"))), q(packed)));
        },
        unpacked);
    report("pack the small files", ourPack, zipPack, "zip -q -r", 0.5);
    bench::printLoad("after");
    return 0;
}
