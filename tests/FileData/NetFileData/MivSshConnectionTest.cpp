#include "FileData/NetFileData/MivSshConnection.h"
#include "FileData/FactorySupport.h"
#include "FileData/MivRemoteFileData.h"
#include "FileData/NetFileData/MivKnownHostsFile.h"
#include "FileData/keyring/Keyring.h"
#include "platform/PathString.h"
#include "platform/Process.h"
#include "support/CapturedLog.h"
#include "support/SshTestServer.h"
#include "support/WaitUntil.h"
#include "support/TestThread.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageAuthenticationCode>
#include <QTemporaryDir>

#include <libssh2.h>
#include <libssh2_sftp.h>

#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <thread>

using mivtest::SshTestAccount;
using mivtest::SshTestServer;
using HostKeyAnswer = IMivFileDataGuiHandler::HostKeyAnswer;
using factorytest::FakeGuiHandler;

namespace {

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeAll(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

int modeOf(const QString& path)
{
    struct stat st{};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

QString knownHosts() { return MivKnownHostsFile::filePath(); }

int countLines(const QByteArray& text) { return int(text.count('\n')); }

// --- Without a server ---

TEST(MivSshConnectionErrors, SessionAndChannelStatesBecomeErrors)
{
    struct Case
    {
        int session;
        const char* message;
        bool channel;
        unsigned long status;
        qint64 code;       // 1 = no error at all
        const char* text;
        bool statusInUserInfo;
    };
    const Case cases[] = {
        {0, "", false, 0, 1, nullptr, false},
        {LIBSSH2_ERROR_EAGAIN, "would block", true, 0, 1, nullptr, false},
        {LIBSSH2_ERROR_SFTP_PROTOCOL, "SFTP Protocol Error", true, LIBSSH2_FX_NO_SUCH_FILE, 2, "No such file or directory", true},
        {LIBSSH2_ERROR_SFTP_PROTOCOL, "", true, LIBSSH2_FX_UNKNOWN_PRINCIPAL, 16, "Unknown principle", true},
        {LIBSSH2_ERROR_SFTP_PROTOCOL, "", true, LIBSSH2_FX_DIR_NOT_EMPTY, 18, "Directory not empty", true},
        {LIBSSH2_ERROR_SFTP_PROTOCOL, "", true, 42, 42, "SSH operation failed - error code: (42)", true},
        {LIBSSH2_ERROR_SFTP_PROTOCOL, "", false, 0, -31, "SSH operation failed - error code: (-31)", false},
        // A channel status is reported even when the session has no error.
        {0, "", true, LIBSSH2_FX_PERMISSION_DENIED, 0, "SSH operation failed - error code: (0)", true},
        {LIBSSH2_ERROR_SOCKET_RECV, "recv failed", false, 0, -43, "SFTP data receiving problem. Connection lost.", false},
        {LIBSSH2_ERROR_INVAL, "session not authenticated yet", false, 0, -18, "session not authenticated yet", false},
        {LIBSSH2_ERROR_INVAL, "bad argument", false, 0, -34, "bad argument", false},
        {LIBSSH2_ERROR_INVAL, "", false, 0, -34, "SSH operation failed - error code: (-34)", false},
        {LIBSSH2_ERROR_TIMEOUT, "Timed out", false, 0, -9, "Timed out", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.session << " / " << c.status);
        const plat::Error error = MivSshConnection::sshErrorFor(c.session, QString::fromUtf8(c.message), c.channel, c.status);
        if (c.code == 1) {
            EXPECT_TRUE(error.isNull());
            continue;
        }
        EXPECT_EQ(error.domain(), QString::fromLatin1(MivRemoteFileErrorDomain));
        EXPECT_EQ(error.code(), c.code);
        EXPECT_EQ(error.localizedDescription(), QString::fromUtf8(c.text));
        EXPECT_EQ(error.userInfo().contains(QString::fromLatin1(MivSshFileErrorDomain)), c.statusInUserInfo);
        if (c.statusInUserInfo) {
            EXPECT_EQ(error.userInfo().value(QString::fromLatin1(MivSshFileErrorDomain)).toULongLong(), c.status);
        }
    }
}

TEST(MivSshConnectionErrors, WithoutASessionNothingIsReportedAndTheOutErrorStays)
{
    const auto connection = std::make_shared<MivSshConnection>();
    plat::Error error(QStringLiteral("before"), 7, QStringLiteral("kept"));
    EXPECT_FALSE(connection->makeSshError(&error));
    EXPECT_EQ(error.code(), 7);
    EXPECT_EQ(connection->errorMessageForCode(0, "nothing"), QString());
    EXPECT_TRUE(connection->processResultCode(0, "nothing", &error));
}

TEST(MivSshConnectionErrors, SocketErrorsCountAsABrokenSession)
{
    for (const int code : {LIBSSH2_ERROR_SOCKET_TIMEOUT, LIBSSH2_ERROR_SOCKET_DISCONNECT, LIBSSH2_ERROR_SOCKET_RECV,
                           LIBSSH2_ERROR_SOCKET_SEND})
        EXPECT_TRUE(MivSshConnection::isBrokenSessionCode(code)) << code;
    for (const int code : {0, LIBSSH2_ERROR_EAGAIN, LIBSSH2_ERROR_SFTP_PROTOCOL, LIBSSH2_ERROR_AUTHENTICATION_FAILED})
        EXPECT_FALSE(MivSshConnection::isBrokenSessionCode(code)) << code;
}

TEST(MivSshHostKeyNames, TypesNamesAndBits)
{
    const struct
    {
        int type;
        const char* name;
        int bit;
    } cases[] = {
        {LIBSSH2_HOSTKEY_TYPE_RSA, "RSA", LIBSSH2_KNOWNHOST_KEY_SSHRSA},
        {LIBSSH2_HOSTKEY_TYPE_DSS, "DSA", LIBSSH2_KNOWNHOST_KEY_SSHDSS},
        {LIBSSH2_HOSTKEY_TYPE_ECDSA_256, "ECDSA_256", LIBSSH2_KNOWNHOST_KEY_ECDSA_256},
        {LIBSSH2_HOSTKEY_TYPE_ECDSA_384, "ECDSA_384", LIBSSH2_KNOWNHOST_KEY_ECDSA_384},
        {LIBSSH2_HOSTKEY_TYPE_ECDSA_521, "ECDSA_521", LIBSSH2_KNOWNHOST_KEY_ECDSA_521},
        {LIBSSH2_HOSTKEY_TYPE_ED25519, "ED25519", LIBSSH2_KNOWNHOST_KEY_ED25519},
        {0, "UNKNOWN", 0},
        {99, "UNKNOWN", 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MivSshConnection::hostKeyType(c.type), QLatin1String(c.name));
        EXPECT_EQ(MivSshConnection::hostKeyTypeBit(c.type), c.bit);
    }
    const QString fingerprint = MivSshConnection::fingerprintText(QByteArray(32, '\x0a'));
    EXPECT_EQ(fingerprint.size(), 95);
    EXPECT_TRUE(fingerprint.startsWith(QLatin1String("0a:0a:")));
    EXPECT_TRUE(fingerprint.endsWith(QLatin1String(":0a")));
}

// The reader keeps going past what libssh2 cannot parse, where reading the
// whole file at once stopped there and lost every later host.
TEST(MivKnownHostsFileTest, LinesAfterABadLineStillMatch)
{
    LIBSSH2_SESSION* session = libssh2_session_init();
    ASSERT_NE(session, nullptr);
    LIBSSH2_KNOWNHOSTS* hosts = libssh2_knownhost_init(session);
    const QByteArray key = QByteArray::fromBase64("AAAAC3NzaC1lZDI1NTE5AAAAIOMqqnkVzrm0SdG6UOoqKLsabgH5C9okWi0dh2l9GKJl");
    const QByteArray content = "# a comment\n"
                               "\n"
                               "newer.example.org ssh-unknown AAAA\n"
                               "broken-line-without-a-key\n"
                               "[good.example.org]:2222 ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIOMqqnkVzrm0SdG6UOoqKLsabgH5C9okWi0dh2l9GKJl\r\n"
                               "other.example.org ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIOMqqnkVzrm0SdG6UOoqKLsabgH5C9okWi0dh2l9GKJl";
    QList<int> skipped;
    EXPECT_EQ(MivKnownHostsFile::readInto(hosts, content, &skipped), 2);
    EXPECT_EQ(skipped, (QList<int>{3, 4}));
    const int mask = LIBSSH2_KNOWNHOST_TYPE_PLAIN | LIBSSH2_KNOWNHOST_KEYENC_RAW | LIBSSH2_KNOWNHOST_KEY_ED25519;
    EXPECT_EQ(libssh2_knownhost_checkp(hosts, "good.example.org", 2222, key.constData(), size_t(key.size()), mask, nullptr),
              LIBSSH2_KNOWNHOST_CHECK_MATCH);
    EXPECT_EQ(libssh2_knownhost_checkp(hosts, "other.example.org", 22, key.constData(), size_t(key.size()), mask, nullptr),
              LIBSSH2_KNOWNHOST_CHECK_MATCH);
    QByteArray changed = key;
    changed[changed.size() - 1] = char(changed.at(changed.size() - 1) ^ 1);
    EXPECT_EQ(libssh2_knownhost_checkp(hosts, "other.example.org", 22, changed.constData(), size_t(changed.size()), mask, nullptr),
              LIBSSH2_KNOWNHOST_CHECK_MISMATCH);
    libssh2_knownhost_free(hosts);
    libssh2_session_free(session);
}

// Hashed names: a SHA-1 hash matches as before; a hashed name of another
// length can never match, and libssh2 lost memory on every check of it, so
// the reader leaves it out. Revoked keys come back as key blobs.
TEST(MivKnownHostsFileTest, HashedNamesAndRevokedKeys)
{
    LIBSSH2_SESSION* session = libssh2_session_init();
    ASSERT_NE(session, nullptr);
    LIBSSH2_KNOWNHOSTS* hosts = libssh2_knownhost_init(session);
    const QByteArray keyText = "AAAAC3NzaC1lZDI1NTE5AAAAIOMqqnkVzrm0SdG6UOoqKLsabgH5C9okWi0dh2l9GKJl";
    const QByteArray key = QByteArray::fromBase64(keyText);
    const QByteArray salt = QByteArray(20, '\x5a');
    const auto hashed = [&](const QByteArray& name) {
        return "|1|" + salt.toBase64() + '|'
               + QMessageAuthenticationCode::hash(name, salt, QCryptographicHash::Sha1).toBase64();
    };
    const QByteArray content =
        QList<QByteArray>{
            hashed("[hashed.example.org]:2222") + " ssh-ed25519 " + keyText,
            "|1|" + salt.toBase64() + "|QUJDREU= ssh-ed25519 " + keyText,
            "|1|" + salt.toBase64() + "|QUJD|REVG|R0hJSktMTU5PUFFSU1RVVldYWVo= ssh-ed25519 " + keyText,
            "@revoked * ssh-ed25519 " + keyText + " old key",
            "@revoked * ssh-rsa " + keyText,
            "@REVOKED *",
        }
            .join('\n');
    QList<int> skipped;
    QList<QByteArray> revoked;
    EXPECT_EQ(MivKnownHostsFile::readInto(hosts, content, &skipped, &revoked), 1);
    EXPECT_EQ(skipped, (QList<int>{2, 3, 5, 6}));
    EXPECT_EQ(revoked, QList<QByteArray>{key});
    const int mask = LIBSSH2_KNOWNHOST_TYPE_PLAIN | LIBSSH2_KNOWNHOST_KEYENC_RAW | LIBSSH2_KNOWNHOST_KEY_ED25519;
    const auto check = [&](const char* host, int port) {
        return libssh2_knownhost_checkp(hosts, host, port, key.constData(), size_t(key.size()), mask, nullptr);
    };
    for (int round = 0; round < 3; ++round) {
        EXPECT_EQ(check("hashed.example.org", 2222), LIBSSH2_KNOWNHOST_CHECK_MATCH);
        EXPECT_EQ(check("other.example.org", 22), LIBSSH2_KNOWNHOST_CHECK_NOTFOUND);
    }
    libssh2_knownhost_free(hosts);
    libssh2_session_free(session);
}

TEST(MivKnownHostsFileTest, AppendingMakesPrivateFolderAndFileAndKeepsWhatIsThere)
{
    QTemporaryDir folder;
    const QString file = folder.path() + QStringLiteral("/.ssh/known_hosts");
    QString why;
    ASSERT_TRUE(MivKnownHostsFile::appendLine(file, "one ssh-ed25519 AAAA", &why)) << why.toStdString();
    EXPECT_EQ(modeOf(folder.path() + QStringLiteral("/.ssh")), 0700);
    EXPECT_EQ(modeOf(file), 0600);
    EXPECT_EQ(readAll(file), QByteArray("one ssh-ed25519 AAAA\n"));

    // The user's file without a final newline: the new entry is a line of
    // its own, and every byte before it stays.
    writeAll(file, "# mine\nbroken\nlast ssh-ed25519 BBBB");
    ASSERT_TRUE(MivKnownHostsFile::appendLine(file, "two ssh-ed25519 CCCC\n", &why));
    EXPECT_EQ(readAll(file), QByteArray("# mine\nbroken\nlast ssh-ed25519 BBBB\ntwo ssh-ed25519 CCCC\n"));

    EXPECT_FALSE(MivKnownHostsFile::appendLine(QStringLiteral("/proc/no/such/known_hosts"), "x", &why));
    EXPECT_FALSE(why.isEmpty());
}

class MivSshKeyFilesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_home = plat::PathString::homeDirectory();
        QDir(m_home + QStringLiteral("/.ssh")).removeRecursively();
    }
    void TearDown() override { QDir(m_home + QStringLiteral("/.ssh")).removeRecursively(); }

    QString makeKey(const QString& file, const QStringList& extra)
    {
        QDir().mkpath(QFileInfo(file).absolutePath());
        plat::Process keygen(QStringLiteral("/usr/bin/ssh-keygen"),
                             QStringList{QStringLiteral("-q"), QStringLiteral("-f"), file} + extra);
        keygen.setOutputMode(plat::Process::OutputMode::Discard);
        EXPECT_TRUE(keygen.start());
        keygen.waitForExit();
        EXPECT_EQ(keygen.exitStatus(), 0);
        return file;
    }

    QString m_home;
    QTemporaryDir m_folder;
};

TEST_F(MivSshKeyFilesTest, KeyPathResolution)
{
    const QString ssh = m_home + QStringLiteral("/.ssh");
    // Nothing anywhere: the conventional name in ~/.ssh.
    EXPECT_EQ(MivSshConnection::resolvePrivateKeyPath(QString()), ssh + QStringLiteral("/id_rsa"));
    writeAll(ssh + QStringLiteral("/id_rsa"), "x");
    writeAll(ssh + QStringLiteral("/id_ecdsa"), "x");
    EXPECT_EQ(MivSshConnection::resolvePrivateKeyPath(QString()), ssh + QStringLiteral("/id_ecdsa"));
    writeAll(ssh + QStringLiteral("/id_ed25519"), "x");
    EXPECT_EQ(MivSshConnection::resolvePrivateKeyPath(QString()), ssh + QStringLiteral("/id_ed25519"));
    // A missing file falls back to the home folder's key.
    EXPECT_EQ(MivSshConnection::resolvePrivateKeyPath(m_folder.path() + QStringLiteral("/gone")),
              ssh + QStringLiteral("/id_ed25519"));
    // A folder is searched the same way; a file is taken as it is.
    const QString keys = m_folder.path() + QStringLiteral("/keys");
    writeAll(keys + QStringLiteral("/id_rsa"), "x");
    EXPECT_EQ(MivSshConnection::resolvePrivateKeyPath(keys), keys + QStringLiteral("/id_rsa"));
    writeAll(keys + QStringLiteral("/id_ed25519"), "x");
    EXPECT_EQ(MivSshConnection::resolvePrivateKeyPath(keys), keys + QStringLiteral("/id_ed25519"));
    EXPECT_EQ(MivSshConnection::resolvePrivateKeyPath(keys + QStringLiteral("/id_rsa")), keys + QStringLiteral("/id_rsa"));
}

TEST_F(MivSshKeyFilesTest, EncryptedKeysAreRecognised)
{
    const QString dir = m_folder.path();
    const struct
    {
        QString file;
        QStringList arguments;
        bool encrypted;
    } cases[] = {
        {dir + QStringLiteral("/plain"), {QStringLiteral("-t"), QStringLiteral("ed25519"), QStringLiteral("-N"), QString()}, false},
        {dir + QStringLiteral("/locked"), {QStringLiteral("-t"), QStringLiteral("ed25519"), QStringLiteral("-N"), QStringLiteral("pw-secret")}, true},
        {dir + QStringLiteral("/pem-plain"),
         {QStringLiteral("-t"), QStringLiteral("ecdsa"), QStringLiteral("-m"), QStringLiteral("PEM"), QStringLiteral("-N"), QString()},
         false},
        {dir + QStringLiteral("/pem-locked"),
         {QStringLiteral("-t"), QStringLiteral("ecdsa"), QStringLiteral("-m"), QStringLiteral("PEM"), QStringLiteral("-N"), QStringLiteral("pw-secret")},
         true},
    };
    for (const auto& c : cases) {
        makeKey(c.file, c.arguments);
        EXPECT_EQ(MivSshConnection::isEncryptedKeyFile(c.file), c.encrypted) << c.file.toStdString();
    }
    EXPECT_FALSE(MivSshConnection::isEncryptedKeyFile(dir + QStringLiteral("/missing")));
    writeAll(dir + QStringLiteral("/truncated"), "-----BEGIN OPENSSH PRIVATE KEY-----\nb3BlbnNzaC1rZXktdjEAAAAA/////w==\n-----END OPENSSH PRIVATE KEY-----\n");
    EXPECT_FALSE(MivSshConnection::isEncryptedKeyFile(dir + QStringLiteral("/truncated")));
}

// --- Against a real server ---

class MivSshServerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_home = plat::PathString::homeDirectory();
        QDir(m_home + QStringLiteral("/.ssh")).removeRecursively();
        m_handler = std::make_shared<FakeGuiHandler>();
        MivFileDataHelpers::registerFileDataGuiHandler(m_handler);
    }
    void TearDown() override
    {
        MivFileDataHelpers::registerFileDataGuiHandler(nullptr);
        QDir(m_home + QStringLiteral("/.ssh")).removeRecursively();
    }

    bool startServer(const SshTestServer::Options& options = {})
    {
        QString why;
        m_server = SshTestServer::start(m_folder.path() + QStringLiteral("/sshd"), options, &why);
        if (!m_server)
            std::cout << "[  SKIPPED ] no SSH server: " << why.toStdString() << std::endl;
        return m_server != nullptr;
    }

    // Connects root with the plain client key, trusting the host key when
    // asked (once, unless told otherwise).
    bool connect(const std::shared_ptr<MivSshConnection>& connection, plat::Error* error = nullptr,
                 const QString& keysPath = QString(), bool* reconnected = nullptr)
    {
        return connection->reconnectForUrl(m_server->url(QStringLiteral("root")), 10,
                                           keysPath.isNull() ? m_server->clientKey() : keysPath, reconnected, error);
    }

    void answerHostKey(HostKeyAnswer answer)
    {
        std::lock_guard lock(m_handler->mutex);
        m_handler->hostKeyAnswers.push_back(answer);
    }
    void answerPrompt(const QString& password, bool remember = false, bool cancel = false)
    {
        std::lock_guard lock(m_handler->mutex);
        m_handler->answers.push_back({QString(), password, remember, cancel});
    }
    qsizetype questions()
    {
        std::lock_guard lock(m_handler->mutex);
        return m_handler->hostKeyQuestions.size();
    }

    QTemporaryDir m_folder;
    QString m_home;
    std::shared_ptr<FakeGuiHandler> m_handler;
    std::unique_ptr<SshTestServer> m_server;
};

