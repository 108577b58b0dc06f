/*
 * Runs the changing operations of a local item (make, rename, trash, remove, set attributes)
 * against real files and checks the disk afterwards with direct system calls. A typical test
 * builds its files in the temporary folder, calls one method on an item and then compares three
 * things: the error handed back, what the folder holds, and whether the item itself followed the
 * change. Names that are not valid UTF-8 appear throughout, so paths go to the system as bytes.
 * Process-wide state, namely the home trash and the local volume hook, is reset around each test.
 * Tests that need the administrator or a mount skip themselves, and refusals are tested by running
 * the last test again as an unprivileged user.
 */
#include "LocalTestFolder.h"

#include "../FactorySupport.h"
#include "FileData/MivErrorPresenter.h"
#include "FileData/MivItemHooks.h"
#include "platform/Error.h"
#include "platform/PosixError.h"
#include "platform/Process.h"
#include "platform/RemoveTree.h"
#include "platform/Trash.h"
#include "support/FakePropertiesProvider.h"
#include "support/RerunAsNobody.h"
#include "support/ScopedTmpfs.h"

#include <QDateTime>
#include <QFile>

#include <sys/stat.h>
#include <sys/xattr.h>

#include <gtest/gtest.h>

namespace {

// Adds an empty home trash and plain disk helpers to the shared folder fixture. The helpers go
// around the item classes, so a wrong answer from an item cannot hide itself.
class MivLocalFileDataChangesTest : public localtest::LocalFolderTest
{
protected:
    void SetUp() override
    {
        LocalFolderTest::SetUp();
        // The tests of one process share the home trash, and the names they
        // expect there depend on what it holds: each starts with it empty,
        // as it does in a process of its own. (Its names are bytes: QDir
        // could not remove "caf\xE9 1.txt".)
        plat::removeTree(plat::Path::toNative(plat::Trash::homeTrashFolder()), plat::RemoveTreeMode::MakeWritable);
    }
    void TearDown() override
    {
        // The hook is global to the process; left set, it would decide about volumes in later
        // tests too.
        MivItemHooks::setIsLocalVolumeForURL({});
        LocalFolderTest::TearDown();
    }

    // Opens through plat::Path so that names which are not UTF-8 work. A file that cannot be
    // opened gives <missing>, which keeps it apart from an empty file.
    static QByteArray read(const QString& path)
    {
        const int fd = plat::Path::open(path, O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return QByteArray("<missing>");
        QFile in;
        // AutoCloseHandle hands the descriptor to the QFile, which closes it when it goes out of
        // scope.
        in.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle);
        return in.readAll();
    }
    // Uses lstat, so a link whose target is missing still counts as existing.
    static bool exists(const QString& path)
    {
        struct stat info {};
        return ::lstat(plat::Path::toNative(path).constData(), &info) == 0;
    }
    // Leaves the structure zeroed when the path is missing, so a comparison then sees mode 0 and
    // inode 0.
    static struct stat statOf(const QString& path)
    {
        struct stat info {};
        ::lstat(plat::Path::toNative(path).constData(), &info);
        return info;
    }
    // Lists everything in the test folder, sorted by name. Hidden and System are needed to see dot
    // files and dangling links, so a leftover of either kind makes a comparison fail.
    QStringList entries() const
    {
        QStringList names;
        QDir dir(m_dir.path());
        for (const QString& name : dir.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name))
            names.append(name);
        return names;
    }

    factorytest::FactoryEnvironment m_factory;
};

// --- Making ---

TEST_F(MivLocalFileDataChangesTest, MakingAFileNeverEmptiesAnExistingOne)
{
    write(path(QStringLiteral("kept.txt")), "precious");
    const auto folder = item(m_dir.path());

    plat::Error error;
    EXPECT_EQ(folder->makeFileWithName(QStringLiteral("kept.txt"), &error), nullptr);
    EXPECT_EQ(error.domain(), QString::fromLatin1(MivFileOperationErrorDomain));
    EXPECT_EQ(error.code(), -31);
    EXPECT_EQ(error.localizedDescription(), QStringLiteral("File with name 'kept.txt' already exists in current folder"));
    EXPECT_EQ(read(path(QStringLiteral("kept.txt"))), QByteArray("precious"));

    // A dangling link is an existing name too: nothing is made through it.
    link(path(QStringLiteral("nowhere")), path(QStringLiteral("dangling")));
    // The old error is cleared first, or its code -31 would satisfy the next check even if nothing
    // were reported.
    error = plat::Error();
    EXPECT_EQ(folder->makeFileWithName(QStringLiteral("dangling"), &error), nullptr);
    EXPECT_EQ(error.code(), -31);
    // A creation that followed the link would have made this file.
    EXPECT_FALSE(exists(path(QStringLiteral("nowhere"))));

    error = plat::Error();
    const MivFileDataPtr made = folder->makeFileWithName(QStringLiteral("new.txt"), &error);
    ASSERT_NE(made, nullptr);
    EXPECT_TRUE(error.isNull());
    EXPECT_TRUE(made->exists());
    EXPECT_EQ(made->size(), 0);
    EXPECT_EQ(made->name(), QStringLiteral("new.txt"));
}

