/*
 * Moves an operation record through its sources and measures them. nextSource advances and hands
 * control to the owner through processCurrentFile; startProcessArchive puts an archive's top
 * entries in the place of the sources, and nextArchSource walks them and ends that phase. The
 * archive fields are shared between threads and guarded by m_mutex, which is released before the
 * owner or a plug-in is called. Size calculation passes the record itself as the delegate, so the
 * items found come back through sizeCalculatedForItem.
 */
#include "app/operations/MivFileOperationData.h"

#include "FileData/IMivPluginFileData.h"
#include "FileData/IMivRootFile.h"
#include "FileData/MivErrorPresenter.h"
#include "FileData/MivExec.h"
#include "FileData/MivFileData.h"
#include "FileData/MivFileDataManager.h"
#include "FileData/MivFileUtils.h"
#include "FileData/MivUrlFileData.h"
#include "app/archives/IMivArchiveFile.h"
#include "app/archives/IMivArchivePlugin.h"
#include "app/archives/IMivArchiveRoot.h"
#include "app/operations/IMivAsyncActionDelegate.h"
#include "app/operations/IMivOperationDelegate.h"
#include "app/operations/IMivOperationViewContext.h"
#include "app/operations/MivOperationText.h"
#include "app/operations/MivSkippedEntries.h"
#include "app/settings/MivContext.h"
#include "platform/Error.h"
#include "platform/Log.h"
#include "platform/SizeTotal.h"

namespace {

QString describe(const MivFileDataPtr& item) { return item ? item->description() : QStringLiteral("(null)"); }

// Returns null when the copy of the root does not offer IMivRootFile; the caller then leaves its
// sources as they are.
MivFileDataPtr defaultRemoteRoot(const MivFileDataPtr& sourceCtx)
{
    const MivFileDataPtr copy = MivFileDataManager::createCopyOfRootFor(sourceCtx);
    auto* root = dynamic_cast<IMivRootFile*>(copy.get());
    return root ? root->rootFile() : nullptr;
}

// One maker for the whole process. It is never empty, because setRemoteRootMaker puts the default
// in place of an empty one, so it can be called without a test.
struct RemoteRootMakerSlot
{
    plat::Mutex mutex;
    MivFileOperationData::RemoteRootMaker maker MIV_GUARDED_BY(mutex) = defaultRemoteRoot;
};

RemoteRootMakerSlot& remoteRootMakerSlot()
{
    static RemoteRootMakerSlot slot;
    return slot;
}

} // namespace

// Returns the maker that was in force, so a caller can put it back later. An empty argument
// restores the default.
MivFileOperationData::RemoteRootMaker MivFileOperationData::setRemoteRootMaker(RemoteRootMaker maker)
{
    if (!maker)
        maker = defaultRemoteRoot;
    RemoteRootMakerSlot& slot = remoteRootMakerSlot();
    plat::MutexLock lock(slot.mutex);
    std::swap(slot.maker, maker);
    return maker;
}

// --- Walking ---

void MivFileOperationData::reportCurrentPath(const QString& path, int stage)
{
    if (const auto receiver = asyncDelegate())
        receiver->didReceiveCurrentPath(path, 0, quint64(size()), 0, stage, shared_from_this());
}

// Goes on to the next source or archive entry and has the owner process it. False means that the
// record was finished after the advance.
bool MivFileOperationData::nextSource(bool clear)
{
    MIV_LOG_DEBUG(QStringLiteral("Next file operation source - clear: %1").arg(MivOperationText::boolText(clear)));
    // Comes before the archiveProcessing() test: when this call ends the archive's entries, the
    // operation's own index can move past the archive in the same step.
    nextArchSource();
    if (!archiveProcessing())
        ++m_currentSourceIndex;
    setOverwriteDestCtx(nullptr);
    // Read before processCurrentFile, which may carry the operation further, even to its end; the
    // result speaks of this advance alone.
    const bool done = finished();
    setDoAfterError(false);
    // Clearing sets a null name, so the next item goes by its own. Otherwise the name is kept and
    // its path reported again.
    if (clear)
        setDestName(QString());
    else
        reportCurrentPath(destPathBySourceComponent(), kStageRunning);
    MIV_LOG_DEBUG(QStringLiteral("Current file operation source: %1, path: %2")
                      .arg(describe(currentSource()), MivOperationText::loggablePath(sourcePath())));
    if (const auto owner = delegate())
        owner->processCurrentFile();
    return !done;
}

