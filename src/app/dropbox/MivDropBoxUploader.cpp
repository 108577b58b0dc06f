/*
 * Supplies the copy with one upload operation that replaces its target, provided the item has a
 * path and an account is linked.
 */
#include "app/dropbox/MivDropBoxUploader.h"

#include "app/dropbox/MivDropboxClient.h"
#include "app/dropbox/MivDropboxFileData.h"
#include "app/dropbox/MivDropboxUploadOperation.h"
#include "platform/PathString.h"

MivDropBoxUploader::MivDropBoxUploader(const std::shared_ptr<MivDropboxFileData>& data)
    : MivOperationUploader(data, 0)
{
}

std::shared_ptr<MivEventLoopOperation> MivDropBoxUploader::createEventLoopOperation()
{
    const auto item = std::dynamic_pointer_cast<MivDropboxFileData>(data());
    const auto client = MivDropboxClient::shared();
    if (!item || item->dbpath().isEmpty() || !client || !client->isAuthorized())
        return nullptr;
    auto operation = std::make_shared<MivDropboxUploadOperation>(client);
    // The source path wins when there is one, but the name comes from the target: for
    // "/docs/a.txt" it is "a.txt", whatever the source is called.
    operation->setPath(item->sourcePath().isEmpty() ? item->dbpath() : item->sourcePath());
    operation->setFileName(plat::PathString::lastPathComponent(item->dbpath()));
    operation->setOverwrite(true);
    return operation;
}
