#include "app/search/MivSearchWindowController.h"

#include "FileData/Local/MivDirectoryEnumerator.h"
#include "FileData/MivExec.h"
#include "app/search/MivContentMatcher.h"
#include "platform/Path.h"
#include "platform/TaskGuard.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QHash>
#include <QPointer>
#include <QSet>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Results are handed to the GUI thread in batches of about this many, so a
// tree of a million matches does not post a million events.
constexpr qsizetype kBatchSize = 256;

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
// checking the stop flag between blocks. NO when it could not be read.
template <typename Reader>
bool readRegularFile(const QByteArray& path, const std::atomic<bool>& done, Reader&& reader)
{
    struct stat status
    {};
    const int fd = openRegularFile(path, &status);
    if (fd < 0)
        return false;
    QByteArray block(MivSearchCriteria::kBlockSize, Qt::Uninitialized);
    qint64 left = status.st_size;
    bool ok = true;
    while (left > 0 && !done.load()) {
        const ssize_t got = ::read(fd, block.data(), size_t(std::min<qint64>(left, block.size())));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            ok = false;
            break;
        }
        if (got == 0)
            break;
        left -= got;
        if (reader(block.constData(), qsizetype(got)))
            break;
    }
    ::close(fd);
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

    const MivSearchCriteria criteria;
    QPointer<MivSearchWindowController> owner; // read on the GUI thread only
    std::atomic<bool> done{false};

    // What the walk found and the GUI thread has not taken yet, with the
    // counters and the duplicate table (all under lock).
    std::mutex lock;
    QList<MivSearchRecord> pending;
    bool batchPosted = false;
    qint64 filesCount = 0;
    qint64 dirsCount = 0;
    // Duplicate candidates by key, in the order the keys were met.
    struct Candidates
    {
        QString name;
        quint64 size = 0;
        QList<MivSearchRecord> members;
    };
    QHash<QString, Candidates> duplicates;
    QStringList duplicateKeys;
};

MivSearchWindowController::MivSearchWindowController(QObject* parent)
    : QObject(parent)
{
}

MivSearchWindowController::~MivSearchWindowController()
{
    if (m_run)
        m_run->done.store(true);
}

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
    m_run = run;
    // The end is reported however the walk ends.
    MivExec::addOperationWithBlock(
        plat::detail::withCompletion([run] { performSearch(run); }, [run] { finishSearch(run); }),
        MivExec::sharedOperationQueue());
    return true;
}

void MivSearchWindowController::doStop()
{
    if (m_run)
        m_run->done.store(true);
}

void MivSearchWindowController::performSearch(const std::shared_ptr<Run>& run) { searchLocal(run); }

void MivSearchWindowController::searchLocal(const std::shared_ptr<Run>& run)
{
    const MivSearchCriteria& criteria = run->criteria;
    struct Folder
    {
        QByteArray path;
        quint64 level;
    };
    std::vector<Folder> folders{{plat::Path::toNative(criteria.startPath), 1}};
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

    while (!folders.empty() && !run->done.load()) {
        const Folder folder = std::move(folders.back());
        folders.pop_back();
        const QString folderPath = plat::Path::fromNative(folder.path);
        MivExec::runAsyncOnMainThread([run, folderPath] {
            if (run->owner && run->owner->m_run == run)
                Q_EMIT run->owner->progressChanged(folderPath);
        });

        // A folder that cannot be opened or read is skipped without a word.
        MivDirectoryEnumerator enumerator({folder.path}, MivDirectoryEnumerator::kSkipsSubdirectoryDescendants,
                                          [](const QByteArray&, const plat::Error&) { return false; });
        std::vector<Folder> subfolders;
        MivDirectoryEntry entry;
        while (!run->done.load() && enumerator.nextObject(entry)) {
            const QString path = plat::Path::fromNative(entry.path);
            if (criteria.isExcluded(path))
                continue;
            struct statx info
            {};
            if (::statx(AT_FDCWD, entry.path.constData(), AT_SYMLINK_NOFOLLOW, kMask, &info) != 0)
                continue;
            const bool isLink = S_ISLNK(info.stx_mode);
            bool isFolder = S_ISDIR(info.stx_mode);
            bool isRegular = S_ISREG(info.stx_mode);
            if (isLink) {
                // A link is taken for what it leads to, but a link to a
                // folder is reported, never entered: no cycle can form.
                struct stat target
                {};
                if (::stat(entry.path.constData(), &target) == 0) {
                    isFolder = S_ISDIR(target.st_mode);
                    isRegular = S_ISREG(target.st_mode);
                }
            }
            const QDateTime modified = (info.stx_mask & STATX_MTIME) ? dateOf(info.stx_mtime) : QDateTime();
            const QDateTime created = (info.stx_mask & STATX_BTIME) ? dateOf(info.stx_btime) : QDateTime();
            if (!criteria.hasContentCriterion() || !isFolder) {
                checkPath(run, path, plat::Path::fromNative(entry.name()), modified, created, isFolder,
                          isFolder ? 0 : quint64(info.stx_size), isRegular);
            }
            if (isFolder && !isLink && criteria.entersFolderAt(folder.level)) {
                const QPair<quint64, quint64> id{quint64(info.stx_dev_major) << 32 | info.stx_dev_minor, info.stx_ino};
                if (!entered.contains(id)) {
                    entered.insert(id);
                    subfolders.push_back({entry.path, folder.level + 1});
                }
            }
            // Archives met here are where searching inside archives starts,
            // once archive formats can be searched as folders.
        }
        postBatch(run);
        // Depth first, in the order the folder listed them.
        std::move(subfolders.rbegin(), subfolders.rend(), std::back_inserter(folders));
    }
}

