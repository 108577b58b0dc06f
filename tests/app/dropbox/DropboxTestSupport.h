#pragma once

#include "app/dropbox/MivDropboxAuthFlow.h"
#include "app/dropbox/MivDropboxClient.h"
#include "app/dropbox/MivDropboxTokenStore.h"
#include "support/DropboxFakeServer.h"

#include <gtest/gtest.h>

#include <QUrl>

#include <memory>

namespace mivtest {

// The application key the tests' clients carry.
inline constexpr const char* kDropboxTestAppKey = "mivotestappkey1";

// A client of the fake, not linked.
std::shared_ptr<MivDropboxClient> makeDropboxClient(const DropboxFakeServer& fake);
// The browser's part of an authorisation: asks the authorize address and
// answers where the fake redirects to.
QUrl dropboxBrowserRedirect(const QUrl& authorizeUrl);
// A client of the fake linked through the whole PKCE flow.
std::shared_ptr<MivDropboxClient> linkedDropboxClient(const DropboxFakeServer& fake);

// One fake server per suite; each test starts from an empty fake and no
// stored link.
class DropboxTest : public ::testing::Test
{
protected:
    static constexpr const char* kAppKey = kDropboxTestAppKey;

    static void SetUpTestSuite();
    static void TearDownTestSuite();
    static DropboxFakeServer* fake() { return s_fake.get(); }
    void SetUp() override;

    std::shared_ptr<MivDropboxClient> makeClient() const;
    // The browser's part of an authorisation: asks the authorize address
    // and answers where the fake redirects to.
    static QUrl browserRedirect(const QUrl& authorizeUrl);
    // A client linked through the whole PKCE flow.
    std::shared_ptr<MivDropboxClient> linkedClient() const;

private:
    static std::unique_ptr<DropboxFakeServer> s_fake;
    static QString s_why;
};

} // namespace mivtest
