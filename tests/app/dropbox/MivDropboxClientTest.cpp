/*
 * Checks the Dropbox client from its pure parts up to whole exchanges with the fake server. The
 * first tests feed endpoints, reply reader and argument builder with tables of good and bad input
 * and need no server. The fixture tests then link a client and drive calls, downloads and uploads
 * through it, with faults queued on a route beforehand. Request counts kept by the fake show how
 * often the client renewed, waited or repeated, which the reply alone would not tell.
 */
#include "DropboxTestSupport.h"

#include "FileData/keyring/Keyring.h"
#include "app/dropbox/MivDropboxArguments.h"
#include "app/dropbox/MivDropboxReplyReader.h"
#include "platform/HttpCancellation.h"
#include "platform/HttpErrors.h"
#include "support/RandomBytes.h"
#include "support/ScopedTransferClock.h"

#include <QJsonArray>

#include <cstring>

namespace {

using mivtest::DropboxTest;
using Kind = MivDropboxFailure::Kind;

TEST(MivDropboxEndpoints, PlainHttpOnlyForTheLoopbackAndOriginsOnly)
{
    struct Case
    {
        const char* base;
        bool accepted;
    };
    const Case cases[] = {
        {"http://127.0.0.1:8080", true},    {"https://api.example.com", true},
        {"http://127.0.0.1:8080/", true},   {"http://localhost:8080", false},
        {"http://10.1.2.3:8080", false},    {"ftp://127.0.0.1", false},
        {"https://example.com/api", false}, {"https://user:pw@example.com", false},
        {"https://example.com?x=1", false}, {"not a url", false},
    };
    for (const Case& c : cases) {
        MivDropboxEndpoints endpoints;
        QString why;
        EXPECT_EQ(MivDropboxEndpoints::fromBase(QUrl(QString::fromLatin1(c.base)), &endpoints, &why), c.accepted)
            << c.base;
        // The reason is filled exactly when the base is refused, so an accepted one must leave it
        // empty.
        EXPECT_EQ(why.isEmpty(), c.accepted) << c.base;
    }
    MivDropboxEndpoints local;
    // The trailing slash must not be doubled in the route below, and a caller that does not want
    // the reason may pass null.
    ASSERT_TRUE(MivDropboxEndpoints::fromBase(QUrl(QStringLiteral("http://127.0.0.1:9/")), &local, nullptr));
    EXPECT_EQ(local.apiRoute(QStringLiteral("files/list_folder")).toString(),
              QStringLiteral("http://127.0.0.1:9/2/files/list_folder"));
    // One base stands for the separate hosts of the service, so the content and web origins come
    // out equal.
    EXPECT_EQ(local.content, local.web);

    // The override reaches every later request, and a refused one keeps the old.
    ASSERT_TRUE(MivDropboxEndpoints::overrideBase(QUrl(QStringLiteral("http://127.0.0.1:9")), nullptr));
    EXPECT_FALSE(MivDropboxEndpoints::overrideBase(QUrl(QStringLiteral("http://192.168.0.1:9")), nullptr));
    EXPECT_EQ(MivDropboxEndpoints::current(), local);
    // The override is process-wide. Left in place, it would send later users of current() to port
    // 9.
    MivDropboxEndpoints::resetToService();
    EXPECT_EQ(MivDropboxEndpoints::current(), MivDropboxEndpoints::service());
    EXPECT_EQ(MivDropboxEndpoints::service().api.scheme(), QStringLiteral("https"));
}

// Each row gives a status, a body and a Retry-After header, followed by the failure expected from
// them. The status picks the kind; the body adds the tags and the text.
TEST(MivDropboxReplyReader, FailuresByStatusAndBody)
{
    struct Case
    {
        int status;
        const char* body;
        const char* retryAfter;
        Kind kind;
        const char* routeTag;
        const char* routeDetail;
        const char* authTag;
        int retrySeconds;
        const char* text;
    };
    // The wait comes from the header first and from the body's retry_after otherwise: header 7
    // with body 4 gives 7, and body 4 alone gives 4. It is held between 0 and 86400 seconds, so
    // 99999999999 becomes 86400 and -3 becomes 0. Control characters are dropped from the text, as
    // the 400 row shows with its \x01.
    const Case cases[] = {
        {409, R"({"error_summary":"path/not_found/..","error":{".tag":"path","path":{".tag":"not_found"}}})", "",
         Kind::Route, "path", "not_found", "", 0, "path/not_found/.."},
        // An upload's write failure keeps its kind under "reason".
        {409,
         R"({"error_summary":"path/conflict/","error":{".tag":"path","path":{"reason":{".tag":"conflict"},"upload_session_id":""}}})",
         "", Kind::Route, "path", "conflict", "", 0, "path/conflict/"},
        // Without a summary the body's text stands for it.
        {409, R"({"error":{".tag":"to","to":{".tag":"conflict"}}})", "", Kind::Route, "to", "conflict", "", 0,
         R"({"error":{".tag":"to","to":{".tag":"conflict"}}})"},
        {409, R"({"error":{".tag":"invalid_revision"}})", "", Kind::Route, "invalid_revision", "", "", 0,
         R"({"error":{".tag":"invalid_revision"}})"},
        // A route error nobody can read is still a route error: "other".
        {409, "<html>oops", "", Kind::Route, "", "", "", 0, "<html>oops"},
        {400, "Error in call to API function \"files/x\": bad\x01 input", "", Kind::BadInput, "", "", "", 0,
         "Error in call to API function \"files/x\": bad input"},
        {401, R"({"error_summary":"expired_access_token/","error":{".tag":"expired_access_token"}})", "", Kind::Auth,
         "", "", "expired_access_token", 0, "expired_access_token/"},
        {401, R"({"error":{".tag":"invalid_access_token"}})", "", Kind::Auth, "", "", "invalid_access_token", 0,
         R"({"error":{".tag":"invalid_access_token"}})"},
        {429, R"({"error_summary":"too_many_requests/","error":{"retry_after":4}})", "7", Kind::RateLimit, "", "", "",
         7, "too_many_requests/"},
        {429, R"({"error":{"retry_after":4}})", "", Kind::RateLimit, "", "", "", 4, R"({"error":{"retry_after":4}})"},
        {429, "", "99999999999", Kind::RateLimit, "", "", "", 86400, ""},
        {429, "", "-3", Kind::RateLimit, "", "", "", 0, ""},
        {500, "Internal server error", "", Kind::InternalServer, "", "", "", 0, "Internal server error"},
        {503, "", "", Kind::InternalServer, "", "", "", 0, ""},
        {403, "Forbidden", "", Kind::Http, "", "", "", 0, "Forbidden"},
    };
    for (const Case& c : cases) {
        const MivDropboxFailure failure =
            MivDropboxReplyReader::failure(c.status, QByteArray(c.body), QByteArray(c.retryAfter));
        // The body names the row in a failure message, because the checks below do not print which
        // case they belong to.
        SCOPED_TRACE(c.body);
        EXPECT_EQ(failure.kind, c.kind);
        EXPECT_EQ(failure.status, c.status);
        EXPECT_EQ(failure.routeTag, QString::fromLatin1(c.routeTag));
        EXPECT_EQ(failure.routeDetail, QString::fromLatin1(c.routeDetail));
        EXPECT_EQ(failure.authTag, QString::fromLatin1(c.authTag));
        EXPECT_EQ(failure.retryAfterSeconds, c.retrySeconds);
        EXPECT_EQ(failure.text, QString::fromLatin1(c.text));
    }
}

// One bad entry costs that entry, while a reply whose structure or encoding is broken costs the
// whole listing. Callers can thus tell an empty folder from an answer they could not read.
TEST(MivDropboxReplyReader, HostileListingsDropEntriesOrFailWhole)
{
    // Fourteen entries go in and two come out. The sizes dropped are negative, textual, absent or
    // beyond a signed 64-bit integer, such as 1e30 and 18446744073709551615. In this raw string
    // the \n reaches the parser as a JSON escape, so that name decodes to one with a real line
    // break.
    const QByteArray listing = R"({"entries":[
        {".tag":"file","name":"good.txt","path_lower":"/good.txt","path_display":"/Good.txt","id":"id:1","size":5,
         "rev":"a1","client_modified":"2024-05-01T10:20:30Z","server_modified":"2024-05-02T10:20:30Z"},
        {".tag":"folder","name":"Docs","path_lower":"/docs","path_display":"/Docs","id":"id:2"},
        {".tag":"file","name":"a/b","size":1},
        {".tag":"file","name":"..","size":1},
        {".tag":"folder","name":""},
        {".tag":"file","name":"neg","size":-1},
        {".tag":"file","name":"text-size","size":"7"},
        {".tag":"file","name":"float-size","size":1e30},
        {".tag":"file","name":"huge","size":18446744073709551615},
        {".tag":"file","name":"no-size"},
        {".tag":"file","name":["x"],"size":1},
        {".tag":"symlink","name":"odd","size":1},
        {".tag":"file","name":"line\nbreak","size":1},
        7
    ],"cursor":"c","has_more":true})";
    // Starts as false so that the true below can only have come from the reply's has_more.
    bool hasMore = false;
    const auto entries = MivDropboxReplyReader::listing(listing, &hasMore);
    ASSERT_TRUE(entries);
    EXPECT_TRUE(hasMore);
    ASSERT_EQ(entries->size(), 2);
    const MivDropboxMetadata& file = entries->at(0);
    EXPECT_EQ(file.name, QStringLiteral("good.txt"));
    EXPECT_EQ(file.pathDisplay, QStringLiteral("/Good.txt"));
    EXPECT_EQ(file.size, 5);
    // The trailing Z is read as UTC. Taken as local time, the value would shift with the machine's
    // time zone.
    EXPECT_EQ(file.clientModified, QDateTime(QDate(2024, 5, 1), QTime(10, 20, 30), Qt::UTC));
    EXPECT_TRUE(entries->at(1).isFolder());

    // Replies that cannot be read at all.
    const QByteArray unreadable[] = {
        "",
        "{\"entries\": [",
        "{\"entries\": 5}",
        "[1,2]",
        "{\"entries\":[{\".tag\":\"file\",\"name\":\"\xff\xfe\",\"size\":1}]}",
        QByteArray("{\"entries\":") + QByteArray(200, '[') + QByteArray(200, ']') + "}",
    };
    // The last two replies are well-bracketed and still fail whole: one holds bytes that are not
    // UTF-8, the other nests arrays 200 deep. The message is cut to 40 bytes to keep that one
    // short.
    for (const QByteArray& reply : unreadable)
        EXPECT_FALSE(MivDropboxReplyReader::listing(reply)) << reply.left(40).constData();

    // The _v2 routes wrap the entry.
    const auto wrapped = MivDropboxReplyReader::metadata(R"({"metadata":{".tag":"folder","name":"n"}})", true);
    ASSERT_TRUE(wrapped);
    EXPECT_EQ(wrapped->name, QStringLiteral("n"));
    // With the wrapper asked for, a bare entry is refused rather than accepted as if it had been
    // wrapped.
    EXPECT_FALSE(MivDropboxReplyReader::metadata(R"({".tag":"folder","name":"n"})", true));
}

