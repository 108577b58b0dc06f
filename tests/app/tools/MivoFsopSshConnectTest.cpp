#include "app/tools/FsopRun.h"
#include "support/SshTestServer.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <iostream>

namespace {

using SshRun = mivtest::FsopRun;

// The driver with a home and a data folder of its own.
SshRun fsopSsh(const QString& home, const QStringList& arguments, const QByteArray& input)
{
    return mivtest::fsopWith({QStringLiteral("HOME=") + home,
                              QStringLiteral("XDG_DATA_HOME=") + home + QStringLiteral("/data"),
                              QStringLiteral("XDG_CONFIG_HOME=") + home + QStringLiteral("/config")},
                             QStringList{QStringLiteral("connect")} + arguments,
                             // Always a stdin of its own: a question nobody answers meets its end.
                             input.isNull() ? QByteArray("") : input);
}

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The terminal's answers: "y" stores the host key and the next connect asks
// nothing; a server with another key is refused and the file stays; an
// encrypted key asks for its passphrase until it is remembered.
TEST(MivoFsopSshConnectTest, TrustRefuseAndRememberOnTheTerminal)
{
    QTemporaryDir folder(mivtest::TestEnvironment::root() + QStringLiteral("/fsop-ssh-XXXXXX"));
    const QString home = folder.path() + QStringLiteral("/home");
    QDir().mkpath(home);
    QString why;
    const auto server = mivtest::SshTestServer::start(folder.path() + QStringLiteral("/sshd"), {}, &why);
    if (!server) {
        std::cout << "[  SKIPPED ] no SSH server: " << why.toStdString() << std::endl;
        GTEST_SKIP();
    }
    const QString url = server->url(QStringLiteral("root")).toString(QUrl::FullyEncoded);
    const QString knownHosts = home + QStringLiteral("/.ssh/known_hosts");

    const SshRun first = fsopSsh(home, {url, QStringLiteral("--key"), server->clientKey()}, "y\n");
    EXPECT_EQ(first.status, 0) << first.output.constData();
    EXPECT_TRUE(first.output.contains("key fingerprint is ")) << first.output.constData();
    EXPECT_TRUE(first.output.endsWith("connected\n")) << first.output.constData();
    EXPECT_FALSE(first.output.contains("warning:")) << first.output.constData();
    const QByteArray stored = readAll(knownHosts);
    EXPECT_EQ(stored.count('\n'), 1);

    const SshRun second = fsopSsh(home, {url, QStringLiteral("--key"), server->clientKey()}, QByteArray());
    EXPECT_EQ(second.status, 0) << second.output.constData();
    EXPECT_EQ(second.output, QByteArray("connected\n"));

    const SshRun locked = fsopSsh(home, {url, QStringLiteral("--key"), server->encryptedClientKey()},
                               (mivtest::SshTestServer::passphrase() + QStringLiteral("\ny\n")).toUtf8());
    EXPECT_EQ(locked.status, 0) << locked.output.constData();
    EXPECT_TRUE(locked.output.contains("Enter your password for the SSH key")) << locked.output.constData();
    const SshRun remembered = fsopSsh(home, {url, QStringLiteral("--key"), server->encryptedClientKey()}, QByteArray());
    EXPECT_EQ(remembered.status, 0) << remembered.output.constData();
    EXPECT_EQ(remembered.output, QByteArray("connected\n"));
    EXPECT_FALSE(locked.output.contains(mivtest::SshTestServer::passphrase().toUtf8()));

    ASSERT_TRUE(server->restart({}, &why)) << why.toStdString();
    const SshRun changed = fsopSsh(home, {url, QStringLiteral("--key"), server->clientKey()}, "y\n");
    EXPECT_EQ(changed.status, 1) << changed.output.constData();
    EXPECT_TRUE(changed.output.contains("identification changed")) << changed.output.constData();
    EXPECT_EQ(readAll(knownHosts), stored);
}

} // namespace
