#include "app/tools/FsopRun.h"
#include "platform/Process.h"
#include "support/FtpTestServer.h"
#include "support/TestEnvironment.h"
#include "support/WaitUntil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/stat.h>

namespace {

using mivtest::fsop;
using mivtest::FsopRun;

unsigned modeOf(const QString& path)
{
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 07777 : 0u;
}

// The commands change the server's folder as a listing of it on the server
// shows; a new name with CR in it is refused before the server hears of it.
TEST(MivoFsopItemCommandsTest, ChangesTheServersFolder)
{
    QTemporaryDir folder(mivtest::TestEnvironment::root() + QStringLiteral("/fsop-items-XXXXXX"));
    const QString data = folder.path() + QStringLiteral("/data");
    QString why;
    const auto server = mivtest::FtpTestServer::startPyftpdlib(folder.path() + QStringLiteral("/server"), {}, &why);
    ASSERT_NE(server, nullptr) << why.toStdString();
    const QString root = server->root();
    const auto url = [&](const QString& path) {
        return server->url(QStringLiteral("ftp"), QStringLiteral("tester"), QStringLiteral("secret"), path)
            .toString(QUrl::FullyEncoded);
    };
    const auto run = [&](const QStringList& arguments) {
        const FsopRun result = fsop(data, arguments);
        EXPECT_EQ(result.status, 0) << arguments.join(QLatin1Char(' ')).toStdString() << "\n"
                                    << result.output.constData();
        return result;
    };

    run({QStringLiteral("mkdir"), url(QStringLiteral("/docs"))});
    EXPECT_TRUE(QFileInfo(root + QStringLiteral("/docs")).isDir());
    run({QStringLiteral("touch"), url(QStringLiteral("/docs/note.txt"))});
    EXPECT_TRUE(QFileInfo(root + QStringLiteral("/docs/note.txt")).isFile());
    run({QStringLiteral("mv"), url(QStringLiteral("/docs/note.txt")), QStringLiteral("renamed.txt")});
    EXPECT_TRUE(QFileInfo(root + QStringLiteral("/docs/renamed.txt")).isFile());
    EXPECT_FALSE(QFileInfo::exists(root + QStringLiteral("/docs/note.txt")));
    run({QStringLiteral("chmod"), QStringLiteral("640"), url(QStringLiteral("/docs/renamed.txt"))});
    EXPECT_EQ(modeOf(root + QStringLiteral("/docs/renamed.txt")), 0640u);

    // An existing name is never emptied or replaced.
    {
        QFile kept(root + QStringLiteral("/docs/kept.txt"));
        ASSERT_TRUE(kept.open(QIODevice::WriteOnly));
        kept.write("keep me");
    }
    for (const QStringList& arguments :
         {QStringList{QStringLiteral("touch"), url(QStringLiteral("/docs/kept.txt"))},
          QStringList{QStringLiteral("mv"), url(QStringLiteral("/docs/renamed.txt")), QStringLiteral("kept.txt")}}) {
        const FsopRun refused = fsop(data, arguments);
        EXPECT_EQ(refused.status, 1) << refused.output.constData();
    }
    EXPECT_EQ(QFileInfo(root + QStringLiteral("/docs/kept.txt")).size(), 7);

    const qsizetype before = server->commandLog().size();
    const FsopRun refused = fsop(
        data, {QStringLiteral("mv"), url(QStringLiteral("/docs/renamed.txt")), QStringLiteral("evil\rDELE kept.txt")});
    EXPECT_EQ(refused.status, 1) << refused.output.constData();
    EXPECT_TRUE(refused.output.contains("(code -35)")) << refused.output.constData();
    for (const QString& command : server->commandLog().mid(before))
        EXPECT_FALSE(command.contains(QLatin1String("evil")) || command.startsWith(QLatin1String("DELE"))
                     || command.startsWith(QLatin1String("RNFR")))
            << command.toStdString();
    EXPECT_TRUE(QFileInfo(root + QStringLiteral("/docs/renamed.txt")).isFile());

    run({QStringLiteral("rm"), url(QStringLiteral("/docs"))});
    EXPECT_FALSE(QFileInfo::exists(root + QStringLiteral("/docs")));
    const FsopRun missing = fsop(data, {QStringLiteral("rm"), url(QStringLiteral("/docs"))});
    EXPECT_EQ(missing.status, 1);
}

TEST(MivoFsopItemCommandsTest, PrintsTheProcessesUsingAFileAndTheVolumeType)
{
    QTemporaryDir folder(mivtest::TestEnvironment::root() + QStringLiteral("/fsop-pids-XXXXXX"));
    const QString file = folder.filePath(QStringLiteral("held file"));
    {
        QFile made(file);
        ASSERT_TRUE(made.open(QIODevice::WriteOnly));
    }
    plat::Process holder(QStringLiteral("/bin/sh"),
                         {QStringLiteral("-c"), QStringLiteral("exec 3<\"$0\"; exec sleep 600"), file});
    holder.setOutputMode(plat::Process::OutputMode::Discard);
    ASSERT_TRUE(holder.start());
    const QByteArray pid = QByteArray::number(holder.pid());
    FsopRun pids;
    EXPECT_TRUE(mivtest::waitUntil([&] {
        pids = fsop(folder.path(), {QStringLiteral("pids"), file});
        return pids.status == 0 && pids.output.trimmed().split(' ').contains(pid);
    })) << pids.output.constData();
    ::kill(holder.pid(), SIGKILL);
    holder.waitForExit();

    EXPECT_EQ(fsop(folder.path(), {QStringLiteral("pids"), folder.filePath(QStringLiteral("missing"))}).status, 1);
    const FsopRun type = fsop(folder.path(), {QStringLiteral("volume-type"), file});
    EXPECT_EQ(type.status, 0);
    EXPECT_EQ(type.output, "\n") << "a local disk has none of the program's network or media kinds";
}

} // namespace