TEST_F(MivLocalFileDataChangesTest, NamesThatAreNoSingleEntryAreRefused)
{
    // The folder has to exist, so that sub/inner could really be made if the name were let
    // through.
    makeFolder(path(QStringLiteral("sub")));
    const auto folder = item(m_dir.path());
    // A system call reads a name up to the first zero byte, so the last one would otherwise
    // quietly become an entry named a.
    for (const QString& name : {QStringLiteral("sub/inner"), QStringLiteral(".."), QStringLiteral("."), QStringLiteral("a") + QChar(0) + QStringLiteral("b")}) {
        plat::Error error;
        EXPECT_EQ(folder->makeFileWithName(name, &error), nullptr) << name.toStdString();
        EXPECT_FALSE(error.isNull());
        error = plat::Error();
        EXPECT_EQ(folder->makeFolderWithName(name, &error), nullptr) << name.toStdString();
        EXPECT_FALSE(error.isNull());
    }
    EXPECT_FALSE(exists(path(QStringLiteral("sub/inner"))));
    // The error is filled beforehand to show that an empty name returns null without writing to
    // it.
    plat::Error untouched(QStringLiteral("x"), 1, QStringLiteral("untouched"));
    EXPECT_EQ(folder->makeFileWithName(QString(), &untouched), nullptr);
    EXPECT_EQ(untouched.localizedDescription(), QStringLiteral("untouched")) << "no name: none, error left alone";
}

TEST_F(MivLocalFileDataChangesTest, MakingAFolderReportsAnExistingName)
{
    const auto folder = item(m_dir.path());
    plat::Error error;
    const MivFileDataPtr made = folder->makeFolderWithName(QStringLiteral("box"), &error);
    ASSERT_NE(made, nullptr);
    EXPECT_TRUE(made->folder());
    EXPECT_EQ(folder->makeFolderWithName(QStringLiteral("box"), &error), nullptr);
    // An existing folder name is reported in the general file error domain, unlike
    // makeFileWithName, which uses the domain of the file operations and code -31.
    EXPECT_TRUE(error.is(plat::kFileErrorDomain, plat::fileerr::FileWriteFileExistsError)) << error.description().toStdString();
}

// --- Renaming ---

TEST_F(MivLocalFileDataChangesTest, RenameMovesOrReplacesAndTheItemFollows)
{
    write(path(QStringLiteral("a.txt")), "from a");
    const auto renamed = item(path(QStringLiteral("a.txt")));
    plat::Error error;
    // This form takes a bare name and stays in the same folder; the one used further down takes
    // full source and target paths.
    ASSERT_TRUE(renamed->rename(QStringLiteral("b.md"), true, &error)) << error.description().toStdString();
    EXPECT_EQ(renamed->name(), QStringLiteral("b.md"));
    EXPECT_EQ(renamed->extension(), QStringLiteral("md"));
    EXPECT_EQ(renamed->sourcePath(), path(QStringLiteral("b.md")));
    EXPECT_EQ(entries(), QStringList{QStringLiteral("b.md")});

    // Onto an existing file: the caller chose to replace it.
    write(path(QStringLiteral("c.txt")), "old c");
    // sourcePath() already gives b.md here, because the item followed the first rename.
    ASSERT_TRUE(renamed->rename(renamed->sourcePath(), path(QStringLiteral("c.txt")), false, &error));
    EXPECT_EQ(read(path(QStringLiteral("c.txt"))), QByteArray("from a"));
    EXPECT_EQ(entries(), QStringList{QStringLiteral("c.txt")});

    // A folder in the place of a file with content, and back: the old
    // target goes only once the new one stands.
    makeFolder(path(QStringLiteral("dir/deep")));
    write(path(QStringLiteral("dir/deep/f")), "x");
    const auto folder = item(path(QStringLiteral("dir")));
    // The system's rename refuses to put a folder over a plain file, so the method has to get the
    // old target out of the way itself.
    ASSERT_TRUE(folder->rename(folder->sourcePath(), path(QStringLiteral("c.txt")), true, &error)) << error.description().toStdString();
    EXPECT_TRUE(S_ISDIR(statOf(path(QStringLiteral("c.txt"))).st_mode));
    EXPECT_EQ(read(path(QStringLiteral("c.txt/deep/f"))), QByteArray("x"));
    // A single entry is left, so the file that was replaced does not linger under some other name.
    EXPECT_EQ(entries(), QStringList{QStringLiteral("c.txt")});
}

