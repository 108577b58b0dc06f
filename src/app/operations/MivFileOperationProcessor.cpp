#include "app/operations/MivFileOperationProcessor.h"

#include "FileData/Formatters/MivFileSizeFormatter.h"
#include "FileData/IMivCopyFile.h"
#include "FileData/IMivLinkSupport.h"
#include "FileData/IMivPluginFileData.h"
#include "FileData/IMivRemovable.h"
#include "FileData/IMivVolumeProvider.h"
#include "FileData/MivErrorPresenter.h"
#include "FileData/MivExec.h"
#include "FileData/MivFileData.h"
#include "FileData/MivFileDataManager.h"
#include "FileData/MivFileUtils.h"
#include "FileData/Transfer/MivCopyContext.h"
#include "app/alerts/MivAlert.h"
#include "app/alerts/MivAlertUtils.h"
#include "app/archives/IMivArchiveFile.h"
#include "app/archives/IMivArchivePlugin.h"
#include "app/archives/IMivArchiveRoot.h"
#include "app/archives/IMivDecompressPlugin.h"
#include "app/operations/MivCopyFileStreamProcessor.h"
#include "app/operations/MivFileOperationData.h"
#include "app/operations/MivFileOperationStatusKeys.h"
#include "app/operations/MivFileProcessingData.h"
#include "app/operations/MivItemFailure.h"
#include "app/operations/MivLinkText.h"
#include "app/operations/MivOperationText.h"
#include "app/operations/MivOverwriteActionWindowController.h"
#include "app/operations/MivSkippedEntries.h"
#include "app/operations/MivStagedUnpack.h"
#include "app/settings/MivContext.h"
#include "platform/ConcurrentQueue.h"
#include "platform/Error.h"
#include "platform/EventLoop.h"
#include "platform/FileState.h"
#include "platform/LocalFileOperation.h"
#include "platform/Log.h"
#include "platform/Path.h"
#include "platform/PathString.h"
#include "platform/PosixError.h"

#include <QDateTime>
#include <QScopeGuard>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <exception>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

using MivOperationText::localized;
using MivOperationText::loggablePath;

namespace {

constexpr int kUserInitiatedQos = 25;

double secondsNow() { return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0; }

QString joinPath(const QString& folder, const QString& name)
{
    return plat::PathString::appendingPathComponent(folder, name);
}

// Whether the failure is a full disk (or a used-up quota).
bool isDiskFull(const plat::Error& error)
{
    for (std::optional<plat::Error> e = error; e; e = e->underlyingError()) {
        if (e->domain() == QLatin1String(plat::kPosixErrorDomain) && (e->code() == ENOSPC || e->code() == EDQUOT))
            return true;
        if (e->domain() == QLatin1String(plat::kFileErrorDomain)
            && e->code() == plat::fileerr::FileWriteOutOfSpaceError)
            return true;
    }
    return false;
}

// A full disk said in words, naming the file it stopped at.
plat::Error diskFullError(const plat::Error& error)
{
    QString path;
    for (std::optional<plat::Error> e = error; e && path.isEmpty(); e = e->underlyingError())
        path = e->userInfo().value(QLatin1String(plat::kFilePathErrorKey)).toString();
    const QString text = path.isEmpty()
                             ? localized("The disk is full: the operation stopped.")
                             : localized("“%@” could not be written: the disk is full. The operation stopped.")
                                   .replace(QLatin1String("%@"), path);
    return MivErrorPresenter::makeFileOperationErrorWithCode(plat::osstatus::dskFulErr, text)
        .withUnderlyingError(error);
}

// Whether the local folder can hold an entry of the name: the system takes
// no name longer than NAME_MAX bytes and no path of PATH_MAX bytes or more.
bool fitsLocalPath(const QString& folder, const QString& name)
{
    const qsizetype nameLength = plat::Path::toNative(name).size();
    return nameLength <= NAME_MAX && plat::Path::toNative(folder).size() + 1 + nameLength < PATH_MAX;
}

// Whether the item is a link itself, whatever it leads to.
bool isLinkEntry(const MivFileDataPtr& item)
{
    if (item->isLocalFile()) {
        struct stat info;
        return plat::Path::lstat(item->sourcePath(), &info) == 0 && S_ISLNK(info.st_mode);
    }
    return item->link();
}

MivConflictPolicy::Target targetOfItem(const MivFileDataPtr& item, bool exists)
{
    if (!exists)
        return MivConflictPolicy::Target::Absent;
    if (item->link())
        return MivConflictPolicy::Target::Link;
    return item->folder() ? MivConflictPolicy::Target::Folder : MivConflictPolicy::Target::File;
}

} // namespace

std::shared_ptr<MivFileOperationProcessor> MivFileOperationProcessor::create(const std::shared_ptr<MivFileOperationData>& operation)
{
    std::shared_ptr<MivFileOperationProcessor> processor(new MivFileOperationProcessor(operation));
    processor->m_copyProcessor = MivCopyFileStreamProcessor::create(processor);
    return processor;
}

MivFileOperationProcessor::MivFileOperationProcessor(const std::shared_ptr<MivFileOperationData>& operation)
    : m_merge(operation && operation->mergeFolders()),
      m_processorQueue(MivExec::createConcurrentDispatchQueueWithNameQos(kQueueLabel, kUserInitiatedQos)),
      m_operation(operation), m_currentPath(QStringLiteral(""))
{
}

MivFileOperationProcessor::~MivFileOperationProcessor() = default;

MivFileDataPtr MivFileOperationProcessor::currentSource() const
{
    plat::MutexLock lock(m_mutex);
    return m_currentSource;
}

QString MivFileOperationProcessor::currentPath() const
{
    plat::MutexLock lock(m_mutex);
    return m_currentPath;
}

qint32 MivFileOperationProcessor::processWithCallback(const std::shared_ptr<IMivFileOperationCallback>& callback,
                                                      quint32 flags)
{
    m_callback = callback;
    m_flags = flags;
    MIV_LOG_DEBUG(QStringLiteral("----->>> Execute FILE OPERATION PROCESSOR with flags: %1").arg(flags));
    // The queued run keeps the processor alive until it has reported.
    auto self = shared_from_this();
    m_processorQueue->async([self] {
        if (!self->m_cancelled.load())
            self->runAsync();
    });
    return 0;
}

void MivFileOperationProcessor::cancel()
{
    MIV_LOG_DEBUG(QStringLiteral("----->>> Cancel FILE OPERATION PROCESSOR"));
    m_cancelled.store(true);
    m_copyProcessor->cancel();
}

