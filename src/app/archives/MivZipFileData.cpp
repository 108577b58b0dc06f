/*
 * Connects one entry of a zip to the reading and changing of its archive. The delegates get all
 * they need when they are made: for a download the record, with links resolved, and for an upload
 * the name and the stored name it replaces. Attributes go to the writer that belongs to the
 * operation's context, so they have to be set before closeContext() ends that context.
 */
#include "app/archives/MivZipFileData.h"

#include "app/archives/MivArchTree.h"
#include "app/archives/MivZipDownloader.h"
#include "app/archives/MivZipEntry.h"
#include "app/archives/MivZipRoot.h"
#include "app/archives/MivZipUploader.h"
#include "app/archives/MivZipWriter.h"

std::shared_ptr<IMivStreamHandlerDelegate> MivZipFileData::createDownloadDelegate()
{
    MivArchNodePtr node = entry();
    const auto zipRoot = std::dynamic_pointer_cast<MivZipRoot>(root());
    QString link;
    if (const MivArchEntryPtr own = node ? node->entry() : nullptr;
        own && MivArchTree::kindOf(*own) == MivArchTree::EntryKind::Link) {
        // A link's stored bytes are its text: what is read is the file the
        // tree resolves it to, as every look-up resolves it; a link that
        // leads to no file of the archive reads nothing.
        link = own->name();
        const std::shared_ptr<MivArchTree> tree = zipRoot ? zipRoot->tree() : nullptr;
        node = tree ? tree->resolveLinks(node) : nullptr;
    }
    auto record = node ? std::dynamic_pointer_cast<MivZipEntry>(node->entry()) : nullptr;
    // A link may resolve to a folder, which has no bytes to give: the downloader then gets no
    // record. The link's name is still passed on.
    if (!link.isEmpty() && record && MivArchTree::kindOf(*record) != MivArchTree::EntryKind::File)
        record.reset();
    // The root is asked for its password only when the record is encrypted.
    return std::make_shared<MivZipDownloader>(shared_from_this(), record, zipRoot ? zipRoot->archivePath() : QString(),
                                              zipRoot && record && record->crypted() ? zipRoot->password() : QString(),
                                              link);
}

std::shared_ptr<IMivStreamHandlerDelegate> MivZipFileData::createUploadDelegate()
{
    const MivArchNodePtr node = entry();
    const auto zipRoot = std::dynamic_pointer_cast<MivZipRoot>(root());
    QString name = node ? node->entryId() : QString();
    // Folder ids may end in a slash: "docs/" is looked up and written as "docs".
    while (name.endsWith(QLatin1Char('/')))
        name.chop(1);
    // An entry of that name already in the archive is replaced, found by
    // its stored bytes: its name may be in a legacy code page.
    const MivArchNodePtr existing = zipRoot && !name.isEmpty() ? zipRoot->lookupNode(name) : nullptr;
    const auto record = existing ? std::dynamic_pointer_cast<MivZipEntry>(existing->entry()) : nullptr;
    // An empty raw name stands for no zip entry found under that name.
    return std::make_shared<MivZipUploader>(shared_from_this(), zipRoot, name,
                                            record ? record->rawName() : QByteArray());
}

void MivZipFileData::closeContext(const MivCopyContextPtr& context)
{
    MivArchiveTreeFile::closeContext(context);
    if (const auto zipRoot = std::dynamic_pointer_cast<MivZipRoot>(root()))
        zipRoot->closeContext(context);
}

plat::Error MivZipFileData::remove()
{
    const auto zipRoot = std::dynamic_pointer_cast<MivZipRoot>(root());
    return zipRoot ? zipRoot->removeSubtree(entry()) : plat::Error();
}

bool MivZipFileData::copyAttributes(const MivFileDataPtr& source, bool perms, const MivCopyContextPtr& context,
                                    plat::Error*)
{
    const auto zipRoot = std::dynamic_pointer_cast<MivZipRoot>(root());
    const MivArchNodePtr node = entry();
    // With any of these missing there is nothing to amend. The method returns true in every case
    // and leaves the error untouched.
    if (!source || !zipRoot || !node || !context)
        return true;
    // The callback supplies no writer, so a null result is expected here and simply skips the
    // amending.
    const auto writer = MivZipWriter::forContext(context, zipRoot->archivePath(), [] { return nullptr; });
    // Keeps the permission and special bits and drops the file type: 0100644 becomes 0644. 0 is
    // passed when permissions are not wanted or the source has none.
    const quint32 permissions = perms ? quint32(source->posix().value_or(0) & 07777) : 0;
    if (writer)
        writer->amend(node->entryId(), permissions, source->modificationDate());
    return true;
}
