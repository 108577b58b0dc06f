#include "app/search/MivSearchWindowController.h"

#include "FileData/IMivCopyFile.h"
#include "FileData/Local/MivDirectoryEnumerator.h"
#include "FileData/MivErrorPresenter.h"
#include "FileData/MivExec.h"
#include "FileData/MivFileDataManager.h"
#include "FileData/MivFileUtils.h"
#include "FileData/MivRemoteFileData.h"
#include "FileData/Transfer/MivCopyContext.h"
#include "FileData/Transfer/MivFileSyncDataReader.h"
#include "app/archives/IMivArchivePlugin.h"
#include "app/search/MivContentMatcher.h"
#include "app/search/MivLiteralScanner.h"
#include "app/settings/MivContext.h"
#include "platform/Log.h"
#include "platform/Mutex.h"
#include "platform/OperationQueue.h"
#include "platform/ParallelFor.h"
#include "platform/Path.h"
#include "platform/TaskGuard.h"
#include "platform/WorkerPool.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QHash>
#include <QPointer>
#include <QSet>
#include <QUrl>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <vector>

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Results are handed to the GUI thread in batches of about this many, so a
// tree of a million matches does not post a million events.
constexpr qsizetype kBatchSize = 256;

// Local files whose contents are searched are gathered up to this many and
// read on every processor at once; the final order of the results does not
// depend on which file ends first.
constexpr size_t kContentBatch = 256;

// Local files are read in blocks this large: fewer calls into the kernel,
// and the literal scan runs long stretches between them.
constexpr size_t kLocalBlockSize = 256 * 1024;

QDateTime dateOf(const struct statx_timestamp& stamp)
{
    return QDateTime::fromMSecsSinceEpoch(qint64(stamp.tv_sec) * 1000 + stamp.tv_nsec / 1000000, Qt::UTC);
}

// Opens a regular file for reading, never anything else: a FIFO would block
// the read for ever and a device would never end. O_NONBLOCK keeps the open
// itself from waiting on a FIFO put in the file's place since it was
// examined. -1 when the file is not a regular file or cannot be opened.
int openRegularFile(const QByteArray& path, struct stat* status)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return -1;
    if (::fstat(fd, status) != 0 || !S_ISREG(status->st_mode)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Reads the file in blocks until the reader has had enough or the size it
// had when opened is reached (a file that keeps growing is read as it was),
// checking the stop flag between blocks. false when it could not be read.
template <typename Reader>
bool readRegularFile(const QByteArray& path, const std::atomic<bool>& done, Reader&& reader)
{
    struct stat status
    {};
    const int fd = openRegularFile(path, &status);
    if (fd < 0)
        return false;
    // One buffer per thread: searches read thousands of files, and a block
    // this size would otherwise be mapped and unmapped for each.
    thread_local const std::unique_ptr<char[]> block(new char[kLocalBlockSize]);
    qint64 left = status.st_size;
    bool ok = true;
    while (left > 0 && !done.load()) {
        const ssize_t got = ::read(fd, block.get(), size_t(std::min<qint64>(left, qint64(kLocalBlockSize))));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            ok = false;
            break;
        }
        if (got == 0)
            break;
        left -= got;
        if (reader(block.get(), qsizetype(got)))
            break;
    }
    ::close(fd);
    return ok;
}

// The same through the item's downloader, for entries that are not local
// files (remote files, archive entries). An item whose mode names a FIFO,
// a device or a socket is never opened: a server opening a FIFO waits for a
// writer, and the read with it. false when the item could not be read to its
// end.
template <typename Reader>
bool readItem(const MivFileDataPtr& item, const MivCopyContextPtr& context, const std::atomic<bool>& done,
              Reader&& reader)
{
    if (const std::optional<qint64> mode = item->posix()) {
        const qint64 type = *mode & S_IFMT;
        if (type != 0 && type != S_IFREG && type != S_IFLNK)
            return false;
    }
    MivFileSyncDataReader source(item, MivSearchCriteria::kBlockSize, context);
    if (source.closed())
        return false;
    bool stopped = false;
    while (!done.load()) {
        const std::optional<QByteArray> block = source.read();
        if (!block)
            break;
        if (block->isEmpty())
            continue;
        if (reader(block->constData(), block->size())) {
            stopped = true;
            break;
        }
    }
    const bool ok = stopped || !source.lastError();
    source.close();
    return ok;
}

