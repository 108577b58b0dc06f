#include "FileData/Local/LocalTestFolder.h"
#include "FileData/MivErrorPresenter.h"
#include "FileData/MivFileDataManager.h"
#include "FileData/NetFileData/MivWebDAVFileData.h"
#include "FileData/NetFileData/WebDAV/DavSession.h"
#include "app/operations/CopierTestSupport.h"
#include "platform/Path.h"
#include "platform/Process.h"
#include "platform/RemoveTree.h"
#include "support/MemoryFileData.h"
#include "support/RandomBytes.h"
#include "support/ShownErrors.h"
#include "support/TestPaths.h"
#include "support/WaitUntil.h"
#include "support/WebDavTestServer.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QRegularExpression>

#include <map>

namespace {

using mivtest::MemoryFileData;
using mivtest::WebDavTestServer;

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

enum class Kind { Apache, Nginx, Fake };

// A reply of the fake to a download, and a part of the error the user reads.
struct HostileReply
{
    const char* what;
    QJsonObject route;
    const char* message;
};

// The body the fake's downloads announce.
const QString& hostileBody()
{
    static const QString body = QString::fromLatin1(mivtest::randomBytes(200000, 7).toBase64());
    return body;
}

// Copies between a local folder and WebDAV servers through the stream
// copier. Each server starts once for the suite, on first use; each test
// works in a folder of its own below "/dav/".
class MivWebDAVCopyTest : public localtest::LocalFolderTest
{
protected:
    static void TearDownTestSuite() { s_servers.clear(); }

    static WebDavTestServer* server(Kind kind)
    {
        auto& running = s_servers[kind];
        if (!running) {
            QString why;
            running = kind == Kind::Apache  ? WebDavTestServer::startApache({}, &why)
                      : kind == Kind::Nginx ? WebDavTestServer::startNginx({}, &why)
                                            : WebDavTestServer::startFake(&why);
            EXPECT_NE(running, nullptr) << why.toStdString();
        }
        return running.get();
    }

    void SetUp() override
    {
        LocalFolderTest::SetUp();
        mivtest::failOnShownErrors();
    }
    void TearDown() override
    {
        MivErrorPresenter::setPresentationHandler({});
        DavSession::setIdleTimeoutSeconds(kIdleTimeoutSeconds);
        for (const auto& root : m_roots)
            root->close();
        LocalFolderTest::TearDown();
    }

    // The test's own folder on a real server, empty, and its item,
    // connected as a network place connects it.
    std::shared_ptr<MivWebDAVFileData> folderOn(WebDavTestServer* site, const QString& top = QStringLiteral("dav"))
    {
        const QString name = QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name());
        plat::removeTree(plat::Path::toNative(site->documentRoot() + QLatin1Char('/') + top + QLatin1Char('/') + name));
        EXPECT_TRUE(site->makeFolder(top + QLatin1Char('/') + name));
        m_relativeFolder = top + QLatin1Char('/') + name;
        m_diskFolder = site->documentRoot() + QLatin1Char('/') + m_relativeFolder;
        return root(site->url(QLatin1Char('/') + top + QLatin1Char('/') + name + QLatin1Char('/'),
                              QStringLiteral("tester"), QStringLiteral("secret")));
    }
    std::shared_ptr<MivWebDAVFileData> root(const QUrl& url)
    {
        auto item = std::dynamic_pointer_cast<MivWebDAVFileData>(MivFileDataManager::remoteFileDataForURL(url, false));
        EXPECT_NE(item, nullptr);
        if (!item)
            return nullptr;
        m_owner = MivFileDataManager::remoteFileDataForURL(url, false);
        EXPECT_TRUE(item->openRootForOwner(m_owner));
        plat::Error error;
        EXPECT_EQ(item->connect(false, &error), 0) << error.description().toStdString();
        m_roots.push_back(item);
        return item;
    }
    // A file in the folder; its size as the server says when it is there.
    static MivFileDataPtr entry(const std::shared_ptr<MivWebDAVFileData>& folder, const QString& name)
    {
        const auto child = std::dynamic_pointer_cast<MivWebDAVFileData>(folder->createChild(name, false));
        EXPECT_NE(child, nullptr);
        if (child)
            child->reload();
        return child;
    }
    QString onDisk(const QString& name) const { return m_diskFolder + QLatin1Char('/') + name; }
    QStringList diskEntries() const
    {
        return QDir(m_diskFolder)
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    }