void MivFileOperationProcessor::runAsync()
{
    callback(MivFileOperationData::kStagePreparing, 0);
    bool result = true;
    try {
        const auto record = operation();
        if (record && !record->archiveProcessing() && record->operation() == MivFileOperationData::kDecompress) {
            result = processForCompressOperation(record, record->currentSource());
        } else {
            result = processForSource(record ? record->currentSource() : nullptr);
        }
    } catch (const std::exception& exception) {
        MIV_LOG_ERROR(QStringLiteral("[processor] Error: %1").arg(QString::fromUtf8(exception.what())));
        MivErrorPresenter::presentAsyncError(MivErrorPresenter::makeErrorWithException(exception), false);
    }
    if (result)
        cleanMovedSourceFiles();
    MIV_LOG_DEBUG(QStringLiteral("----->>> Execute FILE OPERATION PROCESSOR done with result: %1 - reexecute by override: %2")
                      .arg(MivOperationText::boolText(result), MivOperationText::boolText(m_reexecuteByOverride)));
    if (!m_reexecuteByOverride) {
        QVariantMap dictionary;
        dictionary.insert(QLatin1String(kFSOperationThroughputKey), 0.0);
        dictionary.insert(QLatin1String(kFSOperationBytesCompleteKey), 0.0);
        dictionary.insert(QLatin1String(kFSOperationTotalBytesKey), double(m_currentLength));
        dictionary.insert(QLatin1String(kFSOperationMessageKey), currentPath());
        // A cancelled run ends like a cancelled local step.
        localReportStatus(MivFileOperationData::kStageComplete, m_cancelled.load() ? plat::osstatus::userCanceledErr : 0, dictionary);
    }
}

bool MivFileOperationProcessor::processForCompressOperation(const std::shared_ptr<MivFileOperationData>& record,
                                                             const MivFileDataPtr& archive)
{
    const QString archiveName = archive ? archive->name() : QString();
    const auto context = MivContext::context();
    const auto plugin = context && archive ? context->resolveArchivePlugin(archive) : nullptr;
    // Nothing to unpack is said once, and the archive itself is never
    // copied instead (an archive that gave no entries used to be).
    if (!plugin) {
        presentUnpackError(localized("“%@” cannot be unpacked: it is in no archive format this program reads.")
                               .replace(QLatin1String("%@"), archiveName));
        return false;
    }
    // Opened once: its entries are copied out where the plug-in cannot
    // unpack by itself.
    const MivFileDataPtr root = plugin->goInside(archive);
    if (!root) {
        presentUnpackError(localized("“%@” cannot be unpacked: it cannot be opened as an archive.")
                               .replace(QLatin1String("%@"), archiveName));
        return false;
    }
    const auto closeRoot = [&] {
        if (dynamic_cast<IMivPluginFileData*>(root.get()))
            plugin->closeFileData(root, nullptr);
    };
    auto* archiveRoot = dynamic_cast<IMivArchiveRoot*>(root.get());
    if (archiveRoot && !roomForUnpacking(record, *archiveRoot, archiveName)) {
        closeRoot();
        return false;
    }
    auto* unpacker = dynamic_cast<IMivDecompressPlugin*>(plugin.get());
    if (const MivFileDataPtr target = unpacker ? unpackTarget(record) : nullptr) {
        MIV_LOG_DEBUG(QStringLiteral("Unpacking by the plug-in into: %1").arg(loggablePath(target->realPath())));
        // What the plug-in leaves out counts only when its unpacking stands:
        // declined, the entries are copied one by one and judged again.
        m_pluginSkipped = std::make_unique<MivSkippedEntries>();
        QStringList madeTops;
        const MivStagedUnpack::Outcome outcome = MivStagedUnpack::unpack(*unpacker, archive, root, target, shared_from_this(), &madeTops);
        const std::unique_ptr<MivSkippedEntries> pluginSkipped = std::move(m_pluginSkipped);
        if (outcome != MivStagedUnpack::Outcome::Declined) {
            closeRoot();
            if (outcome == MivStagedUnpack::Outcome::Failed)
                return false;
            record->skippedEntries().addAll(*pluginSkipped);
            // Nothing made: what was left out is told, else that there was
            // nothing to unpack, as for an archive that lists no entry.
            if (outcome == MivStagedUnpack::Outcome::Empty) {
                if (pluginSkipped->count() == 0)
                    presentUnpackError(localized("“%@” is empty: there is nothing to unpack.")
                                           .replace(QLatin1String("%@"), archiveName));
                return false;
            }
            // What the operation made, for those who wait on it: a failed
            // unpacking names nothing.
            // The names it made, too: a caller that waits for the unpacking
            // need not read the archive again to learn its top.
            if (const MivCopyContextPtr destContext = record->destContext()) {
                destContext->setValue(QStringLiteral("destination"), QVariant::fromValue(target));
                destContext->setValue(QStringLiteral("unpackedTops"), madeTops);
            }
            return true;
        }
    }
    // The archive's entries become the operation's sources, copied out one
    // by one as later steps.
    plat::Error error;
    if (record->startProcessArchive(root, plugin, &error)) {
        // The entries' steps carry the operation on: this step's completion
        // would move it past the first entry.
        m_reexecuteByOverride = true;
        return false;
    }
    // No entry to copy: those left out are told, else that there was
    // nothing to unpack. Asked before the root closes, which drops its tree.
    MivSkippedEntries leftOut;
    QStringList names;
    if (archiveRoot)
        leftOut.add(MivSkippedEntries::Reason::UnsafeName, archiveRoot->refusedEntries(&names), names);
    if (const auto* inArchive = dynamic_cast<const IMivArchiveFile*>(root.get()))
        inArchive->leftOutBelow(leftOut);
    closeRoot();
    if (error) {
        MivErrorPresenter::presentAsyncError(error, false);
    } else if (archiveRoot && archiveRoot->readFailed()) {
        // The reading told why already.
    } else if (leftOut.count() > 0) {
        record->skippedEntries().addAll(leftOut);
    } else {
        presentUnpackError(
            localized("“%@” is empty: there is nothing to unpack.").replace(QLatin1String("%@"), archiveName));
    }
    return false;
}

