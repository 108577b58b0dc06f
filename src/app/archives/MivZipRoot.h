#pragma once

#include "app/archives/MivArchiveTreeRoot.h"

// The root of a zip archive: the tree-backed root over libzip. Every
// listing reads the archive afresh with a reader of its own and closes it
// at once, so nothing holds the file open between operations. Writing into
// zip archives is not built: the root and its items refuse new entries and
// deletions with an error.
class MivZipRoot : public MivArchiveTreeRoot
{
public:
    static constexpr const char* kPrefix = "zip";

    MivZipRoot(const QString& path, const MivFileDataPtr& local, const MivFileDataPtr& remote,
               const std::shared_ptr<IMivArchivePasswordDelegate>& delegate);

    QString prefix() const override { return QString::fromLatin1(kPrefix); }
    QList<MivArchEntryPtr> resolveEntries(plat::Error* error) override;
    bool doCheckExists(const QString& entryId) override;
    MivFileDataPtr createArchiveData(const MivArchNodePtr& node) override;
    MivArchEntryPtr addOnCreateForRoot(const QString& parentId, const QString& fileName, const MivArchNodePtr& parent,
                                       const QString& linkPath, const MivFileDataPtr& source,
                                       const MivCopyContextPtr& context, plat::Error* error) override;
    plat::Error doRemove(const QString& entryId) override;

    bool deletable() const override { return false; }
    bool makeFileAllowed() const override { return false; }
    bool makeFolderAllowed() const override { return false; }
    bool copyAllowed() const override { return false; }

    // The local archive file read.
    QString archivePath() const { return m_path; }

private:
    plat::Error readOnlyError() const;

    const QString m_path;
};
