/*
 * Starts a download by making sure the item's connection has an open session and then wrapping the
 * item in a download operation for the transfer to run.
 */
#include "FileData/NetFileData/MivWebDAVDownloader.h"

#include "FileData/NetFileData/MivWebDAVDownloadOperation.h"
#include "FileData/NetFileData/MivWebDAVFileData.h"

MivWebDAVDownloader::MivWebDAVDownloader(const std::shared_ptr<MivWebDAVFileData>& data)
    : MivOperationDownloader(data)
{
}

std::shared_ptr<MivEventLoopOperation> MivWebDAVDownloader::createEventLoopOperation()
{
    const auto item = std::dynamic_pointer_cast<MivWebDAVFileData>(data());
    if (item)
        item->connectForTransfer();
    return MivWebDAVDownloadOperation::create(item);
}