QString folderOf(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

} // namespace

struct MivSearchWindowController::Run
{
    explicit Run(MivSearchCriteria compiled)
        : criteria(std::move(compiled))
    {
    }

    // Whether the walk should end now: Stop was pressed, or the caller's
    // bounds say so (checked between entries). Any walking thread.
    bool stopping()
    {
        if (done.load())
            return true;
        const bool cancel = limits.cancelled && limits.cancelled();
        const bool late = deadline && std::chrono::steady_clock::now() >= *deadline;
        if (!cancel && !late)
            return false;
        (cancel ? cancelled : timedOut).store(true);
        done.store(true);
        return true;
    }

    const MivSearchCriteria criteria;
    QPointer<MivSearchWindowController> owner; // read on the GUI thread only
    std::atomic<bool> done{false};
    // A run without the dialog posts nothing to the GUI thread.
    bool detached = false;
    MivSearchWindowController::Limits limits;
    std::optional<std::chrono::steady_clock::time_point> deadline;
    std::atomic<bool> timedOut{false};
    std::atomic<bool> cancelled{false};
    // The archive plug-ins, in the settings' order; empty unless archives
    // are searched.
    QList<std::shared_ptr<IMivArchivePlugin>> archivePlugins;
    // Archives are searched here, beside the walk; the end of the search
    // waits for them.
    std::shared_ptr<plat::OperationQueue> archiveQueue;

    // What the walk found and the GUI thread has not taken yet, with the
    // counters and the duplicate table (all under lock).
    plat::Mutex lock;
    QList<MivSearchRecord> pending MIV_GUARDED_BY(lock);
    bool batchPosted MIV_GUARDED_BY(lock) = false;
    qint64 filesCount MIV_GUARDED_BY(lock) = 0;
    qint64 dirsCount MIV_GUARDED_BY(lock) = 0;
    // Duplicate candidates by key, in the order the keys were met.
    struct Candidates
    {
        QString name;
        quint64 size = 0;
        QList<MivSearchRecord> members;
    };
    QHash<QString, Candidates> duplicates MIV_GUARDED_BY(lock);
    QStringList duplicateKeys MIV_GUARDED_BY(lock);

    // Every record found, for the final order made on the worker.
    QList<MivSearchRecord> found MIV_GUARDED_BY(lock);
    // The results as the end hands them over, written once the walk and the
    // archive searches have ended.
    struct Arranged
    {
        QList<MivSearchRecord> results;
        qint64 filesCount = 0;
        qint64 dirsCount = 0;
        qint64 dupCount = 0;
        bool ready = false;
    };
    Arranged arranged MIV_GUARDED_BY(lock);
};

// One entry as the walks see it.
struct MivSearchWindowController::Entry
{
    // What exclusions and records use: the local path, or the item's key.
    QString path;
    QString name;
    QDateTime modified;
    QDateTime created;
    bool isFolder = false;
    quint64 size = 0;
    // A local entry is read only when it is a regular file.
    bool isRegular = false;
    // An archive that is searched inside: its own bytes are not.
    bool isArchive = false;
    // Entries of the item walk: the item and the walk's download context.
    MivFileDataPtr item;
    MivCopyContextPtr context;
};

MivSearchWindowController::MivSearchWindowController(QObject* parent)
    : MivModalWindowController(parent)
{
}

MivSearchWindowController::~MivSearchWindowController() { doStop(); }

bool MivSearchWindowController::isNotDone() const { return m_run && !m_run->done.load(); }

