/*
 * Runs one HTTP exchange as an operation and turns its outcome into a single delegate call. main()
 * builds the request through makeRequest(), performs it on the session's client and lets
 * handleResponse() or transferFailed() settle the result, which report() delivers. Subclasses
 * change the exchange by overriding those three steps. Cancelling works through a cancellation
 * object shared with the HTTP request.
 */
#include "FileData/NetFileData/WebDAV/DavRequest.h"

#include "FileData/NetFileData/WebDAV/DavSession.h"
#include "FileData/NetFileData/WebDAV/IDavRequestDelegate.h"
#include "platform/HttpCancellation.h"
#include "platform/HttpClient.h"
#include "platform/HttpErrors.h"
#include "platform/Log.h"

#include <QCoreApplication>
#include <QScopeGuard>

namespace {

QString tr(const char* text) { return QCoreApplication::translate("DavRequest", text); }

} // namespace

DavRequest::DavRequest(QByteArray method, QString path, std::shared_ptr<DavSession> session,
                       std::weak_ptr<IDavRequestDelegate> delegate)
    : m_method(std::move(method))
    , m_path(std::move(path))
    , m_session(std::move(session))
    , m_delegate(std::move(delegate))
    , m_cancellation(std::make_shared<plat::HttpCancellation>())
{
}

DavRequest::~DavRequest() = default;

QUrl DavRequest::url() const { return m_session ? m_session->urlForPath(m_path) : QUrl(); }

QString DavRequest::description() const { return QStringLiteral("%1 %2").arg(QString::fromLatin1(m_method), m_path); }

void DavRequest::start()
{
    // A request cancelled in the queue never runs main(); its delegate
    // still has to hear that it ended.
    if (isCancelled())
        report(false, {}, plat::urlError(plat::UrlErrorCode::kCancelled, tr("The request was cancelled.")));
    plat::Operation::start();
}

void DavRequest::cancel()
{
    m_cancellation->cancel();
    plat::Operation::cancel();
}

plat::HttpRequest DavRequest::makeRequest()
{
    plat::HttpRequest request(m_method, url());
    // An override has to start from this request, as DavPutRequest does, or cancel() can no longer
    // reach the transfer.
    request.setCancellation(m_cancellation);
    return request;
}

bool DavRequest::handleResponse(const plat::HttpResponse&, QList<DavResponseItem>*, plat::Error*) { return true; }

void DavRequest::main()
{
    // Whatever happens below, the delegate hears of it.
    const auto unreported = qScopeGuard([this] {
        // Runs on each way out of main(), but does nothing once an outcome was reported. It
        // matters for an exception not derived from std::exception, which the catch below lets
        // through.
        report(false, {}, plat::urlError(plat::UrlErrorCode::kUnknown, tr("The request failed unexpectedly.")));
    });
    if (!m_session) {
        report(false, {}, plat::urlError(plat::UrlErrorCode::kUnknown, tr("The request has no session.")));
        return;
    }
    try {
        plat::HttpResponse response;
        plat::Error error;
        QList<DavResponseItem> result;
        const bool performed = m_session->client().perform(makeRequest(), &response, &error);
        if (!performed)
            error = transferFailed(error);
        // A failed transfer skips handleResponse(), so the error from transferFailed() is the one
        // reported.
        const bool ok = performed && handleResponse(response, &result, &error);
        report(ok, result, error);
    } catch (const std::exception& exception) {
        MIV_LOG_ERROR(QStringLiteral("WebDAV request %1 failed: %2")
                          .arg(description(), QString::fromLocal8Bit(exception.what())));
        report(false, {},
               plat::urlError(plat::UrlErrorCode::kUnknown,
                              tr("The request failed: %1").arg(QString::fromLocal8Bit(exception.what()))));
    }
}

void DavRequest::report(bool succeeded, const QList<DavResponseItem>& result, const plat::Error& error)
{
    // Setting and testing the flag in one step lets just one caller through, even if two threads
    // report at once. The first outcome wins: an exception thrown by the delegate's callback
    // reaches the catch in main(), whose report then ends here.
    if (m_reported.exchange(true))
        return;
    // The locked pointer keeps the delegate alive during the callback; if it is already gone, the
    // outcome is dropped.
    const auto delegate = m_delegate.lock();
    if (!delegate)
        return;
    if (succeeded)
        delegate->requestDidFinish(*this, result);
    else
        delegate->requestDidFail(*this, error);
}
