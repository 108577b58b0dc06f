/*
 * Drives the HTTP client against a local scripted server and checks the response, the error and
 * what went over the wire. The server starts once for the suite and is shared through static
 * accessors; each test sets the routes it needs, then makes blocking perform() calls with clients
 * of its own. Bodies pass through callbacks that the tests count, pause or stop, which shows how
 * much data moved and when. Failures are recognised by error domain and code, with the response
 * status kept beside them.
 */
#include "platform/HttpClient.h"
#include "platform/HttpCancellation.h"
#include "platform/HttpErrors.h"
#include "support/TestServerTools.h"
#include "support/WebDavTestServer.h"
#include "support/TestThread.h"

#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

namespace {

using mivtest::WebDavTestServer;

// The HTTP layer against the scripted fake (started once for the suite).
class HttpClientTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        QString why;
        // A failed start leaves the pointer null and the reason in why. SetUp() then fails each
        // test with that reason instead of letting it use a missing server.
        server() = WebDavTestServer::startFake(&why);
        whyNot() = why;
    }
    // Releases the server at the end of the suite instead of leaving it to the destruction of
    // statics at process exit.
    static void TearDownTestSuite() { server().reset(); }
    // The function-local static is returned by reference, so the suite's set-up can fill it and
    // its tear-down can reset it.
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
    void SetUp() override { ASSERT_NE(server(), nullptr) << whyNot().toStdString(); }

    static QUrl url(const QString& path) { return server()->url(path); }
    static QJsonObject reply(int status, const QString& body = QString())
    {
        return QJsonObject{{QStringLiteral("status"), status}, {QStringLiteral("body"), body}};
    }
};

TEST_F(HttpClientTest, AStreamedBodyIsNeverPulledForARefusal)
{
    // This route asks for Basic credentials in realm "g", as the challenge handler checks.
    server()->setRoute(QStringLiteral("/guarded"), QJsonObject{{QStringLiteral("challenge"), QStringLiteral("g")}});
    server()->setRoute(QStringLiteral("/open"), reply(201));
    plat::HttpClient client;
    QList<int> failureCounts;
    client.setChallengeHandler(
        [&failureCounts](const plat::HttpChallenge& challenge) -> std::optional<plat::HttpCredential> {
            failureCounts << challenge.previousFailureCount;
            EXPECT_EQ(challenge.realm, QStringLiteral("g"));
            EXPECT_EQ(challenge.schemes, QStringList{QStringLiteral("Basic")});
            // Offers credentials once. When the server refuses them, the count is 1 and the empty
            // answer gives up, which perform() reports as kUserCancelledAuthentication.
            if (challenge.previousFailureCount > 0)
                return std::nullopt;
            return plat::HttpCredential{QStringLiteral("u"), QStringLiteral("p")};
        });
    const QByteArray payload(100000, 'x');
    qint64 pulled = 0;
    // Copies the smaller of the room offered and what is left, and returns 0 at the end. pulled is
    // both the counter and the read position, so with 40000 bytes taken the next call starts at
    // offset 40000 and has 60000 left.
    const auto source = [&](char* buffer, qint64 room) -> qint64 {
        const qint64 n = std::min(room, qint64(payload.size()) - pulled);
        std::memcpy(buffer, payload.constData() + pulled, size_t(n));
        pulled += n;
        return n;
    };
    plat::HttpRequest refused("PUT", url(QStringLiteral("/guarded")));
    refused.setBodySource(source, payload.size());
    plat::HttpResponse response;
    plat::Error error;
    EXPECT_FALSE(client.perform(refused, &response, &error));
    EXPECT_TRUE(error.is(plat::kUrlErrorDomain, plat::UrlErrorCode::kUserCancelledAuthentication))
        << error.description().toStdString();
    EXPECT_EQ(response.status, 401);
    // Two challenges: one before credentials were offered, and one after "u" and "p" were turned
    // down.
    EXPECT_EQ(failureCounts, (QList<int>{0, 1}));
    EXPECT_EQ(pulled, 0) << "the body went out before the server answered";

    // Accepted: the body goes once, whole, after "100 Continue".
    plat::HttpRequest accepted("PUT", url(QStringLiteral("/open")));
    // The same source serves again without a rewind. That works only because the refused request
    // pulled nothing and left the position at 0.
    accepted.setBodySource(source, payload.size());
    EXPECT_TRUE(client.perform(accepted, &response, &error)) << error.description().toStdString();
    EXPECT_EQ(response.status, 201);
    EXPECT_EQ(pulled, payload.size());
    const QString log = server()->requestLog();
    // The log puts the header, indented by two spaces, right after the request line, so this match
    // ties the Host header to PUT /open.
    EXPECT_TRUE(log.contains(QStringLiteral("PUT /open\n  Host: 127.0.0.1:%1").arg(server()->port())))
        << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("Expect: 100-continue")));
    EXPECT_TRUE(log.contains(QStringLiteral("Content-Length: 100000")));
}