TEST_F(MivSshServerTest, UnknownKeyTrustedOnceThenMatches)
{
    if (!startServer())
        GTEST_SKIP();
    // The user's own lines, one of them unreadable to libssh2, before ours.
    const QByteArray mine = "# my hosts\nnot a host line\n";
    writeAll(knownHosts(), mine);
    answerHostKey(HostKeyAnswer::Trust);
    auto connection = std::make_shared<MivSshConnection>();
    plat::Error error;
    bool reconnected = false;
    ASSERT_TRUE(connect(connection, &error, QString(), &reconnected)) << error.description().toStdString();
    EXPECT_TRUE(reconnected);
    EXPECT_TRUE(connection->connected());
    ASSERT_EQ(questions(), 1);
    EXPECT_TRUE(m_handler->hostKeyQuestions.first().startsWith(QLatin1String("ED25519 key fingerprint is ")));
    EXPECT_TRUE(
        m_handler->hostKeyMessages.first().contains(QStringLiteral("server 127.0.0.1, port %1,").arg(m_server->port())))
        << m_handler->hostKeyMessages.first().toStdString();
    const QByteArray written = readAll(knownHosts());
    ASSERT_TRUE(written.startsWith(mine));
    const QByteArray added = written.mid(mine.size());
    EXPECT_EQ(countLines(added), 1);
    EXPECT_TRUE(added.startsWith(QStringLiteral("[127.0.0.1]:%1 ssh-ed25519 ").arg(m_server->port()).toUtf8())) << added.constData();

    // A second set-up on the live connection is no set-up at all.
    EXPECT_TRUE(connect(connection, &error, QString(), &reconnected));
    EXPECT_FALSE(reconnected);
    EXPECT_TRUE(connection->disconnect());
    EXPECT_FALSE(connection->connected());

    auto next = std::make_shared<MivSshConnection>();
    ASSERT_TRUE(connect(next, &error)) << error.description().toStdString();
    EXPECT_EQ(questions(), 1);
    EXPECT_EQ(readAll(knownHosts()), written);
    EXPECT_TRUE(m_handler->warnings.isEmpty());
}

