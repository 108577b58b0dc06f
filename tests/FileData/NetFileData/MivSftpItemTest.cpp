#include "FileData/Extensions/UrlParameters.h"
#include "FileData/MivErrorPresenter.h"
#include "FileData/MivExec.h"
#include "FileData/MivFileDataManager.h"
#include "FileData/MivListFilesParams.h"
#include "FileData/NetFileData/MivFtpFileData.h"
#include "FileData/NetFileData/MivServiceData.h"
#include "FileData/NetFileData/MivSshFileData.h"
#include "FileData/NetFileData/SftpTestSupport.h"
#include "FileData/RootFileData/MivNetworkRootData.h"
#include "FileData/Transfer/MivCopyContext.h"
#include "platform/Path.h"
#include "support/PresentedErrors.h"
#include "support/ScopedTmpfs.h"
#include "support/WaitUntil.h"
#include "support/TestThread.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <libssh2.h>

#include <condition_variable>
#include <csignal>
#include <limits>
#include <mutex>
#include <sys/statvfs.h>
#include <thread>
#include <vector>

using sftptest::serverBytes;
using sftptest::writeAll;

namespace {

QUrl url(const char* text) { return QUrl(QString::fromUtf8(text), QUrl::StrictMode); }

std::shared_ptr<MivSshFileData> itemFor(const QUrl& address)
{
    return std::dynamic_pointer_cast<MivSshFileData>(MivFileDataManager::remoteFileDataForURL(address, false));
}

MivConnectionDescriptorPtr descriptor(const QVariantMap& values)
{
    return std::make_shared<MivConnectionDescriptor>(values);
}

// --- Without a server ---

TEST(MivSftpItemOffline, TheFactoryMakesSftpItemsWithTheirSettings)
{
    const auto plain = itemFor(url("ssh://u@h.test:2222/data"));
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->timeoutValue(), MivSshFileData::kConnectTimeout);
    EXPECT_TRUE(plain->keysPath().isNull());
    EXPECT_EQ(plain->con(), nullptr);

    // A saved SSH connection without a path starts at the server's root.
    const auto record = MivServiceData::serviceDataForURL(url("ssh://root@h.test"), QStringLiteral(""));
    ASSERT_NE(record, nullptr);
    record->setDescriptor(descriptor(
        {{QStringLiteral("timeout"), QStringLiteral("60")}, {QStringLiteral("keys_path"), QStringLiteral("/keys")}}));
    const auto item =
        std::dynamic_pointer_cast<MivSshFileData>(MivFileDataManager::makeInstanceForServiceData(record, false));
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->fileURL().path(), QStringLiteral("/"));
    EXPECT_EQ(item->serverPath(), QByteArray("/"));
    EXPECT_EQ(item->timeoutValue(), 60);
    EXPECT_EQ(item->keysPath(), QStringLiteral("/keys"));
}

TEST(MivSftpItemOffline, DescriptorTimeOutsAreReadAsWholeSeconds)
{
    const struct
    {
        QVariant value;
        qint64 seconds;
    } cases[] = {
        {QStringLiteral("60"), 60},
        {60, 60},
        {60.7, 60},
        {QStringLiteral(" 45 s"), 45},
        {QStringLiteral("7.9"), 7},
        {QStringLiteral("-5"), -5},
        {QStringLiteral("soon"), 0},
        {QStringLiteral("99999999999999999999"), std::numeric_limits<qint64>::max()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value.toString().toStdString());
        const auto item = itemFor(url("ssh://h.test/"));
        item->setDescriptor(descriptor({{QStringLiteral("timeout"), c.value}}));
        EXPECT_EQ(item->timeoutValue(), c.seconds);
        EXPECT_TRUE(item->keysPath().isNull());
    }
    // No entry keeps the time-out; a descriptor is stored as it is.
    const auto item = itemFor(url("ssh://h.test/"));
    const auto options = descriptor({{QStringLiteral("keys_path"), QStringLiteral("/k")}});
    item->setDescriptor(options);
    EXPECT_EQ(item->timeoutValue(), MivSshFileData::kConnectTimeout);
    EXPECT_EQ(item->descriptor(), options);
}

