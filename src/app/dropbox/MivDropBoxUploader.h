#pragma once

#include "FileData/Transfer/MivOperationUploader.h"

class MivDropboxFileData;

// The upload side of a copy into the cloud account: one upload of the
// item's path whose body is the copied source. The copy engine has settled
// an existing target before, so the upload replaces it.
class MivDropBoxUploader : public MivOperationUploader
{
public:
    explicit MivDropBoxUploader(const std::shared_ptr<MivDropboxFileData>& data);

    // Null (the transfer fails at once) for an item without a path and
    // while no account is linked, when the request would send nothing and
    // the copy would be called done.
    std::shared_ptr<MivEventLoopOperation> createEventLoopOperation() override;
};
