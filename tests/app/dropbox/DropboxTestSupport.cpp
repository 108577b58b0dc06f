/*
 * Runs one fake Dropbox server per test suite and builds clients against it, either bare or linked
 * by walking the authorisation flow. The free functions do the work; the fixture's members pass
 * them the suite's server, so SetUpTestSuite has to succeed before one dereferences it.
 */
#include "DropboxTestSupport.h"

#include "platform/HttpClient.h"

namespace mivtest {

std::unique_ptr<DropboxFakeServer> DropboxTest::s_fake;
QString DropboxTest::s_why;

void DropboxTest::SetUpTestSuite() { s_fake = DropboxFakeServer::start(&s_why); }

void DropboxTest::TearDownTestSuite() { s_fake.reset(); }

void DropboxTest::SetUp()
{
    // Python is part of every machine this builds on: a fake that does not
    // start is a failure, not a skip.
    ASSERT_TRUE(fake()) << s_why.toStdString();
    fake()->reset();
    // A new client picks up a stored link, so one left by an earlier test would make it start out
    // authorised.
    MivDropboxTokenStore().clear();
}

std::shared_ptr<MivDropboxClient> makeDropboxClient(const DropboxFakeServer& fake)
{
    MivDropboxEndpoints endpoints;
    QString why;
    EXPECT_TRUE(MivDropboxEndpoints::fromBase(fake.base(), &endpoints, &why)) << why.toStdString();
    return std::make_shared<MivDropboxClient>(endpoints, QString::fromLatin1(kDropboxTestAppKey));
}

QUrl dropboxBrowserRedirect(const QUrl& authorizeUrl)
{
    plat::HttpClient http;
    plat::HttpResponse response;
    plat::Error error;
    // The 302 has to come back unfollowed, since its Location is the value wanted.
    http.perform(plat::HttpRequest("GET", authorizeUrl), &response, &error);
    EXPECT_EQ(response.status, 302) << error.description().toStdString();
    return QUrl(QString::fromUtf8(response.header("Location")));
}

std::shared_ptr<MivDropboxClient> linkedDropboxClient(const DropboxFakeServer& fake)
{
    auto client = makeDropboxClient(fake);
    MivDropboxAuthFlow flow(client);
    // The redirect must return to the flow that started it, because that flow holds the pending
    // state.
    const auto result = flow.handleRedirect(dropboxBrowserRedirect(flow.start()));
    EXPECT_TRUE(result && result->kind == MivDropboxAuthResult::Kind::Success)
        << (result ? result->description.toStdString() : "no result");
    return client;
}

std::shared_ptr<MivDropboxClient> DropboxTest::makeClient() const { return makeDropboxClient(*fake()); }

QUrl DropboxTest::browserRedirect(const QUrl& authorizeUrl) { return dropboxBrowserRedirect(authorizeUrl); }

std::shared_ptr<MivDropboxClient> DropboxTest::linkedClient() const { return linkedDropboxClient(*fake()); }

} // namespace mivtest
