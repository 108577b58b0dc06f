#pragma once

#include "FileData/Transfer/MivOperationUploader.h"

class MivWebDAVFileData;

// The upload side of a copy onto a WebDAV server: one PUT of the item whose
// body is the copied source.
class MivWebDAVUploader : public MivOperationUploader
{
public:
    explicit MivWebDAVUploader(const std::shared_ptr<MivWebDAVFileData>& data);

    // Null when the item has no connection or no URL (the transfer then
    // fails at once). A connection that was closed is opened again first.
    std::shared_ptr<MivEventLoopOperation> createEventLoopOperation() override;
};
