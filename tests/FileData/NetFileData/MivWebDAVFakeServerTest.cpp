/*
 * Runs the WebDAV file data against scripted replies and checks the children, return codes,
 * errors, request counts and log lines that come out. A test first sets a route on the suite's one
 * server, then opens a folder on that path through the fixture's root helper, and only then
 * connects or lists. Two pieces of state outlive a single call: the process-wide listing limit and
 * the error presentation handler, both put back after each test. The request log runs through the
 * whole suite, so tests that count requests compare with a count taken beforehand.
 */
#include "FileData/MivErrorPresenter.h"
#include "FileData/MivFileDataManager.h"
#include "FileData/MivListFilesParams.h"
#include "FileData/NetFileData/MivWebDAVFileData.h"
#include "FileData/NetFileData/WebDAV/DavListingRequest.h"
#include "platform/HttpErrors.h"
#include "support/CapturedLog.h"
#include "support/WebDavTestServer.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>

namespace {

using mivtest::WebDavTestServer;

// Read before any test lowers the limit, so this is the value to go back to.
const qsizetype kListingByteLimit = MivRemoteFileData::listingByteLimit();

// Replies no real server sends, from the scripted fake (started once for
// the suite; each test has its own paths).
class MivWebDAVFakeServerTest : public ::testing::Test
{
protected:
    // A failed start leaves its reason in whyNot(), and SetUp then reports it for each test.
    static void SetUpTestSuite()
    {
        QString why;
        server() = WebDavTestServer::startFake(&why);
        whyNot() = why;
    }
    static void TearDownTestSuite() { server().reset(); }
    // A function-local static is built on first use and needs no definition outside the class.
    // TearDownTestSuite has to reset it, or the server would live until the process ends.
    static std::unique_ptr<WebDavTestServer>& server()
    {
        static std::unique_ptr<WebDavTestServer> running;
        return running;
    }
    static QString& whyNot()
    {
        static QString why;
        return why;
    }

    // A fatal failure here skips the test body, so the tests can use server() without a null
    // check. TearDown still runs.
    void SetUp() override
    {
        ASSERT_NE(server(), nullptr) << whyNot().toStdString();
        // The handler captures this fixture, so it must be removed before the fixture goes. It
        // takes the mutex because an error may be presented from another thread than the one
        // reading the list.
        MivErrorPresenter::setPresentationHandler([this](const plat::Error& error) {
            std::lock_guard guard(m_mutex);
            m_shown << error;
        });
    }
    void TearDown() override
    {
        MivErrorPresenter::setPresentationHandler({});
        // Done here and not only in the tests, since a failed ASSERT leaves a test body early and
        // would pass a lowered limit on to the next test.
        MivRemoteFileData::setListingByteLimit(kListingByteLimit);
    }

    // Builds the route description for a 207 reply. The prefix D is bound to the DAV: namespace
    // here, so the fragments from entry() are valid only inside this wrapper. The text goes in as
    // it stands, without XML escaping.
    static QJsonObject multistatus(const QString& responses)
    {
        return QJsonObject{
            {QStringLiteral("status"), 207},
            {QStringLiteral("headers"),
             QJsonObject{{QStringLiteral("Content-Type"), QStringLiteral("application/xml")}}},
            {QStringLiteral("body"), QStringLiteral("<?xml version=\"1.0\"?><D:multistatus xmlns:D=\"DAV:\">")
                                         + responses + QStringLiteral("</D:multistatus>")}};
    }
    static QString entry(const QString& href, bool collection, qint64 length = 0)
    {
        return QStringLiteral(
                   "<D:response><D:href>%1</D:href><D:propstat><D:prop>%2<D:getcontentlength>%3</D:getcontentlength>"
                   "</D:prop><D:status>HTTP/1.1 200 OK</D:status></D:propstat></D:response>")
            .arg(href, collection ? QStringLiteral("<D:resourcetype><D:collection/></D:resourcetype>")
                                  : QStringLiteral("<D:resourcetype/>"))
            .arg(length);
    }