TEST(MivDropboxArguments, HeadersStayAsciiAndSlashRootIsEmpty)
{
    // The path mixes letters outside ASCII, the DEL character and quotes, since the argument
    // travels in an HTTP header and has to survive there as plain printable ASCII.
    const QByteArray argument = MivDropboxArguments::upload(QStringLiteral("/Zażółć \x7f\"x\".txt"), true);
    // The range covers both kinds of char: a byte of 0x80 or more is negative where char is signed
    // and fails the lower bound, and fails the upper one elsewhere. DEL, 0x7f, is excluded as
    // well.
    for (const char c : argument)
        EXPECT_TRUE(c >= 0x20 && c < 0x7f) << int(c);
    EXPECT_TRUE(argument.contains("\"mode\":\"overwrite\""));
    EXPECT_TRUE(MivDropboxArguments::upload(QStringLiteral("/a"), false).contains("\"mode\":\"add\""));
    EXPECT_TRUE(MivDropboxArguments::listFolder(QStringLiteral("/")).contains("\"path\":\"\""));
    EXPECT_TRUE(MivDropboxArguments::listFolder(QStringLiteral("/A b")).contains("\"path\":\"/A b\""));
    // A space becomes %20 and a literal plus becomes %2B, so a form decoder that reads plus as a
    // space still gets the original value back.
    EXPECT_EQ(MivDropboxArguments::form({{QStringLiteral("a b"), QStringLiteral("x+y&z=/")}}),
              QByteArray("a%20b=x%2By%26z%3D%2F"));
}

