#include "FileData/MivErrorPresenter.h"
#include "FileData/MivFileDataManager.h"
#include "FileData/MivListFilesParams.h"
#include "FileData/NetFileData/MivWebDAVFileData.h"
#include "FileData/NetFileData/MivWebDAVSFileData.h"
#include "platform/CertificateAuthority.h"
#include "platform/HttpErrors.h"
#include "platform/Path.h"
#include "platform/RemoveTree.h"
#include "support/FtpRecorder.h"
#include "support/WebDavTestServer.h"

#include <QFileInfo>

#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <thread>

namespace {

using mivtest::WebDavTestServer;

constexpr const char* kPassword = "Pa55-w0rd-xyz";

enum class Dialect { Apache, Nginx };

std::string dialectName(const ::testing::TestParamInfo<Dialect>& info)
{
    return info.param == Dialect::Apache ? "Apache" : "Nginx";
}

QStringList describe(const QList<MivFileDataPtr>& children)
{
    QStringList lines;
    for (const MivFileDataPtr& child : children)
        lines << (child->isFolder() ? QStringLiteral("d %1").arg(child->name())
                                    : QStringLiteral("- %1 %2").arg(child->name()).arg(child->size()));
    lines.sort();
    return lines;
}

// Apache and nginx, each started once for the whole suite; every test works
// in a folder of its own below "/dav/".
class MivWebDAVServerTest : public ::testing::TestWithParam<Dialect>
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
            WebDavTestServer::Options options;
            options.password = QString::fromLatin1(kPassword);
            QString why;
            running[GetParam()] = GetParam() == Dialect::Apache ? WebDavTestServer::startApache(options, &why)
                                                                : WebDavTestServer::startNginx(options, &why);
            if (!running[GetParam()])
                GTEST_SKIP() << why.toStdString();
        }
        m_server = running[GetParam()].get();
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        m_folder = QString::fromLatin1(info->name()).section(QLatin1Char('/'), 0, 0) + QLatin1Char('-')
                   + QString::fromStdString(dialectName({GetParam(), 0}));
        // A run of the same test before (a repeated run) left its files.
        for (const char* top : {"dav", "digest", "ro"})
            plat::removeTree(plat::Path::toNative(m_server->documentRoot() + QLatin1Char('/') + QLatin1String(top)
                                                  + QLatin1Char('/') + m_folder));
        ASSERT_TRUE(m_server->makeFolder(QStringLiteral("dav/") + m_folder));
        MivErrorPresenter::setPresentationHandler([this](const plat::Error& error) {
            std::lock_guard guard(m_mutex);
            m_shown << error;
        });
    }

    void TearDown() override
    {
        MivErrorPresenter::setPresentationHandler({});
        plat::CertificateAuthority::setFile(QString());
    }

    bool isApache() const { return GetParam() == Dialect::Apache; }
    QString disk(const QString& relative = QString()) const
    {
        return m_server->documentRoot() + QStringLiteral("/dav/") + m_folder
               + (relative.isEmpty() ? QString() : QLatin1Char('/') + relative);
    }
    QString webPath(const QString& relative = QString()) const
    {
        return QStringLiteral("/dav/") + m_folder + QLatin1Char('/') + relative;
    }
    QUrl url(const QString& relative = QString(), const QString& password = QString::fromLatin1(kPassword),
             const QString& top = QStringLiteral("/dav/"), bool tls = false) const
    {
        return m_server->url(top + m_folder + QLatin1Char('/') + relative, QStringLiteral("tester"), password, tls);
    }

    // An item for the URL, opened as a root as a network place opens one.
    std::shared_ptr<MivWebDAVFileData> root(const QUrl& at)
    {
        auto item = std::dynamic_pointer_cast<MivWebDAVFileData>(MivFileDataManager::remoteFileDataForURL(at, false));
        EXPECT_NE(item, nullptr);
        if (!item)
            return nullptr;
        m_owner = MivFileDataManager::remoteFileDataForURL(at, false);
        EXPECT_TRUE(item->openRootForOwner(m_owner));
        return item;
    }
    std::shared_ptr<MivWebDAVFileData> connectedRoot(const QUrl& at)
    {
        auto item = root(at);
        plat::Error error;
        EXPECT_EQ(item->connect(false, &error), 0) << error.description().toStdString();
        return item;
    }

    QList<MivFileDataPtr> list(const std::shared_ptr<MivWebDAVFileData>& folder, bool hidden = false,
                               bool includeFiles = true, plat::Error* error = nullptr)
    {
        MivListFilesParams params(std::nullopt, hidden);
        params.setIncludeFiles(includeFiles);
        QList<MivFileDataPtr> children;
        plat::Error failure;
        EXPECT_TRUE(folder->listElementsToArray(children, params, MivFileCallback(), error ? error : &failure));
        if (!error) {
            EXPECT_TRUE(failure.isNull()) << failure.description().toStdString();
        }
        return children;
    }

    // A server logs a request once it has answered it: wait for the line.
    // Counted from the start of the test (a repeated run shares the log).
    int requests(const QString& method, const QString& path) const
    {
        return m_server->requestCount(method, path) - m_requestsBefore.value(method + QLatin1Char(' ') + path);
    }
    void countRequestsFromNow(const QString& method, const QString& path)
    {
        m_requestsBefore[method + QLatin1Char(' ') + path] = m_server->requestCount(method, path);
    }
    void expectRequests(const QString& method, const QString& path, int count)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (requests(method, path) < count && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_EQ(requests(method, path), count) << method.toStdString() << " " << path.toStdString();
    }

    QList<plat::Error> shown()
    {
        std::lock_guard guard(m_mutex);
        return m_shown;
    }

    WebDavTestServer* m_server = nullptr;
    QString m_folder;
    QMap<QString, int> m_requestsBefore;
    MivFileDataPtr m_owner;
    std::mutex m_mutex;
    QList<plat::Error> m_shown;
};