    // Makes two objects for the same URL, one as the item under test and one as the owner it is
    // opened for. The fixture holds only the latest owner, so a second call in the same test
    // replaces the first. A null item fails the expectation without being dereferenced, but is
    // still returned.
    std::shared_ptr<MivWebDAVFileData> root(const QString& path, const QString& user = QStringLiteral("tester"),
                                            const QString& password = QStringLiteral("secret"))
    {
        const auto item = std::dynamic_pointer_cast<MivWebDAVFileData>(
            MivFileDataManager::remoteFileDataForURL(server()->url(path, user, password), false));
        m_owner = MivFileDataManager::remoteFileDataForURL(server()->url(path, user, password), false);
        EXPECT_TRUE(item && item->openRootForOwner(m_owner));
        return item;
    }

    // Counts the log lines that start with an upper-case method and this path. The multiline
    // option lets ^ match at every line, not just at the start of the log. The end is left open,
    // so a count for /loop/ would also include /loop/x.
    int requestsTo(const QString& path) const
    {
        return server()->requestLog().count(QRegularExpression(
            QStringLiteral("^[A-Z]+ %1$").arg(QRegularExpression::escape(path)), QRegularExpression::MultilineOption));
    }

    // Returns a copy taken under the lock, so a test can look through it while further errors
    // arrive.
    QList<plat::Error> shown()
    {
        std::lock_guard guard(m_mutex);
        return m_shown;
    }

