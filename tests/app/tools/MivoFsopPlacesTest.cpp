#include "app/tools/FsopRun.h"
#include "support/FtpTestServer.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using mivtest::fsop;
using mivtest::FsopRun;

// A place saved with its password in the keyring: listed with its label
// by a later run, listed through without a prompt, and gone once removed;
// the settings file never holds the password. Ten runs of the driver, each
// a quarter of a second of start-up in the checking build: two to three
// seconds, none of it waiting.
TEST(MivoFsopPlacesTest, SavedPlacesSurviveTheRunAndListThroughThePlace)
{
    QTemporaryDir folder(mivtest::TestEnvironment::root() + QStringLiteral("/fsop-places-XXXXXX"));
    const QString data = folder.path() + QStringLiteral("/data");
    mivtest::FtpTestServer::Options options;
    options.password = QStringLiteral("pl4ce-Secret");
    QString why;
    const auto server =
        mivtest::FtpTestServer::startPyftpdlib(folder.path() + QStringLiteral("/server"), options, &why);
    ASSERT_NE(server, nullptr) << why.toStdString();
    ASSERT_TRUE(QDir(server->root()).mkpath(QStringLiteral("pub/docs")));
    QFile readme(server->root() + QStringLiteral("/pub/readme.txt"));
    ASSERT_TRUE(readme.open(QIODevice::WriteOnly));
    readme.write("hello\n");
    readme.close();

    const QString url = server->url(QStringLiteral("ftp"), QStringLiteral("tester"), QString(), QStringLiteral("/pub"))
                            .toString(QUrl::FullyEncoded);
    const QString label = QStringLiteral("[FTP] 127.0.0.1:%1 [tester] (/pub)").arg(server->port());
    ASSERT_EQ(fsop(data, {QStringLiteral("keyring"), QStringLiteral("add"), url}, "pl4ce-Secret\n").status, 0);

    const FsopRun added = fsop(data, {QStringLiteral("places"), QStringLiteral("add"), url});
    ASSERT_EQ(added.status, 0) << added.output.constData();
    EXPECT_TRUE(added.output.contains(("added: " + label).toUtf8())) << added.output.constData();

    const FsopRun listed = fsop(data, {QStringLiteral("places")});
    EXPECT_EQ(listed.status, 0) << listed.output.constData();
    EXPECT_EQ(listed.output, (label + QLatin1Char('\t') + url + QLatin1Char('\n')).toUtf8());

    const FsopRun through = fsop(data, {QStringLiteral("ls"), url});
    EXPECT_EQ(through.status, 0) << through.output.constData();
    EXPECT_FALSE(through.output.contains("credentials needed")) << through.output.constData();
    const QList<QByteArray> lines = through.output.trimmed().split('\n');
    ASSERT_EQ(lines.size(), 2) << through.output.constData();
    EXPECT_TRUE(lines.at(0).startsWith("folder ") && lines.at(0).endsWith(" docs")) << through.output.constData();
    EXPECT_TRUE(lines.at(1).startsWith("file 6 ") && lines.at(1).endsWith(" readme.txt")) << through.output.constData();

    QFile settings(data + QStringLiteral("/config/mivo/settings.plist"));
    ASSERT_TRUE(settings.open(QIODevice::ReadOnly));
    const QByteArray archive = settings.readAll();
    EXPECT_TRUE(archive.contains("net_objects_array"));
    EXPECT_FALSE(archive.contains("pl4ce-Secret"));

    const FsopRun removed = fsop(data, {QStringLiteral("places"), QStringLiteral("remove"), url});
    EXPECT_EQ(removed.status, 0) << removed.output.constData();
    EXPECT_EQ(fsop(data, {QStringLiteral("places")}).output, QByteArray());
    EXPECT_EQ(fsop(data, {QStringLiteral("places"), QStringLiteral("remove"), url}).status, 1);
    EXPECT_EQ(fsop(data, {QStringLiteral("places"), QStringLiteral("add"), QStringLiteral("nfs://h/")}).status, 1);
}

} // namespace
