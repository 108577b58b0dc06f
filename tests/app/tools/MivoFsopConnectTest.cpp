/*
 * Runs the tool's keyring and connect commands against live FTP test servers and checks the exit
 * status and the printed text. The runs share one data folder, so a password stored by one run is
 * there for the next. The first server is started twice, plain and with TLS, and the second is
 * reached as anonymous with nothing stored for it.
 */
#include "app/tools/FsopRun.h"
#include "platform/Process.h"
#include "support/FtpTestServer.h"
#include "support/TestEnvironment.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using mivtest::fsop;
using mivtest::FsopRun;

// The password from the keyring, plain and over TLS (trusted only with the
// run's certificate authority), and anonymous on the second server.
TEST(MivoFsopConnectTest, ConnectsWithTheStoredPasswordPlainTlsAndAnonymous)
{
    QTemporaryDir folder(mivtest::TestEnvironment::root() + QStringLiteral("/fsop-connect-XXXXXX"));
    const QString data = folder.path() + QStringLiteral("/data");
    // Each pass has a server and folder of its own; locals go in reverse order, so the server
    // handle is released before its folder is removed.
    for (const bool tls : {false, true}) {
        QTemporaryDir serverFolder(folder.path() + QStringLiteral("/server-XXXXXX"));
        mivtest::FtpTestServer::Options options;
        options.password = QStringLiteral("s3cret-Kq");
        options.tls = tls;
        QString why;
        const auto server = mivtest::FtpTestServer::startPyftpdlib(serverFolder.path(), options, &why);
        ASSERT_NE(server, nullptr) << why.toStdString();
        const QString url = server->url(tls ? QStringLiteral("ftps") : QStringLiteral("ftp"), QStringLiteral("tester"), QString())
                                .toString(QUrl::FullyEncoded);
        // The URL carries an empty password, so it has to be stored before the connect, which is
        // given none.
        const FsopRun added = fsop(data, {QStringLiteral("keyring"), QStringLiteral("add"), url}, "s3cret-Kq\n");
        ASSERT_EQ(added.status, 0) << added.output.constData();
        QStringList arguments{QStringLiteral("connect"), url};
        if (tls) {
            // This has to run before --ca-file is appended: the same arguments without the
            // authority must fail and name both the certificate and the host.
            const FsopRun refused = fsop(data, arguments);
            EXPECT_EQ(refused.status, 1) << refused.output.constData();
            EXPECT_TRUE(refused.output.contains("certificate")) << refused.output.constData();
            EXPECT_TRUE(refused.output.contains("127.0.0.1")) << refused.output.constData();
            arguments << QStringLiteral("--ca-file") << server->caFile();
        }
        const FsopRun connected = fsop(data, arguments);
        EXPECT_EQ(connected.status, 0) << connected.output.constData();
        EXPECT_TRUE(connected.output.startsWith("connected\n")) << connected.output.constData();
        EXPECT_TRUE(connected.output.contains("feature: MLST\n")) << connected.output.constData();
        // The output must not echo the password the run used.
        EXPECT_FALSE(connected.output.contains("s3cret-Kq"));
    }

    QTemporaryDir vsftpdFolder(folder.path() + QStringLiteral("/vsftpd-XXXXXX"));
    QString why;
    const auto vsftpd = mivtest::FtpTestServer::startVsftpd(vsftpdFolder.path(), &why);
    ASSERT_NE(vsftpd, nullptr) << why.toStdString();
    const FsopRun anonymous = fsop(
        data, {QStringLiteral("connect"),
               vsftpd->url(QStringLiteral("ftp"), QStringLiteral("anonymous"), QString()).toString(QUrl::FullyEncoded)});
    EXPECT_EQ(anonymous.status, 0) << anonymous.output.constData();
    EXPECT_TRUE(anonymous.output.contains("feature: EPSV\n")) << anonymous.output.constData();
    EXPECT_TRUE(anonymous.output.contains("mlst: no\n")) << anonymous.output.constData();
}

} // namespace
