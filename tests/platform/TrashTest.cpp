/*
 * Checks how trash records are written and read, and what emptying the trash removes, using real
 * files, links and modes. Records are tested as plain text through formatInfo and parseInfo. For
 * emptying, the tests build trash folders with a files and an info part, let Trash empty them, and
 * then look at what is left both there and behind the links. The emptying calls clear the whole
 * home trash, so these tests belong in an environment where that folder is disposable.
 */
#include "platform/MountTable.h"
#include "platform/Path.h"
#include "platform/Trash.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QDateTime>
#include <QTemporaryDir>
#include <QTime>

#include <optional>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

TEST(TrashInfoTest, ReadsOnlyWellFormedRecords)
{
    struct Case
    {
        QByteArray text;
        std::optional<QString> path;
    };
    // A record counts only with a non-empty Path inside the [Trash Info] group; the deletion date
    // may be absent. The first Path wins, even over one in a repeated group. Line ends may be
    // CRLF, and %20 decodes to a space, but %00 spoils the record because a path cannot contain
    // NUL.
    const Case cases[] = {
        {"[Trash Info]\nPath=/tmp/a%20b\nDeletionDate=2026-12-11T06:00:00\n", QStringLiteral("/tmp/a b")},
        {"[Trash Info]\r\nPath=rel/x\r\n", QStringLiteral("rel/x")},
        {"# comment\n[Trash Info]\nPath=/first\nPath=/second\n", QStringLiteral("/first")},
        {"[Other]\nPath=/no\n", std::nullopt},
        {"Path=/outside-a-group\n", std::nullopt},
        {"[Trash Info]\nDeletionDate=2026-12-11T06:00:00\n", std::nullopt},
        {"[Trash Info]\nPath=/with%00nul\n", std::nullopt},
        {"[Trash Info]\nPath=\n", std::nullopt},
        {"[Trash Info]\nPath=/x\n[Trash Info]\nPath=/y\n", QStringLiteral("/x")},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        const auto info = plat::Trash::parseInfo(c.text);
        // The assertion ends the test on a mismatch, so below it *c.path is read only when both
        // sides hold a value.
        ASSERT_EQ(info.has_value(), c.path.has_value()) << c.text.toStdString();
        if (info) {
            EXPECT_EQ(info->path, *c.path) << c.text.toStdString();
        }
    }
    // The record keeps whole seconds, so the time has no milliseconds; with them the date read
    // back would not be equal.
    const auto withDate = plat::Trash::parseInfo(plat::Trash::formatInfo(QStringLiteral("/a"), QDateTime(QDate(2026, 12, 11), QTime(6, 1, 2))));
    ASSERT_TRUE(withDate);
    EXPECT_EQ(withDate->deletionDate, QDateTime(QDate(2026, 12, 11), QTime(6, 1, 2)));
}

TEST(TrashInfoTest, AnyNameSurvivesTheRecord)
{
    // The first name holds a byte that is not valid UTF-8, a literal "%25" and a newline. The
    // percent sign must itself be escaped, or "%25" would come back as "%".
    const QString names[] = {
        plat::Path::fromNative(QByteArray("/tmp/caf\xE9 %25 [x]\n.txt")),
        QStringLiteral("relative/\u00E9t\u00E9/%"),
        QStringLiteral("/a=b;c#d"),
    };
    for (const QString& name : names) {
        const QByteArray record = plat::Trash::formatInfo(name, QDateTime::currentDateTime());
        // The three newlines end the group header, Path and DeletionDate. A raw newline from the
        // name would make a fourth and split the path over two lines.
        EXPECT_EQ(record.count('\n'), 3) << "one line per key, whatever the name holds";
        const auto info = plat::Trash::parseInfo(record);
        ASSERT_TRUE(info);
        // Compared as native bytes, since those are what must match for the file to be found
        // again.
        EXPECT_EQ(plat::Path::toNative(info->path), plat::Path::toNative(name));
    }
}

