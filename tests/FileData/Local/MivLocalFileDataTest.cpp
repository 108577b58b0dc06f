/*
 * Checks local file items against real entries on disk: a test creates files, folders or links
 * with system calls, builds an item for them and compares its answers with what the system
 * reports. Several tests then change the entry behind a living item, to show which answers stay as
 * first read and which follow the disk before refresh() is called. The shared fixture supplies the
 * test folder and the helpers that write, link, remove and wrap entries. The last test needs two
 * users, so it prepares files as root and runs itself again as nobody to look at them.
 */
#include "LocalTestFolder.h"

#include "FileData/Local/MivOwnerNames.h"
#include "FileData/MivFileIconResolver.h"
#include "FileData/MivFileUtils.h"
#include "FileData/MivItemHooks.h"
#include "FileData/ItemTestSupport.h"
#include "platform/Error.h"
#include "platform/Process.h"
#include "support/RerunAsNobody.h"

#include <QDateTime>
#include <QFile>

#include <sys/stat.h>
#include <sys/xattr.h>

#include <gtest/gtest.h>

using localtest::LocalFolderTest;

namespace {

class MivLocalFileDataTest : public LocalFolderTest
{
};

// The value is stored with its exact length, without a closing zero byte, and flags of 0 create
// the attribute or replace it. A failed assertion leaves only this helper, so the calling test
// goes on with the failure recorded.
void setXattr(const QString& path, const char* name, const QByteArray& value)
{
    ASSERT_EQ(::setxattr(plat::Path::toNative(path).constData(), name, value.constData(), size_t(value.size()), 0), 0)
        << name;
}

TEST_F(MivLocalFileDataTest, AFileTakesItsAttributesFromOneStatusRead)
{
    const QString file = path(QStringLiteral("notes.txt"));
    write(file, "hello");
    // Set explicitly because the umask may have taken bits away when the file was created; the
    // mode check below needs exactly 0640.
    ASSERT_EQ(::chmod(plat::Path::toNative(file).constData(), 0640), 0);
    // Block count, owner and times depend on the file system and the user, so the expected values
    // are read from the file itself instead of being written into the test.
    struct stat info {};
    ASSERT_EQ(::stat(plat::Path::toNative(file).constData(), &info), 0);

    const auto made = item(file);
    EXPECT_EQ(made->name(), QStringLiteral("notes.txt"));
    EXPECT_EQ(made->extension(), QStringLiteral("txt"));
    EXPECT_FALSE(made->folder());
    EXPECT_FALSE(made->isFolder());
    EXPECT_FALSE(made->link());
    EXPECT_FALSE(made->hidden());
    EXPECT_TRUE(made->exists());
    EXPECT_EQ(made->size(), 5);
    // st_blocks counts units of 512 bytes whatever block size the file system uses, so 8 blocks
    // mean 4096 bytes on disk even for this 5-byte file.
    EXPECT_EQ(made->physicalSize(), qint64(info.st_blocks) * 512);
    // A calculated size wins until the next refresh reads the entry again.
    made->setPhysicalSize(123456);
    EXPECT_EQ(made->physicalSize(), 123456);
    made->refresh();
    EXPECT_EQ(made->physicalSize(), qint64(info.st_blocks) * 512);
    // The date keeps milliseconds and drops the finer part: 12 s and 345678901 ns become 12345 ms.
    EXPECT_EQ(made->modificationDate(),
              QDateTime::fromMSecsSinceEpoch(qint64(info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1000000, Qt::UTC));
    EXPECT_EQ(made->posix(), qint64(S_IFREG | 0640)) << "the whole mode, file-type bits included";
    // The text is the account name followed by the number in brackets, as in "root (0)".
    EXPECT_EQ(made->owner(), MivOwnerNames::userName(info.st_uid) + QStringLiteral(" (%1)").arg(info.st_uid));
    EXPECT_EQ(made->group(), MivOwnerNames::groupName(info.st_gid) + QStringLiteral(" (%1)").arg(info.st_gid));
    EXPECT_EQ(made->utiType(), QStringLiteral("text/plain"));
    EXPECT_FALSE(made->type().isEmpty());
    EXPECT_TRUE(made->readable());
    EXPECT_TRUE(made->deletable());
    EXPECT_FALSE(made->isLocked());
    EXPECT_FALSE(made->alias());
    EXPECT_FALSE(made->filePackage());
    EXPECT_TRUE(made->refreshed());
    EXPECT_EQ(made->icon(), MivFileIconResolver::iconForMimeType(QStringLiteral("text/plain")))
        << "the type's shared icon from the first refresh";

    // The static lookup works from a path without an item and must agree with it. A missing file
    // and a null path both give an empty map, not one filled with zeros.
    const QVariantMap stat = MivLocalFileData::resolveStatDataForPath(file);
    EXPECT_EQ(stat.value(QStringLiteral("user")).toString(), made->owner());
    EXPECT_EQ(stat.value(QStringLiteral("posix")).toLongLong(), qint64(S_IFREG | 0640));
    EXPECT_TRUE(MivLocalFileData::resolveStatDataForPath(path(QStringLiteral("missing"))).isEmpty());
    EXPECT_TRUE(MivLocalFileData::resolveStatDataForPath(QString()).isEmpty());

    const QVariantMap dates = made->processDates();
    // These two dates are compared in whole seconds, unlike the modification date above, which
    // keeps its milliseconds.
    EXPECT_EQ(dates.value(QStringLiteral("stateChgTime")).toDateTime(), QDateTime::fromSecsSinceEpoch(info.st_ctim.tv_sec, Qt::UTC));
    EXPECT_EQ(dates.value(QStringLiteral("accessTime")).toDateTime(), QDateTime::fromSecsSinceEpoch(info.st_atim.tv_sec, Qt::UTC));
}

TEST_F(MivLocalFileDataTest, FoldersHiddenEntriesAndTypes)
{
    const QString folder = path(QStringLiteral("sub"));
    makeFolder(folder);
    const auto dir = item(folder);
    EXPECT_TRUE(dir->folder());
    EXPECT_TRUE(dir->isFolder());
    // A folder answers with a fixed marker here, so callers must not add this value up as bytes.
    EXPECT_EQ(dir->size(), MivFileData::kSizeFolderNotCounted);
    EXPECT_EQ(dir->utiType(), QStringLiteral("inode/directory"));
    EXPECT_EQ(dir->icon(), MivFileUtils::defaultFolderIconImage());
    // The default folder picture is already there, yet the item still reports its image as
    // unresolved.
    EXPECT_TRUE(dir->imageNotResolved());
    EXPECT_EQ(dir->extension(), QString());

    const QString dot = path(QStringLiteral(".profile"));
    write(dot, "x");
    EXPECT_TRUE(item(dot)->hidden());

    // By name first; the content only when asked and the name says nothing.
    const QString png = path(QStringLiteral("picture"));
    write(png, QByteArray::fromHex("89504E470D0A1A0A0000000D49484452"));
    const auto image = item(png);
    // The name has no extension, so it yields only the generic type. Passing true below lets the
    // content decide, and the written bytes are then recognised as an image.
    EXPECT_EQ(image->utiType(), QStringLiteral("application/octet-stream"));
    EXPECT_EQ(image->resolveTypeInfo(true).value(QStringLiteral("type")).toString(), QStringLiteral("image/png"));
}

TEST_F(MivLocalFileDataTest, ADeletedFileKeepsItsNameAndLosesItsAttributes)
{
    const QString file = path(QStringLiteral("gone.bin"));
    write(file, "12345");
    const auto made = item(file);
    // Taken while the file still exists, to be compared after the refresh that finds nothing.
    const QVariant ident = made->fileIdent();
    ASSERT_TRUE(ident.isValid());
    remove(file);
    // exists() notices the removal before any refresh().
    EXPECT_FALSE(made->exists());
    made->refresh();
    EXPECT_EQ(made->name(), QStringLiteral("gone.bin"));
    EXPECT_EQ(made->fileIdent(), ident);
    EXPECT_EQ(made->size(), 0);
    EXPECT_EQ(made->physicalSize(), 0);
    EXPECT_FALSE(made->modificationDate().isValid());
    // An entry whose attributes cannot be read counts as hidden; the denied-access test below
    // relies on the same rule.
    EXPECT_TRUE(made->hidden());
    EXPECT_FALSE(made->link());
    EXPECT_FALSE(made->folder());
    EXPECT_EQ(made->owner(), QString());
    // An unknown mode is an empty optional, which keeps it apart from a real mode without
    // permission bits.
    EXPECT_EQ(made->posix(), std::nullopt);
}

TEST_F(MivLocalFileDataTest, ItemsOfOneFileAreEqualByIdentity)
{
    const QString file = path(QStringLiteral("a"));
    const QString hard = path(QStringLiteral("b"));
    write(file, "x");
    // A hard link gives one file a second name. The two URLs differ while the identity is the
    // same, so only a comparison by identity can call the items equal.
    ASSERT_EQ(::link(plat::Path::toNative(file).constData(), plat::Path::toNative(hard).constData()), 0);
    const auto a = item(file);
    const auto b = item(hard);
    EXPECT_TRUE(a->isEqual(b.get()));
    EXPECT_EQ(a->hash(), b->hash());
    const QString other = path(QStringLiteral("c"));
    // Same content but a separate file, so it must not be equal.
    write(other, "x");
    EXPECT_FALSE(a->isEqual(item(other).get()));
    // Passing false leaves out the first refresh. Equality and hash must still arrive at the same
    // identity, otherwise a hashed container could hold one file twice.
    const auto unrefreshed = item(file, false);
    EXPECT_TRUE(unrefreshed->isEqual(a.get()));
    EXPECT_EQ(unrefreshed->hash(), a->hash()) << "equal items hash alike";
    // Without identities the URLs decide.
    EXPECT_TRUE(item(path(QStringLiteral("none")))->isEqual(item(path(QStringLiteral("none"))).get()));
}

TEST_F(MivLocalFileDataTest, LinksToFilesFoldersAndNowhere)
{
    makeFolder(path(QStringLiteral("a")));
    makeFolder(path(QStringLiteral("data")));
    write(path(QStringLiteral("file.txt")), "123");
    // text is what gets written into the link, and linkPath is the full path the item should make
    // of it. A relative text is joined to the folder holding the link and ".." is left in place,
    // so "../data" inside a becomes a/../data. Collapsing it could lead elsewhere if the part
    // before it were a link itself.
    struct Case
    {
        const char* name;
        QString text;
        bool folder;
        bool hasTarget;
        QString linkPath;
    };
    const Case cases[] = {
        {"to a file", path(QStringLiteral("file.txt")), false, true, path(QStringLiteral("file.txt"))},
        {"relative, to a folder", QStringLiteral("../data"), true, true, path(QStringLiteral("a/../data"))},
        {"absolute, to a folder", path(QStringLiteral("data")), true, true, path(QStringLiteral("data"))},
        {"to nowhere", QStringLiteral("missing"), false, false, path(QStringLiteral("a/missing"))},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The counter gives each case its own entry, a/link0 to a/link3. They lie in the subfolder
        // so that relative texts start from there and not from the test folder.
        const QString at = path(QStringLiteral("a/link%1").arg(n++));
        link(c.text, at);
        const auto made = item(at);
        EXPECT_TRUE(made->link());
        EXPECT_EQ(made->linkPath(), c.linkPath);
        EXPECT_EQ(made->realPath(), c.linkPath);
        EXPECT_EQ(made->folder(), c.folder);
        // exists() speaks of the target: a dangling link answers false although the link itself is
        // on disk.
        EXPECT_EQ(made->exists(), c.hasTarget);
        EXPECT_EQ(made->name(), plat::PathString::lastPathComponent(at)) << "the entry keeps its own name";
        if (c.folder) {
            // A link to a folder has a marker of its own in place of a byte count.
            EXPECT_EQ(made->size(), MivFileData::kSizeLinkToFolder);
        }
        if (c.hasTarget) {
            EXPECT_EQ(made->realURL(), url(c.linkPath));
            EXPECT_FALSE(made->utiType().isEmpty());
        } else {
            EXPECT_EQ(made->realURL(), made->fileURL()) << "a dangling link reads the entry itself";
            EXPECT_EQ(made->utiType(), QString()) << "a dangling link has no kind";
            EXPECT_EQ(made->posix(), std::nullopt);
        }
    }
}

TEST_F(MivLocalFileDataTest, ALinkReplacedByAFileForgetsItsTarget)
{
    const QString target = path(QStringLiteral("target"));
    const QString entry = path(QStringLiteral("entry"));
    makeFolder(target);
    link(target, entry);
    const auto made = item(entry);
    ASSERT_TRUE(made->link());
    ASSERT_EQ(made->linkPath(), target);
    ASSERT_TRUE(made->folder());

    // The path stays the same but now holds another kind of entry. The refresh has to clear what
    // was learned from the link as well as read the new attributes.
    remove(entry);
    write(entry, "plain");
    made->refresh();
    EXPECT_FALSE(made->link());
    EXPECT_EQ(made->linkPath(), QString());
    EXPECT_EQ(made->realPath(), entry) << "a copy must read the file, not the old target";
    EXPECT_EQ(made->realURL(), made->fileURL());
    EXPECT_FALSE(made->alias());
    EXPECT_FALSE(made->folder());
    // The five bytes of "plain" replace the marker that a link to a folder reports.
    EXPECT_EQ(made->size(), 5);
}

TEST_F(MivLocalFileDataTest, ANameThatIsNotUTF8KeepsItsBytes)
{
    // The byte E9 followed by a dot is not valid UTF-8. If it were turned into a replacement
    // character on the way in, the name could no longer be converted back and system calls would
    // miss the file.
    const QString file = path(QByteArray("caf\xE9.txt"));
    write(file, "latin");
    setXattr(file, "user.xdg.tags", "Red, Work");
    const auto made = item(file);
    EXPECT_EQ(plat::Path::toNative(made->name()), QByteArray("caf\xE9.txt"));
    EXPECT_EQ(plat::Path::toNative(made->pathKey()), plat::Path::toNative(file));
    // The raw byte is escaped as it stands, giving %E9 and not the pair %C3%A9 that UTF-8 would
    // use for the Latin-1 letter.
    EXPECT_TRUE(made->fileURL().toString(QUrl::FullyEncoded).endsWith(QLatin1String("caf%E9.txt")));
    EXPECT_TRUE(made->exists());
    EXPECT_EQ(made->size(), 5);
    EXPECT_EQ(made->tags(), QStringList({QStringLiteral("Red"), QStringLiteral("Work")}));
    EXPECT_EQ(made->utiType(), QStringLiteral("text/plain"));

    // The cache has to find the same item through a URL built separately from these bytes, and
    // through the plain path when it is invalidated.
    const auto cache = MivLocalFileDataCache::sharedInstance();
    ASSERT_TRUE(cache->putEntry(made));
    EXPECT_EQ(cache->getEntryForURL(url(file)), made);
    EXPECT_TRUE(cache->invalidatePath(file));
}

TEST_F(MivLocalFileDataTest, TagsAndLabelComeFromExtendedAttributes)
{
    const QString plain = path(QStringLiteral("plain"));
    write(plain, "x");
    const auto bare = item(plain);
    EXPECT_EQ(bare->tags(), QStringList());
    EXPECT_EQ(bare->labelNumber(), 0);

    // The list is split at commas, blanks around each part are trimmed and empty parts dropped:
    // "a", "", "b " and "" leave a and b.
    setXattr(plain, "user.xdg.tags", "a,,b ,");
    setXattr(plain, "user.mivo.label", "3");
    // The first tags() call above has already stored the empty list, so attributes written since
    // then do not show yet.
    EXPECT_EQ(bare->tags(), QStringList()) << "read once until the next refresh";
    bare->refresh();
    EXPECT_EQ(bare->tags(), QStringList({QStringLiteral("a"), QStringLiteral("b")}));
    EXPECT_EQ(bare->labelNumber(), 3);
}

TEST_F(MivLocalFileDataTest, OwnerTextsAreSharedAndUnknownIdsHaveNoName)
{
    const QString a = path(QStringLiteral("a"));
    const QString b = path(QStringLiteral("b"));
    write(a, "x");
    write(b, "y");
    // constData() compares addresses, not letters. Equal texts in two separate buffers would fail
    // here.
    EXPECT_EQ(item(a)->owner().constData(), item(b)->owner().constData()) << "one string for every item of an owner";
    // Without an account the name part is empty and the leading blank remains. The number lies
    // above 2147483647, so an id squeezed into a signed 32-bit value would show up as -294967295.
    EXPECT_EQ(MivOwnerNames::userText(4000000001u), QStringLiteral(" (4000000001)"));
    EXPECT_EQ(MivOwnerNames::groupText(4000000001u), QStringLiteral(" (4000000001)"));
    // Giving a file to another owner takes root rights, so an ordinary user skips this part.
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(plat::Path::toNative(a).constData(), 4000000001u, 4000000001u), 0);
        const QString owner = item(a)->owner();
        EXPECT_TRUE(owner.startsWith(QLatin1Char(' '))) << owner.toStdString();
    }
}

