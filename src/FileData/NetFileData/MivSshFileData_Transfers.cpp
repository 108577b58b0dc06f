/*
 * Creates the delegates that carry one SFTP file's bytes down or up, each sharing ownership of
 * this item, so it outlives the caller's reference.
 */
#include "FileData/NetFileData/MivSshFileData.h"

#include "FileData/NetFileData/MivSshDownloader.h"
#include "FileData/NetFileData/MivSshUploader.h"

std::shared_ptr<IMivStreamHandlerDelegate> MivSshFileData::createDownloadDelegate()
{
    return MivSshDownloader::create(std::static_pointer_cast<MivSshFileData>(selfPtr()));
}

std::shared_ptr<IMivStreamHandlerDelegate> MivSshFileData::createUploadDelegate()
{
    return MivSshUploader::create(std::static_pointer_cast<MivSshFileData>(selfPtr()));
}
