/*
 * Exercises a zip archive that lies on an SFTP server: entering it, listing it, copying an entry
 * out, and having writes into it refused. The suite starts one SSH server and shares it. SetUp
 * replaces process-wide handlers with the test's own, and TearDown undoes that once running
 * operations have drained. The served folder is also an ordinary local directory, so the test
 * prepares and inspects files on disk while the code under test goes over the network. Errors
 * meant for the user are gathered under a lock and polled for afterwards.
 */
#include "FileData/IMivCopyFile.h"
#include "FileData/Local/LocalTestFolder.h"
#include "FileData/MivConnectionDescriptor.h"
#include "FileData/MivErrorPresenter.h"
#include "FileData/MivFileDataHelpers.h"
#include "FileData/MivFileDataManager.h"
#include "FileData/MivRemoteFileData.h"
#include "FileData/NetFileData/SftpTestSupport.h"
#include "FileData/RootFileData/MivNetworkRootData.h"
#include "app/archives/MivArchiveTreeRoot.h"
#include "app/archives/MivZipArchivePlugin.h"
#include "app/operations/MivFileManager.h"
#include "app/operations/MivOperationsController.h"
#include "support/ConnectedRemoteFolder.h"
#include "support/ListedChild.h"
#include "support/OnWorker.h"
#include "support/SshTestServer.h"
#include "support/TestEnvironment.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>

namespace {

// Expected both in the error that makeFolderWithName fills in and in the one presented to the user
// after the refused copy.
constexpr qint64 kReadOnly = -34;

// A zip made by the zip program on an SFTP server of the test's own, reached
// as the panels reach one: by its address, logged in with a key.
class ZipOnSftpTest : public localtest::LocalFolderTest
{
protected:
    static void SetUpTestSuite()
    {
        // The folder must exist before the server, whose own files go into its sshd subfolder.
        // TearDownTestSuite releases the two in the reverse order.
        s_folder =
            std::make_unique<QTemporaryDir>(mivtest::TestEnvironment::root() + QStringLiteral("/zipsftp-XXXXXX"));
        mivtest::SshTestServer::Options options;
        options.sftpUmask = QStringLiteral("000");
        // A failed start leaves s_server null and the reason in s_why. SetUp then skips the test
        // instead of failing it.
        s_server = mivtest::SshTestServer::start(s_folder->path() + QStringLiteral("/sshd"), options, &s_why);
    }
    static void TearDownTestSuite()
    {
        s_server.reset();
        s_folder.reset();
    }

    void SetUp() override
    {
        LocalFolderTest::SetUp();
        // The skip returns from SetUp here, before any handler is installed. GoogleTest still
        // calls TearDown, which is why that tests s_server again before undoing anything.
        if (!s_server)
            GTEST_SKIP() << "no SSH server: " << s_why.toStdString();
        MivFileDataManager::registerHooks();
        m_handler = std::make_shared<sftptest::TrustingGuiHandler>();
        MivFileDataHelpers::registerFileDataGuiHandler(m_handler);
        // Installs a notifier that does nothing and keeps the one it replaces, so that TearDown
        // can put it back.
        m_previousNotifier = MivOperationsController::setNotifier([](const QString&) {});
        // The handler captures this, so it must be taken out again before the fixture is
        // destroyed.
        MivErrorPresenter::setPresentationHandler([this](const plat::Error& error) {
            plat::MutexLock lock(m_errorsLock);
            m_errors.append(error);
        });
        m_served = s_folder->path() + QStringLiteral("/served");
        ASSERT_TRUE(QDir().mkpath(m_served + QStringLiteral("/src/docs")));
    }
    void TearDown() override
    {
        if (s_server) {
            // Operations have to finish first: one still running could use the folders closed
            // below or present an error through the handler about to be removed.
            EXPECT_TRUE(mivtest::waitUntil(
                [] { return MivOperationsController::instance().registeredOperations().isEmpty(); }));
            for (const MivFileDataPtr& opened : m_opened)
                opened->close();
            MivOperationsController::setNotifier(m_previousNotifier);
            MivErrorPresenter::setPresentationHandler(nullptr);
            MivFileDataHelpers::registerFileDataGuiHandler(nullptr);
            // The parent folder lives as long as the suite, so what was served is removed here and
            // the next test starts from an empty folder.
            QDir(m_served).removeRecursively();
        }
        LocalFolderTest::TearDown();
    }

