/*
 * Presents one entry of an archive's tree as a file item. It holds a node of the tree and a strong
 * reference to the root: dates, mode, size and link come from the node's record, while rights,
 * listing, creating and deleting are the root's business. The node can be exchanged, so
 * refreshContents() looks the entry up again by its id, and processEntryData() then copies folder,
 * link, size and hidden state from the record. Records of the class MivArchEntry are the program's
 * own placeholders, and no dates, mode or size are taken from them.
 */
#include "app/archives/MivArchiveTreeFile.h"

#include "FileData/MivFileDataHelpers.h"
#include "FileData/MivFileDataOpener.h"
#include "FileData/MivFileUtils.h"
#include "app/archives/MivArchiveTreeRoot.h"
#include "platform/Error.h"
#include "platform/Log.h"
#include "platform/Umask.h"

#include <sys/stat.h>

#include <typeinfo>

MivArchiveTreeFile::MivArchiveTreeFile(const MivArchNodePtr& node, const std::shared_ptr<MivArchiveTreeRoot>& root)
    : m_root(root)
    , m_node(node)
{
}

// Gives the item a shared owner from the start, which self() needs: shared_from_this() does not
// work on an object that no shared_ptr owns.
std::shared_ptr<MivArchiveTreeFile> MivArchiveTreeFile::create(const MivArchNodePtr& node,
                                                               const std::shared_ptr<MivArchiveTreeRoot>& root)
{
    return makeItem<MivArchiveTreeFile>(node, root);
}

std::shared_ptr<MivArchiveTreeFile> MivArchiveTreeFile::self()
{
    return std::static_pointer_cast<MivArchiveTreeFile>(shared_from_this());
}

// Take one copy and use it throughout a method, since refreshNode() may exchange the field between
// two reads.
MivArchNodePtr MivArchiveTreeFile::entry() const { return readField(&MivArchiveTreeFile::m_node); }

void MivArchiveTreeFile::leftOutBelow(MivSkippedEntries& into) const
{
    if (const MivArchNodePtr node = entry(); node && m_root)
        m_root->leftOutBelow(node, into);
}

// Finds the node with the same id in the root's present tree. If there is none, the old node
// stays, so the item keeps its name and record.
void MivArchiveTreeFile::refreshNode()
{
    const MivArchNodePtr node = entry();
    if (!node || !m_root)
        return;
    const MivArchNodePtr found = m_root->lookupNode(node->entryId());
    if (found && found != node)
        writeField(&MivArchiveTreeFile::m_node, found);
    MIV_LOG_DEBUG(QStringLiteral("Refresh node for: %1").arg(node->entryId()));
}

void MivArchiveTreeFile::refresh() { refreshContents(true); }

// Brings the root up to date, finds the node again, then takes over the name and the record's
// data. With findNode false the item keeps the node it has and only reads it again.
void MivArchiveTreeFile::refreshContents(bool findNode)
{
    // The root comes first, because its refresh may rebuild the tree in which the node is looked
    // up below.
    if (m_root && !m_root->refreshed())
        m_root->refresh();
    MivArchNodePtr node = entry();
    if (node) {
        const MivArchEntryPtr record = node->entry();
        // Records of the format are found again after a rebuild; the
        // program's own placeholders have no place in a fresh tree.
        if (findNode && record && !dynamic_cast<const MivArchEntry*>(record.get())) {
            refreshNode();
            node = entry();
        }
        updateName(MivArchTree::resolveName(node->name(), true));
        // A node without a record counts as a folder; its size, link and hidden state stay as they
        // were.
        if (const MivArchEntryPtr current = node->entry())
            processEntryData(current);
        else
            m_folder.store(true);
    }
    initializeDataIcon();
    MivDefaultCopyFileData::refresh();
    MIV_LOG_DEBUG(QStringLiteral("REFRESH ARCH TREE FILE: %1").arg(description()));
}

