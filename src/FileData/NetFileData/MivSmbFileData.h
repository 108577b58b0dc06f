#pragma once

#include "FileData/IMivLocalFile.h"
#include "FileData/NetFileData/MivMountDataFile.h"

// A share with the URL scheme "smb", mounted through GVfs and browsed as a
// local folder; the default port 445 is left out of its URL.
class MivSmbFileData : public MivMountDataFile, public virtual IMivLocalFile
{
public:
    static constexpr int kDefaultPort = 445;

    explicit MivSmbFileData(const QUrl& url);

    static QString remoteType();
    bool isLocked() const override;
};
