#include "FileData/MivErrorPresenter.h"
#include "FileData/MivFileDataManager.h"
#include "FileData/MivListFilesParams.h"
#include "FileData/NetFileData/MivSshFileData.h"
#include "FileData/NetFileData/SftpTestSupport.h"
#include "FileData/RootFileData/MivNetworkRootData.h"
#include "platform/Path.h"

#include "support/PresentedErrors.h"
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimeZone>

#include <libssh2.h>
#include <libssh2_sftp.h>

#include <mutex>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

using sftptest::modeOf;
using sftptest::serverBytes;
using sftptest::writeAll;

namespace {

std::shared_ptr<MivSshFileData> itemFor(const QUrl& address)
{
    return std::dynamic_pointer_cast<MivSshFileData>(MivFileDataManager::remoteFileDataForURL(address, false));
}

MivConnectionDescriptorPtr descriptor(const QVariantMap& values)
{
    return std::make_shared<MivConnectionDescriptor>(values);
}

QStringList namesOf(const QList<MivFileDataPtr>& items)
{
    QStringList names;
    for (const MivFileDataPtr& item : items) {
        if (const auto* url = dynamic_cast<const IMivUrlFile*>(item.get()))
            names.append(plat::Path::fromNative(QByteArray::fromPercentEncoding(
                url->fileURL().path(QUrl::FullyEncoded).section(QLatin1Char('/'), -1).toLatin1())));
    }
    names.sort();
    return names;
}

bool makeLink(const QString& target, const QString& at)
{
    return ::symlink(serverBytes(target).constData(), serverBytes(at).constData()) == 0;
}

class MivSftpCommandsTest : public sftptest::SftpServerTest
{
protected:
    std::shared_ptr<MivSshFileData> connectedRoot(const QString& path)
    {
        const auto item = itemFor(rootUrl(path));
        item->setDescriptor(descriptor({{QStringLiteral("keys_path"), server().clientKey()}}));
        item->openRootForOwner(MivNetworkRootData::sharedInstance());
        plat::Error error;
        EXPECT_EQ(item->connect(false, &error), 0) << error.description().toStdString();
        return item;
    }

    QList<MivFileDataPtr> list(const std::shared_ptr<MivSshFileData>& folder, bool hidden, bool files, bool urls,
                               plat::Error* error = nullptr)
    {
        MivListFilesParams params(std::nullopt, hidden);
        params.setIncludeFiles(files);
        params.setOnlyURLs(urls);
        QList<MivFileDataPtr> children;
        plat::Error failure;
        EXPECT_TRUE(folder->listElementsToArray(children, params, MivFileCallback(), &failure))
            << failure.description().toStdString();
        if (error)
            *error = failure;
        return children;
    }

    MivFileDataPtr childNamed(const std::shared_ptr<MivSshFileData>& folder, const QString& name)
    {
        for (const MivFileDataPtr& child : list(folder, true, true, false)) {
            if (child->name() == name)
                return child;
        }
        return nullptr;
    }

    // The throwaway account logged in by password at a folder it can reach
    // (made under /tmp, which it may pass); null (test skipped) without one.
    std::shared_ptr<MivSshFileData> accountRoot(const QString& path)
    {
        QUrl address = server().url(m_account->user(), m_account->password());
        address.setPath(path);
        const auto item = itemFor(address);
        item->setDescriptor(descriptor({{QStringLiteral("keys_path"), server().strangerKey()}}));
        item->openRootForOwner(MivNetworkRootData::sharedInstance());
        plat::Error error;
        EXPECT_EQ(item->connect(false, &error), 0) << error.description().toStdString();
        return item;
    }
    // A folder under /tmp that the account may enter and write in.
    bool leaseAccount(QString* folder)
    {
        QString why;
        m_account = mivtest::SshTestAccount::acquire(&why);
        if (!m_account) {
            m_skip = why;
            return false;
        }
        m_public = std::make_unique<QTemporaryDir>(QStringLiteral("/tmp/mivo-sftp-XXXXXX"));
        ::chmod(serverBytes(m_public->path()).constData(), 0777);
        *folder = m_public->path();
        return true;
    }