TEST_F(MivSshServerTest, ConnectOnceAndCancelStoreNothing)
{
    if (!startServer())
        GTEST_SKIP();
    answerHostKey(HostKeyAnswer::ConnectOnce);
    auto connection = std::make_shared<MivSshConnection>();
    plat::Error error;
    ASSERT_TRUE(connect(connection, &error)) << error.description().toStdString();
    connection->disconnect();
    EXPECT_FALSE(QFile::exists(knownHosts()));
    // A new .ssh is private.
    EXPECT_EQ(modeOf(m_home + QStringLiteral("/.ssh")), 0700);

    answerHostKey(HostKeyAnswer::Cancel);
    error = plat::Error();
    EXPECT_FALSE(connect(connection, &error));
    EXPECT_TRUE(error.isNull()) << error.description().toStdString();
    EXPECT_FALSE(connection->connected());
    EXPECT_EQ(connection->nativeSocket(), -1);
    EXPECT_EQ(questions(), 2);
    EXPECT_FALSE(QFile::exists(knownHosts()));
}

// A changed key is refused without a question, even behind a line libssh2
// cannot read (reading the file whole stopped there, and the changed key
// was then asked about as a new one).
TEST_F(MivSshServerTest, ChangedKeyIsRefusedAndTheFileStaysAsItWas)
{
    if (!startServer())
        GTEST_SKIP();
    writeAll(knownHosts(), "@unknown-marker stuff\n");
    answerHostKey(HostKeyAnswer::Trust);
    auto connection = std::make_shared<MivSshConnection>();
    plat::Error error;
    ASSERT_TRUE(connect(connection, &error)) << error.description().toStdString();
    connection->disconnect();
    const QByteArray before = readAll(knownHosts());

    QString why;
    ASSERT_TRUE(m_server->restart({}, &why)) << why.toStdString();
    answerHostKey(HostKeyAnswer::Trust);
    EXPECT_FALSE(connect(connection, &error));
    EXPECT_EQ(error.code(), -100);
    EXPECT_EQ(error.localizedDescription(), QStringLiteral("Remote host 127.0.0.1 identification changed!"));
    EXPECT_EQ(questions(), 1);
    EXPECT_EQ(readAll(knownHosts()), before);
}