void MivSearchWindowController::checkPath(const std::shared_ptr<Run>& run, const QString& path, const QString& name,
                                          const QDateTime& modified, const QDateTime& created, bool isFolder,
                                          quint64 size, bool isRegular)
{
    const MivSearchCriteria& criteria = run->criteria;
    if (path.isEmpty() || !criteria.matchesName(name))
        return;
    if (!criteria.checkOptions(modified, created, isFolder, size, QDateTime::currentDateTimeUtc()))
        return;
    if (!isFolder && criteria.hasContentCriterion()) {
        // Only regular files are read: anything else counts as unreadable.
        const bool found = isRegular && checkFileContent(run, path);
        if (found == criteria.notContains)
            return;
    }
    if (run->done.load())
        return;

    MivSearchRecord record;
    record.displayInfo = path;
    record.pathKey = path;
    record.sorter = path;
    record.fileDir = isFolder;

    if (!criteria.findDuplicates()) {
        std::lock_guard guard(run->lock);
        ++(isFolder ? run->dirsCount : run->filesCount);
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
    if (isFolder)
        return;
    // Duplicates are grouped by their key and, when contents are compared,
    // by the digest of each file, taken once: files equal to each other are
    // grouped even when the first file of their key differs from them.
    QString key;
    if (criteria.options.dupSizeState)
        key += QString::number(size);
    if (criteria.options.dupNameState)
        key += name;
    if (criteria.options.dupContentsState) {
        QCryptographicHash digest(QCryptographicHash::Sha256);
        const bool read =
            isRegular
            && readRegularFile(plat::Path::toNative(path), run->done, [&](const char* data, qsizetype length) {
                   digest.addData(QByteArrayView(data, length));
                   return false;
               });
        // A file whose digest cannot be taken stays out of every group.
        if (!read || run->done.load())
            return;
        key += u'\n' + QString::fromLatin1(digest.result().toHex());
    }
    record.sorter = criteria.options.dupNameState ? QVariant(name) : QVariant(qint64(size));
    std::lock_guard guard(run->lock);
    auto it = run->duplicates.find(key);
    if (it == run->duplicates.end()) {
        run->duplicateKeys.append(key);
        it = run->duplicates.insert(key, {name, size, {}});
    }
    it->members.append(std::move(record));
}

bool MivSearchWindowController::checkFileContent(const std::shared_ptr<Run>& run, const QString& path)
{
    const auto matcher = run->criteria.makeContentMatcher();
    if (!matcher)
        return false;
    const bool read = readRegularFile(plat::Path::toNative(path), run->done,
                                      [&](const char* data, qsizetype length) { return matcher->feed(data, length); });
    if (!read)
        return false;
    return matcher->hasMatch() || matcher->finish();
}

void MivSearchWindowController::postBatch(const std::shared_ptr<Run>& run)
{
    std::lock_guard guard(run->lock);
    if (run->pending.isEmpty() || run->batchPosted)
        return;
    run->batchPosted = true;
    MivExec::runAsyncOnMainThread([run] {
        if (run->owner && run->owner->m_run == run)
            run->owner->takeBatch(run);
    });
}

void MivSearchWindowController::finishSearch(const std::shared_ptr<Run>& run)
{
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
        std::lock_guard guard(run->lock);
        batch.swap(run->pending);
        run->batchPosted = false;
    }
    if (batch.isEmpty())
        return;
    const qsizetype first = m_results.size();
    m_results.append(std::move(batch));
    Q_EMIT resultsAdded(first, m_results.size() - first);
}

void MivSearchWindowController::reportEnd(const std::shared_ptr<Run>& run)
{
    takeBatch(run);
    const MivCheckOptions& options = run->criteria.options;
    const bool duplicates = run->criteria.findDuplicates();
    if (duplicates) {
        QList<MivSearchRecord> groups;
        {
            std::lock_guard guard(run->lock);
            for (const QString& key : std::as_const(run->duplicateKeys)) {
                const Run::Candidates candidates = run->duplicates.value(key);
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
                m_filesCount += members.size();
                ++m_dupCount;
                group.childrenData = std::move(members);
                groups.append(std::move(group));
            }
        }
        m_results = std::move(groups);
    } else {
        std::lock_guard guard(run->lock);
        m_filesCount = run->filesCount;
        m_dirsCount = run->dirsCount;
    }

    // Final order: by sorter, ascending, or descending for duplicate groups.
    auto less = [](const MivSearchRecord& a, const MivSearchRecord& b) {
        if (a.sorter.metaType().id() == QMetaType::LongLong && b.sorter.metaType().id() == QMetaType::LongLong)
            return a.sorter.toLongLong() < b.sorter.toLongLong();
        return a.sorter.toString() < b.sorter.toString();
    };
    if (duplicates)
        std::stable_sort(m_results.begin(), m_results.end(), [&](const auto& a, const auto& b) { return less(b, a); });
    else
        std::stable_sort(m_results.begin(), m_results.end(), less);

    m_progressText =
        duplicates ? QCoreApplication::translate("MivSearchWindowController", "[%1 duplicates and %2 files found]")
                         .arg(m_dupCount)
                         .arg(m_filesCount)
                   : QCoreApplication::translate("MivSearchWindowController", "[%1 files and %2 directories found]")
                         .arg(m_filesCount)
                         .arg(m_dirsCount);
    Q_EMIT searchFinished();
}
