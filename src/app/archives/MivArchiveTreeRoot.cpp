/*
 * Serves an archive's folders and files from an entry tree held in memory. A refresh on an empty
 * tree leads to reload, which asks resolveEntries for records, files them into a new tree and
 * swaps it in; listings and lookups then wrap that tree's nodes into items through
 * createArchiveData. Creating and deleting entries go through the hooks addOnCreateForRoot and
 * doRemove, followed by a new reading. The tree and the two side lists of a reading are shared
 * under m_objectLock, while the failure flag is atomic. A format has to hand over its side lists
 * before resolveEntries returns, because reload takes them right afterwards.
 */
#include "app/archives/MivArchiveTreeRoot.h"

#include <utility>

#include "FileData/MivErrorPresenter.h"
#include "FileData/MivExec.h"
#include "FileData/MivListFilesParams.h"
#include "app/archives/MivArchiveTreeFile.h"
#include "app/archives/MivVirtualArchEntry.h"
#include "platform/Log.h"
#include "platform/PathString.h"

#include <vector>

MivArchiveTreeRoot::MivArchiveTreeRoot(const MivFileDataPtr& local, const MivFileDataPtr& remote,
                                       const std::shared_ptr<IMivArchivePasswordDelegate>& delegate)
    : MivArchiveRoot(local, remote, delegate)
{
}

MivArchiveTreeRoot::~MivArchiveTreeRoot() = default;

std::shared_ptr<MivArchTree> MivArchiveTreeRoot::createTree() const { return std::make_shared<MivArchTree>(); }
QList<MivArchEntryPtr> MivArchiveTreeRoot::resolveEntries(plat::Error*) { return {}; }
// With this default deleteEntry does not reach doRemove: checkExists passes the answer on, so a
// format that can delete has to override both hooks.
bool MivArchiveTreeRoot::doCheckExists(const QString&) { return false; }

// The item keeps a shared pointer to this root, so the root lives at least as long as its items
// and must itself be owned by a shared_ptr. A null node gives a null item.
MivFileDataPtr MivArchiveTreeRoot::createArchiveData(const MivArchNodePtr& node)
{
    if (!node)
        return nullptr;
    const auto self = std::dynamic_pointer_cast<MivArchiveTreeRoot>(shared_from_this());
    return self ? MivArchiveTreeFile::create(node, self) : nullptr;
}

// Takes no lock of its own; the callers here hold m_objectLock while the parent's child list
// changes. Without a parent the node is attached to nothing and lives through whoever holds the
// pointer.
MivArchNodePtr MivArchiveTreeRoot::createNode(const QString& name, const MivArchNodePtr& parent,
                                              const MivArchEntryPtr& entry)
{
    auto node = std::make_shared<MivArchNode>(name);
    node->setEntry(entry);
    if (parent) {
        node->setParent(parent);
        parent->addChild(node);
    }
    return node;
}

// Null with no error set does not count as a failure: createEntryWithParent then goes on with a
// plain record of its own.
MivArchEntryPtr MivArchiveTreeRoot::addOnCreateForRoot(const QString&, const QString&, const MivArchNodePtr&,
                                                       const QString&, const MivFileDataPtr&, const MivCopyContextPtr&,
                                                       plat::Error*)
{
    return nullptr;
}

plat::Error MivArchiveTreeRoot::doRemove(const QString&) { return plat::Error(); }

// The returned pointer keeps that tree alive even if a reload swaps in another meanwhile. It is
// null before a tree was made and after onClose.
std::shared_ptr<MivArchTree> MivArchiveTreeRoot::tree() const
{
    plat::RecursiveMutexLock lock(m_objectLock);
    return m_tree;
}

qsizetype MivArchiveTreeRoot::refusedEntries(QStringList* names) const
{
    // Under the lock, as entries are filed into the tree in use.
    plat::RecursiveMutexLock lock(m_objectLock);
    if (!m_tree)
        return 0;
    if (names)
        names->append(m_tree->refusedNames());
    return m_tree->refusedCount();
}

void MivArchiveTreeRoot::leftOutBelow(MivSkippedEntries& into) const
{
    // tree() has released the lock again by the time the walk starts; the local pointer keeps this
    // tree from being freed under it.
    if (const std::shared_ptr<MivArchTree> current = tree())
        current->leftOutBelow(current->root(), into);
}

