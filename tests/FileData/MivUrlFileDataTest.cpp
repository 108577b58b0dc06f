/*
 * Checks how items built from a URL or a local path answer for their keys, names, parents,
 * equality, renames and connections. Items come from createWithURL or createWithPath, and tests
 * that look up parents install hooks so that Factory builds the parent and records the request.
 * Small subclasses of MivRemoteFileData stand in for a server: they record calls or return a
 * scripted result. The hooks and the registered opener are shared by the whole process, so a test
 * that sets them must also see to their removal. The later tests compare items made from a path
 * with items made from the matching file URL, where both must act as one.
 */
#include "ItemTestSupport.h"

#include "FileData/Formatters/MivFileSizeFormatter.h"
#include "FileData/Formatters/MivPermsFormatter.h"
#include "FileData/MivFileDataOpener.h"
#include "FileData/MivNilFileData.h"
#include "FileData/MivRemoteFileData.h"
#include "FileData/NetFileData/MivNetworkFileData.h"
#include "FileData/PermsData.h"
#include "FileData/RootFileData/MivNetworkRootData.h"
#include "platform/NotificationBus.h"
#include "platform/Path.h"
#include "platform/PathString.h"
#include "support/TestThread.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

using namespace itemtest;

namespace {

// Strict parsing turns a malformed literal into an invalid URL instead of quietly repairing it, so
// a typo in a test shows up as a failure.
QUrl url(const char* text) { return QUrl(QString::fromUtf8(text), QUrl::StrictMode); }

TEST(MivUrlFileDataTest, PasswordOnlyInTheFullSavingKey)
{
    // One URL with user and password feeds all the text forms. The user stays in pathKey,
    // savingKey and displayInfo, while the password may appear in fullSavingKey alone. The layout
    // of description() is left open, so it is just searched for the password.
    const auto item = MivUrlFileData::createWithURL<MivRemoteFileData>(url("ftp://u:pw@h/x"));
    EXPECT_EQ(item->pathKey(), QStringLiteral("ftp://u@h/x"));
    EXPECT_EQ(item->savingKey(), QStringLiteral("ftp://u@h/x"));
    EXPECT_EQ(item->fullSavingKey(), QStringLiteral("ftp://u:pw@h/x"));
    EXPECT_EQ(item->displayInfo(), QStringLiteral("ftp://u@h/x"));
    EXPECT_FALSE(item->description().contains(QStringLiteral("pw"))) << item->description().toStdString();
    EXPECT_EQ(item->name(), QStringLiteral("x"));
    EXPECT_TRUE(item->folder()) << "a remote item starts as a folder";
    EXPECT_TRUE(item->refreshed());
}

TEST(MivUrlFileDataTest, LocalItemsAreKeyedByTheirPathBytes)
{
    // The byte E9 followed by a space is not valid UTF-8, so plain decoding would lose it. The
    // path has to survive the way into a file URL and back with that byte intact.
    const QString path = plat::Path::fromNative(QByteArray("/tmp/caf\xE9 x.txt"));
    const auto item = MivUrlFileData::createWithURL<MivUrlFileData>(QUrl(plat::Path::toFileUrl(path)));
    EXPECT_EQ(item->pathKey(), path);
    EXPECT_EQ(item->sourcePath(), path);
    EXPECT_EQ(item->name(), plat::Path::fromNative(QByteArray("caf\xE9 x.txt")));
    EXPECT_EQ(item->extension(), QStringLiteral("txt"));
}

TEST(MivUrlFileDataTest, EqualityAndHashFollowTheURL)
{
    // Two separate objects with the same URL must be equal and hash alike. The item that differs
    // in its last letter is checked with isEqual but not by hash, since unequal items may collide.
    const auto a = MivUrlFileData::createWithURL<MivUrlFileData>(url("ftp://h/a/b"), false);
    const auto b = MivUrlFileData::createWithURL<MivUrlFileData>(url("ftp://h/a/b"), false);
    const auto c = MivUrlFileData::createWithURL<MivUrlFileData>(url("ftp://h/a/c"), false);
    EXPECT_TRUE(a->isEqual(b.get()));
    EXPECT_EQ(a->hash(), b->hash());
    EXPECT_FALSE(a->isEqual(c.get()));

    // The same text as a mere name is not enough: an item that has no URL differs from a URL item.
    MivSimpleFileData plain;
    plain.setName(QStringLiteral("ftp://h/a/b"));
    EXPECT_FALSE(a->isEqual(&plain));

    // Two empty URLs compare equal as QUrl values, yet items without a URL are equal by identity
    // alone. hidden() and exists() must also cope with the empty URL and answer false.
    const auto none = MivUrlFileData::createWithURL<MivUrlFileData>(QUrl(), false);
    const auto none2 = MivUrlFileData::createWithURL<MivUrlFileData>(QUrl(), false);
    EXPECT_TRUE(none->isEqual(none.get()));
    EXPECT_FALSE(none->isEqual(none2.get()));
    EXPECT_FALSE(none->hidden());
    EXPECT_FALSE(none->exists());
}

TEST(MivUrlFileDataTest, HiddenFlags)
{
    // The dot counts at the start of the last path component: ".ssh" is hidden and "ssh" is not,
    // for remote and local URLs alike.
    EXPECT_TRUE(MivUrlFileData::createWithURL<MivRemoteFileData>(url("sftp://h/home/.ssh"))->hidden());
    EXPECT_FALSE(MivUrlFileData::createWithURL<MivRemoteFileData>(url("sftp://h/home/ssh"))->hidden());
    EXPECT_TRUE(MivUrlFileData::createWithURL<MivUrlFileData>(QUrl(plat::Path::toFileUrl(QStringLiteral("/tmp/.cache"))))->hidden());
    // The flag is cached for the item's life, whatever its new URL.
    auto item = MivUrlFileData::createWithURL<MivRemoteFileData>(url("sftp://h/.a"));
    EXPECT_TRUE(item->hidden());
    item->setFileURL(url("sftp://h/b"));
    EXPECT_TRUE(item->hidden());
    EXPECT_EQ(item->name(), QStringLiteral("b")) << "the name comes anew from the new URL";
}

// The factory as the parent lookup sees it: records what it was asked.
struct Factory
{
    // Gains one entry per request, so its size tells whether a second parent() call was answered
    // from the stored parent.
    QList<QUrl> asked;
    QList<bool> refreshFlags;
    Factory()
    {
        // The hook holds a pointer to this object, so the factory must neither move nor be
        // destroyed while a parent can still be looked up.
        MivItemHooks::setMakeInstanceForURL([this](const QUrl& u, bool withRefresh) -> MivFileDataPtr {
            asked.append(u);
            refreshFlags.append(withRefresh);
            // Local URLs give a plain URL item and the others a remote one, which is what lets a
            // test cast a server item's parent to MivRemoteFileData. The refresh flag is passed on
            // unchanged.
            if (u.isLocalFile())
                return MivUrlFileData::createWithURL<MivUrlFileData>(u, withRefresh);
            return MivUrlFileData::createWithURL<MivRemoteFileData>(u, withRefresh);
        });
    }
};

TEST(MivUrlFileDataTest, ParentsKeepServerPortAndQuery)
{
    ScopedHooks hooks;
    Factory factory;
    struct Row
    {
        const char* child;
        const char* parent;  // nullptr: none
    };
    // The parent loses the last component and keeps user, password, port and query: "/a/b/?q=1"
    // becomes "/a/?q=1". A trailing slash on the child does not count as a component of its own.
    // Escapes must stay escaped, because a decoded "%3F" would start a query. The last row is a
    // server root, where the lookup ends.
    const Row table[] = {
        {"ftp://u:pw@h:2121/a/b/?q=1", "ftp://u:pw@h:2121/a/?q=1"},
        {"ftp://u:pw@h/a/b/", "ftp://u:pw@h/a/"},
        {"sftp://h:22/a", "sftp://h:22/"},
        {"webdav://h/a%20b/c%3Fd", "webdav://h/a%20b/"},
        {"ftp://h/", nullptr},
    };
    for (const Row& row : table) {
        // Emptied for each row so that the count of one below refers to this row's lookup.
        factory.asked.clear();
        const auto item = MivUrlFileData::createWithURL<MivRemoteFileData>(url(row.child), false);
        const MivFileDataPtr parent = item->parent();
        if (!row.parent) {
            EXPECT_FALSE(parent) << row.child;
            EXPECT_TRUE(factory.asked.isEmpty()) << "a server root asks for no parent";
            continue;
        }
        // An ASSERT rather than an EXPECT, because front() on an empty list is undefined.
        ASSERT_EQ(factory.asked.size(), 1) << row.child;
        EXPECT_EQ(factory.asked.front().toString(QUrl::FullyEncoded), QString::fromUtf8(row.parent)) << row.child;
        EXPECT_TRUE(factory.refreshFlags.front()) << "remote parents are refreshed";
        ASSERT_TRUE(parent);
        // The second call must return the same object, and the count checked next shows that the
        // factory was not asked again.
        EXPECT_EQ(item->parent(), parent) << "the parent is stored";
        EXPECT_EQ(factory.asked.size(), 1);
    }
}

TEST(MivUrlFileDataTest, LocalParentsAndVolumeRoots)
{
    ScopedHooks hooks;
    Factory factory;
    int volumeQueries = 0;
    // A non-empty map marks the URL as the root of a volume, here just "/mnt/disk"; other paths
    // get an empty map. The counter is captured by reference to reveal repeated queries.
    MivItemHooks::setDriveVolumeDescription([&](const QUrl& u) {
        ++volumeQueries;
        return plat::Path::fromFileUrl(u) == QStringLiteral("/mnt/disk") ? QVariantMap{{QStringLiteral("name"), 1}}
                                                                            : QVariantMap();
    });

    const auto file = MivUrlFileData::createWithURL<MivUrlFileData>(QUrl(plat::Path::toFileUrl(QStringLiteral("/mnt/disk/a.txt"))), false);
    const auto parent = file->parent();
    ASSERT_TRUE(parent);
    EXPECT_EQ(parent->pathKey(), QStringLiteral("/mnt/disk"));
    EXPECT_FALSE(factory.refreshFlags.front()) << "local parents come unrefreshed";

    EXPECT_FALSE(parent->parent()) << "a local volume's root has no parent";
    // How many queries the first lookup takes is left open. What matters is that the second one
    // adds none.
    const int queries = volumeQueries;
    EXPECT_FALSE(parent->parent());
    EXPECT_EQ(volumeQueries, queries) << "the answer is remembered";
    // parent() is null here although assignedParent() is not: the stored marker tells "looked up,
    // there is none" from "not looked up yet", which saves the repeated volume query.
    EXPECT_TRUE(std::dynamic_pointer_cast<const MivUrlFileData>(parent)->assignedParent())
        << "the marker is stored";
}

TEST(MivUrlFileDataTest, RenameGoesThroughTheRealParentsSubpaths)
{
    // Records the two paths instead of renaming anything. The override would hide the shorter
    // rename overload that the test calls, so the using declaration brings that one back into
    // view.
    class Renaming : public MivRemoteFileData
    {
    public:
        using MivRemoteFileData::MivRemoteFileData;
        using MivRemoteFileData::rename;
        bool rename(const QString& from, const QString& to, bool, plat::Error*) override
        {
            this->from = from;
            this->to = to;
            return true;
        }
        QString from, to;
    };
    ScopedHooks hooks;
    Factory factory;
    const auto item = MivUrlFileData::createWithURL<Renaming>(url("ftp://h/dir/old.txt"));
    // The unchanged name is refused, but a change of letter case alone counts as a new name.
    EXPECT_FALSE(item->checkNameBeforeRename(QStringLiteral("old.txt")));
    EXPECT_TRUE(item->checkNameBeforeRename(QStringLiteral("Old.txt")));
    EXPECT_TRUE(item->rename(QStringLiteral("new.txt"), true, nullptr));
    // Both paths are the parent's path plus a name, without scheme or host: "/dir/" with "old.txt"
    // and with "new.txt". The parent comes from the factory installed above.
    EXPECT_EQ(item->from, QStringLiteral("/dir/old.txt"));
    EXPECT_EQ(item->to, QStringLiteral("/dir/new.txt"));

    // A server root has no parent to build the new path from. The override returns true whenever
    // it is called, so false shows that the rename stopped before reaching it.
    const auto orphan = MivUrlFileData::createWithURL<Renaming>(url("ftp://h/"));
    EXPECT_FALSE(orphan->rename(QStringLiteral("x"), true, nullptr)) << "no URL parent: no rename";
}

// A back-end whose items share one connection when their host matches.
class Backend : public MivRemoteFileData
{
public:
    using MivRemoteFileData::MivRemoteFileData;
    // Only the host is compared. User, password, port and path may differ, so an item holding an
    // outdated password still matches.
    bool checkSameConnectionAs(const MivRemoteFileData& other) const override
    {
        return other.fileURL().host() == fileURL().host();
    }
    // The dynamic_cast also accepts classes derived from Backend, so the exact type need not be
    // the same.
    bool isKindOfClassOf(const MivRemoteFileData& item) const override
    {
        return dynamic_cast<const Backend*>(&item) != nullptr;
    }
    void reconnect() { pushReconnectNotification(); }
};

// Differs from Backend in type alone, to show that a derived class still takes part in the
// exchange.
class SecureBackend : public Backend
{
public:
    using Backend::Backend;
};

// Claims to share a connection with every item, so if it is left out of an exchange, the
// connection check cannot be the reason.
class OtherBackend : public MivRemoteFileData
{
public:
    using MivRemoteFileData::MivRemoteFileData;
    bool checkSameConnectionAs(const MivRemoteFileData&) const override { return true; }
};

TEST(MivUrlFileDataTest, ReconnectionHandsThePasswordToItemsOfTheSameConnection)
{
    // "%40" is an escaped "@" inside the password. It must be handed on still encoded, as a bare
    // "@" would be confused with the one that ends the user part.
    const auto sender = MivUrlFileData::createWithURL<Backend>(url("ftp://u:new%40pw@h/a"));
    const auto descriptor = std::make_shared<MivConnectionDescriptor>();
    sender->setDescriptor(descriptor);
    // The three receivers vary one condition at a time: this one has the same host and a derived
    // class, the next another host, the last an unrelated class. All start with the old password.
    const auto sibling = MivUrlFileData::createWithURL<SecureBackend>(url("ftp://u:old@h/b/c"));
    const auto otherHost = MivUrlFileData::createWithURL<Backend>(url("ftp://u:old@k/b"));
    const auto otherClass = MivUrlFileData::createWithURL<OtherBackend>(url("ftp://u:old@h/b"));

    sender->reconnect();
    // The password changes while the item's own path "/b/c" stays. The check directly after
    // reconnect() also requires the notification to be delivered before that call returns.
    EXPECT_EQ(sibling->fullSavingKey(), QStringLiteral("ftp://u:new%40pw@h/b/c"));
    EXPECT_EQ(sibling->descriptor(), descriptor) << "the same descriptor object";
    EXPECT_EQ(sibling->name(), QStringLiteral("c"));
    EXPECT_EQ(otherHost->fullSavingKey(), QStringLiteral("ftp://u:old@k/b"));
    EXPECT_EQ(otherClass->fullSavingKey(), QStringLiteral("ftp://u:old@h/b"));
    EXPECT_FALSE(otherClass->descriptor());
    EXPECT_EQ(sender->fullSavingKey(), QStringLiteral("ftp://u:new%40pw@h/a"));

    // Items that are gone are not told: no crash, no observer left behind.
    std::weak_ptr<SecureBackend> weak = sibling;
    const_cast<std::shared_ptr<SecureBackend>&>(sibling).reset();
    EXPECT_TRUE(weak.expired());
    sender->reconnect();
}

TEST(MivUrlFileDataTest, AnUnnamedServerRootShowsItsOwnersName)
{
    // The URL has no path at all, so there is no last component to serve as a name.
    const auto root = MivUrlFileData::createWithURL<MivRemoteFileData>(url("ftp://h"));
    EXPECT_EQ(root->name(), QStringLiteral(""));
    auto place = std::make_shared<MivNetworkFileData>(std::make_shared<MivServiceData>());
    place->setName(QStringLiteral("My Server"));
    // The owner's name fills in for name() only; displayName() stays empty.
    root->assignFileOwner(place);
    EXPECT_EQ(root->name(), QStringLiteral("My Server"));
    EXPECT_EQ(root->displayName(), QStringLiteral(""));

    // The network root is the exception among owners: it holds many servers, so its name would say
    // nothing about this one.
    root->assignFileOwner(MivNetworkRootData::sharedInstance());
    EXPECT_EQ(root->name(), QStringLiteral("")) << "never the network root's name";
}

TEST(MivUrlFileDataTest, DescriptorsTravelToParentsAndPlaces)
{
    ScopedHooks hooks;
    Factory factory;
    const auto item = MivUrlFileData::createWithURL<MivRemoteFileData>(url("sftp://h/a/b"));
    const auto service = std::make_shared<MivServiceData>();
    const auto place = std::make_shared<MivNetworkFileData>(service);
    item->assignFileOwner(place);

    // Null values create no descriptor; the map passed next does.
    item->updateDescriptor(nullptr);
    EXPECT_FALSE(item->descriptor());
    const QVariantMap values{{QStringLiteral("passive"), true}};
    item->updateDescriptor(&values);
    ASSERT_TRUE(item->descriptor());
    EXPECT_EQ(item->descriptor()->toMap(), values);
    // Pointers are compared, not contents: a copy with equal values would fail here.
    EXPECT_EQ(service->descriptor(), item->descriptor()) << "the place shares the very object";

    // The parent is looked up after the descriptor was set and must receive that same object. The
    // cast works because the factory makes remote items for URLs that are not local.
    const auto parent = std::dynamic_pointer_cast<MivRemoteFileData>(item->parent());
    ASSERT_TRUE(parent);
    EXPECT_EQ(parent->descriptor(), item->descriptor());
}

class Opener : public MivFileDataOpener
{
public:
    void openFile(const MivFileDataPtr& file, qint32 forOperation) override
    {
        opened = file;
        operation = forOperation;
    }
    void openFileFor(qint32) override {}
    MivFileDataPtr opened;
    // Stays at -1 until the first open arrives.
    qint32 operation = -1;
};

// A remote item with a scripted connection: status is the result the next connect() returns, and
// the counters show what the item asked for.
class Connection : public MivRemoteFileData
{
public:
    using MivRemoteFileData::MivRemoteFileData;
    bool active() const override { return up; }
    int connect(bool interactive, plat::Error*) override
    {
        asked.append(interactive);
        // Zero means success and makes the item active. Another status is handed back as a failure
        // and leaves the item inactive.
        if (status == 0)
            up = true;
        return status;
    }
    bool exists() const override { ++existsAsked; return true; }
    int status = 0;
    bool up = false;
    // One entry per connect() call, holding its interactive flag, so the size also counts the
    // attempts.
    QList<bool> asked;
    // Mutable because exists() is const and still has to count its calls.
    mutable int existsAsked = 0;
};

TEST(MivUrlFileDataTest, ActivatingConnectsUnderTheNetworkRoot)
{
    ScopedHooks hooks;
    const auto item = MivUrlFileData::createWithURL<Connection>(url("ftp://h/a"));
    // Activation connects the item and also gives it the network root as owner. The second
    // activate() finds active() true and so adds no entry to the list.
    EXPECT_TRUE(item->activate());
    EXPECT_EQ(item->asked, QList<bool>{false}) << "activation connects without asking the user";
    EXPECT_EQ(item->fileOwner(), MivNetworkRootData::sharedInstance());
    EXPECT_TRUE(item->activate());
    EXPECT_EQ(item->asked.size(), 1) << "an active item does not connect again";

    const auto failing = MivUrlFileData::createWithURL<Connection>(url("ftp://h/b"));
    // A non-zero status must make both ways of opening fail, whether or not the user may be asked.
    failing->status = 2;
    EXPECT_FALSE(failing->openRemoteFile(true));
    EXPECT_FALSE(failing->activate());
}

TEST(MivUrlFileDataTest, OpeningAFileGoesToTheRegisteredOpener)
{
    auto opener = std::make_shared<Opener>();
    // Registered for the whole process, so the last line of the test takes it out again; otherwise
    // later tests would still reach this opener.
    MivFileDataHelpers::registerFileDataOpener(opener);
    const auto folder = MivUrlFileData::createWithURL<Connection>(url("ftp://h/a"));
    // Remote items start as folders. With a working connection doOpen() returns false to let the
    // caller enter the folder, and the opener is not involved.
    EXPECT_FALSE(folder->doOpen()) << "a folder is entered";
    EXPECT_FALSE(opener->opened);

    const auto file = MivUrlFileData::createWithURL<Connection>(url("ftp://h/a.txt"));
    // Needed even though the name ends in ".txt", since the extension does not clear the folder
    // flag a remote item starts with.
    file->setFolder(false);
    EXPECT_TRUE(file->doOpen());
    EXPECT_EQ(opener->opened, file);
    EXPECT_EQ(opener->operation, MivFileDataOpener::kOperationOpen);

    const auto dead = MivUrlFileData::createWithURL<Connection>(url("ftp://h/dead"));
    dead->status = 2;
    // Cleared so that the check below sees this open and not the previous one.
    opener->opened.reset();
    // False has a different meaning here than for the folder above: the connection failed, and the
    // item was handed to the opener all the same.
    EXPECT_FALSE(dead->doOpen());
    EXPECT_EQ(dead->existsAsked, 0) << "a folder that cannot connect is not asked whether it exists";
    EXPECT_EQ(opener->opened, dead);
    MivFileDataHelpers::registerFileDataOpener(nullptr);
}

// Links in a real folder, described to a URL item the way the local item
// will: folder flag through the item's own resource value (links followed),
// link flag, link target and mode from lstat and readlink. The folder-size
// marker, the size text and the permission text must tell a link to a folder
// from a folder and from a link to a file.
TEST(MivUrlFileDataTest, ALinkToAFolderShowsTheLinkMarkerAndAnLPermission)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("folder")));
    {
        // The inner scope closes the file, so its content is written out before the links are
        // made.
        QFile file(dir.filePath(QStringLiteral("file.txt")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("twelve bytes");
    }
    const auto native = [&dir](const char* name) { return plat::Path::toNative(dir.filePath(QString::fromUtf8(name))); };
    // The targets are relative and resolve from the folder that holds the link. "link-to-link"
    // therefore reaches "folder" in two steps.
    ASSERT_EQ(::symlink("folder", native("link-to-folder").constData()), 0);
    ASSERT_EQ(::symlink("link-to-folder", native("link-to-link").constData()), 0);
    ASSERT_EQ(::symlink("file.txt", native("link-to-file").constData()), 0);

    struct Case
    {
        const char* name;
        qint64 sizeAfterMarking;
        const char* sizeText;
        char firstPermChar;
    };
    // The size marker depends on folder and link flags together: both give "<LNK>", folder alone
    // gives "<DIR>". Without the folder flag the size stays that of a new item and its text is
    // empty, even for the file with twelve bytes. The permission letter looks at the link flag
    // first, so a link to a file also gets "l".
    const Case cases[] = {
        {"link-to-folder", MivFileData::kSizeLinkToFolder, "<LNK>", 'l'},
        {"link-to-link", MivFileData::kSizeLinkToFolder, "<LNK>", 'l'},
        {"folder", MivFileData::kSizeFolderNotCounted, "<DIR>", 'd'},
        {"link-to-file", MivFileData::kSizeNewItem, "", 'l'},
        {"file.txt", MivFileData::kSizeNewItem, "", '-'},
    };
    MivFileSizeFormatter sizes;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QString::fromUtf8(c.name));
        const QUrl fileUrl(plat::Path::toFileUrl(path));
        const auto item = MivUrlFileData::createWithURL<MivUrlFileData>(fileUrl, false);
        struct stat info {};
        // lstat describes the link itself. stat would follow it, and S_ISLNK below would not hold
        // for any of the links.
        ASSERT_EQ(::lstat(plat::Path::toNative(path).constData(), &info), 0);
        item->setFolder(item->WSSResourceValueForKey(QStringLiteral("IsDirectoryKey"), fileUrl).toBool());
        // The mask keeps the permission bits and drops the file type: 0120777 for a link becomes
        // 0777. The leading letter must thus come from the folder and link flags.
        item->setPosix(qint64(info.st_mode & 07777));
        if (S_ISLNK(info.st_mode)) {
            QByteArray target(4096, '\0');
            // readlink adds no terminating zero and returns the length, 6 for "folder", so the
            // buffer is cut to it afterwards. A failure returns -1 and is caught by the ASSERT
            // before the cut.
            const ssize_t length = ::readlink(plat::Path::toNative(path).constData(), target.data(), size_t(target.size()));
            ASSERT_GT(length, 0);
            target.truncate(length);
            item->setLink(true);
            item->setLinkPath(plat::Path::fromNative(target));
        }

        // Must follow the folder and link setters, because the marker is chosen from those flags.
        item->updateFolderSizeState();
        EXPECT_EQ(item->size(), c.sizeAfterMarking);
        EXPECT_EQ(sizes.stringForObjectValue(QVariant::fromValue(item->size())), QString::fromUtf8(c.sizeText));
        const PermsDataPtr perms = item->perms();
        ASSERT_TRUE(perms);
        for (qint64 format : {1, 2}) {
            const QString text = MivPermsFormatter::formatPerms(*perms, format);
            ASSERT_FALSE(text.isEmpty());
            EXPECT_EQ(text.left(1).toStdString(), std::string(1, c.firstPermChar)) << text.toStdString();
        }
        EXPECT_EQ(MivPermsFormatter::processPermissions(perms.get()).left(1).toStdString(), std::string(1, c.firstPermChar));
        // The size text is followed by a space, so for the two rows with an empty text the info
        // starts with the space itself.
        EXPECT_TRUE(item->shortInfo().startsWith(QString::fromUtf8(c.sizeText) + QLatin1Char(' ')))
            << item->shortInfo().toStdString();
    }
}


