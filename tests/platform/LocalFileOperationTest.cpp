#include "platform/LocalFileOperation.h"
#include "platform/Durability.h"
#include "platform/EventLoop.h"
#include "platform/OwnedTemporary.h"
#include "platform/Path.h"
#include "platform/PosixError.h"
#include "platform/Process.h"
#include "platform/RemoveTree.h"
#include "platform/ReplacementBatch.h"
#include "platform/Trash.h"

#include "support/DeepTree.h"
#include "support/RerunAsNobody.h"
#include "support/RewriteInPlace.h"
#include "support/ScopedTmpfs.h"

#include <QDir>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <climits>
#include <csignal>
#include <filesystem>
#include <mutex>
#include <optional>
#include <thread>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

using plat::LocalFileOperation;
using namespace std::chrono_literals;

struct Report
{
    QString path;
    quint32 stage;
    qint32 status;
    QVariantMap dictionary;
    std::thread::id thread;
};

QByteArray native(const QString& path) { return plat::Path::toNative(path); }

void writeFile(const QByteArray& path, const QByteArray& bytes, mode_t mode = 0644)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    ASSERT_GE(fd, 0) << path.toStdString();
    ASSERT_EQ(::write(fd, bytes.constData(), size_t(bytes.size())), bytes.size());
    ::close(fd);
}

// A file of size bytes made without holding them all: a sparse end would
// copy as a hole, so every block is written.
void writeLargeFile(const QByteArray& path, qint64 size)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    QByteArray block(1 << 20, 'x');
    for (qint64 done = 0; done < size; done += block.size()) {
        block[0] = char(done >> 20);
        ASSERT_EQ(::write(fd, block.constData(), size_t(std::min<qint64>(block.size(), size - done))),
                  std::min<qint64>(block.size(), size - done));
    }
    ::close(fd);
}

QByteArray readFile(const QByteArray& path)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return QByteArray();
    QByteArray all;
    char buffer[65536];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
        all.append(buffer, n);
    ::close(fd);
    return all;
}

bool exists(const QByteArray& path)
{
    struct stat info;
    return ::lstat(path.constData(), &info) == 0;
}