    qint64 copy(const MivFileDataPtr& from, const MivFileDataPtr& to, plat::Error* error,
                const std::function<void()>& onFirstChunk = {})
    {
        return m_run.copy(from, to, error, onFirstChunk);
    }

    // The fake's answer to a PROPFIND of a folder or file: its own entry.
    static void answerPropfind(WebDavTestServer* fake, const QString& path, bool collection, qint64 length = 0)
    {
        fake->setRoute(
            QStringLiteral("PROPFIND ") + path,
            QJsonObject{
                {QStringLiteral("status"), 207},
                {QStringLiteral("headers"),
                 QJsonObject{{QStringLiteral("Content-Type"), QStringLiteral("application/xml")}}},
                {QStringLiteral("body"),
                 QStringLiteral("<?xml version=\"1.0\"?><D:multistatus xmlns:D=\"DAV:\"><D:response><D:href>%1</D:href>"
                                "<D:propstat><D:prop>%2<D:getcontentlength>%3</D:getcontentlength></D:prop>"
                                "<D:status>HTTP/1.1 200 OK</D:status></D:propstat></D:response></D:multistatus>")
                     .arg(path, collection ? QStringLiteral("<D:resourcetype><D:collection/></D:resourcetype>")
                                           : QStringLiteral("<D:resourcetype/>"))
                     .arg(length)}});
    }

    // Each case downloads a file of the folder on the fake over a local
    // file: it fails with the case's message and leaves the local file.
    void downloadsFail(const QString& folderName, const HostileReply* cases, size_t count);

    optest::CopierRun m_run;
    QString m_relativeFolder;
    QString m_diskFolder;
    MivFileDataPtr m_owner;
    std::vector<std::shared_ptr<MivWebDAVFileData>> m_roots;

    static inline std::map<Kind, std::unique_ptr<WebDavTestServer>> s_servers;
    static inline const int kIdleTimeoutSeconds = DavSession::idleTimeoutSeconds();
};

// Up as a new file, up again over it, down again: empty files too, which
// a server takes as a PUT of no body.
TEST_F(MivWebDAVCopyTest, RoundTripsKeepEveryByte)
{
    for (const Kind kind : {Kind::Apache, Kind::Nginx}) {
        SCOPED_TRACE(kind == Kind::Apache ? "Apache" : "nginx");
        WebDavTestServer* site = server(kind);
        ASSERT_NE(site, nullptr);
        const auto folder = folderOn(site);
        ASSERT_NE(folder, nullptr);
        for (const qsizetype size : {qsizetype(0), qsizetype(1), qsizetype(1024 * 1024)}) {
            SCOPED_TRACE(size);
            const QByteArray data = mivtest::randomBytes(size, quint32(size) + 3);
            write(path(QStringLiteral("source")), data);
            for (int pass = 0; pass < 2; ++pass) {
                plat::Error error;
                EXPECT_EQ(copy(item(path(QStringLiteral("source"))), entry(folder, QStringLiteral("copy.bin")), &error),
                          size)
                    << error.description().toStdString();
                EXPECT_EQ(readFile(onDisk(QStringLiteral("copy.bin"))), data);
                EXPECT_TRUE(QFileInfo::exists(onDisk(QStringLiteral("copy.bin"))));
            }
            remove(path(QStringLiteral("back")));
            plat::Error error;
            EXPECT_EQ(
                copy(entry(folder, QStringLiteral("copy.bin")), item(path(QStringLiteral("back")), false), &error),
                size)
                << error.description().toStdString();
            EXPECT_TRUE(QFileInfo::exists(path(QStringLiteral("back"))));
            EXPECT_EQ(readFile(path(QStringLiteral("back"))), data);
        }
        EXPECT_EQ(diskEntries(), QStringList{QStringLiteral("copy.bin")});
    }
}

