#pragma once

#include "app/dropbox/MivDropboxEndpoints.h"
#include "app/dropbox/MivDropboxReply.h"
#include "app/dropbox/MivDropboxTokenStore.h"
#include "platform/HttpRequest.h"
#include "platform/Mutex.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace plat {
class HttpCancellation;
class HttpClient;
} // namespace plat

// Our client of the service's second API version over the HTTP layer. Each
// request runs on the calling thread, which it blocks: a worker, never the
// GUI thread.
//
// Every request carries the stored access token. When the service says it
// expired, the client gets a new one with the refresh token once and sends
// the request again; when it refuses the token otherwise (revoked, invalid,
// or the refresh token too), the client forgets the tokens and calls the
// unlink handler. A 429 waits the Retry-After seconds on the transfer clock
// and sends again, up to kMaxRateLimitRepeats times; the wait ends early
// when the request is cancelled.
class MivDropboxClient
{
public:
    using Cancellation = std::shared_ptr<plat::HttpCancellation>;

    // The service takes at most this much in one upload request; larger
    // files go through upload sessions.
    static constexpr qint64 kSingleUploadLimit = qint64(150) * 1024 * 1024;
    static constexpr qint64 kSessionChunkSize = qint64(8) * 1024 * 1024;
    static constexpr int kMaxRateLimitRepeats = 5;
    // Longer Retry-After values are cut to this (a hostile server cannot
    // park a worker for a day).
    static constexpr int kMaxRetryAfterSeconds = 300;
    // JSON answers larger than this fail the request (-1103).
    static constexpr qint64 kMaxJsonReply = qint64(16) * 1024 * 1024;
    static constexpr const char* kUserAgent = "MIVO-UserAgent";

    MivDropboxClient(MivDropboxEndpoints endpoints, QString appKey,
                     std::shared_ptr<MivDropboxTokenStore> tokens = std::make_shared<MivDropboxTokenStore>());
    ~MivDropboxClient();
    MivDropboxClient(const MivDropboxClient&) = delete;
    MivDropboxClient& operator=(const MivDropboxClient&) = delete;

    // The process's client, which the account manager sets up at start-up
    // and every request operation uses; null before that.
    static std::shared_ptr<MivDropboxClient> shared();
    static void setShared(std::shared_ptr<MivDropboxClient> client);

    const MivDropboxEndpoints& endpoints() const { return m_endpoints; }
    const QString& appKey() const { return m_appKey; }

    // true when tokens are kept: the account is linked.
    bool isAuthorized() const;
    MivDropboxTokens tokens() const;
    bool setTokens(const MivDropboxTokens& tokens);
    // Forgets the tokens, then asks the service to revoke the access token
    // (a failure there changes nothing). Blocks on the network.
    void unlink();
    // The two halves of unlink: forget answers what was kept, so that a
    // worker can revoke it while the caller goes on unlinked.
    MivDropboxTokens forget();
    void revoke(const MivDropboxTokens& tokens);
    // Called on the request's thread after the client forgot the tokens
    // because the service refused them.
    void setUnlinkHandler(std::function<void()> handler);

    // Test seam: a lower limit makes small files go through sessions.
    void setSingleUploadLimit(qint64 bytes, qint64 chunkSize);

    // An API route with JSON arguments.
    MivDropboxReply rpc(const QString& route, const QByteArray& arguments, const Cancellation& cancellation = {});
    // A file's content, pulled from the source (length bytes), to the
    // path. The reply's result is the new entry's metadata.
    MivDropboxReply upload(const QString& path, bool overwrite, const plat::HttpBodySource& source, qint64 length,
                           const Cancellation& cancellation = {});
    // A file's content into the sink as it arrives. The reply's result is
    // the Dropbox-API-Result header; the client checks that the sink got
    // exactly the size it names.
    MivDropboxReply download(const QString& path, const plat::HttpBodySink& sink,
                             const Cancellation& cancellation = {});
    // A form to the token endpoint (no token sent).
    MivDropboxReply tokenRequest(const QByteArray& form, const Cancellation& cancellation = {});

private:
    using RequestMaker = std::function<plat::HttpRequest()>;

    // Sends what make builds, with the token, refreshing, unlinking and
    // waiting as the class says. repeatable answers whether the request
    // may go again (a streamed body that was pulled may not).
    MivDropboxReply send(const RequestMaker& make, const std::function<bool()>& repeatable,
                         const Cancellation& cancellation, bool withToken = true);
    MivDropboxReply sendOnce(const plat::HttpRequest& request);
    // After an expired token: true when a fresh one is there.
    bool refresh(const QString& expiredToken, const Cancellation& cancellation);
    void forgetTokens();
    bool waitBeforeRepeat(int seconds, const Cancellation& cancellation);
    MivDropboxReply uploadInSessions(const QString& path, bool overwrite, const plat::HttpBodySource& source,
                                     qint64 length, const Cancellation& cancellation);
    MivDropboxReply uploadPiece(const QString& route, const QByteArray& arguments, const QByteArray& body,
                                const Cancellation& cancellation);

    const MivDropboxEndpoints m_endpoints;
    const QString m_appKey;
    const std::shared_ptr<MivDropboxTokenStore> m_store;
    const std::unique_ptr<plat::HttpClient> m_http;

    mutable plat::Mutex m_mutex;
    // The keyring read once, then kept in step with it.
    mutable std::optional<MivDropboxTokens> m_tokens MIV_GUARDED_BY(m_mutex);
    std::function<void()> m_unlinkHandler MIV_GUARDED_BY(m_mutex);
    qint64 m_singleUploadLimit MIV_GUARDED_BY(m_mutex) = kSingleUploadLimit;
    qint64 m_chunkSize MIV_GUARDED_BY(m_mutex) = kSessionChunkSize;
    // One refresh at a time: requests that met the same expired token wait
    // for it and use its result.
    plat::Mutex m_refreshMutex;
};
