// A copy of a tree deeper than PATH_MAX through the local file operation,
// beside cp -a in the same run.
//
// Two chains of folders, a small file every hundred levels:
//   - 2,100 levels ("d" and "dd" in turn, paths of some 5,000 bytes below
//     the folder): the tree the program must copy whole. cp -a names every
//     entry by its path from where it runs and cannot copy it ("File name
//     too long"); its failure and the time it took are printed.
//   - 2,000 levels of "d" (4,000 bytes below the folder): the deepest such
//     chain cp -a copies, run from the folder that holds it. Here the two
//     are timed alike and compared (aim: ours <= 1.2x cp -a).
//
// Usage: deep_tree_bench [folder] (default: the temporary folder). Best of
// three passes each, every copy removed (untimed) and the disk synced before
// the next. Everything made is removed after.
#include "platform/EventLoop.h"
#include "platform/LocalFileOperation.h"
#include "platform/LoopThreadMainDispatcher.h"
#include "platform/NoDestructor.h"
#include "platform/Path.h"
#include "platform/RemoveTree.h"
#include "support/BenchHarness.h"
#include "support/RunConditions.h"

#include <QDir>
#include <QElapsedTimer>

#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr int kPasses = 3;
constexpr double kAim = 1.2;

// A chain of depth folders named name inside parent, the names of its
// levels taken from names in turn, with a file every hundred levels; made
// through descriptors, a name at a time.
bool makeChain(const QString& parent, const QByteArray& name, int depth, const std::vector<const char*>& names)
{
    int fd = ::open(plat::Path::toNative(parent).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 || ::mkdirat(fd, name.constData(), 0755) != 0)
        return false;
    int child = ::openat(fd, name.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::close(fd);
    fd = child;
    for (int level = 0; fd >= 0 && level < depth; ++level) {
        if (level % 100 == 0) {
            const int file = ::openat(fd, "file", O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
            const QByteArray bytes = QByteArray("level ") + QByteArray::number(level) + '\n';
            if (file < 0 || ::write(file, bytes.constData(), size_t(bytes.size())) != bytes.size()) {
                ::close(fd);
                return false;
            }
            ::close(file);
        }
        const char* next = names[size_t(level) % names.size()];
        if (::mkdirat(fd, next, 0755) != 0) {
            ::close(fd);
            return false;
        }
        child = ::openat(fd, next, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(fd);
        fd = child;
    }
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

// One copy through the local file operation, awaited on this thread's loop.
bool copyThroughOperation(const QString& source, const QString& folder, const QString& name)
{
    auto op = plat::LocalFileOperation::create();
    op->scheduleWithEventLoop(plat::EventLoop::current());
    qint32 result = 1;
    const auto callback = [&](const QString&, quint32 stage, qint32 status, const QVariantMap&) {
        if (stage == plat::LocalFileOperation::Complete)
            result = status;
    };
    if (op->copyObject(source, folder, name, 0, callback, 0.25) != 0)
        return false;
    plat::EventLoop::current()->runUntil([&] { return op->isFinished(); }, plat::EventLoop::Clock::time_point::max());
    if (result != 0)
        std::fprintf(stderr, "%s\n", qPrintable(op->lastError().localizedDescription()));
    return result == 0;
}

// cp -a of name to copyName, run from folder (relative paths: the shortest
// it can be given).
bool copyWithCp(const QString& folder, const QString& name, const QString& copyName)
{
    return bench::run(QStringLiteral("cd %1 && cp -a %2 %3 2>/dev/null")
                          .arg(bench::quoted(folder), bench::quoted(name), bench::quoted(copyName)));
}

void runAll(const QString& base)
{
    bench::ScratchFolder scratch(base, QStringLiteral("mivo-deep-bench"));
    const QString& root = scratch.path();
    if (!makeChain(root, "deep-2100", 2100, {"d", "dd"}) || !makeChain(root, "deep-2000", 2000, {"d"})) {
        std::fprintf(stderr, "cannot make the trees in %s\n", qPrintable(root));
        return;
    }
    const auto removeCopy = [&](const char* name) {
        return [&root, name] { plat::removeTree(plat::Path::toNative(root + QLatin1Char('/') + QLatin1String(name))); };
    };

    // The tree cp -a can copy: both timed alike.
    const double ours2000 = bench::bestCopySeconds(
        kPasses,
        [&] { return copyThroughOperation(root + QStringLiteral("/deep-2000"), root, QStringLiteral("ours")); },
        removeCopy("ours"));
    const double cp2000 = bench::bestCopySeconds(
        kPasses, [&] { return copyWithCp(root, QStringLiteral("deep-2000"), QStringLiteral("cp")); }, removeCopy("cp"));
    const double ratio = ours2000 / cp2000;
    std::printf("2,000 deep (cp's limit)  ours %7.3f s | cp -a %7.3f s | ours/cp %.2fx, aim <= %.2fx: %s\n", ours2000,
                cp2000, ratio, kAim, ratio <= kAim ? "met" : "MISSED");
    std::fflush(stdout);

    // The tree past cp's reach.
    const double ours2100 = bench::bestCopySeconds(
        kPasses,
        [&] { return copyThroughOperation(root + QStringLiteral("/deep-2100"), root, QStringLiteral("ours")); },
        removeCopy("ours"));
    ::sync();
    QElapsedTimer timer;
    timer.start();
    const bool cpCopied = copyWithCp(root, QStringLiteral("deep-2100"), QStringLiteral("cp"));
    const double cp2100 = bench::seconds(timer);
    removeCopy("cp")();
    if (cpCopied) {
        const double ratio2100 = ours2100 / cp2100;
        std::printf("2,100 deep               ours %7.3f s | cp -a %7.3f s | ours/cp %.2fx, aim <= %.2fx: %s\n",
                    ours2100, cp2100, ratio2100, kAim, ratio2100 <= kAim ? "met" : "MISSED");
    } else {
        std::printf("2,100 deep               ours %7.3f s | cp -a failed after %.3f s (its paths pass PATH_MAX)\n",
                    ours2100, cp2100);
    }
    std::fflush(stdout);
    scratch.remove();
}

} // namespace

int main(int argc, char** argv)
{
    bench::printRunConditions(argc, argv);
    const QString base = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::tempPath();
    static plat::NoDestructor<plat::LoopThreadMainDispatcher> mainThread;
    plat::MainDispatcher::install(mainThread.get());
    bench::printLoad("before");
    // Reports come on the event loop of the thread that schedules: a thread
    // of our own.
    std::thread worker([&] { runAll(base); });
    worker.join();
    bench::printLoad("after");
    return 0;
}
