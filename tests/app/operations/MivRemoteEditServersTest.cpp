#include "FileData/MivErrorPresenter.h"
#include "FileData/MivFileData.h"
#include "FileData/MivFileDataManager.h"
#include "FileData/MivListFilesParams.h"
#include "FileData/NetFileData/MivSshFileData.h"
#include "FileData/NetFileData/MivWebDAVFileData.h"
#include "FileData/NetFileData/SftpTestSupport.h"
#include "FileData/RootFileData/MivNetworkRootData.h"
#include "app/operations/MivFileManager.h"
#include "app/operations/MivOperationsController.h"
#include "app/operations/MivRemoteFileTooLargeException.h"
#include "app/settings/MivContext.h"
#include "platform/Operation.h"
#include "platform/Path.h"
#include "platform/PathString.h"
#include "platform/Process.h"
#include "support/FtpTestItems.h"
#include "support/FtpTestServer.h"
#include "support/OnWorker.h"
#include "support/RandomBytes.h"
#include "support/ScopedTmpfs.h"
#include "support/TestPaths.h"
#include "support/WaitUntil.h"
#include "support/WebDavTestServer.h"
#include "support/widgets/PresetAlertResponder.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <future>
#include <map>
#include <mutex>

#include <unistd.h>

// Local copies of files on real servers and the write-back of edited
// copies: the old file goes to a temporary name, the copy comes in under the
// real name, and the old one goes once the sizes match. pyftpdlib (whose
// rename replaces) and sshd (whose rename never does).