// The path sent to the server is the URL's path as bytes: a name that is no
// UTF-8 reaches the server unchanged.
TEST(MivSftpItemOffline, TheServerPathIsTheUrlsPathAsBytes)
{
    const struct
    {
        const char* address;
        QByteArray path;
    } cases[] = {
        {"ssh://h.test", "/"},
        {"ssh://h.test/", "/"},
        {"ssh://h.test/data/", "/data/"},
        {"ssh://h.test/a%20b", "/a b"},
        {"ssh://h.test/caf%C3%A9", "/caf\xC3\xA9"},
        {"ssh://h.test/caf%E9", "/caf\xE9"},
        {"ssh://u:p%25w@h.test:22/%25/x", "/%/x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        const auto item = itemFor(url(c.address));
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->serverPath(), c.path);
    }
}

TEST(MivSftpItemOffline, SameConnectionWithinARootNotAcrossRoots)
{
    const auto root = itemFor(url("ssh://u@h.test/"));
    ASSERT_TRUE(root->openRootForOwner(MivNetworkRootData::sharedInstance()));
    ASSERT_NE(root->con(), nullptr);
    // Items made below a root carry its connection; a parent takes it from
    // its child.
    const auto child = itemFor(url("ssh://u@h.test/a"));
    child->setConnection(root->con());
    const auto grandchild = itemFor(url("ssh://u@h.test/a/b"));
    grandchild->setConnection(root->con());
    const auto folder = itemFor(url("ssh://u@h.test/a/b/.."));
    grandchild->updateParentData(folder);
    EXPECT_EQ(folder->con(), root->con());

    const auto other = itemFor(url("ssh://u@h.test/"));
    other->openRootForOwner(MivNetworkRootData::sharedInstance());
    const auto ftp = MivUrlFileData::createWithURL<MivFtpFileData>(url("ftp://u@h.test/"), false);
    const auto unattached = itemFor(url("ssh://u@h.test/"));
    const struct
    {
        const char* what;
        std::shared_ptr<MivSshFileData> a;
        std::shared_ptr<MivRemoteFileData> b;
        bool same;
    } cases[] = {
        {"root and child", root, child, true},
        {"child and grandchild", child, grandchild, true},
        {"two roots on one server", root, other, false},
        {"an FTP item", root, ftp, false},
        {"no connection on either side", unattached, itemFor(url("ssh://u@h.test/")), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.a->checkSameConnectionAs(*c.b), c.same);
        EXPECT_EQ(c.b->checkSameConnectionAs(*c.a), c.same);
    }
}

// Copies, permissions and dates are written to the server; a rename never
// replaces an existing name there.
TEST(MivSftpItemOffline, CapabilitiesOfServerItems)
{
    const auto item = itemFor(url("ssh://h.test/"));
    EXPECT_TRUE(item->copyAllowed());
    EXPECT_TRUE(item->canSetPermissions());
    EXPECT_TRUE(item->canSetModDate());
    EXPECT_FALSE(item->renameOverwriteEnabled());
}

// --- Against sshd ---

class MivSftpItemTest : public sftptest::SftpServerTest
{
protected:
    // A root item for the path, logging in as root with the client key.
    std::shared_ptr<MivSshFileData> rootItem(const QString& path, QVariantMap options = {})
    {
        const auto item = itemFor(rootUrl(path));
        options.insert(QStringLiteral("keys_path"), server().clientKey());
        item->setDescriptor(descriptor(options));
        item->openRootForOwner(MivNetworkRootData::sharedInstance());
        return item;
    }
    std::shared_ptr<MivSshFileData> connectedRoot(const QString& path, const QVariantMap& options = {})
    {
        const auto item = rootItem(path, options);
        plat::Error error;
        EXPECT_EQ(item->connect(false, &error), 0) << error.description().toStdString();
        return item;
    }
    // An item below the root, as a listing makes it.
    static std::shared_ptr<MivSshFileData> childOf(const std::shared_ptr<MivSshFileData>& root, const QString& name)
    {
        const auto child = itemFor(root->suburlForPath(name));
        child->setDescriptor(root->descriptor());
        child->setConnection(root->con());
        child->setParent(root);
        return child;
    }
};