void MivArchiveTreeRoot::leftOutBelow(const MivArchNodePtr& node, MivSkippedEntries& into) const
{
    if (const std::shared_ptr<MivArchTree> current = tree())
        current->leftOutBelow(node, into);
}

// Parked here until reload moves it into the new tree. A second call before that replaces the
// first list instead of adding to it.
void MivArchiveTreeRoot::setLeftOutOfListing(QList<MivArchTree::LeftOut> leftOut)
{
    plat::RecursiveMutexLock lock(m_objectLock);
    m_readingLeftOut = std::move(leftOut);
}

// Looked up in reload by the address of the record, so the keys must be the very objects
// resolveEntries returns, not copies of them.
void MivArchiveTreeRoot::setSharedBytesOfListing(MivArchTree::SharedBytes shared)
{
    plat::RecursiveMutexLock lock(m_objectLock);
    m_readingShared = std::move(shared);
}

std::optional<quint64> MivArchiveTreeRoot::unpackedSize()
{
    // Read once at most: a root whose reading failed keeps an empty tree,
    // and reading it again would tell the failure again.
    if (!refreshed() && indexesEntries())
        refresh();
    // No value means the size is unknown, which callers must keep apart from 0, the answer for a
    // readable archive without files.
    const std::shared_ptr<MivArchTree> current = tree();
    if (!current || m_readFailed.load())
        return std::nullopt;
    // Iteratively: an archive's folders may nest as deep as its names go.
    quint64 total = 0;
    std::vector<MivArchNodePtr> pending{current->root()};
    while (!pending.empty()) {
        // Taken out by value before the pop, since pushing the children may move the vector's
        // storage.
        const MivArchNodePtr node = std::move(pending.back());
        pending.pop_back();
        // A node's own children: a link is counted as the link it is.
        for (const MivArchNodePtr& child : node->childrenNodes())
            pending.push_back(child);
        const MivArchEntryPtr record = node->entry();
        // Folders, links and nodes without a record add nothing. Files of 100 and 50 bytes beside
        // a link recorded with 7 bytes give 150.
        if (!record || record->folder() || !record->linkPath().isEmpty())
            continue;
        // A negative length stands for an unknown one. A single such file makes the whole sum
        // unknown, as a partial total would pass for the real size; it would also turn huge in the
        // unsigned cast below.
        if (record->length() < 0)
            return std::nullopt;
        total += quint64(record->length());
    }
    return total;
}

// Null for a null item and for one that is not a MivArchiveTreeFile; the creating methods take a
// null node as the top of the archive.
MivArchNodePtr MivArchiveTreeRoot::nodeOf(const MivFileDataPtr& item)
{
    const auto* file = dynamic_cast<const MivArchiveTreeFile*>(item.get());
    return file ? file->entry() : nullptr;
}

// --- Reading ---

void MivArchiveTreeRoot::reload()
{
    // The tree is rebuilt first because refresh() reads by itself only when the tree has nothing
    // below its root; calling refresh() alone would keep a filled tree as it is.
    reload(nullptr);
    refresh();
}

void MivArchiveTreeRoot::reload(const MivArchNodePtr&)
{
    plat::Error error;
    // Runs before the side lists are taken below, since it is what fills them, and without
    // m_objectLock held here, so a long reading does not stop readers.
    const QList<MivArchEntryPtr> entries = resolveEntries(&error);
    // Filed apart: readers go on with the tree they have until the new one
    // is complete.
    std::shared_ptr<MivArchTree> fresh = createTree();
    MivArchTree::SharedBytes shared;
    {
        plat::RecursiveMutexLock lock(m_objectLock);
        // Exchanged for empty lists, so a later reading that sets none does not inherit those of
        // this one.
        fresh->setLeftOut(std::exchange(m_readingLeftOut, {}));
        shared = std::exchange(m_readingShared, {});
    }
    for (const MivArchEntryPtr& entry : entries)
        fresh->addNodeForEntry(entry, shared.isEmpty() ? nullptr : shared.value(entry.get()));
    if (fresh->refusedCount() > 0)
        MIV_LOG_WARN(QStringLiteral("%1 entries of %2 were not shown: their names are not safe")
                         .arg(fresh->refusedCount())
                         .arg(description()));
    {
        plat::RecursiveMutexLock lock(m_objectLock);
        // From here on fresh names the old tree. Nodes fetched before this point belong to that
        // one and have to be looked up again.
        std::swap(m_tree, fresh);
    }
    // The old tree goes here, off the lock.
    fresh.reset();
    // Stored after the swap: on a failure the records read until then are in use, and this flag
    // tells that they may be incomplete. A later successful reading clears it.
    m_readFailed.store(bool(error));
    if (error) {
        MIV_LOG_ERROR(QStringLiteral("(%1) Error in %2: %3")
                          .arg(description(), QStringLiteral("reload"), error.localizedDescription()));
        // Judged by the gate of the thread that reads (a search's walk shows
        // nothing), then shown without waiting.
        MivErrorPresenter::presentAsyncError(error, false);
    }
}