namespace {

using mivtest::FtpTestServer;
namespace ftpitems = mivtest::ftpitems;

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

QStringList entriesOf(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// What every case needs around the operations: the settings of a fresh
// start, no desktop notices, and the errors the user would see.
class EditEnvironment
{
public:
    EditEnvironment()
    {
        MivContext::resetForTesting();
        m_previousNotifier = MivOperationsController::setNotifier([](const QString&) {});
        MivErrorPresenter::setPresentationHandler([this](const plat::Error& error) {
            std::lock_guard lock(m_mutex);
            m_errors.append(error);
        });
    }
    ~EditEnvironment()
    {
        EXPECT_TRUE(
            mivtest::waitUntil([] { return MivOperationsController::instance().registeredOperations().isEmpty(); }));
        MivErrorPresenter::setPresentationHandler(nullptr);
        MivOperationsController::setNotifier(m_previousNotifier);
        MivContext::resetForTesting();
    }
    QList<plat::Error> errors() const
    {
        std::lock_guard lock(m_mutex);
        return m_errors;
    }
    void clearErrors()
    {
        std::lock_guard lock(m_mutex);
        m_errors.clear();
    }

private:
    mutable std::mutex m_mutex;
    QList<plat::Error> m_errors;
    MivOperationsController::Notifier m_previousNotifier;
};

QString errorsText(const EditEnvironment& environment)
{
    QStringList texts;
    for (const plat::Error& error : environment.errors())
        texts << error.description();
    return texts.join(QStringLiteral(" | "));
}

// A local file the test edits; removed with its temporary folder.
QString localEdit(QTemporaryDir& dir, const QByteArray& bytes)
{
    const QString path = dir.filePath(QStringLiteral("edited.txt"));
    writeFile(path, bytes);
    return path;
}

// The write-back as the remote-edit synchroniser makes it: on a worker,
// with the SHA-256 the server holds once it holds what was sent.
MivFileDataPtr writeBack(const MivFileDataPtr& remote, const QString& localPath, QString* saved)
{
    return mivtest::onWorker([&] {
        return MivFileManager::synchronizeRemoteFile(remote, plat::Path::toFileQUrl(localPath), false, true, saved);
    });
}

// The folder's entry of the name as its listing gives it, as a panel's row
// stands for it; listed on a worker, as a panel's loader lists.
MivFileDataPtr listedEntry(const MivFileDataPtr& folder, const QString& name)
{
    return mivtest::onWorker([&]() -> MivFileDataPtr {
        QList<MivFileDataPtr> children;
        plat::Error error;
        folder->listElementsToArray(children, MivListFilesParams(std::nullopt, true), {}, &error);
        EXPECT_TRUE(error.isNull()) << error.description().toStdString();
        for (const MivFileDataPtr& child : children) {
            if (child->name() == name)
                return child;
        }
        return nullptr;
    });
}

// Shared by the servers: a local copy on a worker, edited and written
// back, first with the temporary name free, then with taken names in the
// way. `folder` is the remote folder item of the server folder `onServer`.
void localCopyAndWriteBack(const MivFileDataPtr& folder, const QString& onServer, EditEnvironment& environment)
{
    const QByteArray original = mivtest::randomBytes(100 * 1024 + 3, 7);
    writeFile(onServer + QStringLiteral("/doc.txt"), original);
    const MivFileDataPtr remote = listedEntry(folder, QStringLiteral("doc.txt"));
    ASSERT_NE(remote, nullptr);
    const MivFileDataPtr copy = mivtest::onWorker([&] { return MivFileManager::localFileFor(remote, false); });
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(copy->isLocalFile());
    EXPECT_EQ(readFile(copy->realPath()), original);

    struct Case
    {
        QStringList taken; // names already in the folder, kept as they are
        QString temporary; // the name the old file takes meanwhile
    };
    const Case cases[] = {
        {{}, QStringLiteral("doc.txt_ctp")},
        {{QStringLiteral("doc.txt_ctp")}, QStringLiteral("doc.txt_ctp_ctp")},
        {{QStringLiteral("doc.txt_ctp"), QStringLiteral("doc.txt_ctp_ctp")}, QStringLiteral("doc.txt_ctp_ctp_ctp")},
    };
    MivFileDataPtr current = remote;
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.temporary.toStdString());
        for (const QString& name : c.taken)
            writeFile(onServer + QLatin1Char('/') + name, "someone else's " + name.toUtf8());
        folder->refresh();
        EXPECT_EQ(mivtest::onWorker([&] {
                      return MivFileManager::validTemporaryFileNameFor(QStringLiteral("doc.txt"),
                                                                       QStringLiteral("%1_ctp"), folder);
                  }),
                  c.temporary);

        const QByteArray edited = mivtest::randomBytes(64 * 1024 + round, 100 + quint32(round));
        ++round;
        writeFile(copy->realPath(), edited);
        QString saved;
        const MivFileDataPtr after = writeBack(current, copy->realPath(), &saved);
        ASSERT_NE(after, nullptr);
        EXPECT_FALSE(saved.isNull()) << errorsText(environment).toStdString();
        EXPECT_EQ(after->name(), QStringLiteral("doc.txt"));
        EXPECT_EQ(readFile(onServer + QStringLiteral("/doc.txt")), edited);
        // Nothing left under the temporary name, nothing else touched.
        QStringList expected = c.taken;
        expected << QStringLiteral("doc.txt");
        expected.sort();
        EXPECT_EQ(entriesOf(onServer), expected);
        for (const QString& name : c.taken)
            EXPECT_EQ(readFile(onServer + QLatin1Char('/') + name), "someone else's " + name.toUtf8());
        current = after;
    }
    EXPECT_TRUE(environment.errors().isEmpty()) << errorsText(environment).toStdString();
    QDir(plat::PathString::deletingLastPathComponent(copy->realPath())).removeRecursively();
}

class FtpRemoteEditTest : public ::testing::Test
{
protected:
    static void TearDownTestSuite()
    {
        s_server.reset();
        s_folder.reset();
    }
    void SetUp() override
    {
        if (!s_folder)
            s_folder = std::make_unique<QTemporaryDir>();
        if (!s_server) {
            QString why;
            s_server = FtpTestServer::startPyftpdlib(s_folder->filePath(QStringLiteral("plain")), {}, &why);
            ASSERT_NE(s_server, nullptr) << why.toStdString();
        }
        // The suite's server serves each case an empty folder.
        QDir(s_server->root()).removeRecursively();
        QDir().mkpath(s_server->root());
    }

