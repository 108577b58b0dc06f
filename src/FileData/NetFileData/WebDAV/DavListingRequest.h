#pragma once

#include "FileData/NetFileData/WebDAV/DavRequest.h"

class DavMultistatusReader;

// PROPFIND of a resource (depth 0) or of it and its members (depth 1), for
// the four properties the items show: resourcetype, getcontentlength,
// getlastmodified and creationdate. The reply is read as it arrives; the
// result is its entries in the server's order; entries that cannot be used
// are left out and logged.
class DavListingRequest : public DavRequest
{
public:
    DavListingRequest(QString path, std::shared_ptr<DavSession> session, std::weak_ptr<IDavRequestDelegate> delegate,
                      int depth = 1);

    int depth() const { return m_depth; }
    // The body every listing sends.
    static QByteArray propfindBody();

protected:
    plat::HttpRequest makeRequest() override;
    bool handleResponse(const plat::HttpResponse& response, QList<DavResponseItem>* result,
                        plat::Error* error) override;
    plat::Error transferFailed(const plat::Error& error) override;

private:
    const int m_depth;
    // Made with the HTTP request; used on the thread that runs it.
    std::shared_ptr<DavMultistatusReader> m_reader;
    qint64 m_received = 0;
    bool m_overLimit = false;
};