bool MivFileOperationProcessor::roomForUnpacking(const std::shared_ptr<MivFileOperationData>& record,
                                                 IMivArchiveRoot& root, const QString& archiveName)
{
    const MivFileDataPtr dest = record->dest();
    auto* volumes = dynamic_cast<IMivVolumeProvider*>(dest.get());
    if (!volumes || !dest->isLocalFile())
        return true;
    const std::optional<quint64> total = root.unpackedSize();
    const std::shared_ptr<IMivVolumeInfo> volume = total ? volumes->resolveVolumeInfo() : nullptr;
    const qint64 available = volume ? volume->fileSystemAvailableSize() : -1;
    if (!total || available < 0 || *total <= quint64(available))
        return true;
    MIV_LOG_INFO(QStringLiteral("%1 unpacks to %2 bytes, %3 are free at %4")
                     .arg(archiveName)
                     .arg(*total)
                     .arg(available)
                     .arg(loggablePath(dest->realPath())));
    const QString question =
        localized("“%1” unpacks to %2, more than the %3 free at the destination. Unpack it anyway?")
            .arg(archiveName,
                 MivFileSizeFormatter::convertSize(qint64(std::min<quint64>(*total, quint64(INT64_MAX))), 4),
                 MivFileSizeFormatter::convertSize(available, 4));
    const int answer = MivAlertUtils::runYesNoAlertDefaultingToNo(
        question, localized("Unpacking stops at the first file that finds the disk full."));
    return answer == MivAlert::kFirstButtonReturn;
}

void MivFileOperationProcessor::presentUnpackError(const QString& text)
{
    MivErrorPresenter::presentAsyncError(MivErrorPresenter::makeFileOperationErrorWithCode(kUnpackFailedCode, text),
                                         false);
}

MivFileDataPtr MivFileOperationProcessor::unpackTarget(const std::shared_ptr<MivFileOperationData>& record)
{
    const MivFileDataPtr dest = record->dest();
    if (!dest || !dest->isLocalFile())
        return nullptr;
    const QString name = record->destName();
    if (name.isEmpty())
        return dest;
    const MivFileDataPtr made = dest->makeFolderWithName(name, nullptr);
    return made ? made : dest;
}

bool MivFileOperationProcessor::processForSource(const MivFileDataPtr& source)
{
    const auto record = operation();
    if (!source || !record)
        return false;
    plat::Error error;
    const bool result = processItem(source, record->dest(), record->destName(), source, &error);
    // What the archive holds below the source and no copy makes is told
    // with what the copy left out, once: a step run again is told then. An
    // unpacking copying the archive's top entries told it for the whole
    // archive as it began.
    const auto* inArchive = dynamic_cast<const IMivArchiveFile*>(source.get());
    if (inArchive && !m_reexecuteByOverride && !record->archiveProcessing()
        && !dynamic_cast<const IMivArchiveFile*>(record->dest().get()))
        inArchive->leftOutBelow(record->skippedEntries());
    if (error && isDiskFull(error) && !record->group()) {
        // Every later file would find the disk full as well: the whole
        // operation stops here, with this one error. The part of a split
        // command stops below, with the command's other parts.
        MivErrorPresenter::presentAsyncError(diskFullError(error), false);
        record->cancel();
        return false;
    }
    // Told once: the destination that cannot be written or the server that
    // went stops the operation, another failure asks whether to go on.
    if (error && MivItemFailure::settleAndWait(record, error) == MivItemFailure::Decision::Stop) {
        record->cancel();
        return false;
    }
    return result;
}

bool MivFileOperationProcessor::processItem(MivFileDataPtr source, const MivFileDataPtr& destFolder, QString name,
                                            const MivFileDataPtr& rootSource, plat::Error* error)
{
    const auto record = operation();
    if (m_cancelled.load() || !record || !destFolder)
        return false;
    source->refresh();
    if (name.isNull())
        name = plat::PathString::lastPathComponent(source->sourcePath());
    // A name that is no single name would put the copy beside or above the
    // target: the item is left out, the rest goes on. A name from outside (a
    // server, an archive) must not carry line breaks either; the user's own
    // local names may. (Each isLocalFile() is a cross-cast through the
    // items' virtual bases: asked once here, not at every test below, as it
    // is a good part of a small file's own step when many are packed.)
    const bool sourceLocal = source->isLocalFile();
    const bool destLocal = destFolder->isLocalFile();
    const bool localToLocal = sourceLocal && destLocal;
    if (localToLocal ? !plat::LocalFileOperation::isSingleName(name) : plat::LocalFileOperation::isHostileName(name)) {
        MIV_LOG_WARN(QStringLiteral("Skipping an item with a name that is no single name: %1 in %2")
                         .arg(loggablePath(name), loggablePath(source->sourcePath())));
        MivErrorPresenter::presentAsyncError(
            MivErrorPresenter::errorFromStatus(plat::osstatus::bdNamErr,
                                               localized("The name \"%@\" cannot be used in the destination folder")
                                                   .replace(QLatin1String("%@"), name)),
            false);
        return true;
    }

    // Names and paths the local file system cannot hold: the entry is left
    // out and told with the others at the end (it used to vanish unsaid).
    if (!sourceLocal && destLocal && !fitsLocalPath(destFolder->realPath(), name)) {
        MIV_LOG_WARN(
            QStringLiteral("Leaving out an item whose path is too long: %1").arg(loggablePath(source->sourcePath())));
        record->skippedEntries().add(MivSkippedEntries::Reason::PathTooLong, source->sourcePath());
        return true;
    }

    const MivFileDataPtr given = source;
    // A local link packed into an archive goes in as a link with its own
    // text, wherever it leads: packing never reads what a link points to,
    // so a link out of the packed folder (pw -> /etc/passwd) never puts
    // that file's bytes into the archive.
    QString relativePath;
    if (source->link() && sourceLocal && dynamic_cast<const IMivArchiveFile*>(destFolder.get())) {
        errno = 0;
        const QByteArray text = plat::Path::readLink(source->sourcePath());
        if (text.isEmpty()) {
            const plat::Error linkError =
                plat::errorFromErrno(errno ? errno : EINVAL, plat::FileAccess::Reading, source->sourcePath());
            MIV_LOG_WARN(QStringLiteral("A link that cannot be read is not packed: %1")
                             .arg(linkError.localizedDescription()));
            MivErrorPresenter::presentAsyncError(linkError, false);
            return true;
        }
        relativePath = plat::Path::fromNative(text);
    } else {
        bool refused = false;
        relativePath = relativePathForSource(&source, destFolder, rootSource, &refused);
        if (refused) {
            MIV_LOG_WARN(QStringLiteral("Leaving out a link that leads outside the destination: %1")
                             .arg(loggablePath(given->sourcePath())));
            record->skippedEntries().add(MivSkippedEntries::Reason::LinkLeavesFolder, given->sourcePath());
            return true;
        }
    }
    // A link copied as what it points to (it leads out of the copied tree)
    // whose folder holds the link, or is being copied that way further up,
    // would be copied into itself without end (an archive of six entries
    // nested copies of itself until the paths grew too long): it is left
    // out with an error, the rest goes on.
    const bool followed = source != given && source->folder();
    if (followed && leadsBackInto(given, source)) {
        MIV_LOG_WARN(QStringLiteral("Skipping a link that leads back into itself: %1")
                         .arg(loggablePath(given->sourcePath())));
        MivErrorPresenter::presentAsyncError(
            MivErrorPresenter::makeFileOperationErrorWithCode(
                -34, localized("The link \"%@\" leads to a folder that holds it and is not copied")
                         .replace(QLatin1String("%@"), name)),
            false);
        return true;
    }
    if (followed)
        m_followedFolders.append(source->pathKey());
    const auto unfollow = qScopeGuard([this, followed] {
        if (followed)
            m_followedFolders.removeLast();
    });
    {
        plat::MutexLock lock(m_mutex);
        m_currentPath = joinPath(destFolder->realPath(), name);
        m_currentSource = source;
    }
    const bool isFolder = source->folder();
    const MivFileDataPtr destItem = destFolder->createChild(name, isFolder);
    const bool destExists = destItem && record->destExists(destItem);
    MIV_LOG_DEBUG(QStringLiteral("<==> PROCESS PATH: %1 (%2)")
                      .arg(loggablePath(currentPath()), isFolder ? QStringLiteral("FOLDER") : QStringLiteral("FILE")));

    m_reexecuteByOverride = false;
    bool result = false;
    if (processOverride(source, destItem, destFolder, name, rootSource, destExists, error, &result))
        return result;

    writeContexts(source, destFolder, destItem);
    // A followed link stands in for the given item: its own answer counts.
    const bool bothLocal =
        !record->compressOperation() && (source == given ? sourceLocal : source->isLocalFile()) && destLocal;
    const bool delegate = record->mergeFolders() ? !(destExists && isFolder) : !(destExists && m_merge && isFolder);

    if (!relativePath.isNull()) {
        processSymlink(source, relativePath, destFolder, name, destExists, error);
        return true;
    }
    if (delegate && bothLocal)
        return processLocalOperation(source, destFolder, name, false, error);
    // A local folder into a local folder of its name: the whole merge is one
    // local operation, which asks this processor about every taken name.
    if (isFolder && destExists && bothLocal && !source->link())
        return processLocalOperation(source, destFolder, name, true, error);
    if (isFolder) {
        bool folderResult = true;
        if (processFolder(source, destItem, destFolder, name, destExists, rootSource, &folderResult, error))
            return folderResult;
        return true;
    }
    return processFile(source, destItem, error);
}

