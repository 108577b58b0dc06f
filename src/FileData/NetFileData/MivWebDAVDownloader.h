#pragma once

#include "FileData/Transfer/MivOperationDownloader.h"

class MivWebDAVFileData;

// The download side of a copy from a WebDAV server: one GET of the item.
class MivWebDAVDownloader : public MivOperationDownloader
{
public:
    explicit MivWebDAVDownloader(const std::shared_ptr<MivWebDAVFileData>& data);

    // Null when the item has no connection or no URL (the transfer then
    // fails at once). A connection that was closed is opened again first.
    std::shared_ptr<MivEventLoopOperation> createEventLoopOperation() override;
};
