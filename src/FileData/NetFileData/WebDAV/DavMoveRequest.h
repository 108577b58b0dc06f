#pragma once

#include "FileData/NetFileData/WebDAV/DavRequest.h"

// MOVE of the path to another path on the same server, never over an
// existing resource ("Overwrite: F": the server answers 412 instead).
class DavMoveRequest : public DavRequest
{
public:
    DavMoveRequest(QString path, QString destinationPath, std::shared_ptr<DavSession> session,
                   std::weak_ptr<IDavRequestDelegate> delegate);

    const QString& destinationPath() const { return m_destinationPath; }

protected:
    plat::HttpRequest makeRequest() override;

private:
    const QString m_destinationPath;
};
