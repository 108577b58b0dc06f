/*
 * Supplies the copy with one download operation bound to the item's path, or with none when the
 * item, its path or a linked account is lacking.
 */
#include "app/dropbox/MivDropBoxDownloader.h"

#include "app/dropbox/MivDropboxClient.h"
#include "app/dropbox/MivDropboxDownloadOperation.h"
#include "app/dropbox/MivDropboxFileData.h"

MivDropBoxDownloader::MivDropBoxDownloader(const std::shared_ptr<MivDropboxFileData>& data)
    : MivOperationDownloader(data)
{
}

std::shared_ptr<MivEventLoopOperation> MivDropBoxDownloader::createEventLoopOperation()
{
    const auto item = std::dynamic_pointer_cast<MivDropboxFileData>(data());
    const auto client = MivDropboxClient::shared();
    // The item is null as well when the data is of another type.
    if (!item || item->dbpath().isEmpty() || !client || !client->isAuthorized())
        return nullptr;
    auto operation = std::make_shared<MivDropboxDownloadOperation>(client);
    operation->setPath(item->dbpath());
    return operation;
}
