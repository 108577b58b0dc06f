#include "app/tools/FsopRun.h"
#include "support/TestEnvironment.h"
#include "support/WebDavTestServer.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>

namespace {

using mivtest::fsop;
using mivtest::FsopRun;
using mivtest::WebDavTestServer;

enum class Dialect { Apache, Nginx };

// The driver's commands on http(s) URLs change the server's folder as the
// folder on disk shows, on Apache and on nginx (each started once).
class MivoFsopWebDavTest : public ::testing::TestWithParam<Dialect>
{
protected:
    static void TearDownTestSuite() { servers().clear(); }
    static std::map<Dialect, std::unique_ptr<WebDavTestServer>>& servers()
    {
        static std::map<Dialect, std::unique_ptr<WebDavTestServer>> running;
        return running;
    }

    void SetUp() override
    {
        auto& running = servers();
        if (!running[GetParam()]) {
            QString why;
            running[GetParam()] = GetParam() == Dialect::Apache ? WebDavTestServer::startApache({}, &why)
                                                                : WebDavTestServer::startNginx({}, &why);
            if (!running[GetParam()])
                GTEST_SKIP() << why.toStdString();
        }
        m_server = running[GetParam()].get();
        ASSERT_TRUE(m_data.isValid());
    }

    QString url(const QString& path, bool tls = false) const
    {
        return m_server->url(path, QStringLiteral("tester"), QStringLiteral("secret"), tls)
            .toString(QUrl::FullyEncoded);
    }
    QString onDisk(const QString& path) const { return m_server->documentRoot() + path; }

    FsopRun run(const QStringList& arguments) { return fsop(m_data.path(), arguments); }

    WebDavTestServer* m_server = nullptr;
    QTemporaryDir m_data{mivtest::TestEnvironment::root() + QStringLiteral("/fsop-webdav-XXXXXX")};
};

TEST_P(MivoFsopWebDavTest, ListsMakesAndRemoves)
{
    const QString folder =
        GetParam() == Dialect::Apache ? QStringLiteral("/dav/fsop-apache") : QStringLiteral("/dav/fsop-nginx");
    // A repeated run starts afresh.
    QDir(onDisk(folder)).removeRecursively();
    ASSERT_TRUE(m_server->makeFolder(folder.mid(1)));
    ASSERT_TRUE(m_server->makeFile(folder.mid(1) + QStringLiteral("/kept.txt"), "keep me"));

    const auto succeeds = [this](const QStringList& arguments) {
        const FsopRun result = run(arguments);
        EXPECT_EQ(result.status, 0) << arguments.join(QLatin1Char(' ')).toStdString() << "\n"
                                    << result.output.constData();
        return result.output;
    };
    succeeds({QStringLiteral("mkdir"), url(folder + QStringLiteral("/docs"))});
    EXPECT_TRUE(QFileInfo(onDisk(folder + QStringLiteral("/docs"))).isDir());
    succeeds({QStringLiteral("touch"), url(folder + QStringLiteral("/docs/note.txt"))});
    EXPECT_TRUE(QFileInfo(onDisk(folder + QStringLiteral("/docs/note.txt"))).isFile());

    const QByteArray listing = succeeds({QStringLiteral("ls"), url(folder + QLatin1Char('/'))});
    EXPECT_TRUE(listing.contains("folder 0 - - ")) << listing.constData();
    EXPECT_TRUE(listing.contains(" docs\n")) << listing.constData();
    EXPECT_TRUE(listing.contains("file 7 - - ")) << listing.constData();
    EXPECT_TRUE(listing.contains(" kept.txt\n")) << listing.constData();

    // An existing name is never emptied.
    const FsopRun refused = run({QStringLiteral("touch"), url(folder + QStringLiteral("/kept.txt"))});
    EXPECT_EQ(refused.status, 1) << refused.output.constData();
    EXPECT_EQ(QFileInfo(onDisk(folder + QStringLiteral("/kept.txt"))).size(), 7);

    succeeds({QStringLiteral("rm"), url(folder + QStringLiteral("/docs/note.txt"))});
    EXPECT_FALSE(QFileInfo::exists(onDisk(folder + QStringLiteral("/docs/note.txt"))));
    succeeds({QStringLiteral("rm"), url(folder + QStringLiteral("/docs"))});
    EXPECT_FALSE(QFileInfo::exists(onDisk(folder + QStringLiteral("/docs"))));
    EXPECT_TRUE(QFileInfo::exists(onDisk(folder + QStringLiteral("/kept.txt"))));
}

// HTTPS is served by the Apache fixture.
class MivoFsopWebDavTlsTest : public MivoFsopWebDavTest
{};

TEST_P(MivoFsopWebDavTlsTest, HttpsNeedsTheAuthorityOfItsCertificate)
{
    ASSERT_TRUE(m_server->makeFolder(QStringLiteral("dav/fsop-tls")));
    ASSERT_TRUE(m_server->makeFile(QStringLiteral("dav/fsop-tls/s.txt"), "sss"));
    const QString secure = url(QStringLiteral("/dav/fsop-tls/"), true);

    const FsopRun untrusted = run({QStringLiteral("ls"), secure});
    EXPECT_EQ(untrusted.status, 1) << untrusted.output.constData();
    EXPECT_TRUE(untrusted.output.contains("certificate")) << untrusted.output.constData();

    const FsopRun trusted = run({QStringLiteral("ls"), secure, QStringLiteral("--ca-file"), m_server->caFile()});
    EXPECT_EQ(trusted.status, 0) << trusted.output.constData();
    EXPECT_TRUE(trusted.output.contains(" s.txt\n")) << trusted.output.constData();
}

std::string dialectName(const ::testing::TestParamInfo<Dialect>& info)
{
    return info.param == Dialect::Apache ? "Apache" : "Nginx";
}

INSTANTIATE_TEST_SUITE_P(Servers, MivoFsopWebDavTest, ::testing::Values(Dialect::Apache, Dialect::Nginx), dialectName);
INSTANTIATE_TEST_SUITE_P(Servers, MivoFsopWebDavTlsTest, ::testing::Values(Dialect::Apache), dialectName);

} // namespace
