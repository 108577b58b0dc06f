#include "app/tools/FsopRun.h"
#include "platform/Process.h"
#include "support/FtpTestServer.h"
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

// A command's start is loading its programs' libraries: the front, which
// every command goes through, loads none of Qt's or the program's (a
// checking build's sanitizers bring their own runtime), and the local
// copy none of the windows' or the servers'. A reference that brought them
// back would make every small command pay for them again, with no other
// sign.
TEST(MivoFsopFrontTest, TheFrontAndTheLocalCopyLinkNeitherTheWindowsNorTheServersLibraries)
{
    const FsopRun front = runToEnd(QStringLiteral("/usr/bin/ldd"), {mivtest::fsopExecutable()});
    ASSERT_EQ(front.status, 0) << front.output.constData();
    for (const char* library : {"libQt6Core", "libicu", "libglib", "libspdlog", "libfmt", "libcrypto"})
        EXPECT_FALSE(front.output.contains(library)) << library << " is loaded by the front:\n"
                                                     << front.output.constData();
    const QString localProgram = QFileInfo(mivtest::fsopExecutable()).dir().filePath(QStringLiteral("mivo-fsop-local"));
    const FsopRun libraries = runToEnd(QStringLiteral("/usr/bin/ldd"), {localProgram});
    ASSERT_EQ(libraries.status, 0) << libraries.output.constData();
    EXPECT_TRUE(libraries.output.contains("libQt6Core")) << libraries.output.constData();
    for (const char* heavy : {"libQt6Widgets", "libQt6Gui", "libQt6Network", "libQt6DBus", "libcurl", "libssh2",
                              "libsecret", "libgio", "libavahi", "libgit2", "libarchive", "libsqlite3"})
        EXPECT_FALSE(libraries.output.contains(heavy)) << heavy << " is loaded by the local copy:\n"
                                                       << libraries.output.constData();
}

// Links to the front and to the local copy alone in a folder; /proc/self/exe
// names the link a program ran through, whose folder has no other program.
void linkBeside(const QString& folder, const QString& program)
{
    const QString built = QFileInfo(mivtest::fsopExecutable()).dir().filePath(program);
    const QString alone = folder + QLatin1Char('/') + program;
    // A hard link keeps the test from copying the binary.
    if (::link(QFile::encodeName(built).constData(), QFile::encodeName(alone).constData()) != 0) {
        ASSERT_TRUE(QFile::copy(built, alone));
    }
}

// A local copy runs in the local copy's program: with only the front and
// it in a folder, without the whole tool beside them, a copy still runs,
// and the front says plainly that it cannot run any other command; with
// the front alone, that it cannot run the copy either.
TEST(MivoFsopFrontTest, ALocalCopyRunsBesideTheFrontAndOtherCommandsNeedTheWholeTool)
{
    QTemporaryDir folder(mivtest::TestEnvironment::root() + QStringLiteral("/fsop-front-XXXXXX"));
    ASSERT_TRUE(folder.isValid());
    const QString alone = folder.filePath(QStringLiteral("mivo-fsop"));
    linkBeside(folder.path(), QStringLiteral("mivo-fsop"));
    ASSERT_TRUE(write(folder.filePath(QStringLiteral("source")), "one byte and more"));
    const QStringList copy{QStringLiteral("copy"), folder.filePath(QStringLiteral("source")),
                           folder.filePath(QStringLiteral("copy"))};

    const FsopRun frontAlone = runToEnd(alone, copy);
    EXPECT_EQ(frontAlone.status, 1) << frontAlone.output.constData();
    EXPECT_TRUE(
        frontAlone.output.contains("error: cannot run " + QFile::encodeName(folder.path()) + "/mivo-fsop-local"))
        << frontAlone.output.constData();
    EXPECT_FALSE(QFile::exists(folder.filePath(QStringLiteral("copy"))));

    linkBeside(folder.path(), QStringLiteral("mivo-fsop-local"));
    const FsopRun copied = runToEnd(alone, copy);
    EXPECT_EQ(copied.status, 0) << copied.output.constData();
    EXPECT_TRUE(copied.output.contains("result: 17")) << copied.output.constData();
    EXPECT_EQ(contentsOf(folder.filePath(QStringLiteral("copy"))), QByteArray("one byte and more"));
    const FsopRun started = runToEnd(alone, {QStringLiteral("start")});
    EXPECT_EQ(started.status, 0) << started.output.constData();

    const FsopRun other = runToEnd(alone, {QStringLiteral("places")});
    EXPECT_EQ(other.status, 1) << other.output.constData();
    EXPECT_TRUE(other.output.contains("error: cannot run " + QFile::encodeName(folder.path()) + "/mivo-fsop-all"))
        << other.output.constData();
}