// Counts a skipped source as done, so progress still reaches the full size. The result is true on
// each path.
bool MivFileOperationData::skipSource(const MivFileDataPtr& source, const QString& currentPath)
{
    if (!asyncDelegate())
        return true;
    qint64 sourceSize = 0;
    if (source) {
        sourceSize = source->size();
        // Folders and items without a known size are measured first.
        if (sourceSize <= 0)
            sourceSize = source->exists() ? qint64(calculateSizeForData(source)) : 0;
    }
    // Added before the report below, so a delegate that reads the total there already sees the
    // skipped size. A negative size counts as 0.
    const qint64 newTotal = addToTotal(std::max<qint64>(sourceSize, 0));
    MIV_LOG_DEBUG(QStringLiteral("== COMPLETE SKIP - TOTAL VALUE: %1 - source size: %2").arg(newTotal).arg(sourceSize));
    reportCurrentPath(currentPath, kStageComplete);
    return true;
}

// False has two meanings, told apart by error: it is set for a missing archive or a failed
// listing, and left alone for an archive without entries. After true the owner has already been
// told to process the first entry, so the caller must not advance the record itself.
bool MivFileOperationData::startProcessArchive(const MivFileDataPtr& archive,
                                               const std::shared_ptr<IMivArchivePlugin>& withPlugin, plat::Error* error)
{
    if (!archive) {
        plat::Error::assign(error, MivErrorPresenter::makeFileOperationErrorWithCode(
                                       -43, MivOperationText::localized("The archive is missing.")));
        return false;
    }
    if (!archive->refreshed())
        archive->refresh();
    plat::Error listError;
    const QList<MivFileDataPtr> entries =
        archive->listElements(true, MivFileUtils::virtualSortCriterion(), MivFileCallback(), &listError);
    if (listError) {
        MIV_LOG_ERROR(QStringLiteral("Archive listing failed: %1").arg(listError.description()));
        plat::Error::assign(error, listError);
        return false;
    }
    // Without entries there is nothing to walk: the archive itself must not
    // become the step's source.
    if (entries.isEmpty())
        return false;
    {
        // The four fields change under one lock, so nextArchSource on another thread never sees
        // new entries with an old index.
        plat::MutexLock lock(m_mutex);
        m_fields.archSource = entries;
        m_fields.plugin = withPlugin;
        m_fields.archRoot = archive;
        m_fields.currentArchIndex = 0;
    }
    // Entries whose names are not safe are in no listing, nor are those no
    // copy can make (devices, FIFOs, hard links to files the archive lacks,
    // names an earlier entry holds, entries below a link): they are told
    // with what the copy leaves out, all of them, wherever they stand (the
    // steps' sources are the top entries only). Counted before the first
    // step starts, since the steps may run to the operation's end, and its
    // one message, on another thread before this returns.
    if (const auto* archiveRoot = dynamic_cast<const IMivArchiveRoot*>(archive.get())) {
        QStringList names;
        const qsizetype refused = archiveRoot->refusedEntries(&names);
        skippedEntries().add(MivSkippedEntries::Reason::UnsafeName, refused, names);
    }
    if (const auto* inArchive = dynamic_cast<const IMivArchiveFile*>(archive.get()))
        inArchive->leftOutBelow(skippedEntries());
    // Called with m_mutex released, since the owner may come back into nextSource, which takes it.
    if (const auto owner = delegate())
        owner->processCurrentFile();
    return true;
}

// Does nothing outside an archive. With three entries the index goes to 1 and 2 and the call
// returns; at 3 it equals the size, so the archive is closed and the entry list dropped.
void MivFileOperationData::nextArchSource()
{
    std::shared_ptr<IMivArchivePlugin> archivePlugin;
    MivFileDataPtr archive;
    {
        plat::MutexLock lock(m_mutex);
        if (!m_fields.archSource)
            return;
        ++m_fields.currentArchIndex;
        if (m_fields.currentArchIndex < m_fields.archSource->size())
            return;
        archivePlugin = m_fields.plugin.lock();
        archive = m_fields.archRoot;
    }
    // Runs on copies taken under the lock, so that closing, which may take long, does not hold
    // m_mutex. The plug-in is held weakly and may be gone by now.
    if (archivePlugin && archive) {
        closeContext(sourceContext());
        if (dynamic_cast<IMivPluginFileData*>(archive.get()))
            archivePlugin->closeFileData(archive, nullptr);
    }
    // Declared outside the locked block: the entries swapped into it are destroyed after the lock
    // is released.
    std::optional<QList<MivFileDataPtr>> entries;
    {
        plat::MutexLock lock(m_mutex);
        std::swap(entries, m_fields.archSource);
        m_fields.plugin.reset();
        std::swap(archive, m_fields.archRoot);
    }
}

