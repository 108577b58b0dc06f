#pragma once

#include "app/archives/MivArchiveTreeRoot.h"

namespace mivtest {

// The root of a manifest archive (ManifestFile): the tree-backed root over a
// text file, for tests and the probe. It reads and writes the manifest at
// its path: the local archive, or the new archive's path.
class ManifestArchiveRoot : public MivArchiveTreeRoot
{
public:
    static constexpr const char* kPrefix = "mtest";

    ManifestArchiveRoot(const QString& path, const MivFileDataPtr& local, const MivFileDataPtr& remote,
                        const std::shared_ptr<IMivArchivePasswordDelegate>& delegate);

    QString prefix() const override { return QString::fromLatin1(kPrefix); }
    QList<MivArchEntryPtr> resolveEntries(plat::Error* error) override;
    bool doCheckExists(const QString& entryId) override;
    MivArchEntryPtr addOnCreateForRoot(const QString& parentId, const QString& fileName, const MivArchNodePtr& parent,
                                       const QString& linkPath, const MivFileDataPtr& source,
                                       const MivCopyContextPtr& context, plat::Error* error) override;
    plat::Error doRemove(const QString& entryId) override;
    MivFileDataPtr createArchiveData(const MivArchNodePtr& node) override;

    QString manifestPath() const { return m_path; }
    // Entries removed and written, for tests that follow the order.
    QStringList journal() const;

private:
    const QString m_path;
    mutable plat::Mutex m_journalLock;
    QStringList m_journal MIV_GUARDED_BY(m_journalLock);

public:
    // Entry ids whose removal fails, for tests of the first error; set
    // before the root is shared.
    QStringList refuseRemoving;
};

} // namespace mivtest