// The connect step runs with 10 s; the item's own time-out follows (none
// for 0); an existence check waits at most 10 s and puts it back.
TEST_F(MivSftpItemTest, TimeOutsAfterConnecting)
{
    ASSERT_TRUE(writeAll(served("file"), "x"));
    const struct
    {
        const char* what;
        QVariantMap options;
        long sessionMs;
        int socketSeconds;
    } cases[] = {
        {"a minute", {{QStringLiteral("timeout"), QStringLiteral("60")}}, 60000, 60},
        {"nothing given", {}, 10000, 10},
        {"none", {{QStringLiteral("timeout"), 0}}, 0, 0},
        {"more than a long wait",
         {{QStringLiteral("timeout"), QStringLiteral("99999999999999999999")}},
         2147483000,
         2147483},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto item = connectedRoot(served(), c.options);
        const MivSshConnectionPtr connection = item->con();
        ASSERT_TRUE(connection && connection->connected());
        EXPECT_EQ(connection->sessionTimeoutMs(), c.sessionMs);
        EXPECT_EQ(connection->socketSendTimeout(), c.socketSeconds);
        EXPECT_EQ(connection->socketReceiveTimeout(), c.socketSeconds);

        EXPECT_TRUE(childOf(item, QStringLiteral("file"))->exists());
        EXPECT_FALSE(childOf(item, QStringLiteral("gone"))->exists());
        EXPECT_EQ(connection->sessionTimeoutMs(), c.sessionMs);
        item->close();
    }
    // New settings reach a connection that runs at once.
    const auto item = connectedRoot(served());
    item->setDescriptor(descriptor({{QStringLiteral("timeout"), 30}}));
    EXPECT_EQ(item->timeoutValue(), 30);
    EXPECT_EQ(item->con()->sessionTimeoutMs(), 30000);
    EXPECT_EQ(item->con()->socketReceiveTimeout(), 30);
}

// A session that went away is set up again by the next existence check.
TEST_F(MivSftpItemTest, ExistsReconnects)
{
    const auto item = connectedRoot(served());
    ASSERT_TRUE(item->active());
    item->con()->disconnect();
    EXPECT_FALSE(item->active());
    EXPECT_TRUE(item->exists());
    EXPECT_TRUE(item->active());

    // Opening (entering the folder) sets the session up first.
    item->con()->disconnect();
    item->doOpen();
    EXPECT_TRUE(item->active());

    const auto elsewhere = rootItem(served());
    EXPECT_TRUE(elsewhere->activate());
    EXPECT_TRUE(elsewhere->active());
    EXPECT_EQ(elsewhere->fileOwner(), MivNetworkRootData::sharedInstance());
    EXPECT_NE(elsewhere->con(), item->con());
}

// The items of a root that all find their connection down at once (a panel
// loading, a copy, an existence check) set it up once between them: none
// sees a session still being built, none tears down another's.
TEST_F(MivSftpItemTest, ItemsOfOneRootReconnectTogether)
{
    ASSERT_TRUE(writeAll(served("file"), "x"));
    const auto root = connectedRoot(served());
    const MivSshConnectionPtr connection = root->con();
    constexpr int kWorkers = 4;
    QList<std::shared_ptr<MivSshFileData>> items;
    for (int i = 0; i < kWorkers; ++i)
        items.append(childOf(root, QStringLiteral("file")));
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(connection->disconnect());
        std::atomic<int> waiting{kWorkers};
        std::atomic<int> found{0};
        std::vector<mivtest::TestThread> workers;
        for (const auto& item : items) {
            workers.emplace_back([&, item] {
                for (--waiting; waiting.load() > 0;)
                    std::this_thread::yield();
                if (item->exists())
                    ++found;
            });
        }
        for (auto& worker : workers)
            worker.join();
        EXPECT_EQ(found.load(), kWorkers);
        EXPECT_TRUE(connection->connected());
    }
}

// Holds the host-key question until the test lets it go, then trusts.
class HeldHostKeyQuestion : public sftptest::TrustingGuiHandler
{
public:
    HostKeyAnswer askAboutUnknownHostKey(const QString& message, const QString& info) override
    {
        std::unique_lock lock(m_held);
        m_asked = true;
        m_changed.notify_all();
        EXPECT_TRUE(m_changed.wait_for(lock, mivtest::TestThread::kDefaultLimit, [this] { return m_released; }));
        lock.unlock();
        return TrustingGuiHandler::askAboutUnknownHostKey(message, info);
    }
    void waitUntilAsked()
    {
        std::unique_lock lock(m_held);
        ASSERT_TRUE(m_changed.wait_for(lock, mivtest::TestThread::kDefaultLimit, [this] { return m_asked; }));
    }
    void release()
    {
        std::lock_guard lock(m_held);
        m_released = true;
        m_changed.notify_all();
    }

private:
    std::mutex m_held;
    std::condition_variable m_changed;
    bool m_asked = false;
    bool m_released = false;
};