// What only the Apache fixture has: Digest, a read-only folder, HTTPS.
class MivWebDAVApacheTest : public MivWebDAVServerTest
{};

TEST_P(MivWebDAVServerTest, ListsFoldersFilesAndHiddenNames)
{
    ASSERT_TRUE(m_server->makeFile(QStringLiteral("dav/") + m_folder + QStringLiteral("/a.txt"), "abc"));
    ASSERT_TRUE(m_server->makeFile(QStringLiteral("dav/") + m_folder + QStringLiteral("/sp ace \u00e9.txt"), "12345"));
    ASSERT_TRUE(m_server->makeFile(QStringLiteral("dav/") + m_folder + QStringLiteral("/.hidden")));
    ASSERT_TRUE(m_server->makeFolder(QStringLiteral("dav/") + m_folder + QStringLiteral("/sub")));
    ASSERT_TRUE(m_server->makeFolder(QStringLiteral("dav/") + m_folder + QStringLiteral("/.dotfolder")));
    ASSERT_TRUE(m_server->makeFolder(QStringLiteral("dav/") + m_folder + QStringLiteral("/empty")));
    ASSERT_TRUE(m_server->makeFile(QStringLiteral("dav/") + m_folder + QStringLiteral("/sub/inner.txt"), "x"));
    const auto folder = connectedRoot(url());
    ASSERT_TRUE(folder && folder->active());

    const QStringList plain{QStringLiteral("- a.txt 3"), QStringLiteral("- sp ace \u00e9.txt 5"),
                            QStringLiteral("d empty"), QStringLiteral("d sub")};
    EXPECT_EQ(describe(list(folder)), plain);
    // Dot names only when asked for (nginx lists none at all).
    QStringList withHidden = plain;
    if (isApache())
        withHidden << QStringLiteral("- .hidden 0") << QStringLiteral("d .dotfolder");
    withHidden.sort();
    EXPECT_EQ(describe(list(folder, true)), withHidden);

    // Folders only: the callback sees exactly what is added.
    MivListFilesParams params(std::nullopt, false);
    params.setIncludeFiles(false);
    QList<MivFileDataPtr> folders;
    QStringList called;
    EXPECT_TRUE(folder->listElementsToArray(
        folders, params, [&called](const MivFileDataPtr& child) { called << child->name(); }, nullptr));
    EXPECT_EQ(describe(folders), (QStringList{QStringLiteral("d empty"), QStringLiteral("d sub")}));
    called.sort();
    EXPECT_EQ(called, (QStringList{QStringLiteral("empty"), QStringLiteral("sub")}));

    // Children list further on the same connection; an empty folder is an
    // empty listing, not an error.
    for (const MivFileDataPtr& child : folders) {
        const auto sub = std::dynamic_pointer_cast<MivWebDAVFileData>(child);
        ASSERT_NE(sub, nullptr);
        EXPECT_TRUE(sub->checkSameConnectionAs(*folder));
        EXPECT_EQ(describe(list(sub)),
                  child->name() == QLatin1String("sub") ? QStringList{QStringLiteral("- inner.txt 1")} : QStringList());
    }
    // URLs only: without files, the folders alone.
    QStringList urls;
    plat::Error error;
    for (const QUrl& child : folder->listURLElements(false, false, &error))
        urls << child.path();
    urls.sort();
    EXPECT_EQ(urls, (QStringList{webPath(QStringLiteral("empty")), webPath(QStringLiteral("sub"))}));
    // The folder typed without its "/" (Apache redirects such a request).
    const auto typed = connectedRoot(m_server->url(QStringLiteral("/dav/") + m_folder, QStringLiteral("tester"),
                                                   QString::fromLatin1(kPassword)));
    ASSERT_TRUE(typed);
    EXPECT_EQ(describe(list(typed)), plain);
    EXPECT_TRUE(shown().isEmpty());
}

