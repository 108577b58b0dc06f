#include "app/tools/FsopRun.h"
#include "support/FtpTestServer.h"
#include "support/TestEnvironment.h"
#include "support/TestPaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using mivtest::fsop;
using mivtest::FsopRun;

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

// A local copy between plain paths, and "start", which ends at once.
TEST(MivoFsopListingTest, ALocalCopyRunsAndStartEndsAtOnce)
{
    QTemporaryDir folder(mivtest::TestEnvironment::root() + QStringLiteral("/fsop-tool-XXXXXX"));
    ASSERT_TRUE(folder.isValid());
    const QString data = folder.filePath(QStringLiteral("data"));
    ASSERT_TRUE(write(folder.filePath(QStringLiteral("source")), "one byte and more"));
    const FsopRun copied = fsop(data, {QStringLiteral("copy"), folder.filePath(QStringLiteral("source")),
                                       folder.filePath(QStringLiteral("copy"))});
    EXPECT_EQ(copied.status, 0) << copied.output.constData();
    EXPECT_TRUE(copied.output.contains("result: 17")) << copied.output.constData();
    EXPECT_EQ(contentsOf(folder.filePath(QStringLiteral("copy"))), QByteArray("one byte and more"));
    const FsopRun started = fsop(data, {QStringLiteral("start")});
    EXPECT_EQ(started.status, 0) << started.output.constData();
    EXPECT_TRUE(started.output.isEmpty()) << started.output.constData();
}

// A listing of an FTP folder shows every child, hidden ones when asked,
// and takes the password the keyring holds for a URL that names its user
// only.
TEST(MivoFsopListingTest, AnFtpListingShowsEveryChildAndTakesAStoredPassword)
{
    QTemporaryDir folder(mivtest::TestEnvironment::root() + QStringLiteral("/fsop-tool-XXXXXX"));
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

    const FsopRun listed = fsop(data, {QStringLiteral("ls"), url, QStringLiteral("--hidden")});
    EXPECT_EQ(listed.status, 0) << listed.output.constData();
    // The non-ASCII name is read in the root's default encoding, whatever
    // it shows (AListingShowsTheServersTextsAsTheyAre pins that).
    for (const char* name : {"a b.txt", ".hidden", "sub"})
        EXPECT_TRUE(listed.output.contains(name)) << name << "\n" << listed.output.constData();
    const FsopRun shown = fsop(data, {QStringLiteral("ls"), url});
    EXPECT_EQ(shown.status, 0) << shown.output.constData();
    EXPECT_FALSE(shown.output.contains(".hidden")) << shown.output.constData();
    const QString stored = server->url(QStringLiteral("ftp"), server->user(), QString()).toString(QUrl::FullyEncoded);

    // A URL that names its user only fails without the password, and takes
    // the one the keyring holds for the server's root once it is stored.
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
}

// A listing's line shows what the server sent: an owner or a name that
// holds "%1" or "%6" is never filled in with another field, and texts
// beyond ASCII come out in UTF-8.
TEST(MivoFsopListingTest, AListingShowsTheServersTextsAsTheyAre)
{
    QTemporaryDir folder(mivtest::TestEnvironment::root() + QStringLiteral("/fsop-tool-XXXXXX"));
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

// A local name with a colon, which may be a URL, is still a local name; a
// link copied into a folder goes as the operation step copies one; a
// listing of what cannot be read as a URL, and a command given wrongly,
// end with an error.
TEST(MivoFsopListingTest, CommandsKeepTheirMeaning)
{
    QTemporaryDir folder(mivtest::TestEnvironment::root() + QStringLiteral("/fsop-tool-XXXXXX"));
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

    for (const QString& url : {QStringLiteral("ftp://[bad"), QStringLiteral("FTP:/%zz")}) {
        const FsopRun listed = fsop(data, {QStringLiteral("ls"), url});
        EXPECT_EQ(listed.status, 1) << url.toStdString() << "\n" << listed.output.constData();
        EXPECT_TRUE(listed.output.startsWith("error: ")) << url.toStdString() << "\n" << listed.output.constData();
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