// libssh2 compares a key only with entries of its own type. A host on
// record with one type that shows another has changed, and the user must not
// be asked to trust it as a new one.
TEST_F(MivSshServerTest, AKeyOfAnotherTypeIsRefusedAsAChangedKey)
{
    if (!startServer())
        GTEST_SKIP();
    answerHostKey(HostKeyAnswer::Trust);
    auto connection = std::make_shared<MivSshConnection>();
    plat::Error error;
    ASSERT_TRUE(connect(connection, &error)) << error.description().toStdString();
    connection->disconnect();
    ASSERT_EQ(questions(), 1);

    // The trusted Ed25519 key beside an ECDSA one, which libssh2 prefers:
    // the session asks for the type on record, and it matches.
    SshTestServer::Options both;
    both.hostKey = SshTestServer::HostKey::Ed25519AndEcdsa;
    both.keepHostKeys = true;
    QString why;
    ASSERT_TRUE(m_server->restart(both, &why)) << why.toStdString();
    EXPECT_TRUE(connect(connection, &error)) << error.description().toStdString();
    connection->disconnect();
    EXPECT_EQ(questions(), 1);

    // Only the ECDSA key now, with the entry stored plainly and hashed (as
    // "ssh-keygen -H" writes it).
    SshTestServer::Options ecdsa;
    ecdsa.hostKey = SshTestServer::HostKey::EcdsaOnly;
    ecdsa.keepHostKeys = true;
    ASSERT_TRUE(m_server->restart(ecdsa, &why)) << why.toStdString();
    for (const bool hashed : {false, true}) {
        SCOPED_TRACE(hashed ? "hashed" : "plain");
        if (hashed) {
            plat::Process keygen(QStringLiteral("/usr/bin/ssh-keygen"),
                                 {QStringLiteral("-H"), QStringLiteral("-f"), knownHosts()});
            keygen.setOutputMode(plat::Process::OutputMode::Discard);
            ASSERT_TRUE(keygen.start());
            keygen.waitForExit();
            ASSERT_EQ(keygen.exitStatus(), 0);
            ASSERT_TRUE(readAll(knownHosts()).startsWith("|1|"));
        }
        const QByteArray before = readAll(knownHosts());
        answerHostKey(HostKeyAnswer::Trust);
        error = plat::Error();
        EXPECT_FALSE(connect(connection, &error));
        EXPECT_EQ(error.code(), -100);
        EXPECT_EQ(
            error.localizedDescription(),
            QStringLiteral("Remote host 127.0.0.1 identification changed! It shows a key of type ECDSA_256, and %1 "
                           "holds keys of other types for it (ED25519).")
                .arg(knownHosts()));
        EXPECT_EQ(questions(), 1);
        EXPECT_EQ(readAll(knownHosts()), before);
        m_handler->hostKeyAnswers.clear();
    }
}