TEST_P(MivWebDAVServerTest, MakesRenamesAndRemoves)
{
    const auto folder = connectedRoot(url());
    ASSERT_TRUE(folder);
    countRequestsFromNow(QStringLiteral("PUT"), webPath(QStringLiteral("empty.txt")));
    plat::Error error;
    const MivFileDataPtr made = folder->makeFolderWithName(QStringLiteral("new dir"), &error);
    ASSERT_NE(made, nullptr) << error.description().toStdString();
    EXPECT_TRUE(made->isFolder());
    EXPECT_TRUE(QFileInfo(disk(QStringLiteral("new dir"))).isDir());

    // An empty file: a PUT without a body.
    const MivFileDataPtr file = folder->makeFileWithName(QStringLiteral("empty.txt"), &error);
    ASSERT_NE(file, nullptr) << error.description().toStdString();
    EXPECT_FALSE(file->isFolder());
    EXPECT_EQ(file->size(), 0);
    EXPECT_TRUE(QFileInfo(disk(QStringLiteral("empty.txt"))).isFile());
    EXPECT_EQ(QFileInfo(disk(QStringLiteral("empty.txt"))).size(), 0);
    expectRequests(QStringLiteral("PUT"), webPath(QStringLiteral("empty.txt")), 1);

    // Renaming: the write-back of an edited file moves the old one aside
    // first. Never over an existing name.
    EXPECT_TRUE(file->renameAllowed());
    ASSERT_TRUE(file->rename(QStringLiteral("empty.txt_ctp"), true, &error)) << error.description().toStdString();
    EXPECT_EQ(file->name(), QStringLiteral("empty.txt_ctp"));
    EXPECT_TRUE(QFileInfo::exists(disk(QStringLiteral("empty.txt_ctp"))));
    EXPECT_FALSE(QFileInfo::exists(disk(QStringLiteral("empty.txt"))));
    ASSERT_TRUE(m_server->makeFile(QStringLiteral("dav/") + m_folder + QStringLiteral("/taken.txt"), "keep"));
    EXPECT_FALSE(file->rename(QStringLiteral("taken.txt"), false, &error));
    EXPECT_TRUE(error.is(plat::kFileErrorDomain, 516)) << error.description().toStdString();
    EXPECT_TRUE(QFileInfo::exists(disk(QStringLiteral("empty.txt_ctp"))));
    EXPECT_EQ(QFileInfo(disk(QStringLiteral("taken.txt"))).size(), 4);
    // A folder moves with its contents.
    ASSERT_TRUE(m_server->makeFile(QStringLiteral("dav/") + m_folder + QStringLiteral("/new dir/in.txt"), "in"));
    ASSERT_TRUE(made->rename(QStringLiteral("moved"), true, &error)) << error.description().toStdString();
    EXPECT_TRUE(QFileInfo::exists(disk(QStringLiteral("moved/in.txt"))));

    // Removing a file and a folder with what it holds.
    const auto movedFolder = std::dynamic_pointer_cast<MivWebDAVFileData>(made);
    const auto movedFile = std::dynamic_pointer_cast<MivWebDAVFileData>(file);
    ASSERT_TRUE(movedFolder && movedFile);
    EXPECT_TRUE(movedFile->remove().isNull());
    EXPECT_TRUE(movedFolder->remove().isNull());
    EXPECT_FALSE(QFileInfo::exists(disk(QStringLiteral("empty.txt_ctp"))));
    EXPECT_FALSE(QFileInfo::exists(disk(QStringLiteral("moved"))));
    // What is gone is gone for the server too.
    EXPECT_FALSE(file->exists());
    EXPECT_EQ(describe(list(folder)), QStringList{QStringLiteral("- taken.txt 4")});
    EXPECT_TRUE(shown().isEmpty());
}

