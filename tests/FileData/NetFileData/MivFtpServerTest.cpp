#include "FileData/MivErrorPresenter.h"
#include "FileData/MivListFilesParams.h"
#include "FileData/NetFileData/MivFtpFileData.h"
#include "FileData/NetFileData/MivFtpTranscript.h"
#include "FileData/NetFileData/MivFtpsFileData.h"
#include "platform/NotificationBus.h"
#include "platform/TextEncoding.h"
#include "support/FtpRecorder.h"
#include "support/FtpTestServer.h"

#include <QDir>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <mutex>

namespace {

using mivtest::FtpTestServer;
using Recorder = mivtest::FtpRecorder;

constexpr const char* kPassword = "Pa55-w0rd-xyz";

class MivFtpServerTest : public ::testing::Test
{
protected:
    static FtpTestServer::Options withPassword()
    {
        FtpTestServer::Options options;
        options.password = QString::fromLatin1(kPassword);
        return options;
    }

    std::unique_ptr<FtpTestServer> start(const FtpTestServer::Options& options = {})
    {
        QString why;
        auto server = FtpTestServer::startPyftpdlib(m_folder.path(), options, &why);
        EXPECT_NE(server, nullptr) << why.toStdString();
        return server;
    }

    template <class T = MivFtpFileData>
    std::shared_ptr<T> root(const QUrl& url)
    {
        auto item = MivUrlFileData::createWithURL<T>(url, false);
        // Any owner will do: the owner only marks the item as a root.
        m_owner = MivUrlFileData::createWithURL<MivFtpFileData>(url, false);
        EXPECT_TRUE(item->openRootForOwner(m_owner));
        return item;
    }

    QTemporaryDir m_folder;
    MivFileDataPtr m_owner;
};

TEST_F(MivFtpServerTest, ConnectsWithGoodCredentialsAndReadsTheFeatures)
{
    const auto server = start(withPassword());
    ASSERT_NE(server, nullptr);
    Recorder recorder;
    const auto item = root(server->url(QStringLiteral("ftp"), QStringLiteral("tester"), QString::fromLatin1(kPassword)));
    plat::Error error;
    ASSERT_EQ(item->connect(false, &error), 0) << error.description().toStdString();
    EXPECT_TRUE(item->active());
    EXPECT_TRUE(item->infoFetched());
    const auto connection = item->con();
    EXPECT_TRUE(connection->features().contains(QStringLiteral("UTF8")));
    EXPECT_TRUE(connection->features().contains(QStringLiteral("MLST")));
    EXPECT_TRUE(connection->mlstSupported());
    // The feature query's own conversation goes to its collector; the
    // commands that follow it are in the transcript.
    const QStringList commands = recorder.commands();
    EXPECT_FALSE(commands.contains(QStringLiteral("FEAT")));
    EXPECT_TRUE(commands.contains(QStringLiteral("SYST")));
    EXPECT_TRUE(commands.contains(QStringLiteral("OPTS UTF8 ON")));
    EXPECT_FALSE(commands.contains(QStringLiteral("CLNT MIVO"))) << "the server offers no CLNT";

    // Connected already: no request, no second feature query.
    const qsizetype before = recorder.transcript().size();
    EXPECT_EQ(item->connect(false, &error), 0);
    EXPECT_EQ(recorder.transcript().size(), before);

    // The password shows in no transcript line and no log line.
    for (const QString& line : recorder.transcript() + recorder.log())
        EXPECT_FALSE(line.contains(QLatin1String(kPassword))) << line.toStdString();
    EXPECT_TRUE(recorder.transcript().join(QString()).contains(QLatin1String("PASS *****")));
}

TEST_F(MivFtpServerTest, WrongAndMissingCredentials)
{
    const auto server = start(withPassword());
    ASSERT_NE(server, nullptr);
    Recorder recorder;
    struct Case
    {
        QString user, password;
        bool interactive;
        int expected;
    };
    const Case cases[] = {
        {QStringLiteral("tester"), QStringLiteral("wrong-pass"), true, 1},
        {QStringLiteral("tester"), QStringLiteral("wrong-pass"), false, 2},
        {QStringLiteral("tester"), QString(), true, 1},
        {QStringLiteral("tester"), QString(), false, 2},
        {QStringLiteral("nobody-here"), QString::fromLatin1(kPassword), false, 2},
    };
    for (const Case& c : cases) {
        const auto item = root(server->url(QStringLiteral("ftp"), c.user, c.password));
        plat::Error error;
        EXPECT_EQ(item->connect(c.interactive, &error), c.expected) << c.user.toStdString() << " " << c.interactive;
        EXPECT_FALSE(item->active()) << "a failed connect closes the connection";
        if (c.expected == 2) {
            EXPECT_EQ(error.code(), CURLE_LOGIN_DENIED);
            EXPECT_EQ(error.domain(), QLatin1String(MivRemoteFileErrorDomain));
            EXPECT_EQ(error.localizedDescription(),
                      QStringLiteral("FTP user, password or similar was not accepted and we failed to login"));
        }
    }
    for (const QString& line : recorder.transcript() + recorder.log())
        EXPECT_FALSE(line.contains(QLatin1String(kPassword)) || line.contains(QLatin1String("wrong-pass")))
            << line.toStdString();
}

TEST_F(MivFtpServerTest, ConnectReadsTheFolderAndShowsARefusedFolder)
{
    const auto server = start(withPassword());
    ASSERT_NE(server, nullptr);
    std::mutex mutex;
    QList<plat::Error> shown;
    MivErrorPresenter::setPresentationHandler([&](const plat::Error& error) {
        std::lock_guard guard(mutex);
        shown << error;
    });
    const auto restore = qScopeGuard([] { MivErrorPresenter::setPresentationHandler({}); });
    const QString password = QString::fromLatin1(kPassword);

    // The probe's answer says what the root is, whatever it was taken for.
    const auto root = this->root(server->url(QStringLiteral("ftp"), QStringLiteral("tester"), password));
    root->setFolder(false);
    plat::Error error;
    ASSERT_EQ(root->connect(false, &error), 0) << error.description().toStdString();
    EXPECT_TRUE(root->folder());
    EXPECT_TRUE(root->infoFetched());

    // A folder the server will not enter is asked for once more, and that
    // second refusal is shown in the server's own words: the connect fails
    // with a message.
    Recorder recorder;
    const auto missing = this->root(
        server->url(QStringLiteral("ftp"), QStringLiteral("tester"), password, QStringLiteral("/no-such-folder/")));
    plat::Error missingError;
    EXPECT_EQ(missing->connect(false, &missingError), 2);
    EXPECT_FALSE(missing->active());
    EXPECT_EQ(recorder.commands().count(QStringLiteral("CWD no-such-folder")), 2)
        << recorder.commands().join(QLatin1Char(',')).toStdString();
    std::lock_guard guard(mutex);
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown.front().code(), CURLE_REMOTE_ACCESS_DENIED);
    EXPECT_EQ(shown.front().localizedDescription(), QStringLiteral("550 No such file or directory."));
}