void MivFileOperationProcessor::writeContexts(const MivFileDataPtr& source, const MivFileDataPtr& destFolder,
                                              const MivFileDataPtr& destItem)
{
    const auto record = operation();
    plat::MutexLock lock(m_mutex);
    const MivCopyContextPtr sourceContext = record->sourceContext();
    const MivCopyContextPtr destContext = record->destContext();
    const QString objectKey = QLatin1String(MivFileOperationData::kContextObjectKey);
    if (sourceContext)
        sourceContext->setValue(objectKey, QVariant::fromValue(source));
    if (destContext) {
        destContext->setValue(objectKey, QVariant::fromValue(destFolder));
        if (!destContext->value(QStringLiteral("destination")).isValid())
            destContext->setValue(QStringLiteral("destination"), QVariant::fromValue(destItem));
    }
    if (record->localAction()) {
        if (sourceContext)
            sourceContext->setValue(QStringLiteral("local"), QStringLiteral("local"));
        if (destContext)
            destContext->setValue(QStringLiteral("local"), QStringLiteral("local"));
    }
}

QString MivFileOperationProcessor::relativePathForSource(MivFileDataPtr* source, const MivFileDataPtr& destFolder,
                                                         const MivFileDataPtr& rootSource, bool* refused)
{
    *refused = false;
    // Asked of every item: the cast, through the items' virtual bases, only
    // of a link.
    if (!(*source)->link())
        return QString();
    const auto linkSupport = std::dynamic_pointer_cast<IMivLinkSupport>(*source);
    if (!linkSupport)
        return QString();
    const bool makesLinks = std::dynamic_pointer_cast<IMivLinkSupport>(destFolder) != nullptr;
    if (makesLinks && !(*source)->isLocalFile()) {
        // From outside (an archive, a server) a link keeps its text as it
        // was stored, a link to a folder included, when that text leads to
        // a place inside the destination; one that would lead out of it is
        // left out, and told with the operation's other left-out entries.
        const QString text = linkSupport->linkText();
        if (!text.isNull()) {
            if (MivLinkText::staysInside(text, m_depth))
                return text;
            *refused = true;
            return QString();
        }
    }
    const MivFileDataPtr target = linkSupport->resolveLink();
    if (!target) {
        // A link from outside that leads nowhere there has nothing to copy
        // as its content (read as a file it held nothing, and failed with
        // "ends after 0 of its bytes"): it is left out like one leading out.
        *refused = !(*source)->isLocalFile();
        return QString();
    }
    if (!makesLinks) {
        *source = target;
        return QString();
    }
    // A local tree: a link to an item inside the copied tree is made with
    // the way there from the link's own folder; one to an item outside it is
    // copied as what it points to.
    const QString relPath =
        MivLinkText::relativeInside(linkFolderPath(*source, rootSource), target->realPath(), rootSource->realPath());
    MIV_LOG_DEBUG(
        QStringLiteral("Link %1 to %2: %3")
            .arg(loggablePath((*source)->sourcePath()), loggablePath(target->realPath()), loggablePath(relPath)));
    if (relPath.isNull())
        *source = target;
    return relPath;
}

QString MivFileOperationProcessor::linkFolderPath(const MivFileDataPtr& link, const MivFileDataPtr& rootSource)
{
    // Measured from the copied tree's real place, as the target is: the
    // link's folder below the root, joined to where the root really is.
    const QString rootEntry = rootSource->sourcePath();
    const QString linkEntry = link->sourcePath();
    if (linkEntry == rootEntry)
        return QString();
    const QString below = MivFileUtils::resolveRelativePathTo(linkEntry, rootEntry);
    if (below.isNull())
        return QString();
    return plat::PathString::deletingLastPathComponent(joinPath(rootSource->realPath(), below));
}