// Finds without creating, unlike entryForPath, so null means that the tree in use has no such
// node.
MivArchNodePtr MivArchiveTreeRoot::lookupNode(const QString& path) const
{
    plat::RecursiveMutexLock lock(m_objectLock);
    return m_tree ? m_tree->lookup(path) : nullptr;
}

QList<MivArchNodePtr> MivArchiveTreeRoot::childrenNodes(const MivArchNodePtr& node) const
{
    plat::RecursiveMutexLock lock(m_objectLock);
    if (!node || !m_tree)
        return {};
    const MivArchEntryPtr entry = node->entry();
    if (entry && !entry->linkPath().isEmpty()) {
        // A link to a folder lists the folder it points to.
        if (const MivArchNodePtr target = m_tree->resolveLinks(node))
            return target->childrenNodes();
    }
    // Also reached by a link whose target is not found in the tree; it then shows its own
    // children.
    return node->childrenNodes();
}

// Appends to what the array already holds; a null forEntry stands for the top. With
// params.hidden() false, children a, b and c of which b is hidden add two items. The callback gets
// each added item in order, with no lock taken here still held, so it may call back into the root.
bool MivArchiveTreeRoot::listElementsToArray(QList<MivFileDataPtr>& array, const MivArchNodePtr& forEntry,
                                             const MivListFilesParams& params, const MivFileCallback& callback)
{
    MivArchNodePtr node = forEntry;
    if (!node) {
        plat::RecursiveMutexLock lock(m_objectLock);
        node = m_tree ? m_tree->root() : nullptr;
    }
    const QList<MivArchNodePtr> children = childrenNodes(node);
    array.reserve(array.size() + children.size());
    for (const MivArchNodePtr& child : children) {
        const MivFileDataPtr item = createArchiveData(child);
        if (!item || (!params.hidden() && item->hidden()))
            continue;
        array.append(item);
        if (callback)
            callback(item);
    }
    return true;
}

// A failed reading does not make the listing fail: reload shows the error and sets the flag, and
// what was read is listed.
bool MivArchiveTreeRoot::listElementsToArray(QList<MivFileDataPtr>& array, const MivListFilesParams& params,
                                             const MivFileCallback& callback, plat::Error*)
{
    if (!refreshed())
        refresh();
    return listElementsToArray(array, nullptr, params, callback);
}

void MivArchiveTreeRoot::refresh()
{
    bool empty = true;
    {
        plat::RecursiveMutexLock lock(m_objectLock);
        // A tree with nothing below its root counts as not read. One that has nodes is kept, so
        // picking up changes in the archive takes reload().
        empty = !m_tree || m_tree->root()->leaf();
    }
    if (empty)
        reload(nullptr);
    initializeDataIcon();
    MivArchiveRoot::refresh();
    MIV_LOG_DEBUG(QStringLiteral("REFRESH TREE ROOT: %1").arg(description()));
}

// An item from here does not prove that the archive holds the path, because the lookup may make
// the node. Ask checkExists for that.
MivFileDataPtr MivArchiveTreeRoot::entryForPath(const QString& path)
{
    MivArchNodePtr node;
    {
        plat::RecursiveMutexLock lock(m_objectLock);
        if (!m_tree)
            m_tree = createTree();
        node = m_tree->lookupWithCreate(path);
    }
    MIV_LOG_DEBUG(QStringLiteral("Get entry: %1").arg(path));
    return node ? createArchiveData(node) : nullptr;
}

bool MivArchiveTreeRoot::checkExists(const MivArchNodePtr& node)
{
    if (!local() || !node)
        return false;
    const MivArchEntryPtr entry = node->entry();
    // A synthesized entry exists in the tree alone, so asking the archive would deny it. A node
    // without a record falls through to the archive's own check.
    if (dynamic_cast<const MivVirtualArchEntry*>(entry.get()))
        return true;
    return doCheckExists(node->entryId());
}

// --- Creating ---