TEST_F(MivLocalFileDataTest, FlagsAreReadOnceAndMarked)
{
    const QString file = path(QStringLiteral("f"));
    write(file, "x");
    const auto made = item(file);
    EXPECT_FALSE(made->containsAttr(QStringLiteral("executable")));
    // Asking for the flag reads it and also marks it as known, which is what containsAttr()
    // reports before and after.
    const bool executable = made->executable();
    EXPECT_TRUE(made->containsAttr(QStringLiteral("executable")));
    ASSERT_EQ(::chmod(plat::Path::toNative(file).constData(), 0755), 0);
    EXPECT_EQ(made->executable(), executable) << "a flag read once stays as read";
    EXPECT_TRUE(item(file)->executable());

    made->addAttr(QStringLiteral("creationDate"));
    EXPECT_TRUE(made->containsAttr(QStringLiteral("creationDate")));
    made->removeAttr(QStringLiteral("creationDate"));
    EXPECT_FALSE(made->containsAttr(QStringLiteral("creationDate")));
    // An empty name is not recorded.
    made->addAttr(QString());
    EXPECT_FALSE(made->containsAttr(QString()));
}

TEST_F(MivLocalFileDataTest, ASetDateOrModeReplacesTheSnapshot)
{
    const QString file = path(QStringLiteral("f"));
    write(file, "x");
    const auto made = item(file);
    // Setters put a new snapshot in place and leave the old one alone, so code still holding the
    // earlier one goes on seeing the earlier date.
    const auto before = made->attributes();
    const QDateTime date = QDateTime::fromSecsSinceEpoch(1000000000, Qt::UTC);
    made->setModificationDate(date);
    EXPECT_EQ(made->modificationDate(), date);
    EXPECT_NE(made->attributes(), before);
    EXPECT_EQ(before->modificationTime() == made->attributes()->modificationTime(), false);
    // The value is the whole mode with its file-type bits, in the same form as posix() returns it.
    made->setSuperPosix(qint64(S_IFREG | 0600));
    EXPECT_EQ(made->posix(), qint64(S_IFREG | 0600));
}

