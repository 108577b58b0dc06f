/*
 * Turns Dropbox calls into HTTP requests and recovers from what can be recovered. The route calls
 * pass send a function that builds the request; send adds the token, hands it to sendOnce and
 * chooses from the failure's kind whether to refresh, wait, unlink or answer. A refresh goes out
 * through tokenRequest, which enters send again but without a token, so it cannot start another
 * refresh. Tokens are cached under m_mutex in front of the store. That mutex is held only for
 * short copies, not across network, store or handler calls, and m_refreshMutex is taken before it.
 */
#include "app/dropbox/MivDropboxClient.h"

#include "FileData/Transfer/MivTransferClock.h"
#include "app/dropbox/MivDropboxArguments.h"
#include "app/dropbox/MivDropboxReplyReader.h"
#include "platform/HttpCancellation.h"
#include "platform/HttpClient.h"
#include "platform/HttpErrors.h"
#include "platform/Log.h"
#include "platform/NoDestructor.h"

#include <QCoreApplication>

#include <algorithm>
#include <atomic>

namespace {

QString tr(const char* text) { return QCoreApplication::translate("MivDropboxClient", text); }

// Leaves status at 0, which marks a failure of the transfer itself and not an HTTP answer.
MivDropboxFailure clientFailure(const plat::Error& error)
{
    MivDropboxFailure failure;
    failure.kind = MivDropboxFailure::Kind::Client;
    failure.clientError = error;
    failure.text = error.localizedDescription();
    return failure;
}

// Lets the client's own checks fail in the same shape as a network failure, so callers have one
// path for both.
MivDropboxReply failedReply(qint64 code, const QString& text)
{
    MivDropboxReply reply;
    reply.failure = clientFailure(plat::urlError(code, text));
    return reply;
}

// A null cancellation means the request cannot be cancelled, so it counts as not cancelled.
bool cancelled(const MivDropboxClient::Cancellation& cancellation)
{
    return cancellation && cancellation->isCancelled();
}

// Fills the buffer from the source as far as it goes: the bytes read, or -1
// when the source failed.
qint64 readFully(const plat::HttpBodySource& source, char* buffer, qint64 length)
{
    // A source may hand over less than asked, so one call is not enough. With length 8 and reads
    // of 5, 2 and 0 the result is 7: a short count tells the caller that the source ended early.
    qint64 done = 0;
    while (done < length) {
        const qint64 got = source(buffer + done, length - done);
        if (got < 0)
            return -1;
        if (got == 0)
            break;
        done += got;
    }
    return done;
}

} // namespace

// The endpoints are copied here, so a later MivDropboxEndpoints::overrideBase does not reach a
// client that already exists.
MivDropboxClient::MivDropboxClient(MivDropboxEndpoints endpoints, QString appKey,
                                   std::shared_ptr<MivDropboxTokenStore> tokens)
    : m_endpoints(std::move(endpoints))
    , m_appKey(std::move(appKey))
    , m_store(std::move(tokens))
    , m_http(std::make_unique<plat::HttpClient>())
{
}

MivDropboxClient::~MivDropboxClient() = default;

namespace {

// Kept behind a function-local static that is not destroyed at exit, so a worker still running
// then can take the lock.
struct SharedClient
{
    plat::Mutex mutex;
    std::shared_ptr<MivDropboxClient> client MIV_GUARDED_BY(mutex);
};

SharedClient& sharedClient()
{
    static plat::NoDestructor<SharedClient> instance;
    return *instance;
}

} // namespace

std::shared_ptr<MivDropboxClient> MivDropboxClient::shared()
{
    SharedClient& holder = sharedClient();
    plat::MutexLock lock(holder.mutex);
    // The caller gets its own reference, so a client replaced by setShared lives on until the
    // requests using it are done.
    return holder.client;
}

void MivDropboxClient::setShared(std::shared_ptr<MivDropboxClient> client)
{
    SharedClient& holder = sharedClient();
    plat::MutexLock lock(holder.mutex);
    holder.client = std::move(client);
}

MivDropboxTokens MivDropboxClient::tokens() const
{
    {
        plat::MutexLock lock(m_mutex);
        if (m_tokens)
            return *m_tokens;
    }
    // Read outside the lock: the keyring may take a while.
    const MivDropboxTokens stored = m_store ? m_store->load() : MivDropboxTokens();
    // Another thread may have set or forgotten tokens during the load. What it put in m_tokens is
    // newer than the stored value and must win, so the loaded one is used only if the cache is
    // still empty.
    plat::MutexLock lock(m_mutex);
    if (!m_tokens)
        m_tokens = stored;
    return *m_tokens;
}

