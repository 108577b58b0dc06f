#include "app/tools/FsopRun.h"
#include "platform/Process.h"
#include "support/TestEnvironment.h"
#include "support/TestPaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

using mivtest::fsop;
using mivtest::FsopRun;
using mivtest::runToEnd;

QByteArray contentsOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
}

bool write(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// The front's start is loading its libraries: a reference that brings the
// windows' or the servers' libraries back into it would make every small
// copy pay for them again, with no other sign.
TEST(MivoFsopFrontTest, TheFrontLinksNeitherTheWindowsNorTheServersLibraries)
{
    const FsopRun libraries = runToEnd(QStringLiteral("/usr/bin/ldd"), {mivtest::fsopExecutable()});
    ASSERT_EQ(libraries.status, 0) << libraries.output.constData();
    EXPECT_TRUE(libraries.output.contains("libQt6Core")) << libraries.output.constData();
    for (const char* heavy : {"libQt6Widgets", "libQt6Gui", "libQt6Network", "libQt6DBus", "libcurl", "libssh2",
                              "libsecret", "libgio", "libavahi", "libgit2", "libarchive", "libsqlite3"})
        EXPECT_FALSE(libraries.output.contains(heavy)) << heavy << " is loaded by the front:\n"
                                                       << libraries.output.constData();
}

// A local copy runs in the front itself: alone in a folder, without the
// whole tool beside it, the front still copies, and says plainly that it
// cannot run any other command.
TEST(MivoFsopFrontTest, ALocalCopyRunsInTheFrontAndOtherCommandsNeedTheWholeTool)
{
    QTemporaryDir folder(mivtest::TestEnvironment::root() + QStringLiteral("/fsop-front-XXXXXX"));
    ASSERT_TRUE(folder.isValid());
    const QString alone = folder.filePath(QStringLiteral("mivo-fsop"));
    // A hard link keeps the test from copying the binary; /proc/self/exe
    // names the link it ran through, whose folder has no whole tool.
    if (::link(QFile::encodeName(mivtest::fsopExecutable()).constData(), QFile::encodeName(alone).constData()) != 0) {
        ASSERT_TRUE(QFile::copy(mivtest::fsopExecutable(), alone));
    }
    ASSERT_TRUE(write(folder.filePath(QStringLiteral("source")), "one byte and more"));

    const FsopRun copied = runToEnd(alone, {QStringLiteral("copy"), folder.filePath(QStringLiteral("source")),
                                            folder.filePath(QStringLiteral("copy"))});
    EXPECT_EQ(copied.status, 0) << copied.output.constData();
    EXPECT_TRUE(copied.output.contains("result: 17")) << copied.output.constData();
    EXPECT_EQ(contentsOf(folder.filePath(QStringLiteral("copy"))), QByteArray("one byte and more"));

    const FsopRun other = runToEnd(alone, {QStringLiteral("places")});
    EXPECT_EQ(other.status, 1) << other.output.constData();
    EXPECT_TRUE(other.output.contains("error: cannot run " + QFile::encodeName(folder.path()) + "/mivo-fsop-all"))
        << other.output.constData();
}

// What the front hands to the whole tool arrives unchanged: the arguments
// (a local name with a colon, which may be a URL, is still a local name
// there), the exit status of a usage error, and a link copied into a folder
// as the operation step copies one.
TEST(MivoFsopFrontTest, CommandsHandedToTheWholeToolKeepTheirMeaning)
{
    QTemporaryDir folder(mivtest::TestEnvironment::root() + QStringLiteral("/fsop-front-XXXXXX"));
    ASSERT_TRUE(folder.isValid());
    const QString data = folder.filePath(QStringLiteral("data"));
    const QString into = folder.filePath(QStringLiteral("into"));
    ASSERT_TRUE(QDir().mkpath(into));
    const QString colon = folder.filePath(QStringLiteral("a:b"));
    ASSERT_TRUE(write(colon, "colon"));
    const QString link = folder.filePath(QStringLiteral("link"));
    ASSERT_TRUE(QFile::link(colon, link));

    const FsopRun copied = fsop(data, {QStringLiteral("copy"), colon, folder.filePath(QStringLiteral("copied"))});
    EXPECT_EQ(copied.status, 0) << copied.output.constData();
    EXPECT_EQ(contentsOf(folder.filePath(QStringLiteral("copied"))), QByteArray("colon"));

    const FsopRun linked = fsop(data, {QStringLiteral("copy"), link, into});
    EXPECT_EQ(linked.status, 0) << linked.output.constData();
    EXPECT_EQ(QFileInfo(into + QStringLiteral("/link")).symLinkTarget(), colon);

    struct Usage
    {
        QStringList arguments;
    };
    const Usage usages[] = {{{}},
                            {{QStringLiteral("copy"), colon}},
                            {{QStringLiteral("copy"), colon, into, QStringLiteral("--option"), QStringLiteral("9")}},
                            {{QStringLiteral("no-such-command")}}};
    for (const Usage& usage : usages) {
        const FsopRun refused = fsop(data, usage.arguments);
        EXPECT_EQ(refused.status, 2) << usage.arguments.join(QLatin1Char(' ')).toStdString() << "\n"
                                     << refused.output.constData();
        EXPECT_TRUE(refused.output.contains("usage: mivo-fsop")) << refused.output.constData();
    }
}

} // namespace
