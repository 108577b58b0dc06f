/*
 * Checks how the file manager answers questions about the system: the volume type of a path, the
 * processes using it, its place in a list of items, and which copy errors may be passed over. The
 * tests build temporary folders, start real shell processes and swap in recorded or hand-written
 * /proc trees, so the expected answers are known beforehand. The /proc root is shared state: a
 * guard object replaces it for one scope, and it has to be in place before the query runs. The
 * last test drives a real merge copy on the current event loop, which makes progress only while
 * the test turns that loop.
 */
#include "support/TestPaths.h"
#include "support/WaitUntil.h"

#include "FileData/Local/MivLocalFileData.h"
#include "FileData/Local/MivSystemRoots.h"
#include "app/operations/MivFileManager.h"
#include "app/operations/MivFileManagerHandler.h"
#include "platform/Error.h"
#include "platform/EventLoop.h"
#include "platform/LocalFileOperation.h"
#include "platform/MountTable.h"
#include "platform/PosixError.h"
#include "platform/Process.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

// A file that cannot be opened reads as empty bytes, so comparing the result with non-empty text
// also catches a missing file.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The folders above the file are made first, so callers can name nested paths at once. A failed
// assertion returns from this helper only and the calling test runs on. The file is closed, and
// its bytes flushed, when the local QFile goes out of scope.
void writeFile(const QString& path, const QByteArray& bytes = "x")
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(bytes);
}

// A fixture that cannot be read is parsed as empty bytes; the caller notices when it looks for a
// mount point and finds none.
QList<plat::MountEntry> recordedTable(const char* file)
{
    return plat::MountTable::parse(readAll(mivtest::fixturesPath(QLatin1String(file))));
}

// Points the readers of /proc at another folder while it lives.
class ProcRoot
{
public:
    explicit ProcRoot(const QString& root)
        : m_saved(MivSystemRoots::current())
    {
        // Starting from a copy of the saved roots changes procRoot alone and leaves the other
        // roots as they were.
        MivSystemRoots roots = m_saved;
        roots.procRoot = root;
        MivSystemRoots::setCurrent(roots);
    }
    // Each guard puts back what it found, so nested guards unwind correctly: locals are destroyed
    // in reverse order and the outermost one restores the original roots last.
    ~ProcRoot() { MivSystemRoots::setCurrent(m_saved); }

private:
    MivSystemRoots m_saved;
};

// The recorded tables of both fixtures, each mount with a path inside it.
TEST(MivFileManagerSystemTest, VolumeTypesByTheMountThatHoldsThePath)
{
    // The two tables are joined in this order and searched from the front, so a mount point
    // recorded in both would be taken from the first.
    const QList<plat::MountEntry> table =
        recordedTable("volumes/proc/self/mountinfo") + recordedTable("volume-types/mountinfo");
    struct Case
    {
        const char* mountPoint;
        const char* below;
        const char* expected;
    };
    // An empty expected string means that no type is reported. The gvfs rows share one mount
    // entry, so their answers can only come from the folder name below it: "cdda:host=sr0" gives
    // "cddafs", while the bare mount point gives nothing.
    const Case cases[] = {
        {"/", "home/alice", ""},
        {"/mnt/nfs share", "x", "nfs"},
        {"/mnt/nfs3", "x", "nfs"},
        {"/mnt/cifs", "x", "cifs"},
        {"/mnt/smb3", "x", "smbfs"},
        {"/media/@USER@/KINGSTON", "DCIM", "msdos"},
        {"/media/alice/FLOPPY", "x", "msdos"},
        {"/media/@USER@/Installer", "x", "cd9660"},
        {"/media/alice/DVD", "VIDEO_TS", "udf"},
        {"/media/alice/Mac", "x", "hfs"},
        {"/media/alice/Old Mac", "x", "hfs"},
        {"/mnt/bsd", "x", "ufs"},
        {"/mnt/dav", "x", "webdav"},
        {"/mnt/netware", "x", "ncp"},
        {"/mnt/afp", "x", "afpfs"},
        {"/mnt/sshfs", "x", ""},
        {"/mnt/fuse-other", "x", ""},
        {"/mnt/ram", "x", ""},
        {"/dev/shm", "x", ""},
        {"/run/user/1000/gvfs", "smb-share:server=nas,share=media/films", "smbfs"},
        {"/run/user/1000/gvfs", "afp-volume:host=mac,user=bob,volume=Data", "afpfs"},
        {"/run/user/1000/gvfs", "dav:host=dav.example.org,ssl=true", "webdav"},
        {"/run/user/1000/gvfs", "cdda:host=sr0", "cddafs"},
        {"/run/user/1000/gvfs", "sftp:host=example.org", ""},
        {"/run/user/1000/gvfs", "", ""},
    };
    for (const Case& c : cases) {
        const QString mountPoint = QString::fromUtf8(c.mountPoint);
        const auto entry = std::find_if(table.begin(), table.end(),
                                        [&](const plat::MountEntry& e) { return e.mountPoint == mountPoint; });
        // Stops the test before the end iterator would be dereferenced below.
        ASSERT_NE(entry, table.end()) << c.mountPoint;
        QString path = mountPoint;
        // A slash is added only where one is lacking: "/" with "home/alice" becomes "/home/alice",
        // and "/mnt/cifs" with "x" becomes "/mnt/cifs/x". An empty second part tests the mount
        // point itself.
        if (*c.below) {
            if (!path.endsWith(QLatin1Char('/')))
                path += QLatin1Char('/');
            path += QString::fromUtf8(c.below);
        }
        EXPECT_EQ(MivFileManager::volumeTypeForMount(*entry, path), QString::fromUtf8(c.expected))
            << c.mountPoint << " " << c.below;
    }
}