    // The server's folder by its address, connected.
    MivFileDataPtr remoteFolder()
    {
        QUrl url = s_server->url(QStringLiteral("root"));
        // Replaces whatever path the server's URL carries with the served folder, ending in a
        // slash.
        url.setPath(m_served + QLatin1Char('/'));
        const MivFileDataPtr made =
            mivtest::connectedRemoteFolder(url, mivtest::keyFileDescriptor(s_server->clientKey()));
        // A failed connection is returned as null but not stored, so TearDown can close the stored
        // entries without checking them.
        if (made)
            m_opened.push_back(made);
        return made;
    }
    static MivFileDataPtr child(const MivFileDataPtr& folder, const QString& name)
    {
        return mivtest::listedChild(folder, name);
    }
    // Marks folders with a trailing slash and sorts the result, so expectations don't depend on
    // the order of the listing. A null folder gives an empty list.
    static QStringList names(const MivFileDataPtr& folder)
    {
        QStringList result;
        if (!folder)
            return result;
        for (const MivFileDataPtr& item : folder->listElements(true, nullptr, nullptr))
            result.append(item->name() + (item->folder() ? QStringLiteral("/") : QString()));
        std::sort(result.begin(), result.end());
        return result;
    }
    // A file that can't be opened gives an empty array, not the hash of no bytes.
    static QByteArray digest(const QString& at)
    {
        QFile file(at);
        return file.open(QIODevice::ReadOnly) ? QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256)
                                              : QByteArray();
    }
    // Polls until an error with this code has been collected, either as the error itself or as the
    // one it wraps. The lock is taken anew for each look, so the handler can append between two
    // looks.
    bool errorShown(qint64 code)
    {
        return mivtest::waitUntil([&] {
            plat::MutexLock lock(m_errorsLock);
            return std::any_of(m_errors.cbegin(), m_errors.cend(), [&](const plat::Error& error) {
                return error.code() == code || MivErrorPresenter::underlyingError(error).code() == code;
            });
        });
    }

    static inline std::unique_ptr<QTemporaryDir> s_folder;
    static inline std::unique_ptr<mivtest::SshTestServer> s_server;
    static inline QString s_why;

    MivZipArchivePlugin m_plugin;
    QString m_served;
    std::shared_ptr<sftptest::TrustingGuiHandler> m_handler;
    std::vector<MivFileDataPtr> m_opened;
    MivOperationsController::Notifier m_previousNotifier;
    plat::Mutex m_errorsLock;
    QList<plat::Error> m_errors MIV_GUARDED_BY(m_errorsLock);
};