    std::unique_ptr<mivtest::SshTestAccount> m_account;
    std::unique_ptr<QTemporaryDir> m_public;
    QString m_skip;
};

// The names a listing keeps, in item mode and URL mode alike: never ".",
// ".." or "._" names; hidden ones only when asked; folders only (links to
// folders among them) when files are left out.
TEST_F(MivSftpCommandsTest, ListingFiltersInItemAndUrlMode)
{
    ASSERT_TRUE(writeAll(served("plain"), "x"));
    ASSERT_TRUE(writeAll(served(".hidden"), "x"));
    ASSERT_TRUE(writeAll(served("._plain"), "x"));
    ASSERT_TRUE(QDir().mkpath(served("folder")));
    ASSERT_TRUE(QDir().mkpath(served(".hiddenfolder")));
    ASSERT_TRUE(makeLink(served("folder"), served("tofolder")));
    ASSERT_TRUE(makeLink(served("plain"), served("tofile")));
    const auto root = connectedRoot(served());
    const struct
    {
        bool hidden;
        bool files;
        QStringList names;
    } cases[] = {
        {false, true, {"folder", "plain", "tofile", "tofolder"}},
        {true, true, {".hidden", ".hiddenfolder", "folder", "plain", "tofile", "tofolder"}},
        {false, false, {"folder", "tofolder"}},
        {true, false, {".hiddenfolder", "folder", "tofolder"}},
    };
    for (const auto& c : cases) {
        for (const bool urls : {false, true}) {
            SCOPED_TRACE(testing::Message() << "hidden " << c.hidden << " files " << c.files << " urls " << urls);
            EXPECT_EQ(namesOf(list(root, c.hidden, c.files, urls)), c.names);
        }
    }
}

// Each listed item carries what the server's own stat of the entry says;
// a link to a folder lists as a folder with the target's canonical path.
TEST_F(MivSftpCommandsTest, ListedItemsMapTheServersRecords)
{
    ASSERT_TRUE(writeAll(served("data.bin"), QByteArray(1234, 'd')));
    ASSERT_EQ(::chmod(serverBytes(served("data.bin")).constData(), 0751), 0);
    ASSERT_EQ(::chown(serverBytes(served("data.bin")).constData(), 65534, 65533), 0);
    const timeval times[2] = {{1000000000, 0}, {1300000000, 0}};
    ASSERT_EQ(::utimes(serverBytes(served("data.bin")).constData(), times), 0);
    ASSERT_TRUE(QDir().mkpath(served("folder")));
    ASSERT_TRUE(makeLink(QStringLiteral("folder"), served("tofolder")));
    ASSERT_TRUE(makeLink(QStringLiteral("missing"), served("dangling")));
    const auto root = connectedRoot(served());

    const auto file = childNamed(root, QStringLiteral("data.bin"));
    ASSERT_NE(file, nullptr);
    struct stat st
    {};
    ASSERT_EQ(::lstat(serverBytes(served("data.bin")).constData(), &st), 0);
    EXPECT_FALSE(file->isFolder());
    EXPECT_EQ(file->size(), st.st_size);
    EXPECT_EQ(file->posix(), qint64(st.st_mode));
    EXPECT_EQ(file->modificationDate().toSecsSinceEpoch(), 1300000000);
    EXPECT_EQ(file->lastAccessDate().toSecsSinceEpoch(), 1000000000);
    EXPECT_EQ(file->owner(), QStringLiteral("(65534)"));
    EXPECT_EQ(file->group(), QStringLiteral("(65533)"));

    const auto folder = childNamed(root, QStringLiteral("folder"));
    ASSERT_NE(folder, nullptr);
    EXPECT_TRUE(folder->isFolder());
    EXPECT_EQ(folder->utiType(), QStringLiteral("inode/directory"));
    EXPECT_FALSE(folder->type().isEmpty());

    const auto link = childNamed(root, QStringLiteral("tofolder"));
    ASSERT_NE(link, nullptr);
    EXPECT_TRUE(link->link());
    EXPECT_TRUE(link->isFolder());
    EXPECT_EQ(link->linkPath(), QDir(served("folder")).canonicalPath());
    // Its kind is its own file type's, which is none of the named ones.
    EXPECT_EQ(link->utiType(), QStringLiteral("application/octet-stream"));

    // A link to nothing lists, as a link that is no folder.
    const auto dangling = childNamed(root, QStringLiteral("dangling"));
    ASSERT_NE(dangling, nullptr);
    EXPECT_TRUE(dangling->link());
    EXPECT_FALSE(dangling->isFolder());
}

// Items are made while the server's next batch of entries is awaited; a
// link's item asks the server about its target, which waits until no batch
// is awaited. A folder of several batches with links among them lists
// whole, each entry once, the links resolved.
TEST_F(MivSftpCommandsTest, AFolderOfManyBatchesListsWhole)
{
    ASSERT_TRUE(QDir().mkpath(served("target")));
    QStringList expected{QStringLiteral("target")};
    for (int i = 0; i < 450; ++i) {
        const QString name = QStringLiteral("entry-%1").arg(i, 3, 10, QLatin1Char('0'));
        if (i % 40 == 7)
            ASSERT_TRUE(makeLink(QStringLiteral("target"), served(name)));
        else
            ASSERT_TRUE(writeAll(served(name), name.toUtf8()));
        expected << name;
    }
    expected.sort();
    const auto root = connectedRoot(served());
    QStringList called;
    QList<MivFileDataPtr> children;
    plat::Error error;
    ASSERT_TRUE(root->listElementsToArray(
        children, MivListFilesParams(std::nullopt, true), [&](const MivFileDataPtr& child) { called << child->name(); },
        &error))
        << error.description().toStdString();
    EXPECT_EQ(namesOf(children), expected);
    called.sort();
    EXPECT_EQ(called, expected);
    for (const MivFileDataPtr& child : std::as_const(children)) {
        SCOPED_TRACE(child->name().toStdString());
        const bool link = child->name().startsWith(QLatin1String("entry-")) && child->name().mid(6).toInt() % 40 == 7;
        EXPECT_EQ(child->link(), link);
        EXPECT_EQ(child->isFolder(), link || child->name() == QLatin1String("target"));
        if (link) {
            EXPECT_EQ(child->linkPath(), QDir(served("target")).canonicalPath());
        } else if (!child->isFolder()) {
            EXPECT_EQ(child->size(), 9);
        }
    }
}

// Names that are not one path component never become children; the rest
// of the folder lists.
TEST_F(MivSftpCommandsTest, HostileNamesAreDropped)
{
    for (const char* name : {"line\nbreak", "carriage\rreturn", "fine"})
        ASSERT_TRUE(writeAll(served(QString::fromLatin1(name)), "x"));
    const auto root = connectedRoot(served());
    EXPECT_EQ(namesOf(list(root, true, true, false)), QStringList{"fine"});
    for (const auto& [name, verdict] : std::initializer_list<std::pair<QByteArray, MivSshFileData::ListedName>>{
             {"", MivSshFileData::ListedName::Refused},
             {"a/b", MivSshFileData::ListedName::Refused},
             {QByteArray("a\0b", 3), MivSshFileData::ListedName::Refused},
             {".", MivSshFileData::ListedName::Skipped},
             {"..", MivSshFileData::ListedName::Skipped},
             {"._x", MivSshFileData::ListedName::Skipped},
             {"...", MivSshFileData::ListedName::Kept},
             {"caf\xE9", MivSshFileData::ListedName::Kept},
         }) {
        EXPECT_EQ(MivSshFileData::classifyListedName(name), verdict) << name.toPercentEncoding().constData();
    }
}

// A folder that cannot be listed is an error, never an empty folder:
// handed back, or shown without an out-parameter.
TEST_F(MivSftpCommandsTest, AFolderThatCannotBeOpenedFailsToList)
{
    const auto missing = connectedRoot(served("missing"));
    QList<MivFileDataPtr> children;
    plat::Error error;
    EXPECT_FALSE(missing->listElementsToArray(children, MivListFilesParams(std::nullopt, true), MivFileCallback(),
                                              &error));
    EXPECT_EQ(error.code(), LIBSSH2_FX_NO_SUCH_FILE);
    EXPECT_TRUE(children.isEmpty());
    mivtest::PresentedErrors presented;
    EXPECT_FALSE(missing->listElementsToArray(children, MivListFilesParams(std::nullopt, true), MivFileCallback(),
                                              nullptr));
    EXPECT_EQ(presented.count(), 1);
}

// Permissions change only the mode bits (the type bits go back as they
// were); dates are written; the item shows what the server then has.
TEST_F(MivSftpCommandsTest, PermissionsAndDatesAreWrittenToTheServer)
{
    ASSERT_TRUE(writeAll(served("tool"), "x"));
    ASSERT_EQ(::chmod(serverBytes(served("tool")).constData(), 0755), 0);
    const auto root = connectedRoot(served());
    const auto item = std::dynamic_pointer_cast<MivSshFileData>(childNamed(root, QStringLiteral("tool")));
    ASSERT_NE(item, nullptr);
    EXPECT_TRUE(item->canSetPermissions());
    EXPECT_TRUE(item->canSetModDate());
    plat::Error error;
    EXPECT_TRUE(item->updatePosix(0644, QString(), QString(), &error)) << error.description().toStdString();
    EXPECT_EQ(modeOf(served("tool")), 0100644);
    EXPECT_EQ(item->posix(), 0100644);

    const QDateTime date = QDateTime::fromSecsSinceEpoch(1500000000, QTimeZone::utc());
    EXPECT_TRUE(item->applyModDate(date, &error)) << error.description().toStdString();
    EXPECT_EQ(QFileInfo(served("tool")).lastModified().toSecsSinceEpoch(), 1500000000);
    EXPECT_EQ(item->modificationDate(), date);
}

// A change the server refuses (the account on root's file) is reported,
// and the file stays as it was.
TEST_F(MivSftpCommandsTest, ARefusedAttributeChangeIsAnError)
{
    QString folder;
    if (!leaseAccount(&folder))
        GTEST_SKIP() << m_skip.toStdString();
    ASSERT_TRUE(writeAll(folder + QStringLiteral("/roots"), "x"));
    ASSERT_EQ(::chmod(serverBytes(folder + QStringLiteral("/roots")).constData(), 0644), 0);
    const auto root = accountRoot(folder);
    const auto item = std::dynamic_pointer_cast<MivSshFileData>(childNamed(root, QStringLiteral("roots")));
    ASSERT_NE(item, nullptr);
    plat::Error error;
    EXPECT_FALSE(item->updatePosix(0600, QString(), QString(), &error));
    EXPECT_EQ(error.code(), LIBSSH2_FX_PERMISSION_DENIED);
    EXPECT_FALSE(item->applyModDate(QDateTime::fromSecsSinceEpoch(1500000000, QTimeZone::utc()), &error));
    EXPECT_FALSE(item->copyAttributes(item, true, nullptr, &error));
    EXPECT_FALSE(error.isNull());
    EXPECT_EQ(modeOf(folder + QStringLiteral("/roots")), 0100644);
}

// Make, rename and remove on the server; the server never renames over a
// name, and a link to a folder goes as a link.
TEST_F(MivSftpCommandsTest, MakeRenameAndRemove)
{
    ASSERT_TRUE(QDir().mkpath(served("kept/inner")));
    ASSERT_TRUE(writeAll(served("kept/inner/file"), "keep me"));
    ASSERT_TRUE(makeLink(served("kept"), served("link")));
    const auto root = connectedRoot(served());
    plat::Error error;

    const auto made = root->makeFolderWithName(QStringLiteral("made"), &error);
    ASSERT_NE(made, nullptr) << error.description().toStdString();
    EXPECT_TRUE(made->isFolder());
    EXPECT_EQ(modeOf(served("made")), 040755);
    const auto file = root->makeFileWithName(QStringLiteral("made/new.txt"), &error);
    EXPECT_EQ(file, nullptr);
    const auto inner = std::dynamic_pointer_cast<MivSshFileData>(made)->makeFileWithName(QStringLiteral("new.txt"),
                                                                                          &error);
    ASSERT_NE(inner, nullptr) << error.description().toStdString();
    EXPECT_EQ(modeOf(served("made/new.txt")), 0100644);
    EXPECT_EQ(std::dynamic_pointer_cast<MivSshFileData>(made)->makeFileWithName(QStringLiteral("new.txt"), &error),
              nullptr);

    // Renamed with refresh: the item moves within its parent.
    ASSERT_TRUE(inner->rename(QStringLiteral("renamed.txt"), true, &error)) << error.description().toStdString();
    EXPECT_TRUE(QFile::exists(served("made/renamed.txt")));
    EXPECT_EQ(inner->name(), QStringLiteral("renamed.txt"));
    EXPECT_EQ(std::dynamic_pointer_cast<MivSshFileData>(inner)->serverPath(), serverBytes(served("made/renamed.txt")));
    ASSERT_TRUE(writeAll(served("made/other"), "other"));
    const auto other = childNamed(std::dynamic_pointer_cast<MivSshFileData>(made), QStringLiteral("other"));
    ASSERT_NE(other, nullptr);
    EXPECT_FALSE(other->rename(QStringLiteral("renamed.txt"), true, &error));
    EXPECT_EQ(sftptest::readAll(served("made/other")), "other");

    const auto link = childNamed(root, QStringLiteral("link"));
    ASSERT_NE(link, nullptr);
    ASSERT_TRUE(link->isFolder());
    auto* removable = dynamic_cast<IMivRemovable*>(link.get());
    ASSERT_NE(removable, nullptr);
    EXPECT_TRUE(removable->remove().isNull());
    EXPECT_FALSE(QFileInfo::exists(served("link")));
    EXPECT_EQ(sftptest::readAll(served("kept/inner/file")), "keep me");

    // A folder goes with everything in it, "._" and hidden names too.
    ASSERT_TRUE(writeAll(served("kept/._shadow"), "x"));
    ASSERT_TRUE(writeAll(served("kept/.hidden"), "x"));
    const auto kept = childNamed(root, QStringLiteral("kept"));
    ASSERT_NE(kept, nullptr);
    const plat::Error removed = dynamic_cast<IMivRemovable*>(kept.get())->remove();
    EXPECT_TRUE(removed.isNull()) << removed.description().toStdString();
    EXPECT_FALSE(QFileInfo::exists(served("kept")));
}

// A folder with a child that cannot go fails with that child's refusal and
// stays; the account cannot enter root's closed folder.
TEST_F(MivSftpCommandsTest, ARemoveWhoseChildCannotGoFails)
{
    QString folder;
    if (!leaseAccount(&folder))
        GTEST_SKIP() << m_skip.toStdString();
    const QString doomed = folder + QStringLiteral("/doomed");
    ASSERT_TRUE(QDir().mkpath(doomed + QStringLiteral("/closed")));
    ASSERT_TRUE(writeAll(doomed + QStringLiteral("/closed/inside"), "x"));
    ASSERT_EQ(::chmod(serverBytes(doomed + QStringLiteral("/closed")).constData(), 0700), 0);
    ASSERT_EQ(::chmod(serverBytes(doomed).constData(), 0777), 0);
    ASSERT_TRUE(writeAll(doomed + QStringLiteral("/plain"), "x"));
    const auto root = accountRoot(folder);
    const auto item = childNamed(root, QStringLiteral("doomed"));
    ASSERT_NE(item, nullptr);
    const plat::Error error = dynamic_cast<IMivRemovable*>(item.get())->remove();
    EXPECT_FALSE(error.isNull());
    EXPECT_TRUE(QFileInfo::exists(doomed + QStringLiteral("/closed/inside")));
    // The folder that could not be listed is no empty folder to the remove.
    const auto closed = childNamed(std::dynamic_pointer_cast<MivSshFileData>(item), QStringLiteral("closed"));
    ASSERT_NE(closed, nullptr);
    EXPECT_FALSE(dynamic_cast<IMivRemovable*>(closed.get())->remove().isNull());
    EXPECT_TRUE(QFileInfo::exists(doomed + QStringLiteral("/closed")));
}

// Links made on the server; a link's target resolves to an item of the same
// server, a relative text against the link's own folder.
TEST_F(MivSftpCommandsTest, LinksAreMadeAndResolved)
{
    ASSERT_TRUE(QDir().mkpath(served("a/b")));
    ASSERT_TRUE(writeAll(served("a/target"), "t"));
    ASSERT_TRUE(makeLink(QStringLiteral("../target"), served("a/b/relative")));
    const auto root = connectedRoot(served());
    plat::Error error;
    const auto made = root->createSymbolicLinkWithName(QStringLiteral("absolute"), served("a/target"), nullptr,
                                                       nullptr, &error);
    ASSERT_NE(made, nullptr) << error.description().toStdString();
    EXPECT_EQ(sftptest::linkText(served("absolute")), serverBytes(served("a/target")));
    EXPECT_TRUE(made->link());

    const struct
    {
        const char* link;
    } cases[] = {{"absolute"}, {"a/b/relative"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.link);
        const auto folder = connectedRoot(served(QString::fromLatin1(c.link).section(QLatin1Char('/'), 0, -2)));
        const auto link = std::dynamic_pointer_cast<MivSshFileData>(
            childNamed(QString::fromLatin1(c.link).contains(QLatin1Char('/')) ? folder : root,
                       QString::fromLatin1(c.link).section(QLatin1Char('/'), -1)));
        ASSERT_NE(link, nullptr);
        const auto target = std::dynamic_pointer_cast<MivSshFileData>(link->resolveLink());
        ASSERT_NE(target, nullptr);
        EXPECT_EQ(target->serverPath(), serverBytes(served("a/target")));
        EXPECT_EQ(target->size(), 1);
        EXPECT_EQ(target->fileURL().host(), root->fileURL().host());
    }
}

} // namespace
