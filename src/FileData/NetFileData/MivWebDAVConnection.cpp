/*
 * Keeps the WebDAV session that requests share and passes requests to an operation queue.
 * Reconnecting puts a new session in place; disconnecting drops it at once or, while the block
 * count is above zero, only leaves a mark. m_lock covers that count and mark, while m_sessionMutex
 * covers just the session pointer, so a request can fetch the session while another thread holds
 * m_lock. The session calls back here for credentials, taken from its own root URL, and to log its
 * traffic.
 */
#include "FileData/NetFileData/MivWebDAVConnection.h"

#include "FileData/Extensions/UrlParameters.h"
#include "FileData/MivExec.h"
#include "FileData/NetFileData/WebDAV/DavRequest.h"
#include "FileData/NetFileData/WebDAV/DavSession.h"
#include "platform/Log.h"
#include "platform/OperationQueue.h"

std::shared_ptr<MivWebDAVConnection> MivWebDAVConnection::create()
{
    // make_shared cannot reach the private constructor. The object must be owned by a shared_ptr,
    // or weak_from_this() would later give the session an empty delegate.
    return std::shared_ptr<MivWebDAVConnection>(new MivWebDAVConnection());
}

MivWebDAVConnection::MivWebDAVConnection()
    : m_queue(MivExec::createUtilityOperationQueueWithName(QStringLiteral("web-dav-operation-queue")))
{
}

MivWebDAVConnection::~MivWebDAVConnection() = default;

bool MivWebDAVConnection::reconnectForUrl(const QUrl& url, double timeout, plat::Error*)
{
    if (connected())
        disconnect();
    {
        plat::RecursiveMutexLock guard(m_lock);
        // With items busy, disconnect() has only set this mark. The old session is replaced below
        // anyway, so a mark left standing would ask for the new one to be closed.
        m_shouldClose = false;
        MIV_LOG_DEBUG(QStringLiteral("WebDAV reconnecting URL: %1, timeout: %2")
                          .arg(url.toString(QUrl::RemovePassword | QUrl::FullyEncoded))
                          .arg(timeout, 0, 'f', 6));
        auto session = std::make_shared<DavSession>(url, weak_from_this());
        MIV_LOG_INFO(QStringLiteral("WebDAV session created: %1").arg(session->description()));
        setSession(std::move(session));
    }
    return connected();
}

bool MivWebDAVConnection::connected() const { return session() != nullptr; }

bool MivWebDAVConnection::disconnect()
{
    plat::RecursiveMutexLock guard(m_lock);
    MIV_LOG_DEBUG(QStringLiteral("WebDAV session disconnecting start"));
    m_shouldClose = false;
    bool closed = true;
    // With a count of 2 the session stays, the mark is set and the answer is false.
    // setBlockCount() only stores the number, so whoever brings it to 0 has to look at
    // shouldClose() and call disconnect() again.
    if (m_blockCount <= 0) {
        const auto session = this->session();
        MIV_LOG_DEBUG(QStringLiteral("WebDAV disconnecting session: %1")
                          .arg(session ? session->description() : QStringLiteral("(none)")));
        setSession(nullptr);
    } else {
        m_shouldClose = true;
        closed = false;
    }
    MIV_LOG_INFO(QStringLiteral("WebDAV session disconnect ... DONE"));
    return closed;
}

void MivWebDAVConnection::executeRequest(const std::shared_ptr<DavRequest>& request)
{
    if (request)
        m_queue->addOperation(request);
}

std::shared_ptr<DavSession> MivWebDAVConnection::session() const
{
    plat::MutexLock guard(m_sessionMutex);
    return m_session;
}

void MivWebDAVConnection::setSession(std::shared_ptr<DavSession> session)
{
    // Declared outside the inner scope so that a last reference is released after m_sessionMutex
    // is unlocked; the session's destructor then never runs under this non-recursive mutex.
    std::shared_ptr<DavSession> previous;
    {
        plat::MutexLock guard(m_sessionMutex);
        previous = std::exchange(m_session, std::move(session));
    }
    // Requests still running keep the old session alive until they end.
}

qint64 MivWebDAVConnection::blockCount() const
{
    plat::RecursiveMutexLock guard(m_lock);
    return m_blockCount;
}

void MivWebDAVConnection::setBlockCount(qint64 count)
{
    plat::RecursiveMutexLock guard(m_lock);
    m_blockCount = count;
}

bool MivWebDAVConnection::shouldClose() const
{
    plat::RecursiveMutexLock guard(m_lock);
    return m_shouldClose;
}

std::optional<plat::HttpCredential> MivWebDAVConnection::sessionDidReceiveChallenge(
    const DavSession& session, const plat::HttpChallenge& challenge)
{
    MIV_LOG_DEBUG(QStringLiteral("WebDAV challenge for session: %1 (realm \"%2\", %3, failures: %4)")
                      .arg(session.description(), challenge.realm, challenge.schemes.join(QStringLiteral(", ")))
                      .arg(challenge.previousFailureCount));
    if (challenge.previousFailureCount > 0)
        return std::nullopt;
    const QUrl& root = session.rootURL();
    plat::HttpCredential credential;
    credential.user = UrlParameters::safeUnescape(root.userName(QUrl::FullyEncoded));
    credential.password = UrlParameters::passwordByReplacingPercentEscapes(root);
    MIV_LOG_DEBUG(QStringLiteral("WebDAV credential for user: %1").arg(credential.user));
    return credential;
}

void MivWebDAVConnection::sessionDidTranscribe(const DavSession&, bool sent, const QString& line)
{
    if (sent)
        MIV_LOG_INFO(QStringLiteral("--> %1 ").arg(line));
    else
        MIV_LOG_INFO(QStringLiteral("<-- %1").arg(line));
}