// Closing the root while a worker sets its connection up (here: the user
// still reads the host-key question) waits for the set-up and closes what
// it built, instead of freeing the session under it.
TEST_F(MivSftpItemTest, ACloseDuringASetUpWaitsForIt)
{
    QFile::remove(QDir::homePath() + QStringLiteral("/.ssh/known_hosts"));
    const auto question = std::make_shared<HeldHostKeyQuestion>();
    MivFileDataHelpers::registerFileDataGuiHandler(question);
    const auto root = rootItem(served());
    const MivSshConnectionPtr connection = root->con();
    plat::Error error;
    bool connected = false;
    mivtest::TestThread setUp([&] { connected = root->reconnectWithTimeout(MivSshFileData::kConnectTimeout, &error); });
    question->waitUntilAsked();
    mivtest::TestThread closer([&] { root->close(); });
    // Only a wrong close could finish now; a right one waits until the
    // question is answered.
    EXPECT_FALSE(mivtest::waitUntil([&] { return root->con() == nullptr; }, std::chrono::milliseconds(200)));
    question->release();
    setUp.join();
    closer.join();
    EXPECT_TRUE(connected) << error.description().toStdString();
    EXPECT_FALSE(connection->connected());
    EXPECT_EQ(root->con(), nullptr);
    EXPECT_EQ(question->hostKeyQuestions.size(), 1);
}

TEST_F(MivSftpItemTest, PasswordsRefusedAskedForAndMovedIntoTheUrl)
{
    QString why;
    const auto account = mivtest::SshTestAccount::acquire(&why);
    if (!account)
        GTEST_SKIP() << why.toStdString();
    mivtest::PresentedErrors presented;
    const auto item = [&](const QString& password) {
        const auto made = itemFor(server().url(account->user(), password));
        // A key the server refuses: the password decides.
        made->setDescriptor(descriptor({{QStringLiteral("keys_path"), server().strangerKey()}}));
        made->openRootForOwner(MivNetworkRootData::sharedInstance());
        return made;
    };

    // Interactive: the credentials are asked for, and nothing is shown.
    plat::Error error;
    EXPECT_EQ(item(QStringLiteral("wrong"))->connect(true, &error), 1);
    EXPECT_TRUE(error.isNull()) << error.description().toStdString();
    EXPECT_TRUE(presented.errors().isEmpty());
    // Not interactive: the refusal is the answer, handed back or shown.
    EXPECT_EQ(item(QStringLiteral("wrong"))->connect(false, &error), 2);
    EXPECT_EQ(error.code(), LIBSSH2_ERROR_AUTHENTICATION_FAILED);
    EXPECT_TRUE(presented.errors().isEmpty());
    EXPECT_EQ(item(QStringLiteral("wrong"))->connect(false, nullptr), 2);
    ASSERT_EQ(presented.errors().size(), 1);
    EXPECT_EQ(presented.errors().first().code(), LIBSSH2_ERROR_AUTHENTICATION_FAILED);
    EXPECT_FALSE(presented.errors().first().description().contains(QStringLiteral("wrong")));

    // The user types the password: it moves from the connection into the
    // item's URL, and reaches the other items of the connection.
    const auto root = item(QString());
    const auto sibling = itemFor(server().url(account->user()));
    sibling->setConnection(root->con());
    {
        std::lock_guard lock(m_handler->mutex);
        m_handler->answers.push_back({account->user(), account->password(), false, false});
    }
    MivFileDataManager::connectRemoteFile(root);
    EXPECT_TRUE(root->active());
    ASSERT_EQ(m_handler->prompts.size(), 1);
    EXPECT_EQ(m_handler->prompts.first().realm, QStringLiteral("ssh://127.0.0.1:%1/").arg(server().port()));
    EXPECT_EQ(UrlParameters::passwordByReplacingPercentEscapes(root->fileURL()), account->password());
    EXPECT_TRUE(root->con()->loggedPassword().isEmpty());
    EXPECT_EQ(UrlParameters::passwordByReplacingPercentEscapes(sibling->fileURL()), account->password());
    EXPECT_EQ(presented.errors().size(), 1);
    EXPECT_FALSE(root->description().contains(account->password()));
}

