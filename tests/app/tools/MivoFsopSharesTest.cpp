#include "app/tools/FsopRun.h"
#include "support/RandomBytes.h"
#include "support/SambaShareServer.h"
#include "support/TestEnvironment.h"
#include "support/TestServerTools.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A real SMB share mounted through GVfs by the driver (each run a process
// of its own, as the program is): refused with a wrong password, then
// listed through its local folder and keyed by the server's address, and
// files copied out of it and onto it. The share stays mounted between runs.
TEST(MivoFsopSharesTest, MountsListsAndCopiesBothWays)
{
    mivtest::SambaShareServer server;
    if (!server.running())
        GTEST_SKIP() << "no SMB share through GVfs: " << server.whyNot().toStdString();
    ASSERT_TRUE(mivtest::writeTestFile(server.shareFolder() + QStringLiteral("/hello.txt"), "hello"));
    ASSERT_TRUE(QDir().mkpath(server.shareFolder() + QStringLiteral("/sub")));
    const QString local = mivtest::TestEnvironment::root() + QStringLiteral("/fsop-shares");
    ASSERT_TRUE(QDir().mkpath(local));
    const QStringList environment{QStringLiteral("XDG_DATA_HOME=") + local + QStringLiteral("/data"),
                                  QStringLiteral("XDG_CONFIG_HOME=") + local + QStringLiteral("/config"),
                                  QStringLiteral("DBUS_SESSION_BUS_ADDRESS=") + server.busAddress(),
                                  QStringLiteral("GVFS_REMOTE_VOLUME_MONITOR_IGNORE=1")};
    const QString port = QString::number(server.port());
    const QString share = QStringLiteral("smb://root:secret@127.0.0.1:%1/share/").arg(port);

    const mivtest::FsopRun refused = mivtest::fsopWith(
        environment, {QStringLiteral("ls"), QStringLiteral("smb://root:wrong@127.0.0.1:%1/share/").arg(port)});
    EXPECT_EQ(refused.status, 1) << refused.output.toStdString();
    EXPECT_TRUE(refused.output.contains("Error mounting volume")) << refused.output.toStdString();

    // No AFP server runs here: the mount fails and says why.
    const mivtest::FsopRun noAfp = mivtest::fsopWith(
        environment, {QStringLiteral("ls"),
                      QStringLiteral("afp://root:secret@127.0.0.1:%1/volume/").arg(mivtest::freeLoopbackPort())});
    EXPECT_EQ(noAfp.status, 1) << noAfp.output.toStdString();
    EXPECT_TRUE(noAfp.output.contains("Error mounting volume")) << noAfp.output.toStdString();

    const mivtest::FsopRun listed = mivtest::fsopWith(environment, {QStringLiteral("ls"), share});
    ASSERT_EQ(listed.status, 0) << listed.output.toStdString();
    const QString folder = server.runtimeDir()
                           + QStringLiteral("/gvfs/smb-share:port=%1,server=127.0.0.1,share=share,user=root").arg(port);
    EXPECT_TRUE(listed.output.contains(("folder: " + folder + "\n").toUtf8())) << listed.output.toStdString();
    EXPECT_TRUE(listed.output.contains(QStringLiteral("key: smb://root@127.0.0.1:%1/share/\n").arg(port).toUtf8()))
        << listed.output.toStdString();
    EXPECT_TRUE(listed.output.contains("hello.txt")) << listed.output.toStdString();
    EXPECT_TRUE(listed.output.contains("sub")) << listed.output.toStdString();

    const mivtest::FsopRun out = mivtest::fsopWith(
        environment, {QStringLiteral("copy"), share + QStringLiteral("hello.txt"), local + QStringLiteral("/out.txt")});
    ASSERT_EQ(out.status, 0) << out.output.toStdString();
    EXPECT_EQ(readAll(local + QStringLiteral("/out.txt")), "hello");

    // Onto the share: in-place writes, chmod and fsync are refused there,
    // so the copy goes through a new file and a rename.
    const QByteArray bytes = mivtest::randomBytes(256 * 1024, 59);
    ASSERT_TRUE(mivtest::writeTestFile(local + QStringLiteral("/in.bin"), bytes));
    const mivtest::FsopRun in =
        mivtest::fsopWith(environment, {QStringLiteral("copy"), local + QStringLiteral("/in.bin"), share});
    ASSERT_EQ(in.status, 0) << in.output.toStdString();
    EXPECT_EQ(readAll(server.shareFolder() + QStringLiteral("/in.bin")), bytes);
    EXPECT_EQ(QDir(server.shareFolder()).entryList(QDir::Files | QDir::Hidden).size(), 2)
        << QDir(server.shareFolder()).entryList(QDir::Files | QDir::Hidden).join(QLatin1Char(' ')).toStdString();
}

} // namespace