TEST_F(MivLocalFileDataChangesTest, ALetterCaseChangeOntoAnotherFileIsAnOverwriteNotAnAlias)
{
    write(path(QStringLiteral("readme")), "lower");
    write(path(QStringLiteral("README")), "upper");
    const auto lower = item(path(QStringLiteral("readme")));
    // This volume tells case apart: README is another file, so the rename
    // rules must ask before replacing it.
    EXPECT_FALSE(lower->isSameEntryAtPath(path(QStringLiteral("README"))));
    EXPECT_TRUE(lower->isSameEntryAtPath(path(QStringLiteral("readme"))));

    plat::Error error;
    ASSERT_TRUE(lower->rename(QStringLiteral("README"), true, &error));
    EXPECT_EQ(read(path(QStringLiteral("README"))), QByteArray("lower"));
    EXPECT_EQ(entries(), QStringList{QStringLiteral("README")}) << "no temporary name is left behind";
}

TEST_F(MivLocalFileDataChangesTest, AnotherSpellingOfTheSameFileGoesThroughAFreeTemporaryName)
{
    // Two links of one file stand for what a case-insensitive volume shows:
    // one entry under two spellings.
    write(path(QStringLiteral("readme")), "text");
    // For two hard links of one inode the system's rename reports success and does nothing, which
    // would leave both names. Going through a third name is what makes the old spelling disappear.
    ASSERT_EQ(::link(plat::Path::toNative(path(QStringLiteral("readme"))).constData(),
                     plat::Path::toNative(path(QStringLiteral("README"))).constData()), 0);
    // A file of the user's under the temporary name is not touched.
    write(path(QStringLiteral("readme.miv")), "mine");
    const auto lower = item(path(QStringLiteral("readme")));
    ASSERT_TRUE(lower->isSameEntryAtPath(path(QStringLiteral("README"))));

    plat::Error error;
    ASSERT_TRUE(lower->rename(QStringLiteral("README"), true, &error)) << error.description().toStdString();
    // Neither the old spelling nor the temporary name that was used may remain, while the user's
    // readme.miv stays.
    EXPECT_EQ(entries(), (QStringList{QStringLiteral("README"), QStringLiteral("readme.miv")}));
    EXPECT_EQ(read(path(QStringLiteral("readme.miv"))), QByteArray("mine"));
    EXPECT_EQ(read(path(QStringLiteral("README"))), QByteArray("text"));
    EXPECT_EQ(lower->name(), QStringLiteral("README"));
}

TEST_F(MivLocalFileDataChangesTest, ByteNamesRenameAndFailuresAreReported)
{
    // The byte E9 alone is not valid UTF-8, so the name survives only if it is carried as bytes
    // all the way.
    const QString latin = path(QByteArray("caf\xE9.txt"));
    write(latin, "bytes");
    const auto renamed = item(latin);
    plat::Error error;
    ASSERT_TRUE(renamed->rename(plat::Path::fromNative(QByteArray("th\xE9.txt")), true, &error));
    EXPECT_TRUE(exists(path(QByteArray("th\xE9.txt"))));
    EXPECT_FALSE(exists(latin));
    EXPECT_EQ(renamed->name(), plat::Path::fromNative(QByteArray("th\xE9.txt")));

    // A vanished source: the error comes back, nothing else changes.
    const auto gone = item(path(QStringLiteral("missing")));
    // The item can be made for a missing path; the failure comes with the rename.
    EXPECT_FALSE(gone->rename(QStringLiteral("other"), true, &error));
    EXPECT_TRUE(error.is(plat::kFileErrorDomain, plat::fileerr::FileNoSuchFileError)) << error.description().toStdString();
    EXPECT_FALSE(renamed->rename(QStringLiteral("a/b"), true, &error));
    EXPECT_FALSE(error.isNull());
    EXPECT_TRUE(exists(path(QByteArray("th\xE9.txt"))));

    // Removal takes byte names too (the temporary folder's own clean-up
    // would not).
    mivtest::ScopedPropertiesProvider settings;
    // With the trash turned off, remove() deletes at once.
    settings->useTrashValue = false;
    EXPECT_TRUE(renamed->remove().isNull());
    EXPECT_TRUE(entries().isEmpty());
}

// --- Trash ---