// "(Undefined)", the first entry of the connection pane's encoding list,
// is no choice made: the connection speaks the default encoding as if none
// had been set, and connects and lists. Taken as an encoding, it failed
// every connection before a byte was sent.
TEST_F(MivFtpServerTest, AnUndefinedEncodingConnectsWithTheDefaultOne)
{
    const auto server = start(withPassword());
    ASSERT_NE(server, nullptr);
    ASSERT_TRUE(QDir(server->root()).mkpath(QStringLiteral("docs")));
    const auto item = root(server->url(QStringLiteral("ftp"), QStringLiteral("tester"), QString::fromLatin1(kPassword)));
    item->setDescriptor(std::make_shared<MivConnectionDescriptor>(
        QVariantMap{{QStringLiteral("encoding"), QVariant::fromValue(quint64(plat::TextEncoding::kUndetermined))}}));
    EXPECT_EQ(item->encoding(), plat::TextEncoding::kISOLatin1);
    plat::Error error;
    ASSERT_EQ(item->connect(false, &error), 0) << error.description().toStdString();
    QList<MivFileDataPtr> children;
    ASSERT_TRUE(item->listElementsToArray(children, MivListFilesParams(std::nullopt, false), MivFileCallback(), &error))
        << error.description().toStdString();
    ASSERT_EQ(children.size(), 1);
    EXPECT_EQ(children.front()->name(), QStringLiteral("docs"));
}

TEST_F(MivFtpServerTest, AClosedPortFailsWithAConnectError)
{
    quint16 port = 0;
    {
        const auto server = start();
        ASSERT_NE(server, nullptr);
        port = server->port();
    }
    QUrl url(QStringLiteral("ftp://tester:secret@127.0.0.1/"));
    url.setPort(port);
    const auto item = root(url);
    plat::Error error;
    EXPECT_EQ(item->connect(true, &error), 2);
    EXPECT_EQ(error.code(), CURLE_COULDNT_CONNECT);
    EXPECT_EQ(error.localizedDescription(), QStringLiteral("FTP client couldn't connect to remote server"));
    EXPECT_FALSE(item->active());
}