// The password moves into the URL as it is: a "%" in it is no escape.
TEST_F(MivSftpItemTest, ALoggedPasswordMovesIntoTheUrlAsItIs)
{
    const auto item = connectedRoot(served());
    const auto other = itemFor(rootUrl(served()));
    const QString password = QStringLiteral("50%41 off:@/?");
    item->con()->setLoggedPassword(password);
    ASSERT_TRUE(item->reconnect());
    EXPECT_EQ(UrlParameters::passwordByReplacingPercentEscapes(item->fileURL()), password);
    EXPECT_EQ(item->fileURL().path(), served());
    EXPECT_TRUE(item->con()->loggedPassword().isEmpty());
    // Only the item's own connection hands its password over.
    const MivSshConnectionPtr foreign = connectRoot();
    ASSERT_TRUE(foreign);
    foreign->setLoggedPassword(QStringLiteral("not mine"));
    ASSERT_TRUE(other->reconnect(foreign, MivSshFileData::kConnectTimeout, nullptr));
    EXPECT_TRUE(UrlParameters::passwordByReplacingPercentEscapes(other->fileURL()).isEmpty());
    EXPECT_EQ(foreign->loggedPassword(), QStringLiteral("not mine"));
}

// Abandoning the host-key question ends the connect step without an alert
// and without a credentials question.
TEST_F(MivSftpItemTest, AnAbandonedHostKeyQuestionFailsQuietly)
{
    QFile::remove(QDir::homePath() + QStringLiteral("/.ssh/known_hosts"));
    const auto cancelling = std::make_shared<factorytest::FakeGuiHandler>();
    MivFileDataHelpers::registerFileDataGuiHandler(cancelling);
    mivtest::PresentedErrors presented;
    const auto item = rootItem(served());
    EXPECT_EQ(MivFileDataManager::connectRemoteFile(item), MivFileDataManager::kConnectFailed);
    EXPECT_FALSE(item->active());
    EXPECT_EQ(cancelling->hostKeyQuestions.size(), 1);
    EXPECT_TRUE(cancelling->prompts.isEmpty());
    EXPECT_TRUE(presented.errors().isEmpty());
}

// A copy holds the connection blocked: closing the root keeps it, the last
// unblock closes it.
TEST_F(MivSftpItemTest, ClosingWhileACopyHoldsTheConnection)
{
    const auto root = connectedRoot(served());
    const auto child = childOf(root, QStringLiteral("file"));
    const MivSshConnectionPtr connection = root->con();
    child->setBlocked(true);
    child->setBlocked(true);
    root->close();
    EXPECT_TRUE(connection->connected());
    EXPECT_EQ(root->con(), connection);
    EXPECT_TRUE(connection->shouldClose());

    child->setBlocked(false);
    EXPECT_TRUE(connection->connected()) << "one user still holds it";
    child->setBlocked(false);
    EXPECT_FALSE(connection->connected());
    EXPECT_EQ(child->con(), nullptr);
    EXPECT_EQ(connection->blockCount(), 0);
    // An unblock without a block leaves the count at 0.
    root->setBlocked(false);
    EXPECT_EQ(connection->blockCount(), 0);
}

// The GUI thread ends operations and closes panels: it never waits for a
// worker that is in the middle of a request on the connection.
TEST_F(MivSftpItemTest, TheGuiThreadNeverWaitsForTheConnection)
{
    const auto root = connectedRoot(served());
    const auto child = childOf(root, QStringLiteral("file"));
    const MivSshConnectionPtr connection = root->con();
    {
        plat::RecursiveMutexLock busy(connection->lock());
        MivExec::runOnMainThread([&] { child->setBlocked(true); });
        EXPECT_EQ(connection->blockCount(), 1);
        MivExec::runOnMainThread([&] { child->setBlocked(false); });
        EXPECT_EQ(connection->blockCount(), 0);
        MivExec::runOnMainThread([&] { root->close(); });
        EXPECT_TRUE(connection->connected());
    }
    EXPECT_TRUE(mivtest::waitUntil([&] { return root->con() == nullptr; }));
    EXPECT_FALSE(connection->connected());
}