bool MivDropboxClient::isAuthorized() const { return !tokens().isEmpty(); }

bool MivDropboxClient::setTokens(const MivDropboxTokens& tokens)
{
    {
        // The cache changes first, so requests use the new tokens even when saving them fails;
        // false then means they will not outlast the process. Without a store there is nothing to
        // save and the answer is true.
        plat::MutexLock lock(m_mutex);
        m_tokens = tokens;
    }
    return !m_store || m_store->save(tokens);
}

void MivDropboxClient::forgetTokens()
{
    {
        plat::MutexLock lock(m_mutex);
        // An empty value, not an unset optional: unset would make the next tokens() read the store
        // again, possibly before clear() below has run.
        m_tokens = MivDropboxTokens();
    }
    if (m_store)
        m_store->clear();
}

void MivDropboxClient::setUnlinkHandler(std::function<void()> handler)
{
    plat::MutexLock lock(m_mutex);
    m_unlinkHandler = std::move(handler);
}

void MivDropboxClient::setSingleUploadLimit(qint64 bytes, qint64 chunkSize)
{
    plat::MutexLock lock(m_mutex);
    // Keeps 1 <= chunk <= limit. For example (100, 500) gives 100 and 100, and (0, 8) gives 1 and
    // 1. uploadInSessions relies on this: a file above the limit is then longer than its first
    // piece, so a piece remains for the finish request.
    m_singleUploadLimit = std::max<qint64>(1, bytes);
    m_chunkSize = std::clamp<qint64>(chunkSize, 1, m_singleUploadLimit);
}

void MivDropboxClient::unlink() { revoke(forget()); }

MivDropboxTokens MivDropboxClient::forget()
{
    // Must be read before forgetTokens, which empties the cache and the store.
    const MivDropboxTokens current = tokens();
    forgetTokens();
    return current;
}

void MivDropboxClient::revoke(const MivDropboxTokens& tokens)
{
    if (tokens.accessToken.isEmpty())
        return;
    plat::HttpRequest request("POST", m_endpoints.apiRoute(QStringLiteral("auth/token/revoke")));
    request.setHeader("Authorization", "Bearer " + tokens.accessToken.toUtf8());
    request.setHeader("User-Agent", kUserAgent);
    // Goes past send on purpose of its effects: a refused token here must neither refresh nor call
    // the unlink handler, since the tokens are usually forgotten already.
    const MivDropboxReply reply = sendOnce(request);
    if (!reply.ok())
        MIV_LOG_INFO(QStringLiteral("Dropbox token not revoked: %1").arg(reply.failure.text));
}

MivDropboxReply MivDropboxClient::sendOnce(const plat::HttpRequest& request)
{
    plat::HttpResponse response;
    plat::Error error;
    MivDropboxReply reply;
    if (m_http->perform(request, &response, &error)) {
        reply.result = response.body;
        reply.resultHeader = response.header("Dropbox-API-Result");
        return reply;
    }
    // Only an error in the HTTP domain whose code equals the status is the service's own answer.
    // Anything else, such as a transfer that broke after the status line arrived, is a client
    // failure, and its body is not parsed.
    if (response.status == 0 || !error.is(plat::kHttpErrorDomain, response.status)) {
        reply.failure = clientFailure(error);
        return reply;
    }
    reply.failure = MivDropboxReplyReader::failure(response.status, response.body, response.header("Retry-After"));
    return reply;
}

