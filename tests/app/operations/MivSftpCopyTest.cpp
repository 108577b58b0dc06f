#include "FileData/Local/MivLocalFileData.h"
#include "FileData/MivErrorPresenter.h"
#include "FileData/MivExec.h"
#include "FileData/MivFileDataManager.h"
#include "FileData/NetFileData/MivSshFileData.h"
#include "FileData/NetFileData/SftpTestSupport.h"
#include "FileData/RootFileData/MivNetworkRootData.h"
#include "FileData/Transfer/IMivStreamHandlerDelegate.h"
#include "FileData/Transfer/MivCopyContext.h"
#include "app/operations/ICopyFileProcessorCallback.h"
#include "app/operations/MivCopyFileStreamProcessor.h"
#include "app/operations/MivFileManager.h"
#include "app/operations/MivOperationsController.h"
#include "support/OnWorker.h"
#include "support/PresentedErrors.h"
#include "support/RandomBytes.h"
#include "support/ScopedTmpfs.h"
#include "support/WaitUntil.h"

#include <libssh2_sftp.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QMap>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <atomic>
#include <csignal>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using sftptest::modeOf;
using sftptest::readAll;
using sftptest::serverBytes;
using sftptest::writeAll;

// Runs an action at the report of the first chunk that passed, once.
class ChunkReports : public ICopyFileProcessorCallback
{
public:
    std::function<void()> onFirstChunk;

    void callback(quint64 stage, qint64 status) override
    {
        // The first running report comes before any byte moved.
        if (stage == 2 && status == 0 && ++m_reports == 2 && onFirstChunk)
            onFirstChunk();
    }
    void progress(const QVariant&, const QVariant&, const QVariant&, const QVariant&) override {}

private:
    int m_reports = 0;
};

MivFileDataPtr local(const QString& path) { return MivLocalFileData::createWithPath<MivLocalFileData>(path); }

QStringList temporariesIn(const QString& folder)
{
    return QDir(folder).entryList({QStringLiteral(".mivo-tmp-*")}, QDir::AllEntries | QDir::Hidden | QDir::System);
}

// Copies between a local folder and sshd through the stream copier, one
// copy context per side, closed as an operation closes them at its end.
class MivSftpCopyTest : public sftptest::SftpServerTest
{
protected:
    void SetUp() override
    {
        SftpServerTest::SetUp();
        if (IsSkipped())
            return;
        m_local = std::make_unique<QTemporaryDir>();
        m_root = rootAt(served());
    }

    std::shared_ptr<MivSshFileData> rootAt(const QString& path, const QUrl& address = QUrl())
    {
        QUrl url = address.isEmpty() ? rootUrl(path) : address;
        url.setPath(path);
        const auto item =
            std::dynamic_pointer_cast<MivSshFileData>(MivFileDataManager::remoteFileDataForURL(url, false));
        item->setDescriptor(std::make_shared<MivConnectionDescriptor>(
            QVariantMap{{QStringLiteral("keys_path"), server().clientKey()}}));
        item->openRootForOwner(MivNetworkRootData::sharedInstance());
        plat::Error error;
        EXPECT_EQ(item->connect(false, &error), 0) << error.description().toStdString();
        return item;
    }
    MivFileDataPtr remote(const QString& name, const std::shared_ptr<MivSshFileData>& root = nullptr)
    {
        return (root ? root : m_root)->createChild(name, false);
    }
    QString localPath(const QString& name) const { return m_local->filePath(name); }

