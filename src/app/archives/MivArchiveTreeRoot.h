#pragma once

#include "FileData/IMivLinkSupport.h"
#include "app/archives/MivArchTree.h"
#include "app/archives/MivArchiveRoot.h"

#include <QList>

#include <atomic>

class MivArchiveTreeFile;

// An archive root that keeps the archive's entries in an entry tree and
// serves the item interface from it: listing folders, finding entries by
// path, existence, creating files, folders and links, and deleting. The
// archive itself is read and written only through the hooks, which the
// format roots implement.
//
// The tree is rebuilt apart, off the lock, and swapped in under the root's
// object lock; every reader takes the lock just long enough to read the
// nodes it needs. Items hold their node and find it again by entry id after
// a rebuild.
class MivArchiveTreeRoot : public MivArchiveRoot, public virtual IMivLinkSupport
{
public:
    MivArchiveTreeRoot(const MivFileDataPtr& local, const MivFileDataPtr& remote,
                       const std::shared_ptr<IMivArchivePasswordDelegate>& delegate);
    ~MivArchiveTreeRoot() override;

    // --- Format hooks ---
    // A new, empty tree of the format.
    virtual std::shared_ptr<MivArchTree> createTree() const;
    // The archive's entry records, in its order; what was read before a
    // failure, with the error.
    virtual QList<MivArchEntryPtr> resolveEntries(plat::Error* error);
    virtual bool doCheckExists(const QString& entryId);
    // A new item of the format for the node.
    virtual MivFileDataPtr createArchiveData(const MivArchNodePtr& node);
    // A new node with the entry, added to the parent when there is one.
    virtual MivArchNodePtr createNode(const QString& name, const MivArchNodePtr& parent, const MivArchEntryPtr& entry);
    // Writes a new entry (parentId followed directly by fileName) and
    // answers its record; null when none was written.
    virtual MivArchEntryPtr addOnCreateForRoot(const QString& parentId, const QString& fileName,
                                               const MivArchNodePtr& parent, const QString& linkPath,
                                               const MivFileDataPtr& source, const MivCopyContextPtr& context,
                                               plat::Error* error);
    // Removes the entry from the archive; a null error on success.
    virtual plat::Error doRemove(const QString& entryId);

    static QString resolveName(const QString& name, bool isFile) { return MivArchTree::resolveName(name, isFile); }

    void reload() override;
    // Rebuilds the tree. The whole tree is read again whatever node is
    // given: a rebuild reads every record anyway.
    void reload(const MivArchNodePtr& node);
    MivArchNodePtr lookupNode(const QString& path) const;
    QList<MivArchNodePtr> childrenNodes(const MivArchNodePtr& node) const;
    bool listElementsToArray(QList<MivFileDataPtr>& array, const MivArchNodePtr& forEntry,
                             const MivListFilesParams& params, const MivFileCallback& callback);
    bool listElementsToArray(QList<MivFileDataPtr>& array, const MivListFilesParams& params,
                             const MivFileCallback& callback, plat::Error* errorRes) override;
    void refresh() override;
    MivFileDataPtr entryForPath(const QString& path) override;
    bool checkExists(const MivArchNodePtr& node);

    MivFileDataPtr createChild(const QString& name, bool folder) override;
    MivFileDataPtr createChildData(const QString& path, const MivFileDataPtr& parent, bool folder);
    MivFileDataPtr doCreateChildData(const QString& name, const MivFileDataPtr& parent, bool folder);
    using MivArchiveRoot::makeFolderWithName;
    MivFileDataPtr makeFileWithName(const QString& name, plat::Error* error) override;
    MivFileDataPtr makeFolderWithName(const QString& name, plat::Error* error) override;
    MivFileDataPtr makeFolderWithName(const QString& name, const MivCopyContextPtr& context,
                                      plat::Error* error) override;
    MivFileDataPtr createEntryWithParent(const MivFileDataPtr& parent, const QString& name, bool folder,
                                         const QString& linkPath, const MivFileDataPtr& source,
                                         const MivCopyContextPtr& context, plat::Error* error = nullptr);
    // A link entry under the parent (the top for null) holding the text as
    // given, never what it leads to; null, with the error, when none was
    // written.
    MivFileDataPtr createLinkEntry(const MivFileDataPtr& parent, const QString& name, const QString& text,
                                   const MivFileDataPtr& source, const MivCopyContextPtr& context, plat::Error* error);
    // Children first, deepest first; the first error stops and is answered.
    plat::Error deleteEntry(const MivArchNodePtr& node);

    // --- IMivLinkSupport: links are made at the top as in any folder; the
    // top itself is no link. ---
    MivFileDataPtr resolveLink() override { return nullptr; }
    MivFileDataPtr createSymbolicLinkWithName(const QString& name, const QString& withDestinationPath,
                                              const MivFileDataPtr& destinationData, const MivCopyContextPtr& context,
                                              plat::Error* error) override;

    // Archives opened from a remote file system are read-only.
    bool deletable() const override;
    bool makeFileAllowed() const override;
    bool makeFolderAllowed() const override;
    bool copyAllowed() const override;

    // The tree in use (for tests and the probe).
    std::shared_ptr<MivArchTree> tree() const;

    bool readFailed() const override { return m_readFailed.load(); }
    qsizetype refusedEntries(QStringList* names) const override;
    void leftOutBelow(MivSkippedEntries& into) const override;
    void leftOutBelow(const MivArchNodePtr& node, MivSkippedEntries& into) const;
    // The sum of the files' recorded lengths; read first when the format
    // lists its entries without unpacking them (indexesEntries), else known
    // only once the archive was read.
    std::optional<quint64> unpackedSize() override;
    // Whether the format lists its entries from an index of its own, so
    // reading them costs little beside unpacking.
    virtual bool indexesEntries() const { return false; }

protected:
    void onClose() override MIV_REQUIRES(m_objectLock);

private:
    static MivArchNodePtr nodeOf(const MivFileDataPtr& item);

    std::shared_ptr<MivArchTree> m_tree MIV_GUARDED_BY(m_objectLock);
    std::atomic<bool> m_readFailed{false};
    // What the reading in progress filed nowhere, for the tree it makes.
    QList<MivArchTree::LeftOut> m_readingLeftOut MIV_GUARDED_BY(m_objectLock);
    // The entries of the reading in progress whose bytes are another's
    // (hard links), with the entry each names.
    MivArchTree::SharedBytes m_readingShared MIV_GUARDED_BY(m_objectLock);

protected:
    // For resolveEntries: the entries it read but gives no record, with why.
    void setLeftOutOfListing(QList<MivArchTree::LeftOut> leftOut);
    // For resolveEntries: the entries that share another's bytes, each with
    // the entry it names; they are filed only where that one is.
    void setSharedBytesOfListing(MivArchTree::SharedBytes shared);
};