// Names in a folder; temporary entries of an unfinished copy would show here.
QList<QByteArray> namesIn(const QByteArray& folder)
{
    QList<QByteArray> names;
    if (DIR* dir = ::opendir(folder.constData())) {
        while (dirent* entry = ::readdir(dir)) {
            if (qstrcmp(entry->d_name, ".") != 0 && qstrcmp(entry->d_name, "..") != 0)
                names << QByteArray(entry->d_name);
        }
        ::closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}

void removeAll(const QByteArray& path)
{
    std::error_code ignored;
    std::filesystem::remove_all(std::filesystem::path(path.toStdString()), ignored);
}

bool holdsTemporary(const QByteArray& folder)
{
    for (const QByteArray& name : namesIn(folder)) {
        if (name.startsWith("mivo-tmp") || name.startsWith(".mivo-tmp"))
            return true;
    }
    return false;
}

class LocalFileOperationTest : public ::testing::Test
{
protected:
    enum class Kind { Copy, Move, Trash };

    // Starts the operation on this thread's event loop and turns the loop until
    // the final report; the reports in order.
    std::vector<Report> run(Kind kind, const QString& source, const QString& folder, const QString& name = QString(),
                            quint32 flags = 0, LocalFileOperation::ClockFunction clock = {},
                            std::shared_ptr<LocalFileOperation>* keep = nullptr)
    {
        auto op = LocalFileOperation::create();
        if (keep)
            *keep = op;
        EXPECT_EQ(op->scheduleWithEventLoop(plat::EventLoop::current()), 0);
        if (clock)
            op->setClock(std::move(clock));
        if (m_conflictHandler)
            op->setConflictHandler(m_conflictHandler);
        auto reports = std::make_shared<std::vector<Report>>();
        const auto callback = [reports](const QString& path, quint32 stage, qint32 status, const QVariantMap& d) {
            reports->push_back(Report{path, stage, status, d, std::this_thread::get_id()});
        };
        qint32 started = 0;
        switch (kind) {
        case Kind::Copy:
            started = op->copyObject(source, folder, name, flags, callback, 0.25);
            break;
        case Kind::Move:
            started = op->moveObject(source, folder, name, flags, callback, 0.25);
            break;
        case Kind::Trash:
            started = op->moveObjectToTrash(source, flags, callback, 0.25);
            break;
        }
        m_startStatus = started;
        if (started != 0)
            return {};
        EXPECT_TRUE(plat::EventLoop::current()->runUntil([&] { return op->isFinished(); },
                                                         plat::EventLoop::Clock::now() + 120s));
        m_lastError = op->lastError();
        return *reports;
    }

    // The final report's status, after checking that the reports came as
    // promised: on this thread, stage 1 first, stage 3 last and only last.
    qint32 finalStatus(const std::vector<Report>& reports)
    {
        if (reports.empty())
            return m_startStatus ? m_startStatus : 1;
        EXPECT_EQ(reports.front().stage, LocalFileOperation::Preflighting);
        for (size_t i = 0; i < reports.size(); ++i) {
            EXPECT_EQ(reports[i].thread, std::this_thread::get_id());
            EXPECT_EQ(reports[i].stage == LocalFileOperation::Complete, i + 1 == reports.size());
            if (i > 0) {
                EXPECT_GE(reports[i].stage, reports[i - 1].stage);
            }
        }
        return reports.back().status;
    }

    QString path(const char* relative) const { return m_dir.path() + QLatin1Char('/') + QLatin1String(relative); }
    QByteArray raw(const char* relative) const { return native(path(relative)); }

    QTemporaryDir m_dir;
    qint32 m_startStatus = 0;
    plat::Error m_lastError;
    LocalFileOperation::ConflictHandler m_conflictHandler;
};

TEST_F(LocalFileOperationTest, CopiesATreeWithItsLinksModesTimesAndAttributes)
{
    ASSERT_EQ(::mkdir(raw("src").constData(), 0755), 0);
    ASSERT_EQ(::mkdir(raw("src/empty").constData(), 0700), 0);
    ASSERT_EQ(::mkdir(raw("src/locked").constData(), 0755), 0);
    writeFile(raw("src/locked/inside"), "inside", 0400);
    ASSERT_EQ(::chmod(raw("src/locked").constData(), 0555), 0);
    writeFile(raw("src/a.txt"), "alpha", 0640);
    writeFile(raw("src") + "/caf\xE9.txt", "latin1 name");
    ASSERT_EQ(::symlink("a.txt", raw("src/inside-link").constData()), 0);
    ASSERT_EQ(::symlink("/nonexistent/outside", raw("src/outside-link").constData()), 0);
    const bool xattrs = ::setxattr(raw("src/a.txt").constData(), "user.mivo.test", "v", 1, 0) == 0;
    const struct timespec times[2] = {{1000000000, 123456789}, {1200000000, 987654321}};
    ASSERT_EQ(::utimensat(AT_FDCWD, raw("src/a.txt").constData(), times, 0), 0);
    ASSERT_EQ(::utimensat(AT_FDCWD, raw("src/empty").constData(), times, 0), 0);
    ASSERT_EQ(::mkdir(raw("dst").constData(), 0755), 0);

    const auto reports = run(Kind::Copy, path("src"), path("dst"), QStringLiteral("copy"));
    ASSERT_EQ(finalStatus(reports), 0) << m_lastError.description().toStdString();
    EXPECT_EQ(reports.back().dictionary.value(QLatin1String(LocalFileOperation::kBytesCompleteKey)).toDouble(),
              5 + 6 + 11);
    EXPECT_EQ(reports.back().dictionary.value(QLatin1String(LocalFileOperation::kTotalBytesKey)).toDouble(), 22);

    EXPECT_EQ(namesIn(raw("dst")), QList<QByteArray>{"copy"});
    EXPECT_EQ(namesIn(raw("src")), namesIn(raw("dst/copy")));
    EXPECT_EQ(readFile(raw("dst/copy/a.txt")), "alpha");
    EXPECT_EQ(readFile(raw("dst/copy") + "/caf\xE9.txt"), "latin1 name");
    EXPECT_EQ(readFile(raw("dst/copy/locked/inside")), "inside");
    struct stat info;
    ASSERT_EQ(::lstat(raw("dst/copy/a.txt").constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    EXPECT_EQ(info.st_mtim.tv_sec, 1200000000);
    EXPECT_EQ(info.st_mtim.tv_nsec, 987654321);
    ASSERT_EQ(::lstat(raw("dst/copy/locked").constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0555u);
    ASSERT_EQ(::lstat(raw("dst/copy/empty").constData(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_mode & 07777, 0700u);
    EXPECT_EQ(info.st_mtim.tv_sec, 1200000000);
    EXPECT_TRUE(namesIn(raw("dst/copy/empty")).isEmpty());
    char link[256] = {};
    ASSERT_GT(::readlink(raw("dst/copy/inside-link").constData(), link, sizeof link - 1), 0);
    EXPECT_STREQ(link, "a.txt");
    std::fill(std::begin(link), std::end(link), 0);
    ASSERT_GT(::readlink(raw("dst/copy/outside-link").constData(), link, sizeof link - 1), 0);
    EXPECT_STREQ(link, "/nonexistent/outside") << "a dangling link is copied as it is";
    if (xattrs) {
        char value[8] = {};
        EXPECT_EQ(::getxattr(raw("dst/copy/a.txt").constData(), "user.mivo.test", value, sizeof value), 1);
        EXPECT_STREQ(value, "v");
    }
    ::chmod(raw("src/locked").constData(), 0755);
    ::chmod(raw("dst/copy/locked").constData(), 0755);
}

TEST_F(LocalFileOperationTest, AnExistingTargetIsReplacedOnlyWhenAskedAndOnlyOnceTheCopyIsComplete)
{
    ASSERT_EQ(::mkdir(raw("dst").constData(), 0755), 0);
    writeFile(raw("file"), "new file");
    ASSERT_EQ(::mkdir(raw("folder").constData(), 0755), 0);
    writeFile(raw("folder/new"), "new");

    struct Case
    {
        Kind kind;
        const char* source;
        quint32 flags;
        qint32 status;
    };
    // The rows that need a volume of their own come last: without one they
    // are skipped.
    const Case cases[] = {
        {Kind::Copy, "file", 0, plat::osstatus::dupFNErr},
        {Kind::Copy, "folder", 0, plat::osstatus::dupFNErr},
        {Kind::Move, "file", 0, plat::osstatus::dupFNErr},
        {Kind::Move, "folder", 0, plat::osstatus::dupFNErr},
        {Kind::Copy, "file", LocalFileOperation::kOverwrite, 0},
        {Kind::Copy, "folder", LocalFileOperation::kOverwrite, 0},
        {Kind::Move, "file", LocalFileOperation::kOverwrite, 0},
        {Kind::Move, "folder", LocalFileOperation::kOverwrite, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.source) + " flags " + std::to_string(c.flags));
        const QByteArray target = raw("dst/") + c.source;
        removeAll(target);
        if (QByteArray(c.source) == "file") {
            writeFile(target, "old file");
        } else {
            ASSERT_EQ(::mkdir(target.constData(), 0755), 0);
            writeFile(target + "/old", "old");
        }
        const auto reports = run(c.kind, path(c.source), path("dst"), QString(), c.flags);
        EXPECT_EQ(finalStatus(reports), c.status);
        EXPECT_FALSE(holdsTemporary(raw("dst")));
        EXPECT_EQ(exists(raw(c.source)), c.kind == Kind::Copy || c.status != 0) << "a failed move keeps its source";
        if (QByteArray(c.source) == "file") {
            EXPECT_EQ(readFile(target), c.status ? "old file" : "new file");
        } else {
            EXPECT_EQ(namesIn(target), c.status ? QList<QByteArray>{"old"} : QList<QByteArray>{"new"});
        }
    }
}

TEST_F(LocalFileOperationTest, RefusesWhatWouldDestroyItsOwnSource)
{
    ASSERT_EQ(::mkdir(raw("folder").constData(), 0755), 0);
    writeFile(raw("folder/keep"), "keep");
    // Onto itself, even when allowed to replace.
    EXPECT_EQ(finalStatus(run(Kind::Copy, path("folder"), m_dir.path(), QString(), LocalFileOperation::kOverwrite)),
              plat::osstatus::dupFNErr);
    EXPECT_EQ(finalStatus(run(Kind::Move, path("folder"), m_dir.path(), QString(), LocalFileOperation::kOverwrite)),
              plat::osstatus::dupFNErr);
    // Into itself: a status of its own, so the user learns what happened.
    EXPECT_EQ(finalStatus(run(Kind::Copy, path("folder"), path("folder"), QStringLiteral("again"))),
              plat::osstatus::badMovErr);
    EXPECT_EQ(m_lastError.localizedDescription(),
              QStringLiteral("\u201c%1\u201d cannot be copied into itself.").arg(path("folder")));
    EXPECT_EQ(finalStatus(run(Kind::Move, path("folder"), path("folder"), QStringLiteral("again"))),
              plat::osstatus::badMovErr);
    EXPECT_EQ(readFile(raw("folder/keep")), "keep");
    EXPECT_EQ(namesIn(raw("folder")), QList<QByteArray>{"keep"});
}

TEST_F(LocalFileOperationTest, StartRefusalsComeAsStatusesWithoutReports)
{
    writeFile(raw("file"), "x");
    struct Case
    {
        QString source;
        QString folder;
        QString name;
        qint32 status;
    };
    // The rows that need a volume of their own come last: without one they
    // are skipped.
    const Case cases[] = {
        {path("missing"), m_dir.path(), QString(), plat::osstatus::fnfErr},
        {path("file"), path("no-folder"), QString(), plat::osstatus::fnfErr},
        {path("file"), path("file"), QStringLiteral("x"), plat::osstatus::fnfErr},
        {path("file"), m_dir.path(), QStringLiteral(""), plat::osstatus::bdNamErr},
        {path("file"), m_dir.path(), QStringLiteral("."), plat::osstatus::bdNamErr},
        {path("file"), m_dir.path(), QStringLiteral(".."), plat::osstatus::bdNamErr},
        {path("file"), m_dir.path(), QStringLiteral("../escape"), plat::osstatus::bdNamErr},
        {path("file"), m_dir.path(), QStringLiteral("a") + QChar(0) + QStringLiteral("b"), plat::osstatus::bdNamErr},
        {QStringLiteral("/"), m_dir.path(), QString(), plat::osstatus::bdNamErr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString() + " " + c.source.toStdString());
        EXPECT_TRUE(run(Kind::Copy, c.source, c.folder, c.name).empty());
        EXPECT_EQ(m_startStatus, c.status);
    }
    EXPECT_EQ(namesIn(native(m_dir.path())), QList<QByteArray>{"file"});

    auto unscheduled = LocalFileOperation::create();
    EXPECT_EQ(unscheduled->copyObject(
                  path("file"), m_dir.path(), QStringLiteral("y"), 0,
                  [](const QString&, quint32, qint32, const QVariantMap&) {}, 0.25),
              plat::osstatus::paramErr);
}

TEST_F(LocalFileOperationTest, AMoveWithinOneVolumeIsOneRename)
{
    ASSERT_EQ(::mkdir(raw("tree").constData(), 0755), 0);
    writeFile(raw("tree/f"), "f");
    ASSERT_EQ(::mkdir(raw("dst").constData(), 0755), 0);
    struct stat before;
    ASSERT_EQ(::lstat(raw("tree").constData(), &before), 0);
    EXPECT_EQ(finalStatus(run(Kind::Move, path("tree"), path("dst"))), 0);
    struct stat after;
    ASSERT_EQ(::lstat(raw("dst/tree").constData(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << "renamed, not copied";
    EXPECT_FALSE(exists(raw("tree")));
    EXPECT_EQ(readFile(raw("dst/tree/f")), "f");
}

TEST_F(LocalFileOperationTest, AMoveAcrossVolumesCopiesThenDeletesTheSource)
{
    mivtest::ScopedTmpfs one(path("one"), QStringLiteral("4M"));
    mivtest::ScopedTmpfs two(path("two"), QStringLiteral("1M"));
    if (!one.mounted() || !two.mounted())
        GTEST_SKIP() << one.whyNot() << two.whyNot();
    ASSERT_EQ(::mkdir(raw("one/tree").constData(), 0755), 0);
    ASSERT_EQ(::mkdir(raw("one/tree/sub").constData(), 0755), 0);
    writeFile(raw("one/tree/sub/small"), "small");
    ASSERT_EQ(::symlink("sub/small", raw("one/tree/link").constData()), 0);
    EXPECT_EQ(finalStatus(run(Kind::Move, path("one/tree"), path("two"))), 0)
        << m_lastError.description().toStdString();
    EXPECT_FALSE(exists(raw("one/tree")));
    EXPECT_EQ(readFile(raw("two/tree/sub/small")), "small");
    EXPECT_EQ(readFile(raw("two/tree/link")), "small");

    // The last file does not fit: nothing arrives, nothing is lost.
    ASSERT_EQ(::mkdir(raw("one/big").constData(), 0755), 0);
    writeFile(raw("one/big/a-first"), "first");
    writeLargeFile(raw("one/big/z-last"), 2 << 20);
    EXPECT_EQ(finalStatus(run(Kind::Move, path("one/big"), path("two"))), plat::osstatus::dskFulErr);
    EXPECT_EQ(namesIn(raw("one/big")), (QList<QByteArray>{"a-first", "z-last"}));
    EXPECT_EQ(QFileInfo(path("one/big/z-last")).size(), 2 << 20);
    EXPECT_EQ(namesIn(raw("two")), QList<QByteArray>{"tree"});
}

TEST_F(LocalFileOperationTest, AFullVolumeLeavesTheOldTargetAndNoTemporaryFile)
{
    mivtest::ScopedTmpfs small(path("small"), QStringLiteral("1M"));
    if (!small.mounted())
        GTEST_SKIP() << small.whyNot();
    writeFile(raw("small/target"), "old target");
    writeLargeFile(raw("big"), 2 << 20);
    for (const Kind kind : {Kind::Copy, Kind::Move}) {
        const auto reports =
            run(kind, path("big"), path("small"), QStringLiteral("target"), LocalFileOperation::kOverwrite);
        EXPECT_EQ(finalStatus(reports), plat::osstatus::dskFulErr);
        EXPECT_EQ(readFile(raw("small/target")), "old target");
        EXPECT_EQ(namesIn(raw("small")), QList<QByteArray>{"target"});
        EXPECT_TRUE(exists(raw("big")));
    }

    // A folder replacing a folder: the old one stays whole until the new one
    // is complete, which here it never is.
    ASSERT_EQ(::mkdir(raw("small/tree").constData(), 0755), 0);
    writeFile(raw("small/tree/old"), "old");
    ASSERT_EQ(::mkdir(raw("tree").constData(), 0755), 0);
    writeFile(raw("tree/a-new"), "new");
    writeLargeFile(raw("tree/z-big"), 2 << 20);
    for (const Kind kind : {Kind::Copy, Kind::Move}) {
        EXPECT_EQ(finalStatus(run(kind, path("tree"), path("small"), QString(), LocalFileOperation::kOverwrite)),
                  plat::osstatus::dskFulErr);
        EXPECT_EQ(namesIn(raw("small")), (QList<QByteArray>{"target", "tree"}));
        EXPECT_EQ(namesIn(raw("small/tree")), QList<QByteArray>{"old"});
        EXPECT_EQ(namesIn(raw("tree")), (QList<QByteArray>{"a-new", "z-big"}));
    }
}

TEST_F(LocalFileOperationTest, ACancelMidFileKeepsTheSourceAndLeavesNoPartialCopy)
{
    writeLargeFile(raw("big"), 64 << 20);
    ASSERT_EQ(::mkdir(raw("dst").constData(), 0755), 0);
    // The clock is read at the start, at the first report, before the copy
    // and then after every chunk copied (the file being written has no
    // name to look for): cancel after the first chunk, whatever the speed of
    // the disk.
    std::shared_ptr<LocalFileOperation> op;
    std::atomic<bool> sawBytes{false};
    std::atomic<int> reads{0};
    const QByteArray dst = raw("dst");
    auto clock = [&] {
        if (++reads == 4 && !sawBytes.exchange(true))
            op->cancel();
        return LocalFileOperation::Clock::now();
    };
    for (const Kind kind : {Kind::Copy, Kind::Move}) {
        sawBytes = false;
        reads = 0;
        // Across a volume the move copies; within one it would just rename.
        mivtest::ScopedTmpfs other(path("dst"), QStringLiteral("80M"));
        if (kind == Kind::Move && !other.mounted())
            GTEST_SKIP() << other.whyNot();
        const auto reports = run(kind, path("big"), path("dst"), QString(), 0, clock, &op);
        EXPECT_TRUE(sawBytes.load());
        EXPECT_EQ(finalStatus(reports), plat::osstatus::userCanceledErr);
        EXPECT_TRUE(namesIn(dst).isEmpty());
        EXPECT_EQ(QFileInfo(path("big")).size(), 64 << 20);
    }
}

TEST_F(LocalFileOperationTest, ReportsComeAtMostOncePerIntervalOnTheSchedulingThread)
{
    writeLargeFile(raw("big"), 40 << 20);
    ASSERT_EQ(::mkdir(raw("dst").constData(), 0755), 0);
    // A clock that never moves: only the first and the final report.
    const auto frozenAt = LocalFileOperation::Clock::now();
    const auto frozen = run(Kind::Copy, path("big"), path("dst"), QStringLiteral("a"), 0, [=] { return frozenAt; });
    EXPECT_EQ(finalStatus(frozen), 0);
    ASSERT_EQ(frozen.size(), 2u);
    EXPECT_EQ(frozen.front().stage, LocalFileOperation::Preflighting);

    // A clock that moves a whole interval at every reading: a report at
    // every chunk, the byte counts growing.
    auto ticks = std::make_shared<std::atomic<int>>(0);
    const auto stepping = run(Kind::Copy, path("big"), path("dst"), QStringLiteral("b"), 0,
                              [=] { return frozenAt + std::chrono::milliseconds(250 * ticks->fetch_add(1)); });
    EXPECT_EQ(finalStatus(stepping), 0);
    ASSERT_GE(stepping.size(), 5u) << "40 MiB take several chunks";
    double last = -1;
    for (const Report& r : stepping) {
        const double complete = r.dictionary.value(QLatin1String(LocalFileOperation::kBytesCompleteKey)).toDouble();
        EXPECT_GE(complete, last);
        last = complete;
        EXPECT_EQ(r.dictionary.value(QLatin1String(LocalFileOperation::kTotalBytesKey)).toDouble() > 0, r.stage > 1);
        EXPECT_EQ(r.path, path("big"));
    }
    EXPECT_EQ(last, 40 << 20);
    EXPECT_GT(stepping.back().dictionary.value(QLatin1String(LocalFileOperation::kThroughputKey)).toDouble(), 0);
}

TEST_F(LocalFileOperationTest, TrashesIntoEachVolumesTrashEvenUnderOneName)
{
    // The home trash is the process's: what an earlier run put there is not this run's.
    plat::removeTree(plat::Path::toNative(plat::Trash::homeTrashFolder()));
    writeFile(raw("same"), "first");
    EXPECT_EQ(finalStatus(run(Kind::Trash, path("same"), QString())), 0);
    writeFile(raw("same"), "second");
    EXPECT_EQ(finalStatus(run(Kind::Trash, path("same"), QString())), 0);
    EXPECT_FALSE(exists(raw("same")));
    const QByteArray files = native(plat::Trash::homeTrashFolder()) + "/files";
    QList<QByteArray> trashed;
    for (const QByteArray& name : namesIn(files)) {
        if (name.startsWith("same"))
            trashed << readFile(files + '/' + name);
    }
    std::sort(trashed.begin(), trashed.end());
    EXPECT_EQ(trashed, (QList<QByteArray>{"first", "second"}));

    mivtest::ScopedTmpfs volume(path("volume"));
    if (!volume.mounted())
        GTEST_SKIP() << volume.whyNot();
    writeFile(raw("volume") + "/caf\xE9", "on the volume");
    EXPECT_EQ(finalStatus(run(Kind::Trash, plat::Path::fromNative(raw("volume") + "/caf\xE9"), QString())), 0);
    const QByteArray volumeFiles = raw("volume/.Trash-") + QByteArray::number(::getuid()) + "/files";
    EXPECT_EQ(readFile(volumeFiles + "/caf\xE9"), "on the volume");
    EXPECT_EQ(finalStatus(run(Kind::Trash, path("volume/missing"), QString())), plat::osstatus::fnfErr);
}

// A tree deeper than PATH_MAX goes whole, as a shallow one does: nothing
// below the folders given is named by a path, so the kernel never sees one
// longer than a name. Its size is counted whole, the copy and the move to
// another volume give the same tree, the trash takes it whole and removal
// leaves nothing. The trees live on tmpfs volumes: a deep tree on a slow
// disk takes seconds to remove whatever removes it.
TEST_F(LocalFileOperationTest, ATreeDeeperThanPathMaxIsCopiedMovedTrashedAndRemovedWhole)
{
    using mivtest::DeepTree;
    mivtest::ScopedTmpfs one(path("one"), QStringLiteral("64M"));
    mivtest::ScopedTmpfs two(path("two"), QStringLiteral("64M"));
    if (!one.mounted() || !two.mounted())
        GTEST_SKIP() << one.whyNot() << two.whyNot();
    const qint64 bytes = DeepTree::make(path("one"), QStringLiteral("deep"));
    ASSERT_GT(bytes, 0);
    const std::vector<std::string> original = DeepTree::describe(path("one/deep"));
    ASSERT_GT(original.size(), size_t(DeepTree::kDepth));

    // A copy beside it, its size counted as the operation goes.
    const auto copied = run(Kind::Copy, path("one/deep"), path("one"), QStringLiteral("copy"));
    ASSERT_EQ(finalStatus(copied), 0) << m_lastError.description().toStdString();
    EXPECT_EQ(copied.back().dictionary.value(QLatin1String(LocalFileOperation::kTotalBytesKey)).toLongLong(), bytes);
    std::vector<std::string> copy = DeepTree::describe(path("one/copy"));
    EXPECT_EQ(copy, original) << DeepTree::firstDifference(original, copy);

    // Moved to another volume: copied, checked, then the source removed.
    ASSERT_EQ(finalStatus(run(Kind::Move, path("one/copy"), path("two"))), 0)
        << m_lastError.description().toStdString();
    EXPECT_FALSE(exists(raw("one/copy")));
    EXPECT_FALSE(holdsTemporary(raw("two")));
    copy = DeepTree::describe(path("two/copy"));
    EXPECT_EQ(copy, original) << DeepTree::firstDifference(original, copy);

    // Trashed: into the volume's own trash, whole.
    ASSERT_EQ(finalStatus(run(Kind::Trash, path("two/copy"), QString())), 0) << m_lastError.description().toStdString();
    const QString trashed = path("two/.Trash-") + QString::number(::getuid()) + QStringLiteral("/files/copy");
    copy = DeepTree::describe(trashed);
    EXPECT_EQ(copy, original) << DeepTree::firstDifference(original, copy);

    // Removed, read-only folder and all.
    EXPECT_EQ(plat::removeTree(native(trashed)), 0);
    EXPECT_FALSE(exists(native(trashed)));
    EXPECT_EQ(plat::removeTree(raw("one/deep")), 0);
    EXPECT_TRUE(namesIn(raw("one")).isEmpty());
}

// A source that shrinks, grows or is rewritten in place while its bytes are
// copied fails the operation with an error that names it; no partial copy
// stays, and a move keeps its source. The clock is read at the start, at the
// first report, before the copy, then after every chunk: the file changes
// after its first chunk went.
TEST_F(LocalFileOperationTest, ASourceThatChangesWhileCopiedFailsNamingIt)
{
    mivtest::ScopedTmpfs volume(path("volume"), QStringLiteral("200M"));
    if (!volume.mounted())
        GTEST_SKIP() << volume.whyNot();
    constexpr qint64 kSize = 24 << 20;
    constexpr qint64 kSameSizeInPlace = -1;
    struct Case
    {
        const char* what;
        const char* source;
        const char* file;
        qint64 changedSize;
    };
    // The rows that need a volume of their own come last: without one they
    // are skipped.
    const Case cases[] = {
        {"a file that shrinks", "volume/single", "volume/single", kSize / 2},
        {"a file that grows", "volume/single", "volume/single", kSize * 2},
        {"a file rewritten in place", "volume/single", "volume/single", kSameSizeInPlace},
        {"a file in a folder that shrinks", "volume/folder", "volume/folder/inner", kSize / 2},
        {"a file in a folder that grows", "volume/folder", "volume/folder/inner", kSize * 2},
        {"a file in a folder rewritten in place", "volume/folder", "volume/folder/inner", kSameSizeInPlace},
    };
    for (const Kind kind : {Kind::Copy, Kind::Move}) {
        // A move across volumes copies; within one it would just rename.
        const char* destination = kind == Kind::Copy ? "volume/dst" : "dst";
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (kind == Kind::Copy ? ", copied" : ", moved"));
            removeAll(raw("volume/single"));
            removeAll(raw("volume/folder"));
            removeAll(raw(destination));
            ASSERT_EQ(::mkdir(raw(destination).constData(), 0755), 0);
            if (QByteArray(c.source) != c.file)
                ASSERT_EQ(::mkdir(raw(c.source).constData(), 0755), 0);
            writeLargeFile(raw(c.file), kSize);
            std::atomic<int> reads{0};
            const QByteArray file = raw(c.file);
            const auto clock = [&] {
                if (++reads == 4) {
                    if (c.changedSize == kSameSizeInPlace)
                        mivtest::rewriteInPlace(file);
                    else
                        ::truncate(file.constData(), c.changedSize);
                }
                return LocalFileOperation::Clock::now();
            };
            EXPECT_EQ(finalStatus(run(kind, path(c.source), path(destination), QString(), 0, clock)),
                      plat::osstatus::ioErr);
            EXPECT_GE(reads.load(), 4);
            EXPECT_EQ(m_lastError.localizedDescription(),
                      QStringLiteral("\u201c%1\u201d changed while it was being copied.").arg(path(c.file)));
            EXPECT_TRUE(namesIn(raw(destination)).isEmpty());
            ASSERT_TRUE(exists(file));
            if (c.changedSize == kSameSizeInPlace) {
                EXPECT_EQ(QFileInfo(path(c.file)).size(), kSize);
                EXPECT_TRUE(readFile(file).startsWith("the last write!!"));
            }
        }
    }
}

// Names of one file inside a copied tree stay names of one file, in a copy
// and in a move across volumes; a file with one name stays apart.
TEST_F(LocalFileOperationTest, HardLinksInsideATreeStayLinked)
{
    ASSERT_EQ(::mkdir(raw("tree").constData(), 0755), 0);
    ASSERT_EQ(::mkdir(raw("tree/sub").constData(), 0755), 0);
    writeFile(raw("tree/a"), "shared");
    ASSERT_EQ(::link(raw("tree/a").constData(), raw("tree/b").constData()), 0);
    ASSERT_EQ(::link(raw("tree/a").constData(), raw("tree/sub/c").constData()), 0);
    writeFile(raw("tree/alone"), "shared");
    mivtest::ScopedTmpfs other(path("other"), QStringLiteral("4M"));
    ASSERT_EQ(::mkdir(raw("dst").constData(), 0755), 0);

    struct Case
    {
        Kind kind;
        const char* folder;
    };
    std::vector<Case> cases{{Kind::Copy, "dst"}};
    if (other.mounted())
        cases.push_back({Kind::Move, "other"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        ASSERT_EQ(finalStatus(run(c.kind, path("tree"), path(c.folder))), 0) << m_lastError.description().toStdString();
        const QByteArray copy = raw(c.folder) + "/tree";
        struct stat a, b, sub, alone;
        ASSERT_EQ(::lstat((copy + "/a").constData(), &a), 0);
        ASSERT_EQ(::lstat((copy + "/b").constData(), &b), 0);
        ASSERT_EQ(::lstat((copy + "/sub/c").constData(), &sub), 0);
        ASSERT_EQ(::lstat((copy + "/alone").constData(), &alone), 0);
        EXPECT_EQ(a.st_ino, b.st_ino);
        EXPECT_EQ(a.st_ino, sub.st_ino);
        EXPECT_EQ(a.st_nlink, 3u);
        EXPECT_NE(a.st_ino, alone.st_ino);
        EXPECT_EQ(readFile(copy + "/sub/c"), "shared");
        EXPECT_FALSE(holdsTemporary(raw(c.folder)));
    }
}

// The names a user may give local files are copied, moved and trashed as
// cp, mv and trash-put handle them: line breaks inside, names of the full
// 255 bytes (whose trash record would be longer: the trashed entry gets a
// shorter name, cut on a character boundary, and the record keeps the whole
// original path), bytes that are no UTF-8.
TEST_F(LocalFileOperationTest, NamesTheUserOwnsAreCopiedMovedAndTrashed)
{
    const QByteArray names[] = {
        "line\nbreak",
        "carriage\r\nreturn.txt",
        QByteArray(251, 'a') + ".txt",
        QByteArray(255, 'b'),
        QByteArray("\xC3\xA9").repeated(127) + "c", // 255 bytes, two per character
        QByteArray(250, 'd') + "\xE9.bin",          // Latin-1 byte, no UTF-8
    };
    ASSERT_EQ(::mkdir(raw("src").constData(), 0755), 0);
    ASSERT_EQ(::mkdir(raw("dst").constData(), 0755), 0);
    ASSERT_EQ(::mkdir(raw("moved").constData(), 0755), 0);
    const QByteArray trash = native(plat::Trash::homeTrashFolder());
    for (const QByteArray& name : names) {
        SCOPED_TRACE(name.toPercentEncoding().toStdString());
        ASSERT_LE(name.size(), NAME_MAX);
        const QByteArray source = raw("src") + '/' + name;
        const QString sourcePath = plat::Path::fromNative(source);
        writeFile(source, name);

        EXPECT_EQ(finalStatus(run(Kind::Copy, sourcePath, path("dst"))), 0) << m_lastError.description().toStdString();
        EXPECT_EQ(readFile(raw("dst") + '/' + name), name);
        EXPECT_EQ(finalStatus(run(Kind::Move, sourcePath, path("moved"))), 0);
        EXPECT_FALSE(exists(source));
        EXPECT_EQ(readFile(raw("moved") + '/' + name), name);

        const QString movedPath = plat::Path::fromNative(raw("moved") + '/' + name);
        const QList<QByteArray> before = namesIn(trash + "/files");
        EXPECT_EQ(finalStatus(run(Kind::Trash, movedPath, QString())), 0) << m_lastError.description().toStdString();
        EXPECT_FALSE(exists(raw("moved") + '/' + name));
        QList<QByteArray> added;
        for (const QByteArray& entry : namesIn(trash + "/files")) {
            if (!before.contains(entry))
                added << entry;
        }
        ASSERT_EQ(added.size(), 1);
        EXPECT_EQ(readFile(trash + "/files/" + added.first()), name);
        const auto info = plat::Trash::parseInfo(readFile(trash + "/info/" + added.first() + ".trashinfo"));
        ASSERT_TRUE(info.has_value());
        EXPECT_EQ(native(info->path), native(movedPath));
        EXPECT_LE(added.first().size() + qsizetype(sizeof(".trashinfo") - 1), NAME_MAX);
        if (name.startsWith("\xC3")) {
            EXPECT_EQ(QString::fromUtf8(added.first()).toUtf8(), added.first()) << "cut inside a character";
        }
    }
    // Names that are no UTF-8 are beyond what QTemporaryDir can remove.
    removeAll(raw("dst"));
}

// A link is an entry like any other, alone as inside a tree: copied, it is a
// new link with the same text; moved within a file system, the link itself
// is renamed (its inode and text kept); moved to another, a link with the
// same text is made and the source link goes. What it leads to is never
// touched; an existing entry is replaced only with the overwrite flag.
TEST_F(LocalFileOperationTest, LinksKeepTheirTextAndAMoveWithinAVolumeKeepsTheLinkItself)
{
    mivtest::ScopedTmpfs other(path("other"), QStringLiteral("4M"));
    if (!other.mounted())
        GTEST_SKIP() << other.whyNot();
    ASSERT_EQ(::mkdir(raw("src").constData(), 0755), 0);
    writeFile(raw("target.txt"), "target");
    ASSERT_EQ(::mkdir(raw("target-folder").constData(), 0755), 0);
    writeFile(raw("target-folder/inside"), "inside");
    char* real = ::realpath(raw("target.txt").constData(), nullptr);
    ASSERT_NE(real, nullptr);
    const QByteArray absolute(real);
    ::free(real);
    const auto text = [](const QByteArray& link) {
        char buffer[4096] = {};
        return ::readlink(link.constData(), buffer, sizeof buffer - 1) < 0 ? QByteArray("<none>") : QByteArray(buffer);
    };
    const auto inode = [](const QByteArray& entry) {
        struct stat info;
        return ::lstat(entry.constData(), &info) == 0 ? info.st_ino : ino_t(0);
    };
    struct Link
    {
        const char* what;
        QByteArray text;
    };
    const Link links[] = {
        {"relative", "../target.txt"},
        {"absolute", absolute},
        {"dangling", "nowhere"},
        {"to a folder", "../target-folder"},
    };
    struct Way
    {
        const char* what;
        Kind kind;
        const char* folder;
        bool sameInode;
    };
    const Way ways[] = {
        {"copy", Kind::Copy, "dst", false},
        {"move within the volume", Kind::Move, "dst", true},
        {"move to another volume", Kind::Move, "other", false},
    };
    ASSERT_EQ(::mkdir(raw("dst").constData(), 0755), 0);
    for (const Way& way : ways) {
        for (const Link& link : links) {
            SCOPED_TRACE(std::string(way.what) + ", " + link.what);
            const QByteArray source = raw("src/the-link");
            const QByteArray made = raw(way.folder) + "/the-link";
            removeAll(source);
            removeAll(made);
            ASSERT_EQ(::symlink(link.text.constData(), source.constData()), 0);
            const ino_t before = inode(source);
            EXPECT_EQ(finalStatus(run(way.kind, path("src/the-link"), path(way.folder))), 0)
                << m_lastError.description().toStdString();
            EXPECT_EQ(text(made), link.text);
            EXPECT_EQ(inode(made) == before, way.sameInode);
            EXPECT_EQ(text(source), way.kind == Kind::Copy ? link.text : QByteArray("<none>"));
            EXPECT_EQ(readFile(raw("target.txt")), "target");
            EXPECT_EQ(namesIn(raw("target-folder")), QList<QByteArray>{"inside"});
            EXPECT_FALSE(holdsTemporary(raw(way.folder)));
        }
    }

    // Over an existing folder: refused, then, with the flag, in its place.
    ASSERT_EQ(::symlink("../target.txt", raw("src/again").constData()), 0);
    ASSERT_EQ(::mkdir(raw("dst/again").constData(), 0755), 0);
    writeFile(raw("dst/again/old"), "old");
    EXPECT_EQ(finalStatus(run(Kind::Copy, path("src/again"), path("dst"))), plat::osstatus::dupFNErr);
    EXPECT_EQ(readFile(raw("dst/again/old")), "old");
    EXPECT_EQ(finalStatus(run(Kind::Copy, path("src/again"), path("dst"), QString(), LocalFileOperation::kOverwrite)),
              0);
    EXPECT_EQ(text(raw("dst/again")), "../target.txt");
    EXPECT_FALSE(holdsTemporary(raw("dst")));
}

// A merge walks the folders that exist on both sides and places every other
// entry as a single copy would: a new one whole, a taken name as the handler
// settles it, links as links, never followed on either side (a link at the
// target is an entry like any other, not a folder to merge into).
TEST_F(LocalFileOperationTest, AMergeSettlesTakenNamesAsAskedAndFollowsNoLink)
{
    using Resolution = LocalFileOperation::Resolution;
    const auto makeTrees = [&] {
        for (const char* folder : {"src", "dst", "elsewhere"})
            removeAll(raw(folder));
        for (const char* folder : {"src", "src/M", "src/M/sub", "src/M/sub/fresh", "src/M/dir-vs-link", "dst", "dst/M",
                                   "dst/M/sub", "dst/M/file-vs-dir", "elsewhere"})
            ASSERT_EQ(::mkdir(raw(folder).constData(), 0755), 0) << folder;
        writeFile(raw("src/M/new.txt"), "new");
        writeFile(raw("src/M/same.txt"), "src same");
        writeFile(raw("src/M/sub/inner.txt"), "src inner");
        writeFile(raw("src/M/sub/fresh/deep.txt"), "deep");
        writeFile(raw("src/M/dir-vs-link/x"), "x");
        writeFile(raw("src/M/file-vs-dir"), "f");
        ASSERT_EQ(::symlink("new.txt", raw("src/M/link").constData()), 0);
        writeFile(raw("dst/M/same.txt"), "dst same");
        writeFile(raw("dst/M/same.txt-cpy"), "older");
        writeFile(raw("dst/M/sub/inner.txt"), "dst inner");
        writeFile(raw("dst/M/sub/keep"), "keep");
        writeFile(raw("dst/M/file-vs-dir/old"), "old");
        ASSERT_EQ(::symlink(raw("elsewhere").constData(), raw("dst/M/dir-vs-link").constData()), 0);
    };
    const auto linkText = [](const QByteArray& at) {
        char text[PATH_MAX] = {};
        return ::readlink(at.constData(), text, sizeof text - 1) > 0 ? QByteArray(text) : QByteArray();
    };
    const auto isFolder = [](const QByteArray& at) {
        struct stat info;
        return ::lstat(at.constData(), &info) == 0 && S_ISDIR(info.st_mode);
    };
    const QList<QByteArray> untouched{"dir-vs-link", "file-vs-dir", "same.txt", "same.txt-cpy", "sub"};
    const QStringList everyConflict{path("dst/M/dir-vs-link"), path("dst/M/file-vs-dir"), path("dst/M/same.txt"),
                                    path("dst/M/sub/inner.txt")};

    for (const Resolution::Kind kind :
         {Resolution::Replace, Resolution::Skip, Resolution::Rename, Resolution::Refuse, Resolution::Cancel}) {
        SCOPED_TRACE(int(kind));
        makeTrees();
        QStringList asked;
        bool fileMetFolder = false;
        m_conflictHandler = [&, kind](const LocalFileOperation::Conflict& conflict) {
            asked << conflict.target;
            if (conflict.target.endsWith(QLatin1String("/file-vs-dir")))
                fileMetFolder = S_ISREG(conflict.sourceInfo.st_mode) && S_ISDIR(conflict.targetInfo.st_mode);
            Resolution answer;
            answer.kind = kind;
            if (kind == Resolution::Rename)
                answer.name =
                    conflict.target.mid(conflict.target.lastIndexOf(QLatin1Char('/')) + 1) + QStringLiteral("-cpy");
            return answer;
        };
        const auto reports = run(Kind::Copy, path("src/M"), path("dst"), QString(), LocalFileOperation::kMerge);
        for (const char* folder : {"dst", "dst/M", "dst/M/sub"})
            EXPECT_FALSE(holdsTemporary(raw(folder))) << folder;
        EXPECT_TRUE(namesIn(raw("elsewhere")).isEmpty()) << "nothing is merged into where a link leads";
        EXPECT_EQ(readFile(raw("src/M/same.txt")), "src same");
        EXPECT_EQ(linkText(raw("dst/M/dir-vs-link")).isEmpty(), kind == Resolution::Replace);

        switch (kind) {
        case Resolution::Replace:
            EXPECT_EQ(finalStatus(reports), 0) << m_lastError.description().toStdString();
            EXPECT_EQ(asked, everyConflict);
            EXPECT_TRUE(fileMetFolder);
            EXPECT_EQ(readFile(raw("dst/M/same.txt")), "src same");
            EXPECT_EQ(readFile(raw("dst/M/same.txt-cpy")), "older");
            EXPECT_EQ(readFile(raw("dst/M/sub/inner.txt")), "src inner");
            EXPECT_EQ(readFile(raw("dst/M/sub/keep")), "keep");
            EXPECT_TRUE(isFolder(raw("dst/M/dir-vs-link")));
            EXPECT_EQ(readFile(raw("dst/M/dir-vs-link/x")), "x");
            EXPECT_EQ(readFile(raw("dst/M/file-vs-dir")), "f");
            break;
        case Resolution::Skip:
            EXPECT_EQ(finalStatus(reports), 0);
            EXPECT_EQ(asked, everyConflict);
            EXPECT_EQ(readFile(raw("dst/M/same.txt")), "dst same");
            EXPECT_EQ(readFile(raw("dst/M/sub/inner.txt")), "dst inner");
            EXPECT_EQ(linkText(raw("dst/M/dir-vs-link")), raw("elsewhere"));
            EXPECT_EQ(namesIn(raw("dst/M/file-vs-dir")), QList<QByteArray>{"old"});
            break;
        case Resolution::Rename:
            EXPECT_EQ(finalStatus(reports), 0);
            // A new name that is taken too is asked about again.
            EXPECT_EQ(asked, (QStringList{path("dst/M/dir-vs-link"), path("dst/M/file-vs-dir"), path("dst/M/same.txt"),
                                          path("dst/M/same.txt-cpy"), path("dst/M/sub/inner.txt")}));
            EXPECT_EQ(readFile(raw("dst/M/same.txt")), "dst same");
            EXPECT_EQ(readFile(raw("dst/M/same.txt-cpy")), "older");
            EXPECT_EQ(readFile(raw("dst/M/same.txt-cpy-cpy")), "src same");
            EXPECT_EQ(readFile(raw("dst/M/sub/inner.txt-cpy")), "src inner");
            EXPECT_EQ(readFile(raw("dst/M/dir-vs-link-cpy/x")), "x");
            EXPECT_EQ(readFile(raw("dst/M/file-vs-dir-cpy")), "f");
            break;
        case Resolution::Refuse:
        case Resolution::Cancel:
            // The walk ends at the first taken name, which stays as it was.
            EXPECT_EQ(finalStatus(reports),
                      kind == Resolution::Refuse ? plat::osstatus::dupFNErr : plat::osstatus::userCanceledErr);
            EXPECT_EQ(asked, QStringList{path("dst/M/dir-vs-link")});
            EXPECT_EQ(namesIn(raw("dst/M")), untouched);
            if (kind == Resolution::Refuse) {
                EXPECT_EQ(reports.back().path, path("dst/M/dir-vs-link"));
            }
            continue;
        }
        // What the target lacked arrives whole; a link stays a link with its
        // text; a folder only the target has keeps its entries.
        EXPECT_EQ(readFile(raw("dst/M/new.txt")), "new");
        EXPECT_EQ(readFile(raw("dst/M/sub/fresh/deep.txt")), "deep");
        EXPECT_EQ(linkText(raw("dst/M/link")), "new.txt");
        EXPECT_EQ(readFile(raw("dst/M/sub/keep")), "keep");
    }
}

// A merge that fails on its way (a full volume) keeps what it had done,
// leaves the entry it failed on exactly as it was and nothing half written,
// and names that entry; a move across volumes removes only the sources of
// what arrived.
TEST_F(LocalFileOperationTest, AMergeThatFailsHalfwayKeepsEveryTargetWhole)
{
    mivtest::ScopedTmpfs small(path("small"), QStringLiteral("1M"));
    if (!small.mounted())
        GTEST_SKIP() << small.whyNot();
    for (const Kind kind : {Kind::Copy, Kind::Move}) {
        SCOPED_TRACE(kind == Kind::Copy ? "copy" : "move");
        removeAll(raw("src"));
        removeAll(raw("small/M"));
        ASSERT_EQ(::mkdir(raw("src").constData(), 0755), 0);
        ASSERT_EQ(::mkdir(raw("src/M").constData(), 0755), 0);
        ASSERT_EQ(::mkdir(raw("small/M").constData(), 0755), 0);
        writeFile(raw("src/M/a"), "new a");
        writeLargeFile(raw("src/M/m"), 2 << 20);
        writeFile(raw("src/M/z"), "new z");
        writeFile(raw("small/M/a"), "old a");
        writeFile(raw("small/M/m"), "old m");
        writeFile(raw("small/M/z"), "old z");
        const auto reports = run(kind, path("src/M"), path("small"), QString(),
                                 LocalFileOperation::kMerge | LocalFileOperation::kOverwrite);
        EXPECT_EQ(finalStatus(reports), plat::osstatus::dskFulErr);
        EXPECT_EQ(reports.back().path, path("small/M/m"));
        EXPECT_EQ(readFile(raw("small/M/a")), "new a");
        EXPECT_EQ(readFile(raw("small/M/m")), "old m");
        EXPECT_EQ(readFile(raw("small/M/z")), "old z");
        EXPECT_EQ(namesIn(raw("small/M")), (QList<QByteArray>{"a", "m", "z"}));
        EXPECT_EQ(QFileInfo(path("src/M/m")).size(), 2 << 20);
        EXPECT_EQ(namesIn(raw("src/M")),
                  kind == Kind::Copy ? (QList<QByteArray>{"a", "m", "z"}) : (QList<QByteArray>{"m", "z"}));
    }
}

// A merge by root: a file that replaces one keeps the replaced file's
// owner, a new one takes its source's, as every copy gives it.
TEST_F(LocalFileOperationTest, AMergeByRootKeepsTheReplacedFilesOwner)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "giving files away needs root";
    ASSERT_TRUE(QDir().mkpath(path("src/M")));
    ASSERT_TRUE(QDir().mkpath(path("dst/M")));
    writeFile(raw("src/M/replaced"), "new");
    writeFile(raw("src/M/added"), "new");
    writeFile(raw("dst/M/replaced"), "old");
    for (const char* name : {"src/M/replaced", "src/M/added"})
        ASSERT_EQ(::chown(raw(name).constData(), 1234, 1235), 0);
    ASSERT_EQ(::chown(raw("dst/M/replaced").constData(), 4321, 4322), 0);

    const auto reports = run(Kind::Copy, path("src/M"), path("dst"), QString(),
                             LocalFileOperation::kMerge | LocalFileOperation::kOverwrite);
    ASSERT_EQ(finalStatus(reports), 0);
    struct stat replaced;
    struct stat added;
    ASSERT_EQ(::stat(raw("dst/M/replaced").constData(), &replaced), 0);
    ASSERT_EQ(::stat(raw("dst/M/added").constData(), &added), 0);
    EXPECT_EQ(readFile(raw("dst/M/replaced")), "new");
    EXPECT_EQ(std::pair(replaced.st_uid, replaced.st_gid), std::pair(uid_t(4321), gid_t(4322)));
    EXPECT_EQ(std::pair(added.st_uid, added.st_gid), std::pair(uid_t(1234), gid_t(1235)));
}

// A copy carries a set-ID bit only to a file that has its source's owner
// (set-user-ID) or group (set-group-ID): root merging a user's set-user-ID
// program over root's file of that name gives the copy root's owner, so the
// user's bytes must not run as root. Every way that gives an owner and then
// a mode: a merge's batch, a copy over a file, a move across volumes (plain
// and merged); a new copy, which gets its source's owner, keeps the bits.
TEST_F(LocalFileOperationTest, AsRootACopyGivesSetIdBitsOnlyWithItsSourcesOwner)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "giving files away needs root";
    mivtest::ScopedTmpfs other(path("other"), QStringLiteral("4M"));
    if (!other.mounted())
        GTEST_SKIP() << other.whyNot();
    struct File
    {
        const char* name;
        gid_t group;
        mode_t mode;
        // Over a file of root's.
        mode_t replacing;
    };
    const File files[] = {
        {"set-uid", 65534, 04755, 0755},
        {"set-gid", 65534, 02755, 0755},
        {"root-group", 0, 06755, 02755},
    };
    struct Case
    {
        const char* name;
        Kind kind;
        bool merge;
        const char* into;
        bool replaces;
    };
    const Case cases[] = {
        {"merged over root's files", Kind::Copy, true, "dst", true},
        {"merged as new files", Kind::Copy, true, "dst", false},
        {"copied over root's files", Kind::Copy, false, "dst", true},
        {"copied as new files", Kind::Copy, false, "dst", false},
        {"moved across volumes over root's files", Kind::Move, false, "other", true},
        {"merged across volumes over root's files", Kind::Move, true, "other", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        removeAll(raw("src"));
        removeAll(raw("dst"));
        removeAll(raw("other/M"));
        ASSERT_TRUE(QDir().mkpath(path("src/M")));
        ASSERT_TRUE(QDir().mkpath(path(c.into) + QStringLiteral("/M")));
        for (const File& f : files) {
            const QByteArray source = raw("src/M/") + f.name;
            writeFile(source, "the user's");
            // Owner before mode: a change of owner clears the set-ID bits.
            ASSERT_EQ(::chown(source.constData(), 65534, f.group), 0);
            ASSERT_EQ(::chmod(source.constData(), f.mode), 0);
            if (c.replaces)
                writeFile(raw(c.into) + "/M/" + f.name, "root's", 0755);
        }
        const quint32 flags = LocalFileOperation::kOverwrite | (c.merge ? LocalFileOperation::kMerge : 0);
        if (c.merge) {
            ASSERT_EQ(finalStatus(run(c.kind, path("src/M"), path(c.into), QString(), flags)), 0);
        } else {
            for (const File& f : files) {
                ASSERT_EQ(finalStatus(run(c.kind, path("src/M/") + QLatin1String(f.name), path(c.into) + "/M",
                                          QString(), flags)),
                          0)
                    << f.name;
            }
        }
        for (const File& f : files) {
            struct stat info;
            ASSERT_EQ(::stat((raw(c.into) + "/M/" + f.name).constData(), &info), 0) << f.name;
            EXPECT_EQ(readFile(raw(c.into) + "/M/" + f.name), "the user's") << f.name;
            const auto owner = c.replaces ? std::pair(uid_t(0), gid_t(0)) : std::pair(uid_t(65534), f.group);
            EXPECT_EQ(std::pair(info.st_uid, info.st_gid), owner) << f.name;
            EXPECT_EQ(info.st_mode & 07777, c.replaces ? f.replacing : f.mode) << f.name;
        }
    }
}

// Shared between the test (root) and its re-run as nobody.
QString setIdFolder(pid_t owner) { return QStringLiteral("/tmp/mivo-fileop-setid-%1").arg(owner); }

// The tests that re-run as nobody have no fixture: one copy, run to its end
// on this thread's loop; its final status, and its error in *error.
qint32 copyAsUser(const QString& source, const QString& into, plat::Error* error)
{
    auto op = LocalFileOperation::create();
    EXPECT_EQ(op->scheduleWithEventLoop(plat::EventLoop::current()), 0);
    qint32 status = 1;
    const qint32 started = op->copyObject(
        source, into, QString(), 0,
        [&](const QString&, quint32 stage, qint32 s, const QVariantMap&) {
            if (stage == LocalFileOperation::Complete)
                status = s;
        },
        0.25);
    if (started != 0)
        return started;
    EXPECT_TRUE(
        plat::EventLoop::current()->runUntil([&] { return op->isFinished(); }, plat::EventLoop::Clock::now() + 60s));
    *error = op->lastError();
    return status;
}

// Someone who cannot give a copy its source's owner gets no set-ID bits
// either: root's set-user-ID and set-group-ID program copied by nobody is
// nobody's plain program.
TEST(LocalFileOperationAsUserTest, ACopyThatCannotKeepItsSourcesOwnerDropsTheSetIdBits)
{
    if (::getuid() != 0) {
        const QString folder = setIdFolder(::getppid());
        plat::Error error;
        ASSERT_EQ(copyAsUser(folder + QStringLiteral("/tool"), folder + QStringLiteral("/open"), &error), 0)
            << error.description().toStdString();
        struct stat info;
        ASSERT_EQ(::stat(native(folder + QStringLiteral("/open/tool")).constData(), &info), 0);
        EXPECT_EQ(info.st_uid, ::getuid());
        EXPECT_EQ(info.st_mode & 07777, 0755u);
        return;
    }
    const QByteArray folder = native(setIdFolder(::getpid()));
    ASSERT_EQ(::mkdir(folder.constData(), 0755), 0);
    ASSERT_EQ(::mkdir((folder + "/open").constData(), 0777), 0);
    ASSERT_EQ(::chmod((folder + "/open").constData(), 0777), 0);
    writeFile(folder + "/tool", "root's tool", 0755);
    ASSERT_EQ(::chmod((folder + "/tool").constData(), 06755), 0);
    const mivtest::RerunResult rerun = mivtest::rerunAsNobody(
        QStringLiteral("LocalFileOperationAsUserTest.ACopyThatCannotKeepItsSourcesOwnerDropsTheSetIdBits"));
    plat::removeTree(folder);
    EXPECT_TRUE(rerun.passed()) << rerun.output.toStdString();
}

// A merge removes what ended writers left in every target folder it
// enters, once for the folder rather than for each file written there; a
// running writer's file stays.
TEST_F(LocalFileOperationTest, AMergeClearsWhatEndedWritersLeftInTheFoldersItEnters)
{
    plat::Process sleeper(QStringLiteral("/bin/sleep"), {QStringLiteral("300")});
    ASSERT_TRUE(sleeper.start());
    const auto endedOwner = plat::OwnedTemporary::ownerOfProcess(sleeper.pid());
    ::kill(sleeper.pid(), SIGKILL);
    ASSERT_TRUE(sleeper.waitForExit());
    ASSERT_TRUE(endedOwner.has_value());
    const QByteArray left = native(plat::OwnedTemporary::freshName(*endedOwner));
    const QByteArray running = native(plat::OwnedTemporary::freshName());

    ASSERT_TRUE(QDir().mkpath(path("src/M/sub")));
    ASSERT_TRUE(QDir().mkpath(path("dst/M/sub")));
    for (const char* folder : {"src/M", "src/M/sub", "dst/M", "dst/M/sub"})
        writeFile(raw(folder) + "/file", folder);
    writeFile(raw("dst/M") + '/' + left, "left");
    writeFile(raw("dst/M/sub") + '/' + left, "left");
    writeFile(raw("dst/M/sub") + '/' + running, "running");

    const auto reports = run(Kind::Copy, path("src/M"), path("dst"), QString(),
                             LocalFileOperation::kMerge | LocalFileOperation::kOverwrite);
    ASSERT_EQ(finalStatus(reports), 0);
    EXPECT_EQ(namesIn(raw("dst/M")), (QList<QByteArray>{"file", "sub"}));
    QList<QByteArray> kept{"file", running};
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(namesIn(raw("dst/M/sub")), kept);
    EXPECT_EQ(readFile(raw("dst/M/sub/file")), "src/M/sub");
}

// The order the copies promise, seen through the recorder: a new entry is
// not flushed at all; bytes that replace an existing entry are on disk before
// it goes; a move across volumes flushes (once per file system) before it
// removes any source.
TEST_F(LocalFileOperationTest, DataIsFlushedBeforeItReplacesOrRemovesAnything)
{
    using Event = plat::Durability::Event;
    std::mutex mutex;
    std::vector<std::pair<Event, QByteArray>> events;
    const auto taken = [&] {
        std::lock_guard lock(mutex);
        return std::exchange(events, {});
    };
    struct Restore
    {
        plat::Durability::Recorder previous;
        ~Restore() { plat::Durability::setRecorder(previous); }
    } restore{plat::Durability::setRecorder([&](Event event, const QByteArray& at) {
        std::lock_guard lock(mutex);
        events.emplace_back(event, at);
    })};
    using Events = std::vector<std::pair<Event, QByteArray>>;

    writeFile(raw("file"), "file");
    ASSERT_EQ(::mkdir(raw("tree").constData(), 0755), 0);
    writeFile(raw("tree/a"), "a");
    ASSERT_EQ(::mkdir(raw("dst").constData(), 0755), 0);
    ASSERT_EQ(finalStatus(run(Kind::Copy, path("file"), path("dst"))), 0);
    ASSERT_EQ(finalStatus(run(Kind::Copy, path("tree"), path("dst"))), 0);
    EXPECT_EQ(taken(), Events{}) << "new entries are written as cp writes them";

    ASSERT_EQ(finalStatus(run(Kind::Copy, path("file"), path("dst"), QString(), LocalFileOperation::kOverwrite)), 0);
    EXPECT_EQ(taken(), (Events{{Event::SyncFileData, raw("dst/file")}, {Event::ReplaceTarget, raw("dst/file")}}));
    ASSERT_EQ(finalStatus(run(Kind::Copy, path("tree"), path("dst"), QString(), LocalFileOperation::kOverwrite)), 0);
    EXPECT_EQ(taken(), (Events{{Event::SyncFileSystem, raw("dst")}, {Event::ReplaceTarget, raw("dst/tree")}}));

    mivtest::ScopedTmpfs one(path("one"), QStringLiteral("4M"));
    mivtest::ScopedTmpfs two(path("two"), QStringLiteral("4M"));
    if (!one.mounted() || !two.mounted())
        GTEST_SKIP() << one.whyNot() << two.whyNot();
    for (const char* folder : {"one/T", "one/T/sub", "two/T"})
        ASSERT_EQ(::mkdir(raw(folder).constData(), 0755), 0);
    writeFile(raw("one/T/a"), "a");
    writeFile(raw("one/T/b"), "new b");
    writeFile(raw("one/T/sub/c"), "c");
    writeFile(raw("two/T/b"), "old b");
    writeFile(raw("one/single"), "single");
    ASSERT_EQ(finalStatus(run(Kind::Move, path("one/T"), path("two"), QString(),
                              LocalFileOperation::kMerge | LocalFileOperation::kOverwrite)),
              0);
    const Events merged = taken();
    EXPECT_EQ(readFile(raw("two/T/b")), "new b");
    EXPECT_EQ(readFile(raw("two/T/sub/c")), "c");
    EXPECT_TRUE(namesIn(raw("one")).contains("single"));
    EXPECT_FALSE(exists(raw("one/T")));
    // The replaced file: its own bytes first. Then one syncfs, and only
    // after it the sources: the files, the sub-tree, the emptied folder.
    const Events expected{{Event::SyncFileData, raw("two/T/b")}, {Event::ReplaceTarget, raw("two/T/b")},
                          {Event::SyncFileSystem, raw("two/T")}, {Event::RemoveSource, raw("one/T/a")},
                          {Event::RemoveSource, raw("one/T/b")}, {Event::RemoveSource, raw("one/T/sub")},
                          {Event::RemoveSource, raw("one/T")}};
    EXPECT_EQ(merged, expected);

    ASSERT_EQ(finalStatus(run(Kind::Move, path("one/single"), path("two"))), 0);
    EXPECT_EQ(taken(), (Events{{Event::SyncFileSystem, raw("two")}, {Event::RemoveSource, raw("one/single")}}));
    EXPECT_EQ(readFile(raw("two/single")), "single");
}

// Files a merge replaces are flushed together, not one by one: every
// replacement of a batch comes after the flush that put its bytes on disk,
// and a batch is bounded, so a long merge flushes again further on.
TEST_F(LocalFileOperationTest, AMergeFlushesItsReplacementsTogetherBeforeAnyTakesItsPlace)
{
    using Event = plat::Durability::Event;
    std::mutex mutex;
    std::vector<std::pair<Event, QByteArray>> events;
    struct Restore
    {
        plat::Durability::Recorder previous;
        ~Restore() { plat::Durability::setRecorder(previous); }
    } restore{plat::Durability::setRecorder([&](Event event, const QByteArray& at) {
        std::lock_guard lock(mutex);
        events.emplace_back(event, at);
    })};

    const int count = int(plat::ReplacementBatch::kMaxFiles) + 2;
    const auto name = [](int i) { return QByteArray::number(i).rightJustified(5, '0'); };
    for (const char* folder : {"src", "src/M", "dst", "dst/M"})
        ASSERT_EQ(::mkdir(raw(folder).constData(), 0755), 0);
    for (int i = 0; i < count; ++i) {
        writeFile(raw("src/M/") + name(i), "new " + name(i));
        writeFile(raw("dst/M/") + name(i), "old");
    }
    writeFile(raw("src/M/zz-fresh"), "fresh");
    ASSERT_EQ(finalStatus(run(Kind::Copy, path("src/M"), path("dst"), QString(),
                              LocalFileOperation::kMerge | LocalFileOperation::kOverwrite)),
              0);

    std::vector<std::pair<Event, QByteArray>> expected{{Event::SyncFileSystem, raw("dst/M")}};
    for (int i = 0; i < count; ++i) {
        if (i == int(plat::ReplacementBatch::kMaxFiles))
            expected.emplace_back(Event::SyncFileSystem, raw("dst/M"));
        expected.emplace_back(Event::ReplaceTarget, raw("dst/M/") + name(i));
    }
    {
        std::lock_guard lock(mutex);
        EXPECT_EQ(events, expected);
    }
    for (int i = 0; i < count; ++i)
        ASSERT_EQ(readFile(raw("dst/M/") + name(i)), "new " + name(i)) << i;
    EXPECT_EQ(readFile(raw("dst/M/zz-fresh")), "fresh");
    EXPECT_EQ(namesIn(raw("dst/M")).size(), count + 1) << "no temporary entry is left";
}

// A merge that stops in the middle of a batch of replacements (a refused
// name, a cancel, a full volume) puts the files before it in place, keeps
// the old file where it stopped and every one after, and leaves no
// temporary entry; a move across volumes removes only the sources of the
// files that arrived.
TEST_F(LocalFileOperationTest, AMergeStoppedInTheMiddleOfABatchLeavesEveryFileOldOrNew)
{
    using Resolution = LocalFileOperation::Resolution;
    enum class Stop { Refused, Cancelled, FullVolume };
    struct Case
    {
        Stop stop;
        Kind kind;
        qint32 status;
    };
    // The rows that need a volume of their own come last: without one they
    // are skipped.
    const Case cases[] = {
        {Stop::Refused, Kind::Copy, plat::osstatus::dupFNErr},
        {Stop::Cancelled, Kind::Copy, plat::osstatus::userCanceledErr},
        {Stop::FullVolume, Kind::Copy, plat::osstatus::dskFulErr},
        {Stop::FullVolume, Kind::Move, plat::osstatus::dskFulErr},
    };
    const QList<QByteArray> names{"f0", "f1", "f2", "f3", "f4", "f5", "f6", "f7"};
    const QByteArray stopAt = "f4";
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.stop) * 10 + int(c.kind));
        removeAll(raw("src"));
        ASSERT_EQ(::mkdir(raw("src").constData(), 0755), 0);
        ASSERT_EQ(::mkdir(raw("src/M").constData(), 0755), 0);
        // The full volume is a small one of its own, which also makes the
        // move cross volumes.
        std::optional<mivtest::ScopedTmpfs> small;
        const char* into = "dst";
        if (c.stop == Stop::FullVolume) {
            small.emplace(path("small"), QStringLiteral("1M"));
            if (!small->mounted())
                GTEST_SKIP() << small->whyNot();
            into = "small";
        } else {
            removeAll(raw("dst"));
            ASSERT_EQ(::mkdir(raw("dst").constData(), 0755), 0);
        }
        const QByteArray target = raw(into) + "/M/";
        ASSERT_EQ(::mkdir(target.left(target.size() - 1).constData(), 0755), 0);
        for (const QByteArray& name : names) {
            if (c.stop == Stop::FullVolume && name == stopAt)
                writeLargeFile(raw("src/M/") + name, 2 << 20);
            else
                writeFile(raw("src/M/") + name, "new " + name);
            writeFile(target + name, "old " + name);
        }
        std::shared_ptr<LocalFileOperation> op;
        m_conflictHandler = [&](const LocalFileOperation::Conflict& conflict) {
            const bool here = conflict.target.endsWith(QLatin1Char('/') + QLatin1String(stopAt));
            if (here && c.stop == Stop::Refused)
                return Resolution{Resolution::Refuse, QString()};
            if (here && c.stop == Stop::Cancelled)
                op->cancel();
            return Resolution{Resolution::Replace, QString()};
        };
        const auto reports = run(c.kind, path("src/M"), path(into), QString(), LocalFileOperation::kMerge, {}, &op);
        EXPECT_EQ(finalStatus(reports), c.status);
        if (c.stop != Stop::Cancelled) {
            EXPECT_EQ(reports.back().path, QString::fromLocal8Bit(target + stopAt));
        }
        EXPECT_EQ(namesIn(target.left(target.size() - 1)), names) << "no temporary entry is left";
        for (const QByteArray& name : names) {
            const bool arrived = name < stopAt;
            EXPECT_EQ(readFile(target + name), (arrived ? "new " : "old ") + name) << name.constData();
            EXPECT_EQ(exists(raw("src/M/") + name), c.kind == Kind::Copy || !arrived) << name.constData();
        }
    }
}

// A move across volumes removes a source only while it is as it was
// copied: one written to after its copy (here when the first source is about
// to go, after every copy is made and flushed) stays with its write, so do
// the folders above it, and the final report names it; its copy, which holds
// what was read, goes, so that one place holds the file. An entry that came
// into a copied folder meanwhile stays too, and the report names its folder,
// whose copy stays with the entries that left it.
TEST_F(LocalFileOperationTest, AMoveAcrossVolumesKeepsASourceThatChangedAfterItWasCopied)
{
    mivtest::ScopedTmpfs one(path("one"), QStringLiteral("4M"));
    mivtest::ScopedTmpfs two(path("two"), QStringLiteral("4M"));
    if (!one.mounted() || !two.mounted())
        GTEST_SKIP() << one.whyNot() << two.whyNot();
    enum class Change { Append, InPlace, NewFile };
    struct Case
    {
        const char* name;
        const char* source;
        bool merge;
        Change change;
        const char* changed;
        // What the report names, and what stays of the source.
        const char* named;
        QList<QByteArray> kept;
        // A copy written to before the source goes: no longer the copy
        // the move made, it stays and the report names it.
        const char* copyTouched = nullptr;
    };
    const QByteArray words = "the file's first words";
    const Case cases[] = {
        {"a folder's file appended to", "one/T", false, Change::Append, "one/T/sub/b", "one/T/sub/b", {"sub/b"}},
        {"a folder's file rewritten in place",
         "one/T",
         false,
         Change::InPlace,
         "one/T/sub/b",
         "one/T/sub/b",
         {"sub/b"}},
        {"a merged folder's file appended to", "one/T", true, Change::Append, "one/T/a", "one/T/a", {"a"}},
        {"a merged folder's replaced file appended to",
         "one/T",
         true,
         Change::Append,
         "one/T/sub/b",
         "one/T/sub/b",
         {"sub/b"}},
        {"a file appended to", "one/f", false, Change::Append, "one/f", "one/f", {}},
        {"a file appended to whose copy changed too", "one/f", false, Change::Append, "one/f", "one/f", {}, "two/f"},
        {"a file added to a copied folder",
         "one/T",
         false,
         Change::NewFile,
         "one/T/sub/late",
         "one/T/sub",
         {"sub/late"}},
    };
    using Event = plat::Durability::Event;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        removeAll(raw("one/T"));
        removeAll(raw("one/f"));
        removeAll(raw("two/T"));
        removeAll(raw("two/f"));
        ASSERT_TRUE(QDir().mkpath(path("one/T/sub")));
        writeFile(raw("one/T/a"), words);
        writeFile(raw("one/T/sub/b"), words);
        writeFile(raw("one/f"), words);
        if (c.merge) {
            ASSERT_TRUE(QDir().mkpath(path("two/T/sub")));
            writeFile(raw("two/T/sub/b"), "old b");
        }
        std::atomic<bool> done{false};
        const QByteArray changed = raw(c.changed);
        struct Restore
        {
            plat::Durability::Recorder previous;
            ~Restore() { plat::Durability::setRecorder(previous); }
        } restore{plat::Durability::setRecorder([&](Event event, const QByteArray&) {
            if (event != Event::RemoveSource || done.exchange(true))
                return;
            if (c.change == Change::InPlace) {
                mivtest::rewriteInPlace(changed);
            } else {
                const int fd = ::open(changed.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
                ASSERT_GE(fd, 0);
                EXPECT_EQ(::write(fd, " and a late one", 15), 15);
                ::close(fd);
            }
            if (c.copyTouched)
                writeFile(raw(c.copyTouched), "the user's own");
        })};
        const quint32 flags = c.merge ? LocalFileOperation::kMerge | LocalFileOperation::kOverwrite : 0;
        const auto reports = run(Kind::Move, path(c.source), path("two"), QString(), flags);
        EXPECT_TRUE(done.load());
        EXPECT_EQ(finalStatus(reports), plat::osstatus::ioErr);
        const bool fileChanged = c.change != Change::NewFile;
        const QString copyClause =
            c.copyTouched ? QStringLiteral("; an older copy is at \u201c%1\u201d.").arg(path(c.copyTouched))
            : fileChanged ? QStringLiteral("; its copy at the destination was removed.")
                          : QStringLiteral(".");
        EXPECT_EQ(m_lastError.localizedDescription(),
                  QStringLiteral("\u201c%1\u201d changed after it was copied, so it stays where it was%2")
                      .arg(path(c.named), copyClause));
        if (QByteArray(c.source) == "one/f") {
            if (c.copyTouched)
                EXPECT_EQ(readFile(raw("two/f")), "the user's own");
            else
                EXPECT_FALSE(exists(raw("two/f")));
            EXPECT_EQ(readFile(raw("one/f")), words + " and a late one");
            continue;
        }
        // Every other copy arrived, as it was read; the changed file is at
        // its source alone.
        const QByteArray changedCopy = raw("two/") + QByteArray(c.changed).mid(4);
        for (const char* copy : {"two/T/a", "two/T/sub/b"}) {
            if (fileChanged && raw(copy) == changedCopy)
                EXPECT_FALSE(exists(raw(copy))) << copy;
            else
                EXPECT_EQ(readFile(raw(copy)), words) << copy;
        }
        EXPECT_FALSE(exists(raw("two/T/sub/late")));
        QList<QByteArray> left;
        for (const QByteArray& name : {QByteArray("a"), QByteArray("sub/b"), QByteArray("sub/late")}) {
            if (exists(raw("one/T/") + name))
                left << name;
        }
        EXPECT_EQ(left, c.kept);
        if (c.change == Change::Append)
            EXPECT_EQ(readFile(changed), words + " and a late one");
        if (c.change == Change::InPlace)
            EXPECT_TRUE(readFile(changed).startsWith("the last write!!"));
    }
}

// A merge whose new files replace old ones finishes on a volume with room
// for the result, though not for old and new side by side: a write that
// finds the volume full puts the waiting batch in place, which frees the
// files it replaces, and is tried once more.
TEST_F(LocalFileOperationTest, AMergeThatFindsTheVolumeFullPutsItsBatchInPlaceAndGoesOn)
{
    constexpr int kFiles = 16;
    constexpr qint64 kSize = 64 << 10;
    const auto name = [](int i) { return QByteArray::number(i).rightJustified(2, '0'); };
    for (const Kind kind : {Kind::Copy, Kind::Move}) {
        SCOPED_TRACE(kind == Kind::Copy ? "copy" : "move across volumes");
        // Room for the old files and half of the new ones.
        mivtest::ScopedTmpfs small(path("small"), QStringLiteral("1536K"));
        if (!small.mounted())
            GTEST_SKIP() << small.whyNot();
        removeAll(raw("src"));
        ASSERT_TRUE(QDir().mkpath(path("src/M")));
        ASSERT_EQ(::mkdir(raw("small/M").constData(), 0755), 0);
        for (int i = 0; i < kFiles; ++i) {
            writeFile(raw("src/M/") + name(i), QByteArray(kSize, char('a' + i)));
            writeFile(raw("small/M/") + name(i), QByteArray(kSize, 'o'));
        }
        const auto reports = run(kind, path("src/M"), path("small"), QString(),
                                 LocalFileOperation::kMerge | LocalFileOperation::kOverwrite);
        ASSERT_EQ(finalStatus(reports), 0) << m_lastError.localizedDescription().toStdString();
        EXPECT_EQ(reports.back().dictionary.value(QLatin1String(LocalFileOperation::kBytesCompleteKey)).toDouble(),
                  kFiles * kSize);
        EXPECT_EQ(namesIn(raw("small/M")).size(), kFiles) << "no temporary entry is left";
        for (int i = 0; i < kFiles; ++i)
            EXPECT_EQ(readFile(raw("small/M/") + name(i)), QByteArray(kSize, char('a' + i))) << i;
        EXPECT_EQ(exists(raw("src/M")), kind == Kind::Copy);
    }
}

// Shared between the test (root) and its re-run as nobody.
QString nobodyFolder(pid_t owner) { return QStringLiteral("/tmp/mivo-fileop-%1").arg(owner); }

// Refusals give access denied and name the entry refused: the folder that
// may not be written, or the one deep in a copied tree that may not be read.
// Nothing is left half copied.
TEST(LocalFileOperationAsUserTest, AFolderClosedToTheUserGivesAccessDeniedNamingIt)
{
    if (::getuid() != 0) {
        const QString folder = nobodyFolder(::getppid());
        struct Case
        {
            const char* source;
            const char* into;
            const char* refused;
            const char* what;
        };
        // The rows that need a volume of their own come last: without one they
        // are skipped.
        const Case cases[] = {
            {"/mine", "/closed", "/closed", "Cannot write"},
            {"/tree", "/open", "/tree/inner/secret", "Cannot read"},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.source);
            plat::Error error;
            EXPECT_EQ(copyAsUser(folder + QLatin1String(c.source), folder + QLatin1String(c.into), &error),
                      plat::osstatus::afpAccessDenied);
            EXPECT_EQ(error.localizedDescription(), QStringLiteral("%1 \u201c%2\u201d: permission denied.")
                                                        .arg(QLatin1String(c.what), folder + QLatin1String(c.refused)));
            EXPECT_TRUE(namesIn(native(folder + QLatin1String(c.into))).isEmpty());
        }
        return;
    }
    const QByteArray folder = native(nobodyFolder(::getpid()));
    ASSERT_EQ(::mkdir(folder.constData(), 0755), 0);
    ASSERT_EQ(::mkdir((folder + "/closed").constData(), 0755), 0);
    ASSERT_EQ(::mkdir((folder + "/open").constData(), 0777), 0);
    ASSERT_EQ(::chmod((folder + "/open").constData(), 0777), 0);
    writeFile(folder + "/mine", "mine", 0644);
    for (const char* inside : {"/tree", "/tree/inner", "/tree/inner/secret"})
        ASSERT_EQ(::mkdir((folder + inside).constData(), 0755), 0);
    writeFile(folder + "/tree/first", "readable", 0644);
    writeFile(folder + "/tree/inner/secret/hidden", "hidden", 0600);
    ASSERT_EQ(::chmod((folder + "/tree/inner/secret").constData(), 0700), 0);
    const mivtest::RerunResult rerun = mivtest::rerunAsNobody(
        QStringLiteral("LocalFileOperationAsUserTest.AFolderClosedToTheUserGivesAccessDeniedNamingIt"));
    plat::removeTree(folder);
    EXPECT_TRUE(rerun.passed()) << rerun.output.toStdString();
}

// Shared between the test (root) and its re-run as nobody.
QString leftOutFolder(pid_t owner) { return QStringLiteral("/tmp/mivo-leftout-%1").arg(owner); }

// An entry this user may not read or write, with the failure handler's
// answer: Skip leaves out that entry alone (or, for a target folder that
// refuses this user, that folder with what was to go into it) and the rest
// of the tree goes on; Stop ends the operation as cancelled and leaves
// nothing half made. Each failure is asked about once.
TEST(LocalFileOperationAsUserTest, AFailedEntryIsLeftOutAloneWhenTheHandlerSkipsIt)
{
    if (::getuid() != 0) {
        const QString folder = leftOutFolder(::getppid());
        struct Case
        {
            const char* name;
            const char* source;
            quint32 flags;
            bool skip;
            qint32 status;
            // What the handler was asked to leave out (stopping, the first
            // failure met, whichever it is), and what the target folder
            // holds of the source's name afterwards.
            QStringList asked;
            QStringList made;
        };
        const Case cases[] = {
            {"a copy skipping",
             "/tree",
             0,
             true,
             0,
             {"/tree/inner/locked.txt", "/tree/inner/secret"},
             {"tree", "tree/first", "tree/inner", "tree/inner/ok"}},
            {"a copy stopping", "/tree", 0, false, plat::osstatus::userCanceledErr, {}, {}},
            // The merge's target M/ro is root's: the failure is the folder's,
            // and the folders after it are merged.
            {"a merge skipping a folder it may not write",
             "/M",
             LocalFileOperation::kMerge,
             true,
             0,
             {"/into/M/ro"},
             {"M", "M/a", "M/a/x", "M/ro", "M/ro/kept", "M/z", "M/z/w"}},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            const QString into = folder + QStringLiteral("/into");
            // A fresh target of nobody's own, the merge's M with root's parts
            // made by the test's root half.
            if (!(c.flags & LocalFileOperation::kMerge)) {
                removeAll(native(into + QStringLiteral("/tree")));
            } else {
                for (const char* below : {"/M/a/x", "/M/z/w"})
                    ::unlink(native(into + QLatin1String(below)).constData());
            }
            QStringList asked;
            auto op = LocalFileOperation::create();
            ASSERT_EQ(op->scheduleWithEventLoop(plat::EventLoop::current()), 0);
            op->setFailureHandler([&](const plat::Error& error, const QString& leftOut) {
                EXPECT_TRUE(error.localizedDescription().contains(QStringLiteral("permission denied")))
                    << error.localizedDescription().toStdString();
                asked << leftOut.mid(folder.size());
                return c.skip;
            });
            qint32 status = 1;
            ASSERT_EQ(op->copyObject(
                          folder + QLatin1String(c.source), into, QString(), c.flags,
                          [&](const QString&, quint32 stage, qint32 s, const QVariantMap&) {
                              if (stage == LocalFileOperation::Complete)
                                  status = s;
                          },
                          0.25),
                      0);
            ASSERT_TRUE(plat::EventLoop::current()->runUntil([&] { return op->isFinished(); },
                                                             plat::EventLoop::Clock::now() + 60s));
            EXPECT_EQ(status, c.status) << op->lastError().description().toStdString();
            asked.sort();
            if (c.skip)
                EXPECT_EQ(asked, c.asked);
            else
                EXPECT_EQ(asked.size(), 1) << asked.join(QLatin1Char(' ')).toStdString();
            QStringList made;
            const std::string top = native(into + QLatin1String(c.source)).toStdString();
            if (std::filesystem::exists(top)) {
                made << QString::fromLatin1(c.source).mid(1);
                for (std::filesystem::recursive_directory_iterator it(top), end; it != end; ++it)
                    made << QString::fromStdString(it->path().string()).mid(into.size() + 1);
            }
            made.sort();
            EXPECT_EQ(made, c.made);
        }
        return;
    }
    const QByteArray folder = native(leftOutFolder(::getpid()));
    removeAll(folder);
    ASSERT_EQ(::mkdir(folder.constData(), 0755), 0);
    for (const char* inside : {"/tree", "/tree/inner", "/tree/inner/secret", "/M", "/M/a", "/M/ro", "/M/z"})
        ASSERT_EQ(::mkdir((folder + inside).constData(), 0755), 0);
    writeFile(folder + "/tree/first", "readable", 0644);
    writeFile(folder + "/tree/inner/ok", "readable", 0644);
    writeFile(folder + "/tree/inner/locked.txt", "root's", 0600);
    writeFile(folder + "/tree/inner/secret/hidden", "hidden", 0600);
    ASSERT_EQ(::chmod((folder + "/tree/inner/secret").constData(), 0700), 0);
    writeFile(folder + "/M/a/x", "x", 0644);
    writeFile(folder + "/M/ro/y", "y", 0644);
    writeFile(folder + "/M/z/w", "w", 0644);
    // The merge's target: nobody's, but for its folder ro.
    for (const char* inside : {"/into", "/into/M", "/into/M/a", "/into/M/ro", "/into/M/z"}) {
        ASSERT_EQ(::mkdir((folder + inside).constData(), 0755), 0);
        if (QByteArray(inside) != "/into/M/ro")
            ASSERT_EQ(::chown((folder + inside).constData(), 65534, 65534), 0);
    }
    writeFile(folder + "/into/M/ro/kept", "kept", 0644);
    const mivtest::RerunResult rerun = mivtest::rerunAsNobody(
        QStringLiteral("LocalFileOperationAsUserTest.AFailedEntryIsLeftOutAloneWhenTheHandlerSkipsIt"));
    plat::removeTree(folder);
    EXPECT_TRUE(rerun.passed()) << rerun.output.toStdString();
}

} // namespace