// An item kept as its path keeps it as folder and last part, the folder
// shared with the items made before it from the same folder: whatever the
// spelling, the path it answers is exactly the one it was made from, and
// equality and hashing follow that path alone.
TEST(MivUrlFileDataTest, AKeptPathIsAnsweredAsGiven)
{
    // Spellings that are easy to lose when a path is split or turned into a URL: "#" and "?" that
    // would begin a fragment or query, bytes that are not UTF-8 in the name and in the folder, a
    // trailing and a double slash, and paths whose folder is the root.
    const QList<QString> paths = {
        QStringLiteral("/tmp/folder/plain.txt"),
        QStringLiteral("/tmp/folder/with space, #hash and ?query.tar.gz"),
        plat::Path::fromNative(QByteArray("/tmp/folder/caf\xE9 \xFF.txt")),
        plat::Path::fromNative(QByteArray("/tmp/caf\xE9/na\xEFve")),
        QStringLiteral("/tmp/folder/trailing/"),
        QStringLiteral("/tmp/folder//double"),
        QStringLiteral("/tmp/folder/.hidden"),
        QStringLiteral("/top"),
        QStringLiteral("/"),
    };
    QList<std::shared_ptr<MivUrlFileData>> made;
    for (const QString& path : paths) {
        SCOPED_TRACE(path.toStdString());
        const auto item = MivUrlFileData::createWithPath<MivUrlFileData>(path, false);
        EXPECT_EQ(item->pathKey(), path);
        EXPECT_EQ(item->sourcePath(), path);
        EXPECT_EQ(item->name(), plat::PathString::lastPathComponent(path));
        EXPECT_EQ(item->fileURL().toString(QUrl::FullyEncoded), plat::Path::toFileUrl(path));
        EXPECT_EQ(item->hidden(), plat::PathString::lastPathComponent(path).startsWith(QLatin1Char('.')));
        made.append(item);
    }
    // Made again in another order, so no folder text is shared with the first.
    for (qsizetype i = paths.size() - 1; i >= 0; --i) {
        SCOPED_TRACE(paths[i].toStdString());
        const auto again = MivUrlFileData::createWithPath<MivUrlFileData>(paths[i], false);
        // Each new item is compared with all nine earlier ones in both directions. It may equal
        // only the one from the same path, so neighbours in the same folder must not be mixed up.
        for (qsizetype j = 0; j < paths.size(); ++j) {
            EXPECT_EQ(again->isEqual(made[j].get()), i == j) << paths[j].toStdString();
            EXPECT_EQ(made[j]->isEqual(again.get()), i == j) << paths[j].toStdString();
        }
        EXPECT_EQ(again->hash(), made[i]->hash());
    }
    // A path that follows the name is kept whole before the name changes.
    made[1]->setName(QStringLiteral("renamed.txt"));
    EXPECT_EQ(made[1]->name(), QStringLiteral("renamed.txt"));
    EXPECT_EQ(made[1]->pathKey(), paths[1]);
    EXPECT_EQ(made[1]->fileURL().toString(QUrl::FullyEncoded), plat::Path::toFileUrl(paths[1]));
    // A fresh item from the original path still equals the renamed one and hashes alike, so the
    // changed name plays no part in either.
    const auto sameAsRenamed = MivUrlFileData::createWithPath<MivUrlFileData>(paths[1], false);
    EXPECT_TRUE(sameAsRenamed->isEqual(made[1].get()));
    EXPECT_EQ(sameAsRenamed->hash(), made[1]->hash());
    // A new path drops the old parts.
    made[0]->setFileURL(plat::Path::toFileQUrl(QStringLiteral("/elsewhere/other.md")));
    EXPECT_EQ(made[0]->pathKey(), QStringLiteral("/elsewhere/other.md"));
    EXPECT_EQ(made[0]->name(), QStringLiteral("other.md"));
    EXPECT_EQ(made[0]->extension(), QStringLiteral("md"));
}