// An operation's own connection goes with its context; the browsing items'
// connection stays.
TEST_F(MivSftpItemTest, CopyContextsCloseOnlyTheirOwnConnection)
{
    ASSERT_TRUE(writeAll(served("file"), "x"));
    const auto root = connectedRoot(served());
    const auto file = childOf(root, QStringLiteral("file"));
    const auto context = [&](const MivSshConnectionPtr& connection, const MivFileDataPtr& object) {
        auto made = MivCopyContext::create();
        made->setValue(QStringLiteral("connection"), QVariant::fromValue(connection));
        if (object)
            made->setValue(QStringLiteral("object"), QVariant::fromValue(object));
        return made;
    };

    const MivSshConnectionPtr own = connectRoot();
    ASSERT_TRUE(own);
    // The operation's connection answers for it while the browsing one is
    // down.
    root->con()->disconnect();
    const auto withOwn = context(own, file);
    EXPECT_TRUE(file->checkExistWithContext(withOwn));
    file->closeContext(withOwn);
    EXPECT_FALSE(own->connected());
    EXPECT_FALSE(withOwn->values().contains(QStringLiteral("connection")));

    ASSERT_TRUE(root->reconnect());
    const auto shared = context(root->con(), file);
    file->closeContext(shared);
    EXPECT_TRUE(root->con()->connected());
    EXPECT_FALSE(shared->values().contains(QStringLiteral("connection")));

    const MivSshConnectionPtr lone = connectRoot();
    file->closeContext(context(lone, nullptr));
    EXPECT_FALSE(lone->connected());
}

// The volume sizes are the server's statvfs figures of the folder; the GUI
// thread never waits for them.
TEST_F(MivSftpItemTest, VolumeSizesAreTheServersFigures)
{
    const QString volume = served(QStringLiteral("volume"));
    mivtest::ScopedTmpfs tmpfs(volume, QStringLiteral("8M"));
    if (!tmpfs.mounted())
        GTEST_SKIP() << tmpfs.whyNot();
    ASSERT_TRUE(writeAll(volume + QStringLiteral("/some"), QByteArray(1024 * 1024, 's')));
    struct statvfs st
    {};
    ASSERT_EQ(::statvfs(plat::Path::toNative(volume).constData(), &st), 0);
    const qint64 unit = qint64(st.f_frsize);
    const qint64 size = qint64(st.f_blocks) * unit;
    const qint64 free = qint64(st.f_bfree) * unit;
    const qint64 available = qint64(st.f_bavail) * unit;
    ASSERT_EQ(size, 8 * 1024 * 1024);

    const auto item = connectedRoot(volume);
    EXPECT_EQ(item->fileSystemSize(), -1);
    const std::shared_ptr<IMivVolumeInfo> info = item->resolveVolumeInfo();
    ASSERT_EQ(info.get(), static_cast<IMivVolumeInfo*>(item.get()));
    EXPECT_EQ(info->fileSystemSize(), size);
    EXPECT_EQ(info->fileSystemFreeSize(), free);
    EXPECT_EQ(info->fileSystemAvailableSize(), available);

    // Asked on the GUI thread while the server does not answer: the known
    // sizes come back at once, the new ones once the server goes on.
    ASSERT_TRUE(QFile::remove(volume + QStringLiteral("/some")));
    const QList<pid_t> children = server().sessionProcesses();
    for (const pid_t child : children)
        ::kill(child, SIGSTOP);
    qint64 shown = 0;
    MivExec::runOnMainThread([&] { shown = item->resolveVolumeInfo()->fileSystemFreeSize(); });
    for (const pid_t child : children)
        ::kill(child, SIGCONT);
    EXPECT_EQ(shown, free);
    EXPECT_TRUE(mivtest::waitUntil([&] { return item->fileSystemFreeSize() == free + 1024 * 1024; }));
    EXPECT_EQ(item->fileSystemSize(), size);

    // A folder the server cannot measure has no figures, and neither has a
    // closed item.
    const auto missing = childOf(item, QStringLiteral("gone"));
    missing->refreshVolumesInfo();
    EXPECT_EQ(missing->fileSystemSize(), -1);
    EXPECT_EQ(missing->fileSystemAvailableSize(), -1);
    item->close();
    EXPECT_EQ(item->fileSystemSize(), -1);
    EXPECT_EQ(item->fileSystemFreeSize(), -1);
}

} // namespace