TEST_F(MivLocalFileDataTest, SymbolicLinksAreMadeWhereTheFolderReallyIs)
{
    const QString real = path(QStringLiteral("real"));
    const QString alias = path(QStringLiteral("via"));
    makeFolder(real);
    link(real, alias);
    // The item stands for the link "via", while the new entry has to appear under "real". Its key
    // therefore must not contain the link's name.
    const auto folder = item(alias);
    plat::Error error;
    // The target need not exist: "../elsewhere" is stored as given and read relative to the real
    // folder.
    const MivFileDataPtr made = folder->createSymbolicLinkWithName(QStringLiteral("ln"), QStringLiteral("../elsewhere"),
                                                                   nullptr, nullptr, &error);
    ASSERT_TRUE(made) << error.localizedDescription().toStdString();
    EXPECT_EQ(made->pathKey(), path(QStringLiteral("real/ln")));
    EXPECT_TRUE(made->link());
    EXPECT_EQ(made->linkPath(), path(QStringLiteral("real/../elsewhere")));

    // A name already taken gives no item and fills in the error. The call after it shows that the
    // error pointer may be null.
    EXPECT_FALSE(folder->createSymbolicLinkWithName(QStringLiteral("ln"), QStringLiteral("x"), nullptr, nullptr, &error));
    EXPECT_EQ(error.code(), 516) << "the name exists";
    EXPECT_FALSE(folder->createSymbolicLinkWithName(QStringLiteral("ln"), QStringLiteral("x"), nullptr, nullptr, nullptr));
}

