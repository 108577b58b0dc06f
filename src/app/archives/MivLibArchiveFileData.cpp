/*
 * Ties an archive entry to the copy engine and to its archive's root. Each method looks up the
 * node and the root afresh and casts them to this library's types, so a failed cast shows as a
 * null pointer that is handled on the spot. Reading and writing go through delegates made here,
 * and closeContext ends what they share in one operation.
 */
#include "app/archives/MivLibArchiveFileData.h"

#include "app/archives/MivLibArchiveDownloader.h"
#include "app/archives/MivLibArchiveEntry.h"
#include "app/archives/MivLibArchiveRoot.h"
#include "app/archives/MivLibArchiveSharedReader.h"
#include "app/archives/MivLibArchiveUploader.h"

// Without a matching record or root the delegate is still made, with a null entry or an empty
// path.
std::shared_ptr<IMivStreamHandlerDelegate> MivLibArchiveFileData::createDownloadDelegate()
{
    const MivArchNodePtr node = entry();
    const auto record = node ? std::dynamic_pointer_cast<MivLibArchiveEntry>(node->entry()) : nullptr;
    const auto libRoot = std::dynamic_pointer_cast<MivLibArchiveRoot>(root());
    return std::make_shared<MivLibArchiveDownloader>(shared_from_this(), record,
                                                     libRoot ? libRoot->archivePath() : QString());
}

std::shared_ptr<IMivStreamHandlerDelegate> MivLibArchiveFileData::createUploadDelegate()
{
    const MivArchNodePtr node = entry();
    return std::make_shared<MivLibArchiveUploader>(
        shared_from_this(), std::dynamic_pointer_cast<MivLibArchiveRoot>(root()), node ? node->entryId() : QString());
}

void MivLibArchiveFileData::closeContext(const MivCopyContextPtr& context)
{
    // The shared reader is closed before the root closes the context, so the reader is let go
    // before the writer commits.
    MivArchiveTreeFile::closeContext(context);
    if (const auto libRoot = std::dynamic_pointer_cast<MivLibArchiveRoot>(root())) {
        MivLibArchiveSharedReader::closeInContext(context, libRoot->archivePath());
        libRoot->closeContext(context);
    }
}

plat::Error MivLibArchiveFileData::remove()
{
    const auto libRoot = std::dynamic_pointer_cast<MivLibArchiveRoot>(root());
    const MivArchNodePtr node = entry();
    if (!libRoot || !node)
        return MivArchiveTreeFile::remove();
    return libRoot->removeEntries(node->entryId());
}

QString MivLibArchiveFileData::sharedBytesKey() const
{
    const MivArchNodePtr node = entry();
    const auto record = node ? std::dynamic_pointer_cast<MivLibArchiveEntry>(node->entry()) : nullptr;
    const auto libRoot = std::dynamic_pointer_cast<MivLibArchiveRoot>(root());
    // Folders, links and entries that share nothing get a null key.
    if (!record || !libRoot || folder() || link() || !record->sharesBytes())
        return QString();
    // A hard link at index 7 to the entry at 3 gives "3", a newline and the archive's path, and so
    // does entry 3 once marked as named.
    return QString::number(record->fields().dataIndex()) + QLatin1Char('\n') + libRoot->archivePath();
}
