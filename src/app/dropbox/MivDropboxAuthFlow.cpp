/*
 * Links an account through the browser. start() draws a random verifier and state, keeps them as
 * the pending authorisation and returns an address that carries only the verifier's hash.
 * handleRedirect() matches the state, takes the pending entry out and trades the code together
 * with the verifier for tokens, which go to the client. The mutex covers the pending entry alone
 * and is not held during the network request.
 */
#include "app/dropbox/MivDropboxAuthFlow.h"

#include "app/dropbox/MivDropboxArguments.h"
#include "app/dropbox/MivDropboxClient.h"
#include "app/dropbox/MivDropboxReplyReader.h"
#include "platform/Log.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QRandomGenerator>
#include <QUrlQuery>

namespace {

QString tr(const char* text) { return QCoreApplication::translate("MivDropboxAuthFlow", text); }

// The URL alphabet without padding is the form PKCE demands for the challenge, and it needs no
// escaping in a query.
QByteArray base64Url(const QByteArray& bytes)
{
    return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

// The count must be a multiple of four, because the generator fills whole 32-bit words: 64 bytes
// are 16 words, 24 bytes are 6.
QByteArray randomBytes(int count)
{
    QByteArray bytes(count, Qt::Uninitialized);
    QRandomGenerator::system()->generate(reinterpret_cast<quint32*>(bytes.data()),
                                         reinterpret_cast<quint32*>(bytes.data() + count));
    return bytes;
}

} // namespace

MivDropboxAuthFlow::MivDropboxAuthFlow(std::shared_ptr<MivDropboxClient> client)
    : m_client(std::move(client))
{
}

QUrl MivDropboxAuthFlow::start()
{
    // 64 random bytes give a verifier of 86 characters (43 to 128 allowed).
    const Pending pending{QString::fromLatin1(base64Url(randomBytes(64))),
                          QString::fromLatin1(base64Url(randomBytes(24)))};
    // Hashes the verifier's text, not the random bytes behind it, because the server repeats the
    // hash over the text sent with the code. The 32-byte digest gives 43 characters.
    const QByteArray challenge =
        base64Url(QCryptographicHash::hash(pending.verifier.toLatin1(), QCryptographicHash::Sha256));
    {
        plat::MutexLock lock(m_mutex);
        m_pending = pending;
    }
    QUrl url = m_client->endpoints().webPath(QStringLiteral("/oauth2/authorize"));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("client_id"), m_client->appKey());
    query.addQueryItem(QStringLiteral("response_type"), QStringLiteral("code"));
    query.addQueryItem(QStringLiteral("code_challenge"), QString::fromLatin1(challenge));
    query.addQueryItem(QStringLiteral("code_challenge_method"), QStringLiteral("S256"));
    query.addQueryItem(QStringLiteral("token_access_type"), QStringLiteral("offline"));
    query.addQueryItem(QStringLiteral("redirect_uri"), QString::fromLatin1(kRedirectUri));
    query.addQueryItem(QStringLiteral("state"), pending.state);
    url.setQuery(query);
    return url;
}

bool MivDropboxAuthFlow::isPending() const
{
    plat::MutexLock lock(m_mutex);
    return m_pending.has_value();
}

// The query is left out of the comparison, since it carries the answer and differs each time.
bool MivDropboxAuthFlow::isRedirect(const QUrl& url)
{
    const QUrl redirect(QString::fromLatin1(kRedirectUri));
    return url.scheme().compare(redirect.scheme(), Qt::CaseInsensitive) == 0
           && url.host().compare(redirect.host(), Qt::CaseInsensitive) == 0 && url.path() == redirect.path();
}

std::optional<MivDropboxAuthResult> MivDropboxAuthFlow::handleRedirect(const QUrl& url)
{
    if (!isRedirect(url))
        return std::nullopt;
    const QUrlQuery query(url);
    const QString state = query.queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded);
    Pending pending;
    {
        plat::MutexLock lock(m_mutex);
        // Comes before the error parameter is looked at, so a stale redirect cannot cancel the
        // authorisation that is waiting.
        if (!m_pending || state.isEmpty() || state != m_pending->state) {
            MIV_LOG_WARN(QStringLiteral("Dropbox authorisation redirect refused: its state is not ours"));
            return MivDropboxAuthResult::error(
                tr("The authorisation answer does not belong to a link this program started."));
        }
        // Taken out under the same lock as the check, so a redirect delivered twice is exchanged
        // once. Any failure after this point needs a new start().
        pending = *std::exchange(m_pending, std::nullopt);
    }
    const QString error = query.queryItemValue(QStringLiteral("error"), QUrl::FullyDecoded);
    // The user declined in the browser, which is reported as a cancel and not as an error.
    if (error == QLatin1String("access_denied"))
        return MivDropboxAuthResult::cancel();
    const QString code = query.queryItemValue(QStringLiteral("code"), QUrl::FullyDecoded);
    // An answer with neither an error nor a code also fails here. The description is preferred to
    // the bare error code when both are given.
    if (!error.isEmpty() || code.isEmpty()) {
        const QString description = query.queryItemValue(QStringLiteral("error_description"), QUrl::FullyDecoded);
        return MivDropboxAuthResult::error(
            MivDropboxReplyReader::plainText((description.isEmpty() ? error : description).toUtf8()));
    }

    // The server hashes the verifier and compares it with the challenge from start(), which stands
    // in for a client secret. The redirect address must repeat the one sent there.
    const MivDropboxReply reply = m_client->tokenRequest(
        MivDropboxArguments::form({{QStringLiteral("grant_type"), QStringLiteral("authorization_code")},
                                   {QStringLiteral("code"), code},
                                   {QStringLiteral("client_id"), m_client->appKey()},
                                   {QStringLiteral("code_verifier"), pending.verifier},
                                   {QStringLiteral("redirect_uri"), QString::fromLatin1(kRedirectUri)}}));
    if (!reply.ok())
        return MivDropboxAuthResult::error(reply.failure.text);
    const auto grant = MivDropboxReplyReader::tokenGrant(reply.result);
    if (!grant)
        return MivDropboxAuthResult::error(tr("The Dropbox server's answer cannot be read."));
    // Success is reported only once the client has kept the tokens.
    if (!m_client->setTokens({grant->accessToken, grant->refreshToken, grant->accountId}))
        return MivDropboxAuthResult::error(tr("The Dropbox link could not be kept in the password store."));
    return MivDropboxAuthResult::success();
}