    // One file through the copier with contexts of its own, closed after.
    qint64 copy(const MivFileDataPtr& from, const MivFileDataPtr& to, plat::Error* error,
                const std::function<void()>& onFirstChunk = {}, const MivCopyContextPtr& sourceContext = nullptr,
                const MivCopyContextPtr& destContext = nullptr, bool closeContexts = true)
    {
        const auto reports = std::make_shared<ChunkReports>();
        reports->onFirstChunk = onFirstChunk;
        const auto copier = MivCopyFileStreamProcessor::create(reports);
        const auto source = sourceContext ? sourceContext : MivCopyContext::create();
        const auto dest = destContext ? destContext : MivCopyContext::create();
        const qint64 result = copier->copy(from, to, source, dest, 0, error);
        if (closeContexts) {
            for (const auto& [item, context] : {std::pair{from, source}, std::pair{to, dest}}) {
                if (auto* file = dynamic_cast<IMivCopyFile*>(item.get()))
                    file->closeContext(context);
            }
        }
        return result;
    }

    std::unique_ptr<QTemporaryDir> m_local;
    std::shared_ptr<MivSshFileData> m_root;
};

// Both ways, byte for byte: an empty file and one of a few MiB that fills
// the read-ahead and the write window several times, ending mid-chunk.
TEST_F(MivSftpCopyTest, CopiesAreByteIdenticalBothWays)
{
    const struct
    {
        const char* name;
        QByteArray bytes;
    } cases[] = {{"empty", QByteArray()}, {"random", mivtest::randomBytes(5 * 1024 * 1024 + 123, 1)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString name = QString::fromLatin1(c.name);
        ASSERT_TRUE(writeAll(localPath(name), c.bytes));
        plat::Error error;
        EXPECT_EQ(copy(local(localPath(name)), remote(name), &error), c.bytes.size())
            << error.description().toStdString();
        EXPECT_EQ(readAll(served(name)), c.bytes);
        EXPECT_EQ(modeOf(served(name)), 0100644);

        const QString back = name + QStringLiteral(".back");
        EXPECT_EQ(copy(remote(name), local(localPath(back)), &error), c.bytes.size())
            << error.description().toStdString();
        EXPECT_EQ(readAll(localPath(back)), c.bytes);
        EXPECT_TRUE(QFile::exists(localPath(back)));
    }
    EXPECT_TRUE(temporariesIn(served()).isEmpty());
}

// Copying onto a server file replaces its content; its permissions stay and
// no temporary is left beside it.
TEST_F(MivSftpCopyTest, AnUploadReplacesAnExistingFile)
{
    ASSERT_TRUE(writeAll(served("target"), "old content, longer than the new"));
    ASSERT_EQ(::chmod(serverBytes(served("target")).constData(), 0750), 0);
    ASSERT_TRUE(writeAll(localPath("new"), "new"));
    plat::Error error;
    EXPECT_EQ(copy(local(localPath("new")), remote(QStringLiteral("target")), &error), 3)
        << error.description().toStdString();
    EXPECT_EQ(readAll(served("target")), "new");
    EXPECT_EQ(modeOf(served("target")), 0100750);
    EXPECT_TRUE(temporariesIn(served()).isEmpty());
}

// Nobody else may read an upload before it is complete (a reader who opens
// the temporary keeps reading whatever comes later): the temporary is 0600
// while it fills, and the file gets its mode at the end, a replaced file's
// own or a new file's 0644.
TEST_F(MivSftpCopyTest, AnUploadStaysPrivateUntilItIsComplete)
{
    const QByteArray bytes = mivtest::randomBytes(4 * 1024 * 1024, 7);
    ASSERT_TRUE(writeAll(localPath("new"), bytes));
    ASSERT_TRUE(writeAll(served("private"), "the owner's secret"));
    ASSERT_EQ(::chmod(serverBytes(served("private")).constData(), 0600), 0);
    const struct
    {
        const char* name;
        int final;
    } cases[] = {{"private", 0100600}, {"fresh", 0100644}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QStringList temporaries;
        int meanwhile = 0;
        plat::Error error;
        EXPECT_EQ(copy(local(localPath("new")), remote(QString::fromLatin1(c.name)), &error,
                       [&] {
                           temporaries = temporariesIn(served());
                           if (temporaries.size() == 1)
                               meanwhile = modeOf(served() + QLatin1Char('/') + temporaries.front());
                       }),
                  bytes.size())
            << error.description().toStdString();
        ASSERT_EQ(temporaries.size(), 1);
        EXPECT_EQ(meanwhile, 0100600);
        EXPECT_EQ(readAll(served(c.name)), bytes);
        EXPECT_EQ(modeOf(served(c.name)), c.final);
        EXPECT_TRUE(temporariesIn(served()).isEmpty());
    }
}

// A transfer whose every step succeeded has nothing to report, whatever
// the session's last error says: libssh2 never clears it, so a request that
// was allowed to fail (the copier's look for a target that is not there
// yet) leaves it behind. The stream handlers ask after each run, so a
// left-over error at the start failed about every other small upload of a
// folder, at 0 % and with "No such file or directory".
TEST_F(MivSftpCopyTest, ATransferReportsNoLeftOverSessionError)
{
    const auto leaveSessionError = [](const MivCopyContextPtr& context) {
        LIBSSH2_SFTP_ATTRIBUTES none{};
        ASSERT_NE(MivSshFileData::contextConnection(context)->attributesForPath("/no/such/path", &none), 0);
    };
    const auto nothingToReport = [](const std::shared_ptr<IMivStreamHandlerDelegate>& delegate) {
        plat::Error error;
        EXPECT_TRUE(delegate->fillLastError(&error));
        EXPECT_TRUE(error.isNull()) << error.description().toStdString();
    };

    const auto context = MivCopyContext::create();
    const auto target = std::dynamic_pointer_cast<MivSshFileData>(remote(QStringLiteral("placed")));
    ASSERT_NE(target, nullptr);
    const std::shared_ptr<IMivStreamHandlerDelegate> upload = target->createUploadDelegate();
    ASSERT_TRUE(upload->open(0, context));
    leaveSessionError(context);
    nothingToReport(upload);
    QByteArray bytes("placed bytes");
    EXPECT_EQ(upload->handleDataBuffer(bytes.data(), 0, bytes.size()), bytes.size());
    upload->processFinishWithSource(nullptr, true);
    EXPECT_EQ(readAll(served("placed")), bytes);
    leaveSessionError(context);
    nothingToReport(upload);
    upload->close();

    const std::shared_ptr<IMivStreamHandlerDelegate> download = target->createDownloadDelegate();
    ASSERT_TRUE(download->open(0, context));
    leaveSessionError(context);
    nothingToReport(download);
    QByteArray read(64, '\0');
    EXPECT_EQ(download->handleDataBuffer(read.data(), 0, read.size()), bytes.size());
    EXPECT_EQ(read.left(bytes.size()), bytes);
    nothingToReport(download);
    download->close();
    target->closeContext(context);
}

// A folder of small files and a subfolder goes up in one operation, byte
// for byte, each file asked about before it is written as the copier does:
// over the operation's own session (one log-in) and over the browsing
// connection of a "local" context.
TEST_F(MivSftpCopyTest, AFolderOfSmallFilesUploadsInOneOperation)
{
    const QString folder = localPath(QStringLiteral("many"));
    ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/inner")));
    QMap<QString, QByteArray> files;
    for (int i = 0; i < 100; ++i)
        files.insert(QStringLiteral("file-%1").arg(i, 3, 10, QLatin1Char('0')), QByteArray::number(i));
    files.insert(QStringLiteral("inner/deeper"), mivtest::randomBytes(70000, 3));
    for (auto it = files.cbegin(); it != files.cend(); ++it)
        ASSERT_TRUE(writeAll(folder + QLatin1Char('/') + it.key(), it.value()));

    for (const bool browsing : {false, true}) {
        const QString name = browsing ? QStringLiteral("local") : QStringLiteral("operation");
        SCOPED_TRACE(name.toStdString());
        const qsizetype logIns = server().logText().count(QStringLiteral("Accepted publickey"));
        const auto context = MivCopyContext::create();
        if (browsing) {
            context->setValue(QStringLiteral("local"), QStringLiteral("local"));
            context->setValue(QStringLiteral("object"), QVariant::fromValue<MivFileDataPtr>(m_root));
        }
        plat::Error error;
        const MivFileDataPtr into = m_root->makeFolderWithName(name, &error);
        ASSERT_NE(into, nullptr) << error.description().toStdString();
        const MivFileDataPtr inner = into->makeFolderWithName(QStringLiteral("inner"), &error);
        ASSERT_NE(inner, nullptr) << error.description().toStdString();
        for (auto it = files.cbegin(); it != files.cend(); ++it) {
            const bool nested = it.key().startsWith(QStringLiteral("inner/"));
            const MivFileDataPtr dest =
                (nested ? inner : into)->createChild(it.key().section(QLatin1Char('/'), -1), false);
            ASSERT_FALSE(dest->exists());
            ASSERT_EQ(copy(local(folder + QLatin1Char('/') + it.key()), dest, &error, {}, nullptr, context, false),
                      it.value().size())
                << it.key().toStdString() << ": " << error.description().toStdString();
        }
        dynamic_cast<IMivCopyFile*>(into.get())->closeContext(context);
        for (auto it = files.cbegin(); it != files.cend(); ++it)
            EXPECT_EQ(readAll(served(name + QLatin1Char('/') + it.key())), it.value()) << it.key().toStdString();
        EXPECT_TRUE(temporariesIn(served(name)).isEmpty());
        EXPECT_TRUE(temporariesIn(served(name + QStringLiteral("/inner"))).isEmpty());
        EXPECT_EQ(server().logText().count(QStringLiteral("Accepted publickey")), logIns + (browsing ? 0 : 1));
        EXPECT_TRUE(m_root->con()->connected());
    }
}

// The files of one operation side share one session, which ends with the
// operation; a "local" context uses the browsing connection and leaves it
// open.
TEST_F(MivSftpCopyTest, OneSessionPerOperationSide)
{
    for (const char* name : {"one", "two", "three"})
        ASSERT_TRUE(writeAll(served(QString::fromLatin1(name)), name));
    const qsizetype before = server().logText().count(QStringLiteral("Accepted publickey"));
    const auto context = MivCopyContext::create();
    plat::Error error;
    QList<MivFileDataPtr> sources;
    for (const char* name : {"one", "two", "three"}) {
        const QString text = QString::fromLatin1(name);
        sources.append(remote(text));
        EXPECT_EQ(copy(sources.last(), local(localPath(text)), &error, {}, context, nullptr, false),
                  qint64(strlen(name)))
            << error.description().toStdString();
        EXPECT_EQ(readAll(localPath(text)), QByteArray(name));
    }
    EXPECT_EQ(server().logText().count(QStringLiteral("Accepted publickey")), before + 1);
    const auto connection = MivSshFileData::contextConnection(context);
    ASSERT_NE(connection, nullptr);
    EXPECT_NE(connection, m_root->con());
    EXPECT_TRUE(connection->connected());
    dynamic_cast<IMivCopyFile*>(sources.first().get())->closeContext(context);
    EXPECT_FALSE(connection->connected());

    const auto local = MivCopyContext::create();
    local->setValue(QStringLiteral("local"), QStringLiteral("local"));
    local->setValue(QStringLiteral("object"), QVariant::fromValue<MivFileDataPtr>(m_root));
    EXPECT_EQ(copy(remote(QStringLiteral("one")), remote(QStringLiteral("copy")), &error, {}, local, local), 3)
        << error.description().toStdString();
    EXPECT_EQ(readAll(served("copy")), "one");
    EXPECT_TRUE(m_root->con()->connected());
    EXPECT_EQ(server().logText().count(QStringLiteral("Accepted publickey")), before + 1);
}

// A file the account may not read fails at once with the server's reason.
TEST_F(MivSftpCopyTest, AFileWithoutReadPermissionFails)
{
    QString why;
    const auto account = mivtest::SshTestAccount::acquire(&why);
    if (!account)
        GTEST_SKIP() << why.toStdString();
    QTemporaryDir outside(QStringLiteral("/tmp/mivo-sftp-XXXXXX"));
    ::chmod(serverBytes(outside.path()).constData(), 0755);
    ASSERT_TRUE(writeAll(outside.filePath(QStringLiteral("secret")), "secret"));
    ASSERT_EQ(::chmod(serverBytes(outside.filePath(QStringLiteral("secret"))).constData(), 0600), 0);
    const auto root = rootAt(outside.path(), server().url(account->user(), account->password()));
    mivtest::PresentedErrors presented;
    plat::Error error;
    EXPECT_EQ(copy(remote(QStringLiteral("secret"), root), local(localPath("secret")), &error), -1);
    QStringList texts;
    for (const plat::Error& shown : presented.errors() + QList<plat::Error>{error})
        texts.append(shown.description());
    EXPECT_TRUE(texts.join(QLatin1Char('\n')).contains(QStringLiteral("Permission denied")))
        << texts.join(QLatin1Char('\n')).toStdString();
    EXPECT_FALSE(QFile::exists(localPath("secret")));
}

// An upload over a file on a full disk fails; the old file is as it was and
// no temporary stays beside it.
TEST_F(MivSftpCopyTest, AFullDiskLeavesTheOldFile)
{
    const QString full = served("full");
    ASSERT_TRUE(QDir().mkpath(full));
    mivtest::ScopedTmpfs tmpfs(full, QStringLiteral("1M"));
    if (!tmpfs.mounted())
        GTEST_SKIP() << tmpfs.whyNot();
    const QByteArray old = mivtest::randomBytes(100 * 1024, 2);
    ASSERT_TRUE(writeAll(full + QStringLiteral("/target"), old));
    ASSERT_TRUE(writeAll(localPath("big"), mivtest::randomBytes(2 * 1024 * 1024, 3)));
    const auto root = rootAt(full);
    mivtest::PresentedErrors presented;
    plat::Error error;
    EXPECT_EQ(copy(local(localPath("big")), remote(QStringLiteral("target"), root), &error), -1);
    EXPECT_FALSE(error.isNull() && presented.errors().isEmpty());
    EXPECT_EQ(readAll(full + QStringLiteral("/target")), old);
    EXPECT_TRUE(temporariesIn(full).isEmpty());
}

// The server's session process killed in the middle: an error, no hang, no
// temporary left, and the old target as it was.
TEST_F(MivSftpCopyTest, AKilledSessionEndsTheCopyCleanly)
{
    const QByteArray old = "the user's file";
    ASSERT_TRUE(writeAll(served("target"), old));
    ASSERT_TRUE(writeAll(localPath("big"), mivtest::randomBytes(8 * 1024 * 1024, 4)));
    ASSERT_TRUE(writeAll(served("source"), mivtest::randomBytes(8 * 1024 * 1024, 5)));
    const auto killSessions = [] {
        for (const pid_t child : server().sessionProcesses())
            ::kill(child, SIGKILL);
    };
    // What the user reads says which way the bytes were going.
    const auto texts = [](const mivtest::PresentedErrors& presented, const plat::Error& error) {
        QStringList texts;
        for (const plat::Error& shown : presented.errors() + QList<plat::Error>{error})
            texts.append(shown.localizedDescription());
        return texts.join(QLatin1Char('\n'));
    };
    {
        mivtest::PresentedErrors presented;
        plat::Error error;
        EXPECT_EQ(copy(local(localPath("big")), remote(QStringLiteral("target")), &error, killSessions), -1);
        EXPECT_TRUE(texts(presented, error).contains(QLatin1String("SFTP data sending problem. Connection lost.")))
            << texts(presented, error).toStdString();
        EXPECT_FALSE(texts(presented, error).contains(QLatin1String("receiving")))
            << texts(presented, error).toStdString();
    }
    EXPECT_EQ(readAll(served("target")), old);
    EXPECT_TRUE(mivtest::waitUntil([&] { return temporariesIn(served()).isEmpty(); }, std::chrono::seconds(5)))
        << temporariesIn(served()).join(QLatin1Char(' ')).toStdString();

    const auto root = rootAt(served());
    mivtest::PresentedErrors presented;
    plat::Error error;
    EXPECT_EQ(copy(remote(QStringLiteral("source"), root), local(localPath("source")), &error, killSessions), -1);
    EXPECT_FALSE(error.isNull() && presented.errors().isEmpty());
    EXPECT_FALSE(texts(presented, error).contains(QLatin1String("sending"))) << texts(presented, error).toStdString();
}

// A folder copied off the server keeps its links as links with the texts
// the server stores, a link to a folder included, when they lead somewhere
// inside the destination; one that would lead out of it is left out and
// told once, by name.
TEST_F(MivSftpCopyTest, LinksCopiedOffTheServerKeepTheirTexts)
{
    const auto previousNotifier = MivOperationsController::setNotifier([](const QString&) {});
    const auto restore = qScopeGuard([&] { MivOperationsController::setNotifier(previousNotifier); });
    ASSERT_TRUE(QDir().mkpath(served(QStringLiteral("tree/sub"))));
    ASSERT_TRUE(QDir().mkpath(served(QStringLiteral("tree/t"))));
    ASSERT_TRUE(writeAll(served(QStringLiteral("tree/sub/x.txt")), "x"));
    const struct
    {
        const char* at;
        const char* text;
    } links[] = {{"tree/rel", "sub/x.txt"},
                 {"tree/dl", "sub"},
                 {"tree/t/up", "../sub/x.txt"},
                 {"tree/abs", "/etc/passwd"},
                 {"tree/t/out", "../../../outside"}};
    for (const auto& link : links)
        ASSERT_EQ(::symlink(link.text, served(QString::fromLatin1(link.at)).toUtf8().constData()), 0) << link.at;
    const QString out = localPath(QStringLiteral("out"));
    ASSERT_TRUE(QDir().mkpath(out));

    mivtest::PresentedErrors presented;
    const MivFileDataPtr tree = m_root->createChild(QStringLiteral("tree"), true);
    tree->refresh();
    ASSERT_TRUE(tree->folder());
    mivtest::onWorker([&] { return MivFileManager::copyFile(tree, local(out), QString(), true, QString()); });

    for (const auto& link : {std::pair{"out/tree/rel", "sub/x.txt"}, std::pair{"out/tree/dl", "sub"},
                             std::pair{"out/tree/t/up", "../sub/x.txt"}}) {
        char text[256];
        const ssize_t length =
            ::readlink(localPath(QString::fromLatin1(link.first)).toUtf8().constData(), text, sizeof text);
        EXPECT_EQ(QByteArray(text, std::max<ssize_t>(length, 0)), QByteArray(link.second)) << link.first;
    }
    EXPECT_EQ(readAll(localPath(QStringLiteral("out/tree/t/up"))), QByteArrayLiteral("x"));
    for (const char* left : {"out/tree/abs", "out/tree/t/out"})
        EXPECT_FALSE(QFileInfo(localPath(QString::fromLatin1(left))).exists()
                     || QFileInfo(localPath(QString::fromLatin1(left))).isSymLink())
            << left;
    std::atomic<bool> reached{false};
    MivExec::runAsyncOnMainThread([&reached] { reached.store(true); });
    ASSERT_TRUE(mivtest::waitUntil([&reached] { return reached.load(); }));
    ASSERT_EQ(presented.errors().size(), 1);
    const QString said = presented.errors().first().localizedDescription();
    EXPECT_TRUE(said.startsWith(QStringLiteral("2 entries were left out: 2 links that lead outside")))
        << said.toStdString();
    EXPECT_TRUE(said.contains(QStringLiteral("tree/abs”"))) << said.toStdString();
}

} // namespace