TEST_F(HttpClientTest, RepliesOutsideSuccessAreStatusErrors)
{
    // A redirect is not followed: the caller gets the 301 itself as an error, even though a
    // Location is given.
    server()->setRoute(
        QStringLiteral("/moved"),
        QJsonObject{{QStringLiteral("status"), 301},
                    {QStringLiteral("headers"), QJsonObject{{QStringLiteral("Location"), QStringLiteral("/open")}}}});
    server()->setRoute(QStringLiteral("/conflict"), reply(409, QStringLiteral("no parent")));
    plat::HttpClient client;
    struct Case
    {
        const char* path;
        int status;
        const char* text;
    };
    // No route is set for /nowhere, so the server's own 404 is tested as well.
    const Case cases[] = {
        {"/moved", 301, "The server answered 301 Moved Permanently."},
        {"/conflict", 409, "The server answered 409 Conflict."},
        {"/nowhere", 404, "The server answered 404 Not Found."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        plat::HttpResponse response;
        plat::Error error;
        EXPECT_FALSE(client.perform(plat::HttpRequest("GET", url(QString::fromLatin1(c.path))), &response, &error));
        EXPECT_TRUE(error.is(plat::kHttpErrorDomain, c.status));
        EXPECT_EQ(error.localizedDescription(), QString::fromUtf8(c.text));
        // The response is filled in even though perform() returns false, so a caller can still
        // read the status.
        EXPECT_EQ(response.status, c.status);
    }
}

TEST_F(HttpClientTest, ASinkHoldsTheTransferBackOrStopsIt)
{
    // Counting numbers, "0 1 2 ...", up to at least 2 MiB: a lost, repeated or swapped piece
    // changes the text, which a body of one repeated byte could hide.
    QByteArray body;
    for (int i = 0; body.size() < 2 * 1024 * 1024; ++i)
        body += QByteArray::number(i) + ' ';
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("body"));
    ASSERT_TRUE(mivtest::writeTestFile(file, body));
    server()->setRoute(QStringLiteral("/body"),
                       QJsonObject{{QStringLiteral("status"), 200}, {QStringLiteral("body_file"), file}});
    plat::HttpClient client;

    // A slow consumer: nothing is lost or reordered while it holds back.
    QByteArray received;
    int calls = 0;
    plat::HttpRequest slow("GET", url(QStringLiteral("/body")));
    // The sink gets the body in pieces and returns true to go on. Sleeping 2 ms on each 16th call
    // makes the consumer fall behind now and then.
    slow.setResponseSink([&](const char* data, qint64 length) {
        if (++calls % 16 == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        received.append(data, length);
        return true;
    });
    plat::HttpResponse response;
    plat::Error error;
    ASSERT_TRUE(client.perform(slow, &response, &error)) << error.description().toStdString();
    EXPECT_EQ(received, body);
    // With a sink set, the data goes there and is not collected in the response as well.
    EXPECT_TRUE(response.body.isEmpty());

    // A consumer that gives up stops the transfer.
    qint64 taken = 0;
    plat::HttpRequest stopped("GET", url(QStringLiteral("/body")));
    // Returns false from the piece that brings the total to 100000 or more. The client reports
    // this as kCancelled, and the total stays below the body's size because the rest is not
    // delivered.
    stopped.setResponseSink([&](const char*, qint64 length) {
        taken += length;
        return taken < 100000;
    });
    EXPECT_FALSE(client.perform(stopped, &response, &error));
    EXPECT_TRUE(error.is(plat::kUrlErrorDomain, plat::UrlErrorCode::kCancelled));
    EXPECT_LT(taken, body.size());

    // Without a sink, a reply beyond the limit fails.
    plat::HttpRequest limited("GET", url(QStringLiteral("/body")));
    // The body is over 2 MiB, far beyond the 1000 bytes allowed, so the request fails instead of
    // returning a shortened body.
    limited.setResponseLimit(1000);
    EXPECT_FALSE(client.perform(limited, &response, &error));
    EXPECT_TRUE(error.is(plat::kUrlErrorDomain, plat::UrlErrorCode::kDataLengthExceedsMaximum));
}

TEST_F(HttpClientTest, ASilentServerTimesOutAndACancelStopsAWait)
{
    server()->setRoute(QStringLiteral("/silent"), QJsonObject{{QStringLiteral("status"), 200},
                                                              {QStringLiteral("body"), QStringLiteral("late")},
                                                              {QStringLiteral("stall"), 30}});
    plat::HttpClient client;
    // Shorter than the route's stall, so the client's own timeout ends the request.
    client.setIdleTimeoutSeconds(1);
    plat::Error error;
    const auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(client.perform(plat::HttpRequest("GET", url(QStringLiteral("/silent"))), nullptr, &error));
    EXPECT_TRUE(error.is(plat::kUrlErrorDomain, plat::UrlErrorCode::kTimedOut)) << error.description().toStdString();
    // Well above the one-second timeout to allow for a slow machine, yet low enough to catch a
    // client that sits out the stall.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));

    // A second client without the short timeout: with the first one, the request could end as
    // kTimedOut before the cancel is noticed.
    plat::HttpClient patient;
    plat::HttpRequest request("GET", url(QStringLiteral("/silent")));
    const auto cancellation = std::make_shared<plat::HttpCancellation>();
    request.setCancellation(cancellation);
    // perform() blocks this thread, so the cancel has to come from another. The 200 ms let the
    // request get as far as waiting for the server.
    mivtest::TestThread canceller([cancellation] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        cancellation->cancel();
    });
    EXPECT_FALSE(patient.perform(request, nullptr, &error));
    canceller.join();
    EXPECT_TRUE(error.is(plat::kUrlErrorDomain, plat::UrlErrorCode::kCancelled)) << error.description().toStdString();
}