QString trashFolder() { return plat::Trash::homeTrashFolder(); }

TEST_F(MivLocalFileDataChangesTest, TrashWritesARecordOtherToolsReadAndNamesStayUnique)
{
    const QString latin = path(QByteArray("caf\xE9 1.txt"));
    write(latin, "first");
    const auto first = item(latin);
    // A null error means success here, as it does for remove().
    ASSERT_TRUE(first->trash().isNull());
    EXPECT_FALSE(exists(latin));
    const QString trashed = plat::PathString::appendingPathComponent(trashFolder(), QStringLiteral("files/") + plat::Path::fromNative(QByteArray("caf\xE9 1.txt")));
    EXPECT_EQ(read(trashed), QByteArray("first"));
    EXPECT_EQ(first->sourcePath(), trashed) << "the item stands for the file in the trash";

    write(latin, "second");
    ASSERT_TRUE(item(latin)->trash().isNull());
    // The number goes before the extension: the second file named "caf\xE9 1.txt" becomes "caf\xE9
    // 1.2.txt".
    const QString second = plat::PathString::appendingPathComponent(trashFolder(), QStringLiteral("files/") + plat::Path::fromNative(QByteArray("caf\xE9 1.2.txt")));
    EXPECT_EQ(read(second), QByteArray("second"));

    // The record is named after the file in the trash, number included, with .trashinfo added; its
    // Path line holds the original name.
    const QByteArray info = read(plat::PathString::appendingPathComponent(trashFolder(), QStringLiteral("info/") + plat::Path::fromNative(QByteArray("caf\xE9 1.2.txt.trashinfo"))));
    EXPECT_TRUE(info.startsWith("[Trash Info]\nPath=")) << info.toStdString();
    // The path is encoded byte by byte: E9 becomes %E9 and the space %20.
    EXPECT_TRUE(info.contains("caf%E9%201.txt")) << info.toStdString();
    const auto parsed = plat::Trash::parseInfo(info);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->path, latin);
    EXPECT_TRUE(parsed->deletionDate.isValid());
    // The absolute value allows for a date on either side of now, by up to an hour.
    EXPECT_LE(qAbs(parsed->deletionDate.secsTo(QDateTime::currentDateTime())), 3600);

    // trash-cli reads the same records back.
    if (!QFile::exists(QStringLiteral("/usr/bin/trash-list")))
        GTEST_SKIP() << "trash-list (trash-cli) is not installed";
    plat::Process list(QStringLiteral("/usr/bin/trash-list"), {});
    list.setOutputMode(plat::Process::OutputMode::Combined);
    ASSERT_TRUE(list.start());
    // The output is read to its end before the wait, so the program cannot get stuck on a full
    // pipe.
    const QByteArray output = list.readAllOutput();
    list.waitForExit();
    // Only the part of the path before the odd byte is searched for, so it does not matter how the
    // tool prints that byte. Two hits stand for the two files trashed above.
    EXPECT_EQ(output.count(plat::Path::toNative(path(QStringLiteral("caf"))).constData()), 2) << output.toStdString();
}

TEST_F(MivLocalFileDataChangesTest, ATrashSlotTakenWithoutItsRecordIsLeftAlone)
{
    // A file in the trash without a record (another program stopped half
    // way): the next name is taken, the stranger is not replaced.
    const QString files = plat::PathString::appendingPathComponent(trashFolder(), QStringLiteral("files"));
    // SetUp removed the whole trash, so the folder has to be made before a stranger can be put in
    // it.
    ASSERT_TRUE(plat::Path::makePath(files, 0700));
    write(files + QStringLiteral("/orphan"), "stranger");
    write(path(QStringLiteral("orphan")), "mine");
    ASSERT_TRUE(item(path(QStringLiteral("orphan")))->trash().isNull());
    EXPECT_EQ(read(files + QStringLiteral("/orphan")), QByteArray("stranger"));
    // With no extension in the name, the number simply goes at the end.
    EXPECT_EQ(read(files + QStringLiteral("/orphan.2")), QByteArray("mine"));
    const QString info = plat::PathString::appendingPathComponent(trashFolder(), QStringLiteral("info"));
    // The first try fails on the file already there, and its record must be taken back, or it
    // would describe the stranger as ours.
    EXPECT_FALSE(exists(info + QStringLiteral("/orphan.trashinfo"))) << "the record of the failed slot is gone";
    EXPECT_TRUE(exists(info + QStringLiteral("/orphan.2.trashinfo")));

    // Folders go whole.
    makeFolder(path(QStringLiteral("box/inner")));
    ASSERT_TRUE(item(path(QStringLiteral("box")))->trash().isNull());
    EXPECT_TRUE(exists(files + QStringLiteral("/box/inner")));
    ::unlink(plat::Path::toNative(files + QStringLiteral("/orphan")).constData());
}