bool MivSearchWindowController::doSearch(MivSearchCriteria criteria)
{
    if (isNotDone())
        return false;
    criteria.compile();
    m_results.clear();
    m_filesCount = m_dirsCount = m_dupCount = 0;
    m_progressText.clear();
    auto run = std::make_shared<Run>(std::move(criteria));
    run->owner = this;
    if (run->criteria.options.searchInArchives) {
        if (const auto context = MivContext::context()) {
            for (const auto& plugin : context->plugins()) {
                if (auto archive = std::dynamic_pointer_cast<IMivArchivePlugin>(plugin))
                    run->archivePlugins.append(std::move(archive));
            }
        }
        run->archiveQueue = MivExec::createUtilityOperationQueueWithName(QStringLiteral("csearch-utility-queue"));
    }
    m_run = run;
    // The end is reported however the walk ends.
    MivExec::addOperationWithBlock(
        plat::detail::withCompletion([run] { performSearch(run); }, [run] { finishSearch(run); }),
        MivExec::sharedOperationQueue());
    return true;
}

MivSearchWindowController::Outcome MivSearchWindowController::searchNow(MivSearchCriteria criteria,
                                                                        const Limits& limits)
{
    criteria.compile();
    auto run = std::make_shared<Run>(std::move(criteria));
    run->detached = true;
    run->limits = limits;
    if (limits.timeLimit.count() > 0)
        run->deadline = std::chrono::steady_clock::now() + limits.timeLimit;
    // Archives are not searched here: their plug-ins belong to the dialog's runs.
    try {
        performSearch(run);
        arrangeResults(*run);
    } catch (const std::exception& e) {
        MIV_LOG_ERROR(QStringLiteral("The search failed: %1").arg(QString::fromUtf8(e.what())));
    }
    run->done.store(true);
    Outcome outcome;
    outcome.timedOut = run->timedOut.load();
    outcome.cancelled = run->cancelled.load();
    plat::MutexLock guard(run->lock);
    outcome.results = std::move(run->arranged.results);
    return outcome;
}

void MivSearchWindowController::doStop()
{
    if (!m_run)
        return;
    m_run->done.store(true);
    // Archives not opened yet are not opened at all; those being searched
    // notice the flag at their next entry or block.
    if (m_run->archiveQueue)
        m_run->archiveQueue->cancelAllOperations();
}

void MivSearchWindowController::performSearch(const std::shared_ptr<Run>& run)
{
    const MivSearchCriteria& criteria = run->criteria;
    if (criteria.startItem) {
        if (criteria.startItem->isLocalFile()) {
            searchLocal(run, criteria.startItem->pathKey());
            return;
        }
        // The caller's item: its downloads get a context of their own, and
        // the item stays open for its owner.
        const MivCopyContextPtr context = MivCopyContext::create();
        searchItems(run, criteria.startItem, context);
        if (auto* copyable = dynamic_cast<IMivCopyFile*>(criteria.startItem.get()))
            copyable->closeContext(context);
        return;
    }
    const QUrl url(criteria.startPath);
    if (criteria.startPath.startsWith(u'/') || !url.isValid() || url.scheme().isEmpty() || url.isLocalFile()) {
        searchLocal(run, url.isLocalFile() ? url.toLocalFile() : criteria.startPath);
        return;
    }
    const MivFileDataPtr start = MivFileDataManager::makeFreshInstanceForURL(url, true);
    if (!start)
        return;
    const auto remote = std::dynamic_pointer_cast<MivRemoteFileData>(start);
    if (!remote || remote->openRemoteFile(false)) {
        const MivCopyContextPtr context = MivCopyContext::create();
        searchItems(run, start, context);
        if (auto* copyable = dynamic_cast<IMivCopyFile*>(start.get()))
            copyable->closeContext(context);
    }
    start->close();
}