TEST_P(MivWebDAVServerTest, RefreshAsksNothingAndReloadAsksOnce)
{
    ASSERT_TRUE(m_server->makeFile(QStringLiteral("dav/") + m_folder + QStringLiteral("/f.txt"), "12"));
    const auto folder = connectedRoot(url());
    ASSERT_TRUE(folder);
    const QList<MivFileDataPtr> children = list(folder);
    ASSERT_EQ(children.size(), 1);
    const auto file = std::dynamic_pointer_cast<MivWebDAVFileData>(children.first());
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->size(), 2);
    const QString path = webPath(QStringLiteral("f.txt"));
    countRequestsFromNow(QStringLiteral("PROPFIND"), path);
    ASSERT_TRUE(m_server->makeFile(QStringLiteral("dav/") + m_folder + QStringLiteral("/f.txt"), "12345"));
    file->refresh();
    EXPECT_EQ(file->size(), 2);
    file->reload();
    EXPECT_EQ(file->size(), 5);
    expectRequests(QStringLiteral("PROPFIND"), path, 1);
}

TEST_P(MivWebDAVServerTest, CredentialsAreAskedForOnceAndNeverLogged)
{
    mivtest::FtpRecorder recorder;
    struct Case
    {
        const char* password;
        bool interactive;
        int expected;
    };
    const Case cases[] = {{kPassword, false, 0}, {"wrong-pass", true, 1}, {"wrong-pass", false, 2}, {"", true, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.password) + (c.interactive ? " interactive" : ""));
        const auto item = root(url(QString(), QString::fromLatin1(c.password)));
        plat::Error error;
        EXPECT_EQ(item->connect(c.interactive, &error), c.expected);
        if (c.expected == 2) {
            EXPECT_TRUE(error.is(plat::kUrlErrorDomain, plat::UrlErrorCode::kUserCancelledAuthentication))
                << error.description().toStdString();
        }
        item->close();
    }
    const QStringList log = recorder.log();
    // The conversation is in the log, credentials masked.
    EXPECT_TRUE(log.contains(QStringLiteral("--> Authorization: ***** ")));
    EXPECT_TRUE(std::any_of(log.begin(), log.end(),
                            [](const QString& line) { return line.startsWith(QLatin1String("<-- HTTP/1.1 207")); }));
    // Basic credentials carry the password in base64.
    const QString encoded = QString::fromLatin1(QByteArray("tester:").append(kPassword).toBase64());
    for (const QString& line : log) {
        EXPECT_FALSE(line.contains(QLatin1String(kPassword)) || line.contains(QLatin1String("wrong-pass"))
                     || line.contains(encoded))
            << line.toStdString();
    }
}

TEST_P(MivWebDAVApacheTest, DigestAuthentication)
{
    ASSERT_TRUE(m_server->makeFolder(QStringLiteral("digest/") + m_folder));
    ASSERT_TRUE(m_server->makeFile(QStringLiteral("digest/") + m_folder + QStringLiteral("/d.txt"), "dd"));
    const auto folder = connectedRoot(url(QString(), QString::fromLatin1(kPassword), QStringLiteral("/digest/")));
    ASSERT_TRUE(folder);
    EXPECT_EQ(describe(list(folder)), QStringList{QStringLiteral("- d.txt 2")});
    const auto wrong = root(url(QString(), QStringLiteral("wrong-pass"), QStringLiteral("/digest/")));
    plat::Error error;
    EXPECT_EQ(wrong->connect(true, &error), 1);
    EXPECT_EQ(wrong->connect(false, &error), 2);
    EXPECT_TRUE(error.is(plat::kUrlErrorDomain, plat::UrlErrorCode::kUserCancelledAuthentication));
}

