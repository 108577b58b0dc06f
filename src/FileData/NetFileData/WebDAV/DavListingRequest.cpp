/*
 * Asks a WebDAV server for a folder's properties and reads the XML answer while it arrives.
 * makeRequest() sets up a fresh reader and a sink that feeds it. After the transfer,
 * handleResponse() takes the entries from the reader, or transferFailed() replaces the HTTP
 * client's error with the real reason when the sink itself stopped the transfer.
 */
#include "FileData/NetFileData/WebDAV/DavListingRequest.h"

#include "FileData/MivRemoteFileData.h"
#include "FileData/NetFileData/WebDAV/DavMultistatusReader.h"
#include "platform/HttpErrors.h"
#include "platform/Log.h"

#include <QCoreApplication>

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

plat::HttpRequest DavListingRequest::makeRequest()
{
    plat::HttpRequest request = DavRequest::makeRequest();
    // The reader and both counters start anew with each HTTP request, so nothing of an earlier
    // answer gets into the next one.
    m_reader = std::make_shared<DavMultistatusReader>(url(), [](const QString& reason) {
        MIV_LOG_WARN(QStringLiteral("WebDAV listing entry dropped: %1").arg(reason));
    });
    m_received = 0;
    m_overLimit = false;
    // The same bound as every back-end's listing.
    const qint64 limit = MivRemoteFileData::listingByteLimit();
    // The sink captures this, so the request object must outlive the transfer. A listing of
    // exactly the limit passes; the chunk that goes beyond it is not parsed. The false answer,
    // here or from the reader, stops the transfer.
    request.setResponseSink([this, limit](const char* data, qint64 length) {
        m_received += length;
        if (m_received > limit) {
            m_overLimit = true;
            return false;
        }
        return m_reader->addData(QByteArrayView(data, length));
    });
    request.setHeader("Depth", QByteArray::number(m_depth));
    request.setHeader("Content-Type", "application/xml; charset=\"utf-8\"");
    request.setBody(propfindBody());
    return request;
}

bool DavListingRequest::handleResponse(const plat::HttpResponse& response, QList<DavResponseItem>* result,
                                       plat::Error* error)
{
    // Only 207 carries a multistatus body; another success status such as 200 is refused as well.
    if (response.status != 207) {
        plat::Error::assign(error, plat::urlError(plat::UrlErrorCode::kBadServerResponse,
                                                  QCoreApplication::translate("DavListingRequest",
                                                                              "The server answered the listing with "
                                                                              "status %1 instead of a multistatus.")
                                                      .arg(response.status)));
        return false;
    }
    // finish() also fails for a document that broke off, so a partial listing is not returned as a
    // whole one.
    const auto entries = m_reader ? m_reader->finish(error) : std::nullopt;
    if (!entries)
        return false;
    *result = std::move(*entries);
    return true;
}

plat::Error DavListingRequest::transferFailed(const plat::Error& error)
{
    // A transfer stopped by the sink reaches this point as a general error, so the limit and the
    // reader are asked first. Without either, the error is the connection's own and passes
    // through.
    if (m_overLimit)
        return MivRemoteFileData::listingTooLargeError();
    if (m_reader && !m_reader->error().isNull())
        return m_reader->error();
    return error;
}
