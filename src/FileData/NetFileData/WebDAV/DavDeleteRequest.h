#pragma once

#include "FileData/NetFileData/WebDAV/DavRequest.h"

// DELETE of a file, or of a folder with all it holds (a folder's path ends
// with "/"; servers refuse it otherwise).
class DavDeleteRequest : public DavRequest
{
public:
    DavDeleteRequest(QString path, std::shared_ptr<DavSession> session, std::weak_ptr<IDavRequestDelegate> delegate)
        : DavRequest(QByteArrayLiteral("DELETE"), std::move(path), std::move(session), std::move(delegate))
    {
    }
};