    // A server of the case's own: killed or refusing servers serve no one else.
    std::unique_ptr<FtpTestServer> ownServer(const QString& name, const FtpTestServer::Options& options)
    {
        QString why;
        auto server = FtpTestServer::startPyftpdlib(s_folder->filePath(name), options, &why);
        EXPECT_NE(server, nullptr) << why.toStdString();
        return server;
    }

    // The file doc.txt holding the bytes in the folder "edit" of the server,
    // and its item.
    static MivFileDataPtr editedFile(const FtpTestServer& server, const QByteArray& bytes)
    {
        QDir(server.root()).mkpath(QStringLiteral("edit"));
        QFile file(server.root() + QStringLiteral("/edit/doc.txt"));
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
            return nullptr;
        file.close();
        const auto root = ftpitems::connectedRoot(server);
        if (!root)
            return nullptr;
        const MivFileDataPtr remote =
            ftpitems::entry(ftpitems::entry(root, QStringLiteral("edit/")), QStringLiteral("doc.txt"));
        remote->refresh();
        return remote;
    }

    EditEnvironment environment;
    QTemporaryDir local;
    static inline std::unique_ptr<QTemporaryDir> s_folder;
    static inline std::unique_ptr<FtpTestServer> s_server;
};

TEST_F(FtpRemoteEditTest, ALocalCopyIsEditedAndWrittenBackPastTakenTemporaryNames)
{
    const auto root = ftpitems::connectedRoot(*s_server);
    ASSERT_NE(root, nullptr);
    ASSERT_TRUE(QDir(s_server->root()).mkpath(QStringLiteral("edit")));
    localCopyAndWriteBack(ftpitems::entry(root, QStringLiteral("edit/")), s_server->root() + QStringLiteral("/edit"),
                          environment);
    EXPECT_EQ(ftpitems::temporariesIn(s_server->root() + QStringLiteral("/edit")), QStringList());
}

// mivo-fsop with its output, trimmed.
int runTool(const QStringList& arguments, QString* output)
{
    plat::Process tool(mivtest::fsopExecutable(), arguments);
    tool.setOutputMode(plat::Process::OutputMode::Combined);
    EXPECT_TRUE(tool.start());
    *output = QString::fromUtf8(tool.readAllOutput()).trimmed();
    EXPECT_TRUE(tool.waitForExit());
    return tool.exitStatus();
}

// mivo-fsop makes the local copy of the file at the URL and writes an
// edited copy back, as the program edits a remote file; `served` is the
// server's folder that holds it.
void toolEditsRemoteFile(const QString& url, const QString& served, quint32 seed)
{
    const QByteArray original = mivtest::randomBytes(200000, seed);
    writeFile(served + QStringLiteral("/doc.txt"), original);
    QString copyPath;
    ASSERT_EQ(runTool({QStringLiteral("local-copy"), url}, &copyPath), 0) << copyPath.toStdString();
    EXPECT_EQ(readFile(copyPath), original);
    const QByteArray edited = mivtest::randomBytes(150000, seed + 1);
    writeFile(copyPath, edited);
    QString output;
    EXPECT_EQ(runTool({QStringLiteral("write-back"), url, copyPath}, &output), 0) << output.toStdString();
    EXPECT_TRUE(output.startsWith(QLatin1String("saved: "))) << output.toStdString();
    EXPECT_EQ(readFile(served + QStringLiteral("/doc.txt")), edited);
    // No old version under a temporary name, no upload's temporary.
    EXPECT_EQ(QDir(served).entryList(QDir::Files | QDir::Hidden | QDir::System),
              QStringList{QStringLiteral("doc.txt")});
    QDir(plat::PathString::deletingLastPathComponent(copyPath)).removeRecursively();
}

