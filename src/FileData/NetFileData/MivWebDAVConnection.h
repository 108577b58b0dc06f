#pragma once

#include "FileData/NetFileData/WebDAV/IDavSessionDelegate.h"
#include "platform/Error.h"
#include "platform/Mutex.h"
#include "platform/RecursiveMutex.h"

#include <QUrl>

#include <memory>

class DavRequest;
class DavSession;

namespace plat {
class OperationQueue;
}

// The connection the WebDAV items of one server share: one session of the
// WebDAV client (none while disconnected) and the operation queue its
// requests run on ("com.quorvex.web-dav-operation-queue", 20 at a time).
//
// Locks: lock() (recursive) guards the session's replacement, the busy
// count and the deferred close; it is never held while a request waits on
// the network, so closing from any thread returns at once. Listings take
// listingLock() for their whole run, so listings on one connection run one
// at a time while other requests run beside them. The session's delegate
// answers take neither.
class MivWebDAVConnection : public IDavSessionDelegate, public std::enable_shared_from_this<MivWebDAVConnection>
{
public:
    static std::shared_ptr<MivWebDAVConnection> create();
    ~MivWebDAVConnection() override;
    MivWebDAVConnection(const MivWebDAVConnection&) = delete;
    MivWebDAVConnection& operator=(const MivWebDAVConnection&) = delete;

    // A new session for the URL (the old one disconnected first); the
    // time-out is only logged (the session's idle time-out rules), and the
    // error is never set. Answers connected().
    bool reconnectForUrl(const QUrl& url, double timeout, plat::Error* error);
    bool connected() const;
    // Drops the session when no item is busy (true); else marks the
    // connection to close when the last busy item lets go (false).
    bool disconnect();
    void executeRequest(const std::shared_ptr<DavRequest>& request);

    std::shared_ptr<DavSession> session() const;
    qint64 blockCount() const;
    void setBlockCount(qint64 count);
    bool shouldClose() const;
    plat::RecursiveMutex& lock() const MIV_RETURN_CAPABILITY(m_lock) { return m_lock; }
    plat::RecursiveMutex& listingLock() const MIV_RETURN_CAPABILITY(m_listingLock) { return m_listingLock; }
    const std::shared_ptr<plat::OperationQueue>& queue() const { return m_queue; }

    // The session's questions: the credential of the session's root URL,
    // once per request; a challenge after a refusal is cancelled.
    std::optional<plat::HttpCredential> sessionDidReceiveChallenge(const DavSession& session,
                                                                   const plat::HttpChallenge& challenge) override;
    void sessionDidTranscribe(const DavSession& session, bool sent, const QString& line) override;

private:
    MivWebDAVConnection();
    void setSession(std::shared_ptr<DavSession> session);

    mutable plat::RecursiveMutex m_lock;
    // Recursive: a listing's callback may list another folder of the server.
    mutable plat::RecursiveMutex m_listingLock;
    bool m_shouldClose MIV_GUARDED_BY(m_lock) = false;
    qint64 m_blockCount MIV_GUARDED_BY(m_lock) = 0;
    // Read by requests while a listing holds the other locks.
    mutable plat::Mutex m_sessionMutex;
    std::shared_ptr<DavSession> m_session MIV_GUARDED_BY(m_sessionMutex);
    const std::shared_ptr<plat::OperationQueue> m_queue;
};

using MivWebDAVConnectionPtr = std::shared_ptr<MivWebDAVConnection>;