// Gives the tests below a suite of their own, so the inherited SetUpTestSuite starts a server for
// them and TearDownTestSuite ends it after the last one.
class MivDropboxClientTest : public DropboxTest
{};

// The keyring is read directly, past the token store, to prove that the link was really written
// there. A second client then has to work from that entry alone.
TEST_F(MivDropboxClientTest, LinksThroughPkceAndKeepsTheTokensInTheKeyringOnly)
{
    const auto client = linkedClient();
    EXPECT_TRUE(client->isAuthorized());
    const QString secret = Keyring::sharedKeyring()->genericPasswordForService(
        QString::fromLatin1(MivDropboxTokenStore::kService), QString::fromLatin1(MivDropboxTokenStore::kAccount));
    EXPECT_TRUE(secret.contains(client->tokens().refreshToken));
    // Without this the check above would prove nothing, because every string contains the empty
    // string.
    EXPECT_FALSE(client->tokens().refreshToken.isEmpty());

    // A client made later (the next run) finds the link.
    const auto later = makeClient();
    EXPECT_TRUE(later->isAuthorized());
    const MivDropboxReply reply = later->rpc(QStringLiteral("users/get_current_account"), MivDropboxArguments::null());
    ASSERT_TRUE(reply.ok()) << reply.failure.text.toStdString();
    const auto account = MivDropboxReplyReader::account(reply.result);
    ASSERT_TRUE(account);
    EXPECT_EQ(account->displayName, QStringLiteral("Mivo Tester"));
    EXPECT_EQ(account->email, QStringLiteral("tester@example.com"));
}