// A name ending in "/" marks a folder whatever folder() says, so "docs/" is one. For a placeholder
// that is all that is read. For a record of the format, following a link may still overturn the
// answer.
void MivArchiveTreeFile::processEntryData(const MivArchEntryPtr& record)
{
    bool isFolder = record->name().endsWith(QLatin1Char('/'));
    if (!dynamic_cast<const MivArchEntry*>(record.get())) {
        isFolder = isFolder || record->folder();
        if (!isFolder)
            setSize(record->length());
        const QString target = record->linkPath();
        // A link whose text leads nowhere is a link still, never a file.
        m_link.store(MivArchTree::kindOf(*record) == MivArchTree::EntryKind::Link);
        // Also written when only the old path is filled, so an entry that is no longer a link
        // loses its former target.
        if (!target.isEmpty() || !linkPath().isEmpty())
            setLinkPath(target);
        if (!target.isEmpty() && m_root) {
            // A link to a folder is a folder.
            const MivArchNodePtr pointed = m_root->tree() ? m_root->tree()->resolveLinks(entry()) : nullptr;
            const MivArchEntryPtr pointedRecord = pointed ? pointed->entry() : nullptr;
            // Replaces what was found so far, because a link answers for its target. A target
            // counts as a folder by its flag, by a trailing "/" or by having a node that is not a
            // leaf. When the target is not found or has no record, the link is not a folder.
            isFolder =
                pointedRecord
                && (pointedRecord->folder() || !pointed->leaf() || pointedRecord->name().endsWith(QLatin1Char('/')));
        }
        m_hidden.store(record->hidden());
        permsUpdated();
    }
    // Stored once, after links have been followed, so readers do not see the interim answer.
    m_folder.store(isFolder);
    updateFolderSizeState();
    MIV_LOG_DEBUG(QStringLiteral("Processing Archive entry data: %1").arg(record->name()));
}

// Null makes the callers fall back to their answer for "not known": an invalid date, no mode, or a
// size of 0.
MivArchEntryPtr MivArchiveTreeFile::formatRecord() const
{
    const MivArchNodePtr node = entry();
    MivArchEntryPtr record = node ? node->entry() : nullptr;
    // The program's own placeholders record nothing of the archive's.
    if (!record || dynamic_cast<const MivArchEntry*>(record.get()))
        return nullptr;
    return record;
}

// A date set on the item itself wins over the one in the archive. creationDate(), posix() and
// physicalSize() keep the same order.
QDateTime MivArchiveTreeFile::modificationDate() const
{
    const QDateTime set = MivDefaultCopyFileData::modificationDate();
    if (set.isValid())
        return set;
    const MivArchEntryPtr record = formatRecord();
    return record ? record->date() : QDateTime();
}

QDateTime MivArchiveTreeFile::creationDate() const
{
    const QDateTime set = MivDefaultCopyFileData::creationDate();
    if (set.isValid())
        return set;
    const MivArchEntryPtr record = formatRecord();
    return record ? record->createDate() : QDateTime();
}

// Tests whether a mode is there, not its value, so a mode of 0 set on the item is kept and does
// not fall through to the record.
std::optional<qint64> MivArchiveTreeFile::posix() const
{
    if (const std::optional<qint64> set = MivDefaultCopyFileData::posix())
        return set;
    const MivArchEntryPtr record = formatRecord();
    return record ? std::optional<qint64>(qint64(record->permsx())) : std::nullopt;
}

// Here 0 means that no size was set, so the record's length is used instead. Folders answer 0,
// whether known by their flag or by a trailing "/".
qint64 MivArchiveTreeFile::physicalSize() const
{
    if (const qint64 set = MivDefaultCopyFileData::physicalSize())
        return set;
    const MivArchEntryPtr record = formatRecord();
    if (!record || record->folder() || record->name().endsWith(QLatin1Char('/')))
        return 0;
    return record->length();
}

// With a record this is the entry's id, the same text refreshNode() looks nodes up by; a node
// without one has just its name to offer.
QString MivArchiveTreeFile::fileName() const
{
    const MivArchNodePtr node = entry();
    if (!node)
        return QString();
    return node->entry() ? node->entryId() : node->name();
}

