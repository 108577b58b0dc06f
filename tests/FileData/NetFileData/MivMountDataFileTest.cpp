#include "FileData/Local/MivLocalFileData.h"
#include "FileData/Local/SystemFixture.h"
#include "FileData/MivFileDataManager.h"
#include "FileData/MivFileUtils.h"
#include "FileData/MivListFilesParams.h"
#include "FileData/NetFileData/MivAfpFileData.h"
#include "FileData/NetFileData/MivNetworkFileData.h"
#include "FileData/NetFileData/MivServiceData.h"
#include "FileData/NetFileData/MivSmbFileData.h"
#include "FileData/keyring/Keyring.h"
#include "platform/Error.h"
#include "platform/Path.h"
#include "platform/ShareMounter.h"
#include "support/RerunAsNobody.h"
#include "support/ScopedTmpfs.h"
#include "support/TestServerTools.h"
#include "support/TestThread.h"

#include <QDir>

#include <gtest/gtest.h>

#include <thread>

namespace {

QUrl url(const char* text) { return QUrl(QString::fromUtf8(text), QUrl::StrictMode); }

TEST(MivMountDataFileTest, ShareURLsLeaveOutTheDefaultPort)
{
    struct Case
    {
        const char* given;
        const char* made;
    };
    const Case cases[] = {
        {"smb://host:445/share/", "smb://host/share"},
        {"afp://host:548/share", "afp://host/share"},
        {"smb://host:1445/share/", "smb://host:1445/share/"},
        {"smb://host/share/a/", "smb://host/share/a/"},
        // The bare server loses its "/"; another port than the default
        // stays (it would name another server).
        {"smb://host:1445/", "smb://host:1445"},
        {"smb://host/", "smb://host"},
        {"smb://bob:p%40ss@host:445/s%20t", "smb://bob:p%40ss@host/s%20t"},
        // 445 is no default for AFP.
        {"afp://host:445/v", "afp://host:445/v"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given);
        const MivFileDataPtr item = MivFileDataManager::remoteFileDataForURL(url(c.given), false);
        const auto* share = dynamic_cast<const MivMountDataFile*>(item.get());
        ASSERT_NE(share, nullptr);
        EXPECT_EQ(share->fileURL().toString(QUrl::FullyEncoded), QString::fromUtf8(c.made));
    }
}

TEST(MivMountDataFileTest, ThePathSplitsIntoShareAndSubPath)
{
    struct Case
    {
        const char* given;
        const char* sharePoint;
        const char* subPath;
    };
    const Case cases[] = {
        {"smb://h/share/a/b", "share", "a/b"},
        {"smb://h/share", "share", ""},
        {"smb://h/share/", "share", ""},
        {"smb://h", "", ""},
        {"afp://h/pub%20lic/x%20y/", "pub lic", "x y"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given);
        const auto item =
            std::dynamic_pointer_cast<MivMountDataFile>(MivFileDataManager::remoteFileDataForURL(url(c.given), false));
        ASSERT_TRUE(item);
        EXPECT_EQ(item->sharePoint(), QString::fromUtf8(c.sharePoint));
        EXPECT_EQ(item->subPath(), QString::fromUtf8(c.subPath));
        EXPECT_FALSE(item->active());
        // Unconnected, nothing is forwarded.
        EXPECT_TRUE(item->realPath().isEmpty());
        QList<MivFileDataPtr> listed;
        EXPECT_FALSE(item->listElementsToArray(listed, MivListFilesParams(std::nullopt, true), {}, nullptr));
        EXPECT_EQ(item->createChild(QStringLiteral("x"), false), nullptr);
    }
}

// A recorded machine whose GVfs mount is a real tmpfs holding one share
// folder, and a mounter that answers that folder in the place of GVfs,
// recording what it was asked.
class MountedShareTest : public ::testing::Test
{
protected:
    static inline const QString kFolderName =
        QStringLiteral("smb-share:port=4455,server=127.0.0.1,share=share,user=root");
    static inline const QString kHost = QStringLiteral("smb://root@127.0.0.1:4455/share/");

    void SetUp() override
    {
        m_tmpfs = std::make_unique<mivtest::ScopedTmpfs>(m_system.gvfsFolder());
        if (!m_tmpfs->mounted())
            GTEST_SKIP() << m_tmpfs->whyNot();
        m_folder = m_system.gvfsFolder() + QLatin1Char('/') + kFolderName;
        ASSERT_TRUE(QDir().mkpath(m_folder + QStringLiteral("/sub/deeper")));
        ASSERT_TRUE(mivtest::writeTestFile(m_folder + QStringLiteral("/sub/a.txt"), "a"));
        ASSERT_NO_FATAL_FAILURE(m_system.setGvfsDevice(systemtest::RecordedSystem::deviceOf(m_system.gvfsFolder())));
        m_previous = MivMountDataFile::setMounterForTesting(
            [this](const QUrl& mountURL, const plat::ShareMounter::Credentials& credentials, plat::Error* error) {
                ++mounts;
                askedURL = mountURL;
                asked = credentials;
                if (failure) {
                    plat::Error::assign(error, *failure);
                    return QString();
                }
                return answer.isNull() ? m_folder : answer;
            });
    }
    void TearDown() override
    {
        if (m_tmpfs && m_tmpfs->mounted())
            MivMountDataFile::setMounterForTesting(m_previous);
    }

