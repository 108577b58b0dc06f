/*
 * Adds a response sink to the base class's GET, so the contents go to the sink rather than through
 * handleResponse() as a listing.
 */
#include "FileData/NetFileData/WebDAV/DavGetRequest.h"

DavGetRequest::DavGetRequest(QString path, std::shared_ptr<DavSession> session,
                             std::weak_ptr<IDavRequestDelegate> delegate, plat::HttpBodySink sink)
    : DavRequest(QByteArrayLiteral("GET"), std::move(path), std::move(session), std::move(delegate))
    , m_sink(std::move(sink))
{
}

plat::HttpRequest DavGetRequest::makeRequest()
{
    plat::HttpRequest request = DavRequest::makeRequest();
    request.setResponseSink(m_sink);
    return request;
}