// A listing of an FTP folder goes to the FTP program beside the front,
// which loads none of the windows' libraries, nor the desktop's that only a
// stored password or a mount needs, and lists exactly as the whole tool
// does, also with a password it takes from the keyring.
TEST(MivoFsopFrontTest, AnFtpListingRunsInTheFtpProgramAndListsAsTheWholeToolDoes)
{
    const QString ftpProgram = QFileInfo(mivtest::fsopExecutable()).dir().filePath(QStringLiteral("mivo-fsop-ftp"));
    const FsopRun libraries = runToEnd(QStringLiteral("/usr/bin/ldd"), {ftpProgram});
    ASSERT_EQ(libraries.status, 0) << libraries.output.constData();
    for (const char* heavy : {"libQt6Widgets", "libQt6Gui", "libQt6Network", "libQt6DBus", "libsecret", "libavahi",
                              "libgit2", "libarchive", "libsqlite3", "libgio", "libgobject", "libudev"})
        EXPECT_FALSE(libraries.output.contains(heavy)) << heavy << " is loaded by the FTP program:\n"
                                                       << libraries.output.constData();

    QTemporaryDir folder(mivtest::TestEnvironment::root() + QStringLiteral("/fsop-front-XXXXXX"));
    ASSERT_TRUE(folder.isValid());
    const QString data = folder.filePath(QStringLiteral("data"));
    ASSERT_TRUE(QDir().mkpath(folder.filePath(QStringLiteral("server"))));
    QString why;
    const auto server = mivtest::FtpTestServer::startPyftpdlib(folder.filePath(QStringLiteral("server")), {}, &why);
    ASSERT_NE(server, nullptr) << why.toStdString();
    ASSERT_TRUE(QDir().mkpath(server->root() + QStringLiteral("/sub")));
    for (const char* name : {"a b.txt", "caf\u00e9.txt", ".hidden"})
        ASSERT_TRUE(write(server->root() + QLatin1Char('/') + QString::fromUtf8(name), "bytes"));
    const QString url =
        server->url(QStringLiteral("ftp"), server->user(), server->password()).toString(QUrl::FullyEncoded);

    const QStringList list{QStringLiteral("ls"), url, QStringLiteral("--hidden")};
    const FsopRun listed = fsop(data, list);
    EXPECT_EQ(listed.status, 0) << listed.output.constData();
    // The non-ASCII name is read in the root's default encoding, whatever
    // it shows: what matters here is that both programs show the same.
    for (const char* name : {"a b.txt", ".hidden", "sub"})
        EXPECT_TRUE(listed.output.contains(name)) << name << "\n" << listed.output.constData();
    const QStringList wholeTool{QStringLiteral("XDG_DATA_HOME=") + data,
                                QStringLiteral("XDG_CONFIG_HOME=") + data + QStringLiteral("/config"),
                                QFileInfo(mivtest::fsopExecutable()).dir().filePath(QStringLiteral("mivo-fsop-all"))};
    const FsopRun whole = runToEnd(QStringLiteral("/usr/bin/env"), wholeTool + list);
    EXPECT_EQ(whole.status, 0) << whole.output.constData();
    EXPECT_EQ(listed.output, whole.output);

    // Alone in a folder, the front says which program it handed each to.
    const QString alone = folder.filePath(QStringLiteral("mivo-fsop"));
    if (::link(QFile::encodeName(mivtest::fsopExecutable()).constData(), QFile::encodeName(alone).constData()) != 0) {
        ASSERT_TRUE(QFile::copy(mivtest::fsopExecutable(), alone));
    }
    const FsopRun plain = runToEnd(alone, list);
    EXPECT_TRUE(plain.output.contains("error: cannot run " + QFile::encodeName(folder.path()) + "/mivo-fsop-ftp"))
        << plain.output.constData();
    const QString stored = server->url(QStringLiteral("ftp"), server->user(), QString()).toString(QUrl::FullyEncoded);
    const FsopRun keyring = runToEnd(alone, {QStringLiteral("ls"), stored});
    EXPECT_TRUE(keyring.output.contains("error: cannot run " + QFile::encodeName(folder.path()) + "/mivo-fsop-ftp"))
        << keyring.output.constData();

    // A URL that names its user only: the FTP program fails without the
    // password, and takes the one the keyring holds for the server's root
    // once it is stored, as the whole tool does.
    const QString inSub = server->url(QStringLiteral("ftp"), server->user(), QString(), QStringLiteral("/sub/"))
                              .toString(QUrl::FullyEncoded);
    ASSERT_TRUE(write(server->root() + QStringLiteral("/sub/inside.txt"), "inside"));
    const FsopRun refused = fsop(data, {QStringLiteral("ls"), inSub});
    EXPECT_EQ(refused.status, 1) << refused.output.constData();
    const FsopRun added =
        fsop(data, {QStringLiteral("keyring"), QStringLiteral("add"), stored}, server->password().toUtf8() + '\n');
    ASSERT_EQ(added.status, 0) << added.output.constData();
    const FsopRun fromKeyring = fsop(data, {QStringLiteral("ls"), inSub});
    EXPECT_EQ(fromKeyring.status, 0) << fromKeyring.output.constData();
    EXPECT_TRUE(fromKeyring.output.contains("inside.txt")) << fromKeyring.output.constData();
    EXPECT_FALSE(fromKeyring.output.contains(server->password().toUtf8()));
    const FsopRun wholeFromKeyring =
        runToEnd(QStringLiteral("/usr/bin/env"), wholeTool + QStringList{QStringLiteral("ls"), inSub});
    EXPECT_EQ(wholeFromKeyring.status, 0) << wholeFromKeyring.output.constData();
    EXPECT_EQ(fromKeyring.output, wholeFromKeyring.output);
}