void MivSearchWindowController::showProgress(const std::shared_ptr<Run>& run, const QString& text)
{
    if (run->detached)
        return;
    MivExec::runAsyncOnMainThread([run, text] {
        if (run->owner && run->owner->m_run == run)
            Q_EMIT run->owner->progressChanged(text);
    });
}

void MivSearchWindowController::searchLocal(const std::shared_ptr<Run>& run, const QString& startPath)
{
    const MivSearchCriteria& criteria = run->criteria;
    struct Folder
    {
        QByteArray path;
        quint64 level;
    };
    std::vector<Folder> folders{{plat::Path::toNative(startPath), 1}};
    // Folders entered so far, by device and inode: a bind mount of an
    // ancestor is not walked again. Links are never entered at all.
    QSet<QPair<quint64, quint64>> entered;
    constexpr unsigned kMask = STATX_TYPE | STATX_MTIME | STATX_BTIME | STATX_SIZE | STATX_INO;
    {
        struct statx start
        {};
        if (::statx(AT_FDCWD, folders.front().path.constData(), 0, kMask, &start) == 0)
            entered.insert({quint64(start.stx_dev_major) << 32 | start.stx_dev_minor, start.stx_ino});
    }
    const bool inArchives = criteria.options.searchInArchives && !run->archivePlugins.isEmpty() && run->archiveQueue;
    // Files whose contents decide, checked together on every processor.
    // Duplicates keep the order of the walk: the first file met names a
    // group.
    const bool contentsInParallel = criteria.hasContentCriterion() && !criteria.findDuplicates();
    std::vector<Entry> contentBatch;
    const auto checkContents = [&] {
        plat::parallelFor(contentBatch.size(), [&](size_t i) {
            if (!run->done.load())
                checkPath(run, contentBatch[i]);
        });
        contentBatch.clear();
    };

    while (!folders.empty() && !run->stopping()) {
        const Folder folder = std::move(folders.back());
        folders.pop_back();
        showProgress(run, plat::Path::fromNative(folder.path));

        // A folder that cannot be opened or read is skipped without a word.
        MivDirectoryEnumerator enumerator({folder.path}, MivDirectoryEnumerator::kSkipsSubdirectoryDescendants,
                                          [](const QByteArray&, const plat::Error&) { return false; });
        std::vector<Folder> subfolders;
        MivDirectoryEntry listed;
        while (!run->stopping() && enumerator.nextObject(listed)) {
            // The name decides first: most entries of a big tree fail it,
            // and for them the listing's file type is all that is needed.
            Entry entry;
            entry.name = plat::Path::fromNative(listed.name());
            if (criteria.isExcluded(entry.name) || (criteria.skipsHiddenEntries && entry.name.startsWith(u'.')))
                continue;
            const bool nameMatches = criteria.matchesName(entry.name);
            const bool enters = criteria.entersFolderAt(folder.level);
            const bool needsStatus = nameMatches || listed.type == DT_UNKNOWN || (listed.type == DT_DIR && enters)
                                     || (inArchives && listed.type == DT_LNK);
            const bool maybeArchive =
                inArchives && (listed.type == DT_REG || listed.type == DT_LNK || listed.type == DT_UNKNOWN);
            if (!needsStatus && !maybeArchive)
                continue;
            entry.path = plat::Path::fromNative(listed.path);

            struct statx info
            {};
            bool isLink = listed.type == DT_LNK;
            entry.isFolder = listed.type == DT_DIR;
            entry.isRegular = listed.type == DT_REG;
            if (needsStatus) {
                if (::statx(AT_FDCWD, listed.path.constData(), AT_SYMLINK_NOFOLLOW, kMask, &info) != 0)
                    continue;
                isLink = S_ISLNK(info.stx_mode);
                entry.isFolder = S_ISDIR(info.stx_mode);
                entry.isRegular = S_ISREG(info.stx_mode);
                if (isLink) {
                    // A link is taken for what it leads to, but a link to a
                    // folder is reported, never entered: no cycle can form.
                    struct stat target
                    {};
                    if (::stat(listed.path.constData(), &target) == 0) {
                        entry.isFolder = S_ISDIR(target.st_mode);
                        entry.isRegular = S_ISREG(target.st_mode);
                    }
                }
                entry.modified = (info.stx_mask & STATX_MTIME) ? dateOf(info.stx_mtime) : QDateTime();
                entry.created = (info.stx_mask & STATX_BTIME) ? dateOf(info.stx_btime) : QDateTime();
                entry.size = entry.isFolder ? 0 : quint64(info.stx_size);
            }

            // An archive is known before its entry is tested: its own
            // bytes are not searched while its contents are.
            MivFileDataPtr archive;
            std::shared_ptr<IMivArchivePlugin> archivePlugin;
            if (inArchives && entry.isRegular) {
                // Made without reading its status: the plug-ins look at its bytes,
                // and only an archive is refreshed for opening.
                archive = MivFileDataManager::makeFreshInstanceForString(entry.path, false);
                if (archive && archive->isLocalFile()) {
                    for (const auto& plugin : std::as_const(run->archivePlugins)) {
                        if (plugin->realCheck(archive)) {
                            archivePlugin = plugin;
                            archive->refresh();
                            break;
                        }
                    }
                }
                entry.isArchive = archivePlugin != nullptr;
            }

            if (nameMatches && contentsInParallel && !entry.isFolder) {
                contentBatch.push_back(entry);
                if (contentBatch.size() >= kContentBatch)
                    checkContents();
            } else if (nameMatches && (!criteria.hasContentCriterion() || !entry.isFolder)) {
                checkPath(run, entry);
            }
            if (entry.isFolder && !isLink && enters && needsStatus) {
                const QPair<quint64, quint64> id{quint64(info.stx_dev_major) << 32 | info.stx_dev_minor, info.stx_ino};
                if (!entered.contains(id)) {
                    entered.insert(id);
                    subfolders.push_back({listed.path, folder.level + 1});
                }
            }
            if (archivePlugin && !run->done.load()) {
                MivExec::addOperationWithBlock(
                    [run, archive, archivePlugin] { searchInArchive(run, archive, archivePlugin); }, run->archiveQueue);
            }
        }
        // A folder's files are not kept waiting behind later folders when
        // there are enough of them to keep the processors busy.
        if (contentBatch.size() >= size_t(4 * plat::WorkerPool::width()))
            checkContents();
        postBatch(run);
        // Depth first, in the order the folder listed them.
        std::move(subfolders.rbegin(), subfolders.rend(), std::back_inserter(folders));
    }
    checkContents();
    postBatch(run);
}

