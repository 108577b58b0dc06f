#pragma once

#include "app/archives/MivArchiveTreeRoot.h"

#include <atomic>

class MivZipWriter;

// The root of a zip archive: the tree-backed root over libzip. Every
// listing reads the archive afresh with a reader of its own and closes it
// at once, so nothing holds the file open between operations.
//
// Writes go through a MivZipWriter: the operation's, kept in its copy
// context and committed when it closes the context, or one of their own
// for changes made outside an operation, committed at once. A commit
// rewrites the archive beside the old one and renames it over it, and the
// tree is read again afterwards. A new archive is not written until its
// first commit; one left without entries is written empty when its root
// closes. Archives opened from a server are read-only.
class MivZipRoot : public MivArchiveTreeRoot
{
public:
    static constexpr const char* kPrefix = "zip";
    // The compression level of new entries when the archive gives none.
    static constexpr int kDefaultLevel = 9;

    MivZipRoot(const QString& path, const MivFileDataPtr& local, const MivFileDataPtr& remote,
               const std::shared_ptr<IMivArchivePasswordDelegate>& delegate);
    // A new archive at the path; level < 0 takes kDefaultLevel.
    MivZipRoot(const QString& path, const std::shared_ptr<IMivArchivePasswordDelegate>& delegate, int level);

    QString prefix() const override { return QString::fromLatin1(kPrefix); }
    // An archive with encrypted entries asks its delegate for the password
    // when it is first read; the password found right reads them.
    QList<MivArchEntryPtr> resolveEntries(plat::Error* error) override;
    // The central directory lists every entry with its length.
    bool indexesEntries() const override { return true; }
    // Opens the first encrypted entry with the password and reads into it;
    // throws when the archive refuses it.
    void processPassword(const QString& password) override;
    bool doCheckExists(const QString& entryId) override;
    MivFileDataPtr createArchiveData(const MivArchNodePtr& node) override;
    MivArchEntryPtr addOnCreateForRoot(const QString& parentId, const QString& fileName, const MivArchNodePtr& parent,
                                       const QString& linkPath, const MivFileDataPtr& source,
                                       const MivCopyContextPtr& context, plat::Error* error) override;
    // Commits the removal at once; libzip's error when it fails.
    plat::Error doRemove(const QString& entryId) override;
    // Removes the node's entry and every entry below it in one commit.
    plat::Error removeSubtree(const MivArchNodePtr& node);
    // Commits the operation's writer of the archive; a failure is shown.
    void closeContext(const MivCopyContextPtr& context) override;

    // The local archive file read and written.
    QString archivePath() const { return m_path; }
    // The compression level of new entries: that of the archive's first
    // file entry (0 when it is stored), else the one the root was made
    // with.
    int level() const { return m_level.load(); }
    // Null when the archive may be changed, else the error why not.
    bool checkWritable(plat::Error* error) const;
    // The operation's writer of the archive (one of its own without a
    // context).
    std::shared_ptr<MivZipWriter> writerForContext(const MivCopyContextPtr& context);
    // Commits the writer's changes and reads the archive again.
    bool commit(const std::shared_ptr<MivZipWriter>& writer, plat::Error* error);

protected:
    void onClose() override MIV_REQUIRES(m_objectLock);

private:
    plat::Error commitNow(const std::function<void(MivZipWriter&)>& change);

    const QString m_path;
    // A new archive not written yet.
    std::atomic<bool> m_fresh{false};
    std::atomic<bool> m_levelFromArchive{false};
    std::atomic<bool> m_passwordAsked{false};
    std::atomic<int> m_level{kDefaultLevel};
};
