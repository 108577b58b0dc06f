#pragma once

#include "FileData/Transfer/MivOperationDownloader.h"

class MivDropboxFileData;

// The download side of a copy from the cloud account: one download of the
// item's path, its chunks handed to the copy as they arrive.
class MivDropBoxDownloader : public MivOperationDownloader
{
public:
    explicit MivDropBoxDownloader(const std::shared_ptr<MivDropboxFileData>& data);

    // Null (the transfer fails at once) for an item without a path and
    // while no account is linked.
    std::shared_ptr<MivEventLoopOperation> createEventLoopOperation() override;
};