// The whole way from the mount table to the answer, for a real path that a
// table made for the test calls an NFS mount; and the paths with no answer.
TEST(MivFileManagerSystemTest, VolumeTypeReadsTheMountTableOfThePath)
{
    QTemporaryDir dir;
    const QString mounted = dir.filePath(QStringLiteral("mounted"));
    writeFile(mounted + QStringLiteral("/file"));
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(mounted).constData(), &info), 0);
    // The table has to carry the real device number of the folder, written as major:minor the way
    // mountinfo does.
    const QByteArray device = QByteArray::number(major(info.st_dev)) + ':' + QByteArray::number(minor(info.st_dev));
    // Both rows name the same device, so the number alone cannot tell them apart; the mount point
    // has to. The file below "mounted" belongs to the nfs4 row, and the temporary folder itself to
    // the ext4 row on "/".
    writeFile(dir.filePath(QStringLiteral("proc/self/mountinfo")), "1 0 " + device + " / / rw - ext4 /dev/root rw\n2 1 "
                                                                       + device + " / " + QFile::encodeName(mounted)
                                                                       + " rw - nfs4 server:/export rw\n");
    ProcRoot proc(dir.filePath(QStringLiteral("proc")));
    EXPECT_EQ(MivFileManager::volumeType(mounted + QStringLiteral("/file")), QStringLiteral("nfs"));
    EXPECT_EQ(MivFileManager::volumeType(dir.path()), QString());
    EXPECT_EQ(MivFileManager::volumeType(QString()), QString());
    EXPECT_EQ(MivFileManager::volumeType(dir.filePath(QStringLiteral("missing"))), QString());
}

// Runs a shell script for as long as the object lives. The destructor kills the process, so a long
// sleep does not outlast a test that leaves early on a failed assertion.
class ChildProcess
{
public:
    // The first argument is the script for "sh -c" and the next becomes its $0, which passes a
    // path without quoting it into the script text.
    ChildProcess(const QStringList& arguments, const QString& folder = QString())
        : m_process(QStringLiteral("/bin/sh"), QStringList{QStringLiteral("-c")} + arguments)
    {
        if (!folder.isEmpty())
            m_process.setWorkingDirectory(folder);
        m_process.setOutputMode(plat::Process::OutputMode::Discard);
        // A constructor cannot use the ASSERT macros, which return from the function, so a failed
        // start is recorded and the test goes on.
        EXPECT_TRUE(m_process.start());
    }
    ~ChildProcess() { stop(); }
    // Waiting after SIGKILL means the process has ended, and its descriptors are closed, when this
    // returns; the caller can query at once without polling. A second call, as from the
    // destructor, finds nothing running and does nothing.
    void stop()
    {
        if (m_process.isRunning()) {
            ::kill(m_process.pid(), SIGKILL);
            m_process.waitForExit();
        }
    }
    qint64 pid() const { return m_process.pid(); }

private:
    plat::Process m_process;
};

// No answer at all and a set without the pid both count as false.
bool usedBy(const QString& path, qint64 pid)
{
    const std::optional<QSet<qint64>> pids = MivFileManager::pidsAccessingPath(path);
    return pids && pids->contains(pid);
}