bool MivFileOperationProcessor::leadsBackInto(const MivFileDataPtr& link, const MivFileDataPtr& target) const
{
    const QString targetKey = target->pathKey();
    if (targetKey.isEmpty())
        return false;
    const QString linkKey = link->pathKey();
    const QString inside = targetKey.endsWith(QLatin1Char('/')) ? targetKey : targetKey + QLatin1Char('/');
    return linkKey == targetKey || linkKey.startsWith(inside) || m_followedFolders.contains(targetKey);
}

bool MivFileOperationProcessor::processSymlink(const MivFileDataPtr& source, const QString& relativePath,
                                               const MivFileDataPtr& destFolder, const QString& name, bool destExists,
                                               plat::Error* error)
{
    const auto record = operation();
    if (destExists) {
        const auto existing = std::dynamic_pointer_cast<IMivRemovable>(destFolder->createChild(name, false));
        if (existing && existing->remove()) {
            if (error)
                *error = plat::Error();
            return false;
        }
    }
    const auto linkSupport = std::dynamic_pointer_cast<IMivLinkSupport>(destFolder);
    MIV_LOG_DEBUG(QStringLiteral("Create symlink for relative path: %1").arg(loggablePath(relativePath)));
    plat::Error linkError;
    const MivFileDataPtr link =
        linkSupport->createSymbolicLinkWithName(name, relativePath, source, record->destContext(), &linkError);
    if (linkError) {
        if (error)
            *error = linkError;
        return false;
    }
    if (const auto copyable = std::dynamic_pointer_cast<IMivCopyFile>(link); copyable && record->copyAttributes()) {
        plat::Error attributesError;
        if (!copyable->copyAttributes(source, record->copyFilePermissions(), record->destContext(), &attributesError))
            MIV_LOG_WARN(QStringLiteral("Warn when copy attrs: %1").arg(attributesError.localizedDescription()));
    }
    m_processed.append(source);
    return true;
}

bool MivFileOperationProcessor::processOverride(const MivFileDataPtr& source, const MivFileDataPtr& destItem,
                                                const MivFileDataPtr& destFolder, const QString& name,
                                                const MivFileDataPtr& rootSource, bool destExists, plat::Error* error,
                                                bool* result)
{
    using Outcome = MivConflictPolicy::Outcome;
    const auto record = operation();
    MivConflictPolicy::Question question;
    question.stage = MivConflictPolicy::Stage::Walk;
    question.option = record->option();
    question.target = targetOfItem(destItem, destExists);
    question.sourceIsFolder = source->folder();
    question.merging = m_merge;
    question.overwriteFlag = (m_flags & kOverwriteFlag) != 0;
    if (destExists)
        question.targetNewerOrSame =
            MivConflictPolicy::targetNewerOrSame(destItem->modificationDate(), source->modificationDate());
    const Outcome outcome = MivConflictPolicy::decide(question);
    // Nothing to settle, or the step's flag settled it unseen.
    if (outcome == Outcome::Write || outcome == Outcome::Merge || question.overwriteFlag)
        return false;
    MIV_LOG_DEBUG(QStringLiteral("Conflict for source - merge: %1, flags: %2, dest: %3, outcome: %4")
                      .arg(MivOperationText::boolText(m_merge))
                      .arg(m_flags)
                      .arg(loggablePath(currentPath()), QLatin1String(MivConflictPolicy::outcomeName(outcome))));
    record->setOverwriteDestCtx(destItem);
    switch (outcome) {
    case Outcome::Refuse:
        // The controller settles the conflict by the option and runs the
        // step again.
        callback(MivFileOperationData::kStageRunning, plat::osstatus::dupFNErr);
        m_reexecuteByOverride = true;
        *result = false;
        return true;
    case Outcome::Ask: {
        const qint64 previousOption = record->option();
        const bool previousMerge = record->mergeFolders();
        MIV_LOG_DEBUG(QStringLiteral("Showing overwrite dialog for path: %1").arg(loggablePath(currentPath())));
        const std::optional<OverwriteAnswer> answer = MivOverwriteActionWindowController::askEngine(record, currentPath());
        if (!answer || !MivConflictPolicy::answerSettles(answer->option)) {
            MIV_LOG_INFO(QStringLiteral("Overwrite question without an answer for %1: cancelled").arg(loggablePath(currentPath())));
            cancel();
            *result = false;
            return true;
        }
        MIV_LOG_DEBUG(QStringLiteral("Overwrite dialog closed with option: %1").arg(answer->option));
        record->setOption(answer->option);
        if (!previousMerge)
            record->setMergeFolders(answer->merge);
        *result = processItem(source, destFolder, name, rootSource, error);
        if (!answer->forAll) {
            record->setOption(previousOption);
            record->setMergeFolders(previousMerge);
        }
        return true;
    }
    case Outcome::Replace: {
        // A local step below settles the name again by the option: where
        // its first run would not replace (overwrite older), it is told that
        // the name was met.
        MivConflictPolicy::Question step;
        step.option = question.option;
        if (MivConflictPolicy::decide(step) != Outcome::Replace)
            record->setDoAfterError(true);
        return false;
    }
    case Outcome::Skip:
        *result = true;
        notifySkipComplete(source);
        return true;
    case Outcome::Rename:
        *result = processItem(source, destFolder, MivConflictPolicy::renamedName(name), rootSource, error);
        return true;
    default:
        return false;
    }
}

void MivFileOperationProcessor::notifySkipComplete(const MivFileDataPtr& source)
{
    if (const auto record = operation())
        record->skipSource(source, currentPath());
}