// Readers of a listed item's path never see it change while another thread
// renames the item (the path is kept whole before the name changes).
TEST(MivUrlFileDataTest, APathFollowingTheNameHoldsWhileTheNameChanges)
{
    const QString path = QStringLiteral("/tmp/folder/first.txt");
    for (int round = 0; round < 50; ++round) {
        // A fresh item each round, because the first setName is the moment the path stops
        // following the name. Later renames of the same item would not pass through that step
        // again.
        const auto item = MivUrlFileData::createWithPath<MivUrlFileData>(path, false);
        // Atomic because the reader thread sets it; the result is asserted after the join, on the
        // test's own thread.
        std::atomic<bool> wrong{false};
        mivtest::TestThread reader([&] {
            for (int i = 0; i < 200; ++i) {
                if (item->pathKey() != path || item->sourcePath() != path)
                    wrong = true;
            }
        });
        for (int i = 0; i < 20; ++i)
            item->setName(QStringLiteral("name-%1").arg(i));
        // The reader uses item, path and wrong by reference, so it has to end before they go out
        // of scope.
        reader.join();
        EXPECT_FALSE(wrong.load());
        EXPECT_EQ(item->pathKey(), path);
        EXPECT_EQ(item->fileURL().toString(QUrl::FullyEncoded), plat::Path::toFileUrl(path));
    }
}

