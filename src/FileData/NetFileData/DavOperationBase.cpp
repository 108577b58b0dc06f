/*
 * Runs a WebDAV request through the connection and keeps its outcome for whoever waits on the
 * operation. The request has to be set before doOperation runs; the connection then executes it,
 * and one of the two delegate callbacks stores a result or an error and ends the operation. The
 * request and the result are shared between threads under m_mutex.
 */
#include "FileData/NetFileData/DavOperationBase.h"

#include "platform/HttpErrors.h"
#include "platform/Log.h"

#include <QCoreApplication>

DavOperationBase::DavOperationBase(MivWebDAVConnectionPtr connection)
    : m_connection(std::move(connection))
{
}

std::shared_ptr<DavRequest> DavOperationBase::request() const
{
    plat::MutexLock lock(m_mutex);
    return m_request;
}

void DavOperationBase::setRequest(const std::shared_ptr<DavRequest>& request)
{
    plat::MutexLock lock(m_mutex);
    m_request = request;
}

QList<DavResponseItem> DavOperationBase::result() const
{
    plat::MutexLock lock(m_mutex);
    return m_result;
}

void DavOperationBase::setResult(const QList<DavResponseItem>& result)
{
    plat::MutexLock lock(m_mutex);
    m_result = result;
}

void DavOperationBase::cancel()
{
    MivEventLoopOperation::cancel();
    // request() returns its own shared pointer, so the request stays alive here and is cancelled
    // without m_mutex held.
    if (const auto running = request())
        running->cancel();
}

bool DavOperationBase::doStartOperation() { return m_connection && m_connection->session(); }

void DavOperationBase::doOperation()
{
    const auto pending = request();
    if (!pending) {
        // With nothing to send, the operation ends at once with no result or error set here, and
        // succeeded() stays false.
        finished();
        return;
    }
    MIV_LOG_DEBUG(QStringLiteral("EXECUTE WEBDAV request: %1").arg(pending->description()));
    // A cancel that came before the request was set must still reach it.
    if (isCancelled())
        pending->cancel();
    m_connection->executeRequest(pending);
}

void DavOperationBase::requestDidFinish(DavRequest& request, const QList<DavResponseItem>& result)
{
    MIV_LOG_DEBUG(
        QStringLiteral("WEBDAV request: %1 finished with %2 entries").arg(request.description()).arg(result.size()));
    // The result and the success flag are stored before finished(), so that they are in place when
    // the operation is reported as ended.
    setResult(result);
    m_succeeded.store(true);
    finished();
}

void DavOperationBase::requestDidFail(DavRequest& request, const plat::Error& error)
{
    MIV_LOG_DEBUG(QStringLiteral("WEBDAV request: %1 failed: %2").arg(request.description(), error.description()));
    setError(mappedError(error));
    finished();
}

plat::Error DavOperationBase::mappedError(const plat::Error& error)
{
    if (error.is(plat::kHttpErrorDomain, 403))
        return plat::Error(
            QString::fromLatin1(ksWebDAVErrorDomain), 403,
            QCoreApplication::translate("MivWebDAVFileData", "Insufficient access privileges for operation"));
    // A request that failed without a word must still fail.
    if (error.isNull())
        return plat::urlError(plat::UrlErrorCode::kUnknown,
                              QCoreApplication::translate("MivWebDAVFileData", "The WebDAV request failed."));
    // Errors other than a 403 or a null one pass through unchanged.
    return error;
}