// Emptying removes trashed links themselves, never what they point to, and
// leaves the trash folders in place for the next entries.
TEST(TrashTest, EmptyingKeepsWhatLinksPointTo)
{
    const QString home = qEnvironmentVariable("XDG_DATA_HOME");
    // With an empty value the paths below would begin at the file system root.
    ASSERT_FALSE(home.isEmpty());
    const QString outside = home + QStringLiteral("/kept-folder");
    ASSERT_TRUE(QDir().mkpath(outside + QStringLiteral("/inner")));
    QFile keep(outside + QStringLiteral("/inner/file"));
    ASSERT_TRUE(keep.open(QIODevice::WriteOnly));
    keep.close();
    const QString link = home + QStringLiteral("/link-to-kept");
    // The link points to a folder with content, so a recursive delete that followed it would take
    // inner/file along.
    ASSERT_TRUE(QFile::link(outside, link));
    const QString folder = home + QStringLiteral("/trashed-folder/deep");
    ASSERT_TRUE(QDir().mkpath(folder));

    plat::Error error;
    // moveToTrash reports failure by returning an empty path.
    ASSERT_FALSE(plat::Trash::moveToTrash(link, &error).isEmpty()) << error.description().toStdString();
    ASSERT_FALSE(plat::Trash::moveToTrash(home + QStringLiteral("/trashed-folder"), &error).isEmpty());
    ASSERT_TRUE(plat::Trash::emptyHomeTrash(&error)) << error.description().toStdString();

    const QString trash = plat::Trash::homeTrashFolder();
    // Existence is checked on its own because QDir::isEmpty() is also true for a folder that is
    // missing.
    EXPECT_TRUE(QDir(trash + QStringLiteral("/files")).exists());
    EXPECT_TRUE(QDir(trash + QStringLiteral("/files")).isEmpty());
    EXPECT_TRUE(QDir(trash + QStringLiteral("/info")).isEmpty());
    EXPECT_TRUE(QFile::exists(outside + QStringLiteral("/inner/file")));
    QDir(outside).removeRecursively();
}

// Folders in a temporary folder stand for mounted volumes; the mount
// table lists them as its mount points.
class VolumeTrashTest : public ::testing::Test
{
protected:
    // A fatal failure in SetUp keeps the test body from running, so no test works with an unusable
    // temporary folder.
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }

    QString volume(const QString& name) const
    {
        const QString path = m_dir.filePath(name);
        QDir().mkpath(path);
        return path;
    }
    static void makeFile(const QString& path)
    {
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("x");
    }
    // A trash folder holding one entry, its record, and a trashed folder
    // the user had made read-only.
    static void fillTrash(const QString& trash)
    {
        makeFile(trash + QStringLiteral("/files/entry"));
        makeFile(trash + QStringLiteral("/info/entry.trashinfo"));
        // The inner file has to be created before the folder loses its write permission. Deleting
        // it later needs that permission back, unless the process is root, so emptying must cope
        // with the mode and not give up on the entry.
        makeFile(trash + QStringLiteral("/files/locked/inner"));
        ::chmod(plat::Path::toNative(trash + QStringLiteral("/files/locked")).constData(), 0555);
        ::chmod(plat::Path::toNative(trash).constData(), 0700);
    }
    static bool isEmptied(const QString& trash)
    {
        // Missing folders count as empty here too, so a test that cares whether they remain must
        // check that separately.
        return QDir(trash + QStringLiteral("/files")).isEmpty() && QDir(trash + QStringLiteral("/info")).isEmpty();
    }
    static QList<plat::MountEntry> table(const QStringList& mountPoints)
    {
        QByteArray text;
        int id = 100;
        for (const QString& point : mountPoints) {
            // Builds one line in the format of /proc/self/mountinfo, for example "100 1 8:1 /
            // /tmp/x/own rw - ext4 /dev/sda1 rw", with a new id for each. Fields are separated by
            // spaces and the path goes in unescaped, so a mount point must not contain any.
            text += QByteArray::number(id++) + " 1 8:1 / " + plat::Path::toNative(point)
                    + " rw - ext4 /dev/sda1 rw\n";
        }
        return plat::MountTable::parse(text);
    }

    const QString m_uid = QString::number(::geteuid());
    QTemporaryDir m_dir;
};

