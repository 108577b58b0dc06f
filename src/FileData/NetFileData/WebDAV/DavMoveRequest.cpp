/*
 * Builds a WebDAV MOVE from the base request by adding two headers. Both paths belong to the same
 * session, which turns the destination path into the full URL the Destination header needs.
 */
#include "FileData/NetFileData/WebDAV/DavMoveRequest.h"

#include "FileData/NetFileData/WebDAV/DavSession.h"

DavMoveRequest::DavMoveRequest(QString path, QString destinationPath, std::shared_ptr<DavSession> session,
                               std::weak_ptr<IDavRequestDelegate> delegate)
    : DavRequest(QByteArrayLiteral("MOVE"), std::move(path), std::move(session), std::move(delegate))
    , m_destinationPath(std::move(destinationPath))
{
}

plat::HttpRequest DavMoveRequest::makeRequest()
{
    plat::HttpRequest request = DavRequest::makeRequest();
    // An absolute URI without user information.
    request.setHeader("Destination", session()->urlForPath(m_destinationPath).toEncoded());
    request.setHeader("Overwrite", "F");
    return request;
}
