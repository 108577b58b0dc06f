#pragma once

#include "FileData/NetFileData/WebDAV/DavRequest.h"

// GET of a file's contents into a sink, chunk by chunk as they arrive; the
// sink may block to hold the transfer back, or answer false to stop it.
class DavGetRequest : public DavRequest
{
public:
    DavGetRequest(QString path, std::shared_ptr<DavSession> session, std::weak_ptr<IDavRequestDelegate> delegate,
                  plat::HttpBodySink sink);

protected:
    plat::HttpRequest makeRequest() override;

private:
    const plat::HttpBodySink m_sink;
};