// Loops until an answer is final. It ends because a refresh is allowed once and rate-limit repeats
// are counted; the two limits are separate, so one call can use both.
MivDropboxReply MivDropboxClient::send(const RequestMaker& make, const std::function<bool()>& repeatable,
                                       const Cancellation& cancellation, bool withToken)
{
    bool refreshed = false;
    int rateLimitRepeats = 0;
    for (;;) {
        // Built anew for each try, so that a repeat carries the current token. The makers capture
        // locals by reference, which holds because send blocks until it is finished with them.
        plat::HttpRequest request = make();
        request.setHeader("User-Agent", kUserAgent);
        request.setCancellation(cancellation);
        QString token;
        if (withToken) {
            token = tokens().accessToken;
            // Only a refresh token is kept, so an access token is fetched before the first try.
            // This does not use up the one refresh allowed after an expired answer.
            if (token.isEmpty() && !tokens().refreshToken.isEmpty() && refresh(QString(), cancellation))
                token = tokens().accessToken;
            if (token.isEmpty())
                return failedReply(plat::UrlErrorCode::kUserCancelledAuthentication,
                                   tr("No Dropbox account is linked."));
            request.setHeader("Authorization", "Bearer " + token.toUtf8());
        }
        MivDropboxReply reply = sendOnce(request);
        const MivDropboxFailure& failure = reply.failure;
        if (failure.kind == MivDropboxFailure::Kind::Auth && withToken) {
            if (failure.authTag == QLatin1String("expired_access_token") && !refreshed && repeatable()) {
                refreshed = true;
                if (refresh(token, cancellation))
                    continue;
                // A refresh the service refused has unlinked; one that met
                // the network keeps the tokens for the next try.
                return reply;
            }
            // A token that is merely expired, but can't be refreshed again or whose body was
            // already pulled, leaves the link in place and the failure goes to the caller. Other
            // reasons mean that the token itself is refused.
            if (failure.authTag != QLatin1String("expired_access_token")) {
                MIV_LOG_WARN(QStringLiteral("Dropbox refused the token (%1): unlinking").arg(failure.text));
                forgetTokens();
                std::function<void()> handler;
                {
                    // The handler is copied out and called without the lock, because it may call
                    // back into the client, and tokens() takes the same mutex.
                    plat::MutexLock lock(m_mutex);
                    handler = m_unlinkHandler;
                }
                if (handler)
                    handler();
            }
            return reply;
        }
        if (failure.kind == MivDropboxFailure::Kind::RateLimit && rateLimitRepeats < kMaxRateLimitRepeats
            && repeatable()) {
            ++rateLimitRepeats;
            // A missing or zero Retry-After still waits one second; 1000 becomes 300. With five
            // repeats one request waits at most 1500 seconds in total.
            const int seconds = std::clamp(failure.retryAfterSeconds, 1, kMaxRetryAfterSeconds);
            MIV_LOG_INFO(
                QStringLiteral("Dropbox rate limit: repeating %1 after %2 s").arg(request.url().path()).arg(seconds));
            if (!waitBeforeRepeat(seconds, cancellation))
                return failedReply(plat::UrlErrorCode::kCancelled, tr("The request was cancelled."));
            continue;
        }
        return reply;
    }
}

bool MivDropboxClient::waitBeforeRepeat(int seconds, const Cancellation& cancellation)
{
    const auto clock = MivTransferClock::shared();
    const double end = clock->now() + seconds;
    // Sleeps in slices of at most 0.1 s so that a cancel is noticed soon. The last slice is only
    // what remains, for example 0.04 s, so the wait does not overshoot by a whole slice.
    for (double now = clock->now(); now < end; now = clock->now()) {
        if (cancelled(cancellation))
            return false;
        clock->sleepFor(std::min(0.1, end - now));
    }
    return !cancelled(cancellation);
}

bool MivDropboxClient::refresh(const QString& expiredToken, const Cancellation& cancellation)
{
    // Held through the network call, so that requests waiting here find the renewed token below
    // and do not spend the refresh token again.
    plat::MutexLock refreshing(m_refreshMutex);
    const MivDropboxTokens current = tokens();
    // Another request refreshed while this one waited.
    if (!current.accessToken.isEmpty() && current.accessToken != expiredToken)
        return true;
    if (current.refreshToken.isEmpty())
        return false;
    const MivDropboxReply reply =
        tokenRequest(MivDropboxArguments::form({{QStringLiteral("grant_type"), QStringLiteral("refresh_token")},
                                                {QStringLiteral("refresh_token"), current.refreshToken},
                                                {QStringLiteral("client_id"), m_appKey}}),
                     cancellation);
    if (reply.ok()) {
        if (const auto grant = MivDropboxReplyReader::tokenGrant(reply.result)) {
            // Starts from the current tokens because the grant may omit the refresh token; the old
            // one then stays valid for the next renewal and must not be overwritten with nothing.
            MivDropboxTokens renewed = current;
            renewed.accessToken = grant->accessToken;
            if (!grant->refreshToken.isEmpty())
                renewed.refreshToken = grant->refreshToken;
            setTokens(renewed);
            MIV_LOG_INFO(QStringLiteral("Dropbox access token renewed"));
            return true;
        }
    }
    // The service refused the refresh token: the link is gone.
    if (reply.failure.kind == MivDropboxFailure::Kind::BadInput || reply.failure.kind == MivDropboxFailure::Kind::Auth
        || reply.ok()) {
        MIV_LOG_WARN(QStringLiteral("Dropbox refused to renew the token (%1): unlinking").arg(reply.failure.text));
        forgetTokens();
        std::function<void()> handler;
        {
            plat::MutexLock lock(m_mutex);
            handler = m_unlinkHandler;
        }
        if (handler)
            handler();
    }
    return false;
}

