#pragma once

#include "app/dropbox/MivDropboxAuthResult.h"
#include "platform/Mutex.h"

#include <QString>
#include <QUrl>

#include <memory>
#include <optional>

class MivDropboxClient;

// The authorisation of a desktop program without a secret: OAuth 2 with
// PKCE (S256) and offline access, so that the service hands out a refresh
// token besides the short-lived access token. The browser comes back to the
// program's own URL scheme; the desktop entry registers it, and a later
// launch hands the address to the running program.
//
// One authorisation is pending at a time; starting another replaces it. A
// redirect whose state is not the pending one's is refused and leaves the
// pending one waiting.
class MivDropboxAuthFlow
{
public:
    static constexpr const char* kScheme = "mivo-dropbox";
    static constexpr const char* kRedirectUri = "mivo-dropbox://oauth2/redirect";

    explicit MivDropboxAuthFlow(std::shared_ptr<MivDropboxClient> client);

    // A new authorisation: the address to open in the browser.
    QUrl start();
    bool isPending() const;

    // Whether the address is the program's redirect at all.
    static bool isRedirect(const QUrl& url);

    // Completes the pending authorisation with the browser's redirect:
    // nullopt when the address is no redirect of ours. A code is exchanged
    // for the tokens, which the client keeps: this blocks on the network,
    // so call it on a worker.
    std::optional<MivDropboxAuthResult> handleRedirect(const QUrl& url);

private:
    struct Pending
    {
        QString verifier;
        QString state;
    };

    const std::shared_ptr<MivDropboxClient> m_client;
    mutable plat::Mutex m_mutex;
    std::optional<Pending> m_pending MIV_GUARDED_BY(m_mutex);
};