MivFileDataPtr MivArchiveTreeRoot::createChild(const QString& name, bool folder)
{
    return createChildData(name, nullptr, folder);
}

MivFileDataPtr MivArchiveTreeRoot::createChildData(const QString& path, const MivFileDataPtr& parent, bool folder)
{
    // Empty parts are dropped, so "a//b/" gives a and b. For "a/b/c.txt" with folder false, a and
    // b are made as folders and c.txt as a file, each under the item made before it. A path
    // without parts answers the parent itself.
    const QStringList components = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    MivFileDataPtr current = parent;
    for (qsizetype i = 0; i < components.size(); ++i) {
        current = doCreateChildData(components.at(i), current, i + 1 < components.size() || folder);
        if (!current)
            return nullptr;
    }
    return current;
}

// Writes nothing to the archive: the new node carries a synthesized record. Real entries are made
// by createEntryWithParent.
MivFileDataPtr MivArchiveTreeRoot::doCreateChildData(const QString& name, const MivFileDataPtr& parent, bool folder)
{
    // A name that came from another archive's listing is as hostile as one
    // read from this archive.
    if (!MivArchTree::isPlainComponent(name))
        return nullptr;
    const MivArchNodePtr parentNode = nodeOf(parent);
    const QString parentId = parentNode && parentNode->entry() ? parentNode->entryId() : QString();
    const QString joined = parentId.isEmpty() ? name : plat::PathString::appendingPathComponent(parentId, name);
    const QString entryName = resolveName(joined, !folder);
    MivArchNodePtr node;
    {
        plat::RecursiveMutexLock lock(m_objectLock);
        node = createNode(name, parentNode, std::make_shared<MivVirtualArchEntry>(entryName));
    }
    MIV_LOG_DEBUG(QStringLiteral("Do create archive child file: %1").arg(entryName));
    // Made before the reload, which builds its tree from the archive's records and so may not
    // contain this node; the item holds on to the node it was given.
    const MivFileDataPtr item = createArchiveData(node);
    if (item)
        reload(node);
    return item;
}

MivFileDataPtr MivArchiveTreeRoot::makeFileWithName(const QString& name, plat::Error* error)
{
    return createEntryWithParent(nullptr, name, false, QString(), nullptr, nullptr, error);
}

MivFileDataPtr MivArchiveTreeRoot::makeFolderWithName(const QString& name, plat::Error* error)
{
    return createEntryWithParent(nullptr, name, true, QString(), nullptr, nullptr, error);
}

MivFileDataPtr MivArchiveTreeRoot::makeFolderWithName(const QString& name, const MivCopyContextPtr& context,
                                                      plat::Error* error)
{
    return createEntryWithParent(nullptr, name, true, QString(), nullptr, context, error);
}

MivFileDataPtr MivArchiveTreeRoot::createEntryWithParent(const MivFileDataPtr& parent, const QString& name, bool folder,
                                                         const QString& linkPath, const MivFileDataPtr& source,
                                                         const MivCopyContextPtr& context, plat::Error* error)
{
    // The name is checked in its file form, even for a folder, so that whatever resolveName does
    // for folders cannot make a plain name fail. A refused name gives null without setting an
    // error.
    if (name.isEmpty() || !MivArchTree::isPlainComponent(resolveName(name, true)))
        return nullptr;
    const QString entryName = resolveName(name, !folder);
    const MivArchNodePtr parentNode = nodeOf(parent);
    const QString parentId = parentNode ? parentNode->entryId() : QString();
    plat::Error failure;
    // The hook gets an empty but non-null parent id for the top, whatever kind of empty string the
    // parent lookup left.
    MivArchEntryPtr record = addOnCreateForRoot(parentId.isNull() ? QStringLiteral("") : parentId, entryName,
                                                parentNode, linkPath, source, context, &failure);
    if (!record && failure) {
        // Nothing was written: no item stands for it.
        plat::Error::assign(error, failure);
        return nullptr;
    }
    if (!record)
        record = std::make_shared<MivArchEntry>(entryName);
    MivArchNodePtr made;
    {
        plat::RecursiveMutexLock lock(m_objectLock);
        // Placed in the tree in use before the reload. It serves as the fallback for the returned
        // item if the new tree yields no node.
        made = createNode(resolveName(name, true), parentNode, record);
    }
    reload(parentNode);
    // The reload has swapped the tree, so the entry is looked up again by its record's name;
    // handing out the earlier node would tie the item to the old tree.
    MivArchNodePtr found = lookupNode(record->name());
    if (!found) {
        plat::RecursiveMutexLock lock(m_objectLock);
        if (m_tree)
            found = m_tree->lookupWithCreate(record->name());
    }
    MIV_LOG_DEBUG(QStringLiteral("Looked Up Node: %1").arg(found ? found->entryId() : QString()));
    return createArchiveData(found ? found : made);
}