TEST_F(MivLocalFileDataChangesTest, AnotherVolumeTrashesIntoItsOwnTrash)
{
    const QString mount = path(QStringLiteral("volume"));
    makeFolder(mount);
    // A tmpfs is a file system of its own, so a plain rename from it into the home trash is not
    // possible.
    mivtest::ScopedTmpfs tmpfsMount(mount);
    if (!tmpfsMount.mounted())
        GTEST_SKIP() << tmpfsMount.whyNot();
    // The user id is part of the trash folder's name on such a volume.
    const QString uid = QString::number(::getuid());

    write(mount + QStringLiteral("/sub-a"), "a");
    ASSERT_TRUE(item(mount + QStringLiteral("/sub-a"))->trash().isNull());
    EXPECT_EQ(read(mount + QStringLiteral("/.Trash-") + uid + QStringLiteral("/files/sub-a")), QByteArray("a"));
    const auto info = plat::Trash::parseInfo(read(mount + QStringLiteral("/.Trash-") + uid + QStringLiteral("/info/sub-a.trashinfo")));
    ASSERT_TRUE(info);
    // A relative path stays right when the volume is mounted somewhere else later.
    EXPECT_EQ(info->path, QStringLiteral("sub-a")) << "relative to the volume's top";

    // A shared sticky .Trash takes precedence; a non-sticky one is ignored.
    makeFolder(mount + QStringLiteral("/.Trash"));
    write(mount + QStringLiteral("/b"), "b");
    ASSERT_TRUE(item(mount + QStringLiteral("/b"))->trash().isNull());
    // The .Trash folder exists by now but has no sticky bit, so the file still goes to .Trash-
    // with the user id.
    EXPECT_EQ(read(mount + QStringLiteral("/.Trash-") + uid + QStringLiteral("/files/b")), QByteArray("b"));
    // 01777 lets everyone write, while the sticky bit keeps users from removing one another's
    // entries.
    ASSERT_EQ(::chmod(plat::Path::toNative(mount + QStringLiteral("/.Trash")).constData(), 01777), 0);
    write(mount + QStringLiteral("/c"), "c");
    ASSERT_TRUE(item(mount + QStringLiteral("/c"))->trash().isNull());
    // In the shared folder the user id is a subfolder, .Trash/uid, instead of a suffix as in
    // .Trash-uid.
    EXPECT_EQ(read(mount + QStringLiteral("/.Trash/") + uid + QStringLiteral("/files/c")), QByteArray("c"));
}

// --- Removal ---

TEST_F(MivLocalFileDataChangesTest, RemovalDeletesTreesWithoutFollowingLinks)
{
    const QString outside = path(QStringLiteral("outside"));
    write(outside, "keep");
    makeFolder(path(QStringLiteral("tree/a/b")));
    write(path(QStringLiteral("tree/a/b/f")), "x");
    link(outside, path(QStringLiteral("tree/a/link")));
    // This link leads back to the tree's own top, so a removal that followed links would run in
    // circles.
    link(path(QStringLiteral("tree")), path(QStringLiteral("tree/a/loop")));

    mivtest::ScopedPropertiesProvider settings;
    settings->useTrashValue = false;
    EXPECT_TRUE(item(path(QStringLiteral("tree")))->remove().isNull());
    // Only the file outside is left: the link to it was deleted as an entry, not followed.
    EXPECT_EQ(entries(), QStringList{QStringLiteral("outside")});
    EXPECT_EQ(read(outside), QByteArray("keep"));
    EXPECT_TRUE(item(path(QStringLiteral("absent")))->remove().is(plat::kFileErrorDomain, plat::fileerr::FileNoSuchFileError));

    // A link to a folder goes alone.
    makeFolder(path(QStringLiteral("kept/inner")));
    link(path(QStringLiteral("kept")), path(QStringLiteral("to-kept")));
    EXPECT_TRUE(item(path(QStringLiteral("to-kept")))->remove().isNull());
    // The folder behind the link keeps its content; just the link was removed.
    EXPECT_TRUE(exists(path(QStringLiteral("kept/inner"))));
    EXPECT_FALSE(exists(path(QStringLiteral("to-kept"))));
}