QString MivArchiveTreeFile::sourcePath() const { return fileName(); }

QString MivArchiveTreeFile::displayInfo() const
{
    if (!m_root)
        return QStringLiteral("");
    return QStringLiteral("%1/%2").arg(m_root->displayInfo(), realPath());
}

QString MivArchiveTreeFile::pathKey() const { return m_root ? m_root->pathKey() + realPath() : realPath(); }

QString MivArchiveTreeFile::description() const { return QStringLiteral("[AFD:%1] %2").arg(hash()).arg(displayInfo()); }

quint64 MivArchiveTreeFile::hash() const
{
    const MivArchNodePtr node = entry();
    return node ? quint64(node->hash()) : MivDefaultCopyFileData::hash();
}

// Items are compared through their nodes, so two item objects need not be the same to be equal.
// hash() is taken from the node too and has to stay in step with this.
bool MivArchiveTreeFile::isEqual(const MivFileData* other) const
{
    if (other == this)
        return true;
    const auto* file = dynamic_cast<const MivArchiveTreeFile*>(other);
    if (!file)
        return false;
    const MivArchNodePtr mine = entry();
    const MivArchNodePtr theirs = file->entry();
    if (!mine || !theirs)
        return !mine && !theirs;
    return mine->isEqual(*theirs);
}

// A node above that has no record, like a missing one, gives the root itself, so going up ends at
// the archive's own folder.
MivFileDataPtr MivArchiveTreeFile::parent() const
{
    const MivArchNodePtr node = entry();
    const MivArchNodePtr above = node ? node->parent() : nullptr;
    if (above && above->entry() && m_root)
        return m_root->createArchiveData(above);
    return m_root;
}

// The root counts as well: when it needs a refresh, so does this item, and listElementsToArray()
// then refreshes both.
bool MivArchiveTreeFile::refreshed() const
{
    return (!m_root || m_root->refreshed()) && MivDefaultCopyFileData::refreshed();
}

// These rights are those of the whole archive; the entry's own mode plays no part in them. An item
// without a root answers false to each.
bool MivArchiveTreeFile::readable() const { return m_root && m_root->readable(); }
bool MivArchiveTreeFile::writable() const { return m_root && m_root->writable(); }
bool MivArchiveTreeFile::deletable() const { return m_root && m_root->deletable(); }
bool MivArchiveTreeFile::makeFileAllowed() const { return m_root && m_root->makeFileAllowed(); }
bool MivArchiveTreeFile::makeFolderAllowed() const { return m_root && m_root->makeFolderAllowed(); }
bool MivArchiveTreeFile::copyAllowed() const { return m_root && m_root->copyAllowed(); }

bool MivArchiveTreeFile::exists() const { return m_root && m_root->checkExists(entry()); }

// Asks by the entry's id where exists() passes the node. A failure while asking is logged and
// counts as not there, so it does not reach the caller as an exception.
bool MivArchiveTreeFile::checkExistWithContext(const MivCopyContextPtr&)
{
    const MivArchNodePtr node = entry();
    if (!m_root || !node)
        return false;
    try {
        return m_root->doCheckExists(node->entryId());
    } catch (const std::exception& e) {
        MIV_LOG_ERROR(QStringLiteral("Error in %1: %2")
                          .arg(QStringLiteral("checkExistWithContext"), QString::fromUtf8(e.what())));
        return false;
    }
}

// Without a node or a root the item lists as an empty folder: the answer is true and the array
// stays as it was.
bool MivArchiveTreeFile::listElementsToArray(QList<MivFileDataPtr>& array, const MivListFilesParams& params,
                                             const MivFileCallback& callback, plat::Error*)
{
    if (!refreshed())
        refresh();
    const MivArchNodePtr node = entry();
    if (!node || !m_root)
        return true;
    return m_root->listElementsToArray(array, node, params, callback);
}