// Digest: the server's challenge comes before the body (the client waits
// for "100 Continue"), so the body goes once, on the second try.
TEST_F(MivWebDAVCopyTest, ADigestChallengeOnAnUploadCostsNoSecondBody)
{
    WebDavTestServer* site = server(Kind::Apache);
    ASSERT_NE(site, nullptr);
    const auto folder = folderOn(site, QStringLiteral("digest"));
    ASSERT_NE(folder, nullptr);
    const QByteArray data = mivtest::randomBytes(300000, 5);
    write(path(QStringLiteral("source")), data);
    const QString target =
        QStringLiteral("/digest/%1/up.bin")
            .arg(QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    plat::Error error;
    EXPECT_EQ(copy(item(path(QStringLiteral("source"))), entry(folder, QStringLiteral("up.bin")), &error), data.size())
        << error.description().toStdString();
    EXPECT_EQ(readFile(onDisk(QStringLiteral("up.bin"))), data);
    // One refused try without a body and one that took it. The server logs
    // a request after its answer has gone out: the last line may come late.
    const auto putsLogged = [&] {
        return site->accessLog().filter(
            QRegularExpression(QStringLiteral(" PUT %1( |$)").arg(QRegularExpression::escape(target))));
    };
    EXPECT_TRUE(mivtest::waitUntil([&] { return putsLogged().size() >= 2; }));
    const QStringList puts = putsLogged();
    EXPECT_EQ(puts.size(), 2) << puts.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(puts.filter(QRegularExpression(QStringLiteral("^401 "))).size(), 1)
        << puts.join(QLatin1Char('\n')).toStdString();
}

// A copy onto the server that does not end well never replaces the file
// there: the body is not completed, and the server drops what came.
TEST_F(MivWebDAVCopyTest, AnUploadThatDoesNotFinishLeavesTheOldFile)
{
    WebDavTestServer* site = server(Kind::Apache);
    ASSERT_NE(site, nullptr);
    const auto folder = folderOn(site);
    ASSERT_NE(folder, nullptr);
    const QByteArray old = QByteArrayLiteral("the user's file");
    const QByteArray data = mivtest::randomBytes(1024 * 1024, 11);
    struct Case
    {
        const char* what;
        std::function<MivFileDataPtr()> source;
        bool cancel;
        // A part of the error the user reads; a cancel reports none.
        const char* message;
    };
    const Case cases[] = {
        {"the source fails mid-way",
         [&] {
             auto source = MemoryFileData::create(QStringLiteral("source"), data);
             source->downloadOptions.failAfter = 300000;
             return source;
         },
         false, ""},
        {"the source has more than its size",
         [&] {
             auto source = MemoryFileData::create(QStringLiteral("source"), data);
             source->setSize(600000);
             return source;
         },
         false, "more than the 600000 bytes"},
        {"an empty source that has bytes after all",
         [&] {
             auto source = MemoryFileData::create(QStringLiteral("source"), QByteArrayLiteral("late bytes"));
             source->setSize(0);
             return source;
         },
         false, "more than the 0 bytes"},
        {"cancel", [&] { return MemoryFileData::create(QStringLiteral("source"), data); }, true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(site->makeFile(m_relativeFolder + QStringLiteral("/target.bin"), old));
        plat::Error error;
        const qint64 result = copy(c.source(), entry(folder, QStringLiteral("target.bin")), &error, [&] {
            if (c.cancel)
                m_run.cancelFromAnotherThread();
        });
        EXPECT_EQ(result, -1);
        EXPECT_TRUE(error.localizedDescription().contains(QLatin1String(c.message)))
            << error.description().toStdString();
        EXPECT_EQ(readFile(onDisk(QStringLiteral("target.bin"))), old);
        // The server drops its temporary file once it sees the body end.
        EXPECT_TRUE(mivtest::waitUntil([&] { return diskEntries() == QStringList{QStringLiteral("target.bin")}; }))
            << diskEntries().join(QLatin1Char(' ')).toStdString();
    }
}

// Replies no real server sends, from the fake: refusals, bodies that end
// short or run on, redirects, silence. The user reads an error and the
// file he had stays as it was.
void MivWebDAVCopyTest::downloadsFail(const QString& folderName, const HostileReply* cases, size_t count)
{
    WebDavTestServer* fake = server(Kind::Fake);
    ASSERT_NE(fake, nullptr);
    const QString top = QLatin1Char('/') + folderName + QLatin1Char('/');
    answerPropfind(fake, top, true);
    const auto folder = root(fake->url(top, QStringLiteral("tester"), QStringLiteral("secret")));
    ASSERT_NE(folder, nullptr);
    const QByteArray old = QByteArrayLiteral("the local file before");
    for (size_t i = 0; i < count; ++i) {
        const HostileReply& c = cases[i];
        SCOPED_TRACE(c.what);
        const QString name = QStringLiteral("f%1.bin").arg(i + 1);
        answerPropfind(fake, top + name, false, hostileBody().size());
        fake->setRoute(QStringLiteral("GET ") + top + name, c.route);
        write(path(QStringLiteral("local")), old);
        plat::Error error;
        EXPECT_EQ(copy(folder->createChild(name, false), item(path(QStringLiteral("local"))), &error), -1);
        EXPECT_TRUE(error.localizedDescription().contains(QLatin1String(c.message)))
            << error.description().toStdString();
        EXPECT_EQ(readFile(path(QStringLiteral("local"))), old);
        EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                  QStringList{QStringLiteral("local")});
    }
}

TEST_F(MivWebDAVCopyTest, HostileRepliesFailTheDownloadAndKeepTheOldFile)
{
    const HostileReply cases[] = {
        {"403", {{"status", 403}, {"body", "no"}}, "Insufficient access privileges for operation"},
        {"cut mid-way", {{"body", hostileBody()}, {"cut", 100000}}, "was lost"},
        {"redirect to another host",
         {{"status", 302}, {"headers", QJsonObject{{"Location", "http://elsewhere.invalid/file.bin"}}}},
         "302"},
    };
    downloadsFail(QStringLiteral("get"), cases, std::size(cases));
    ASSERT_FALSE(m_roots.empty());

    // More bytes than the reply announced: the file is what it announced,
    // the rest is no part of it.
    WebDavTestServer* fake = server(Kind::Fake);
    ASSERT_NE(fake, nullptr);
    answerPropfind(fake, QStringLiteral("/get/more.bin"), false, hostileBody().size());
    fake->setRoute(QStringLiteral("GET /get/more.bin"), {{"body", hostileBody()}, {"extra", "and then some"}});
    plat::Error error;
    EXPECT_EQ(copy(m_roots.back()->createChild(QStringLiteral("more.bin"), false),
                   item(path(QStringLiteral("more")), false), &error),
              hostileBody().size())
        << error.description().toStdString();
    EXPECT_EQ(readFile(path(QStringLiteral("more"))), hostileBody().toLatin1());
}

// A server that falls silent, the one kind of case that waits for the idle
// limit, which counts whole seconds: two to five seconds in all. libcurl
// takes the speed as the bytes since a sample up to five seconds old,
// sampled as the clock's second changes, so the silence shows from one to
// two seconds late, and the bytes before it put the time-out off by as many
// seconds as there were, up to five: the endless chunked body has one byte.
TEST_F(MivWebDAVCopyTest, ASilentServerFailsTheDownloadAndKeepsTheOldFile)
{
    DavSession::setIdleTimeoutSeconds(1);
    const HostileReply cases[] = {
        {"silent after the headers", {{"body", hostileBody()}, {"stall", 30}}, "did not answer in time"},
        {"chunks without end", {{"body", "x"}, {"endless_chunks", true}}, "did not answer in time"},
    };
    downloadsFail(QStringLiteral("silent"), cases, std::size(cases));
}

// The fake shows what goes on the wire: "Content-Length" is the source's
// size, and a refused upload reads as such.
TEST_F(MivWebDAVCopyTest, AnUploadAnnouncesTheSourcesSizeAndReportsARefusal)
{
    WebDavTestServer* fake = server(Kind::Fake);
    ASSERT_NE(fake, nullptr);
    fake->setRoute(QStringLiteral("/put/taken.bin"), {{"status", 201}});
    fake->setRoute(QStringLiteral("/put/refused.bin"), {{"status", 403}});
    answerPropfind(fake, QStringLiteral("/put/"), true);
    const auto folder = root(fake->url(QStringLiteral("/put/"), QStringLiteral("tester"), QStringLiteral("secret")));
    ASSERT_NE(folder, nullptr);
    const QByteArray data = mivtest::randomBytes(250000, 13);
    // Given in small pieces, so no single read tells the whole length.
    const auto source = MemoryFileData::create(QStringLiteral("source"), data);
    source->downloadOptions.maxChunk = 3000;
    plat::Error error;
    EXPECT_EQ(copy(source, folder->createChild(QStringLiteral("taken.bin"), false), &error), data.size())
        << error.description().toStdString();
    const QString log = fake->requestLog();
    const qsizetype at = log.lastIndexOf(QLatin1String("PUT /put/taken.bin"));
    ASSERT_GE(at, 0) << log.toStdString();
    EXPECT_TRUE(log.mid(at).section(QLatin1String("\nPUT "), 0, 0).contains(QLatin1String("Content-Length: 250000")))
        << log.mid(at).toStdString();

    error = {};
    EXPECT_EQ(copy(MemoryFileData::create(QStringLiteral("source"), data),
                   folder->createChild(QStringLiteral("refused.bin"), false), &error),
              -1);
    EXPECT_EQ(error.domain(), "mivo.webdav.error.domain");
    EXPECT_EQ(error.localizedDescription(), "Insufficient access privileges for operation");
}

TEST_F(MivWebDAVCopyTest, TheToolCopiesToAndFromUrls)
{
    WebDavTestServer* site = server(Kind::Apache);
    ASSERT_NE(site, nullptr);
    const auto folder = folderOn(site);
    ASSERT_NE(folder, nullptr);
    const QByteArray data = mivtest::randomBytes(300000, 44);
    write(path(QStringLiteral("up.bin")), data);
    const auto run = [](const QString& from, const QString& to) {
        plat::Process tool(mivtest::fsopExecutable(), {QStringLiteral("copy"), from, to});
        tool.setOutputMode(plat::Process::OutputMode::Combined);
        EXPECT_TRUE(tool.start());
        const QString output = QString::fromUtf8(tool.readAllOutput());
        EXPECT_TRUE(tool.waitForExit());
        EXPECT_EQ(tool.exitStatus(), 0) << output.toStdString();
        EXPECT_TRUE(output.contains(QLatin1String("progress: 100%"))) << output.toStdString();
        EXPECT_TRUE(output.contains(QLatin1String("result: 300000"))) << output.toStdString();
    };
    const QString url = folder->fileURL().toString(QUrl::FullyEncoded);
    run(path(QStringLiteral("up.bin")), url);
    EXPECT_EQ(readFile(onDisk(QStringLiteral("up.bin"))), data);
    makeFolder(path(QStringLiteral("down")));
    run(url + QStringLiteral("up.bin"), path(QStringLiteral("down")));
    EXPECT_EQ(readFile(path(QStringLiteral("down/up.bin"))), data);
}

} // namespace
