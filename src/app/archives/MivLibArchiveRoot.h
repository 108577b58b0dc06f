#pragma once

#include "app/archives/MivArchiveTreeRoot.h"
#include "app/archives/MivLibArchiveFormat.h"

// The root of an archive read through the archive library: the tree-backed
// root over MivLibArchiveReader. Every listing reads the archive afresh and
// closes it, so nothing holds the file open between operations. An archive
// the library refuses lists nothing, and the error (of the archive domain)
// is shown; it never ends the caller.
class MivLibArchiveRoot : public MivArchiveTreeRoot
{
public:
    MivLibArchiveRoot(const QString& path, const MivLibArchiveFormat& format, const MivFileDataPtr& local,
                      const MivFileDataPtr& remote, const std::shared_ptr<IMivArchivePasswordDelegate>& delegate);

    QString prefix() const override { return m_format.rootPrefix; }
    QList<MivArchEntryPtr> resolveEntries(plat::Error* error) override;
    bool doCheckExists(const QString& entryId) override;
    MivFileDataPtr createArchiveData(const MivArchNodePtr& node) override;
    MivArchEntryPtr addOnCreateForRoot(const QString& parentId, const QString& fileName, const MivArchNodePtr& parent,
                                       const QString& linkPath, const MivFileDataPtr& source,
                                       const MivCopyContextPtr& context, plat::Error* error) override;
    plat::Error doRemove(const QString& entryId) override;

    // Whether entries can be added and removed.
    bool modifiableArchive() const;
    bool writable() const override;
    bool deletable() const override;
    bool makeFileAllowed() const override;
    bool makeFolderAllowed() const override;
    bool copyAllowed() const override;

    // The local archive file read.
    QString archivePath() const { return m_path; }
    const MivLibArchiveFormat& format() const { return m_format; }

private:
    plat::Error readOnlyError() const;

    const QString m_path;
    const MivLibArchiveFormat m_format;
};
