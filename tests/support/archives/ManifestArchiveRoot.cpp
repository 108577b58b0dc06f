/*
 * Backs an archive tree with a manifest file that is read afresh for each query, so no entry list
 * is kept here to fall out of step. An addition appends one line and a removal rewrites the file,
 * both through ManifestFile. The journal notes them in order under its own lock, which covers the
 * journal alone.
 */
#include "support/archives/ManifestArchiveRoot.h"

#include "support/archives/ManifestFile.h"
#include "support/archives/ManifestFileData.h"

#include "FileData/MivErrorPresenter.h"

#include <sys/stat.h>

namespace mivtest {

ManifestArchiveRoot::ManifestArchiveRoot(const QString& path, const MivFileDataPtr& local, const MivFileDataPtr& remote,
                                         const std::shared_ptr<IMivArchivePasswordDelegate>& delegate)
    : MivArchiveTreeRoot(local, remote, delegate)
    , m_path(path)
{
}

QList<MivArchEntryPtr> ManifestArchiveRoot::resolveEntries(plat::Error* error)
{
    // Copied one by one because a list of ManifestEntry pointers does not convert to a list of the
    // base type. After a damaged line the caller gets both the error and the entries before it.
    QList<MivArchEntryPtr> entries;
    for (const auto& entry : ManifestFile::read(m_path, error))
        entries.append(entry);
    return entries;
}

bool ManifestArchiveRoot::doCheckExists(const QString& entryId)
{
    // The whole id is compared, so "a" does not match a folder stored as "a/". An unreadable
    // manifest counts as holding nothing.
    for (const auto& entry : ManifestFile::read(m_path, nullptr)) {
        if (entry->name() == entryId)
            return true;
    }
    return false;
}

MivArchEntryPtr ManifestArchiveRoot::addOnCreateForRoot(const QString& parentId, const QString& fileName,
                                                        const MivArchNodePtr&, const QString& linkPath,
                                                        const MivFileDataPtr& source, const MivCopyContextPtr&,
                                                        plat::Error* error)
{
    // Refused before the file or the journal is touched.
    if (remote()) {
        plat::Error::assign(error, MivErrorPresenter::makeFileOperationErrorWithCode(
                                       -34, QStringLiteral("An archive on a server is read-only.")));
        return nullptr;
    }
    ManifestFile::Line line;
    // No separator is added: "a/" and "b/" give "a/b/", so the parent id must bring its own slash.
    line.name = parentId + fileName;
    const bool isFolder = fileName.endsWith(QLatin1Char('/'));
    // A link target wins over a trailing slash, so a link named "x/" still gets the link mode.
    line.mode = !linkPath.isEmpty() ? (S_IFLNK | 0777) : isFolder ? (S_IFDIR | 0755) : (S_IFREG | 0644);
    // An unknown or negative size becomes 0, since a negative one would make the line unreadable
    // later.
    line.size = source && !isFolder && source->size() > 0 ? source->size() : 0;
    line.link = linkPath;
    if (!ManifestFile::append(m_path, line, error))
        return nullptr;
    {
        plat::MutexLock lock(m_journalLock);
        m_journal.append(QStringLiteral("+") + line.name);
    }
    return std::make_shared<ManifestEntry>(line.name, line.mode, line.size, line.link);
}

plat::Error ManifestArchiveRoot::doRemove(const QString& entryId)
{
    {
        // Noted before the outcome is known, so refused and failed removals appear too, unlike
        // additions, which are noted only after a successful append.
        plat::MutexLock lock(m_journalLock);
        m_journal.append(QStringLiteral("-") + entryId);
    }
    if (refuseRemoving.contains(entryId))
        return MivErrorPresenter::makeFileOperationErrorWithCode(-34, QStringLiteral("Refused: %1").arg(entryId));
    plat::Error error;
    ManifestFile::remove(m_path, entryId, &error);
    return error;
}

MivFileDataPtr ManifestArchiveRoot::createArchiveData(const MivArchNodePtr& node)
{
    if (!node)
        return nullptr;
    // The item receives this root as a shared pointer, so the root must already be owned by one.
    return MivFileData::makeItem<ManifestFileData>(
        node, std::static_pointer_cast<MivArchiveTreeRoot>(std::const_pointer_cast<MivFileData>(shared_from_this())));
}

QStringList ManifestArchiveRoot::journal() const
{
    plat::MutexLock lock(m_journalLock);
    return m_journal;
}

} // namespace mivtest
