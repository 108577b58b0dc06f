#include "app/archives/MivZipRoot.h"

#include "app/archives/MivZipEntry.h"
#include "app/archives/MivZipFileData.h"
#include "app/archives/MivZipReader.h"

#include "FileData/MivErrorPresenter.h"

#include <QCoreApplication>

namespace {

constexpr qint64 kReadOnly = -34;

} // namespace

MivZipRoot::MivZipRoot(const QString& path, const MivFileDataPtr& local, const MivFileDataPtr& remote,
                       const std::shared_ptr<IMivArchivePasswordDelegate>& delegate)
    : MivArchiveTreeRoot(local, remote, delegate)
    , m_path(path)
{
}

QList<MivArchEntryPtr> MivZipRoot::resolveEntries(plat::Error* error)
{
    // A file that is not a zip lists as empty; the error says why.
    const std::unique_ptr<MivZipReader> reader = MivZipReader::open(m_path, error);
    return reader ? reader->entries() : QList<MivArchEntryPtr>();
}

bool MivZipRoot::doCheckExists(const QString& entryId)
{
    const MivArchNodePtr node = lookupNode(entryId);
    return node && std::dynamic_pointer_cast<MivZipEntry>(node->entry()) != nullptr;
}

MivFileDataPtr MivZipRoot::createArchiveData(const MivArchNodePtr& node)
{
    if (!node)
        return nullptr;
    return MivFileData::makeItem<MivZipFileData>(
        node, std::static_pointer_cast<MivArchiveTreeRoot>(std::const_pointer_cast<MivFileData>(shared_from_this())));
}

plat::Error MivZipRoot::readOnlyError() const
{
    return MivErrorPresenter::makeFileOperationErrorWithCode(
        kReadOnly, QCoreApplication::translate("MivZipRoot", "The zip archive “%1” cannot be changed.").arg(m_path));
}

MivArchEntryPtr MivZipRoot::addOnCreateForRoot(const QString&, const QString&, const MivArchNodePtr&, const QString&,
                                               const MivFileDataPtr&, const MivCopyContextPtr&, plat::Error* error)
{
    plat::Error::assign(error, readOnlyError());
    return nullptr;
}

plat::Error MivZipRoot::doRemove(const QString&) { return readOnlyError(); }