TEST(MivUrlFileDataTest, AnItemMadeFromItsPathIsTheItemOfItsFileURL)
{
    // The literal "%" must be escaped in the URL, or the characters after it would be read as part
    // of an escape.
    const QList<QString> paths = {
        QStringLiteral("/tmp/plain.txt"),
        QStringLiteral("/tmp/with space, #hash and ?query%.tar.gz"),
        plat::Path::fromNative(QByteArray("/tmp/caf\xE9/na\xEFve")),
        QStringLiteral("/"),
    };
    for (const QString& path : paths) {
        SCOPED_TRACE(path.toStdString());
        const QUrl fileURL = plat::Path::toFileQUrl(path);
        const auto fromPath = MivUrlFileData::createWithPath<MivUrlFileData>(path);
        const auto fromURL = MivUrlFileData::createWithURL<MivUrlFileData>(fileURL);
        // Equality is asked in both directions, since one item began with a path and the other
        // with a URL, and neither origin may change the answer.
        EXPECT_TRUE(fromPath->isEqual(fromURL.get()));
        EXPECT_TRUE(fromURL->isEqual(fromPath.get()));
        EXPECT_EQ(fromPath->hash(), fromURL->hash());
        for (const auto& item : {fromPath, fromURL}) {
            EXPECT_EQ(item->pathKey(), path);
            EXPECT_EQ(item->sourcePath(), path);
            EXPECT_EQ(item->name(), plat::PathString::lastPathComponent(path));
            // For the item made from a path this is the call that builds the URL; the repeated
            // call further down must return an equal one.
            EXPECT_EQ(item->fileURL(), fileURL);
            EXPECT_EQ(item->fileURL().toString(QUrl::FullyEncoded), plat::Path::toFileUrl(path));
            EXPECT_EQ(item->fileURL(), fileURL) << "the URL built on first request is kept";
            EXPECT_TRUE(item->description().contains(plat::Path::toFileUrl(path)));
        }
        EXPECT_EQ(fromPath->extension(), fromURL->extension());
        EXPECT_EQ(fromPath->displayName(), fromURL->displayName());
    }

    // A text that spells the escapes of "é" names the same file as "é".
    const auto spelled = MivUrlFileData::createWithPath<MivUrlFileData>(QStringLiteral("/tmp/") + QChar(0xDCC3) + QChar(0xDCA9), false);
    const auto decoded = MivUrlFileData::createWithPath<MivUrlFileData>(QStringLiteral("/tmp/") + QChar(0x00E9), false);
    // 0xDCC3 and 0xDCA9 are 0xDC00 plus the bytes C3 and A9, the UTF-8 form of U+00E9. Both texts
    // lead to the same file URL, so the items are equal and even answer the same path.
    EXPECT_TRUE(spelled->isEqual(decoded.get()));
    EXPECT_EQ(spelled->pathKey(), decoded->pathKey());

    const auto relative = MivUrlFileData::createWithPath<MivUrlFileData>(QStringLiteral("rel/x"), false);
    // The expected key is computed by sending the text to a file URL and back, so the test does
    // not fix what a relative path turns into.
    EXPECT_EQ(relative->pathKey(), plat::Path::fromFileUrl(plat::Path::toFileUrl(QStringLiteral("rel/x"))))
        << "a relative path is taken as its file URL takes it";
}

