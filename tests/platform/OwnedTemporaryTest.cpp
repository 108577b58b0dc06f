/*
 * Checks temporary names that record the process owning them, and the sweep that removes entries
 * whose owner has ended. Child processes serve as live and ended owners; their identities go into
 * fresh names, entries are created under those names, and the folder listing after a sweep is
 * compared with what should remain. The last test runs the same check through three writers that
 * sweep the folder before writing. An ended owner must have exited before the sweep, while a
 * running one must stay alive until the listing is checked.
 */
#include "platform/OwnedTemporary.h"
#include "platform/EventLoop.h"
#include "platform/LocalFileOperation.h"
#include "platform/ObjectArchive.h"
#include "platform/ObjectArchiveWriter.h"
#include "platform/Path.h"
#include "platform/Process.h"
#include "platform/ReplacingFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <memory>

#include <gtest/gtest.h>

namespace {

using plat::OwnedTemporary;
using namespace std::chrono_literals;

// A process of our own that runs until killed: a live owner, and once
// killed and reaped, an ended one.
class Sleeper
{
public:
    // The sleep far outlasts the tests, yet a child that is never killed still goes away after 300
    // seconds.
    Sleeper() : m_process(QStringLiteral("/bin/sleep"), {QStringLiteral("300")})
    {
        m_process.setOutputMode(plat::Process::OutputMode::Discard);
        EXPECT_TRUE(m_process.start());
        // Looked up while the child is alive and then stored, so owner() still names the process
        // after end().
        m_owner = OwnedTemporary::ownerOfProcess(m_process.pid());
        EXPECT_TRUE(m_owner.has_value());
    }
    ~Sleeper() { end(); }
    OwnedTemporary::Owner owner() const { return m_owner.value_or(OwnedTemporary::Owner{}); }
    // Can be called more than once: the destructor calls it again after a test has ended the
    // child. Waiting for the exit matters, because a killed child keeps its pid until it is
    // reaped.
    void end()
    {
        if (m_process.isRunning()) {
            ::kill(m_process.pid(), SIGKILL);
            EXPECT_TRUE(m_process.waitForExit(plat::WaitClock::now() + 30s));
        }
    }

private:
    plat::Process m_process;
    std::optional<OwnedTemporary::Owner> m_owner;
};

// Names starting with a dot are hidden, so without QDir::Hidden the leftovers would be missing
// from the listing.
QStringList entriesOf(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// A failed ASSERT returns from this helper only; the caller carries on, with the test marked as
// failed.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// Leaves what a killed copy of a folder leaves: a tree under the owner's
// name, with a folder that took its source's read-only mode.
void leaveTree(const QString& path)
{
    ASSERT_TRUE(QDir().mkpath(path + QStringLiteral("/locked")));
    writeFile(path + QStringLiteral("/locked/part"), "half a copy");
    writeFile(path + QStringLiteral("/top"), "x");
    // Done last, since a folder with mode 0555 takes no new files from an ordinary user. For the
    // same reason, a sweep must make it writable before it can delete the file inside.
    ASSERT_EQ(::chmod(plat::Path::toNative(path + QStringLiteral("/locked")).constData(), 0555), 0);
}

TEST(OwnedTemporaryTest, ANameRecordsItsOwnerAndNothingElseIsTakenForOne)
{
    const OwnedTemporary::Owner me = OwnedTemporary::currentOwner();
    EXPECT_EQ(me.pid, qint64(::getpid()));
    EXPECT_GT(me.startTime, 0u);
    const QString name = OwnedTemporary::freshName();
    EXPECT_TRUE(name.startsWith(QLatin1String(".mivo-tmp-")));
    EXPECT_NE(name, OwnedTemporary::freshName());
    EXPECT_EQ(OwnedTemporary::ownerOfName(name), me);
    EXPECT_EQ(OwnedTemporary::liveness(me), OwnedTemporary::Liveness::Running);

    // Near misses: no leading dot, fields cut off, a letter among the numbers, or a different
    // prefix altogether. None of them may yield an owner.
    const char* notOurs[] = {
        "mivo-tmp-0F7C2A9E-1B2C-4D5E-8F90-123456789ABC", // the visible names of the temporary folder
        ".mivo-tmp-",
        ".mivo-tmp-0000000A-12",
        ".mivo-tmp-0000000A-x-12-UUID",
        ".mivo-tmp-0000000A-0-12-UUID",
        ".mivo-tmp-ABC-12-34-UUID",
        ".settings.plist.tmp-1234-0",
        "report.txt",
    };
    for (const char* other : notOurs)
        EXPECT_FALSE(OwnedTemporary::ownerOfName(QString::fromLatin1(other)).has_value()) << other;
}

// Only entries whose owner has ended go: a running owner, this process, an
// owner of another host or namespace, and other users' names stay. A pid
// that a later process took is no longer the owner. A link is removed as
// the link, never what it leads to; a tree goes whole, read-only folders
// included.
TEST(OwnedTemporaryTest, ASweepRemovesWhatEndedOwnersLeftAndNothingElse)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("folder"));
    ASSERT_TRUE(QDir().mkpath(folder));
    // Lies beside the swept folder, as the target of the link case.
    const QString outside = dir.filePath(QStringLiteral("outside"));
    writeFile(outside, "kept");

