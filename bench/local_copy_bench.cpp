// Local-to-local copies through the items' transfer ends (download end of
// the source, upload end of the target, the stream pump between them),
// beside cp of the same data in the same run: a new 1 GiB file, 10,000 new
// files of 4 KiB on one disk, and the same from a tmpfs (mounted under the
// folder where we may, else made in /dev/shm) to the disk. Usage:
// local_copy_bench [folder] (default: the temporary folder). Everything
// made is removed after.
#include "FileData/IMivCopyFile.h"
#include "FileData/Local/MivOsxFileData.h"
#include "FileData/Transfer/MivCopyContext.h"
#include "FileData/Transfer/MivFileInputStreamHandler.h"
#include "FileData/Transfer/MivFileOutputStreamHandler.h"
#include "FileData/Transfer/MivFileStreamHandler.h"
#include "FileData/Transfer/MivStreamPump.h"
#include "platform/InputStream.h"
#include "platform/OutputStream.h"
#include "platform/Path.h"
#include "platform/PathString.h"

#include <QDir>
#include <QElapsedTimer>
#include <QUuid>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <random>
#include <sys/mount.h>
#include <unistd.h>

namespace {

// The chunk a copy engine would choose: 1 MiB for a big file, 64 KiB for
// small ones (every handler allocates and clears its chunk buffer).
constexpr quint64 kBigChunk = 1 << 20;
constexpr quint64 kSmallChunk = 64 << 10;
constexpr qint64 kBigSize = qint64(1) << 30;
constexpr int kSmallCount = 10000;
constexpr int kSmallSize = 4096;

std::shared_ptr<MivOsxFileData> localItem(const QString& path, bool withRefresh)
{
    return MivUrlFileData::createWithURL<MivOsxFileData>(plat::Path::toFileQUrl(path), withRefresh);
}

bool copyThroughItems(const QString& from, const QString& to, quint64 chunk)
{
    const auto source = localItem(from, true);
    const auto target = localItem(to, false);
    std::shared_ptr<plat::OutputStream> writeEnd;
    std::shared_ptr<plat::InputStream> readEnd;
    MivFileStreamHandler::createStreamPairWithBufferSize(chunk * 2, &writeEnd, &readEnd);
    const auto context = MivCopyContext::create();
    auto output = std::dynamic_pointer_cast<MivFileOutputStreamHandler>(source->openStream(writeEnd, chunk, target, context));
    if (!output)
        return false;
    auto input = std::dynamic_pointer_cast<MivFileInputStreamHandler>(target->openStream(readEnd, chunk, source, context));
    if (!input) {
        output->close();
        return false;
    }
    const auto pump = MivStreamPump::create(output, input);
    return pump->finish(source, pump->run());
}

void writeFile(const QString& path, qint64 size, std::mt19937_64& random)
{
    const int fd = plat::Path::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    std::vector<quint64> block(1 << 17);
    for (qint64 left = size; left > 0;) {
        std::generate(block.begin(), block.end(), [&] { return random(); });
        const qint64 n = std::min<qint64>(left, qint64(block.size() * sizeof(quint64)));
        if (::write(fd, block.data(), size_t(n)) != n)
            std::abort();
        left -= n;
    }
    ::close(fd);
}

bool run(const QString& command)
{
    return std::system(command.toLocal8Bit().constData()) == 0;
}

double seconds(const QElapsedTimer& timer) { return double(timer.nsecsElapsed()) / 1e9; }

// Best of two, so one slow pass of a shared machine counts less.
template<typename Copy, typename Clean>
double best(Copy copy, Clean clean)
{
    double result = 1e9;
    for (int pass = 0; pass < 2; ++pass) {
        clean();
        ::sync();
        QElapsedTimer timer;
        timer.start();
        if (!copy()) {
            std::fprintf(stderr, "copy failed\n");
            std::exit(1);
        }
        result = std::min(result, seconds(timer));
    }
    clean();
    return result;
}

// The upload end flushes only a file that replaces another, so these new
// files are written as cp writes them; cp is also shown followed by a
// syncfs of what it wrote. The ratio is ours / cp.
void report(const char* what, double bytes, double ours, double cp, double cpSynced)
{
    std::printf("%-30s items %7.3f s (%7.1f MB/s) | cp %7.3f s | cp+sync %7.3f s | ours/cp %.2fx, ours/(cp+sync) %.2fx\n",
                what, ours, bytes / ours / 1e6, cp, cpSynced, ours / cp, ours / cpSynced);
    std::fflush(stdout);
}

QString quoted(const QString& path) { return QStringLiteral("'%1'").arg(path); }

// A tmpfs of our own where we may mount, else a folder in /dev/shm.
QString makeTmpfs(const QString& at, bool* mounted)
{
    QDir().mkpath(at);
    *mounted = ::mount("tmpfs", plat::Path::toNative(at).constData(), "tmpfs", 0, "size=256m") == 0;
    if (*mounted)
        return at;
    QDir().rmdir(at);
    const QString shm = QStringLiteral("/dev/shm/mivo-bench-%1").arg(QUuid::createUuid().toString(QUuid::Id128));
    return QDir().mkpath(shm) ? shm : QString();
}

void printLoad(const char* when)
{
    double load[3] = {0, 0, 0};
    if (::getloadavg(load, 3) == 3)
        std::printf("load average %s: %.2f %.2f %.2f (%ld processors)\n", when, load[0], load[1], load[2],
                    ::sysconf(_SC_NPROCESSORS_ONLN));
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    const QString base = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::tempPath();
    const QString root = plat::PathString::appendingPathComponent(
        base, QStringLiteral("mivo-copy-bench-%1").arg(QUuid::createUuid().toString(QUuid::Id128)));
    QDir().mkpath(root);
    std::mt19937_64 random(42);
    const auto at = [&](const QString& name) { return plat::PathString::appendingPathComponent(root, name); };
    printLoad("before");

    writeFile(at("big"), kBigSize, random);
    QDir().mkpath(at("small"));
    for (int i = 0; i < kSmallCount; ++i)
        writeFile(at(QStringLiteral("small/f%1").arg(i)), kSmallSize, random);
    // Both copies read from the page cache.
    run(QStringLiteral("cat %1 > /dev/null").arg(quoted(at("big"))));

    const auto removeTargets = [&] {
        run(QStringLiteral("rm -rf %1 %2 %3 %4")
                .arg(quoted(at("big-items")), quoted(at("big-cp")), quoted(at("small-items")), quoted(at("small-cp"))));
    };
    const double bigItems = best([&] { return copyThroughItems(at("big"), at("big-items"), kBigChunk); }, removeTargets);
    const double bigCp = best([&] { return run(QStringLiteral("cp %1 %2").arg(quoted(at("big")), quoted(at("big-cp")))); },
                              removeTargets);
    const double bigCpSynced = best(
        [&] { return run(QStringLiteral("cp %1 %2 && sync -f %2").arg(quoted(at("big")), quoted(at("big-cp")))); },
        removeTargets);
    report("1 GiB file", double(kBigSize), bigItems, bigCp, bigCpSynced);

    const auto smallThroughItems = [&](const QString& from) {
        QDir().mkpath(at("small-items"));
        for (int i = 0; i < kSmallCount; ++i) {
            const QString name = QStringLiteral("f%1").arg(i);
            if (!copyThroughItems(from + QStringLiteral("/") + name, at("small-items/" + name), kSmallChunk))
                return false;
        }
        return true;
    };
    const auto smallLine = [&](const char* what, const QString& from) {
        const double items = best([&] { return smallThroughItems(from); }, removeTargets);
        const double cp = best([&] { return run(QStringLiteral("cp -r %1 %2").arg(quoted(from), quoted(at("small-cp")))); },
                               removeTargets);
        const double cpSynced = best(
            [&] { return run(QStringLiteral("cp -r %1 %2 && sync -f %2").arg(quoted(from), quoted(at("small-cp")))); },
            removeTargets);
        report(what, double(kSmallCount) * kSmallSize, items, cp, cpSynced);
    };
    smallLine("10,000 files of 4 KiB", at("small"));

    bool mounted = false;
    const QString tmpfs = makeTmpfs(at("tmpfs"), &mounted);
    if (tmpfs.isEmpty()) {
        std::printf("tmpfs -> disk: no tmpfs to be had, left out\n");
    } else {
        const QString from = tmpfs + QStringLiteral("/small");
        run(QStringLiteral("cp -r %1 %2").arg(quoted(at("small")), quoted(from)));
        smallLine(mounted ? "tmpfs -> disk, 10,000 x 4 KiB" : "/dev/shm -> disk, 10,000 x 4K", from);
        run(QStringLiteral("rm -rf %1").arg(quoted(from)));
        if (mounted)
            ::umount(plat::Path::toNative(tmpfs).constData());
        QDir().rmdir(tmpfs);
    }

    run(QStringLiteral("rm -rf %1").arg(quoted(root)));
    printLoad("after");
    return 0;
}