TEST_F(HttpClientTest, TheTranscriptMasksCredentialsAndAddressesAreChecked)
{
    server()->setRoute(QStringLiteral("/t"), reply(200, QStringLiteral("ok")));
    plat::HttpClient client;
    // An empty optional offers no credentials; this route is not expected to ask for them.
    client.setChallengeHandler([](const plat::HttpChallenge&) { return std::optional<plat::HttpCredential>(); });
    QStringList lines;
    // The first argument tells the direction, which the prefix keeps visible in the collected
    // lines: "> " for sent, "< " for received.
    client.setTranscriptHandler([&lines](bool sent, const QString& line) {
        lines << (sent ? QStringLiteral("> ") : QStringLiteral("< ")) + line;
    });
    plat::HttpRequest request("GET", url(QStringLiteral("/t")));
    request.setHeader("Authorization", "Bearer very-secret-token");
    plat::Error error;
    EXPECT_TRUE(client.perform(request, nullptr, &error)) << error.description().toStdString();
    EXPECT_TRUE(lines.contains(QStringLiteral("> GET /t HTTP/1.1")));
    // The whole value is masked, the scheme word "Bearer" included, while the header's name stays
    // readable.
    EXPECT_TRUE(lines.contains(QStringLiteral("> Authorization: *****")));
    EXPECT_TRUE(lines.contains(QStringLiteral("< HTTP/1.0 200 OK"))
                || lines.contains(QStringLiteral("< HTTP/1.1 200 OK")))
        << lines.join(QLatin1Char('\n')).toStdString();
    for (const QString& line : lines)
        EXPECT_FALSE(line.contains(QLatin1String("very-secret-token")));

    // Two schemes that are not HTTP, an http address without a host, and text that has no scheme
    // at all. Each is refused as a bad URL.
    for (const char* bad : {"ftp://127.0.0.1/x", "file:///etc/passwd", "http:///nohost", "not a url"}) {
        EXPECT_FALSE(client.perform(plat::HttpRequest("GET", QUrl(QString::fromLatin1(bad))), nullptr, &error)) << bad;
        EXPECT_TRUE(error.is(plat::kUrlErrorDomain, plat::UrlErrorCode::kBadURL)) << bad;
    }
}

} // namespace
