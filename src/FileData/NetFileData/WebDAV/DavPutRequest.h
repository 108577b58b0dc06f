#pragma once

#include "FileData/NetFileData/WebDAV/DavRequest.h"

// PUT of a file's contents: none (an empty file, sent with
// "Content-Length: 0" and no body), or a body pulled from a source as the
// transfer goes (length bytes; -1 when unknown). A pulled body is sent once
// only: it goes with "Expect: 100-continue", so a server that wants
// credentials says so before the first byte.
class DavPutRequest : public DavRequest
{
public:
    DavPutRequest(QString path, std::shared_ptr<DavSession> session, std::weak_ptr<IDavRequestDelegate> delegate);
    DavPutRequest(QString path, std::shared_ptr<DavSession> session, std::weak_ptr<IDavRequestDelegate> delegate,
                  plat::HttpBodySource source, qint64 length);

protected:
    plat::HttpRequest makeRequest() override;

private:
    const plat::HttpBodySource m_source;
    const qint64 m_length;
};