    Sleeper running;
    Sleeper ended;
    const OwnedTemporary::Owner endedOwner = ended.owner();
    ended.end();
    ASSERT_EQ(OwnedTemporary::liveness(endedOwner), OwnedTemporary::Liveness::Ended);
    OwnedTemporary::Owner reused = running.owner();
    // Same pid as a live process but another start time, which is how a reused pid looks. Only the
    // start time shows that the recorded owner is gone.
    reused.startTime += 1;
    OwnedTemporary::Owner elsewhere = endedOwner;
    // XOR with a non-zero value always changes the key. The pid is that of an ended process, so
    // only the host key can keep this entry from being removed.
    elsewhere.hostKey ^= 0x5A5A5A5Au;

    enum class Kind { File, Tree, Link };
    // The owner goes into the entry's name, kind says what is created under it, and removed is the
    // outcome expected of the sweep.
    struct Case
    {
        const char* what;
        OwnedTemporary::Owner owner;
        Kind kind;
        bool removed;
    };
    const Case cases[] = {
        {"ended, file", endedOwner, Kind::File, true},
        {"ended, tree", endedOwner, Kind::Tree, true},
        {"ended, link", endedOwner, Kind::Link, true},
        {"pid taken by a later process", reused, Kind::File, true},
        {"running", running.owner(), Kind::Tree, false},
        {"this process", OwnedTemporary::currentOwner(), Kind::File, false},
        {"another host or namespace", elsewhere, Kind::File, false},
    };
    QStringList expected;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // This process creates the entry, but the name carries the owner of the case, and the
        // sweep goes by the name.
        const QString name = OwnedTemporary::freshName(c.owner);
        const QString path = folder + QLatin1Char('/') + name;
        switch (c.kind) {
        case Kind::File:
            writeFile(path, "bytes");
            break;
        case Kind::Tree:
            leaveTree(path);
            break;
        case Kind::Link:
            ASSERT_TRUE(QFile::link(outside, path));
            break;
        }
        if (!c.removed)
            expected << name;
    }
    // No owner can be read from these two names, so they stay, however much they look like
    // temporary files.
    writeFile(folder + QStringLiteral("/mivo-tmp-0F7C2A9E-1B2C-4D5E-8F90-123456789ABC"), "unknown owner");
    writeFile(folder + QStringLiteral("/.settings.plist.tmp-1-0"), "unknown owner");
    expected << QStringLiteral(".settings.plist.tmp-1-0") << QStringLiteral("mivo-tmp-0F7C2A9E-1B2C-4D5E-8F90-123456789ABC");
    expected.sort();

    // The three entries of the ended owner and the one with the reused pid. The tree counts once,
    // not once per file in it.
    EXPECT_EQ(OwnedTemporary::sweep(folder), 4);
    QStringList left = entriesOf(folder);
    // The directory listing may order names differently from QStringList::sort(), so both lists
    // are sorted the same way before comparing.
    left.sort();
    EXPECT_EQ(left, expected);
    EXPECT_TRUE(QFile::exists(outside));
}