// handleRedirect has two ways to say no. An empty result means the address is not an authorisation
// redirect and belongs to someone else; an Error result means it is one but was refused. The tests
// below keep the two apart.
TEST_F(MivDropboxClientTest, RedirectsThatAreNotOursCancelledOrForeign)
{
    auto client = makeClient();
    MivDropboxAuthFlow flow(client);
    // Not an authorisation redirect at all: nothing happens.
    EXPECT_FALSE(flow.handleRedirect(QUrl(QStringLiteral("https://example.com/?code=x&state=y"))));
    EXPECT_FALSE(flow.handleRedirect(QUrl(QStringLiteral("mivo-dropbox://other/path?code=x"))));

    // No pending link: even a well-formed redirect is refused.
    const auto unasked = flow.handleRedirect(QUrl(QStringLiteral("mivo-dropbox://oauth2/redirect?code=x&state=y")));
    ASSERT_TRUE(unasked);
    EXPECT_EQ(unasked->kind, MivDropboxAuthResult::Kind::Error);

    // A state that is not the pending one's: refused, no code exchanged,
    // and the real answer still completes.
    fake()->configure({{QStringLiteral("authorize"), QStringLiteral("foreign_state")}});
    const QUrl foreign = browserRedirect(flow.start());
    const auto refused = flow.handleRedirect(foreign);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->kind, MivDropboxAuthResult::Kind::Error);
    // The state is compared before the code is used, so a foreign answer costs no token request.
    // This client was never linked, which is why the count can be compared with zero.
    EXPECT_EQ(fake()->requestCount(QStringLiteral("/oauth2/token")), 0);
    EXPECT_FALSE(client->isAuthorized());
    // The pending link survives the foreign answer. If it were dropped here, anyone able to open
    // such an address could end a link the user is still completing.
    EXPECT_TRUE(flow.isPending());

    // The user says no in the browser.
    fake()->configure({{QStringLiteral("authorize"), QStringLiteral("deny")}});
    // Starting again while the earlier link is pending begins a new one, and the denial then ends
    // it. Unlike a foreign state, a denial leaves nothing pending.
    const auto cancelled = flow.handleRedirect(browserRedirect(flow.start()));
    ASSERT_TRUE(cancelled);
    EXPECT_EQ(cancelled->kind, MivDropboxAuthResult::Kind::Cancel);
    EXPECT_FALSE(client->isAuthorized());
    EXPECT_FALSE(flow.isPending());
    EXPECT_EQ(fake()->requestCount(QStringLiteral("/oauth2/token")), 0);
}

