#include "FileData/NetFileData/WebDAV/DavListingRequest.h"

#include "FileData/NetFileData/WebDAV/DavMultistatus.h"
#include "platform/HttpErrors.h"
#include "platform/Log.h"

#include <QCoreApplication>

#include <atomic>

namespace {

std::atomic<qint64> g_responseLimit{plat::HttpRequest::kDefaultResponseLimit};

} // namespace

DavListingRequest::DavListingRequest(QString path, std::shared_ptr<DavSession> session,
                                     std::weak_ptr<IDavRequestDelegate> delegate, int depth)
    : DavRequest(QByteArrayLiteral("PROPFIND"), std::move(path), std::move(session), std::move(delegate))
    , m_depth(depth)
{
}

QByteArray DavListingRequest::propfindBody()
{
    return QByteArrayLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                             "<D:propfind xmlns:D=\"DAV:\"><D:prop>"
                             "<D:resourcetype/><D:getcontentlength/><D:getlastmodified/><D:creationdate/>"
                             "</D:prop></D:propfind>\n");
}

qint64 DavListingRequest::responseLimit() { return g_responseLimit.load(); }
void DavListingRequest::setResponseLimit(qint64 limit) { g_responseLimit.store(limit); }

plat::HttpRequest DavListingRequest::makeRequest() const
{
    plat::HttpRequest request = DavRequest::makeRequest();
    request.setResponseLimit(g_responseLimit.load());
    request.setHeader("Depth", QByteArray::number(m_depth));
    request.setHeader("Content-Type", "application/xml; charset=\"utf-8\"");
    request.setBody(propfindBody());
    return request;
}

bool DavListingRequest::handleResponse(const plat::HttpResponse& response, QList<DavResponseItem>* result,
                                       plat::Error* error)
{
    if (response.status != 207) {
        plat::Error::assign(error, plat::urlError(plat::UrlErrorCode::kBadServerResponse,
                                                  QCoreApplication::translate("DavListingRequest",
                                                                              "The server answered the listing with "
                                                                              "status %1 instead of a multistatus.")
                                                      .arg(response.status)));
        return false;
    }
    const auto entries = DavMultistatus::parse(response.body, url(), error, [](const QString& reason) {
        MIV_LOG_WARN(QStringLiteral("WebDAV listing entry dropped: %1").arg(reason));
    });
    if (!entries)
        return false;
    *result = *entries;
    return true;
}