void MivSearchWindowController::searchItems(const std::shared_ptr<Run>& run, const MivFileDataPtr& start,
                                            const MivCopyContextPtr& context)
{
    const MivSearchCriteria& criteria = run->criteria;
    struct Folder
    {
        MivFileDataPtr item;
        quint64 level;
    };
    std::vector<Folder> folders{{start, 1}};
    while (!folders.empty() && !run->stopping()) {
        const Folder folder = std::move(folders.back());
        folders.pop_back();
        showProgress(run, folder.item->displayInfo());
        // A listing that fails lists nothing: the folder is skipped.
        const QList<MivFileDataPtr> children = folder.item->listElements(true, nullptr, nullptr);
        std::vector<Folder> subfolders;
        for (const MivFileDataPtr& child : children) {
            if (run->stopping())
                break;
            if (!child)
                continue;
            Entry entry;
            entry.item = child;
            entry.context = context;
            entry.path = child->savingKey();
            entry.name = child->name();
            if (criteria.isExcluded(entry.name) || (criteria.skipsHiddenEntries && entry.name.startsWith(u'.')))
                continue;
            const bool nameMatches = criteria.matchesName(entry.name);
            entry.isFolder = child->isFolder();
            entry.modified = child->modificationDate();
            entry.created = child->creationDate();
            entry.size = entry.isFolder ? 0 : quint64(std::max<qint64>(0, child->size()));
            if (nameMatches && (!criteria.hasContentCriterion() || !entry.isFolder))
                checkPath(run, entry);
            // A link to a folder is reported, never entered: a server's link
            // to an ancestor would otherwise be walked round for ever.
            if (entry.isFolder && !child->link() && criteria.entersFolderAt(folder.level))
                subfolders.push_back({child, folder.level + 1});
        }
        postBatch(run);
        std::move(subfolders.rbegin(), subfolders.rend(), std::back_inserter(folders));
    }
}

