/*
 * Turns the copied item into its upload operation, reconnecting before the operation is created
 * because create() takes the item's connection at that moment; an item of another type gives null.
 */
#include "FileData/NetFileData/MivWebDAVUploader.h"

#include "FileData/NetFileData/MivWebDAVFileData.h"
#include "FileData/NetFileData/MivWebDAVUploadOperation.h"

MivWebDAVUploader::MivWebDAVUploader(const std::shared_ptr<MivWebDAVFileData>& data)
    : MivOperationUploader(data, 0)
{
}

std::shared_ptr<MivEventLoopOperation> MivWebDAVUploader::createEventLoopOperation()
{
    const auto item = std::dynamic_pointer_cast<MivWebDAVFileData>(data());
    if (item)
        item->connectForTransfer();
    return MivWebDAVUploadOperation::create(item);
}
