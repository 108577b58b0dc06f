/*
 * Tests file copies to and from FTP servers that run locally, by comparing what ends up on disk at
 * both ends. Most cases put bytes into the local folder or straight into a server's own folder,
 * copy one file through the fixture's copier, then read the result back from disk without going
 * through FTP. Servers are started when first asked for and shared by the suite under a name,
 * while cases that kill a server start one of their own. Besides contents, the cases check that a
 * failed or cancelled copy leaves the old target untouched and that no hidden temporary stays
 * behind. The last case drives the command line tool instead of the copier.
 */
#include "FileData/Local/LocalTestFolder.h"
#include "FileData/MivErrorPresenter.h"
#include "FileData/MivListFilesParams.h"
#include "FileData/NetFileData/MivFtpFileData.h"
#include "FileData/NetFileData/MivFtpTransferLoader.h"
#include "app/operations/CopierTestSupport.h"
#include "platform/OwnedTemporary.h"
#include "platform/Process.h"
#include "support/FtpTestItems.h"
#include "support/FtpTestServer.h"
#include "support/RandomBytes.h"
#include "support/ShownErrors.h"
#include "support/TestPaths.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <map>

namespace {

using mivtest::FtpTestServer;
namespace ftpitems = mivtest::ftpitems;

// A file that cannot be opened reads as empty, just like a file of zero bytes, so only a
// comparison with non-empty data also proves that the file exists.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Copies between a local folder and FTP servers through the stream copier,
// one copy context per side, closed after each copy as an operation closes
// them at its end.
class MivFtpCopyTest : public localtest::LocalFolderTest
{
protected:
    static void TearDownTestSuite()
    {
        // The servers go first because they serve subfolders of s_folder, and destroying the
        // QTemporaryDir deletes that whole tree.
        s_servers.clear();
        s_folder.reset();
    }

    // The suite's server of this kind, started on first use.
    static FtpTestServer* server(const QString& kind, const FtpTestServer::Options& options = {})
    {
        // Created here rather than in a suite setup, so a run in which no case asks for a server
        // makes no folder.
        if (!s_folder)
            s_folder = std::make_unique<QTemporaryDir>();
        // The options count only for the call that starts the server: a later call with the same
        // kind gets the running one, whatever it passes. Servers that must behave differently
        // therefore need different kinds. A failed start leaves a null entry, so the next call
        // tries again.
        auto& server = s_servers[kind];
        if (!server) {
            QString why;
            // The kind is both the map key and the name of the server's subfolder. Only "vsftpd"
            // selects the other server program, and that branch takes no options.
            server = kind == QLatin1String("vsftpd")
                         ? FtpTestServer::startVsftpd(s_folder->filePath(kind), &why)
                         : FtpTestServer::startPyftpdlib(s_folder->filePath(kind), options, &why);
            // An expectation does not return, so a failed start still reaches the caller as null;
            // the cases assert on the pointer before they use it.
            EXPECT_NE(server, nullptr) << why.toStdString();
        }
        return server.get();
    }

    void SetUp() override
    {
        LocalFolderTest::SetUp();
        mivtest::failOnShownErrors();
    }
    void TearDown() override
    {
        // The handler and the stall limit are static settings that outlive the fixture object.
        // Both are put back here so that a case which shortened the limit, even one that ended
        // early at an assertion, does not affect the next.
        MivErrorPresenter::setPresentationHandler({});
        MivFtpTransferLoader::setStallSeconds(kStallSeconds);
        LocalFolderTest::TearDown();
    }

    // A server of the case's own in the suite's folder: a killed server is of
    // no use to later cases.
    static std::unique_ptr<FtpTestServer> ownServer(const QString& kind, const FtpTestServer::Options& options)
    {
        // A case with its own server may be the first or only one to run, so the folder cannot be
        // expected to exist yet. The kind must differ from those given to server(), as both name
        // subfolders of the same folder.
        if (!s_folder)
            s_folder = std::make_unique<QTemporaryDir>();
        QString why;
        auto server = FtpTestServer::startPyftpdlib(s_folder->filePath(kind), options, &why);
        EXPECT_NE(server, nullptr) << why.toStdString();
        return server;
    }