TEST_F(MivFtpServerTest, TlsConnectsOnlyToATrustedCertificate)
{
    FtpTestServer::Options options = withPassword();
    options.tls = true;
    const auto server = start(options);
    ASSERT_NE(server, nullptr);
    const QUrl url = server->url(QStringLiteral("ftps"), QStringLiteral("tester"), QString::fromLatin1(kPassword));
    {
        // The system store does not know the test's authority.
        Recorder recorder;
        const auto item = root<MivFtpsFileData>(url);
        plat::Error error;
        EXPECT_EQ(item->connect(true, &error), 2);
        EXPECT_EQ(error.code(), CURLE_PEER_FAILED_VERIFICATION) << error.description().toStdString();
        EXPECT_TRUE(error.localizedDescription().contains(QLatin1String("127.0.0.1")));
        EXPECT_FALSE(recorder.commands().contains(QStringLiteral("PASS *****"))) << "no password before the check";
    }
    MivFtpFileData::setCertificateAuthorityFile(server->caFile());
    const auto item = root<MivFtpsFileData>(url);
    plat::Error error;
    const int status = item->connect(false, &error);
    MivFtpFileData::setCertificateAuthorityFile(QString());
    ASSERT_EQ(status, 0) << error.description().toStdString();
    EXPECT_TRUE(item->con()->mlstSupported());

    // A plain session cannot reach the server that requires TLS.
    const auto plain = root(server->url(QStringLiteral("ftp"), QStringLiteral("tester"), QString::fromLatin1(kPassword)));
    EXPECT_EQ(plain->connect(false, &error), 2);
}

TEST_F(MivFtpServerTest, VsftpdAnonymousHasNoMlst)
{
    QString why;
    const auto server = FtpTestServer::startVsftpd(m_folder.path(), &why);
    ASSERT_NE(server, nullptr) << why.toStdString();
    const auto item = root(server->url(QStringLiteral("ftp"), QStringLiteral("anonymous"), QString()));
    plat::Error error;
    ASSERT_EQ(item->connect(false, &error), 0) << error.description().toStdString();
    const QStringList features = item->con()->features();
    EXPECT_TRUE(features.contains(QStringLiteral("EPSV"))) << features.join(QLatin1Char(',')).toStdString();
    EXPECT_FALSE(item->con()->mlstSupported());
}

TEST_F(MivFtpServerTest, CraftedFeatureReplies)
{
    struct Case
    {
        QByteArray reply;
        QStringList expectedCommands; // sent after the feature query
        bool mlst;
    };
    QByteArray flood = "211-Features:\r\n";
    for (int i = 0; i < 100000; ++i)
        flood += " UTF8 X" + QByteArray::number(i) + "\r\n";
    flood += "211 End\r\n";
    const Case cases[] = {
        // This server answers "OPTS UTF8 ON" with 501, and the first failing
        // reply ends the list: CLNT stays unsent.
        {"211-Features:\r\n MLSD\r\n UTF8\r\n CLNT\r\n211 End\r\n",
         {QStringLiteral("SYST"), QStringLiteral("OPTS UTF8 ON")}, true},
        {"211-Features:\r\n MLSD\r\n CLNT\r\n211 End\r\n", {QStringLiteral("SYST"), QStringLiteral("CLNT MIVO")}, true},
        // Invalid bytes in a Latin-1 server's reply decode; nothing breaks.
        {"211-Features:\r\n \xff\xfe\r\n CLNT\r\n211 End\r\n", {QStringLiteral("SYST"), QStringLiteral("CLNT MIVO")}, false},
        {"211 no features\r\n", {QStringLiteral("SYST")}, false},
        // libcurl gives up on a reply of 100,000 lines: the failed query is
        // only logged, nothing follows it and the connection stays.
        {flood, {}, false},
    };
    for (const Case& c : cases) {
        QTemporaryDir folder;
        FtpTestServer::Options options;
        options.featReply = c.reply;
        QString why;
        const auto server = FtpTestServer::startPyftpdlib(folder.path(), options, &why);
        ASSERT_NE(server, nullptr) << why.toStdString();
        Recorder recorder;
        const auto item = root(server->url(QStringLiteral("ftp"), options.user, options.password));
        plat::Error error;
        ASSERT_EQ(item->connect(false, &error), 0) << error.description().toStdString();
        QStringList after;
        for (const QString& command : recorder.commands()) {
            if (command == QLatin1String("SYST") || command.startsWith(QLatin1String("OPTS")) || command.startsWith(QLatin1String("CLNT")))
                after << command;
        }
        EXPECT_EQ(after, c.expectedCommands) << c.reply.left(60).constData();
        EXPECT_EQ(item->con()->mlstSupported(), c.mlst);
        EXPECT_TRUE(item->active()) << "the feature query never ends the connection";
    }
}

} // namespace