// The text travels as linkPath to addOnCreateForRoot. An empty text is refused with null and no
// error, since an empty linkPath marks an entry that is no link.
MivFileDataPtr MivArchiveTreeRoot::createLinkEntry(const MivFileDataPtr& parent, const QString& name,
                                                   const QString& text, const MivFileDataPtr& source,
                                                   const MivCopyContextPtr& context, plat::Error* error)
{
    if (text.isEmpty())
        return nullptr;
    // A link is an entry of its own even when it leads to a folder.
    return createEntryWithParent(parent, name, false, text, source, context, error);
}

MivFileDataPtr MivArchiveTreeRoot::createSymbolicLinkWithName(const QString& name, const QString& withDestinationPath,
                                                              const MivFileDataPtr& destinationData,
                                                              const MivCopyContextPtr& context, plat::Error* error)
{
    return createLinkEntry(nullptr, name, withDestinationPath, destinationData, context, error);
}

// --- Deleting ---

plat::Error MivArchiveTreeRoot::deleteEntry(const MivArchNodePtr& node)
{
    if (!node)
        return plat::Error();
    // Post-order without recursion: a node is taken once all its children
    // are gone.
    struct Step
    {
        MivArchNodePtr node;
        // Set once the node's children have been pushed above it; the next time it comes up, they
        // are done.
        bool expanded;
    };
    std::vector<Step> pending{{node, false}};
    bool removedAny = false;
    while (!pending.empty()) {
        // A reference into the vector: it must not be used after the pushes below, which may move
        // the storage. That is why the flag is set and the children are fetched first. For a
        // folder d with a and b the stack goes from d to d, a, b, and the nodes are removed as b,
        // a, d.
        Step& top = pending.back();
        if (!top.expanded) {
            top.expanded = true;
            const QList<MivArchNodePtr> children = top.node->childrenNodes();
            for (const MivArchNodePtr& child : children)
                pending.push_back({child, false});
            continue;
        }
        const MivArchNodePtr current = top.node;
        pending.pop_back();
        {
            // Locked for one node at a time and released before the archive is written, so readers
            // are not held up by doRemove.
            plat::RecursiveMutexLock lock(m_objectLock);
            if (m_tree)
                m_tree->removeNode(current);
        }
        // A synthesized folder is in the tree only: the archive has nothing
        // to remove for it.
        const MivArchEntryPtr record = current->entry();
        // The cast has to rule out synthesized entries itself, because checkExists answers true
        // for them.
        if (record && !dynamic_cast<const MivVirtualArchEntry*>(record.get()) && checkExists(current)) {
            const plat::Error error = doRemove(current->entryId());
            if (error) {
                // Entries removed earlier are gone from the archive although the deletion as a
                // whole failed, so the tree is read anew to match what is left.
                if (removedAny)
                    reload(node);
                return error;
            }
            removedAny = true;
        }
    }
    // One reading after the last removal instead of one per entry. It is left out when nothing was
    // removed from the archive or when the archive itself no longer exists.
    if (removedAny && exists())
        reload(node);
    return plat::Error();
}

// --- Capabilities ---

bool MivArchiveTreeRoot::deletable() const { return MivArchiveRoot::deletable() && !remote(); }
// These checks can narrow the base's answer but not widen it: a root with a remote answers false
// whatever the base allows.
bool MivArchiveTreeRoot::makeFileAllowed() const { return MivArchiveRoot::makeFileAllowed() && !remote(); }
bool MivArchiveTreeRoot::makeFolderAllowed() const { return MivArchiveRoot::makeFolderAllowed() && !remote(); }
bool MivArchiveTreeRoot::copyAllowed() const { return MivArchiveRoot::copyAllowed() && !remote(); }

void MivArchiveTreeRoot::onClose()
{
    MivArchiveRoot::onClose();
    // The caller already holds m_objectLock. Lookups afterwards find no tree and answer null or
    // empty, and a later refresh() would read the archive anew; a tree handed out by tree() stays
    // valid for its holder.
    m_tree.reset();
}