void MivSearchWindowController::searchInArchive(const std::shared_ptr<Run>& run, const MivFileDataPtr& archive,
                                                const std::shared_ptr<IMivArchivePlugin>& plugin)
{
    if (run->done.load() || MivExec::hasCancelledOperation())
        return;
    // The walk tells the user nothing: an archive that cannot be opened or
    // read is logged and passed over, never an alert per archive.
    const MivErrorPresenter::ThreadGate quiet([] { return false; });
    // Archives inside the archive stay closed: the item walk never opens one.
    const MivFileDataPtr root = plugin->goInside(archive);
    if (!root)
        return;
    showProgress(run, root->displayInfo());
    const MivCopyContextPtr context = MivCopyContext::create();
    searchItems(run, root, context);
    if (auto* copyable = dynamic_cast<IMivCopyFile*>(root.get()))
        copyable->closeContext(context);
    root->close();
}

void MivSearchWindowController::checkPath(const std::shared_ptr<Run>& run, const Entry& entry)
{
    const MivSearchCriteria& criteria = run->criteria;
    if (entry.path.isEmpty())
        return;
    if (!criteria.checkOptions(entry.modified, entry.created, entry.isFolder, entry.size,
                               QDateTime::currentDateTimeUtc()))
        return;
    // Tags are read from local entries only: an item's key is no path.
    if (!criteria.matchesQuery(entry.name, entry.item ? QString() : entry.path, entry.isFolder, entry.size,
                               entry.modified, entry.created))
        return;
    if (!entry.isFolder && criteria.hasContentCriterion()) {
        // An archive searched inside is not reported for its own bytes,
        // whichever way the content test is turned.
        if (entry.isArchive)
            return;
        const bool found = checkFileContent(run, entry);
        if (found == criteria.notContains)
            return;
    }
    if (run->done.load())
        return;

    MivSearchRecord record;
    record.fileData = entry.item;
    record.pathKey = entry.item ? entry.item->pathKey() : entry.path;
    record.displayInfo = entry.item ? entry.item->displayInfo() : entry.path;
    record.sorter = record.pathKey;
    record.fileDir = entry.isFolder;

    if (!criteria.findDuplicates()) {
        plat::MutexLock guard(run->lock);
        ++(entry.isFolder ? run->dirsCount : run->filesCount);
        run->found.append(record);
        if (run->detached)
            return;
        run->pending.append(std::move(record));
        if (run->pending.size() >= kBatchSize && !run->batchPosted) {
            run->batchPosted = true;
            MivExec::runAsyncOnMainThread([run] {
                if (run->owner && run->owner->m_run == run)
                    run->owner->takeBatch(run);
            });
        }
        return;
    }
    if (entry.isFolder)
        return;
    // Duplicates are grouped by their key and, when contents are compared,
    // by the digest of each file, taken once: files equal to each other are
    // grouped even when the first file of their key differs from them.
    QString key;
    if (criteria.options.dupSizeState)
        key += QString::number(entry.size);
    if (criteria.options.dupNameState)
        key += entry.name;
    if (criteria.options.dupContentsState) {
        QCryptographicHash digest(QCryptographicHash::Sha256);
        const auto add = [&](const char* data, qsizetype length) {
            digest.addData(QByteArrayView(data, length));
            return false;
        };
        const bool read = entry.item
                              ? readItem(entry.item, entry.context, run->done, add)
                              : entry.isRegular && readRegularFile(plat::Path::toNative(entry.path), run->done, add);
        // A file whose digest cannot be taken stays out of every group.
        if (!read || run->done.load())
            return;
        key += u'\n' + QString::fromLatin1(digest.result().toHex());
    }
    record.sorter = criteria.options.dupNameState ? QVariant(entry.name) : QVariant(qint64(entry.size));
    plat::MutexLock guard(run->lock);
    auto it = run->duplicates.find(key);
    if (it == run->duplicates.end()) {
        run->duplicateKeys.append(key);
        it = run->duplicates.insert(key, {entry.name, entry.size, {}});
    }
    it->members.append(std::move(record));
}

