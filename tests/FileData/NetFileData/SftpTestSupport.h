#pragma once

// An OpenSSH server for a whole test suite, with root logging in by key, and
// the helpers that look at what it did on its side.

#include "FileData/FactorySupport.h"
#include "FileData/MivFileDataHelpers.h"
#include "FileData/NetFileData/MivSshConnection.h"
#include "platform/Path.h"
#include "support/SshTestServer.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <iostream>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace sftptest {

using HostKeyAnswer = IMivFileDataGuiHandler::HostKeyAnswer;

// Trusts every host key; records the rest as the fake handler does.
class TrustingGuiHandler : public factorytest::FakeGuiHandler
{
public:
    HostKeyAnswer askAboutUnknownHostKey(const QString& message, const QString& info) override
    {
        std::lock_guard lock(mutex);
        hostKeyQuestions.append(message + info);
        return HostKeyAnswer::Trust;
    }
};

inline QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline bool writeAll(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// The full mode (type bits included) as the server's file system has it; -1
// when there is nothing there. Links are not followed.
inline int modeOf(const QString& path)
{
    struct stat st
    {};
    return ::lstat(plat::Path::toNative(path).constData(), &st) == 0 ? int(st.st_mode) : -1;
}

inline QByteArray linkText(const QString& path)
{
    char buffer[4096];
    const ssize_t length = ::readlink(plat::Path::toNative(path).constData(), buffer, sizeof buffer);
    return length < 0 ? QByteArray() : QByteArray(buffer, qsizetype(length));
}

inline QByteArray serverBytes(const QString& path) { return plat::Path::toNative(path); }

// sshd started once for the suite (root only; the tests skip otherwise),
// creating with umask 000 so the modes clients ask for show as they are.
class SftpServerTest : public ::testing::Test
{
public:
    static void SetUpTestSuite()
    {
        s_folder = std::make_unique<QTemporaryDir>(mivtest::TestEnvironment::root() + QStringLiteral("/sftp-XXXXXX"));
        mivtest::SshTestServer::Options options;
        options.sftpUmask = QStringLiteral("000");
        options.passwordAuthentication = true;
        s_server = mivtest::SshTestServer::start(s_folder->path() + QStringLiteral("/sshd"), options, &s_why);
    }
    static void TearDownTestSuite()
    {
        s_server.reset();
        s_folder.reset();
    }

protected:
    void SetUp() override
    {
        if (!s_server)
            GTEST_SKIP() << "no SSH server: " << s_why.toStdString();
        m_handler = std::make_shared<TrustingGuiHandler>();
        MivFileDataHelpers::registerFileDataGuiHandler(m_handler);
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        m_served = s_folder->path() + QStringLiteral("/served/") + QString::fromLatin1(test->name());
        QDir().mkpath(m_served);
    }
    void TearDown() override
    {
        MivFileDataHelpers::registerFileDataGuiHandler(nullptr);
        if (!m_served.isEmpty())
            QDir(m_served).removeRecursively();
    }

    static mivtest::SshTestServer& server() { return *s_server; }
    // ssh://root@127.0.0.1:PORT/ with the path given.
    static QUrl rootUrl(const QString& path = QStringLiteral("/"))
    {
        QUrl url = s_server->url(QStringLiteral("root"));
        url.setPath(path);
        return url;
    }

    // A connection of root, logged in with the client key.
    MivSshConnectionPtr connectRoot(double timeout = 10)
    {
        auto connection = std::make_shared<MivSshConnection>();
        plat::Error error;
        const bool done = connection->reconnectForUrl(rootUrl(), timeout, s_server->clientKey(), nullptr, &error);
        EXPECT_TRUE(done) << error.description().toStdString();
        return done ? connection : nullptr;
    }

    // A folder of this test's own on the server (the same file system as
    // the test's: the server runs here).
    QString served(const QString& name = QString()) const
    {
        return name.isEmpty() ? m_served : m_served + QLatin1Char('/') + name;
    }

    std::shared_ptr<TrustingGuiHandler> m_handler;

private:
    QString m_served;
    static inline std::unique_ptr<QTemporaryDir> s_folder;
    static inline std::unique_ptr<mivtest::SshTestServer> s_server;
    static inline QString s_why;
};

} // namespace sftptest