// A key on an "@revoked" line is never accepted: not as a new key, and not
// even when an entry for the host holds it too.
TEST_F(MivSshServerTest, ARevokedKeyIsNeverAccepted)
{
    if (!startServer())
        GTEST_SKIP();
    const QList<QByteArray> keys = m_server->hostPublicKeys();
    ASSERT_EQ(keys.size(), 1);
    const QByteArray entry = QStringLiteral("[127.0.0.1]:%1 ").arg(m_server->port()).toUtf8() + keys.first() + '\n';
    const QByteArray revoked = "@revoked * " + keys.first() + '\n';
    for (const QByteArray& content : {revoked, entry + revoked, revoked + entry}) {
        SCOPED_TRACE(content.constData());
        writeAll(knownHosts(), content);
        answerHostKey(HostKeyAnswer::Trust);
        auto connection = std::make_shared<MivSshConnection>();
        plat::Error error;
        EXPECT_FALSE(connect(connection, &error));
        EXPECT_EQ(error.code(), -100);
        EXPECT_EQ(error.localizedDescription(), QStringLiteral("The host key of 127.0.0.1, port %1, is revoked in %2.")
                                                    .arg(m_server->port())
                                                    .arg(knownHosts()));
        EXPECT_EQ(questions(), 0);
        EXPECT_EQ(readAll(knownHosts()), content);
        m_handler->hostKeyAnswers.clear();
    }

    // Another key revoked: this one is new and asked about.
    const QByteArray stranger = readAll(m_server->strangerKey() + QStringLiteral(".pub")).trimmed();
    writeAll(knownHosts(), "@revoked * " + stranger + '\n');
    answerHostKey(HostKeyAnswer::ConnectOnce);
    auto connection = std::make_shared<MivSshConnection>();
    plat::Error error;
    EXPECT_TRUE(connect(connection, &error)) << error.description().toStdString();
    EXPECT_EQ(questions(), 1);
}

// libssh2 1.10 checks an RSA host key only as ssh-rsa (SHA-1), which
// OpenSSH 8.8 and later no longer offer by default: the error says why and
// names what can be checked. A server that still offers ssh-rsa works.
TEST_F(MivSshServerTest, AnRsaOnlyServerIsRefusedWithTheReason)
{
    SshTestServer::Options options;
    options.hostKey = SshTestServer::HostKey::RsaOnly;
    if (!startServer(options))
        GTEST_SKIP();
    auto connection = std::make_shared<MivSshConnection>();
    plat::Error error;
    EXPECT_FALSE(connect(connection, &error));
    EXPECT_EQ(error.domain(), QString::fromLatin1(MivRemoteFileErrorDomain));
    EXPECT_EQ(error.code(), LIBSSH2_ERROR_KEX_FAILURE);
    for (const char* part : {"rsa-sha2-256", "ssh-ed25519", "ecdsa-sha2-nistp256"})
        EXPECT_TRUE(error.localizedDescription().contains(QLatin1String(part))) << error.description().toStdString();
    EXPECT_FALSE(error.localizedDescription().contains(QLatin1String("ssh-dss")));
    EXPECT_EQ(questions(), 0);

    options.extraConfig = QStringLiteral("HostKeyAlgorithms +ssh-rsa\n");
    options.keepHostKeys = true;
    QString why;
    ASSERT_TRUE(m_server->restart(options, &why)) << why.toStdString();
    answerHostKey(HostKeyAnswer::ConnectOnce);
    EXPECT_TRUE(connect(connection, &error)) << error.description().toStdString();
    ASSERT_EQ(questions(), 1);
    EXPECT_TRUE(m_handler->hostKeyQuestions.first().startsWith(QLatin1String("RSA key fingerprint is ")));
}

TEST_F(MivSshServerTest, DsaHostKeyIsRefused)
{
    SshTestServer::Options options;
    options.hostKey = SshTestServer::HostKey::DsaOnly;
    if (!startServer(options))
        GTEST_SKIP();
    auto connection = std::make_shared<MivSshConnection>();
    plat::Error error;
    EXPECT_FALSE(connect(connection, &error));
    EXPECT_EQ(error.localizedDescription(), QStringLiteral("DSS key type is not supported"));
    EXPECT_EQ(questions(), 0);
}

TEST_F(MivSshServerTest, UnreadableKnownHostsAsksAndWarnsOnCancel)
{
    if (!startServer())
        GTEST_SKIP();
    // A folder where the file should be cannot be read as one.
    QDir().mkpath(knownHosts());
    answerHostKey(HostKeyAnswer::Cancel);
    auto connection = std::make_shared<MivSshConnection>();
    plat::Error error;
    EXPECT_FALSE(connect(connection, &error));
    EXPECT_TRUE(error.isNull());
    ASSERT_EQ(m_handler->warnings.size(), 1);
    EXPECT_EQ(m_handler->warnings.first(),
              QStringLiteral("Unable to check against the knownhost file (%1).|").arg(knownHosts()));
}

