#pragma once

#include "FileData/NetFileData/MivFtpFileData.h"

// An item on an FTP server reached over explicit TLS: the same requests,
// with TLS required for the whole session and the server's certificate
// verified.
class MivFtpsFileData : public MivFtpFileData
{
public:
    explicit MivFtpsFileData(const QUrl& url);
    explicit MivFtpsFileData(const DerivedName& derived);

    static QString remoteType();
    QString itemRemoteType() const override;
    bool requiresTls() const override;
};