TEST_F(MivLocalFileDataChangesTest, RemovalUsesTheTrashOnlyOnLocalVolumes)
{
    mivtest::ScopedPropertiesProvider settings;
    settings->useTrashValue = true;
    write(path(QStringLiteral("share-file")), "s");
    // Not a local volume (a mounted share): deleted at once.
    MivItemHooks::setIsLocalVolumeForURL([](const QUrl&) { return std::optional<bool>(false); });
    EXPECT_TRUE(item(path(QStringLiteral("share-file")))->remove().isNull());
    // The setting asks for the trash, yet the file must not turn up there.
    EXPECT_FALSE(exists(plat::PathString::appendingPathComponent(trashFolder(), QStringLiteral("files/share-file"))));

    write(path(QStringLiteral("local-file")), "l");
    MivItemHooks::setIsLocalVolumeForURL([](const QUrl&) { return std::optional<bool>(true); });
    EXPECT_TRUE(item(path(QStringLiteral("local-file")))->remove().isNull());
    EXPECT_EQ(read(plat::PathString::appendingPathComponent(trashFolder(), QStringLiteral("files/local-file"))), QByteArray("l"));
    // Both files have left the folder, one deleted and one moved to the trash.
    EXPECT_TRUE(entries().isEmpty());
}

// --- Attributes ---

TEST_F(MivLocalFileDataChangesTest, ModesApplyOnlyWithPermissionBits)
{
    const QString file = path(QStringLiteral("f"));
    write(file, "x");
    // Sets a known start, whatever mode the umask left.
    ASSERT_EQ(::chmod(plat::Path::toNative(file).constData(), 0644), 0);
    const auto changed = item(file);

    changed->setPosix(0);
    EXPECT_EQ(statOf(file).st_mode & 07777, 0644u) << "no permission bits: nothing applied";
    // A file type and the sticky bit, but none of the nine permission bits, so this counts as
    // empty as well.
    changed->setPosix(S_IFREG | 01000);
    EXPECT_EQ(statOf(file).st_mode & 07777, 0644u);
    changed->setPosix(0600);
    EXPECT_EQ(statOf(file).st_mode & 07777, 0600u);
    // posix() gives the full mode with the file type, so the expected value includes S_IFREG.
    EXPECT_EQ(changed->posix(), qint64(S_IFREG | 0600)) << "the item was refreshed";

    // The 789 milliseconds show whether parts of a second survive: the check on st_mtim covers
    // whole seconds, the one on the item's date covers the rest.
    const QDateTime date(QDate(2001, 2, 3), QTime(4, 5, 6, 789), Qt::UTC);
    changed->updateModDate(date);
    EXPECT_EQ(statOf(file).st_mtim.tv_sec, date.toSecsSinceEpoch());
    EXPECT_EQ(changed->modificationDate(), date);

    // An owner title without parentheses leaves the owner; the mode applies.
    const uid_t owner = statOf(file).st_uid;
    plat::Error error;
    // A title that yields no id is passed over, not treated as a failure, so the call still
    // returns true.
    EXPECT_TRUE(changed->updatePosix(0640, QStringLiteral("nobody"), QString(), &error));
    EXPECT_EQ(statOf(file).st_uid, owner);
    EXPECT_EQ(statOf(file).st_mode & 07777, 0640u);
}