// Each writer into a folder (the replacing file, the local copy of a
// folder, the settings save) first removes what ended writers left there,
// and keeps what a running one is writing.
TEST(OwnedTemporaryTest, EveryWriterSweepsTheFolderItWritesInto)
{
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("source"));
    ASSERT_TRUE(QDir().mkpath(source + QStringLiteral("/inner")));
    writeFile(source + QStringLiteral("/inner/file"), "content");

    Sleeper running;
    Sleeper ended;
    const OwnedTemporary::Owner endedOwner = ended.owner();
    ended.end();

    // Here write returns whether the writer succeeded, and result is the one entry it should add
    // to the folder.
    struct Writer
    {
        const char* what;
        QString result;
        std::function<bool(const QString& folder)> write;
    };
    const Writer writers[] = {
        {"replacing file", QStringLiteral("target"),
         [](const QString& folder) {
             plat::ReplacingFile file(folder + QStringLiteral("/target"));
             plat::Error error;
             return file.open(&error) && file.write("abc", 3, &error) && file.commit(&error);
         }},
        {"local copy of a folder", QStringLiteral("source"),
         [&source](const QString& folder) {
             auto op = plat::LocalFileOperation::create();
             op->scheduleWithEventLoop(plat::EventLoop::current());
             // Starts as a failure, so a copy that never reports the Complete stage is not taken
             // for a success.
             qint32 status = 1;
             const auto callback = [&status](const QString&, quint32 stage, qint32 s, const QVariantMap&) {
                 if (stage == plat::LocalFileOperation::Complete)
                     status = s;
             };
             if (op->copyObject(source, folder, QString(), 0, callback, 0.25) != 0)
                 return false;
             // The copy is scheduled on this thread's loop, so the loop has to run for it to
             // progress. After 60 seconds without an end, status is still 1 and the writer counts
             // as failed.
             plat::EventLoop::current()->runUntil([&] { return op->isFinished(); },
                                                  plat::EventLoop::Clock::now() + 60s);
             return status == 0;
         }},
        {"settings save", QStringLiteral("settings.plist"),
         [](const QString& folder) {
             plat::ObjectArchiveWriter root(QStringLiteral("Root"));
             root.encodeObject(QStringLiteral("key"), QStringLiteral("value"));
             plat::Error error;
             return plat::ObjectArchive::writeFile(folder + QStringLiteral("/settings.plist"), root.object(), &error);
         }},
    };
    int index = 0;
    for (const Writer& writer : writers) {
        SCOPED_TRACE(writer.what);
        // Each writer gets its own folder, folder-0 to folder-2, so that no writer's sweep can do
        // the work of another's.
        const QString folder = dir.filePath(QStringLiteral("folder-%1").arg(index++));
        ASSERT_TRUE(QDir().mkpath(folder));
        const QString left = OwnedTemporary::freshName(endedOwner);
        const QString kept = OwnedTemporary::freshName(running.owner());
        // A tree with a read-only folder inside, so the sweep before writing must cope with the
        // hardest kind of leftover as well.
        leaveTree(folder + QLatin1Char('/') + left);
        writeFile(folder + QLatin1Char('/') + kept, "still being written");
        ASSERT_TRUE(writer.write(folder));
        // Exactly two entries may remain. This shows that the old tree is gone, and also that the
        // writer left no temporary entry of its own.
        QStringList expected{kept, writer.result};
        expected.sort();
        QStringList entries = entriesOf(folder);
        entries.sort();
        EXPECT_EQ(entries, expected);
    }
}

} // namespace