// mivo-fsop makes the local copy and writes the edited copy back, as the
// program edits a remote file: at the server's top and in a folder.
TEST_F(FtpRemoteEditTest, TheToolMakesALocalCopyAndWritesItBack)
{
    QDir(s_server->root()).mkpath(QStringLiteral("edit"));
    quint32 seed = 13;
    for (const QString& folder : {QStringLiteral(""), QStringLiteral("/edit")}) {
        SCOPED_TRACE(folder.toStdString());
        const QString url = s_server
                                ->url(QStringLiteral("ftp"), QStringLiteral("tester"), QStringLiteral("secret"),
                                      folder + QStringLiteral("/doc.txt"))
                                .toString(QUrl::FullyEncoded);
        toolEditsRemoteFile(url, s_server->root() + folder, seed);
        seed += 2;
    }
}

// A file at the top level of a server opened by its address: it is written
// back into the server's root folder, where the free-name check finds
// someone else's doc.txt_ctp and leaves it alone (FTP's rename would
// replace it).
TEST_F(FtpRemoteEditTest, AFileAtTheServersTopIsWrittenBackIntoItsRootPastATakenName)
{
    const QByteArray old = QByteArrayLiteral("the complete old version");
    writeFile(s_server->root() + QStringLiteral("/doc.txt"), old);
    writeFile(s_server->root() + QStringLiteral("/doc.txt_ctp"), "someone else's");
    const auto root = ftpitems::connectedRoot(*s_server);
    ASSERT_NE(root, nullptr);
    const MivFileDataPtr remote = ftpitems::entry(root, QStringLiteral("doc.txt"));
    remote->refresh();
    ASSERT_EQ(remote->parent(), root);
    QString saved;
    const MivFileDataPtr after = writeBack(remote, localEdit(local, "the edit"), &saved);
    EXPECT_FALSE(saved.isNull()) << errorsText(environment).toStdString();
    ASSERT_NE(after, nullptr);
    EXPECT_EQ(after->name(), QStringLiteral("doc.txt"));
    EXPECT_EQ(readFile(s_server->root() + QStringLiteral("/doc.txt")), QByteArray("the edit"));
    EXPECT_EQ(readFile(s_server->root() + QStringLiteral("/doc.txt_ctp")), QByteArray("someone else's"));
    EXPECT_EQ(entriesOf(s_server->root()), (QStringList{QStringLiteral("doc.txt"), QStringLiteral("doc.txt_ctp")}));
    EXPECT_TRUE(environment.errors().isEmpty()) << errorsText(environment).toStdString();
}

// A worker whose operation is cancelled cancels the copy it waits for: a
// download that would take minutes ends at once with nothing.
TEST_F(FtpRemoteEditTest, CancellingTheWaitingWorkersOperationCancelsTheCopy)
{
    FtpTestServer::Options slow;
    slow.throttleBytesPerSecond = 16 * 1024;
    const auto server = ownServer(QStringLiteral("slow"), slow);
    ASSERT_NE(server, nullptr);
    writeFile(server->root() + QStringLiteral("/slow.bin"), mivtest::randomBytes(2 * 1024 * 1024, 3));
    const auto root = ftpitems::connectedRoot(*server);
    ASSERT_NE(root, nullptr);
    const MivFileDataPtr remote = ftpitems::entry(root, QStringLiteral("slow.bin"));
    remote->refresh();

    int calls = 0;
    MivFileDataPtr answer = remote;
    const auto operation = MivFileManager::localFileFor(remote, false, [&](const MivFileDataPtr& copy) {
        ++calls;
        answer = copy;
    });
    ASSERT_TRUE(
        mivtest::waitUntil([] { return !MivOperationsController::instance().registeredOperations().isEmpty(); }));
    operation->cancel();
    ASSERT_TRUE(mivtest::waitUntil([&] { return calls > 0; }, std::chrono::seconds(20)));
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(answer, nullptr);
}