TEST(MivUrlFileDataTest, OtherSpellingsOfFileURLsAreKeptAsGiven)
{
    const auto plain = MivUrlFileData::createWithPath<MivUrlFileData>(QStringLiteral("/tmp/x"), false);
    // All three point at "/tmp/x" but carry a host, a query or a fragment. A path alone cannot
    // hold those parts, so the item must keep the given URL, while pathKey() and name() still come
    // from the path.
    for (const char* text : {"file://localhost/tmp/x", "file:///tmp/x?q=1", "file:///tmp/x#top"}) {
        SCOPED_TRACE(text);
        const QUrl given = url(text);
        const auto item = MivUrlFileData::createWithURL<MivUrlFileData>(given, false);
        EXPECT_EQ(item->fileURL(), given);
        EXPECT_EQ(item->fileURL().toString(QUrl::FullyEncoded), given.toString(QUrl::FullyEncoded));
        EXPECT_EQ(item->pathKey(), QStringLiteral("/tmp/x"));
        EXPECT_EQ(item->name(), QStringLiteral("x"));
        EXPECT_FALSE(item->isEqual(plain.get())) << "items compare by their URL text";
        EXPECT_FALSE(plain->isEqual(item.get()));
        // Two items with the same unusual spelling are equal, so such URLs differ from the plain
        // path but not from each other.
        EXPECT_TRUE(item->isEqual(MivUrlFileData::createWithURL<MivUrlFileData>(given, false).get()));
    }
}