bool MivSearchWindowController::checkFileContent(const std::shared_ptr<Run>& run, const Entry& entry)
{
    const MivSearchCriteria& criteria = run->criteria;
    // Only regular files are read: anything else counts as unreadable.
    if (!entry.item && !entry.isRegular)
        return false;
    const QByteArray nativePath = entry.item ? QByteArray() : plat::Path::toNative(entry.path);
    // A local file's raw bytes rule most files out before any decoding;
    // only those they cannot decide on are read again and decoded.
    if (!entry.item) {
        if (const auto scanner = criteria.makeLiteralScanner()) {
            if (!readRegularFile(nativePath, run->done,
                                 [&](const char* data, qsizetype length) { return scanner->feed(data, length); }))
                return false;
            if (scanner->verdict() == MivLiteralScanner::Verdict::Absent)
                return false;
            if (scanner->verdict() == MivLiteralScanner::Verdict::Found && criteria.literalFoundIsMatch())
                return true;
        }
    }
    const auto matcher = criteria.makeContentMatcher();
    if (!matcher)
        return false;
    const auto feed = [&](const char* data, qsizetype length) { return matcher->feed(data, length); };
    const bool read = entry.item ? readItem(entry.item, entry.context, run->done, feed)
                                 : readRegularFile(nativePath, run->done, feed);
    if (!read)
        return false;
    return matcher->hasMatch() || matcher->finish();
}

void MivSearchWindowController::postBatch(const std::shared_ptr<Run>& run)
{
    plat::MutexLock guard(run->lock);
    if (run->detached || run->pending.isEmpty() || run->batchPosted)
        return;
    run->batchPosted = true;
    MivExec::runAsyncOnMainThread([run] {
        if (run->owner && run->owner->m_run == run)
            run->owner->takeBatch(run);
    });
}

void MivSearchWindowController::finishSearch(const std::shared_ptr<Run>& run)
{
    // The archives still being searched add to the results until they end.
    if (run->archiveQueue)
        run->archiveQueue->waitUntilAllOperationsAreFinished();
    try {
        arrangeResults(*run);
    } catch (const std::exception& e) {
        // The end is still reported: the rows shown so far stay as they came.
        MIV_LOG_ERROR(QStringLiteral("Arranging the search results failed: %1").arg(QString::fromUtf8(e.what())));
    }
    run->done.store(true);
    MivExec::runAsyncOnMainThread([run] {
        if (run->owner && run->owner->m_run == run)
            run->owner->reportEnd(run);
    });
}

void MivSearchWindowController::takeBatch(const std::shared_ptr<Run>& run)
{
    QList<MivSearchRecord> batch;
    {
        plat::MutexLock guard(run->lock);
        batch.swap(run->pending);
        run->batchPosted = false;
    }
    if (batch.isEmpty())
        return;
    const qsizetype first = m_results.size();
    m_results.append(std::move(batch));
    Q_EMIT resultsAdded(first, m_results.size() - first);
}

