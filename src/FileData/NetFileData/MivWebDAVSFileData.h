#pragma once

#include "FileData/NetFileData/MivWebDAVFileData.h"

// A WebDAV item reached over HTTPS: the same requests; the server's
// certificate is verified.
class MivWebDAVSFileData : public MivWebDAVFileData
{
public:
    explicit MivWebDAVSFileData(const QUrl& url);

    static QString remoteType();
    QString itemRemoteType() const override;
};
