#include "app/archives/MivLibArchiveRoot.h"

#include "app/archives/MivLibArchiveEntry.h"
#include "app/archives/MivLibArchiveFileData.h"
#include "app/archives/MivLibArchiveReader.h"

#include <QCoreApplication>

namespace {

constexpr qint64 kReadOnly = -34;

} // namespace

MivLibArchiveRoot::MivLibArchiveRoot(const QString& path, const MivLibArchiveFormat& format,
                                     const MivFileDataPtr& local, const MivFileDataPtr& remote,
                                     const std::shared_ptr<IMivArchivePasswordDelegate>& delegate)
    : MivArchiveTreeRoot(local, remote, delegate)
    , m_path(path)
    , m_format(format)
{
}

QList<MivArchEntryPtr> MivLibArchiveRoot::resolveEntries(plat::Error* error)
{
    return MivLibArchiveReader::listEntries(m_path, error);
}

bool MivLibArchiveRoot::doCheckExists(const QString& entryId)
{
    // Only what the archive holds exists: a placeholder made for a path it
    // lacks does not.
    const MivArchNodePtr node = lookupNode(entryId);
    return node && std::dynamic_pointer_cast<MivLibArchiveEntry>(node->entry()) != nullptr;
}

MivFileDataPtr MivLibArchiveRoot::createArchiveData(const MivArchNodePtr& node)
{
    if (!node)
        return nullptr;
    return MivFileData::makeItem<MivLibArchiveFileData>(
        node, std::static_pointer_cast<MivArchiveTreeRoot>(std::const_pointer_cast<MivFileData>(shared_from_this())));
}

bool MivLibArchiveRoot::modifiableArchive() const { return false; }

bool MivLibArchiveRoot::writable() const { return false; }
bool MivLibArchiveRoot::deletable() const { return MivArchiveTreeRoot::deletable() && modifiableArchive(); }
bool MivLibArchiveRoot::makeFileAllowed() const { return MivArchiveTreeRoot::makeFileAllowed() && modifiableArchive(); }
bool MivLibArchiveRoot::makeFolderAllowed() const
{
    return MivArchiveTreeRoot::makeFolderAllowed() && modifiableArchive();
}
bool MivLibArchiveRoot::copyAllowed() const { return MivArchiveTreeRoot::copyAllowed() && modifiableArchive(); }

plat::Error MivLibArchiveRoot::readOnlyError() const
{
    return MivLibArchiveReader::makeError(
        kReadOnly, QCoreApplication::translate("MivLibArchiveRoot", "“%1” cannot be changed").arg(m_path));
}

MivArchEntryPtr MivLibArchiveRoot::addOnCreateForRoot(const QString&, const QString&, const MivArchNodePtr&,
                                                      const QString&, const MivFileDataPtr&, const MivCopyContextPtr&,
                                                      plat::Error* error)
{
    plat::Error::assign(error, readOnlyError());
    return nullptr;
}

plat::Error MivLibArchiveRoot::doRemove(const QString&) { return readOnlyError(); }