TEST(MivFileManagerSystemTest, ProcessesHoldingAFileOrWorkingInAFolder)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("held.txt"));
    const QString other = dir.filePath(QStringLiteral("other name"));
    const QString folder = dir.filePath(QStringLiteral("work"));
    writeFile(file);
    // A hard link gives one file two names, so the later check on the other name passes only if
    // files are matched by identity and not by path text.
    ASSERT_EQ(::link(QFile::encodeName(file).constData(), QFile::encodeName(other).constData()), 0);
    ASSERT_TRUE(QDir().mkpath(folder));

    // The shell opens the file on descriptor 3 and hands it to sleep.
    ChildProcess holder({QStringLiteral("exec 3<\"$0\"; exec sleep 600"), file});
    // With exec the shell is replaced by sleep under the same pid, so pid() names the process that
    // works in the folder.
    ChildProcess worker({QStringLiteral("exec sleep 600")}, folder);
    // Starting a process does not mean its script has already opened the file, hence the polling
    // until both are seen.
    ASSERT_TRUE(mivtest::waitUntil([&] { return usedBy(file, holder.pid()) && usedBy(folder, worker.pid()); }));
    EXPECT_TRUE(usedBy(other, holder.pid())) << "another name of the same file";
    // Each process uses just one of the two: the worker has the folder as its working directory,
    // the holder has the file open.
    EXPECT_FALSE(usedBy(file, worker.pid()));
    EXPECT_FALSE(usedBy(folder, holder.pid()));

    holder.stop();
    EXPECT_FALSE(usedBy(file, holder.pid()));

    // A path that cannot be looked up gives no set, which differs from the empty set of a file
    // nobody uses.
    EXPECT_EQ(MivFileManager::pidsAccessingPath(QString()), std::nullopt);
    EXPECT_EQ(MivFileManager::pidsAccessingPath(dir.filePath(QStringLiteral("missing"))), std::nullopt);
}

// A recorded /proc in which processes end mid-scan: a folder without "fd"
// and "cwd", a descriptor whose target is gone, entries that are no
// processes. Those are skipped; the others still count.
TEST(MivFileManagerSystemTest, ProcessesThatVanishOrCannotBeReadAreSkipped)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("target"));
    const QString folder = dir.filePath(QStringLiteral("folder"));
    writeFile(file);
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString proc = dir.filePath(QStringLiteral("proc"));
    // Makes a symbolic link below the made-up /proc, creating the folders above it. The target
    // need not exist, which is how the dangling descriptors are made.
    const auto link = [&](const QString& target, const QString& at) {
        QDir().mkpath(QFileInfo(proc + at).path());
        ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(proc + at).constData()), 0)
            << at.toStdString();
    };
    // Process 100 has one good and one dangling descriptor; the dangling one must not cost it its
    // place in the result.
    link(file, QStringLiteral("/100/fd/3"));
    link(QStringLiteral("/nonexistent/gone"), QStringLiteral("/100/fd/4"));
    ASSERT_TRUE(QDir().mkpath(proc + QStringLiteral("/101")));
    link(QStringLiteral("/nonexistent/gone"), QStringLiteral("/102/fd/0"));
    link(folder, QStringLiteral("/103/cwd"));
    // This entry does point at the file, so only its non-numeric name keeps it out of the result.
    link(file, QStringLiteral("/abc/fd/3"));
    link(QStringLiteral("100"), QStringLiteral("/self"));

    ProcRoot root(proc);
    EXPECT_EQ(MivFileManager::pidsAccessingPath(file), (QSet<qint64>{100}));
    EXPECT_EQ(MivFileManager::pidsAccessingPath(folder), (QSet<qint64>{103}));
    // A root that does not exist gives no answer, in contrast to a readable one where single
    // processes are skipped.
    ProcRoot unreadable(dir.filePath(QStringLiteral("no-proc")));
    EXPECT_EQ(MivFileManager::pidsAccessingPath(file), std::nullopt);
}