// An upload cut by a server that died: the new version never arrived, the
// rename back cannot happen, and the complete old version stays under its
// temporary name. The user is told.
TEST_F(FtpRemoteEditTest, AnUploadCutByAKilledServerLeavesTheOldVersionUnderItsTemporaryName)
{
    FtpTestServer::Options slow;
    slow.throttleBytesPerSecond = 64 * 1024;
    auto server = ownServer(QStringLiteral("killed"), slow);
    ASSERT_NE(server, nullptr);
    const QByteArray old = QByteArrayLiteral("the complete old version");
    const MivFileDataPtr remote = editedFile(*server, old);
    ASSERT_NE(remote, nullptr);
    const QString edited = localEdit(local, mivtest::randomBytes(1024 * 1024, 5));

    QString saved = QStringLiteral("not yet");
    auto writing = std::async(std::launch::async, [&] {
        return MivFileManager::synchronizeRemoteFile(remote, plat::Path::toFileQUrl(edited), false, true, &saved);
    });
    // Killed once the upload's bytes arrive.
    const QString served = server->root() + QStringLiteral("/edit");
    ASSERT_TRUE(mivtest::waitUntil([&] {
        const QStringList temporaries = ftpitems::temporariesIn(served);
        return !temporaries.isEmpty() && QFileInfo(served + QLatin1Char('/') + temporaries.first()).size() > 0;
    }));
    server->kill();
    ASSERT_TRUE(
        mivtest::waitUntil([&] { return writing.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
                           std::chrono::seconds(60)));
    writing.get();
    EXPECT_TRUE(saved.isNull());
    EXPECT_EQ(readFile(served + QStringLiteral("/doc.txt_ctp")), old);
    EXPECT_FALSE(QFileInfo::exists(served + QStringLiteral("/doc.txt")));
    EXPECT_FALSE(environment.errors().isEmpty());
}

// The server refuses a rename: the first one (nothing changes) or the one
// back after the upload failed (the old version stays under its temporary
// name). Either way the user is told and a complete version stays.
TEST_F(FtpRemoteEditTest, ARefusedRenameLeavesACompleteVersionAndTellsTheUser)
{
    struct Case
    {
        const char* what;
        FtpTestServer::Options options;
        const char* oldUnder;
    };
    FtpTestServer::Options refuseAll;
    refuseAll.refuseRenameTo = true;
    FtpTestServer::Options refuseBack;
    refuseBack.refuseRenameToName = QStringLiteral("doc.txt");
    const Case cases[] = {
        {"every-rename", refuseAll, "doc.txt"},
        {"rename-back", refuseBack, "doc.txt_ctp"},
    };
    const QByteArray old = QByteArrayLiteral("the complete old version");
    const QString edited = localEdit(local, "the edit");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        environment.clearErrors();
        const auto server = ownServer(QString::fromLatin1(c.what), c.options);
        ASSERT_NE(server, nullptr);
        const MivFileDataPtr remote = editedFile(*server, old);
        ASSERT_NE(remote, nullptr);
        QString saved;
        writeBack(remote, edited, &saved);
        EXPECT_TRUE(saved.isNull());
        const QString served = server->root() + QStringLiteral("/edit");
        EXPECT_EQ(entriesOf(served), QStringList{QString::fromLatin1(c.oldUnder)});
        EXPECT_EQ(readFile(served + QLatin1Char('/') + QString::fromLatin1(c.oldUnder)), old);
        EXPECT_FALSE(environment.errors().isEmpty());
    }
}

// A server that reports another size than it took: the old version is
// kept under its temporary name beside the new file, and the user is told
// (-200).
TEST_F(FtpRemoteEditTest, ASizeTheServerMisreportsKeepsTheOldVersion)
{
    FtpTestServer::Options lying;
    lying.sizeOffset = 7;
    const auto server = ownServer(QStringLiteral("lying"), lying);
    ASSERT_NE(server, nullptr);
    const QByteArray old = QByteArrayLiteral("the complete old version");
    const MivFileDataPtr remote = editedFile(*server, old);
    ASSERT_NE(remote, nullptr);
    const QString edited = localEdit(local, "the edit");
    QString saved;
    writeBack(remote, edited, &saved);
    EXPECT_EQ(readFile(server->root() + QStringLiteral("/edit/doc.txt_ctp")), old);
    EXPECT_EQ(readFile(server->root() + QStringLiteral("/edit/doc.txt")), QByteArray("the edit"));
    const QList<plat::Error> errors = environment.errors();
    ASSERT_FALSE(errors.isEmpty());
    EXPECT_EQ(errors.last().code(), -200);
}