// The final false keeps the token out. With it, an empty or expired token would lead send back
// into refresh, which already holds m_refreshMutex while it waits for this call.
MivDropboxReply MivDropboxClient::tokenRequest(const QByteArray& form, const Cancellation& cancellation)
{
    QUrl url = m_endpoints.api;
    url.setPath(QStringLiteral("/oauth2/token"));
    return send(
        [&] {
            plat::HttpRequest request("POST", url);
            request.setHeader("Content-Type", "application/x-www-form-urlencoded");
            request.setBody(form);
            request.setResponseLimit(kMaxJsonReply);
            return request;
        },
        [] { return true; }, cancellation, false);
}

// The arguments stay in memory, so the request may be repeated whatever the failure.
MivDropboxReply MivDropboxClient::rpc(const QString& route, const QByteArray& arguments,
                                      const Cancellation& cancellation)
{
    const QUrl url = m_endpoints.apiRoute(route);
    return send(
        [&] {
            plat::HttpRequest request("POST", url);
            request.setHeader("Content-Type", "application/json");
            request.setBody(arguments);
            request.setResponseLimit(kMaxJsonReply);
            return request;
        },
        [] { return true; }, cancellation);
}

// The body is a byte array and not a stream, which is why a piece can be sent again in full after
// a refresh or a rate limit.
MivDropboxReply MivDropboxClient::uploadPiece(const QString& route, const QByteArray& arguments, const QByteArray& body,
                                              const Cancellation& cancellation)
{
    const QUrl url = m_endpoints.contentRoute(route);
    return send(
        [&] {
            plat::HttpRequest request("POST", url);
            request.setHeader("Content-Type", "application/octet-stream");
            request.setHeader("Dropbox-API-Arg", arguments);
            request.setBody(body);
            request.setResponseLimit(kMaxJsonReply);
            return request;
        },
        [] { return true; }, cancellation);
}

MivDropboxReply MivDropboxClient::upload(const QString& path, bool overwrite, const plat::HttpBodySource& source,
                                         qint64 length, const Cancellation& cancellation)
{
    qint64 limit = 0;
    {
        plat::MutexLock lock(m_mutex);
        limit = m_singleUploadLimit;
    }
    // Checked before the limit, since a negative length would otherwise pass as a small file.
    if (length < 0)
        return failedReply(plat::UrlErrorCode::kUnknown, tr("The size of the file to upload is not known."));
    // A file of exactly the limit still goes in one request; one byte more uses a session.
    if (length > limit)
        return uploadInSessions(path, overwrite, source, length, cancellation);

    const QUrl url = m_endpoints.contentRoute(QStringLiteral("files/upload"));
    const QByteArray arguments = MivDropboxArguments::upload(path, overwrite);
    // The body streams from the source once; a repeat is possible only
    // while nothing of it was pulled.
    const auto pulled = std::make_shared<std::atomic<qint64>>(0);
    // Counts what the HTTP layer takes. The count is shared by all tries and is atomic, so the
    // check below holds even if the body is read on another thread.
    const plat::HttpBodySource counting = [source, pulled](char* buffer, qint64 maxLength) {
        const qint64 got = source(buffer, maxLength);
        if (got > 0)
            pulled->fetch_add(got);
        return got;
    };
    return send(
        [&] {
            plat::HttpRequest request("POST", url);
            request.setHeader("Content-Type", "application/octet-stream");
            request.setHeader("Dropbox-API-Arg", arguments);
            // An empty file is sent without touching the source.
            if (length == 0)
                request.setBody(QByteArray());
            else
                request.setBodySource(counting, length);
            request.setResponseLimit(kMaxJsonReply);
            return request;
        },
        [pulled] { return pulled->load() == 0; }, cancellation);
}

