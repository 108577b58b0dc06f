#pragma once

#include "FileData/NetFileData/WebDAV/DavRequest.h"

// MKCOL: makes the folder of the path (which ends with "/").
class DavMakeCollectionRequest : public DavRequest
{
public:
    DavMakeCollectionRequest(QString path, std::shared_ptr<DavSession> session,
                             std::weak_ptr<IDavRequestDelegate> delegate)
        : DavRequest(QByteArrayLiteral("MKCOL"), std::move(path), std::move(session), std::move(delegate))
    {
    }
};