// Emptying reaches the home trash and each volume's own and shared trash of
// this user; it never follows a link, and a shared .Trash that is not sticky
// is nobody's trash.
TEST_F(VolumeTrashTest, EveryVolumeTrashOfTheUserIsEmptied)
{
    const QString home = plat::Trash::homeTrashFolder();
    fillTrash(home);

    const QString own = volume(QStringLiteral("own"));
    fillTrash(own + QStringLiteral("/.Trash-") + m_uid);

    const QString shared = volume(QStringLiteral("shared"));
    QDir().mkpath(shared + QStringLiteral("/.Trash"));
    ::chmod(plat::Path::toNative(shared + QStringLiteral("/.Trash")).constData(), 01777);
    fillTrash(shared + QStringLiteral("/.Trash/") + m_uid);
    // This volume has both kinds of trash folder at once, and finding the shared one must not hide
    // the other.
    fillTrash(shared + QStringLiteral("/.Trash-") + m_uid);

    const QString notSticky = volume(QStringLiteral("not-sticky"));
    QDir().mkpath(notSticky + QStringLiteral("/.Trash"));
    ::chmod(plat::Path::toNative(notSticky + QStringLiteral("/.Trash")).constData(), 0777);
    // Same layout and owner as the shared volume; only the missing sticky bit (0777 instead of
    // 01777) rules this one out.
    fillTrash(notSticky + QStringLiteral("/.Trash/") + m_uid);

    // Links where trash folders belong lead to what must stay.
    const QString outside = volume(QStringLiteral("outside"));
    // Laid out like a real trash folder, so that a link followed by mistake would find entries to
    // delete and the loss would show.
    fillTrash(outside);
    const QString linkedTrash = volume(QStringLiteral("linked-trash"));
    ASSERT_TRUE(QFile::link(outside, linkedTrash + QStringLiteral("/.Trash-") + m_uid));
    const QString linkedFiles = volume(QStringLiteral("linked-files"));
    QDir().mkpath(linkedFiles + QStringLiteral("/.Trash-") + m_uid);
    // Here .Trash- with the user's number is a real folder and only files inside it is a link, so
    // checking the trash folder alone is not enough.
    ASSERT_TRUE(QFile::link(outside + QStringLiteral("/files"), linkedFiles + QStringLiteral("/.Trash-") + m_uid + QStringLiteral("/files")));
    const QString linkedShared = volume(QStringLiteral("linked-shared"));
    const QString stickyOutside = volume(QStringLiteral("sticky-outside"));
    ::chmod(plat::Path::toNative(stickyOutside).constData(), 01777);
    // The target is sticky and holds a proper trash for this user, so the link at .Trash is the
    // only reason left to refuse it.
    fillTrash(stickyOutside + QLatin1Char('/') + m_uid);
    ASSERT_TRUE(QFile::link(stickyOutside, linkedShared + QStringLiteral("/.Trash")));
    // A trashed link goes, what it points to stays.
    ASSERT_TRUE(QFile::link(outside + QStringLiteral("/files/entry"), own + QStringLiteral("/.Trash-") + m_uid + QStringLiteral("/files/link")));

    EXPECT_EQ(plat::Trash::volumeTrashFolders(shared),
              (QStringList{shared + QStringLiteral("/.Trash/") + m_uid, shared + QStringLiteral("/.Trash-") + m_uid}));
    EXPECT_TRUE(plat::Trash::volumeTrashFolders(notSticky).isEmpty());
    EXPECT_TRUE(plat::Trash::volumeTrashFolders(linkedTrash).isEmpty());
    EXPECT_TRUE(plat::Trash::volumeTrashFolders(linkedShared).isEmpty());

    // The table also lists volumes whose trash must be passed over; skipping them is no error, so
    // the call still has to succeed.
    plat::Error error;
    // The same mount point twice is emptied once, without complaint.
    ASSERT_TRUE(plat::Trash::emptyTrash(table({own, shared, notSticky, linkedTrash, linkedFiles, linkedShared, own}), &error))
        << error.description().toStdString();

    // The home trash is not in the table, so emptyTrash has to include it by itself.
    EXPECT_TRUE(isEmptied(home));
    EXPECT_TRUE(isEmptied(own + QStringLiteral("/.Trash-") + m_uid));
    EXPECT_TRUE(isEmptied(shared + QStringLiteral("/.Trash/") + m_uid));
    EXPECT_TRUE(isEmptied(shared + QStringLiteral("/.Trash-") + m_uid));
    EXPECT_TRUE(QDir(own + QStringLiteral("/.Trash-") + m_uid + QStringLiteral("/files")).exists()) << "the folders stay for the next entries";
    EXPECT_FALSE(isEmptied(notSticky + QStringLiteral("/.Trash/") + m_uid));
    EXPECT_FALSE(isEmptied(outside));
    // Reached through two of the links above, so it shows that neither was followed.
    EXPECT_TRUE(QFile::exists(outside + QStringLiteral("/files/locked/inner")));
    EXPECT_FALSE(isEmptied(stickyOutside + QLatin1Char('/') + m_uid));
}

// Another user's folder where this user's trash belongs (made for them in a
// shared .Trash) is theirs to empty.
TEST_F(VolumeTrashTest, AnotherUsersFolderIsLeftAlone)
{
    const QString shared = volume(QStringLiteral("shared"));
    QDir().mkpath(shared + QStringLiteral("/.Trash"));
    ::chmod(plat::Path::toNative(shared + QStringLiteral("/.Trash")).constData(), 01777);
    const QString planted = shared + QStringLiteral("/.Trash/") + m_uid;
    fillTrash(planted);
    // Picks a number that differs from the current user's: 65534, or 65533 when the test itself
    // runs as 65534.
    const uid_t other = ::geteuid() == 65534 ? 65533 : 65534;
    if (::lchown(plat::Path::toNative(planted).constData(), other, other) != 0)
        GTEST_SKIP() << "handing a folder to another user needs root";
    // The .Trash is sticky and the folder is real, so the owner is all that disqualifies it. Only
    // the folder itself changed hands, not the entries inside, so the decision has to rest on the
    // folder's owner.
    EXPECT_TRUE(plat::Trash::volumeTrashFolders(shared).isEmpty());
    plat::Error error;
    ASSERT_TRUE(plat::Trash::emptyTrash(table({shared}), &error));
    // A process able to give folders away is normally root, which file modes do not hold back, so
    // the entries survive through the owner check and not through a denied delete.
    EXPECT_FALSE(isEmptied(planted));
}

} // namespace
