#pragma once

#include "FileData/IMivLocalFile.h"
#include "FileData/NetFileData/MivMountDataFile.h"

// A share with the URL scheme "afp", mounted through GVfs and browsed as a
// local folder; the default port 548 is left out of its URL.
class MivAfpFileData : public MivMountDataFile, public virtual IMivLocalFile
{
public:
    static constexpr int kDefaultPort = 548;

    explicit MivAfpFileData(const QUrl& url);

    static QString remoteType();
    bool isLocked() const override;
};