bool MivFileOperationProcessor::processFolder(const MivFileDataPtr& source, const MivFileDataPtr& destItem,
                                              const MivFileDataPtr& destFolder, const QString& name, bool destExists,
                                              const MivFileDataPtr& rootSource, bool* result, plat::Error* error)
{
    const auto record = operation();
    MivFileDataPtr newFolder;
    plat::Error folderError;
    if (destExists && isLinkEntry(destItem)) {
        // A link holds the name, and the walk got here to write: the folder
        // takes the link's place. The walk never goes into a link it did not
        // make, so nothing lands where a link leads.
        MIV_LOG_DEBUG(QStringLiteral("Replacing a link by a folder: %1").arg(loggablePath(currentPath())));
        plat::Error removeError;
        if (destItem->isLocalFile()) {
            // The link itself, never to the trash.
            if (::unlink(plat::Path::toNative(destItem->sourcePath()).constData()) != 0)
                removeError = plat::errorFromErrno(errno, plat::FileAccess::Writing, destItem->sourcePath());
        } else if (const auto removable = std::dynamic_pointer_cast<IMivRemovable>(destItem)) {
            removeError = removable->remove();
        } else {
            removeError = MivErrorPresenter::makeFileOperationErrorWithCode(
                -48, localized("Cannot create folder %@").replace(QLatin1String("%@"), name));
        }
        if (!processResult(removeError, error)) {
            *result = false;
            return true;
        }
        destExists = false;
    }
    if (destExists) {
        MIV_LOG_DEBUG(QStringLiteral("Destination folder exists - doesn't create folder: %1").arg(loggablePath(currentPath())));
        newFolder = destItem;
    } else {
        try {
            if (const auto maker = std::dynamic_pointer_cast<IMivCopyFile>(destFolder))
                newFolder = maker->makeFolderWithName(name, record->destContext(), &folderError);
            else
                newFolder = destFolder->makeFolderWithName(name, &folderError);
            if (const auto copyable = std::dynamic_pointer_cast<IMivCopyFile>(newFolder); copyable && record->copyAttributes()) {
                plat::Error attributesError;
                if (!copyable->copyAttributes(source, record->copyFilePermissions(), record->destContext(), &attributesError))
                    MIV_LOG_WARN(QStringLiteral("Warn when copy attrs: %1").arg(attributesError.localizedDescription()));
            }
        } catch (const std::exception& exception) {
            MIV_LOG_ERROR(QStringLiteral("Error: %1").arg(QString::fromUtf8(exception.what())));
            folderError = MivErrorPresenter::makeErrorWithException(exception);
        }
        if (!newFolder && !folderError)
            folderError = MivErrorPresenter::makeFileOperationErrorWithCode(-34, localized("Cannot create folder %@").replace(QLatin1String("%@"), name));
    }
    *result = processResult(folderError, error);
    if (!*result)
        return true;
    if (record->recursive()) {
        plat::Error childError;
        bool childResult = true;
        ++m_depth;
        const auto up = qScopeGuard([this] { --m_depth; });
        if (processChildren(source, rootSource, newFolder, &childError, &childResult)) {
            // The child's error goes up whatever the result: it is all that
            // tells why the folder's copy stopped.
            const bool noError = processResult(childError, error);
            *result = childResult && noError;
            return true;
        }
    }
    m_processed.append(source);
    return false;
}

bool MivFileOperationProcessor::processChildren(const MivFileDataPtr& sourceFolder, const MivFileDataPtr& rootSource,
                                                const MivFileDataPtr& destFolder, plat::Error* error, bool* result)
{
    plat::Error listError;
    const QList<MivFileDataPtr> children =
        sourceFolder->listElements(true, MivFileUtils::virtualSortCriterion(), MivFileCallback(), &listError);
    if (!processResult(listError, error)) {
        *result = true;
        return true;
    }
    plat::Error pending;
    for (const MivFileDataPtr& child : children) {
        if (m_cancelled.load()) {
            MIV_LOG_DEBUG(QStringLiteral("process files cancelled on file: %1").arg(loggablePath(child->sourcePath())));
            *result = false;
            return true;
        }
        plat::Error childError;
        if (processItem(child, destFolder, QString(), rootSource, &childError)) {
            if (childError)
                pending = childError;
            continue;
        }
        *result = processResult(childError ? childError : pending, error);
        return true;
    }
    return false;
}

bool MivFileOperationProcessor::processResult(const plat::Error& found, plat::Error* error)
{
    if (!found)
        return true;
    if (error)
        *error = found;
    else
        MivErrorPresenter::presentAsyncError(found, false);
    return false;
}

bool MivFileOperationProcessor::processFile(const MivFileDataPtr& source, const MivFileDataPtr& destItem, plat::Error* error)
{
    const auto record = operation();
    // A line per file is debug only: at info level each one cost a local
    // time conversion (two reads of the time zone file's status), a format
    // and a write, a good part of a small file's step when packing; a
    // failure still logs its own line, the operation its start and end.
    MIV_LOG_DEBUG(
        QStringLiteral("Copy '%1' to '%2'").arg(loggablePath(source->realPath()), loggablePath(destItem->realPath())));
    // Whether the destination was there before this copy: a failed move may
    // remove only what it made itself, never a file the user already had.
    const bool existedBefore = destItem->exists();
    // A local source's look before its copy: a move removes it only while
    // it is still so. The copier fails on a change while it reads; this
    // sees one made after (an append right after the file was closed).
    struct stat sourceBefore;
    const bool sourceLooked = record->operation() == MivFileOperationData::kMove && source->isLocalFile()
                              && plat::Path::stat(source->realPath(), &sourceBefore) == 0;
    quint64 copyFlags = 0;
    if (record->copyAttributes())
        copyFlags |= MivCopyFileStreamProcessor::kCopyAttributesFlag;
    if (record->copyFilePermissions())
        copyFlags |= MivCopyFileStreamProcessor::kCopyPermissionsFlag;
    plat::Error copyError;
    // Entries an archive's hard links give one file's bytes stay one file
    // with several names, as the archive's own unpacking makes them.
    const auto* inArchive = dynamic_cast<const IMivArchiveFile*>(source.get());
    const QString sharedBytes = inArchive && destItem->isLocalFile() ? inArchive->sharedBytesKey() : QString();
    // The entry itself: a link the destination holds there is replaced,
    // never followed (its real path is where it leads).
    const bool linked = record->hardLinkedCopies().linkTo(sharedBytes, destItem->sourcePath());
    const qint64 length = linked ? std::max<qint64>(source->size(), 0)
                                 : m_copyProcessor->copy(source, destItem, record->sourceContext(),
                                                         record->destContext(), copyFlags, &copyError);
    if (!linked && length >= 0 && !copyError && !sharedBytes.isEmpty())
        record->hardLinkedCopies().wrote(sharedBytes, destItem->sourcePath());
    if (length >= 0) {
        m_currentLength += quint64(length);
        callback(MivFileOperationData::kStageRunning, 0);
    }
    if (copyError && error)
        *error = copyError;
    if (length >= 0 && destItem->isLocalFile()) {
        struct stat folder;
        const QString folderPath = plat::PathString::deletingLastPathComponent(destItem->realPath());
        if (plat::Path::stat(folderPath, &folder) == 0)
            m_durability.wrote(folder.st_dev, plat::Path::toNative(folderPath));
    }
    if (record->operation() == MivFileOperationData::kMove) {
        destItem->refresh();
        if (length >= 0 && destItem->exists()) {
            // The source goes only once its copy is on disk.
            if (const int err = m_durability.flush()) {
                const plat::Error flushError = plat::errorFromErrno(err, plat::FileAccess::Writing, destItem->realPath());
                MIV_LOG_ERROR(QStringLiteral("The moved copy could not be flushed; the source stays: %1").arg(flushError.localizedDescription()));
                if (error)
                    *error = flushError;
                return false;
            }
            plat::Durability::willRemoveSource(plat::Path::toNative(source->realPath()));
            struct stat sourceNow;
            if (sourceLooked && plat::Path::stat(source->realPath(), &sourceNow) == 0
                && !plat::sameFileState(sourceBefore, sourceNow)) {
                // Its copy holds what was read; both stay, the copy named,
                // so the user knows which place holds the change.
                const plat::Error kept = MivErrorPresenter::makeFileOperationErrorWithCode(
                    plat::osstatus::ioErr,
                    MivOperationText::format(
                        localized("“%@” changed after it was copied, so it stays where it was; an older copy is at “%@”."),
                        {source->realPath(), destItem->realPath()}));
                MIV_LOG_ERROR(kept.localizedDescription());
                if (error)
                    *error = kept;
                return false;
            }
            removeProcessedSource(source);
        } else if (!existedBefore && destItem->exists()) {
            removeProcessedSource(destItem);
        }
    }
    return length >= 0;
}