TEST_F(MivLocalFileDataTest, FollowingALinkAsksTheFactory)
{
    itemtest::ScopedHooks hooks;
    const QString target = path(QStringLiteral("t"));
    write(target, "x");
    link(target, path(QStringLiteral("l")));
    QUrl asked;
    // This hook takes the factory's place: it notes the URL and builds an ordinary local item from
    // it. The noted URL shows that the link's target was asked for and not the link.
    MivItemHooks::setMakeInstanceForURL([&](const QUrl& u, bool) -> MivFileDataPtr {
        asked = u;
        return item(plat::Path::fromFileUrl(u));
    });
    const auto followed = item(path(QStringLiteral("l")))->resolveLink();
    ASSERT_TRUE(followed);
    EXPECT_EQ(asked, url(target));
    EXPECT_FALSE(item(target)->resolveLink()) << "no link path, nothing to follow";
    EXPECT_TRUE(item(target)->resolveAliasFile().isEmpty());
}

TEST_F(MivLocalFileDataTest, OpeningAFolderBrowsesIt)
{
    makeFolder(path(QStringLiteral("d")));
    EXPECT_FALSE(item(path(QStringLiteral("d")))->doOpen());
}

} // namespace

namespace {

// The folder the denied-access case shares between the test (root) and its
// re-run as nobody, found by the parent's process id.
QString deniedFolder(pid_t owner) { return QStringLiteral("/tmp/mivo-local-denied-%1").arg(owner); }

// One body plays two roles, chosen by the user id. Root builds the files, starts the second run,
// cleans up and judges the result; the second run only looks at the files and returns.
TEST(MivLocalFileDataDeniedTest, UnreadableEntriesAnswerEmptyValues)
{
    if (::getuid() != 0) {
        // The re-run as nobody: everything below the locked folder is out of reach.
        const QString folder = deniedFolder(::getppid());
        // The folder above this file has mode 0700, so even reading the status fails. Only the
        // name is left, because it comes from the path.
        const auto hidden = MivUrlFileData::createWithURL<MivLocalFileData>(plat::Path::toFileQUrl(folder + QStringLiteral("/locked/secret")));
        EXPECT_FALSE(hidden->exists());
        EXPECT_TRUE(hidden->hidden()) << "an entry whose folder flag cannot be read is hidden";
        EXPECT_EQ(hidden->size(), 0);
        EXPECT_EQ(hidden->owner(), QString());
        EXPECT_EQ(hidden->posix(), std::nullopt);
        EXPECT_EQ(hidden->name(), QStringLiteral("secret"));
        EXPECT_FALSE(hidden->readable());

        // This file lies in a folder anyone may enter, so its status and size are known although
        // mode 0600 refuses its content. Deleting depends on write access to the folder, not to
        // the file.
        const auto closed = MivUrlFileData::createWithURL<MivLocalFileData>(plat::Path::toFileQUrl(folder + QStringLiteral("/closed")));
        EXPECT_TRUE(closed->exists());
        EXPECT_EQ(closed->size(), 6);
        EXPECT_FALSE(closed->readable());
        EXPECT_FALSE(closed->writable());
        EXPECT_FALSE(closed->deletable()) << "the folder belongs to root";
        EXPECT_EQ(closed->utiType(), QString::fromLatin1("application/octet-stream"));
        // Ends the second run before the setup below, which would otherwise start yet another run.
        return;
    }
    const QString folder = deniedFolder(::getpid());
    const QByteArray native = plat::Path::toNative(folder);
    ASSERT_TRUE(plat::Path::makePath(folder + QStringLiteral("/locked"), 0755));
    // The umask may have narrowed the modes at creation, so both are set again. 0755 lets nobody
    // reach "closed", and 0700 shuts off everything in "locked".
    ASSERT_EQ(::chmod(native.constData(), 0755), 0);
    ASSERT_EQ(::chmod((native + "/locked").constData(), 0700), 0);
    for (const char* name : {"/locked/secret", "/closed"}) {
        const int fd = ::open((native + name).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        // Six bytes, the size the second run expects for "closed".
        ASSERT_EQ(::write(fd, "secret", 6), 6);
        ::close(fd);
    }
    // The filter must match this test's suite and name exactly, so renaming the test means
    // changing the string too.
    const mivtest::RerunResult rerun = mivtest::rerunAsNobody(QStringLiteral("MivLocalFileDataDeniedTest.UnreadableEntriesAnswerEmptyValues"));
    // Cleaning up comes before the result is checked, and files go before folders because rmdir
    // removes only empty ones.
    for (const char* name : {"/locked/secret", "/closed"})
        ::unlink((native + name).constData());
    ::rmdir((native + "/locked").constData());
    ::rmdir(native.constData());
    // The output of the second run is attached, so its failed checks can be read in this report.
    EXPECT_TRUE(rerun.passed()) << rerun.output.toStdString();
}

} // namespace
