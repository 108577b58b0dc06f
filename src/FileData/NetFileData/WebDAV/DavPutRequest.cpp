/*
 * Builds the HTTP request of a PUT on top of the base request, choosing between a pulled body and
 * an empty one.
 */
#include "FileData/NetFileData/WebDAV/DavPutRequest.h"

DavPutRequest::DavPutRequest(QString path, std::shared_ptr<DavSession> session,
                             std::weak_ptr<IDavRequestDelegate> delegate)
    : DavPutRequest(std::move(path), std::move(session), std::move(delegate), plat::HttpBodySource(), 0)
{
}

DavPutRequest::DavPutRequest(QString path, std::shared_ptr<DavSession> session,
                             std::weak_ptr<IDavRequestDelegate> delegate, plat::HttpBodySource source, qint64 length)
    : DavRequest(QByteArrayLiteral("PUT"), std::move(path), std::move(session), std::move(delegate))
    , m_source(std::move(source))
    , m_length(length)
{
}

plat::HttpRequest DavPutRequest::makeRequest()
{
    plat::HttpRequest request = DavRequest::makeRequest();
    // Only a length of exactly 0 or an empty source selects the empty body; -1, an unknown length,
    // is not 0 and still goes out through the source.
    if (m_source && m_length != 0)
        request.setBodySource(m_source, m_length);
    else
        request.setBody(QByteArray());
    return request;
}