// Sends start, then appends, then finish, with the last piece travelling in finish. With the
// default sizes a 160 MiB file makes 20 pieces: start takes the first 8 MiB, 18 appends go at
// offsets 8 to 144 MiB, and finish carries the last 8 MiB at offset 152 MiB.
MivDropboxReply MivDropboxClient::uploadInSessions(const QString& path, bool overwrite,
                                                   const plat::HttpBodySource& source, qint64 length,
                                                   const Cancellation& cancellation)
{
    qint64 chunkSize = 0;
    {
        plat::MutexLock lock(m_mutex);
        chunkSize = m_chunkSize;
    }
    // Each piece is held in memory so that a rate-limited or expired-token
    // answer can send it again.
    QByteArray piece;
    const auto nextPiece = [&](qint64 offset) -> bool {
        // The last piece is cut to what remains. A source that ends before the promised length
        // gives a short read and stops the upload before finish, so no truncated file is
        // committed.
        const qint64 size = std::min(chunkSize, length - offset);
        piece.resize(size);
        return readFully(source, piece.data(), size) == size;
    };
    const auto sourceFailed = [] {
        return failedReply(
            plat::UrlErrorCode::kRequestBodyStreamExhausted,
            QCoreApplication::translate("MivDropboxClient", "The file to upload could not be read to its end."));
    };

    if (!nextPiece(0))
        return sourceFailed();
    MivDropboxReply reply =
        uploadPiece(QStringLiteral("files/upload_session/start"), MivDropboxArguments::null(), piece, cancellation);
    if (!reply.ok())
        return reply;
    const QString session = MivDropboxReplyReader::uploadSessionId(reply.result);
    if (session.isEmpty())
        return failedReply(plat::UrlErrorCode::kBadServerResponse, tr("The Dropbox server's answer cannot be read."));
    // offset counts the bytes the session has already accepted, and the service is told it with
    // the next piece; it moves only after a successful append.
    qint64 offset = piece.size();
    while (offset < length) {
        if (!nextPiece(offset))
            return sourceFailed();
        // Leaves with the last piece unsent and offset at its start, which is what finish needs.
        if (offset + piece.size() == length)
            break;
        reply = uploadPiece(QStringLiteral("files/upload_session/append_v2"),
                            MivDropboxArguments::sessionAppend(session, offset), piece, cancellation);
        if (!reply.ok())
            return reply;
        offset += piece.size();
        piece.clear();
    }
    return uploadPiece(QStringLiteral("files/upload_session/finish"),
                       MivDropboxArguments::sessionFinish(session, offset, path, overwrite), piece, cancellation);
}

MivDropboxReply MivDropboxClient::download(const QString& path, const plat::HttpBodySink& sink,
                                           const Cancellation& cancellation)
{
    const QUrl url = m_endpoints.contentRoute(QStringLiteral("files/download"));
    const QByteArray arguments = MivDropboxArguments::path(path);
    const auto received = std::make_shared<std::atomic<qint64>>(0);
    // Counted before the sink sees the data, so a sink that fails on the first chunk also rules
    // out a repeat, which would hand it the same bytes twice.
    const plat::HttpBodySink counting = [sink, received](const char* data, qint64 length) {
        received->fetch_add(length);
        return sink(data, length);
    };
    MivDropboxReply reply = send(
        [&] {
            plat::HttpRequest request("POST", url);
            request.setHeader("Dropbox-API-Arg", arguments);
            request.setBody(QByteArray());
            request.setResponseSink(counting);
            return request;
        },
        [received] { return received->load() == 0; }, cancellation);
    // Set before the failure check, so that the caller also learns how much reached the sink when
    // the download broke off.
    reply.received = received->load();
    if (!reply.ok())
        return reply;
    // The body went to the sink, so the entry's metadata comes from the header and takes the place
    // of the result.
    reply.result = reply.resultHeader;
    const auto entry = MivDropboxReplyReader::metadata(reply.result);
    if (!entry) {
        MIV_LOG_ERROR(QStringLiteral("Dropbox download of %1: no readable result header").arg(path));
        return failedReply(plat::UrlErrorCode::kBadServerResponse, tr("The Dropbox server's answer cannot be read."));
    }
    // A transfer can end without an error and still be short. It is reported as a lost connection,
    // with the count kept for the caller.
    if (entry->size != reply.received) {
        MIV_LOG_ERROR(QStringLiteral("Dropbox download of %1: %2 bytes received of %3")
                          .arg(path)
                          .arg(reply.received)
                          .arg(entry->size));
        MivDropboxReply cut = failedReply(plat::UrlErrorCode::kNetworkConnectionLost,
                                          tr("The download ended before the whole file arrived."));
        cut.received = reply.received;
        return cut;
    }
    return reply;
}