TEST_F(MivLocalFileDataChangesTest, TitlesParseToIdAndName)
{
    struct Case
    {
        QString title;
        std::optional<std::pair<qint64, QString>> record;
    };
    // The id is the number between the parentheses, with spaces around it allowed. The name ends
    // one character before the parenthesis, where a title normally has its space, so "ab(12)"
    // gives the name "a".
    const Case cases[] = {
        {QStringLiteral("root (0): System Administrator"), std::make_pair(qint64(0), QStringLiteral("root"))},
        {QStringLiteral("nobody (65534): nobody"), std::make_pair(qint64(65534), QStringLiteral("nobody"))},
        {QStringLiteral("ab(12)"), std::make_pair(qint64(12), QStringLiteral("a"))},
        {QStringLiteral("x ( 7 ): y"), std::make_pair(qint64(7), QStringLiteral("x"))},
        {QStringLiteral("no parentheses"), std::nullopt},
        {QStringLiteral("open (12"), std::nullopt},
        // Not a number: no id at all, never the administrator's 0.
        {QStringLiteral("evil (abc): x"), std::nullopt},
        {QStringLiteral("minus (-1): x"), std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MivLocalFileData::recordIdForTitle(c.title), c.record) << c.title.toStdString();
}

TEST_F(MivLocalFileDataChangesTest, AccountListsLeaveOutSystemAccountsUnlessAsked)
{
    const auto folder = item(m_dir.path());
    const QStringList all = *folder->availableUsers(true);
    const QStringList people = *folder->availableUsers(false);
    EXPECT_TRUE(all.contains(QStringLiteral("root (0): root"))) << all.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(people.contains(QStringLiteral("root (0): root")));
    EXPECT_TRUE(std::any_of(all.cbegin(), all.cend(), [](const QString& t) { return t.startsWith(QLatin1String("nobody (65534)")); }));
    // The space after the name keeps an account whose name merely begins with nobody or daemon
    // from matching.
    EXPECT_FALSE(std::any_of(people.cbegin(), people.cend(), [](const QString& t) { return t.startsWith(QLatin1String("nobody ")) || t.startsWith(QLatin1String("daemon ")); }));
    const QStringList groups = *folder->availableGroups(true);
    EXPECT_TRUE(groups.contains(QStringLiteral("root (0): root")));
    EXPECT_LT(folder->availableGroups(false)->size(), groups.size());
    // Every title offered must parse back to an id, because updatePosix() takes these same titles.
    for (const QString& title : all)
        EXPECT_TRUE(MivLocalFileData::recordIdForTitle(title)) << title.toStdString();
}

TEST_F(MivLocalFileDataChangesTest, TagsAndLabelsAreWrittenAndReadBack)
{
    const QString file = path(QStringLiteral("tagged"));
    write(file, "x");
    const auto tagged = item(file);
    EXPECT_TRUE(tagged->tags().isEmpty());
    // Tags are stored in one comma-separated value, so a comma inside a tag cannot stay: "work,
    // home" becomes "work home". The blank tag is dropped.
    tagged->setTags({QStringLiteral("Red"), QStringLiteral("work, home"), QStringLiteral(" ")});
    EXPECT_EQ(tagged->tags(), (QStringList{QStringLiteral("Red"), QStringLiteral("work home")}));
    // getxattr adds no terminating zero. The 13 bytes of "Red,work home" leave the rest of the
    // zeroed buffer to end the string.
    char value[64] = {};
    EXPECT_GT(::getxattr(plat::Path::toNative(file).constData(), "user.xdg.tags", value, sizeof value), 0);
    EXPECT_STREQ(value, "Red,work home");

    tagged->setLabelNumber(3);
    EXPECT_EQ(tagged->labelNumber(), 3);
    // A new item has nothing remembered, so this value must come from the file.
    EXPECT_EQ(item(file)->labelNumber(), 3);
    tagged->setLabelNumber(0);
    EXPECT_EQ(tagged->labelNumber(), 0);
    // Label 0 removes the attribute instead of storing a zero, so reading it fails with -1.
    EXPECT_LT(::getxattr(plat::Path::toNative(file).constData(), "user.mivo.label", value, sizeof value), 0);
    tagged->setTags({});
    EXPECT_TRUE(tagged->tags().isEmpty());
}

TEST_F(MivLocalFileDataChangesTest, OwnerAndGroupChangeAsAdministrator)
{
    if (::getuid() != 0)
        GTEST_SKIP() << "changing owners needs the administrator";
    const QString file = path(QStringLiteral("owned"));
    write(file, "x");
    const auto owned = item(file);
    plat::Error error;
    // The missing mode, std::nullopt, means that only owner and group are changed.
    ASSERT_TRUE(owned->updatePosix(std::nullopt, QStringLiteral("nobody (65534): nobody"), QStringLiteral("nogroup (65534): nogroup"), &error))
        << error.description().toStdString();
    EXPECT_EQ(statOf(file).st_uid, 65534u);
    EXPECT_EQ(statOf(file).st_gid, 65534u);
    // Checks the id and not the name in front of it, which depends on the system's account list.
    EXPECT_TRUE(owned->owner().endsWith(QStringLiteral("(65534)"))) << owned->owner().toStdString();
}

} // namespace

// --- As nobody ---