TEST_P(MivWebDAVApacheTest, WritesToAReadOnlyFolderAreRefused)
{
    ASSERT_TRUE(m_server->makeFolder(QStringLiteral("ro/") + m_folder));
    ASSERT_TRUE(m_server->makeFile(QStringLiteral("ro/") + m_folder + QStringLiteral("/r.txt"), "r"));
    const auto folder = connectedRoot(url(QString(), QString::fromLatin1(kPassword), QStringLiteral("/ro/")));
    ASSERT_TRUE(folder);
    EXPECT_EQ(describe(list(folder)), QStringList{QStringLiteral("- r.txt 1")});
    plat::Error error;
    EXPECT_EQ(folder->makeFolderWithName(QStringLiteral("no"), &error), nullptr);
    EXPECT_TRUE(error.is("mivo.webdav.error.domain", 403)) << error.description().toStdString();
    EXPECT_EQ(error.localizedDescription(), QStringLiteral("Insufficient access privileges for operation"));
    EXPECT_EQ(folder->makeFileWithName(QStringLiteral("no.txt"), &error), nullptr);
    EXPECT_TRUE(error.is("mivo.webdav.error.domain", 403));
    const auto file = std::dynamic_pointer_cast<MivWebDAVFileData>(list(folder).value(0));
    ASSERT_NE(file, nullptr);
    EXPECT_TRUE(file->remove().is("mivo.webdav.error.domain", 403));
    EXPECT_TRUE(
        QFileInfo::exists(m_server->documentRoot() + QStringLiteral("/ro/") + m_folder + QStringLiteral("/r.txt")));
}

TEST_P(MivWebDAVApacheTest, HttpsTrustsOnlyAKnownAuthority)
{
    const QUrl secure = url(QString(), QString::fromLatin1(kPassword), QStringLiteral("/dav/"), true);
    const auto untrusted = root(secure);
    EXPECT_NE(std::dynamic_pointer_cast<MivWebDAVSFileData>(untrusted), nullptr);
    plat::Error error;
    EXPECT_EQ(untrusted->connect(true, &error), 2);
    EXPECT_TRUE(error.is(plat::kUrlErrorDomain, plat::UrlErrorCode::kServerCertificateUntrusted))
        << error.description().toStdString();
    EXPECT_TRUE(error.localizedDescription().contains(QLatin1String("127.0.0.1")));

    plat::CertificateAuthority::setFile(m_server->caFile());
    ASSERT_TRUE(m_server->makeFile(QStringLiteral("dav/") + m_folder + QStringLiteral("/s.txt"), "sss"));
    const auto trusted = connectedRoot(secure);
    ASSERT_TRUE(trusted);
    EXPECT_EQ(describe(list(trusted)), QStringList{QStringLiteral("- s.txt 3")});
}

TEST_P(MivWebDAVServerTest, RemoveWithoutAConnectionSendsNothing)
{
    ASSERT_TRUE(m_server->makeFile(QStringLiteral("dav/") + m_folder + QStringLiteral("/stay.txt"), "s"));
    countRequestsFromNow(QStringLiteral("DELETE"), webPath(QStringLiteral("stay.txt")));
    const auto item = std::dynamic_pointer_cast<MivWebDAVFileData>(
        MivFileDataManager::remoteFileDataForURL(url(QStringLiteral("stay.txt")), false));
    ASSERT_NE(item, nullptr);
    EXPECT_FALSE(item->active());
    EXPECT_TRUE(item->remove().isNull());
    EXPECT_TRUE(QFileInfo::exists(disk(QStringLiteral("stay.txt"))));
    EXPECT_EQ(requests(QStringLiteral("DELETE"), webPath(QStringLiteral("stay.txt"))), 0);
}

TEST_P(MivWebDAVServerTest, CloseWhileBusyWaitsForTheLastBusyItem)
{
    ASSERT_TRUE(m_server->makeFolder(QStringLiteral("dav/") + m_folder + QStringLiteral("/sub")));
    const auto folder = connectedRoot(url());
    ASSERT_TRUE(folder);
    const auto child = std::dynamic_pointer_cast<MivWebDAVFileData>(list(folder).value(0));
    ASSERT_NE(child, nullptr);
    const MivWebDAVConnectionPtr connection = folder->con();
    child->setBlocked(true);
    folder->close();
    EXPECT_TRUE(connection->connected()) << "a busy item keeps the session";
    EXPECT_TRUE(connection->shouldClose());
    EXPECT_TRUE(folder->active()) << "the connection could not close yet";
    // The busy item still works meanwhile.
    EXPECT_TRUE(list(child).isEmpty());
    child->setBlocked(false);
    EXPECT_FALSE(connection->connected());
    EXPECT_FALSE(connection->shouldClose());
    EXPECT_FALSE(child->active());
}

INSTANTIATE_TEST_SUITE_P(Servers, MivWebDAVServerTest, ::testing::Values(Dialect::Apache, Dialect::Nginx), dialectName);
INSTANTIATE_TEST_SUITE_P(Servers, MivWebDAVApacheTest, ::testing::Values(Dialect::Apache), dialectName);

} // namespace
