#pragma once

#include "FileData/IMivLinkSupport.h"
#include "FileData/IMivRemovable.h"
#include "FileData/MivDefaultCopyFileData.h"
#include "app/archives/IMivArchiveFile.h"
#include "app/archives/MivArchNode.h"

#include <atomic>
#include <memory>

class MivArchiveTreeRoot;

// The item of one file or folder inside a tree-backed archive. It holds its
// node and asks its root for everything the archive decides; after the
// root rebuilt its tree the item finds its node again by entry id when it
// refreshes. Items inside an archive cannot be renamed.
class MivArchiveTreeFile : public MivDefaultCopyFileData,
                           public virtual IMivArchiveFile,
                           public virtual IMivRemovable,
                           public virtual IMivLinkSupport
{
public:
    MivArchiveTreeFile(const MivArchNodePtr& node, const std::shared_ptr<MivArchiveTreeRoot>& root);
    // Made and refreshed.
    static std::shared_ptr<MivArchiveTreeFile> create(const MivArchNodePtr& node,
                                                      const std::shared_ptr<MivArchiveTreeRoot>& root);

    MivArchNodePtr entry() const;
    void leftOutBelow(MivSkippedEntries& into) const override;
    std::shared_ptr<MivArchiveTreeRoot> root() const { return m_root; }

    void refreshNode();
    void refresh() override;
    virtual void processEntryData(const MivArchEntryPtr& entry);

    QString fileName() const;
    QString sourcePath() const override;
    QString displayInfo() const override;
    QString pathKey() const override;
    QString description() const override;
    quint64 hash() const override;
    bool isEqual(const MivFileData* other) const override;
    MivFileDataPtr parent() const override;
    bool refreshed() const override;

    // Read from the entry's record unless set on the item: copying them
    // into every item made a structure of its own for each row listed.
    QDateTime modificationDate() const override;
    QDateTime creationDate() const override;
    std::optional<qint64> posix() const override;
    qint64 physicalSize() const override;

    bool folder() const override { return m_folder.load(); }
    bool link() const override { return m_link.load(); }
    bool hidden() const override { return m_hidden.load(); }
    bool readable() const override;
    bool writable() const override;
    bool deletable() const override;
    bool makeFileAllowed() const override;
    bool makeFolderAllowed() const override;
    bool copyAllowed() const override;
    bool shouldRename() const override { return false; }
    bool renameAllowed() const override { return false; }
    bool exists() const override;
    bool checkExistWithContext(const MivCopyContextPtr& context) override;
    // The entry's mode as the archive toolkit's unpacking gives it: under
    // the umask, without set-id or sticky bits; a folder keeps its owner's
    // access, since its mode is set before its content is written.
    std::optional<qint64> posixForLocalCopy() const override;

    bool listElementsToArray(QList<MivFileDataPtr>& array, const MivListFilesParams& params,
                             const MivFileCallback& callback, plat::Error* errorRes) override;
    MivFileDataPtr createChild(const QString& name, bool folder) override;
    using MivDefaultCopyFileData::makeFolderWithName;
    MivFileDataPtr makeFileWithName(const QString& name, plat::Error* error) override;
    MivFileDataPtr makeFolderWithName(const QString& name, plat::Error* error) override;
    MivFileDataPtr makeFolderWithName(const QString& name, const MivCopyContextPtr& context,
                                      plat::Error* error) override;
    plat::Error remove() override;
    MivFileDataPtr resolveLink() override;
    QString linkText() override;
    MivFileDataPtr createSymbolicLinkWithName(const QString& name, const QString& withDestinationPath,
                                              const MivFileDataPtr& destinationData, const MivCopyContextPtr& context,
                                              plat::Error* error) override;
    void setBlocked(bool blocked) override;
    bool doOpen() override;

protected:
    // A new item's node comes from the tree in use: nothing to look up.
    void didCreate() override { refreshContents(false); }

private:
    void refreshContents(bool findNode);
    std::shared_ptr<MivArchiveTreeFile> self();
    // The node's record when the archive holds it; null for a placeholder.
    MivArchEntryPtr formatRecord() const;

    const std::shared_ptr<MivArchiveTreeRoot> m_root;
    MivArchNodePtr m_node MIV_GUARDED_BY(fieldLock());
    std::atomic<bool> m_folder{false};
    std::atomic<bool> m_link{false};
    std::atomic<bool> m_hidden{false};
};