TEST_F(MivSshServerTest, SessionSetUpRetriesAndTimeOuts)
{
    if (!startServer())
        GTEST_SKIP();
    auto connection = std::make_shared<MivSshConnection>();
    plat::Error error;
    // A closed port first: the next call sets everything up anew.
    QUrl closed = m_server->url(QStringLiteral("root"));
    closed.setPort(1);
    EXPECT_FALSE(connection->reconnectForUrl(closed, 5, m_server->clientKey(), nullptr, &error));
    EXPECT_EQ(error.domain(), QString::fromLatin1(plat::kUrlErrorDomain));
    EXPECT_EQ(error.code(), -1004);
    // The words name what could not be reached, and why.
    EXPECT_EQ(error.localizedDescription(),
              QStringLiteral("Cannot connect to host %1 port 1: Connection refused").arg(closed.host()));
    EXPECT_EQ(connection->nativeSocket(), -1);
    error = plat::Error();
    EXPECT_FALSE(connection->reconnectForUrl(QUrl(QStringLiteral("ssh://root@no-such-host.invalid/")), 5, QString(),
                                             nullptr, &error));
    EXPECT_EQ(error.code(), -1003);
    EXPECT_TRUE(error.localizedDescription().startsWith(QStringLiteral("Cannot find host no-such-host.invalid: ")))
        << error.localizedDescription().toStdString();

    answerHostKey(HostKeyAnswer::Trust);
    QUrl byName = m_server->url(QStringLiteral("root"));
    byName.setHost(QStringLiteral("localhost"));
    bool reconnected = false;
    ASSERT_TRUE(connection->reconnectForUrl(byName, 10, m_server->clientKey(), &reconnected, &error))
        << error.description().toStdString();
    EXPECT_TRUE(reconnected);
    // No .ssh before: both are made private, holding the one line.
    EXPECT_TRUE(readAll(knownHosts()).startsWith(QStringLiteral("[localhost]:%1 ").arg(m_server->port()).toUtf8()));
    EXPECT_EQ(countLines(readAll(knownHosts())), 1);
    EXPECT_EQ(modeOf(m_home + QStringLiteral("/.ssh")), 0700);
    EXPECT_EQ(modeOf(knownHosts()), 0600);

    connection->setTimeOut(2.5);
    EXPECT_EQ(connection->sessionTimeoutMs(), 2500);
    EXPECT_EQ(connection->socketSendTimeout(), 3);
    EXPECT_EQ(connection->socketReceiveTimeout(), 3);
    connection->setTimeOut(0);
    EXPECT_EQ(connection->sessionTimeoutMs(), 0);
    EXPECT_EQ(connection->socketSendTimeout(), 0);
    EXPECT_EQ(connection->socketReceiveTimeout(), 0);

    // Blocked users keep it open until the last one is gone.
    connection->setBlockCount(1);
    EXPECT_FALSE(connection->disconnect());
    EXPECT_TRUE(connection->shouldClose());
    EXPECT_TRUE(connection->connected());
    connection->setBlockCount(0);
    EXPECT_TRUE(connection->disconnect());
    EXPECT_FALSE(connection->connected());
    EXPECT_EQ(connection->sessionTimeoutMs(), -1);
}

TEST_F(MivSshServerTest, KeepAliveStopsOnceClosed)
{
    if (!startServer())
        GTEST_SKIP();
    answerHostKey(HostKeyAnswer::Trust);
    auto connection = std::make_shared<MivSshConnection>();
    plat::Error error;
    ASSERT_TRUE(connect(connection, &error)) << error.description().toStdString();
    // The set-up has the main thread start the sender.
    ASSERT_TRUE(mivtest::waitUntil([&] { return connection->keepAliveRunning(); }));
    // A tick on the open session sends and keeps the timer.
    connection->installKeepAliveSender(3600);
    connection->sendKeepAlive();
    EXPECT_TRUE(connection->keepAliveRunning());
    // A tick while another thread holds the session skips it.
    {
        mivtest::TestThread holder([&] {
            plat::RecursiveMutexLock hold(connection->lock());
            connection->sendKeepAlive();
        });
        holder.join();
    }
    EXPECT_TRUE(connection->keepAliveRunning());
    connection->disconnect();
    EXPECT_FALSE(connection->keepAliveRunning());

    auto closed = std::make_shared<MivSshConnection>();
    closed->installKeepAliveSender(3600);
    EXPECT_TRUE(closed->keepAliveRunning());
    closed->sendKeepAlive();
    EXPECT_FALSE(closed->keepAliveRunning());
}

// A server child that dies leaves the session failing with socket errors,
// not the time-out the set-up looked for; it must still be set up again.
TEST_F(MivSshServerTest, AKilledServerChildIsSetUpAgain)
{
    if (!startServer())
        GTEST_SKIP();
    answerHostKey(HostKeyAnswer::Trust);
    auto connection = std::make_shared<MivSshConnection>();
    plat::Error error;
    ASSERT_TRUE(connect(connection, &error)) << error.description().toStdString();
    for (const pid_t child : m_server->sessionProcesses())
        ::kill(child, SIGKILL);
    char buffer[1024];
    int rc = LIBSSH2_ERROR_EAGAIN;
    for (int attempt = 0; attempt < 100 && (rc == LIBSSH2_ERROR_EAGAIN || rc >= 0); ++attempt) {
        {
            plat::RecursiveMutexLock hold(connection->lock());
            rc = libssh2_sftp_realpath(connection->sftp(), ".", buffer, sizeof buffer);
        }
        connection->handleSocketWaitOnAgainRc(rc);
    }
    ASSERT_TRUE(MivSshConnection::isBrokenSessionCode(libssh2_session_last_errno(connection->session())))
        << libssh2_session_last_errno(connection->session());
    bool reconnected = false;
    ASSERT_TRUE(connect(connection, &error, QString(), &reconnected)) << error.description().toStdString();
    EXPECT_TRUE(reconnected);
    {
        plat::RecursiveMutexLock hold(connection->lock());
        do
            rc = libssh2_sftp_realpath(connection->sftp(), ".", buffer, sizeof buffer);
        while (rc == LIBSSH2_ERROR_EAGAIN && connection->handleSocketWaitOnAgainRc(rc) >= 0);
    }
    EXPECT_GT(rc, 0);
}