namespace {

// Both runs of the test below must arrive at the same folder: the administrator's run passes its
// own process id, the second run passes its parent's.
QString deniedFolder(pid_t owner) { return QStringLiteral("/tmp/mivo-changes-denied-%1").arg(owner); }

// Runs twice. The first pass, as root, prepares files with chosen owners and starts this same test
// again as nobody; the second pass takes the branch at the top, tries changes that must be
// refused, and returns. The outer pass then removes the folder and reports the inner result.
TEST(MivLocalFileDataChangesDeniedTest, RefusedChangesReportTheirErrorAndChangeNothing)
{
    // True in the second pass, which is a child process of the first.
    if (::getuid() != 0) {
        const QString folder = deniedFolder(::getppid());
        const auto open = [](const QString& p) { return MivUrlFileData::createWithURL<MivLocalFileData>(plat::Path::toFileQUrl(p)); };
        // Returns the whole stat structure, zeroed if the path is missing.
        const auto mode = [](const QString& p) {
            struct stat info {};
            ::lstat(plat::Path::toNative(p).constData(), &info);
            return info;
        };
        // Another's file: no mode, no owner change.
        const QString rootFile = folder + QStringLiteral("/rootfile");
        plat::Error error;
        EXPECT_FALSE(open(rootFile)->updatePosix(0600, QString(), QString(), &error));
        EXPECT_TRUE(error.is(plat::kFileErrorDomain, plat::fileerr::FileWriteNoPermissionError)) << error.description().toStdString();
        EXPECT_EQ(mode(rootFile).st_mode & 07777, 0644u);
        // Our own file cannot be given away.
        const QString mine = folder + QStringLiteral("/mine");
        error = plat::Error();
        // Being the owner is not enough here: handing a file to another account takes the
        // administrator.
        EXPECT_FALSE(open(mine)->updatePosix(std::nullopt, QStringLiteral("root (0): root"), QString(), &error));
        EXPECT_TRUE(error.is(plat::kFileErrorDomain, plat::fileerr::FileWriteNoPermissionError));
        EXPECT_EQ(mode(mine).st_uid, 65534u);
        // But its mode is ours to set.
        EXPECT_TRUE(open(mine)->updatePosix(0600, QString(), QString(), &error));
        EXPECT_EQ(mode(mine).st_mode & 07777, 0600u);

        // A case-only rename in a read-only folder fails and leaves the file.
        const QString readme = folder + QStringLiteral("/ro/readme");
        error = plat::Error();
        // The folder belongs to nobody but has mode 0555, and changing a name needs write
        // permission on the folder, not on the file.
        EXPECT_FALSE(open(readme)->rename(readme, folder + QStringLiteral("/ro/README"), true, &error));
        EXPECT_TRUE(error.is(plat::kFileErrorDomain, plat::fileerr::FileWriteNoPermissionError)) << error.description().toStdString();
        // statOf-style zeroing applies here too: an inode other than 0 means that lstat found the
        // file.
        EXPECT_TRUE(mode(readme).st_ino != 0);

        // Removal without permission falls back to the trash, whose own
        // failure comes back.
        mivtest::ScopedPropertiesProvider settings;
        settings->useTrashValue = false;
        const plat::Error removal = open(readme)->remove();
        EXPECT_FALSE(removal.isNull());
        EXPECT_TRUE(mode(readme).st_ino != 0);
        // The failed move leaves no record behind.
        const QString records = plat::Trash::homeTrashFolder() + QStringLiteral("/info");
        // A record is written before the file is moved, so a refused move has to take its record
        // back.
        EXPECT_TRUE(QDir(records).entryList(QDir::Files | QDir::Hidden).isEmpty()) << records.toStdString();
        // Ends the second pass here; going on would prepare the folder and start yet another run.
        return;
    }
    const QString folder = deniedFolder(::getpid());
    const QByteArray native = plat::Path::toNative(folder);
    ASSERT_TRUE(plat::Path::makePath(folder + QStringLiteral("/ro"), 0755));
    // Set again because the umask may have narrowed it, and nobody has to be able to enter the
    // folder.
    ASSERT_EQ(::chmod(native.constData(), 0755), 0);
    for (const char* name : {"/rootfile", "/mine", "/ro/readme"}) {
        const int fd = ::open((native + name).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        ::close(fd);
    }
    // mine and ro/readme go to nobody, while rootfile stays with root. A refusal can thus be
    // traced to a foreign owner, to giving a file away, or to the folder's mode.
    ASSERT_EQ(::chown((native + "/mine").constData(), 65534, 65534), 0);
    ASSERT_EQ(::chown((native + "/ro/readme").constData(), 65534, 65534), 0);
    ASSERT_EQ(::chown((native + "/ro").constData(), 65534, 65534), 0);
    // The write bits go last, after the file inside has been made and given its owner.
    ASSERT_EQ(::chmod((native + "/ro").constData(), 0555), 0);
    // The text must match this test's suite and name exactly, so renaming the test means changing
    // it here as well.
    const mivtest::RerunResult rerun = mivtest::rerunAsNobody(QStringLiteral("MivLocalFileDataChangesDeniedTest.RefusedChangesReportTheirErrorAndChangeNothing"));
    // The folder is removed before the result is checked, so a failed second pass does not leave
    // it behind.
    plat::Process cleanup(QStringLiteral("/usr/bin/rm"), {QStringLiteral("-rf"), folder});
    ASSERT_TRUE(cleanup.start());
    cleanup.waitForExit();
    EXPECT_TRUE(rerun.passed()) << rerun.output.toStdString();
}

} // namespace