TEST(MivUrlFileDataTest, ANewURLReplacesThePathAndTheName)
{
    const auto item = MivUrlFileData::createWithPath<MivUrlFileData>(QStringLiteral("/tmp/a.txt"));
    // Asking for the URL first makes the item build it from the path. If setFileURL left that one
    // in place, the fileURL() check after the change would see it.
    ASSERT_EQ(item->fileURL(), plat::Path::toFileQUrl(QStringLiteral("/tmp/a.txt")));
    item->setFileURL(url("sftp://h/home/b.md"));
    EXPECT_EQ(item->name(), QStringLiteral("b.md"));
    EXPECT_EQ(item->pathKey(), QStringLiteral("sftp://h/home/b.md"));
    EXPECT_EQ(item->fileURL(), url("sftp://h/home/b.md"));
    // Going back to a local URL must switch the key from URL text to a plain path again, with
    // nothing left of the server address.
    item->setFileURL(plat::Path::toFileQUrl(QStringLiteral("/tmp/c")));
    EXPECT_EQ(item->name(), QStringLiteral("c"));
    EXPECT_EQ(item->pathKey(), QStringLiteral("/tmp/c"));
    EXPECT_EQ(item->fileURL(), plat::Path::toFileQUrl(QStringLiteral("/tmp/c")));
    EXPECT_TRUE(item->isEqual(MivUrlFileData::createWithPath<MivUrlFileData>(QStringLiteral("/tmp/c"), false).get()));
}

} // namespace