// --- Sizes ---

quint64 MivFileOperationData::calculateSizeForOperationData()
{
    quint64 sum = 0;
    for (const MivFileDataPtr& item : source()) {
        // A cancel meanwhile finished the record: stop at the next source.
        if (finished())
            break;
        // Counted before the test, so an item that is missing or cannot be activated is in the
        // count but adds nothing to the size.
        ++m_itemsCount;
        if (item && item->activate() && item->exists())
            sum = plat::addSizes(sum, calculateSizeForData(item));
    }
    return sum;
}

// For an archive about to be unpacked this is the size of its content, not of the archive file.
// Once its entries are the sources, they are measured directly like other items.
quint64 MivFileOperationData::calculateSizeForData(const MivFileDataPtr& item)
{
    if (!item)
        return 0;
    const auto self = shared_from_this();
    if (!archiveProcessing() && operation() == kDecompress) {
        const auto context = MivContext::context();
        const auto archivePlugin = context ? context->resolveArchivePlugin(item) : nullptr;
        const MivFileDataPtr root = archivePlugin ? archivePlugin->goInside(item) : nullptr;
        // No plug-in for the item, or an archive that does not open, counts as 0.
        if (!root)
            return 0;
        const quint64 size = root->calculateSizeWithDelegate(self);
        if (dynamic_cast<IMivPluginFileData*>(root.get()))
            archivePlugin->closeFileData(root, nullptr);
        return size;
    }
    return item->calculateSizeWithDelegate(self);
}

void MivFileOperationData::sizeCalculatedForItem(const QString&, quint64, quint64, bool)
{
    ++m_itemsCount;
    // The view reads the count current when the block runs, so one block in
    // the main queue serves every report that comes before it runs: a large
    // folder does not flood the main thread. The record is held weakly so a
    // late report never keeps a closed operation alive.
    if (m_subjectUpdatePending.exchange(true))
        return;
    const std::weak_ptr<MivFileOperationData> weak = weak_from_this();
    MivExec::runOnMainThreadAsync([weak] {
        const auto self = weak.lock();
        if (!self)
            return;
        // Cleared before the count is read: a report that comes after the reading then posts a new
        // block. Cleared afterwards, an item counted in between could stay missing from the view.
        self->m_subjectUpdatePending.store(false);
        if (const auto view = self->viewContext())
            view->setSubjectString(MivOperationText::format(self->operationNameForPrepare(),
                                                            {QString::number(self->itemsCount())}));
    });
}

// Exchanges the network sources for the same items below a separate copy of their root. Nothing
// changes when the source context is not on a network or no root can be made.
void MivFileOperationData::copyDataFromContextToRemoteSources()
{
    const MivFileDataPtr context = sourceCtx();
    if (!context || !MivFileUtils::isNetworkFile(context))
        return;
    RemoteRootMaker maker;
    {
        RemoteRootMakerSlot& slot = remoteRootMakerSlot();
        plat::MutexLock lock(slot.mutex);
        // Copied out so that the call below runs without the lock; a maker may then call
        // setRemoteRootMaker itself.
        maker = slot.maker;
    }
    const MivFileDataPtr root = maker(context);
    if (!root)
        return;
    QList<MivFileDataPtr> moved;
    for (const MivFileDataPtr& item : source()) {
        MivFileDataPtr replacement;
        if (MivFileUtils::isNetworkFile(item))
            replacement = MivFileDataManager::moveData(root, item->savingKey());
        if (!replacement) {
            // An item that is not exchanged keeps its place, so the list keeps its length and
            // order and an index into the sources still means the same item.
            moved.append(item);
            continue;
        }
        // The replacement is looked up by its saving key, so whether it is a folder is carried
        // over from the original.
        if (auto* urlItem = dynamic_cast<MivUrlFileData*>(replacement.get()))
            urlItem->setFolder(item->folder());
        moved.append(replacement);
    }
    MIV_LOG_DEBUG(QStringLiteral("Sources moved to a copy of their root: %1").arg(describe(root)));
    setSource(moved);
}