bool MivFileOperationProcessor::processLocalOperation(const MivFileDataPtr& source, const MivFileDataPtr& destFolder,
                                                      const QString& name, bool merge, plat::Error* error)
{
    const auto record = operation();
    MIV_LOG_DEBUG(QStringLiteral("Perform local files operation for source: %1").arg(loggablePath(source->realPath())));
    const auto data = std::make_shared<MivFileProcessingData>(source, destFolder, name, record);
    // The sub-tree's reports come on this worker's event loop, which the
    // worker turns until the final one: no other thread waits or is waited
    // for, and the record's cancel reaches the operation through fileOp.
    // A merge settles taken names by the option itself (on the operation's
    // worker, while this one waits), so it takes only the step's flag.
    const quint32 flags = merge ? (m_flags & kOverwriteFlag) | plat::LocalFileOperation::kMerge
                                : record->resolveFlagsForOverwriteOption();
    if (!record->prepareFileOperation())
        return processResult(record->errorForStatus(-50), error);
    if (merge) {
        const std::weak_ptr<MivFileOperationProcessor> weak = weak_from_this();
        record->setFileOperationConflictHandler([weak](const plat::LocalFileOperation::Conflict& conflict) {
            const auto self = weak.lock();
            return self ? self->resolveConflict(conflict)
                        : plat::LocalFileOperation::Resolution{plat::LocalFileOperation::Resolution::Cancel, QString()};
        });
    }
    // The entry itself, not what a link points to: links stay links.
    const qint32 status = record->performFileOperationForSource(source->sourcePath(), destFolder->realPath(), name, flags,
                                                                shared_from_this(), 0.25, data);
    if (!processResult(record->errorForStatus(status), error))
        return false;
    plat::EventLoop::current()->runUntil([&data] { return data->complete(); },
                                         plat::EventLoop::Clock::time_point::max());
    record->releaseFileOperation();
    if (data->status() == plat::osstatus::userCanceledErr)
        m_cancelled.store(true);
    if (data->status() == 0 && record->operation() == MivFileOperationData::kMove)
        return true;
    // The error was reported to the delegate through the record already.
    return data->status() == 0;
}

plat::LocalFileOperation::Resolution MivFileOperationProcessor::resolveConflict(const plat::LocalFileOperation::Conflict& conflict)
{
    using Resolution = plat::LocalFileOperation::Resolution;
    const auto record = operation();
    if (!record || m_cancelled.load())
        return {Resolution::Cancel, QString()};
    MivConflictPolicy::Question question;
    question.stage = MivConflictPolicy::Stage::MergeEntry;
    question.target = MivConflictPolicy::targetFor(conflict.targetInfo.st_mode);
    question.sourceIsFolder = S_ISDIR(conflict.sourceInfo.st_mode);
    question.targetNewerOrSame = MivConflictPolicy::targetNewerOrSame(conflict.targetInfo.st_mtim, conflict.sourceInfo.st_mtim);
    question.merging = true;
    question.overwriteFlag = (m_flags & kOverwriteFlag) != 0;
    // The step's flag settles every name unseen.
    if (question.overwriteFlag)
        return resolutionFor(MivConflictPolicy::decide(question), conflict, nullptr);
    question.option = record->option();
    {
        plat::MutexLock lock(m_mutex);
        m_currentPath = conflict.target;
        question.renamedBefore = !m_renamedTo.isEmpty() && m_renamedTo == conflict.target;
    }
    const MivConflictPolicy::Outcome outcome = MivConflictPolicy::decide(question);
    MIV_LOG_DEBUG(QStringLiteral("Conflict in a merge - flags: %1, dest: %2, outcome: %3")
                      .arg(m_flags)
                      .arg(loggablePath(conflict.target), QLatin1String(MivConflictPolicy::outcomeName(outcome))));
    // Only the overwrite question and the skip notice read items of the two
    // entries, as for an item of the walk: an answer settled by the option
    // alone makes none (each item looks its entry up and types it, for
    // every replaced file of a merge).
    if (outcome != MivConflictPolicy::Outcome::Ask && outcome != MivConflictPolicy::Outcome::Skip)
        return resolutionFor(outcome, conflict, nullptr);
    const MivFileDataPtr source = MivFileDataManager::makeLocalInstanceForURL(plat::Path::toFileQUrl(conflict.source), true, false);
    const MivFileDataPtr target = MivFileDataManager::makeLocalInstanceForURL(plat::Path::toFileQUrl(conflict.target), true, false);
    {
        plat::MutexLock lock(m_mutex);
        m_currentSource = source;
    }
    record->setOverwriteDestCtx(target);
    if (outcome != MivConflictPolicy::Outcome::Ask)
        return resolutionFor(outcome, conflict, source);
    const qint64 previousOption = question.option;
    MIV_LOG_DEBUG(QStringLiteral("Showing overwrite dialog for path: %1").arg(loggablePath(conflict.target)));
    const std::optional<OverwriteAnswer> answer = MivOverwriteActionWindowController::askEngine(record, conflict.target);
    if (!answer || !MivConflictPolicy::answerSettles(answer->option)) {
        MIV_LOG_INFO(QStringLiteral("Overwrite question without an answer for %1: cancelled").arg(loggablePath(conflict.target)));
        cancel();
        return {Resolution::Cancel, QString()};
    }
    MIV_LOG_DEBUG(QStringLiteral("Overwrite dialog closed with option: %1").arg(answer->option));
    // An answer for all holds for the rest of the operation; another one
    // for this entry only. Folders meeting folders merge anyway.
    record->setOption(answer->option);
    question.option = answer->option;
    const Resolution resolution = resolutionFor(MivConflictPolicy::decide(question), conflict, source);
    if (!answer->forAll)
        record->setOption(previousOption);
    return resolution;
}

