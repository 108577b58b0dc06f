#include "app/archives/MivZipFileData.h"

#include "app/archives/MivZipDownloader.h"
#include "app/archives/MivZipEntry.h"
#include "app/archives/MivZipRoot.h"
#include "app/archives/MivZipSharedReader.h"

std::shared_ptr<IMivStreamHandlerDelegate> MivZipFileData::createDownloadDelegate()
{
    const MivArchNodePtr node = entry();
    const auto record = node ? std::dynamic_pointer_cast<MivZipEntry>(node->entry()) : nullptr;
    const auto zipRoot = std::dynamic_pointer_cast<MivZipRoot>(root());
    return std::make_shared<MivZipDownloader>(shared_from_this(), record, zipRoot ? zipRoot->archivePath() : QString());
}

void MivZipFileData::closeContext(const MivCopyContextPtr& context)
{
    MivArchiveTreeFile::closeContext(context);
    if (const auto zipRoot = std::dynamic_pointer_cast<MivZipRoot>(root()))
        MivZipSharedReader::closeInContext(context, zipRoot->archivePath());
}