void MivSearchWindowController::arrangeResults(Run& run)
{
    const MivCheckOptions& options = run.criteria.options;
    const bool duplicates = run.criteria.findDuplicates();
    // The walks have ended: what they gathered is taken out under the lock
    // and arranged without it. The GUI thread takes the lock for each batch
    // of rows, and sorting tens of thousands of records would hold it there
    // for as long.
    QList<MivSearchRecord> found;
    QHash<QString, Run::Candidates> groups;
    QStringList groupKeys;
    Run::Arranged arranged;
    {
        plat::MutexLock guard(run.lock);
        found = std::move(run.found);
        groups = std::move(run.duplicates);
        groupKeys = std::move(run.duplicateKeys);
        arranged.filesCount = duplicates ? 0 : run.filesCount;
        arranged.dirsCount = duplicates ? 0 : run.dirsCount;
    }
    if (duplicates) {
        for (const QString& key : std::as_const(groupKeys)) {
            const Run::Candidates candidates = groups.value(key);
            QList<MivSearchRecord> members = candidates.members;
            if (members.size() < 2)
                continue;
            MivSearchRecord group;
            QString text;
            if (options.dupNameState) {
                text = candidates.name;
                group.sorter = candidates.name;
            }
            if (options.dupSizeState) {
                const QString sizeText =
                    QCoreApplication::translate("MivSearchWindowController", "%1 bytes").arg(candidates.size);
                text = options.dupNameState ? text + QStringLiteral(" (") + sizeText + u')' : sizeText;
                if (!options.dupNameState)
                    group.sorter = qint64(candidates.size);
            }
            // Members in path order, whichever walk met them first.
            std::sort(members.begin(), members.end(),
                      [](const MivSearchRecord& a, const MivSearchRecord& b) { return a.pathKey < b.pathKey; });
            if (options.dupNameState) {
                for (MivSearchRecord& member : members)
                    member.displayInfo = folderOf(member.pathKey);
            }
            group.displayInfo = QStringLiteral("%1 [%2]").arg(text).arg(members.size());
            arranged.filesCount += members.size();
            ++arranged.dupCount;
            group.childrenData = std::move(members);
            arranged.results.append(std::move(group));
        }
    } else {
        arranged.results = std::move(found);
    }

    // Final order: by sorter, ascending, or descending for duplicate groups.
    auto less = [](const MivSearchRecord& a, const MivSearchRecord& b) {
        if (a.sorter.metaType().id() == QMetaType::LongLong && b.sorter.metaType().id() == QMetaType::LongLong)
            return a.sorter.toLongLong() < b.sorter.toLongLong();
        return a.sorter.toString() < b.sorter.toString();
    };
    QList<MivSearchRecord>& results = arranged.results;
    if (duplicates)
        std::stable_sort(results.begin(), results.end(), [&](const auto& a, const auto& b) { return less(b, a); });
    else
        std::stable_sort(results.begin(), results.end(), less);
    arranged.ready = true;
    plat::MutexLock guard(run.lock);
    run.arranged = std::move(arranged);
}

void MivSearchWindowController::reportEnd(const std::shared_ptr<Run>& run)
{
    takeBatch(run);
    const bool duplicates = run->criteria.findDuplicates();
    {
        plat::MutexLock guard(run->lock);
        Run::Arranged& arranged = run->arranged;
        if (arranged.ready) {
            m_results = std::move(arranged.results);
            m_filesCount = arranged.filesCount;
            m_dirsCount = arranged.dirsCount;
            m_dupCount = arranged.dupCount;
        } else {
            // The arranging failed: the rows stay as they came.
            m_filesCount = run->filesCount;
            m_dirsCount = run->dirsCount;
        }
    }

    m_progressText =
        duplicates ? QCoreApplication::translate("MivSearchWindowController", "[%1 duplicates and %2 files found]")
                         .arg(m_dupCount)
                         .arg(m_filesCount)
                   : QCoreApplication::translate("MivSearchWindowController", "[%1 files and %2 directories found]")
                         .arg(m_filesCount)
                         .arg(m_dirsCount);
    Q_EMIT searchFinished();
}