plat::LocalFileOperation::Resolution MivFileOperationProcessor::resolutionFor(MivConflictPolicy::Outcome outcome,
                                                                             const plat::LocalFileOperation::Conflict& conflict,
                                                                             const MivFileDataPtr& source)
{
    using Outcome = MivConflictPolicy::Outcome;
    using Resolution = plat::LocalFileOperation::Resolution;
    switch (outcome) {
    case Outcome::Replace:
        return {Resolution::Replace, QString()};
    case Outcome::Skip:
        MIV_LOG_DEBUG(QStringLiteral("Skipping the taken name: %1").arg(loggablePath(conflict.target)));
        notifySkipComplete(source);
        return {Resolution::Skip, QString()};
    case Outcome::Rename: {
        const QString name = MivConflictPolicy::renamedName(plat::PathString::lastPathComponent(conflict.target));
        plat::MutexLock lock(m_mutex);
        m_renamedTo = joinPath(plat::PathString::deletingLastPathComponent(conflict.target), name);
        return {Resolution::Rename, name};
    }
    default:
        // As a single step without the overwrite flag: dupFNErr for this
        // entry.
        return {Resolution::Refuse, QString()};
    }
}

void MivFileOperationProcessor::doOnFileOperation(const QString& path, quint32 stage, qint32 error,
                                                  const std::optional<QVariantMap>& status,
                                                  const std::shared_ptr<MivFileProcessingData>& data)
{
    const auto record = operation();
    const QString shown = !path.isEmpty() || !data ? path : joinPath(data->dest()->realPath(), data->destName());
    if (record)
        record->progressOperation(shown, stage, error, status);
    if (stage == MivFileOperationData::kStageComplete && data) {
        data->setStatus(error);
        data->setComplete();
    }
}

void MivFileOperationProcessor::removeProcessedSource(const MivFileDataPtr& item)
{
    MIV_LOG_INFO(QStringLiteral("Removing processed source: %1").arg(loggablePath(item->realPath())));
    const auto removable = std::dynamic_pointer_cast<IMivRemovable>(item);
    if (!removable)
        return;
    {
        plat::MutexLock lock(m_mutex);
        m_currentPath = localized("DELETING: %@").replace(QLatin1String("%@"), item->name());
    }
    callback(MivFileOperationData::kStageRunning, 0);
    removable->remove();
}

void MivFileOperationProcessor::cleanMovedSourceFiles()
{
    const auto record = operation();
    if (!record || record->operation() != MivFileOperationData::kMove)
        return;
    for (const MivFileDataPtr& item : std::as_const(m_processed)) {
        // A folder still holding skipped or failed items stays with them.
        if (item->folder() && !item->link()) {
            plat::Error listError;
            item->refresh();
            if (!item->listElements(true, MivFileCallback(), &listError).isEmpty() || listError) {
                MIV_LOG_INFO(QStringLiteral("Keeping moved source folder with items left: %1").arg(loggablePath(item->realPath())));
                continue;
            }
        }
        removeProcessedSource(item);
    }
}

bool MivFileOperationProcessor::checkProcessStatus(quint64 stage, qint64 status)
{
    const double now = secondsNow();
    if (stage == MivFileOperationData::kStageRunning && status == 0 && now - m_lastEventTime <= m_changeInterval)
        return false;
    m_lastEventTime = now;
    return true;
}

void MivFileOperationProcessor::callback(quint64 stage, qint64 status)
{
    if (!checkProcessStatus(stage, status))
        return;
    localReportStatus(stage, status, m_copyProcessor->statusDictionaryForLength(m_currentLength, currentPath()));
}

void MivFileOperationProcessor::updateStatusWithMessage(const QString& message, quint64 bytesCompleted)
{
    if (!checkProcessStatus(MivFileOperationData::kStageRunning, 0))
        return;
    QVariantMap dictionary;
    dictionary.insert(QLatin1String(kFSOperationThroughputKey), 0.0);
    dictionary.insert(QLatin1String(kFSOperationTotalBytesKey), 0.0);
    dictionary.insert(QLatin1String(kFSOperationBytesCompleteKey), double(bytesCompleted));
    dictionary.insert(QLatin1String(kFSOperationMessageKey), message);
    localReportStatus(MivFileOperationData::kStageRunning, 0, dictionary);
}

void MivFileOperationProcessor::entryLeftOut(MivSkippedEntries::Reason reason, const QString& name)
{
    if (m_pluginSkipped)
        m_pluginSkipped->add(reason, name);
    else if (const auto record = operation())
        record->skippedEntries().add(reason, name);
}

void MivFileOperationProcessor::entriesLeftOut(const MivSkippedEntries& entries)
{
    if (m_pluginSkipped)
        m_pluginSkipped->addAll(entries);
    else if (const auto record = operation())
        record->skippedEntries().addAll(entries);
}

void MivFileOperationProcessor::progress(const QVariant& progress, const QVariant& total, const QVariant& throughput,
                                         const QVariant& message)
{
    if (!checkProcessStatus(MivFileOperationData::kStageRunning, 0))
        return;
    QVariantMap dictionary;
    dictionary.insert(QLatin1String(kFSOperationThroughputKey), throughput.toDouble());
    dictionary.insert(QLatin1String(kFSOperationTotalBytesKey), total.toDouble());
    dictionary.insert(QLatin1String(kFSOperationBytesCompleteKey), progress.toDouble());
    dictionary.insert(QLatin1String(kFSOperationMessageKey), message.toString());
    localReportStatus(MivFileOperationData::kStageRunning, 0, dictionary);
}

void MivFileOperationProcessor::localReportStatus(quint64 stage, qint64 status, const QVariantMap& dictionary)
{
    if (const auto receiver = m_callback.lock())
        receiver->doOnFileOperation(QString(), quint32(stage), qint32(status), dictionary, nullptr);
}