class SftpRemoteEditTest : public sftptest::SftpServerTest
{
protected:
    std::shared_ptr<MivSshFileData> rootAt(const QString& path)
    {
        QUrl url = rootUrl(path);
        const auto item =
            std::dynamic_pointer_cast<MivSshFileData>(MivFileDataManager::remoteFileDataForURL(url, false));
        item->setDescriptor(std::make_shared<MivConnectionDescriptor>(
            QVariantMap{{QStringLiteral("keys_path"), server().clientKey()}}));
        item->openRootForOwner(MivNetworkRootData::sharedInstance());
        plat::Error error;
        EXPECT_EQ(item->connect(false, &error), 0) << error.description().toStdString();
        return item;
    }

    EditEnvironment environment;
    QTemporaryDir local;
};

TEST_F(SftpRemoteEditTest, ALocalCopyIsEditedAndWrittenBackPastTakenTemporaryNames)
{
    const auto root = rootAt(served());
    ASSERT_TRUE(QDir(served()).mkpath(QStringLiteral("edit")));
    localCopyAndWriteBack(root->createChild(QStringLiteral("edit"), true), served(QStringLiteral("edit")), environment);
}

// An upload that fails for a full disk: the old version is renamed back
// under its name, complete, and the user is told.
TEST_F(SftpRemoteEditTest, AFailedUploadRenamesTheOldVersionBack)
{
    const QString full = served(QStringLiteral("full"));
    mivtest::ScopedTmpfs volume(full, QStringLiteral("256k"));
    if (!volume.mounted())
        GTEST_SKIP() << volume.whyNot();
    const QByteArray old = QByteArrayLiteral("the complete old version");
    const QString folder = full + QStringLiteral("/edit");
    ASSERT_TRUE(QDir().mkpath(folder));
    writeFile(folder + QStringLiteral("/doc.txt"), old);
    const auto root = rootAt(full);
    const MivFileDataPtr remote =
        root->createChild(QStringLiteral("edit"), true)->createChild(QStringLiteral("doc.txt"), false);
    remote->refresh();
    const QString edited = localEdit(local, mivtest::randomBytes(512 * 1024, 11));
    QString saved;
    const MivFileDataPtr after = writeBack(remote, edited, &saved);
    EXPECT_TRUE(saved.isNull());
    EXPECT_EQ(after, remote);
    EXPECT_EQ(remote->name(), QStringLiteral("doc.txt"));
    EXPECT_EQ(entriesOf(folder), QStringList{QStringLiteral("doc.txt")});
    EXPECT_EQ(readFile(folder + QStringLiteral("/doc.txt")), old);
    EXPECT_FALSE(environment.errors().isEmpty());
}

} // namespace

// A file at the top of a folder opened by its address is written back into
// the folder its address names, past someone else's file under the first
// temporary name.
TEST_F(SftpRemoteEditTest, AFileAtTheTopOfTheOpenedFolderIsWrittenBackIntoIt)
{
    writeFile(served(QStringLiteral("doc.txt")), "the complete old version");
    writeFile(served(QStringLiteral("doc.txt_ctp")), "someone else's");
    const auto root = rootAt(served());
    const MivFileDataPtr remote = root->createChild(QStringLiteral("doc.txt"), false);
    remote->refresh();
    ASSERT_EQ(remote->parent(), root);
    QString saved;
    const MivFileDataPtr after = writeBack(remote, localEdit(local, "the edit"), &saved);
    EXPECT_FALSE(saved.isNull()) << errorsText(environment).toStdString();
    ASSERT_NE(after, nullptr);
    EXPECT_EQ(after->name(), QStringLiteral("doc.txt"));
    EXPECT_EQ(readFile(served(QStringLiteral("doc.txt"))), QByteArray("the edit"));
    EXPECT_EQ(readFile(served(QStringLiteral("doc.txt_ctp"))), QByteArray("someone else's"));
    EXPECT_EQ(entriesOf(served()), (QStringList{QStringLiteral("doc.txt"), QStringLiteral("doc.txt_ctp")}));
    EXPECT_TRUE(environment.errors().isEmpty()) << errorsText(environment).toStdString();
}