// The mode for a copy on disk: the file type is kept, the permissions are cut by the process's
// umask. With umask 022, a file of mode 0100666 becomes 0100644.
std::optional<qint64> MivArchiveTreeFile::posixForLocalCopy() const
{
    const std::optional<qint64> mode = posix();
    if (!mode)
        return mode;
    // The mask 0777 also drops the set-user-ID, set-group-ID and sticky bits, so 04755 leaves
    // 0755.
    qint64 permissions = *mode & 0777 & ~qint64(plat::processUmask());
    // The owner keeps full access to a folder, since a read-only one could not be filled with its
    // entries. With umask 022, 0555 becomes 0755.
    if (folder())
        permissions |= 0700;
    return (*mode & S_IFMT) | permissions;
}

MivFileDataPtr MivArchiveTreeFile::createChild(const QString& name, bool folder)
{
    return m_root ? m_root->createChildData(name, self(), folder) : nullptr;
}

// Without a root the answer is null and error stays unwritten, so a caller has to test the item
// too. The two folder forms below behave alike.
MivFileDataPtr MivArchiveTreeFile::makeFileWithName(const QString& name, plat::Error* error)
{
    return m_root ? m_root->createEntryWithParent(self(), name, false, QString(), nullptr, nullptr, error) : nullptr;
}

MivFileDataPtr MivArchiveTreeFile::makeFolderWithName(const QString& name, plat::Error* error)
{
    return m_root ? m_root->createEntryWithParent(self(), name, true, QString(), nullptr, nullptr, error) : nullptr;
}

MivFileDataPtr MivArchiveTreeFile::makeFolderWithName(const QString& name, const MivCopyContextPtr& context,
                                                      plat::Error* error)
{
    return m_root ? m_root->createEntryWithParent(self(), name, true, QString(), nullptr, context, error) : nullptr;
}

plat::Error MivArchiveTreeFile::remove() { return m_root ? m_root->deleteEntry(entry()) : plat::Error(); }

// entryForPath() may answer a placeholder for an entry the archive does not hold, so exists()
// decides; a link that leads nowhere gives null.
MivFileDataPtr MivArchiveTreeFile::resolveLink()
{
    const QString target = linkPath();
    if (target.isEmpty() || !m_root)
        return nullptr;
    const MivFileDataPtr item = m_root->entryForPath(target);
    return item && item->exists() ? item : nullptr;
}

// Reads the record directly and not the state copied by refresh(), so it needs no refresh first.
// Null when the record has no link path.
QString MivArchiveTreeFile::linkText()
{
    const MivArchNodePtr node = entry();
    const MivArchEntryPtr record = node ? node->entry() : nullptr;
    return record && !record->linkPath().isEmpty() ? record->linkText() : QString();
}

MivFileDataPtr MivArchiveTreeFile::createSymbolicLinkWithName(const QString& name, const QString& withDestinationPath,
                                                              const MivFileDataPtr& destinationData,
                                                              const MivCopyContextPtr& context, plat::Error* error)
{
    if (!destinationData || !m_root)
        return nullptr;
    return m_root->createLinkEntry(self(), name, withDestinationPath, destinationData, context, error);
}

// Blocking and unblocking must come in pairs, because the root hears of both. The last unblock may
// run the root's deferred close inside this very call.
void MivArchiveTreeFile::setBlocked(bool blocked)
{
    // An operation on any entry holds the whole archive open.
    if (m_root)
        m_root->setBlocked(blocked);
    MivDefaultCopyFileData::setBlocked(blocked);
}

// The opener is asked only when the item does not pass as an existing directory. There may be
// none, and then just the base's doOpen() runs.
bool MivArchiveTreeFile::doOpen()
{
    if (!MivFileUtils::isActiveExistDirectory(shared_from_this())) {
        if (const auto opener = MivFileDataHelpers::fileDataOpener())
            opener->openFile(shared_from_this(), MivFileDataOpener::kOperationOpen);
    }
    return MivDefaultCopyFileData::doOpen();
}