TEST_F(MivDropboxClientTest, AnExpiredTokenIsRenewedOnceAndTheRequestRepeated)
{
    const auto client = linkedClient();
    const QString first = client->tokens().accessToken;
    fake()->expireTokens();
    // Linking already asked for a token, so the count is taken as a base here and later checks
    // compare against it.
    const int grants = fake()->requestCount(QStringLiteral("/oauth2/token"));
    const MivDropboxReply reply =
        client->rpc(QStringLiteral("files/list_folder"), MivDropboxArguments::listFolder("/"));
    EXPECT_TRUE(reply.ok()) << reply.failure.text.toStdString();
    EXPECT_EQ(fake()->requestCount(QStringLiteral("/oauth2/token")), grants + 1);
    // Two requests reach the route: the one refused for the expired token and its repeat with the
    // renewed one.
    EXPECT_EQ(fake()->requestCount(QStringLiteral("/2/files/list_folder")), 2);
    EXPECT_NE(client->tokens().accessToken, first);
    // The renewed token is what the next run finds.
    EXPECT_EQ(makeClient()->tokens().accessToken, client->tokens().accessToken);

    // A token that expires again at once is renewed once only per request.
    fake()->addFault(QStringLiteral("/2/files/list_folder"), QStringLiteral("expired"), 2);
    const MivDropboxReply again =
        client->rpc(QStringLiteral("files/list_folder"), MivDropboxArguments::listFolder("/"));
    EXPECT_EQ(again.failure.kind, Kind::Auth);
    EXPECT_EQ(fake()->requestCount(QStringLiteral("/oauth2/token")), grants + 2);
    // An expired token that stays expired is reported but does not unlink, since the server still
    // granted the renewal.
    EXPECT_TRUE(client->isAuthorized());
}

