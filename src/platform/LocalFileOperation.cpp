#include "platform/LocalFileOperation.h"

#include "platform/ConcurrentQueue.h"
#include "platform/Durability.h"
#include "platform/EntryMetadata.h"
#include "platform/EventLoop.h"
#include "platform/FileState.h"
#include "platform/FolderChain.h"
#include "platform/Log.h"
#include "platform/OwnedTemporary.h"
#include "platform/Path.h"
#include "platform/PathString.h"
#include "platform/PosixError.h"
#include "platform/Qos.h"
#include "platform/RemoveTree.h"
#include "platform/ReplacementBatch.h"
#include "platform/ReplacingFile.h"
#include "platform/Trash.h"

#include <QByteArray>

#include <cerrno>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <functional>
#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace plat {

struct LocalFileOperation::Report
{
    QString path;
    quint32 stage = Undefined;
    qint32 status = 0;
    QVariantMap dictionary;
    bool final = false;
};

namespace {

using Names = std::vector<QByteArray>;

QByteArray joined(const QByteArray& folder, const QByteArray& name)
{
    return folder.endsWith('/') ? folder + name : folder + '/' + name;
}

// What a failed step was doing with the entry it names.
enum class Act {
    Read,
    Write,
    Remove,
    Move,
    Changed,        // the source changed while it was copied
    KeptChanged,    // a moved source changed after it was copied, and stays
    CopyIntoItself, // a folder would be copied into itself
    MoveIntoItself, // or moved there
};

// A failure inside the tree: errno, the entry it happened at (as text, for
// the error only), and what was done with it.
struct Failure
{
    int err = 0;
    QByteArray path;
    Act act = Act::Read;
    // Where a failed move was going.
    QByteArray target;
    // How many more entries the same happened to (kept sources).
    qsizetype more = 0;
    // Kept sources: how many of their copies at the destination were
    // removed, and the first one that could not be (it stays).
    qsizetype copiesRemoved = 0;
    QByteArray copyKept;
};

Failure failed(int err, const QByteArray& path, Act act) { return Failure{.err = err, .path = path, .act = act}; }

// A source found changed: its size, or a folder found another than the one
// entered.
Failure changed(const QByteArray& path) { return Failure{.err = EIO, .path = path, .act = Act::Changed}; }

// A walk of the source that could not go on: a folder that turned into
// another is a change, anything else a refused read.
Failure sourceFailure(int err, const QByteArray& path)
{
    return err == FolderChain::kChanged ? changed(path) : failed(err, path, Act::Read);
}

Failure targetFailure(int err, const QByteArray& path)
{
    return err == FolderChain::kChanged ? changed(path) : failed(err, path, Act::Write);
}

// Closes a descriptor at the end of a scope.
struct ScopedFd
{
    int fd = -1;
    ScopedFd() = default;
    explicit ScopedFd(int d)
        : fd(d)
    {
    }
    ScopedFd(const ScopedFd&) = delete;
    ScopedFd& operator=(const ScopedFd&) = delete;
    ~ScopedFd()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

// The errno behind an error of the errno table.
int errnoOf(const Error& error)
{
    for (std::optional<Error> e = error; e; e = e->underlyingError()) {
        if (e->domain() == QLatin1String(kPosixErrorDomain))
            return int(e->code());
    }
    return EIO;
}

bool sameEntry(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

bool startsWith(const Names& names, const Names& prefix)
{
    return names.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), names.begin());
}

// The system's text for an errno, as the second half of a sentence.
QString causeOf(int err)
{
    QString text = errnoText(err);
    if (text.size() > 1 && text.at(0).isUpper() && text.at(1).isLower())
        text[0] = text.at(0).toLower();
    return text;
}

// The error that tells the user which entry failed and why. The errno's
// error of the table underneath keeps the code callers branch on.
Error describedError(const Failure& failure)
{
    const QString item = Path::fromNative(failure.path);
    const FileAccess access = failure.act == Act::Read    ? FileAccess::Reading
                              : failure.act == Act::Write ? FileAccess::Writing
                                                          : FileAccess::Other;
    const Error base = errorFromErrno(failure.err, access, item);
    QString text;
    switch (failure.act) {
    case Act::Read:
        text = QStringLiteral("Cannot read \u201c%1\u201d: %2.").arg(item, causeOf(failure.err));
        break;
    case Act::Write:
        text = QStringLiteral("Cannot write \u201c%1\u201d: %2.").arg(item, causeOf(failure.err));
        break;
    case Act::Remove:
        text = QStringLiteral("Cannot remove \u201c%1\u201d: %2.").arg(item, causeOf(failure.err));
        break;
    case Act::Move:
        text = QStringLiteral("Cannot move \u201c%1\u201d to \u201c%2\u201d: %3.")
                   .arg(item, Path::fromNative(failure.target), causeOf(failure.err));
        break;
    case Act::Changed:
        text = QStringLiteral("\u201c%1\u201d changed while it was being copied.").arg(item);
        break;
    case Act::KeptChanged: {
        const bool one = failure.more == 0;
        text = one ? QStringLiteral("\u201c%1\u201d changed after it was copied, so it stays where it was").arg(item)
                   : QStringLiteral("\u201c%1\u201d and %2 more entries changed after they were copied, so they stay "
                                    "where they were")
                         .arg(item)
                         .arg(failure.more);
        // One place holds each such file: its copy goes, or is named.
        if (!failure.copyKept.isEmpty())
            text += QStringLiteral("; an older copy is at \u201c%1\u201d.").arg(Path::fromNative(failure.copyKept));
        else if (failure.copiesRemoved > 0)
            text += one ? QStringLiteral("; its copy at the destination was removed.")
                        : QStringLiteral("; the copies of changed files at the destination were removed.");
        else
            text += QLatin1Char('.');
        break;
    }
    case Act::CopyIntoItself:
        text = QStringLiteral("\u201c%1\u201d cannot be copied into itself.").arg(item);
        break;
    case Act::MoveIntoItself:
        text = QStringLiteral("\u201c%1\u201d cannot be moved into itself.").arg(item);
        break;
    }
    QVariantMap info = base.userInfo();
    info.insert(QLatin1String(kLocalizedDescriptionKey), text);
    return Error(base.domain(), base.code(), info);
}

// Whether the open folder is the entry described by info, or lies below it.
bool isWithin(int folderFd, const struct stat& info)
{
    int fd = ::openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    bool within = false;
    // Up through ".." to the root, whose ".." is itself.
    while (fd >= 0) {
        struct stat here;
        if (::fstat(fd, &here) != 0)
            break;
        if (sameEntry(here, info)) {
            within = true;
            break;
        }
        const int parent = ::openat(fd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        struct stat above;
        const bool top = parent < 0 || ::fstat(parent, &above) != 0 || sameEntry(above, here);
        ::close(fd);
        fd = parent;
        if (top)
            break;
    }
    if (fd >= 0)
        ::close(fd);
    return within;
}

// Regular file bytes below an entry, links not followed.
qint64 treeSize(int dirFd, const QByteArray& name, const std::function<bool()>& cancelled)
{
    struct stat info;
    if (::fstatat(dirFd, name.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return 0;
    if (!S_ISDIR(info.st_mode))
        return S_ISREG(info.st_mode) ? info.st_size : 0;
    qint64 total = 0;
    FolderChain chain;
    if (chain.open(dirFd, name, name, FolderChain::Names::Listed) != 0)
        return 0;
    while (chain.isOpen() && !cancelled()) {
        QByteArray entry;
        if (chain.next(&entry)) {
            if (::fstatat(chain.fd(), entry.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0)
                continue;
            if (S_ISREG(info.st_mode))
                total += info.st_size;
            else if (S_ISDIR(info.st_mode))
                chain.enter(entry, FolderChain::Names::Listed);
        } else if (chain.depth() == 0 || chain.leave() != 0) {
            break;
        }
    }
    return total;
}

} // namespace

// The work of one operation, on its pool thread. Owns no state the
// scheduling thread reads, except through posted reports.
//
// Every entry is reached by one name inside an open folder: the source's and
// the destination's folders are opened once by path, and everything below
// them through descriptors, so a tree of any depth is copied, moved and
// removed as a shallow one is.
class LocalFileOperation::Worker
{
public:
    Worker(std::shared_ptr<LocalFileOperation> owner, Kind kind, QByteArray source, QByteArray destFolder,
           QByteArray destName, quint32 flags, double interval)
        : m_owner(std::move(owner))
        , m_kind(kind)
        , m_source(std::move(source))
        , m_destFolder(std::move(destFolder))
        , m_destName(std::move(destName))
        , m_overwrite((flags & kOverwrite) != 0)
        , m_merge((flags & kMerge) != 0)
        , m_interval(interval)
    {
        QByteArray trimmed = m_source;
        while (trimmed.size() > 1 && trimmed.endsWith('/'))
            trimmed.chop(1);
        const qsizetype slash = trimmed.lastIndexOf('/');
        m_sourceName = slash < 0 ? trimmed : trimmed.mid(slash + 1);
        m_sourceFolder = slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : trimmed.left(slash);
    }

    void run()
    {
        m_start = now();
        m_current = m_source;
        Failure failure;
        try {
            report(Preflighting, true);
            failure = work();
        } catch (const std::exception& e) {
            MIV_LOG_ERROR(QStringLiteral("Local file operation failed: %1").arg(QString::fromLocal8Bit(e.what())));
            failure = failed(EIO, m_current, Act::Read);
        } catch (...) {
            failure = failed(EIO, m_current, Act::Read);
        }
        finish(failure);
    }

private:
    // A folder that entries are written into: its descriptor, its text path,
    // its device, and the chain it lies at the bottom of (none for the
    // destination folder itself), which gives its names below the
    // destination folder.
    struct Into
    {
        int fd;
        QByteArray path;
        dev_t device;
        const FolderChain* chain;

        Names names() const { return chain ? chain->names() : Names{}; }
    };

    // A source a move copied whole, by its names below the source's folder,
    // and the text path of its copy.
    struct Removal
    {
        Names names;
        QByteArray target;
    };

    // What a move copied from a source that is no folder.
    struct Copied
    {
        FileState state;
        // Judged at the first of its names met: removing a name moves the
        // file's change time, so the others are not judged again.
        enum class Verdict : char { Unjudged, Same, Changed } verdict = Verdict::Unjudged;
    };

    // Where the first copy of a file with several names went: its names
    // below the destination folder, and the folder that holds it.
    struct LinkedCopy
    {
        Names names;
        dev_t folderDevice = 0;
        ino_t folderInode = 0;
    };

    static LinkedCopy linkedCopy(int folderFd, Names names)
    {
        LinkedCopy copy{std::move(names), 0, 0};
        struct stat info;
        if (::fstat(folderFd, &info) == 0) {
            copy.folderDevice = info.st_dev;
            copy.folderInode = info.st_ino;
        }
        return copy;
    }

    // Another name of the first copy, as toName in the open folder toDir.
    // Names of one file mostly share a folder: that one is at hand; any
    // other is found again from the destination folder, a name at a time.
    bool linkToCopy(const LinkedCopy& copy, int toDir, const QByteArray& toName) const
    {
        struct stat here;
        const bool sameFolder =
            ::fstat(toDir, &here) == 0 && here.st_dev == copy.folderDevice && here.st_ino == copy.folderInode;
        const ScopedFd found(sameFolder ? -1 : FolderChain::openPath(m_destDir.fd, copy.names, copy.names.size() - 1));
        const int folder = sameFolder ? toDir : found.fd;
        return folder >= 0 && ::linkat(folder, copy.names.back().constData(), toDir, toName.constData(), 0) == 0;
    }

    Clock::time_point now() const { return m_owner->m_clock ? m_owner->m_clock() : Clock::now(); }
    bool cancelled() const { return m_owner->m_cancelled.load(); }
    bool isMove() const { return m_kind == Kind::Move; }

    void report(quint32 stage, bool always)
    {
        const Clock::time_point t = now();
        if (!always && m_reported && t - m_lastReport < std::chrono::duration<double>(m_interval))
            return;
        m_reported = true;
        m_lastReport = t;
        Report r;
        r.path = Path::fromNative(m_current);
        r.stage = stage;
        r.dictionary = dictionary(t);
        m_owner->post(std::move(r));
    }

    QVariantMap dictionary(Clock::time_point t) const
    {
        const double seconds = std::chrono::duration<double>(t - m_start).count();
        QVariantMap d;
        d.insert(QLatin1String(kThroughputKey), seconds > 0 ? double(m_complete) / seconds : 0.0);
        d.insert(QLatin1String(kTotalBytesKey), double(m_total));
        d.insert(QLatin1String(kBytesCompleteKey), double(m_complete));
        return d;
    }

    void finish(const Failure& failure)
    {
        Report r;
        r.stage = Complete;
        r.final = true;
        int err = failure.err;
        if (cancelled() && err == 0 && m_kind != Kind::Trash && !m_done)
            err = ECANCELED;
        const QByteArray where = failure.path.isEmpty() ? m_current : failure.path;
        if (err) {
            // Into itself has a status of its own: errno alone would say "I/O error".
            const bool intoItself = failure.act == Act::CopyIntoItself || failure.act == Act::MoveIntoItself;
            r.status = intoItself ? osstatus::badMovErr : statusFromErrno(err);
            Error error;
            if (err == ECANCELED)
                error = Error(QLatin1String(kOSStatusErrorDomain), osstatus::userCanceledErr);
            else if (err == EEXIST)
                error = errorFromErrno(err, FileAccess::Other, Path::fromNative(where));
            else
                error = describedError(failure.err ? failure : failed(err, where, Act::Read));
            if (err != ECANCELED)
                MIV_LOG_ERROR(QStringLiteral("Local file operation: %1").arg(error.localizedDescription()));
            r.dictionary.insert(QLatin1String(kErrorKey), QVariant::fromValue(error));
            MutexLock lock(m_owner->m_errorLock);
            m_owner->m_lastError = error;
        } else if (!m_trashError.isNull()) {
            r.status = statusFromError(m_trashError);
            r.dictionary.insert(QLatin1String(kErrorKey), QVariant::fromValue(m_trashError));
            MutexLock lock(m_owner->m_errorLock);
            m_owner->m_lastError = m_trashError;
        }
        // A merge's total is what it copied: what it skipped is not its to
        // count.
        if (m_merging)
            m_total = m_complete;
        r.path = Path::fromNative(failure.path.isEmpty() ? m_source : failure.path);
        const QVariantMap progress = dictionary(now());
        for (auto it = progress.begin(); it != progress.end(); ++it)
            r.dictionary.insert(it.key(), it.value());
        m_owner->post(std::move(r));
    }

    Failure work()
    {
        if (m_kind == Kind::Trash) {
            struct stat info;
            if (::lstat(m_source.constData(), &info) == 0 && S_ISREG(info.st_mode))
                m_total = info.st_size;
            if (cancelled())
                return failed(ECANCELED, m_source, Act::Move);
            Error error;
            Trash::moveToTrash(Path::fromNative(m_source), &error);
            m_trashError = error;
            if (error.isNull()) {
                m_complete = m_total;
                m_done = true;
            }
            return {};
        }

        if (cancelled())
            return failed(ECANCELED, m_source, Act::Read);
        m_destDir.fd = ::open(m_destFolder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (m_destDir.fd < 0)
            return failed(errno, m_destFolder, Act::Write);
        m_sourceDir.fd = ::open(m_sourceFolder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (m_sourceDir.fd < 0)
            return failed(errno, m_sourceFolder, Act::Read);
        // What ended writers left in the target folder goes before we add
        // our own temporary entries.
        OwnedTemporary::sweepIfDue(m_destDir.fd, Path::fromNative(m_destFolder));
        const QByteArray toName = m_destName.isEmpty() ? m_sourceName : m_destName;
        const QByteArray to = joined(m_destFolder, toName);
        struct stat sourceInfo;
        if (::fstatat(m_sourceDir.fd, m_sourceName.constData(), &sourceInfo, AT_SYMLINK_NOFOLLOW) != 0)
            return failed(errno, m_source, Act::Read);
        struct stat folderInfo;
        if (::fstat(m_destDir.fd, &folderInfo) != 0)
            return failed(errno, m_destFolder, Act::Write);
        m_destDevice = folderInfo.st_dev;
        // Onto itself: replacing the target would destroy the source.
        struct stat targetInfo;
        const bool targetExists = ::fstatat(m_destDir.fd, toName.constData(), &targetInfo, AT_SYMLINK_NOFOLLOW) == 0;
        if (targetExists && sameEntry(targetInfo, sourceInfo))
            return failed(EEXIST, to, Act::Write);
        // A folder into itself would never end.
        if (S_ISDIR(sourceInfo.st_mode) && isWithin(m_destDir.fd, sourceInfo))
            return Failure{
                .err = EINVAL, .path = m_source, .act = isMove() ? Act::MoveIntoItself : Act::CopyIntoItself};
        m_merging = m_merge && targetExists && S_ISDIR(sourceInfo.st_mode) && S_ISDIR(targetInfo.st_mode);
        if (targetExists && !m_overwrite && !m_merging)
            return failed(EEXIST, to, Act::Write);

        const bool move = isMove();
        if (m_merging) {
            report(Running, false);
            Failure f = placeBatch(mergeTree(toName, to));
            if (!f.err)
                m_done = true;
            return move ? finishMove(f) : f;
        }

        if (move) {
            // A link, a file or a whole tree: one rename within a file
            // system, so a link keeps its text and every entry its inode.
            m_total = S_ISREG(sourceInfo.st_mode) ? sourceInfo.st_size : 0;
            const int err =
                place(m_sourceDir.fd, m_sourceName, m_destDir.fd, toName, to, S_ISDIR(sourceInfo.st_mode), m_overwrite);
            if (err == 0) {
                m_complete = m_total;
                m_done = true;
                return {};
            }
            if (err != EXDEV)
                return Failure{.err = err, .path = m_source, .act = Act::Move, .target = to};
        }

        m_total = treeSize(m_sourceDir.fd, m_sourceName, [this] { return cancelled(); });
        report(Running, false);
        const Into into{m_destDir.fd, m_destFolder, m_destDevice, nullptr};
        const Failure f =
            S_ISREG(sourceInfo.st_mode)
                ? writeFile(m_sourceDir.fd, m_sourceName, m_source, sourceInfo, into, toName, m_overwrite,
                            targetExists ? ReplacingFile::Target::MayExist : ReplacingFile::Target::New)
                : buildAndPlace(m_sourceDir.fd, m_sourceName, m_source, sourceInfo, into, toName, m_overwrite);
        if (f.err)
            return f;
        m_done = true;
        if (move) {
            // The copy is in place and checked; once it is on disk, the
            // source may go.
            m_removals.push_back({{m_sourceName}, to});
            return finishMove({});
        }
        return {};
    }

    // Moves an entry into place without ever leaving the target missing:
    // a plain rename where nothing is there, an exchange (and the old entry
    // removed after) where something is and we may replace it. to names the
    // target for the record of replacements.
    int place(int fromDir, const QByteArray& from, int toDir, const QByteArray& toName, const QByteArray& to,
              bool isFolder, bool replace)
    {
        if (::renameat2(fromDir, from.constData(), toDir, toName.constData(), RENAME_NOREPLACE) == 0)
            return 0;
        int err = errno;
        if (err == EINVAL || err == ENOSYS) {
            // No atomic no-replace on this file system: check, then rename.
            struct stat info;
            if (::fstatat(toDir, toName.constData(), &info, AT_SYMLINK_NOFOLLOW) == 0)
                err = EEXIST;
            else if (::renameat(fromDir, from.constData(), toDir, toName.constData()) == 0)
                return 0;
            else
                return errno;
        }
        if (err != EEXIST || !replace)
            return err;
        Durability::willReplaceTarget(to);
        if (!isFolder && ::renameat(fromDir, from.constData(), toDir, toName.constData()) == 0)
            return 0;
        if (::renameat2(fromDir, from.constData(), toDir, toName.constData(), RENAME_EXCHANGE) != 0)
            return errno;
        // The old entry now lies where the new one was.
        removeTreeAt(fromDir, from, RemoveTreeMode::MakeWritable);
        return 0;
    }

    // The text path of an entry given by its names below the source's
    // folder.
    QByteArray sourcePathOf(const Names& names) const
    {
        QByteArray path = m_sourceFolder;
        for (const QByteArray& name : names)
            path = joined(path, name);
        return path;
    }

    // A move's copy of a source that is no folder, as the source was once
    // its bytes were read (a file) or it was looked at (a link, a pipe, a
    // device): the source goes only while it is still so.
    void noteCopied(const struct stat& info)
    {
        if (!isMove())
            return;
        m_copied.push_back(Copied{FileState::of(info)});
        m_copiedSorted = false;
    }

    // The latest copy of the entry info describes, or none (an entry that
    // came after its folder was copied).
    Copied* copiedAs(const struct stat& info)
    {
        const auto before = [](const Copied& a, const Copied& b) {
            return std::pair(a.state.device, a.state.inode) < std::pair(b.state.device, b.state.inode);
        };
        if (!m_copiedSorted) {
            std::stable_sort(m_copied.begin(), m_copied.end(), before);
            m_copiedSorted = true;
        }
        Copied wanted;
        wanted.state.device = info.st_dev;
        wanted.state.inode = info.st_ino;
        const auto it = std::upper_bound(m_copied.begin(), m_copied.end(), wanted, before);
        return it != m_copied.begin() && !before(*std::prev(it), wanted) ? &*std::prev(it) : nullptr;
    }

    // After a move copied across file systems: the copies reach the disk
    // (one syncfs per file system written), then the sources that were
    // copied whole go, then the source folders a merge emptied. A failed
    // flush removes nothing. A source that changed after it was copied
    // stays (with the folders above it), and the final report says so.
    Failure finishMove(Failure f)
    {
        if (!m_removals.empty()) {
            if (const int err = m_durability.flush()) {
                MIV_LOG_ERROR(QStringLiteral("The moved copies could not be flushed; the sources stay: %1")
                                  .arg(QString::fromLocal8Bit(::strerror(err))));
                m_removals.clear();
                m_emptied.clear();
                return f.err ? f : failed(err, m_destFolder, Act::Write);
            }
            // Counted from -1: the first entry kept is named, the others
            // counted.
            Failure kept{.err = EIO, .act = Act::KeptChanged, .more = -1};
            // Where the copy of the source being removed went.
            QByteArray target;
            const RemovalFilter asCopied = [&](const struct stat& info, const QByteArray& path) {
                Copied* copied = copiedAs(info);
                if (copied && copied->verdict == Copied::Verdict::Unjudged)
                    copied->verdict =
                        copied->state == FileState::of(info) ? Copied::Verdict::Same : Copied::Verdict::Changed;
                if (copied && copied->verdict == Copied::Verdict::Same)
                    return true;
                MIV_LOG_ERROR(QStringLiteral("A moved source changed after it was copied and stays: %1")
                                  .arg(Path::fromNative(path)));
                // The file's copy holds what it was: it goes, so that one
                // place holds the file, the one with the change. A folder
                // that took a new entry keeps its copy, which holds the
                // entries that left it.
                if (copied && !S_ISDIR(info.st_mode) && path.startsWith(m_current)) {
                    const QByteArray copy = target + path.mid(m_current.size());
                    const CopyRemoval removal = removeCopy(copy, copied->state);
                    if (removal == CopyRemoval::Removed)
                        ++kept.copiesRemoved;
                    else if (removal == CopyRemoval::Stays && kept.copyKept.isEmpty())
                        kept.copyKept = copy;
                }
                // An entry that came after its folder was copied: the folder
                // changed.
                if (kept.more++ < 0)
                    kept.path =
                        copied || path == m_current ? path : path.left(std::max<qsizetype>(path.lastIndexOf('/'), 1));
                return false;
            };
            for (const Removal& removal : std::exchange(m_removals, {})) {
                const Names& source = removal.names;
                m_current = sourcePathOf(source);
                target = removal.target;
                Durability::willRemoveSource(m_current);
                const ScopedFd folder(FolderChain::openPath(m_sourceDir.fd, source, source.size() - 1));
                const int err = folder.fd < 0 ? errno
                                              : removeTreeAt(folder.fd, source.back(), m_current,
                                                             RemoveTreeMode::AsFound, asCopied);
                if (err && err != ENOENT && !f.err)
                    f = failed(err, m_current, Act::Remove);
            }
            if (kept.more >= 0 && !f.err)
                f = kept;
        }
        // Deepest first; one that still holds a skipped entry stays.
        for (const Names& folder : std::exchange(m_emptied, {})) {
            Durability::willRemoveSource(sourcePathOf(folder));
            const ScopedFd parent(FolderChain::openPath(m_sourceDir.fd, folder, folder.size() - 1));
            if (parent.fd >= 0)
                ::unlinkat(parent.fd, folder.back().constData(), AT_REMOVEDIR);
        }
        return f;
    }

    // A failure of one entry inside the tree, settled by the failure
    // handler: none when what failed is left out and the walk goes on, else
    // what ends the walk (the failure, or a cancel when the handler stopped
    // the operation). leftOut is what goes undone without it.
    std::optional<Failure> settle(const Failure& f, const QByteArray& leftOut)
    {
        // A full or read-only volume fails every entry after this one as
        // well: that ends the walk with its own failure, never a question.
        const bool volumeWide = f.err == ENOSPC || f.err == EDQUOT || f.err == EROFS;
        const bool ofOneEntry = (f.act == Act::Read || f.act == Act::Write || f.act == Act::Move) && f.err != ECANCELED
                                && f.err != EEXIST && !volumeWide;
        if (!ofOneEntry || !m_owner->m_failureHandler || cancelled())
            return f;
        if (m_owner->m_failureHandler(describedError(f), Path::fromNative(leftOut))) {
            MIV_LOG_INFO(QStringLiteral("Left out after a failure: %1").arg(Path::fromNative(leftOut)));
            return std::nullopt;
        }
        m_owner->m_cancelled.store(true);
        return failed(ECANCELED, f.path, f.act);
    }

    // Whether this user may not make entries in the open folder: every entry
    // meant for it would fail as the first did.
    static bool refusesEntries(int folderFd)
    {
        return ::faccessat(folderFd, ".", W_OK | X_OK, AT_EACCESS) != 0 && (errno == EACCES || errno == EPERM);
    }

    // The copy a move made of a source that then changed, while it is still
    // as the copy was made (a regular file of the copied size and time).
    enum class CopyRemoval { Removed, Gone, Stays };
    static CopyRemoval removeCopy(const QByteArray& copy, const FileState& copied)
    {
        struct stat info;
        if (::lstat(copy.constData(), &info) != 0)
            return errno == ENOENT ? CopyRemoval::Gone : CopyRemoval::Stays;
        if (!S_ISREG(info.st_mode) || info.st_size != copied.size || info.st_mtim.tv_sec != copied.modified.tv_sec
            || info.st_mtim.tv_nsec != copied.modified.tv_nsec)
            return CopyRemoval::Stays;
        return ::unlink(copy.constData()) == 0 ? CopyRemoval::Removed : CopyRemoval::Stays;
    }

    // The files waiting in the batch take their targets' places, once on
    // disk. The walk's own failure f, if any, is the one reported.
    Failure placeBatch(Failure f)
    {
        const ReplacementBatch::Failure failure = m_batch.commit();
        if (!failure.err)
            return f;
        // A failed flush may have lost bytes of other copies too: no source
        // of a move goes, as after a failed flush of the move itself.
        if (failure.flushFailed && isMove()) {
            m_removals.clear();
            m_emptied.clear();
        }
        return f.err ? f : failed(failure.err, failure.path, Act::Write);
    }

    // The source folder merged into the folder toName of the destination
    // folder, walked one level at a time on both sides.
    Failure mergeTree(const QByteArray& toName, const QByteArray& to)
    {
        FolderChain from;
        if (const int err = from.open(m_sourceDir.fd, m_sourceName, m_source, FolderChain::Names::Sorted))
            return sourceFailure(err, m_source);
        FolderChain into;
        if (const int err = into.open(m_destDir.fd, toName, to, FolderChain::Names::None))
            return targetFailure(err, to);
        // Once per target folder, not for each file written into it.
        OwnedTemporary::sweepIfDue(into.fd(), Path::fromNative(into.path()));
        // Up one level on both sides, when a folder is done or left out.
        const auto leaveBoth = [&]() -> Failure {
            const QByteArray leaving = from.path();
            if (const int err = from.leave())
                return sourceFailure(err, leaving);
            const QByteArray target = into.path();
            if (const int err = into.leave())
                return targetFailure(err, target);
            return {};
        };
        for (;;) {
            if (cancelled())
                return failed(ECANCELED, from.path(), Act::Read);
            QByteArray name;
            // One order on every run: conflicts are asked about in it.
            if (!from.next(&name)) {
                if (isMove())
                    m_emptied.push_back(from.names());
                if (from.depth() == 0)
                    return {};
                if (const Failure f = leaveBoth(); f.err)
                    return f;
                continue;
            }
            QByteArray folderName;
            if (const Failure f = mergeEntry(from, name, into, &folderName); f.err) {
                // A target folder this user may not write in refuses every
                // entry meant for it: what failed is the folder's, and the
                // rest of it is left out with it.
                const bool folderRefuses =
                    (f.act == Act::Write || f.act == Act::Move) && (f.err == EACCES || f.err == EPERM)
                    && refusesEntries(into.fd());
                if (const auto end = settle(f, folderRefuses ? into.path() : from.pathOf(name)))
                    return *end;
                if (!folderRefuses)
                    continue;
                if (from.depth() == 0)
                    return {};
                if (const Failure f = leaveBoth(); f.err)
                    return f;
                continue;
            }
            if (folderName.isEmpty())
                continue;
            // A folder meeting a folder: merged, a level down on both sides.
            if (const int err = from.enter(name, FolderChain::Names::Sorted)) {
                if (const auto end = settle(sourceFailure(err, from.pathOf(name)), from.pathOf(name)))
                    return *end;
                continue;
            }
            if (const int err = into.enter(folderName, FolderChain::Names::None)) {
                const QByteArray entered = from.path();
                if (const auto end = settle(targetFailure(err, into.pathOf(folderName)), entered))
                    return *end;
                if (const int left = from.leave())
                    return sourceFailure(left, entered);
                continue;
            }
            OwnedTemporary::sweepIfDue(into.fd(), Path::fromNative(into.path()));
        }
    }

    // One entry of a merged folder: placed whole where its name is free,
    // merged where a folder meets a folder (its name at the target given
    // back in folderName), else as the handler settles it.
    Failure mergeEntry(const FolderChain& from, const QByteArray& fromName, const FolderChain& into,
                       QByteArray* folderName)
    {
        m_current = from.pathOf(fromName);
        struct stat info;
        if (::fstatat(from.fd(), fromName.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0)
            return failed(errno, m_current, Act::Read);
        const Into target{into.fd(), into.path(), into.info().st_dev, &into};
        QByteArray name = fromName;
        for (;;) {
            const QByteArray to = into.pathOf(name);
            struct stat targetInfo;
            if (::fstatat(into.fd(), name.constData(), &targetInfo, AT_SYMLINK_NOFOLLOW) != 0) {
                if (errno != ENOENT)
                    return failed(errno, to, Act::Write);
                return transfer(from, fromName, info, target, name, false);
            }
            if (sameEntry(targetInfo, info))
                return failed(EEXIST, to, Act::Write);
            if (S_ISDIR(info.st_mode) && S_ISDIR(targetInfo.st_mode)) {
                *folderName = name;
                return {};
            }
            const Resolution answer = resolve(m_current, to, info, targetInfo);
            switch (answer.kind) {
            case Resolution::Replace:
                return transfer(from, fromName, info, target, name, true, &targetInfo);
            case Resolution::Skip:
                return {};
            case Resolution::Rename: {
                const QByteArray renamed = Path::toNative(answer.name);
                if (!isSingleName(answer.name) || renamed == name) {
                    MIV_LOG_ERROR(QStringLiteral("Refused new name \"%1\" for %2")
                                      .arg(Path::toFileUrl(answer.name), Path::toFileUrl(Path::fromNative(to))));
                    return failed(EEXIST, to, Act::Write);
                }
                name = renamed;
                continue;
            }
            case Resolution::Cancel:
                m_owner->m_cancelled.store(true);
                return failed(ECANCELED, m_current, Act::Read);
            case Resolution::Refuse:
                break;
            }
            return failed(EEXIST, to, Act::Write);
        }
    }

    Resolution resolve(const QByteArray& from, const QByteArray& to, const struct stat& info,
                       const struct stat& targetInfo)
    {
        // Without a handler the overwrite flag is the caller's whole answer.
        if (!m_owner->m_conflictHandler)
            return {m_overwrite ? Resolution::Replace : Resolution::Refuse, QString()};
        return m_owner->m_conflictHandler(Conflict{Path::fromNative(from), Path::fromNative(to), info, targetInfo});
    }

    // An entry of a merge to a name that is free, or (replace) taken by an
    // entry that is to go: moved by a rename within a file system, else
    // copied, and for a move its source removed at the end. targetInfo is
    // the look at the entry to go: should it change kind before it goes,
    // the rename over it fails and says so.
    Failure transfer(const FolderChain& from, const QByteArray& fromName, const struct stat& info, const Into& into,
                     const QByteArray& toName, bool replace, const struct stat* targetInfo = nullptr)
    {
        const QByteArray source = from.pathOf(fromName);
        const QByteArray to = joined(into.path, toName);
        if (isMove()) {
            const int err = place(from.fd(), fromName, into.fd, toName, to, S_ISDIR(info.st_mode), replace);
            if (err == 0) {
                if (S_ISREG(info.st_mode))
                    m_complete += info.st_size;
                report(Running, false);
                return {};
            }
            if (err != EXDEV)
                return Failure{.err = err, .path = source, .act = Act::Move, .target = to};
        }
        const std::pair<dev_t, ino_t> identity{info.st_dev, info.st_ino};
        const bool anotherName = S_ISREG(info.st_mode) && info.st_nlink > 1 && m_linkedCopies.count(identity);
        // A move's source takes its place in the removals now, in walk
        // order, and leaves them again if its copy does not arrive.
        std::function<void()> unplaced;
        if (isMove()) {
            Names names = from.names();
            names.push_back(fromName);
            m_removals.push_back({names, to});
            unplaced = [this, names = std::move(names)] {
                const auto it = std::find_if(m_removals.rbegin(), m_removals.rend(),
                                             [&](const Removal& removal) { return removal.names == names; });
                if (it != m_removals.rend())
                    m_removals.erase(std::next(it).base());
            };
        }
        // A file that replaces one waits in the batch for a flush of many;
        // not one with other names, which are linked to its copy at once.
        const bool batched = replace && info.st_nlink == 1;
        const bool folderThere = replace && (targetInfo ? S_ISDIR(targetInfo->st_mode) : isFolderAt(into.fd, toName));
        const ReplacingFile::Target known = !replace ? ReplacingFile::Target::New
                                            : targetInfo && S_ISREG(targetInfo->st_mode)
                                                ? ReplacingFile::Target::Exists
                                                : ReplacingFile::Target::MayExist;
        const auto write = [&] {
            return S_ISREG(info.st_mode) && !anotherName && !folderThere
                       ? writeFile(from.fd(), fromName, source, info, into, toName, replace, known,
                                   batched ? &unplaced : nullptr)
                       : buildAndPlace(from.fd(), fromName, source, info, into, toName, replace);
        };
        const qint64 completeBefore = m_complete;
        Failure f = write();
        // The batch's files lie beside the files they replace until it is
        // committed: a volume with room for the result can be full of both.
        // Putting them in place frees what they replace; then once more.
        if (f.act == Act::Write && (f.err == ENOSPC || f.err == EDQUOT) && !m_batch.isEmpty()) {
            m_complete = completeBefore;
            f = placeBatch({});
            if (!f.err)
                f = write();
        }
        if (!f.err && S_ISREG(info.st_mode) && info.st_nlink > 1 && !anotherName) {
            Names names = into.names();
            names.push_back(toName);
            m_linkedCopies.emplace(identity, linkedCopy(into.fd, std::move(names)));
        }
        if (f.err && unplaced)
            unplaced();
        report(Running, false);
        return f;
    }

    static bool isFolderAt(int dirFd, const QByteArray& name)
    {
        struct stat info;
        return ::fstatat(dirFd, name.constData(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(info.st_mode);
    }

    // A regular file through the replacing file: written unnamed, then
    // linked to a free name, or (replace) flushed and renamed over a file.
    // With unplaced (a file of a merge's walk), a file that replaces one
    // goes to the batch instead, which takes unplaced (clearing it) to call
    // should the file not take its place after all.
    Failure writeFile(int fromDir, const QByteArray& fromName, const QByteArray& source, const struct stat& info,
                      const Into& into, const QByteArray& toName, bool replace, ReplacingFile::Target target,
                      std::function<void()>* unplaced = nullptr)
    {
        m_current = source;
        const QByteArray to = joined(into.path, toName);
        const ScopedFd in(::openat(fromDir, fromName.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        if (in.fd < 0)
            return failed(errno, source, Act::Read);
        ReplacingFile file(into.fd, toName, Path::fromNative(to));
        // A merge's walk sweeps each target folder as it enters it.
        if (into.chain)
            file.setFolderSwept();
        Error error;
        if (!file.open(&error, target))
            return failed(errnoOf(error), into.path, Act::Write);
        // The mode comes whole at commit, after the owner (which clears
        // set-id bits), and set-id bits only where that owner is the
        // source's: a replaced file keeps its target's owner.
        file.setModeOf(info);
        // Root gives a file that replaces one its target's owner at commit:
        // the source's, given first, would only be undone.
        static const bool root = ::geteuid() == 0;
        const unsigned parts = EntryMetadata::All & ~EntryMetadata::Mode
                               & (root && target == ReplacingFile::Target::Exists ? ~EntryMetadata::Owner : ~0u);
        if (const Failure f = fillFile(in.fd, file.fd(), info, source, to, parts); f.err)
            return f;
        m_durability.wrote(into.device, into.fd, into.path);
        const bool batched = unplaced && into.chain;
        if (!file.commit(&error, replace ? ReplacingFile::Replacement::Replace : ReplacingFile::Replacement::NoReplace,
                         batched ? ReplacingFile::Flush::Deferred : ReplacingFile::Flush::BeforeReplacing))
            return failed(errnoOf(error), to, Act::Write);
        const QByteArray temporary = file.takeDeferred();
        if (temporary.isEmpty())
            return {};
        if (!m_batch.add(into.fd, into.chain->info(), into.path, temporary, toName, to, info.st_size,
                         *unplaced)) {
            const int err = errno;
            ::unlinkat(into.fd, temporary.constData(), 0);
            return failed(err, to, Act::Write);
        }
        *unplaced = nullptr;
        return m_batch.isFull() ? placeBatch({}) : Failure{};
    }

    // A folder, link, special file or another name of a copied file: made
    // whole under a name of our own in the target folder, then placed. An
    // entry it replaces goes only once the new one is on disk.
    Failure buildAndPlace(int fromDir, const QByteArray& fromName, const QByteArray& source, const struct stat& info,
                          const Into& into, const QByteArray& toName, bool replace)
    {
        const QByteArray to = joined(into.path, toName);
        // A hidden name that records this process: should it be killed, the
        // next writer into the folder removes what it left.
        const QByteArray temporary = Path::toNative(OwnedTemporary::freshName());
        Failure f = copyTree(fromDir, fromName, source, into, temporary, to);
        if (!f.err) {
            m_durability.wrote(into.device, into.fd, into.path);
            struct stat existing;
            if (replace && ::fstatat(into.fd, toName.constData(), &existing, AT_SYMLINK_NOFOLLOW) == 0) {
                if (const int err = m_durability.flush())
                    f = failed(err, to, Act::Write);
            }
        }
        if (!f.err) {
            if (const int err = place(into.fd, temporary, into.fd, toName, to, S_ISDIR(info.st_mode), replace))
                f = failed(err, to, Act::Write);
        }
        if (f.err) {
            removeTreeAt(into.fd, temporary, RemoveTreeMode::MakeWritable);
            return f;
        }
        // Other names of files in the tree now link to the placed copy.
        Names prefix = into.names();
        prefix.push_back(temporary);
        for (auto& [identity, copy] : m_linkedCopies) {
            if (startsWith(copy.names, prefix))
                copy.names[prefix.size() - 1] = toName;
        }
        return {};
    }

    // The bytes, then the attributes of a regular file through descriptors.
    Failure fillFile(int in, int out, const struct stat& info, const QByteArray& source, const QByteArray& to,
                     unsigned parts)
    {
        // The open file must be the entry the walk looked at; what it is
        // now is what the bytes read must still match at the end.
        struct stat opened;
        if (::fstat(in, &opened) != 0)
            return failed(errno, source, Act::Read);
        if (!sameEntry(opened, info))
            return changed(source);
        qint64 copiedHere = 0;
        const qint64 before = m_complete;
        Error error;
        const bool ok = ReplacingFile::copyBytes(
            in, out, Path::fromNative(to),
            [&](qint64 copied) {
                copiedHere = copied;
                m_complete = before + copied;
                report(Running, false);
                return !cancelled();
            },
            &error, &m_copyState, &opened);
        if (!ok) {
            // Only a failed write names its file: a read names the source.
            const bool writing = error.userInfo().contains(QLatin1String(kFilePathErrorKey));
            return writing ? failed(errnoOf(error), to, Act::Write) : failed(errnoOf(error), source, Act::Read);
        }
        // The check that lets a move delete its source: every byte arrived,
        // and none of them changed while it was read (a write in place
        // keeps the size but moves the times). The target is a fresh file
        // written from its start: what the copy counted is what it holds.
        struct stat afterReading;
        if (::fstat(in, &afterReading) != 0)
            return failed(errno, source, Act::Read);
        if (copiedHere != info.st_size || !sameFileState(afterReading, opened)) {
            MIV_LOG_ERROR(QStringLiteral("File changed while copied: %1").arg(Path::fromNative(source)));
            return changed(source);
        }
        noteCopied(afterReading);
        EntryMetadata::copy(source, in, to, out, info, parts);
        return {};
    }

    // The entry fromName of the folder fromDir copied whole as toName into
    // a folder, walked one level at a time: the source's folders are read
    // through one chain, the copies made through another. to is the
    // target's text path (its final one: toName may be temporary).
    Failure copyTree(int fromDir, const QByteArray& fromName, const QByteArray& source, const Into& into,
                     const QByteArray& toName, const QByteArray& to)
    {
        if (cancelled())
            return failed(ECANCELED, source, Act::Read);
        m_current = source;
        struct stat info;
        if (::fstatat(fromDir, fromName.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0)
            return failed(errno, source, Act::Read);
        if (!S_ISDIR(info.st_mode)) {
            return copyLeaf(fromDir, fromName, source, info, into.fd, toName, to, [&] {
                Names names = into.names();
                names.push_back(toName);
                return names;
            });
        }
        if (::mkdirat(into.fd, toName.constData(), 0700) != 0)
            return failed(errno, to, Act::Write);
        FolderChain from;
        if (const int err = from.open(fromDir, fromName, source, FolderChain::Names::Listed))
            return sourceFailure(err, source);
        if (!sameEntry(from.info(), info))
            return changed(source);
        FolderChain copy;
        if (const int err = copy.open(into.fd, toName, to, FolderChain::Names::None))
            return targetFailure(err, to);
        const Names prefix = into.names();
        for (;;) {
            if (cancelled())
                return failed(ECANCELED, from.path(), Act::Read);
            QByteArray name;
            if (from.next(&name)) {
                m_current = from.pathOf(name);
                // A copy leaves out an entry it may not read (when asked to)
                // and copies the rest of the tree. A move does not: its
                // whole source goes once copied.
                const auto leftOut = [&](const Failure& f) -> std::optional<Failure> {
                    return isMove() ? std::optional<Failure>(f) : settle(f, from.pathOf(name));
                };
                struct stat entry;
                if (::fstatat(from.fd(), name.constData(), &entry, AT_SYMLINK_NOFOLLOW) != 0) {
                    if (const auto end = leftOut(failed(errno, m_current, Act::Read)))
                        return *end;
                    continue;
                }
                if (S_ISDIR(entry.st_mode)) {
                    if (::mkdirat(copy.fd(), name.constData(), 0700) != 0) {
                        if (const auto end = leftOut(failed(errno, copy.pathOf(name), Act::Write)))
                            return *end;
                        continue;
                    }
                    if (const int err = from.enter(name, FolderChain::Names::Listed, &entry)) {
                        // Its copy, still empty, goes with it.
                        ::unlinkat(copy.fd(), name.constData(), AT_REMOVEDIR);
                        if (const auto end = leftOut(sourceFailure(err, m_current)))
                            return *end;
                        continue;
                    }
                    if (const int err = copy.enter(name, FolderChain::Names::None))
                        return targetFailure(err, copy.pathOf(name));
                    continue;
                }
                const Failure f = copyLeaf(from.fd(), name, m_current, entry, copy.fd(), name, copy.pathOf(name), [&] {
                    Names names = prefix;
                    const Names below = copy.names();
                    names.insert(names.end(), below.begin(), below.end());
                    names.push_back(name);
                    return names;
                });
                if (f.err) {
                    const auto end = leftOut(f);
                    if (end)
                        return *end;
                    // What was begun of it lies in the tree still being
                    // built, which is ours alone.
                    ::unlinkat(copy.fd(), name.constData(), 0);
                    continue;
                }
                continue;
            }
            // Attributes last: the mode may forbid writing, and every entry
            // written above would change the times.
            m_current = from.path();
            EntryMetadata::copy(from.path(), from.fd(), copy.path(), copy.fd(), from.info());
            if (from.depth() == 0)
                return {};
            const QByteArray leaving = from.path();
            if (const int err = from.leave())
                return sourceFailure(err, leaving);
            const QByteArray made = copy.path();
            if (const int err = copy.leave())
                return targetFailure(err, made);
        }
    }

    // An entry that is no folder, copied as toName into the open folder
    // toDir. names gives its place below the destination folder, asked for
    // only for a file with other names.
    Failure copyLeaf(int fromDir, const QByteArray& fromName, const QByteArray& source, const struct stat& info,
                     int toDir, const QByteArray& toName, const QByteArray& to, const std::function<Names()>& names)
    {
        if (S_ISLNK(info.st_mode)) {
            // A link stays a link, its text unchanged.
            QByteArray link(qsizetype(info.st_size > 0 ? info.st_size : PATH_MAX) + 1, '\0');
            const ssize_t n = ::readlinkat(fromDir, fromName.constData(), link.data(), size_t(link.size()));
            if (n < 0)
                return failed(errno, source, Act::Read);
            link.truncate(n);
            if (::symlinkat(link.constData(), toDir, toName.constData()) != 0)
                return failed(errno, to, Act::Write);
            EntryMetadata::copyAt(fromDir, fromName, toDir, toName, info);
            noteCopied(info);
            return {};
        }
        if (S_ISREG(info.st_mode)) {
            // Names of one file inside the tree stay names of one file.
            const std::pair<dev_t, ino_t> identity{info.st_dev, info.st_ino};
            if (info.st_nlink > 1) {
                const auto first = m_linkedCopies.find(identity);
                if (first != m_linkedCopies.end() && linkToCopy(first->second, toDir, toName)) {
                    m_complete += info.st_size;
                    return {};
                }
            }
            const ScopedFd in(::openat(fromDir, fromName.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
            if (in.fd < 0)
                return failed(errno, source, Act::Read);
            // Inside a tree that is itself still temporary: the file may
            // take its name at once.
            ScopedFd out(
                ::openat(toDir, toName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
            if (out.fd < 0)
                return failed(errno, to, Act::Write);
            if (const Failure f = fillFile(in.fd, out.fd, info, source, to, EntryMetadata::All); f.err)
                return f;
            // A full volume may only show at close.
            if (::close(std::exchange(out.fd, -1)) != 0)
                return failed(errno, to, Act::Write);
            if (info.st_nlink > 1)
                m_linkedCopies.emplace(identity, linkedCopy(toDir, names()));
            return {};
        }
        // Pipes, sockets and devices are made again, not read.
        if (::mknodat(toDir, toName.constData(), info.st_mode, info.st_rdev) != 0)
            return failed(errno, to, Act::Write);
        EntryMetadata::copyAt(fromDir, fromName, toDir, toName, info);
        noteCopied(info);
        return {};
    }

    const std::shared_ptr<LocalFileOperation> m_owner;
    const Kind m_kind;
    const QByteArray m_source;
    const QByteArray m_destFolder;
    const QByteArray m_destName;
    const bool m_overwrite;
    const bool m_merge;
    const double m_interval;
    // The source as its folder and its name in it.
    QByteArray m_sourceFolder;
    QByteArray m_sourceName;
    // Both folders, open for the whole operation: every entry below them is
    // reached through them.
    ScopedFd m_sourceDir;
    ScopedFd m_destDir;

    Clock::time_point m_start;
    Clock::time_point m_lastReport;
    bool m_reported = false;
    bool m_done = false;
    bool m_merging = false;
    dev_t m_destDevice = 0;
    QByteArray m_current;
    qint64 m_total = 0;
    qint64 m_complete = 0;
    Error m_trashError;
    // The buffer and what was learnt about kernel copies, for every file.
    ReplacingFile::CopyState m_copyState;
    // What took data since the last flush.
    Durability m_durability;
    // The files of a merge that replace files, until they are flushed
    // together and put in place.
    ReplacementBatch m_batch{m_durability};
    // Sources a move copied whole, removed once the copies are on disk.
    std::vector<Removal> m_removals;
    // Source folders a merged move went through, deepest first.
    std::vector<Names> m_emptied;
    // The first copy of each file with several names met in the tree.
    std::map<std::pair<dev_t, ino_t>, LinkedCopy> m_linkedCopies;
    // What a move copied, by identity (sorted once the removals begin).
    std::vector<Copied> m_copied;
    bool m_copiedSorted = false;
};

std::shared_ptr<LocalFileOperation> LocalFileOperation::create()
{
    return std::shared_ptr<LocalFileOperation>(new LocalFileOperation);
}

LocalFileOperation::~LocalFileOperation() = default;

qint32 LocalFileOperation::scheduleWithEventLoop(std::shared_ptr<EventLoop> loop)
{
    if (m_started.load() || !loop)
        return osstatus::paramErr;
    m_loop = std::move(loop);
    return osstatus::noErr;
}

void LocalFileOperation::setClock(ClockFunction clock)
{
    if (!m_started.load())
        m_clock = std::move(clock);
}

void LocalFileOperation::setConflictHandler(ConflictHandler handler)
{
    if (!m_started.load())
        m_conflictHandler = std::move(handler);
}

void LocalFileOperation::setFailureHandler(FailureHandler handler)
{
    if (!m_started.load())
        m_failureHandler = std::move(handler);
}

bool LocalFileOperation::isSingleName(const QString& name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
           && !name.contains(QLatin1Char('/')) && !name.contains(QChar(0));
}

bool LocalFileOperation::isHostileName(const QString& name)
{
    return !isSingleName(name) || name.contains(QLatin1Char('\r')) || name.contains(QLatin1Char('\n'));
}

qint32 LocalFileOperation::copyObject(const QString& source, const QString& destFolder, const QString& destName,
                                      quint32 flags, StatusCallback callback, double interval)
{
    return start(Kind::Copy, source, destFolder, destName, flags, std::move(callback), interval);
}

qint32 LocalFileOperation::moveObject(const QString& source, const QString& destFolder, const QString& destName,
                                      quint32 flags, StatusCallback callback, double interval)
{
    return start(Kind::Move, source, destFolder, destName, flags, std::move(callback), interval);
}

qint32 LocalFileOperation::moveObjectToTrash(const QString& source, quint32 flags, StatusCallback callback,
                                             double interval)
{
    return start(Kind::Trash, source, QString(), QString(), flags, std::move(callback), interval);
}

qint32 LocalFileOperation::start(Kind kind, const QString& source, const QString& destFolder, const QString& destName,
                                 quint32 flags, StatusCallback callback, double interval)
{
    if (!m_loop || !callback || source.isEmpty() || !Path::isNameable(source)
        || (kind != Kind::Trash && (destFolder.isEmpty() || !Path::isNameable(destFolder))))
        return osstatus::paramErr;
    if (!destName.isNull() && !isSingleName(destName)) {
        MIV_LOG_ERROR(QStringLiteral("Refused destination name \"%1\" for %2")
                          .arg(Path::toFileUrl(destName), Path::toFileUrl(source)));
        return osstatus::bdNamErr;
    }
    // The source's own name must also be one name ("/" and "a/.." are none).
    const QString ownName = PathString::lastPathComponent(PathString::standardizingPath(source));
    if (destName.isNull() && kind != Kind::Trash && !isSingleName(ownName))
        return osstatus::bdNamErr;
    struct stat info;
    if (Path::lstat(source, &info) != 0)
        return statusFromErrno(errno);
    if (kind != Kind::Trash) {
        if (Path::stat(destFolder, &info) != 0)
            return statusFromErrno(errno);
        if (!S_ISDIR(info.st_mode))
            return osstatus::fnfErr;
    }
    if (m_started.exchange(true))
        return osstatus::paramErr;
    m_callback = std::move(callback);
    auto worker = std::make_shared<Worker>(shared_from_this(), kind, Path::toNative(source), Path::toNative(destFolder),
                                           Path::toNative(destName), flags, interval);
    ConcurrentQueue::global(Qos::UserInitiated)->async([worker] { worker->run(); });
    return osstatus::noErr;
}

void LocalFileOperation::cancel() { m_cancelled.store(true); }

Error LocalFileOperation::lastError() const
{
    MutexLock lock(m_errorLock);
    return m_lastError;
}

void LocalFileOperation::post(Report report)
{
    // The operation stays alive until its last report has been delivered,
    // even when its owner lets it go.
    m_loop->post([self = shared_from_this(), report = std::move(report)] {
        if (self->m_callback)
            self->m_callback(report.path, report.stage, report.status, report.dictionary);
        if (report.final) {
            self->m_finished.store(true);
            // Drop what the callback holds: it may hold this operation.
            self->m_callback = nullptr;
        }
    });
}

} // namespace plat