    MivFileDataPtr m_owner;
    // Guards m_shown.
    std::mutex m_mutex;
    QList<plat::Error> m_shown;
};

TEST_F(MivWebDAVFakeServerTest, TheFolderItselfNeedNotComeFirst)
{
    // The members first, the folder last, and hostile entries between:
    // members stay, the folder and the rest go.
    server()->setRoute(QStringLiteral("/order/"),
                       multistatus(entry(QStringLiteral("/order/first.txt"), false, 11)
                                   + entry(QStringLiteral("http://elsewhere.example/order/x"), false)
                                   + entry(QStringLiteral("/order/..%2Fescape"), false)
                                   + entry(QStringLiteral("/order/sub/"), true)
                                   + entry(QStringLiteral("/order/"), true)));
    const auto folder = root(QStringLiteral("/order/"));
    plat::Error error;
    ASSERT_EQ(folder->connect(false, &error), 0) << error.description().toStdString();
    QList<MivFileDataPtr> children;
    EXPECT_TRUE(folder->listElementsToArray(children, MivListFilesParams(std::nullopt, false), {}, &error));
    // Fatal, because the lines below index the list.
    ASSERT_EQ(children.size(), 2);
    EXPECT_EQ(children[0]->name(), QStringLiteral("first.txt"));
    EXPECT_EQ(children[0]->size(), 11);
    EXPECT_EQ(children[1]->name(), QStringLiteral("sub"));
    EXPECT_TRUE(children[1]->isFolder());
    // The connect's check found the folder's entry as well.
    EXPECT_TRUE(shown().isEmpty());
}

TEST_F(MivWebDAVFakeServerTest, AFailedListingAnswersYesWithTheError)
{
    server()->setRoute(QStringLiteral("/broken/"), QJsonObject{{QStringLiteral("status"), 500}});
    // A lambda called on the spot, as the extra key has to be added to the object that
    // multistatus() returns.
    server()->setRoute(QStringLiteral("/cut/"), [] {
        QJsonObject route = multistatus(entry(QStringLiteral("/cut/a"), false));
        route.insert(QStringLiteral("cut"), 40);
        return route;
    }());
    server()->setRoute(QStringLiteral("/big/"),
                       multistatus(entry(QStringLiteral("/big/") + QString(3000, QLatin1Char('a')), false)));
    server()->setRoute(
        QStringLiteral("/html/"),
        QJsonObject{{QStringLiteral("status"), 207}, {QStringLiteral("body"), QStringLiteral("<html>no</html>")}});
    // Below the 3000 characters of the name in /big/ but above the whole body of the other routes,
    // so only /big/ runs into the limit.
    MivRemoteFileData::setListingByteLimit(2000);
    struct Case
    {
        const char* path;
        const char* domain;
        qint64 code;
    };
    const Case cases[] = {
        {"/broken/", plat::kHttpErrorDomain, 500},
        {"/cut/", plat::kUrlErrorDomain, plat::UrlErrorCode::kNetworkConnectionLost},
        {"/big/", MivFileOperationErrorDomain, kRemoteListingTooLarge},
        {"/html/", plat::kUrlErrorDomain, plat::UrlErrorCode::kBadServerResponse},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const auto folder = root(QString::fromLatin1(c.path));
        // Expected to succeed on all four routes, even the one that answers 500, so that the
        // failure comes from the listing itself.
        ASSERT_TRUE(folder->checkConnected());
        QList<MivFileDataPtr> children;
        plat::Error error;
        // The return value is true although the listing failed, so a caller has to look at the
        // error to tell a failure from an empty folder.
        EXPECT_TRUE(folder->listElementsToArray(children, MivListFilesParams(std::nullopt, true), {}, &error));
        EXPECT_TRUE(children.isEmpty());
        EXPECT_TRUE(error.is(c.domain, c.code)) << error.description().toStdString();
        // Without an out-parameter the error is shown.
        EXPECT_TRUE(folder->listElementsToArray(children, MivListFilesParams(std::nullopt, true), {}, nullptr));
        // Errors from earlier rounds stay in the list, so last() is the one that belongs to this
        // case. The check for empty comes first because last() needs an element.
        ASSERT_FALSE(shown().isEmpty());
        EXPECT_TRUE(shown().last().is(c.domain, c.code));
        // A connect reports the failure too.
        EXPECT_EQ(folder->connect(true, &error), 2);
    }
}

// A valid multistatus larger than the listing bound every back-end shares
// ends the listing with the FTP listing's error, and one whose comment runs
// on for megabytes fails as soon as it passes the part bound, where the XML
// reader would read it again from its start with every piece.
TEST_F(MivWebDAVFakeServerTest, AListingPastTheBoundFailsWithAClearError)
{
    // Each entry takes nearly 200 bytes or more, so the 2000 together come to about 400,000 bytes:
    // within the default limit, far beyond the 65536 set later.
    QString entries;
    for (int i = 0; i < 2000; ++i)
        entries += entry(QStringLiteral("/many/file-%1.txt").arg(i), false, i);
    server()->setRoute(QStringLiteral("/many/"), multistatus(entry(QStringLiteral("/many/"), true) + entries));
    server()->setRoute(QStringLiteral("/comment/"),
                       multistatus(entry(QStringLiteral("/comment/"), true) + QStringLiteral("<!--")
                                   + QString(2 * 1024 * 1024, QLatin1Char('c')) + QStringLiteral("-->")
                                   + entry(QStringLiteral("/comment/a.txt"), false, 1)));
    const auto many = root(QStringLiteral("/many/"));
    ASSERT_TRUE(many->checkConnected());
    QList<MivFileDataPtr> children;
    plat::Error error;
    EXPECT_TRUE(many->listElementsToArray(children, MivListFilesParams(std::nullopt, false), {}, &error));
    // The reply has 2001 entries; the one for the folder itself is not a child.
    EXPECT_EQ(children.size(), 2000) << error.description().toStdString();

    MivRemoteFileData::setListingByteLimit(64 * 1024);
    children.clear();
    EXPECT_TRUE(many->listElementsToArray(children, MivListFilesParams(std::nullopt, false), {}, &error));
    EXPECT_TRUE(children.isEmpty());
    EXPECT_TRUE(error.is(MivFileOperationErrorDomain, kRemoteListingTooLarge)) << error.description().toStdString();
    EXPECT_EQ(error.localizedDescription(),
              QStringLiteral("The folder listing sent by the server is larger than 65536 bytes"));
    // The default has to be back before the next listing. With 65536 still set, the 2 MiB comment
    // could end in the too-large error instead of the bad-response error expected below.
    MivRemoteFileData::setListingByteLimit(kListingByteLimit);

    const auto comment = root(QStringLiteral("/comment/"));
    ASSERT_TRUE(comment->checkConnected());
    // Cleared so that the error left by the previous listing can't be taken for this one's.
    error = plat::Error();
    EXPECT_TRUE(comment->listElementsToArray(children, MivListFilesParams(std::nullopt, false), {}, &error));
    EXPECT_TRUE(children.isEmpty());
    EXPECT_TRUE(error.is(plat::kUrlErrorDomain, plat::UrlErrorCode::kBadServerResponse))
        << error.description().toStdString();
}

TEST_F(MivWebDAVFakeServerTest, AServerThatKeepsAskingIsAnsweredOnce)
{
    server()->setRoute(QStringLiteral("/loop/"), QJsonObject{{QStringLiteral("challenge"), QStringLiteral("loop")}});
    const auto folder = root(QStringLiteral("/loop/"));
    // The log is the suite's: counted from here.
    const int before = requestsTo(QStringLiteral("/loop/"));
    const qsizetype answeredBefore = server()->requestLog().count(QStringLiteral("Authorization: Basic"));
    plat::Error error;
    EXPECT_EQ(folder->connect(true, &error), 1) << error.description().toStdString();
    // One request without credentials, one with them; then it gives up.
    EXPECT_EQ(requestsTo(QStringLiteral("/loop/")) - before, 2);
    // Has to stay ahead of the second connect, which sends credentials again and would raise the
    // difference to 2.
    EXPECT_EQ(server()->requestLog().count(QStringLiteral("Authorization: Basic")) - answeredBefore, 1);
    // The same refusal gives 1 when the first argument is true, asking for credentials, and 2 with
    // an error when it is false.
    EXPECT_EQ(folder->connect(false, &error), 2);
    EXPECT_TRUE(error.is(plat::kUrlErrorDomain, plat::UrlErrorCode::kUserCancelledAuthentication));
    // A connect makes a new session, which asks the same way once more.
    EXPECT_EQ(requestsTo(QStringLiteral("/loop/")) - before, 4);
}

TEST_F(MivWebDAVFakeServerTest, NotImplementedWithoutAUserAsksForOne)
{
    server()->setRoute(QStringLiteral("/n/"), QJsonObject{{QStringLiteral("status"), 501}});
    plat::Error error;
    // A 501 leads to a request for a user only if none was given and the first argument allows
    // asking. With a user, or with false, the result is 2.
    EXPECT_EQ(root(QStringLiteral("/n/"), QString(), QString())->connect(true, &error), 1);
    EXPECT_EQ(root(QStringLiteral("/n/"))->connect(true, &error), 2);
    // Checked before the third connect, which writes to the same error object.
    EXPECT_TRUE(error.is(plat::kHttpErrorDomain, 501));
    EXPECT_EQ(root(QStringLiteral("/n/"), QString(), QString())->connect(false, &error), 2);
}

// The heads of the conversation go to the log as the server cannot make
// them: no escape sequence reaches the terminal that shows the log, and no
// session cookie or credential is written down.
TEST_F(MivWebDAVFakeServerTest, ReplyHeadsReachTheLogEscapedAndWithoutCookies)
{
    QJsonObject route = multistatus(entry(QStringLiteral("/heads/"), true));
    // toObject() gives a copy, so the added headers reach the route only when the object is
    // inserted again below. Starting from the existing headers keeps the Content-Type.
    QJsonObject headers = route.value(QStringLiteral("headers")).toObject();
    headers.insert(QStringLiteral("Set-Cookie"), QStringLiteral("session=cookie-value-42; Path=/"));
    // The first sequence sets a terminal's window title, the second switches to red. A hex escape
    // takes in every hex digit that follows, so the space after \x07 also ends that escape; a
    // letter such as b in its place would change the character.
    headers.insert(QStringLiteral("X-Title"), QString::fromLatin1("\x1b]0;owned\x07 \x1b[31mred"));
    route.insert(QStringLiteral("headers"), headers);
    server()->setRoute(QStringLiteral("/heads/"), route);
    // Created before the folder is opened and connected, since the lines logged by those calls are
    // the ones checked.
    mivtest::CapturedLog log;
    const auto folder = root(QStringLiteral("/heads/"), QStringLiteral("tester"), QStringLiteral("pass-word-7"));
    plat::Error error;
    ASSERT_EQ(folder->connect(false, &error), 0) << error.description().toStdString();
    const QStringList lines = log.texts();
    // The header's name stays visible and its whole value is masked, including the harmless Path
    // part.
    EXPECT_TRUE(lines.contains(QStringLiteral("<-- Set-Cookie: *****"))) << lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(lines.contains(QStringLiteral("<-- X-Title: \\x1b]0;owned\\x07 \\x1b[31mred")))
        << lines.join(QLatin1Char('\n')).toStdString();
    for (const QString& line : lines) {
        EXPECT_FALSE(line.contains(QLatin1String("cookie-value-42"))) << line.toStdString();
        EXPECT_FALSE(line.contains(QLatin1String("pass-word-7"))) << line.toStdString();
        // The control category also covers tab and newline, so each logged text has to be a single
        // plain line.
        EXPECT_FALSE(std::any_of(line.begin(), line.end(), [](QChar c) {
            return c.category() == QChar::Other_Control;
        })) << line.toStdString();
    }
}

} // namespace