// Both ways of losing the link must end alike: the call fails, the handler runs once, and neither
// this client nor a newly made one is authorised any more.
TEST_F(MivDropboxClientTest, ARefusedTokenUnlinks)
{
    struct Case
    {
        const char* name;
        std::function<void(mivtest::DropboxFakeServer&)> arrange;
    };
    const Case cases[] = {
        {"invalid token",
         [](mivtest::DropboxFakeServer& f) {
             f.addFault(QStringLiteral("/2/users/get_current_account"), QStringLiteral("invalid"));
         }},
        // Expired, and the refresh token is gone too (revoked elsewhere).
        {"refresh refused", [](mivtest::DropboxFakeServer& f) { f.expireTokens(true); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // SetUp runs once per test and not once per row, so the loop resets the server itself and
        // links afresh.
        fake()->reset();
        const auto client = linkedClient();
        int unlinked = 0;
        // Counting the calls, rather than setting a flag, also catches a handler that is run twice
        // for one refusal.
        client->setUnlinkHandler([&unlinked] { ++unlinked; });
        c.arrange(*fake());
        const MivDropboxReply reply =
            client->rpc(QStringLiteral("users/get_current_account"), MivDropboxArguments::null());
        EXPECT_FALSE(reply.ok());
        EXPECT_EQ(unlinked, 1);
        EXPECT_FALSE(client->isAuthorized());
        EXPECT_FALSE(makeClient()->isAuthorized());
    }
}

TEST_F(MivDropboxClientTest, RateLimitWaitsRetryAfterAndRepeats)
{
    // The waits are read from this clock, so it has to be in place before the client makes a
    // request that may wait.
    mivtest::ScopedTransferClock clock;
    const auto client = linkedClient();
    // Two 429 answers that each ask for 3 seconds give the 6.0 seconds slept below, and three
    // requests with the repeat that succeeds.
    fake()->addFault(QStringLiteral("/2/files/list_folder"), QStringLiteral("429"), 2, 3);
    const MivDropboxReply reply =
        client->rpc(QStringLiteral("files/list_folder"), MivDropboxArguments::listFolder("/"));
    EXPECT_TRUE(reply.ok()) << reply.failure.text.toStdString();
    EXPECT_NEAR(clock->slept(), 6.0, 1e-6);
    EXPECT_EQ(fake()->requestCount(QStringLiteral("/2/files/list_folder")), 3);

    // A cancelled request stops waiting.
    fake()->addFault(QStringLiteral("/2/files/list_folder"), QStringLiteral("429"), 1, 100);
    const auto cancellation = std::make_shared<plat::HttpCancellation>();
    // Cancelled before the call begins, so the 100 seconds asked for must not be waited out, and
    // the reply is a cancellation instead of a rate limit.
    cancellation->cancel();
    const MivDropboxReply stopped =
        client->rpc(QStringLiteral("files/list_folder"), MivDropboxArguments::listFolder("/"), cancellation);
    EXPECT_TRUE(stopped.failure.isCancel());
}

TEST_F(MivDropboxClientTest, DownloadsStreamAndCheckTheLengthAgainstTheResult)
{
    const auto client = linkedClient();
    // At 700 KiB the content is large enough to arrive in several pieces. More than four calls of
    // the sink show that it was not gathered whole first.
    const QByteArray content = mivtest::randomBytes(700 * 1024, 1);
    fake()->putFile(QStringLiteral("/Dir/data.bin"), content);
    QByteArray received;
    int chunks = 0;
    const auto sink = [&](const char* data, qint64 length) {
        received.append(data, length);
        ++chunks;
        return true;
    };
    // The path differs from the stored one in case only and must still find the file.
    const MivDropboxReply reply = client->download(QStringLiteral("/dir/DATA.bin"), sink);
    ASSERT_TRUE(reply.ok()) << reply.failure.text.toStdString();
    EXPECT_EQ(received, content);
    EXPECT_GT(chunks, 4);
    const auto entry = MivDropboxReplyReader::metadata(reply.result);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->size, content.size());

    struct Case
    {
        const char* fault;
        qint64 code;
    };
    // A body that ends early counts as a lost connection. A result header that is absent or cannot
    // be read counts as a bad answer, even though the bytes may have come.
    const Case cases[] = {
        {"cut", plat::UrlErrorCode::kNetworkConnectionLost},
        {"no_result_header", plat::UrlErrorCode::kBadServerResponse},
        {"malformed", plat::UrlErrorCode::kBadServerResponse},
        {"wrong_types", plat::UrlErrorCode::kBadServerResponse},
    };
    for (const Case& c : cases) {
        fake()->addFault(QStringLiteral("/2/files/download"), QString::fromLatin1(c.fault));
        received.clear();
        const MivDropboxReply failed = client->download(QStringLiteral("/Dir/data.bin"), sink);
        EXPECT_EQ(failed.failure.kind, Kind::Client) << c.fault;
        EXPECT_TRUE(failed.failure.clientError.is(plat::kUrlErrorDomain, c.code))
            << c.fault << ": " << failed.failure.clientError.description().toStdString();
    }
    const MivDropboxReply missing = client->download(QStringLiteral("/nothing"), sink);
    // A missing file is an answer of the route and not a transport error, so callers can tell it
    // from the client failures above.
    EXPECT_EQ(missing.failure.kind, Kind::Route);
    EXPECT_EQ(missing.failure.routeTag, QStringLiteral("path"));
}

TEST_F(MivDropboxClientTest, UploadsAddOrOverwriteAndGoThroughSessionsAboveTheLimit)
{
    const auto client = linkedClient();
    // Builds a reader over the bytes for one upload. The offset is shared through a pointer so
    // that copies of the reader go on from the same position. At the end of the bytes it returns
    // 0.
    const auto source = [](const QByteArray& bytes) {
        auto offset = std::make_shared<qint64>(0);
        return [bytes, offset](char* buffer, qint64 maxLength) -> qint64 {
            const qint64 n = std::min<qint64>(maxLength, bytes.size() - *offset);
            std::memcpy(buffer, bytes.constData() + *offset, size_t(n));
            *offset += n;
            return n;
        };
    };
    const QByteArray first("first"), second("second version");
    ASSERT_TRUE(client->upload(QStringLiteral("/a.txt"), false, source(first), first.size()).ok());
    // "add" refuses to replace: the caller learns of the conflict.
    const MivDropboxReply refused = client->upload(QStringLiteral("/a.txt"), false, source(second), second.size());
    EXPECT_EQ(refused.failure.kind, Kind::Route);
    EXPECT_EQ(refused.failure.routeDetail, QStringLiteral("conflict"));
    const MivDropboxReply replaced = client->upload(QStringLiteral("/a.txt"), true, source(second), second.size());
    ASSERT_TRUE(replaced.ok()) << replaced.failure.text.toStdString();
    EXPECT_EQ(MivDropboxReplyReader::metadata(replaced.result)->size, second.size());

    // Above the single-upload limit: sessions, in pieces, one file at the end.
    fake()->configure({{QStringLiteral("upload_limit"), 100 * 1024}});
    // Files above 100 KiB now go through a session in pieces of 40 KiB. The fake was given the
    // same limit above, so both sides agree on where single uploads end.
    client->setSingleUploadLimit(100 * 1024, 40 * 1024);
    const QByteArray big = mivtest::randomBytes(250 * 1024, 2);
    const MivDropboxReply sessions = client->upload(QStringLiteral("/big.bin"), false, source(big), big.size());
    ASSERT_TRUE(sessions.ok()) << sessions.failure.text.toStdString();
    EXPECT_EQ(fake()->requestCount(QStringLiteral("/2/files/upload_session/start")), 1);
    // 250 KiB in pieces of 40 KiB makes seven: the start carries 40, five appends carry 200 and
    // the finish carries the last 10.
    EXPECT_EQ(fake()->requestCount(QStringLiteral("/2/files/upload_session/append_v2")), 5);
    EXPECT_EQ(fake()->requestCount(QStringLiteral("/2/files/upload_session/finish")), 1);
    QByteArray back;
    ASSERT_TRUE(client
                    ->download(QStringLiteral("/big.bin"),
                               [&](const char* d, qint64 n) {
                                   back.append(d, n);
                                   return true;
                               })
                    .ok());
    EXPECT_EQ(back, big);
    // A session over an existing file follows the same modes.
    EXPECT_EQ(client->upload(QStringLiteral("/big.bin"), false, source(big), big.size()).failure.routeDetail,
              QStringLiteral("conflict"));
    EXPECT_TRUE(client->upload(QStringLiteral("/big.bin"), true, source(big), big.size()).ok());
    // A source that ends early fails the upload instead of committing a part.
    EXPECT_EQ(client->upload(QStringLiteral("/short.bin"), false, source(big.left(1000)), big.size()).failure.kind,
              Kind::Client);
}

} // namespace