TEST_F(MivSshServerTest, KeyFolderAndDefaultKey)
{
    if (!startServer())
        GTEST_SKIP();
    answerHostKey(HostKeyAnswer::Trust);
    const QString keys = m_folder.path() + QStringLiteral("/keys");
    QDir().mkpath(keys);
    ASSERT_TRUE(QFile::copy(m_server->clientKey(), keys + QStringLiteral("/id_ed25519")));
    auto connection = std::make_shared<MivSshConnection>();
    plat::Error error;
    EXPECT_TRUE(connect(connection, &error, keys)) << error.description().toStdString();
    connection->disconnect();

    // A key path naming no file: the home folder's key is used.
    ASSERT_TRUE(QFile::copy(m_server->clientKey(), m_home + QStringLiteral("/.ssh/id_ed25519")));
    EXPECT_TRUE(connect(connection, &error, m_folder.path() + QStringLiteral("/gone"))) << error.description().toStdString();
    connection->disconnect();

    // Without any usable key, and passwords off, the log-in fails as refused.
    QFile::remove(m_home + QStringLiteral("/.ssh/id_ed25519"));
    EXPECT_FALSE(connect(connection, &error, m_server->strangerKey()));
    EXPECT_EQ(error.domain(), QString::fromLatin1(MivRemoteFileErrorDomain));
    EXPECT_EQ(error.code(), LIBSSH2_ERROR_AUTHENTICATION_FAILED) << error.description().toStdString();
    EXPECT_FALSE(connection->connected());
}

// libssh2 answers a missing or wrong passphrase with a file error (-16),
// never the code the question was tied to: the question must still come.
TEST_F(MivSshServerTest, PassphraseAskedRetriedKeptAndCancelled)
{
    if (!startServer())
        GTEST_SKIP();
    mivtest::CapturedLog log;
    answerHostKey(HostKeyAnswer::Trust);
    const QString key = m_server->encryptedClientKey();
    auto connection = std::make_shared<MivSshConnection>();
    plat::Error error;

    answerPrompt(QStringLiteral("wrong"), true);
    answerPrompt(SshTestServer::passphrase(), true);
    ASSERT_TRUE(connect(connection, &error, key)) << error.description().toStdString();
    connection->disconnect();
    ASSERT_EQ(m_handler->prompts.size(), 2);
    EXPECT_EQ(m_handler->prompts.first().realm, QStringLiteral("Enter your password for the SSH key \"%1\"").arg(key));
    EXPECT_FALSE(m_handler->prompts.first().showUserData);
    // The first question tells nothing; after "wrong" it says why it came
    // back, with the refused passphrase in the field.
    EXPECT_TRUE(m_handler->prompts.at(0).message.isEmpty());
    EXPECT_TRUE(m_handler->prompts.at(0).password.isEmpty());
    EXPECT_EQ(m_handler->prompts.at(1).message, QStringLiteral("The passphrase did not unlock the key."));
    EXPECT_EQ(m_handler->prompts.at(1).password, QStringLiteral("wrong"));
    EXPECT_EQ(m_handler->prompts.at(1).realm, m_handler->prompts.at(0).realm);
    EXPECT_EQ(Keyring::sharedKeyring()->genericPasswordForService(QStringLiteral("SSH"), key),
              SshTestServer::passphrase());

    // Kept: no question the next time.
    ASSERT_TRUE(connect(connection, &error, key)) << error.description().toStdString();
    connection->disconnect();
    EXPECT_EQ(m_handler->prompts.size(), 2);

    // A kept passphrase that no longer unlocks the key is told as refused
    // at the first question.
    ASSERT_TRUE(Keyring::sharedKeyring()->updateGenericPassword(QStringLiteral("stale"), QStringLiteral("SSH"), key));
    answerPrompt(SshTestServer::passphrase(), false);
    ASSERT_TRUE(connect(connection, &error, key)) << error.description().toStdString();
    connection->disconnect();
    ASSERT_EQ(m_handler->prompts.size(), 3);
    EXPECT_EQ(m_handler->prompts.at(2).message, QStringLiteral("The passphrase did not unlock the key."));
    EXPECT_EQ(m_handler->prompts.at(2).password, QStringLiteral("stale"));

    // Not kept, then cancelled: the key log-in ends and, with no password
    // method, so does the set-up, without an error: the user called it off.
    ASSERT_TRUE(Keyring::sharedKeyring()->removeGenericPasswordForService(QStringLiteral("SSH"), key));
    answerPrompt(QString(), false, true);
    error = plat::Error();
    EXPECT_FALSE(connect(connection, &error, key));
    EXPECT_EQ(m_handler->prompts.size(), 4);
    EXPECT_TRUE(error.isNull()) << error.description().toStdString();
    EXPECT_EQ(connection->nativeSocket(), -1);
    EXPECT_TRUE(Keyring::sharedKeyring()->genericPasswordForService(QStringLiteral("SSH"), key).isEmpty());
    EXPECT_EQ(log.texts().filter(SshTestServer::passphrase()), QStringList());
}