    std::shared_ptr<MivMountDataFile> share(const char* text) const
    {
        return std::dynamic_pointer_cast<MivMountDataFile>(MivFileDataManager::remoteFileDataForURL(url(text), false));
    }

    systemtest::RecordedSystem m_system;
    std::unique_ptr<mivtest::ScopedTmpfs> m_tmpfs;
    QString m_folder;
    MivMountDataFile::Mounter m_previous;

    int mounts = 0;
    QUrl askedURL;
    plat::ShareMounter::Credentials asked;
    std::optional<plat::Error> failure;
    QString answer;
};

TEST_F(MountedShareTest, ConnectBrowsesTheFolderAndKeysItemsByTheServerAddress)
{
    const auto item = share("smb://root:se%2Fcret@127.0.0.1:4455/share/sub");
    ASSERT_TRUE(item);
    plat::Error error;
    ASSERT_EQ(item->connect(false, &error), 0) << error.description().toStdString();
    EXPECT_TRUE(item->active());
    // The share itself is mounted, with the password only in the credentials.
    EXPECT_EQ(askedURL.toString(QUrl::FullyEncoded), QStringLiteral("smb://root@127.0.0.1:4455/share"));
    EXPECT_EQ(asked.user, QStringLiteral("root"));
    EXPECT_EQ(asked.password, QStringLiteral("se/cret"));
    // The item now answers to the address the volume reports, and browses
    // the folder below the share.
    EXPECT_EQ(item->fileURL().toString(QUrl::FullyEncoded), kHost);
    EXPECT_EQ(item->realPath(), m_folder + QStringLiteral("/sub"));
    EXPECT_EQ(item->pathKey(), QStringLiteral("smb://root@127.0.0.1:4455/share/sub"));
    EXPECT_TRUE(item->isLocalFile());

    QList<MivFileDataPtr> listed;
    ASSERT_TRUE(item->listElementsToArray(listed, MivListFilesParams(std::nullopt, true), {}, &error));
    QStringList names;
    for (const MivFileDataPtr& child : listed) {
        names.append(child->name());
        EXPECT_EQ(child->parent(), item) << child->name().toStdString();
        EXPECT_TRUE(std::dynamic_pointer_cast<MivLocalFileData>(child)->remote());
    }
    names.sort();
    EXPECT_EQ(names, (QStringList{QStringLiteral("a.txt"), QStringLiteral("deeper")}));

    // Keys of items on the volume: the share's folder becomes the server
    // address, whatever lies outside is left alone.
    struct Case
    {
        QString path;
        QString key;
    };
    const Case keys[] = {
        {m_folder, kHost},
        {m_folder + QStringLiteral("/sub/a.txt"), QStringLiteral("smb://root@127.0.0.1:4455/share/sub/a.txt")},
        {m_folder + QStringLiteral("-other/x"), m_folder + QStringLiteral("-other/x")},
        {QStringLiteral("/etc/hosts"), QStringLiteral("/etc/hosts")},
    };
    for (const Case& c : keys) {
        SCOPED_TRACE(c.path.toStdString());
        const MivFileDataPtr local = MivFileDataManager::makeFreshInstanceForString(c.path, false);
        ASSERT_TRUE(local);
        EXPECT_EQ(item->pathKeyForData(*local), c.key);
    }

    // A new file goes below the folder and hangs below the item's owner.
    const MivFileDataPtr made = item->createChild(QStringLiteral("new.txt"), false);
    ASSERT_TRUE(made);
    EXPECT_EQ(made->sourcePath(), m_folder + QStringLiteral("/sub/new.txt"));
}

TEST_F(MountedShareTest, ClosingForgetsTheVolumeAndConnectMountsAgain)
{
    const auto item = share("smb://root:pw@127.0.0.1:4455/share");
    ASSERT_EQ(item->connect(false, nullptr), 0);
    ASSERT_EQ(mounts, 1);
    item->close();
    EXPECT_FALSE(item->active());
    EXPECT_EQ(item->base(), nullptr);
    // Nothing was unmounted: the folder is still there.
    EXPECT_TRUE(QFileInfo(m_folder).isDir());
    ASSERT_EQ(item->connect(false, nullptr), 0);
    EXPECT_EQ(mounts, 2);
    EXPECT_TRUE(item->active());
}

TEST_F(MountedShareTest, APasswordComesFromTheUrlElseTheKeyringElseNone)
{
    const auto keyring = Keyring::sharedKeyring();
    const QUrl kept = url("smb://root:kept@127.0.0.1:4455");
    ASSERT_TRUE(keyring->addPasswordForURL(kept));
    struct Case
    {
        const char* share;
        std::optional<QString> password;
    };
    const Case cases[] = {
        {"smb://root:given@127.0.0.1:4455/share", QStringLiteral("given")},
        {"smb://root@127.0.0.1:4455/share", QStringLiteral("kept")},
        // Another user of the server has no entry: anonymous.
        {"smb://guest@127.0.0.1:4455/share", std::nullopt},
        {"smb://127.0.0.1:4455/share", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.share);
        asked = {};
        ASSERT_EQ(share(c.share)->connect(false, nullptr), 0);
        EXPECT_EQ(asked.password, c.password);
    }
    EXPECT_TRUE(keyring->removePasswordForURL(kept));
}

TEST_F(MountedShareTest, APlaceSavesThePathOfTheShareTheSystemMounted)
{
    const MivServiceDataPtr record =
        MivServiceData::serviceDataForURL(url("smb://root:pw@127.0.0.1:4455/share/sub"), QString());
    ASSERT_TRUE(record);
    const auto place = record->createNetworkFileData();
    ASSERT_TRUE(place);
    const auto root = std::dynamic_pointer_cast<MivMountDataFile>(place->root());
    ASSERT_TRUE(root);
    ASSERT_EQ(root->connect(false, nullptr), 0);
    EXPECT_EQ(record->path(), QStringLiteral("/share/sub"));
    // New items hang below the place, not below the share item.
    const MivFileDataPtr made = root->createChild(QStringLiteral("a.txt"), false);
    ASSERT_TRUE(made);
    EXPECT_EQ(made->parent(), place);
}

TEST_F(MountedShareTest, AFailedMountSaysWhyAndLeavesTheItemUnconnected)
{
    struct Case
    {
        const char* what;
        std::optional<plat::Error> failure;
        QString answer;
        bool reported;
    };
    const QString elsewhere = m_system.root();
    const Case cases[] = {
        {"refused",
         plat::Error(QLatin1String(plat::kShareMountErrorDomain), plat::ShareMounter::Refused,
                     QStringLiteral("The server refused the user name or password.")),
         QString(), true},
        // A folder the volume list does not show as a share.
        {"not a share", std::nullopt, elsewhere, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        failure = c.failure;
        answer = c.answer;
        const auto item = share("smb://root:pw@127.0.0.1:4455/share");
        plat::Error error;
        EXPECT_EQ(item->connect(false, &error), 2);
        EXPECT_FALSE(item->active());
        EXPECT_EQ(item->fileURL().toString(), QStringLiteral("smb://root:pw@127.0.0.1:4455/share"));
        if (c.reported) {
            EXPECT_EQ(error.localizedDescription(),
                      QStringLiteral("Error mounting volume\nThe server refused the user name or password."));
        }
    }
}

// Without a session bus GIO reaches no GVfs: the mount says so, on a
// worker, and never hangs. GIO picks its file-system back-end once per
// process, so the case runs in a process of its own.
TEST(ShareMounterTest, WithoutASessionBusMountingSaysWhy)
{
    if (!mivtest::isRerun()) {
        const auto result = mivtest::rerunAlone(
            mivtest::currentTestName(),
            {QStringLiteral("DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/bus"), QStringLiteral("DISPLAY=")});
        EXPECT_TRUE(result.passed()) << result.output.toStdString();
        return;
    }
    for (const char* share : {"smb://root@127.0.0.1:9/share", "afp://root@127.0.0.1:9/volume"}) {
        SCOPED_TRACE(share);
        plat::Error error;
        QString folder;
        mivtest::TestThread worker([&] {
            folder = plat::ShareMounter::mount(url(share), {QStringLiteral("root"), QStringLiteral("pw")}, &error,
                                               std::chrono::seconds(5));
        });
        worker.join();
        EXPECT_TRUE(folder.isNull());
        EXPECT_EQ(error.domain(), QLatin1String(plat::kShareMountErrorDomain));
        EXPECT_EQ(error.code(), plat::ShareMounter::NotSupported);
        EXPECT_TRUE(error.localizedDescription().contains(QStringLiteral("session bus")))
            << error.description().toStdString();
    }

    // The share item reports it as the failure to mount.
    const auto item = std::dynamic_pointer_cast<MivMountDataFile>(
        MivFileDataManager::remoteFileDataForURL(url("smb://root:pw@127.0.0.1:9/share"), false));
    ASSERT_TRUE(item);
    int state = -1;
    plat::Error itemError;
    mivtest::TestThread(([&] { state = item->connect(false, &itemError); })).join();
    EXPECT_EQ(state, 2);
    EXPECT_TRUE(itemError.localizedDescription().startsWith(QStringLiteral("Error mounting volume\n")))
        << itemError.description().toStdString();
}

} // namespace
