/*
 * Ties an HTTP client to one server and forwards its challenges and transcript lines to a weakly
 * held delegate. It also builds the URLs requests are sent to, from the root URL and an escaped
 * path.
 */
#include "FileData/NetFileData/WebDAV/DavSession.h"

#include "FileData/NetFileData/WebDAV/IDavSessionDelegate.h"

#include <atomic>

namespace {

std::atomic<int> g_idleTimeoutSeconds{plat::HttpClient::kDefaultIdleTimeoutSeconds};

} // namespace

DavSession::DavSession(const QUrl& rootURL, std::weak_ptr<IDavSessionDelegate> delegate)
    : m_rootURL(rootURL)
    , m_delegate(std::move(delegate))
{
    // The client lives inside the session: the handlers may use it as long
    // as the client calls them.
    m_client.setChallengeHandler([this](const plat::HttpChallenge& challenge) -> std::optional<plat::HttpCredential> {
        if (const auto delegate = m_delegate.lock())
            return delegate->sessionDidReceiveChallenge(*this, challenge);
        // With the delegate gone there is nobody to ask, so the challenge goes unanswered.
        return std::nullopt;
    });
    m_client.setTranscriptHandler([this](bool sent, const QString& line) {
        if (const auto delegate = m_delegate.lock())
            delegate->sessionDidTranscribe(*this, sent, line);
    });
    // Read once here, so a later setIdleTimeoutSeconds() leaves existing sessions unchanged.
    m_client.setIdleTimeoutSeconds(g_idleTimeoutSeconds.load());
}

QUrl DavSession::urlForPath(const QString& encodedPath) const
{
    QUrl url = m_rootURL;
    url.setUserInfo(QString());
    url.setQuery(QString());
    url.setFragment(QString());
    // The path is already escaped. TolerantMode keeps "%20" as an escape, where setPath's default
    // mode would turn it into "%2520". "dav/a%20b" becomes "/dav/a%20b".
    url.setPath(encodedPath.startsWith(QLatin1Char('/')) ? encodedPath : QLatin1Char('/') + encodedPath,
                QUrl::TolerantMode);
    return url;
}

QString DavSession::description() const { return m_rootURL.toString(QUrl::RemovePassword | QUrl::FullyEncoded); }

int DavSession::idleTimeoutSeconds() { return g_idleTimeoutSeconds.load(); }
void DavSession::setIdleTimeoutSeconds(int seconds) { g_idleTimeoutSeconds.store(seconds); }