TEST_F(MivSshServerTest, PasswordAfterARefusedKeyAndFromTheKeyring)
{
    QString why;
    const auto account = SshTestAccount::acquire(&why);
    if (!account) {
        std::cout << "[  SKIPPED ] " << why.toStdString() << std::endl;
        GTEST_SKIP();
    }
    SshTestServer::Options options;
    options.passwordAuthentication = true;
    if (!startServer(options))
        GTEST_SKIP();
    mivtest::CapturedLog log;
    answerHostKey(HostKeyAnswer::Trust);
    auto connection = std::make_shared<MivSshConnection>();
    plat::Error error;
    const QUrl withPassword = m_server->url(account->user(), account->password());
    ASSERT_TRUE(connection->reconnectForUrl(withPassword, 10, m_server->strangerKey(), nullptr, &error))
        << error.description().toStdString();
    EXPECT_EQ(connection->loggedPassword(), account->password());
    connection->disconnect();

    // No password in the URL: the keyring's is used (and is not the
    // caller's, so it is not handed back).
    const QUrl bare = m_server->url(account->user());
    ASSERT_TRUE(Keyring::sharedKeyring()->updatePasswordForURL(withPassword));
    auto fromKeyring = std::make_shared<MivSshConnection>();
    ASSERT_TRUE(fromKeyring->reconnectForUrl(bare, 10, m_server->strangerKey(), nullptr, &error))
        << error.description().toStdString();
    EXPECT_TRUE(fromKeyring->loggedPassword().isEmpty());
    fromKeyring->disconnect();

    // Nothing kept: an empty password is sent and refused.
    ASSERT_TRUE(Keyring::sharedKeyring()->removePasswordForURL(withPassword));
    auto empty = std::make_shared<MivSshConnection>();
    EXPECT_FALSE(empty->reconnectForUrl(bare, 10, m_server->strangerKey(), nullptr, &error));
    EXPECT_EQ(error.code(), LIBSSH2_ERROR_AUTHENTICATION_FAILED) << error.description().toStdString();
    EXPECT_FALSE(error.description().contains(account->password()));

    // A cancelled passphrase goes on with the password at hand.
    const QString key = m_server->encryptedClientKey();
    const auto asked = [this] {
        std::lock_guard lock(m_handler->mutex);
        return m_handler->prompts.size();
    };
    answerPrompt(QString(), false, true);
    auto cancelled = std::make_shared<MivSshConnection>();
    error = plat::Error();
    ASSERT_TRUE(cancelled->reconnectForUrl(withPassword, 10, key, nullptr, &error))
        << error.description().toStdString();
    EXPECT_EQ(asked(), 1);
    cancelled->disconnect();

    // Without one the set-up ends as refused, so the item asks for a
    // password: none is sent in its place, which the server would refuse
    // as if the user had typed it.
    const auto passwordTries = [&log] {
        return log.texts().filter(QStringLiteral("Authentication using password for user")).size();
    };
    const qsizetype triedBefore = passwordTries();
    answerPrompt(QString(), false, true);
    auto declined = std::make_shared<MivSshConnection>();
    error = plat::Error();
    EXPECT_FALSE(declined->reconnectForUrl(bare, 10, key, nullptr, &error));
    EXPECT_EQ(error.domain(), QString::fromLatin1(MivRemoteFileErrorDomain)) << error.description().toStdString();
    EXPECT_EQ(error.code(), LIBSSH2_ERROR_AUTHENTICATION_FAILED) << error.description().toStdString();
    EXPECT_EQ(declined->nativeSocket(), -1);
    EXPECT_EQ(asked(), 2);
    EXPECT_EQ(passwordTries(), triedBefore);

    // The password the user then gives logs in without the passphrase being
    // asked for again on that connection.
    error = plat::Error();
    ASSERT_TRUE(declined->reconnectForUrl(withPassword, 10, key, nullptr, &error))
        << error.description().toStdString();
    EXPECT_EQ(declined->loggedPassword(), account->password());
    EXPECT_EQ(asked(), 2);
    declined->disconnect();

    EXPECT_GT(log.texts().size(), 0);
    EXPECT_EQ(log.texts().filter(account->password()), QStringList());
}

// A server that offers no method at all, and one whose session dies while
// the user types the passphrase: both end the set-up with an error.
TEST_F(MivSshServerTest, NoMethodsAndACloseDuringLogIn)
{
    SshTestServer::Options options;
    options.extraConfig = QStringLiteral("PubkeyAuthentication no\n");
    if (!startServer(options))
        GTEST_SKIP();
    answerHostKey(HostKeyAnswer::Trust);
    auto connection = std::make_shared<MivSshConnection>();
    plat::Error error;
    EXPECT_FALSE(connect(connection, &error));
    EXPECT_EQ(error.domain(), QString::fromLatin1(MivRemoteFileErrorDomain)) << error.description().toStdString();
    EXPECT_EQ(error.code(), LIBSSH2_ERROR_AUTHENTICATION_FAILED);
    EXPECT_EQ(connection->nativeSocket(), -1);

    QString why;
    ASSERT_TRUE(m_server->restart({}, &why)) << why.toStdString();
    QFile::remove(knownHosts());
    answerHostKey(HostKeyAnswer::Trust);
    // The question kills the server's side of the session before answering.
    class KillingHandler : public FakeGuiHandler
    {
    public:
        std::shared_ptr<MivAuthDataObject> authenticate(const std::shared_ptr<MivAuthDataObject>& authData,
                                                        bool showUserData) override
        {
            for (const pid_t child : server->sessionProcesses())
                ::kill(child, SIGKILL);
            authData->setPassword(SshTestServer::passphrase());
            (void)showUserData;
            return authData;
        }
        SshTestServer* server = nullptr;
    };
    auto killing = std::make_shared<KillingHandler>();
    killing->server = m_server.get();
    killing->hostKeyAnswers.push_back(HostKeyAnswer::Trust);
    MivFileDataHelpers::registerFileDataGuiHandler(killing);
    error = plat::Error();
    EXPECT_FALSE(connect(connection, &error, m_server->encryptedClientKey()));
    EXPECT_FALSE(error.isNull());
    EXPECT_EQ(connection->nativeSocket(), -1);
}

// --- Hostile servers: each must end in an error within the time-out ---

class FakeSshListener
{
public:
    explicit FakeSshListener(QByteArray greeting) : m_greeting(std::move(greeting))
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        ::listen(m_fd, 4);
        m_thread = mivtest::TestThread([this] {
            const int client = ::accept(m_fd, nullptr, nullptr);
            if (client < 0)
                return;
            (void)!::write(client, m_greeting.constData(), size_t(m_greeting.size()));
            // Reads whatever comes and answers nothing more until told to go.
            char buffer[4096];
            while (!m_stop.load() && ::recv(client, buffer, sizeof buffer, MSG_DONTWAIT) != 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            ::close(client);
        });
    }
    ~FakeSshListener()
    {
        m_stop.store(true);
        ::shutdown(m_fd, SHUT_RDWR);
        m_thread.join();
        ::close(m_fd);
    }
    quint16 port() const { return m_port; }

private:
    QByteArray m_greeting;
    int m_fd = -1;
    quint16 m_port = 0;
    std::atomic<bool> m_stop{false};
    mivtest::TestThread m_thread;
};

TEST(MivSshHostileServer, GarbageAndStallsEndInAnError)
{
    const QString home = plat::PathString::homeDirectory();
    QDir(home + QStringLiteral("/.ssh")).removeRecursively();
    for (const QByteArray& greeting : {QByteArray("garbage that is no banner\r\n\x01\x02\x03"),
                                       QByteArray("SSH-2.0-Stall\r\n"), QByteArray()}) {
        SCOPED_TRACE(greeting.constData());
        FakeSshListener listener(greeting);
        auto connection = std::make_shared<MivSshConnection>();
        plat::Error error;
        // Every case waits the time-out out: short, as nothing real must beat it.
        EXPECT_FALSE(connection->reconnectForUrl(
            QUrl(QStringLiteral("ssh://root@127.0.0.1:%1/").arg(listener.port())), 0.2, QString(), nullptr, &error));
        EXPECT_FALSE(error.isNull());
        EXPECT_EQ(error.domain(), QString::fromLatin1(MivRemoteFileErrorDomain));
        EXPECT_EQ(connection->nativeSocket(), -1);
    }
    EXPECT_FALSE(QFile::exists(knownHosts()));
}

} // namespace
