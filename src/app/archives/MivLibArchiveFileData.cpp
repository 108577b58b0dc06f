#include "app/archives/MivLibArchiveFileData.h"

#include "app/archives/MivLibArchiveDownloader.h"
#include "app/archives/MivLibArchiveEntry.h"
#include "app/archives/MivLibArchiveRoot.h"
#include "app/archives/MivLibArchiveSharedReader.h"

std::shared_ptr<IMivStreamHandlerDelegate> MivLibArchiveFileData::createDownloadDelegate()
{
    const MivArchNodePtr node = entry();
    const auto record = node ? std::dynamic_pointer_cast<MivLibArchiveEntry>(node->entry()) : nullptr;
    const auto libRoot = std::dynamic_pointer_cast<MivLibArchiveRoot>(root());
    return std::make_shared<MivLibArchiveDownloader>(shared_from_this(), record,
                                                     libRoot ? libRoot->archivePath() : QString());
}

void MivLibArchiveFileData::closeContext(const MivCopyContextPtr& context)
{
    MivArchiveTreeFile::closeContext(context);
    if (const auto libRoot = std::dynamic_pointer_cast<MivLibArchiveRoot>(root()))
        MivLibArchiveSharedReader::closeInContext(context, libRoot->archivePath());
}