// Entered through a local copy, listed, an entry copied out; every write is
// refused with an error that says why, and the archive on the server stays
// as it was. Closing the root removes the local copy.
TEST_F(ZipOnSftpTest, EnteredListedCopiedOutAndNotWritten)
{
    write(m_served + QStringLiteral("/src/docs/a.txt"), QByteArrayLiteral("alpha"));
    write(m_served + QStringLiteral("/src/b.txt"), QByteArrayLiteral("bravo"));
    QProcess zip;
    zip.setWorkingDirectory(m_served + QStringLiteral("/src"));
    // Run inside src on the current folder, so the entries are b.txt and docs/a.txt without a
    // leading src. The archive is written one level up and therefore doesn't pack itself.
    zip.start(QStringLiteral("zip"), {QStringLiteral("-q"), QStringLiteral("-y"), QStringLiteral("-r"),
                                      QStringLiteral("../a.zip"), QStringLiteral(".")});
    ASSERT_TRUE(zip.waitForFinished(60000));
    ASSERT_EQ(zip.exitCode(), 0) << zip.readAllStandardError().toStdString();
    const QString onServer = m_served + QStringLiteral("/a.zip");
    // Taken straight from the disk, before anything connects, and compared again after the refused
    // writes.
    const QByteArray before = digest(onServer);

    const MivFileDataPtr folder = remoteFolder();
    ASSERT_NE(folder, nullptr);
    const MivFileDataPtr archive = mivtest::onWorker([&] { return child(folder, QStringLiteral("a.zip")); });
    ASSERT_NE(archive, nullptr);
    // The cast is needed to reach remote() and local(). It gives null both when entering failed
    // and when some other kind of root came back.
    const auto root =
        std::dynamic_pointer_cast<MivArchiveTreeRoot>(mivtest::onWorker([&] { return m_plugin.goInside(archive); }));
    ASSERT_NE(root, nullptr);
    EXPECT_NE(root->remote(), nullptr);
    // Kept as a string because the path is checked again after the root has been closed.
    const QString copy = root->local() ? root->local()->realPath() : QString();
    EXPECT_TRUE(QFile::exists(copy)) << "read from a local copy";

    // Just the top level is listed: a.txt shows up through docs/ alone.
    EXPECT_EQ(mivtest::onWorker([&] { return names(root); }), (QStringList{"b.txt", "docs/"}));
    const MivFileDataPtr docs = mivtest::onWorker([&] { return child(root, QStringLiteral("docs")); });
    const MivFileDataPtr a = mivtest::onWorker([&] { return child(docs, QStringLiteral("a.txt")); });
    ASSERT_NE(a, nullptr);
    makeFolder(path(QStringLiteral("out")));
    const MivFileDataPtr out = item(path(QStringLiteral("out")));
    ASSERT_NE(mivtest::onWorker([&] { return MivFileManager::copyFile(a, out, QString(), false, QString()); }),
              nullptr);
    QFile copied(path(QStringLiteral("out/a.txt")));
    ASSERT_TRUE(copied.open(QIODevice::ReadOnly));
    EXPECT_EQ(copied.readAll(), QByteArrayLiteral("alpha"));

    // Writes: the root says so before anything is tried, and a write tried
    // anyway is refused with the reason.
    EXPECT_FALSE(root->makeFileAllowed());
    EXPECT_FALSE(root->makeFolderAllowed());
    EXPECT_FALSE(root->deletable());
    plat::Error refused;
    EXPECT_EQ(mivtest::onWorker([&] { return root->makeFolderWithName(QStringLiteral("new"), &refused); }), nullptr);
    EXPECT_EQ(refused.code(), kReadOnly);
    EXPECT_TRUE(refused.localizedDescription().contains(QStringLiteral("on a server")))
        << refused.description().toStdString();
    // The name is new to the archive, so a write that got through would appear as a third entry in
    // the listing below.
    write(path(QStringLiteral("c.txt")), QByteArrayLiteral("charlie"));
    // The engine may answer its target after a failed copy (a placeholder
    // item): what counts is that the archive holds nothing new and the user
    // was told.
    const MivFileDataPtr target = mivtest::onWorker([&] {
        return MivFileManager::copyFile(item(path(QStringLiteral("c.txt"))), root, QString(), true, QString());
    });
    // Passes for a null target, for one that isn't an IMivCopyFile, and for a placeholder that
    // reports it doesn't exist.
    auto* copyTarget = dynamic_cast<IMivCopyFile*>(target.get());
    EXPECT_TRUE(!copyTarget || !copyTarget->checkExistWithContext(nullptr));
    EXPECT_TRUE(errorShown(kReadOnly)) << "the copy into it tells why";
    EXPECT_EQ(mivtest::onWorker([&] { return names(root); }), (QStringList{"b.txt", "docs/"}));
    EXPECT_EQ(digest(onServer), before) << "the archive on the server is untouched";

    root->close();
    EXPECT_FALSE(QFile::exists(copy)) << "the local copy goes with the root";
}

} // namespace