namespace {

enum class DavDialect { Apache, Nginx };

// WebDAV renames with MOVE and never over a file: the old version goes
// aside, the new one comes in beside it, and the old one goes once the
// server's size of the new one matches. Apache and nginx, each started once.
class WebDavRemoteEditTest : public ::testing::TestWithParam<DavDialect>
{
protected:
    static void TearDownTestSuite() { s_servers.clear(); }
    void SetUp() override
    {
        auto& running = s_servers[GetParam()];
        if (!running) {
            QString why;
            running = GetParam() == DavDialect::Apache ? mivtest::WebDavTestServer::startApache({}, &why)
                                                       : mivtest::WebDavTestServer::startNginx({}, &why);
            ASSERT_NE(running, nullptr) << why.toStdString();
        }
        m_server = running.get();
    }
    void TearDown() override
    {
        for (const auto& root : m_roots)
            root->close();
    }

    // The case's own folder below "/dav/", empty; its path there.
    QString freshFolder()
    {
        const QString name = QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name())
                                 .replace(QLatin1Char('/'), QLatin1Char('-'));
        const QString relative = QStringLiteral("dav/") + name;
        QDir(m_server->documentRoot() + QLatin1Char('/') + relative).removeRecursively();
        EXPECT_TRUE(m_server->makeFolder(relative));
        return QLatin1Char('/') + relative;
    }
    QString onDisk(const QString& path) const { return m_server->documentRoot() + path; }
    QUrl url(const QString& path) const
    {
        return m_server->url(path, QStringLiteral("tester"), QStringLiteral("secret"));
    }

    // The folder's item, connected as a server opened by its address is.
    std::shared_ptr<MivWebDAVFileData> folderItem(const QString& path)
    {
        const QUrl at = url(path + QLatin1Char('/'));
        auto item = std::dynamic_pointer_cast<MivWebDAVFileData>(MivFileDataManager::remoteFileDataForURL(at, false));
        EXPECT_NE(item, nullptr);
        if (!item)
            return nullptr;
        EXPECT_TRUE(item->openRootForOwner(MivNetworkRootData::sharedInstance()));
        plat::Error error;
        EXPECT_EQ(item->connect(false, &error), 0) << error.description().toStdString();
        m_roots.push_back(item);
        return item;
    }

    EditEnvironment environment;
    mivtest::WebDavTestServer* m_server = nullptr;
    std::vector<std::shared_ptr<MivWebDAVFileData>> m_roots;
    static inline std::map<DavDialect, std::unique_ptr<mivtest::WebDavTestServer>> s_servers;
};

TEST_P(WebDavRemoteEditTest, ALocalCopyIsEditedAndWrittenBackPastTakenTemporaryNames)
{
    const QString folder = freshFolder();
    const auto item = folderItem(folder);
    ASSERT_NE(item, nullptr);
    localCopyAndWriteBack(item, onDisk(folder), environment);
}

TEST_P(WebDavRemoteEditTest, TheToolMakesALocalCopyAndWritesItBack)
{
    const QString folder = freshFolder();
    toolEditsRemoteFile(url(folder + QStringLiteral("/doc.txt")).toString(QUrl::FullyEncoded), onDisk(folder), 31);
}

INSTANTIATE_TEST_SUITE_P(Servers, WebDavRemoteEditTest, ::testing::Values(DavDialect::Apache, DavDialect::Nginx),
                         [](const ::testing::TestParamInfo<DavDialect>& info) {
                             return info.param == DavDialect::Apache ? "Apache" : "Nginx";
                         });

} // namespace