// What the front hands to the whole tool arrives unchanged: the arguments
// (a local name with a colon, which may be a URL, is still a local name
// there), the exit status of a usage error, and a link copied into a folder
// as the operation step copies one.
// A listing's line shows what the server sent: an owner or a name that
// holds "%1" or "%6" is never filled in with another field, and texts
// beyond ASCII come out in UTF-8.
TEST(MivoFsopFrontTest, AListingShowsTheServersTextsAsTheyAre)
{
    QTemporaryDir folder(mivtest::TestEnvironment::root() + QStringLiteral("/fsop-front-XXXXXX"));
    ASSERT_TRUE(folder.isValid());
    mivtest::FtpTestServer::Options options;
    options.listing = "-rw-r--r--   1 %1 grp          6 Mar 04  2020 a%6b.txt\r\n"
                      "drwxr-xr-x   2 %5%2 grp       4096 Mar 04  2020 %3\r\n"
                      // Read in the folder's default encoding, Latin-1; written out in UTF-8.
                      "-rw-r--r--   1 j\xf6rg grp          7 Mar 04  2020 caf\xe9.txt\r\n";
    options.mlsd = "modify=20200304050607;type=file; a%6b.txt\r\n";
    QString why;
    const auto server =
        mivtest::FtpTestServer::startPyftpdlib(folder.filePath(QStringLiteral("server")), options, &why);
    ASSERT_NE(server, nullptr) << why.toStdString();
    const QString url =
        server->url(QStringLiteral("ftp"), server->user(), server->password()).toString(QUrl::FullyEncoded);
    const FsopRun listed = fsop(folder.filePath(QStringLiteral("data")), {QStringLiteral("ls"), url});
    EXPECT_EQ(listed.status, 0) << listed.output.constData();
    EXPECT_EQ(listed.output, QByteArray("folder 0 0755 %5%2 2020-03-04T00:00:00Z %3\n"
                                        "file 6 0644 %1 2020-03-04T05:06:07Z a%6b.txt\n"
                                        "file 7 0644 j\xc3\xb6rg 2020-03-04T00:00:00Z caf\xc3\xa9.txt\n"));
}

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

    // The front reads only an argument's scheme: a listing of what the FTP
    // program cannot read as a URL is answered as the whole tool answers it.
    const QStringList wholeTool{QStringLiteral("XDG_DATA_HOME=") + data,
                                QStringLiteral("XDG_CONFIG_HOME=") + data + QStringLiteral("/config"),
                                QFileInfo(mivtest::fsopExecutable()).dir().filePath(QStringLiteral("mivo-fsop-all"))};
    for (const QString& url : {QStringLiteral("ftp://[bad"), QStringLiteral("FTP:/%zz")}) {
        const QStringList list{QStringLiteral("ls"), url};
        const FsopRun front = fsop(data, list);
        const FsopRun whole = runToEnd(QStringLiteral("/usr/bin/env"), wholeTool + list);
        EXPECT_EQ(front.status, whole.status) << url.toStdString();
        EXPECT_EQ(front.output, whole.output) << url.toStdString();
    }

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