    static QStringList entries(const QString& folder)
    {
        // Hidden entries are included because temporaries have names that start with a dot;
        // without them a leftover would go unnoticed.
        return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                      QDir::Name);
    }

    // One file through the copier; the error goes to *error.
    qint64 copy(const MivFileDataPtr& from, const MivFileDataPtr& to, plat::Error* error,
                const std::function<void()>& onFirstChunk = {})
    {
        // Gives the number of bytes copied, or -1 when the copy did not finish. A cancel also
        // gives -1 but leaves the error unset, so callers check both.
        return m_run.copy(from, to, error, onFirstChunk);
    }
    void cancelFromAnotherThread() { m_run.cancelFromAnotherThread(); }

    // One object serves every copy of a case, including copies made after a cancelled one, so a
    // cancel must not carry over into the next copy.
    optest::CopierRun m_run;

    static inline std::unique_ptr<QTemporaryDir> s_folder;
    static inline std::map<QString, std::unique_ptr<FtpTestServer>> s_servers;
    // Read during static initialization, before a case can change the limit, so it holds the
    // program's own value for TearDown to restore.
    static inline const long kStallSeconds = MivFtpTransferLoader::stallSeconds();
};

TEST_F(MivFtpCopyTest, RoundTripsKeepEveryByte)
{
    // The case for the command line tool uses this same server; both ask for it with default
    // options, so it does not matter which of them runs first.
    FtpTestServer* site = server(QStringLiteral("plain"));
    FtpTestServer* readOnly = server(QStringLiteral("vsftpd"));
    ASSERT_TRUE(site && readOnly);
    const auto root = ftpitems::connectedRoot(*site);
    ASSERT_NE(root, nullptr);
    // copy.bin stays on the server between sizes. The very first upload creates it, the first pass
    // at 1 and at 1048576 bytes replaces a shorter file, and each second pass replaces one of
    // equal length. At size 0 the expected result is 0, which is distinct from the -1 of a
    // failure.
    for (const qsizetype size : {qsizetype(0), qsizetype(1), qsizetype(1024 * 1024)}) {
        SCOPED_TRACE(size);
        const QByteArray data = mivtest::randomBytes(size, quint32(size) + 1);
        write(path(QStringLiteral("source")), data);
        // Up as a new file, up again over it, and down again.
        for (int pass = 0; pass < 2; ++pass) {
            plat::Error error;
            EXPECT_EQ(
                copy(item(path(QStringLiteral("source"))), ftpitems::entry(root, QStringLiteral("copy.bin")), &error),
                size)
                << error.description().toStdString();
            EXPECT_EQ(readFile(site->root() + QStringLiteral("/copy.bin")), data);
        }
        EXPECT_EQ(ftpitems::temporariesIn(site->root()), QStringList());
        // The previous size left its download here. Removing it makes each download create its
        // target instead of replacing one.
        remove(path(QStringLiteral("back")));
        plat::Error error;
        EXPECT_EQ(
            copy(ftpitems::entry(root, QStringLiteral("copy.bin")), item(path(QStringLiteral("back")), false), &error),
            size)
            << error.description().toStdString();
        EXPECT_EQ(readFile(path(QStringLiteral("back"))), data);
    }

    // The read-only dialect, anonymously.
    const QByteArray data = mivtest::randomBytes(1024 * 1024 + 5, 9);
    {
        // Written straight into the served folder, since this server takes no uploads. The block
        // ends the QFile's life, which flushes and closes it before the server reads the file.
        QFile file(readOnly->root() + QStringLiteral("/served.bin"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(data);
    }
    const auto anonymous = ftpitems::connectedRoot(*readOnly, QStringLiteral("/"), true);
    ASSERT_NE(anonymous, nullptr);
    plat::Error error;
    EXPECT_EQ(copy(ftpitems::entry(anonymous, QStringLiteral("served.bin")),
                   item(path(QStringLiteral("served")), false), &error),
              data.size())
        << error.description().toStdString();
    EXPECT_EQ(readFile(path(QStringLiteral("served"))), data);
}

// Each case must end with -1 and with target.bin holding its old bytes. This works because an
// upload is written under a temporary name and takes the target's place only by a rename at the
// end.
TEST_F(MivFtpCopyTest, AnUploadThatDoesNotFinishLeavesTheOldFile)
{
    const QString direction = QStringLiteral("upload");
    const QByteArray old = QByteArrayLiteral("the user's file");
    const QByteArray data = mivtest::randomBytes(1024 * 1024, 21);
    write(path(QStringLiteral("new")), data);
    FtpTestServer::Options throttle;
    // At 64 KiB a second the 1 MiB upload would need about 16 seconds, so a cancel or kill after
    // the first chunk falls well inside the transfer.
    throttle.throttleBytesPerSecond = 64 * 1024;
    FtpTestServer::Options refuse;
    refuse.refuseRenameTo = true;
    struct Case
    {
        const char* what;
        FtpTestServer::Options options;
        // What happens once the first chunk passed.
        enum { Nothing, Cancel, Kill } action;
        // Whether the user reads an error (a cancel reports none), and a
        // part of it.
        bool failure;
        const char* message;
    };
    const Case cases[] = {
        {"refused rename", refuse, Case::Nothing, true, "could not take the place of \"target.bin\""},
        {"cancel", throttle, Case::Cancel, false, ""},
        {"server killed", throttle, Case::Kill, true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A killed server is of no use to later cases.
        std::unique_ptr<FtpTestServer> own;
        // The folder becomes "killed-upload" here and "killed-download" in the download case,
        // which keeps the two apart within the suite's folder.
        if (c.action == Case::Kill)
            own = ownServer(QStringLiteral("killed-%1").arg(direction), c.options);
        // The case's label doubles as the server's kind. "cancel" also appears in the download
        // case and then names the same server, which works because both ask for the same throttle;
        // changing one of them means giving it another label.
        FtpTestServer* site = own ? own.get() : server(QString::fromLatin1(c.what), c.options);
        ASSERT_NE(site, nullptr);
        // Put back before each case, directly on disk, so every comparison starts from the same
        // old file.
        write(site->root() + QStringLiteral("/target.bin"), old);
        const auto root = ftpitems::connectedRoot(*site);
        ASSERT_NE(root, nullptr);
        plat::Error error;
        const qint64 result =
            copy(item(path(QStringLiteral("new"))), ftpitems::entry(root, QStringLiteral("target.bin")), &error, [&] {
                if (c.action == Case::Cancel)
                    cancelFromAnotherThread();
                else if (c.action == Case::Kill)
                    site->kill();
            });
        EXPECT_EQ(result, -1);
        EXPECT_TRUE(error.localizedDescription().contains(QString::fromUtf8(c.message)))
            << error.description().toStdString();
        EXPECT_EQ(bool(error), c.failure) << error.description().toStdString();
        EXPECT_EQ(readFile(site->root() + QStringLiteral("/target.bin")), old);
        // A server that died keeps what it received under the hidden
        // temporary name until it is back (a test of its own).
        if (c.action != Case::Kill) {
            // Looked at without waiting: on a refused rename or a cancel, the copy has to remove
            // its temporary before it returns.
            EXPECT_EQ(ftpitems::temporariesIn(site->root()), QStringList());
        }
    }
}

// An upload cut because the server died leaves its temporary there, out of
// reach: the first operation in that folder once the server is back
// removes it, a listing as well as another upload.
TEST_F(MivFtpCopyTest, ATemporaryACutUploadLeftGoesAtTheNextOperationInItsFolder)
{
    const QByteArray data = mivtest::randomBytes(1024 * 1024, 31);
    write(path(QStringLiteral("new")), data);
    write(path(QStringLiteral("other")), "other");
    FtpTestServer::Options throttle;
    throttle.throttleBytesPerSecond = 64 * 1024;
    const auto site = ownServer(QStringLiteral("leftovers"), throttle);
    ASSERT_NE(site, nullptr);
    // Connected once and used again after each restart, so the operations below also have to cope
    // with a connection that died with the old server process.
    const auto root = ftpitems::connectedRoot(*site);
    ASSERT_NE(root, nullptr);
    enum class Next { Listing, Upload };
    // Each round ends with no temporaries left, so the count of one in the next round can only
    // come from its own cut upload.
    for (const Next next : {Next::Listing, Next::Upload}) {
        SCOPED_TRACE(next == Next::Listing ? "listing" : "upload");
        plat::Error error;
        EXPECT_EQ(copy(item(path(QStringLiteral("new"))), ftpitems::entry(root, QStringLiteral("cut.bin")), &error,
                       [&] {
                           // Once the server holds part of the file.
                           EXPECT_TRUE(
                               mivtest::waitUntil([&] { return !ftpitems::temporariesIn(site->root()).isEmpty(); }));
                           // A first chunk passing on this side does not mean that the server has
                           // created its file. A kill before that would leave no temporary, and
                           // the count of one below would fail.
                           site->kill();
                       }),
                  -1);
        EXPECT_TRUE(error);
        ASSERT_EQ(ftpitems::temporariesIn(site->root()).size(), 1);
        QString why;
        ASSERT_TRUE(site->restart(&why)) << why.toStdString();
        if (next == Next::Listing) {
            QList<MivFileDataPtr> children;
            ASSERT_TRUE(
                root->listElementsToArray(children, MivListFilesParams(std::nullopt, true), MivFileCallback(), &error))
                << error.description().toStdString();
            // The next case lists with the same parameters and does see a temporary that is still
            // in use, so a name absent here was removed and not merely filtered out.
            for (const MivFileDataPtr& child : children)
                EXPECT_FALSE(child->name().startsWith(QLatin1String(".mivo-tmp-"))) << child->name().toStdString();
        } else {
            // The target is other.bin, not cut.bin: the cleanup goes by folder and does not need
            // an upload to the same name. The 5 is the length of "other".
            EXPECT_EQ(
                copy(item(path(QStringLiteral("other"))), ftpitems::entry(root, QStringLiteral("other.bin")), &error),
                5)
                << error.description().toStdString();
        }
        EXPECT_EQ(ftpitems::temporariesIn(site->root()), QStringList());
    }
    // Neither round may finish the cut upload: its temporary is thrown away, never renamed to the
    // target.
    EXPECT_FALSE(QFile::exists(site->root() + QStringLiteral("/cut.bin")));
}

// As local copies do, a listing that shows the temporary of an upload whose
// program has ended removes it; one a running program may still be writing
// stays.
TEST_F(MivFtpCopyTest, AListingRemovesTheTemporaryOfAnEndedProgramOnly)
{
    FtpTestServer* site = server(QStringLiteral("abandoned"));
    ASSERT_NE(site, nullptr);
    // This program's own owner with the start time moved by one. No running program matches it, so
    // a name made from it counts as abandoned without a second process having to start and end.
    plat::OwnedTemporary::Owner ended = plat::OwnedTemporary::currentOwner();
    ended.startTime += 1;
    const QString abandoned = plat::OwnedTemporary::freshName(ended);
    // Without an argument the name belongs to this running test program, which makes it the one
    // that has to survive the listing.
    const QString running = plat::OwnedTemporary::freshName();
    write(site->root() + QLatin1Char('/') + abandoned, "part of a file");
    write(site->root() + QLatin1Char('/') + running, "part of a file");
    const auto root = ftpitems::connectedRoot(*site);
    ASSERT_NE(root, nullptr);
    QList<MivFileDataPtr> children;
    plat::Error error;
    ASSERT_TRUE(root->listElementsToArray(children, MivListFilesParams(std::nullopt, true), MivFileCallback(), &error))
        << error.description().toStdString();
    QStringList names;
    for (const MivFileDataPtr& child : children)
        names << child->name();
    EXPECT_FALSE(names.contains(abandoned));
    EXPECT_TRUE(names.contains(running));
    // The listing's result alone could hide a file that is still there, so the disk is checked as
    // well.
    EXPECT_EQ(ftpitems::temporariesIn(site->root()), QStringList{running});
    // The listing leaves this file alone, and the server's folder outlives the case, so it is
    // removed by hand.
    QFile::remove(site->root() + QLatin1Char('/') + running);
}

TEST_F(MivFtpCopyTest, AServerThatDoesNotRenameOverAFileStillTakesTheUpload)
{
    FtpTestServer::Options options;
    options.refuseRenameOverFile = true;
    FtpTestServer* site = server(QStringLiteral("no rename over"), options);
    ASSERT_NE(site, nullptr);
    write(site->root() + QStringLiteral("/target.bin"), QByteArrayLiteral("the user's file"));
    const QByteArray data = mivtest::randomBytes(200000, 17);
    write(path(QStringLiteral("new")), data);
    const auto root = ftpitems::connectedRoot(*site);
    ASSERT_NE(root, nullptr);
    plat::Error error;
    EXPECT_EQ(copy(item(path(QStringLiteral("new"))), ftpitems::entry(root, QStringLiteral("target.bin")), &error),
              data.size())
        << error.description().toStdString();
    EXPECT_EQ(readFile(site->root() + QStringLiteral("/target.bin")), data);
    // The old file stepped aside under a hidden name and went only once the
    // new one had its place.
    const QStringList commands = site->commandLog();
    // The upload's own temporary is renamed from, not to, so a rename to such a name can only be
    // the old file moving aside.
    const auto aside = std::find_if(commands.begin(), commands.end(), [](const QString& command) {
        return command.startsWith(QLatin1String("RNTO .mivo-tmp-"));
    });
    // Has to stop the case on failure, because the next line dereferences the iterator.
    ASSERT_NE(aside, commands.end()) << commands.join(QLatin1Char('\n')).toStdString();
    // Drops the five characters of "RNTO ", so "RNTO .mivo-tmp-x" becomes ".mivo-tmp-x", the name
    // the delete must carry.
    const QString asideName = aside->mid(5);
    EXPECT_TRUE(commands.contains(QStringLiteral("DELE ") + asideName))
        << commands.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(ftpitems::temporariesIn(site->root()), QStringList());
}

TEST_F(MivFtpCopyTest, ADownloadThatFailsLeavesTheOldFile)
{
    const QString direction = QStringLiteral("download");
    const QByteArray old = QByteArrayLiteral("the local file before");
    const QByteArray data = mivtest::randomBytes(512 * 1024, 33);
    FtpTestServer::Options throttle;
    // The 512 KiB file would take about 8 seconds at this rate, which leaves time to cancel or
    // kill in the middle.
    throttle.throttleBytesPerSecond = 64 * 1024;
    FtpTestServer::Options stall;
    stall.stallRetrieve = true;
    // A password of one letter is masked where it stands as itself, never
    // inside the words of the message.
    stall.password = QStringLiteral("p");
    FtpTestServer::Options announcesMore;
    // The server announces 524288 + 1000 = 525288 bytes but sends 524288, the two numbers the
    // expected message quotes.
    announcesMore.sizeOffset = 1000;
    struct Case
    {
        const char* what;
        FtpTestServer::Options options;
        enum { Nothing, Cancel, Kill } action;
        bool failure;
        const char* message;
    };
    // The word "operation" in the timeout text contains the stalled server's one-letter password,
    // so finding the text whole also shows that masking left it alone.
    const Case cases[] = {
        {"silent after 150", stall, Case::Nothing, true, "FTP operation timeout was reached"},
        {"announces more than it sends", announcesMore, Case::Nothing, true,
         "remote.bin\u201d changed while it was being copied: it ended after 524288 of its 525288 bytes."},
        {"cancel", throttle, Case::Cancel, false, ""},
        {"server killed", throttle, Case::Kill, true,
         "The connection to the FTP server was lost while receiving from it."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<FtpTestServer> own;
        if (c.action == Case::Kill)
            own = ownServer(QStringLiteral("killed-%1").arg(direction), c.options);
        FtpTestServer* site = own ? own.get() : server(QString::fromLatin1(c.what), c.options);
        ASSERT_NE(site, nullptr);
        write(site->root() + QStringLiteral("/remote.bin"), data);
        write(path(QStringLiteral("local")), old);
        // A silent server is the one case that waits for the stall limit:
        // the others stay with the full limit, which no busy machine reaches.
        MivFtpTransferLoader::setStallSeconds(c.options.stallRetrieve ? 1 : kStallSeconds);
        const auto root = ftpitems::connectedRoot(*site);
        ASSERT_NE(root, nullptr);
        plat::Error error;
        const qint64 result =
            copy(ftpitems::entry(root, QStringLiteral("remote.bin")), item(path(QStringLiteral("local"))), &error, [&] {
                if (c.action == Case::Cancel)
                    cancelFromAnotherThread();
                else if (c.action == Case::Kill)
                    site->kill();
            });
        EXPECT_EQ(result, -1);
        EXPECT_TRUE(error.localizedDescription().contains(QString::fromUtf8(c.message)))
            << error.description().toStdString();
        EXPECT_EQ(bool(error), c.failure) << error.description().toStdString();
        EXPECT_EQ(readFile(path(QStringLiteral("local"))), old);
        // The servers' folders lie outside m_dir, so "local" must be the only entry; a temporary
        // of the failed download would show up here, hidden or not.
        EXPECT_EQ(entries(m_dir.path()), QStringList{QStringLiteral("local")});
    }

    // A server that announces less than it sends: every byte it sent
    // arrives, none is cut off silently.
    FtpTestServer::Options announcesLess;
    // Announces 524288 - 1000 = 523288 bytes. Both checks below expect all 524288, so the
    // announced size must not be taken as the point where the download ends.
    announcesLess.sizeOffset = -1000;
    FtpTestServer* site = server(QStringLiteral("announces less"), announcesLess);
    ASSERT_NE(site, nullptr);
    write(site->root() + QStringLiteral("/remote.bin"), data);
    const auto root = ftpitems::connectedRoot(*site);
    ASSERT_NE(root, nullptr);
    plat::Error error;
    EXPECT_EQ(copy(ftpitems::entry(root, QStringLiteral("remote.bin")), item(path(QStringLiteral("local"))), &error),
              data.size());
    EXPECT_EQ(readFile(path(QStringLiteral("local"))), data);
}

TEST_F(MivFtpCopyTest, TheToolCopiesToAndFromUrls)
{
    FtpTestServer* site = server(QStringLiteral("plain"));
    ASSERT_NE(site, nullptr);
    const QByteArray data = mivtest::randomBytes(300000, 44);
    write(path(QStringLiteral("up.bin")), data);
    QDir(site->root()).mkpath(QStringLiteral("up"));
    // Meant for this one file: the expected result line has its size, 300000, written out, so
    // changing the size of the data means changing it here too.
    const auto run = [](const QString& from, const QString& to) {
        plat::Process tool(mivtest::fsopExecutable(), {QStringLiteral("copy"), from, to});
        tool.setOutputMode(plat::Process::OutputMode::Combined);
        EXPECT_TRUE(tool.start());
        // The output is read to its end before the wait, since a child that fills a pipe nobody
        // reads would block and never exit.
        const QString output = QString::fromUtf8(tool.readAllOutput());
        EXPECT_TRUE(tool.waitForExit());
        EXPECT_EQ(tool.exitStatus(), 0) << output.toStdString();
        EXPECT_TRUE(output.contains(QLatin1String("progress: 100%"))) << output.toStdString();
        EXPECT_TRUE(output.contains(QLatin1String("result: 300000"))) << output.toStdString();
    };
    // The trailing slash matters twice: the upload goes into the folder under its own name, as
    // /up/up.bin, and the download's URL is formed by appending "up.bin".
    const QString folder =
        site->url(QStringLiteral("ftp"), QStringLiteral("tester"), QStringLiteral("secret"), QStringLiteral("/up/"))
            .toString(QUrl::FullyEncoded);
    run(path(QStringLiteral("up.bin")), folder);
    EXPECT_EQ(readFile(site->root() + QStringLiteral("/up/up.bin")), data);
    // Made beforehand so that the second run also gets a folder as its target and has to add the
    // file name itself.
    makeFolder(path(QStringLiteral("down")));
    run(folder + QStringLiteral("up.bin"), path(QStringLiteral("down")));
    EXPECT_EQ(readFile(path(QStringLiteral("down/up.bin"))), data);
    // Looks in "up" and not in the server's root, because a temporary is made in the folder of its
    // target.
    EXPECT_EQ(ftpitems::temporariesIn(site->root() + QStringLiteral("/up")), QStringList());
}

} // namespace