TEST(MivFileManagerSystemTest, SearchesAPathIgnoringCaseAndDiacritics)
{
    const QStringList paths{QStringLiteral("/tmp/\u00c4pfel/Birne.txt"), QStringLiteral("/tmp/a.b"),
                            QStringLiteral("/tmp/axb"), QStringLiteral("/tmp/(x)+"), QStringLiteral("/tmp/q\\E.*")};
    // The list begins with a null item, which the search has to step over; it also shifts the
    // paths by one, so the first path is expected at index 1.
    QList<MivFileDataPtr> items{nullptr};
    for (const QString& path : paths)
        items << MivLocalFileData::createWithPath<MivLocalFileData>(path, false);
    // The odd characters must be taken literally. In a regular expression "\E" ends a quoted
    // stretch, so "/tmp/q\Exyz" would match "/tmp/q\E.*" if the quoting broke there. Only whole
    // paths count: neither the parent "/tmp" nor the longer "/tmp/a.b/c" is found.
    const std::pair<QString, qsizetype> cases[] = {
        {QStringLiteral("/TMP/apfel/birne.TXT"), 1},
        {QStringLiteral("/tmp/\u00e4pfel/birne.txt"), 1},
        {QStringLiteral("/tmp/a.b"), 2},
        {QStringLiteral("/tmp/axb"), 3},
        {QStringLiteral("/tmp/(X)+"), 4},
        {QStringLiteral("/tmp/q\\E.*"), 5},
        {QStringLiteral("/tmp/q\\Exyz"), MivFileManager::kNotFound},
        {QStringLiteral("/tmp/a.b/c"), MivFileManager::kNotFound},
        {QStringLiteral("/tmp"), MivFileManager::kNotFound},
        {QString(), MivFileManager::kNotFound},
    };
    for (const auto& [path, index] : cases) {
        EXPECT_EQ(MivFileManager::searchIndexForPath(path, items), index) << path.toStdString();
        EXPECT_EQ(MivFileManager::searchForPath(path, items), index < 0 ? nullptr : items.value(index))
            << path.toStdString();
    }
}

// A copy that fills an existing folder goes on past what exists there and
// leaves it as it is; every other error stops it.
TEST(MivFileManagerSystemTest, TheImportHandlerGoesOnOnlyPastExistingEntries)
{
    const MivFileManagerHandler handler;
    const std::pair<qint64, bool> codes[] = {
        {plat::fileerr::FileWriteFileExistsError, true},
        {plat::fileerr::FileWriteNoPermissionError, false},
        {plat::fileerr::FileNoSuchFileError, false},
        {plat::fileerr::FileWriteOutOfSpaceError, false},
        {0, false},
    };
    // Both paths are empty, so the error alone decides.
    for (const auto& [code, proceed] : codes) {
        EXPECT_EQ(handler.shouldProceedAfterError(plat::Error(QString::fromLatin1(plat::kFileErrorDomain), code),
                                                  QString(), QString()),
                  proceed)
            << code;
    }

    // "kept" exists on both sides with different text and "added" only in the source, so the
    // contents afterwards show which file was left and which was copied.
    QTemporaryDir dir;
    writeFile(dir.filePath(QStringLiteral("src/S/kept")), "new");
    writeFile(dir.filePath(QStringLiteral("src/S/added")), "new");
    writeFile(dir.filePath(QStringLiteral("dst/S/kept")), "old");
    const auto operation = plat::LocalFileOperation::create();
    ASSERT_EQ(operation->scheduleWithEventLoop(plat::EventLoop::current()), 0);
    operation->setConflictHandler(handler.conflictHandler());
    // Starts at a failing value, so the check below also fails if the Complete stage is never
    // reported.
    qint32 finalStatus = 1;
    ASSERT_EQ(operation->copyObject(
                  dir.filePath(QStringLiteral("src/S")), dir.filePath(QStringLiteral("dst")), QString(),
                  plat::LocalFileOperation::kMerge,
                  [&](const QString&, quint32 stage, qint32 status, const QVariantMap&) {
                      if (stage == plat::LocalFileOperation::Complete)
                          finalStatus = status;
                  },
                  0.25),
              0);
    // The copy reports through this loop, so it has to be run here; the deadline of 60 seconds
    // keeps a stuck copy from hanging the test.
    ASSERT_TRUE(plat::EventLoop::current()->runUntil([&] { return operation->isFinished(); },
                                                     plat::EventLoop::Clock::now() + 60s));
    EXPECT_EQ(finalStatus, 0);
    EXPECT_EQ(readAll(dir.filePath(QStringLiteral("dst/S/kept"))), "old");
    EXPECT_EQ(readAll(dir.filePath(QStringLiteral("dst/S/added"))), "new");
}

} // namespace
