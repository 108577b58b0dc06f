#include "platform/LocalFileOperation.h"

#include "platform/ConcurrentQueue.h"
#include "platform/Durability.h"
#include "platform/EntryMetadata.h"
#include "platform/Log.h"
#include "platform/OwnedTemporary.h"
#include "platform/Path.h"
#include "platform/PathString.h"
#include "platform/PosixError.h"
#include "platform/Qos.h"
#include "platform/RemoveTree.h"
#include "platform/ReplacingFile.h"
#include "platform/RunLoop.h"
#include "platform/Trash.h"

#include <QByteArray>

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <map>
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

QByteArray joined(const QByteArray& folder, const QByteArray& name)
{
    return folder.endsWith('/') ? folder + name : folder + '/' + name;
}

// A failure inside the tree: errno and the path it happened at.
struct Failure
{
    int err = 0;
    QByteArray path;
};

// Closes a descriptor at the end of a scope.
struct ScopedFd
{
    int fd = -1;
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

// Regular file bytes below an entry, links not followed.
qint64 treeSize(const QByteArray& path)
{
    struct stat info;
    if (::lstat(path.constData(), &info) != 0)
        return 0;
    if (S_ISREG(info.st_mode))
        return info.st_size;
    if (!S_ISDIR(info.st_mode))
        return 0;
    qint64 total = 0;
    if (DIR* dir = ::opendir(path.constData())) {
        while (dirent* entry = ::readdir(dir)) {
            if (qstrcmp(entry->d_name, ".") != 0 && qstrcmp(entry->d_name, "..") != 0)
                total += treeSize(joined(path, entry->d_name));
        }
        ::closedir(dir);
    }
    return total;
}

} // namespace

// The work of one operation, on its pool thread. Owns no state the
// scheduling thread reads, except through posted reports.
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
            failure = Failure{EIO, m_current};
        } catch (...) {
            failure = Failure{EIO, m_current};
        }
        finish(failure);
    }

private:
    Clock::time_point now() const { return m_owner->m_clock ? m_owner->m_clock() : Clock::now(); }
    bool cancelled() const { return m_owner->m_cancelled.load(); }
    bool isMove() const { return m_kind == Kind::Move || m_kind == Kind::MoveLink; }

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
        if (err) {
            r.status = statusFromErrno(err);
            const QString path = Path::fromNative(failure.path.isEmpty() ? m_current : failure.path);
            Error error = err == ECANCELED ? Error(QLatin1String(kOSStatusErrorDomain), osstatus::userCanceledErr)
                                           : errorFromErrno(err, FileAccess::Other, path);
            if (err != ECANCELED)
                MIV_LOG_ERROR(QStringLiteral("Local file operation: %1").arg(error.localizedDescription()));
            MutexLock lock(m_owner->m_errorLock);
            m_owner->m_lastError = error;
        } else if (!m_trashError.isNull()) {
            r.status = statusFromError(m_trashError);
            MutexLock lock(m_owner->m_errorLock);
            m_owner->m_lastError = m_trashError;
        }
        // A merge's total is what it copied: what it skipped is not its to
        // count.
        if (m_merging)
            m_total = m_complete;
        r.path = Path::fromNative(failure.path.isEmpty() ? m_source : failure.path);
        r.dictionary = dictionary(now());
        m_owner->post(std::move(r));
    }

    QByteArray target() const
    {
        const QByteArray name = m_destName.isEmpty() ? Path::toNative(PathString::lastPathComponent(
                                                           Path::fromNative(m_source)))
                                                     : m_destName;
        return joined(m_destFolder, name);
    }

    Failure work()
    {
        if (m_kind == Kind::Trash) {
            struct stat info;
            if (::lstat(m_source.constData(), &info) == 0 && S_ISREG(info.st_mode))
                m_total = info.st_size;
            if (cancelled())
                return {ECANCELED, m_source};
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
            return {ECANCELED, m_source};
        // What ended writers left in the target folder goes before we add
        // our own temporary entries.
        OwnedTemporary::sweepIfDue(Path::fromNative(m_destFolder));
        const QByteArray to = target();
        struct stat sourceInfo;
        if (::lstat(m_source.constData(), &sourceInfo) != 0)
            return {errno, m_source};
        struct stat folderInfo;
        if (::stat(m_destFolder.constData(), &folderInfo) != 0)
            return {errno, m_destFolder};
        m_destDevice = folderInfo.st_dev;
        // Onto itself: replacing the target would destroy the source.
        struct stat targetInfo;
        const bool targetExists = ::lstat(to.constData(), &targetInfo) == 0;
        if (targetExists && targetInfo.st_dev == sourceInfo.st_dev && targetInfo.st_ino == sourceInfo.st_ino)
            return {EEXIST, to};
        // A folder into itself would never end.
        if (S_ISDIR(sourceInfo.st_mode) && (to + '/').startsWith(m_source.endsWith('/') ? m_source : m_source + '/'))
            return {EINVAL, to};
        m_merging = m_merge && targetExists && S_ISDIR(sourceInfo.st_mode) && S_ISDIR(targetInfo.st_mode);
        if (targetExists && !m_overwrite && !m_merging)
            return {EEXIST, to};

        const bool move = isMove();
        if (m_kind == Kind::CopyLink || m_kind == Kind::MoveLink) {
            // A link that leads somewhere is made anew, leading to the same
            // entry from its new place; one that leads nowhere (dangling,
            // looping) goes as it is, below.
            if (S_ISLNK(sourceInfo.st_mode)) {
                if (char* real = ::realpath(m_source.constData(), nullptr)) {
                    const QByteArray text(real);
                    ::free(real);
                    return relink(sourceInfo, text, to, move);
                }
            }
        }

        if (m_merging) {
            report(Running, false);
            Failure f = mergeFolder(m_source, to, targetInfo.st_dev);
            if (!f.err)
                m_done = true;
            return move ? finishMove(f) : f;
        }

        if (move) {
            m_total = S_ISREG(sourceInfo.st_mode) ? sourceInfo.st_size : 0;
            const int err = place(m_source, to, S_ISDIR(sourceInfo.st_mode), m_overwrite);
            if (err == 0) {
                m_complete = m_total;
                m_done = true;
                return {};
            }
            if (err != EXDEV)
                return {err, to};
        }

        m_total = treeSize(m_source);
        report(Running, false);
        const Failure f = S_ISREG(sourceInfo.st_mode)
            ? writeFile(m_source, to, m_destFolder, m_destDevice, sourceInfo, m_overwrite, !targetExists)
            : buildAndPlace(m_source, to, m_destFolder, m_destDevice, sourceInfo, m_overwrite);
        if (f.err)
            return f;
        m_done = true;
        if (move) {
            // The copy is in place and checked; once it is on disk, the
            // source may go.
            m_removals.push_back(m_source);
            return finishMove({});
        }
        return {};
    }

    // A new link with the text at the target's place, made under a temporary
    // name and placed as a copy is; for a move the source link goes after.
    Failure relink(const struct stat& sourceInfo, const QByteArray& text, const QByteArray& to, bool move)
    {
        const QByteArray temporary = Path::toNative(OwnedTemporary::freshPathIn(Path::fromNative(m_destFolder)));
        if (::symlink(text.constData(), temporary.constData()) != 0)
            return {errno, to};
        EntryMetadata::copy(m_source, -1, temporary, -1, sourceInfo, EntryMetadata::Owner | EntryMetadata::Times);
        if (const int err = place(temporary, to, false, m_overwrite)) {
            removeTree(temporary);
            return {err, to};
        }
        m_done = true;
        if (move) {
            // Nothing but the link's text was written, and that is no data
            // of the user's: no flush needed before the old link goes.
            Durability::willRemoveSource(m_source);
            if (::unlink(m_source.constData()) != 0 && errno != ENOENT)
                return {errno, m_source};
        }
        return {};
    }

    // Moves an entry into place without ever leaving the target missing:
    // a plain rename where nothing is there, an exchange (and the old entry
    // removed after) where something is and we may replace it.
    int place(const QByteArray& from, const QByteArray& to, bool isFolder, bool replace)
    {
        if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
            return 0;
        int err = errno;
        if (err == EINVAL || err == ENOSYS) {
            // No atomic no-replace on this file system: check, then rename.
            struct stat info;
            if (::lstat(to.constData(), &info) == 0)
                err = EEXIST;
            else if (::rename(from.constData(), to.constData()) == 0)
                return 0;
            else
                return errno;
        }
        if (err != EEXIST || !replace)
            return err;
        Durability::willReplaceTarget(to);
        if (!isFolder && ::rename(from.constData(), to.constData()) == 0)
            return 0;
        if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_EXCHANGE) != 0)
            return errno;
        // The old entry now lies where the new one was.
        removeTree(from, RemoveTreeMode::MakeWritable);
        return 0;
    }

    // After a move copied across file systems: the copies reach the disk
    // (one syncfs per file system written), then the sources that were
    // copied whole go, then the source folders a merge emptied. A failed
    // flush removes nothing.
    Failure finishMove(Failure f)
    {
        if (!m_removals.empty()) {
            if (const int err = m_durability.flush()) {
                MIV_LOG_ERROR(QStringLiteral("The moved copies could not be flushed; the sources stay: %1")
                                  .arg(QString::fromLocal8Bit(::strerror(err))));
                m_removals.clear();
                m_emptied.clear();
                return f.err ? f : Failure{err, m_destFolder};
            }
            for (const QByteArray& source : std::exchange(m_removals, {})) {
                m_current = source;
                Durability::willRemoveSource(source);
                if (const int err = removeTree(source); err && err != ENOENT && !f.err)
                    f = {err, source};
            }
        }
        // Deepest first; one that still holds a skipped entry stays.
        for (const QByteArray& folder : std::exchange(m_emptied, {})) {
            Durability::willRemoveSource(folder);
            ::rmdir(folder.constData());
        }
        return f;
    }

    // A folder of the source into the folder of its name at the target.
    Failure mergeFolder(const QByteArray& from, const QByteArray& to, dev_t toDevice)
    {
        if (cancelled())
            return {ECANCELED, from};
        m_current = from;
        std::vector<QByteArray> names;
        if (DIR* dir = ::opendir(from.constData())) {
            while (dirent* entry = ::readdir(dir)) {
                if (qstrcmp(entry->d_name, ".") != 0 && qstrcmp(entry->d_name, "..") != 0)
                    names.emplace_back(entry->d_name);
            }
            ::closedir(dir);
        } else {
            return {errno, from};
        }
        // One order on every run: conflicts are asked about in it.
        std::sort(names.begin(), names.end());
        for (const QByteArray& name : names) {
            if (const Failure f = mergeEntry(joined(from, name), to, name, toDevice); f.err)
                return f;
        }
        if (isMove())
            m_emptied.push_back(from);
        return {};
    }

    // One entry of a merged folder: placed whole where its name is free,
    // merged where a folder meets a folder, else as the handler settles it.
    Failure mergeEntry(const QByteArray& from, const QByteArray& toFolder, QByteArray name, dev_t toDevice)
    {
        if (cancelled())
            return {ECANCELED, from};
        m_current = from;
        struct stat info;
        if (::lstat(from.constData(), &info) != 0)
            return {errno, from};
        for (;;) {
            const QByteArray to = joined(toFolder, name);
            struct stat targetInfo;
            if (::lstat(to.constData(), &targetInfo) != 0) {
                if (errno != ENOENT)
                    return {errno, to};
                return transfer(from, to, toFolder, toDevice, info, false);
            }
            if (targetInfo.st_dev == info.st_dev && targetInfo.st_ino == info.st_ino)
                return {EEXIST, to};
            if (S_ISDIR(info.st_mode) && S_ISDIR(targetInfo.st_mode))
                return mergeFolder(from, to, targetInfo.st_dev);
            const Resolution answer = resolve(from, to, info, targetInfo);
            switch (answer.kind) {
            case Resolution::Replace:
                return transfer(from, to, toFolder, toDevice, info, true);
            case Resolution::Skip:
                return {};
            case Resolution::Rename: {
                const QByteArray renamed = Path::toNative(answer.name);
                if (!isSingleName(answer.name) || renamed == name) {
                    MIV_LOG_ERROR(QStringLiteral("Refused new name \"%1\" for %2")
                                      .arg(Path::toFileUrl(answer.name), Path::toFileUrl(Path::fromNative(to))));
                    return {EEXIST, to};
                }
                name = renamed;
                continue;
            }
            case Resolution::Cancel:
                m_owner->m_cancelled.store(true);
                return {ECANCELED, from};
            case Resolution::Refuse:
                break;
            }
            return {EEXIST, to};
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
    // copied, and for a move its source removed at the end.
    Failure transfer(const QByteArray& from, const QByteArray& to, const QByteArray& toFolder, dev_t toDevice,
                     const struct stat& info, bool replace)
    {
        if (isMove()) {
            const int err = place(from, to, S_ISDIR(info.st_mode), replace);
            if (err == 0) {
                if (S_ISREG(info.st_mode))
                    m_complete += info.st_size;
                report(Running, false);
                return {};
            }
            if (err != EXDEV)
                return {err, to};
        }
        const std::pair<dev_t, ino_t> identity{info.st_dev, info.st_ino};
        const bool anotherName = S_ISREG(info.st_mode) && info.st_nlink > 1 && m_linkedCopies.count(identity);
        Failure f = S_ISREG(info.st_mode) && !anotherName && !(replace && isFolderAt(to))
            ? writeFile(from, to, toFolder, toDevice, info, replace, !replace)
            : buildAndPlace(from, to, toFolder, toDevice, info, replace);
        if (!f.err && S_ISREG(info.st_mode) && info.st_nlink > 1 && !anotherName)
            m_linkedCopies.emplace(identity, to);
        if (!f.err && isMove())
            m_removals.push_back(from);
        report(Running, false);
        return f;
    }

    static bool isFolderAt(const QByteArray& path)
    {
        struct stat info;
        return ::lstat(path.constData(), &info) == 0 && S_ISDIR(info.st_mode);
    }

    // A regular file through the replacing file: written unnamed, then
    // linked to a free name, or (replace) flushed and renamed over a file.
    Failure writeFile(const QByteArray& from, const QByteArray& to, const QByteArray& toFolder, dev_t toDevice,
                      const struct stat& info, bool replace, bool knownMissing)
    {
        m_current = from;
        ScopedFd in{::open(from.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC)};
        if (in.fd < 0)
            return {errno, from};
        ReplacingFile file(Path::fromNative(to));
        Error error;
        if (!file.open(&error, knownMissing ? ReplacingFile::Target::New : ReplacingFile::Target::MayExist))
            return {errnoOf(error), toFolder};
        // The mode comes whole at commit, after the owner (which clears
        // set-id bits).
        file.setMode(info.st_mode);
        if (const Failure f = fillFile(in.fd, file.fd(), info, to, EntryMetadata::All & ~EntryMetadata::Mode); f.err)
            return f;
        m_durability.wrote(toDevice, toFolder);
        if (!file.commit(&error,
                         replace ? ReplacingFile::Replacement::Replace : ReplacingFile::Replacement::NoReplace,
                         ReplacingFile::Flush::BeforeReplacing))
            return {errnoOf(error), to};
        return {};
    }

    // A folder, link, special file or another name of a copied file: made
    // whole under a name of our own in the target folder, then placed. An
    // entry it replaces goes only once the new one is on disk.
    Failure buildAndPlace(const QByteArray& from, const QByteArray& to, const QByteArray& toFolder, dev_t toDevice,
                          const struct stat& info, bool replace)
    {
        // A hidden name that records this process: should it be killed, the
        // next writer into the folder removes what it left.
        const QByteArray temporary = Path::toNative(OwnedTemporary::freshPathIn(Path::fromNative(toFolder)));
        Failure f = copyEntry(from, temporary);
        if (!f.err) {
            m_durability.wrote(toDevice, toFolder);
            struct stat existing;
            if (replace && ::lstat(to.constData(), &existing) == 0) {
                if (const int err = m_durability.flush())
                    f = {err, to};
            }
        }
        if (!f.err) {
            if (const int err = place(temporary, to, S_ISDIR(info.st_mode), replace))
                f = {err, to};
        }
        if (f.err) {
            removeTree(temporary, RemoveTreeMode::MakeWritable);
            return f;
        }
        // Other names of files in the tree now link to the placed copy.
        const QByteArray prefix = temporary + '/';
        for (auto& [identity, copy] : m_linkedCopies) {
            if (copy == temporary)
                copy = to;
            else if (copy.startsWith(prefix))
                copy = to + copy.mid(temporary.size());
        }
        return {};
    }

    // The bytes, then the attributes of a regular file through descriptors.
    Failure fillFile(int in, int out, const struct stat& info, const QByteArray& to, unsigned parts)
    {
        qint64 copiedHere = 0;
        const qint64 before = m_complete;
        Error error;
        const bool ok = ReplacingFile::copyBytes(in, out, Path::fromNative(to), [&](qint64 copied) {
            copiedHere = copied;
            m_complete = before + copied;
            report(Running, false);
            return !cancelled();
        }, &error, &m_copyState);
        if (!ok) {
            const int err = errnoOf(error);
            return {err, err == ENOSPC ? to : m_current};
        }
        // The check that lets a move delete its source: every byte arrived.
        struct stat written;
        if (::fstat(out, &written) != 0)
            return {errno, to};
        if (written.st_size != info.st_size || copiedHere != info.st_size) {
            MIV_LOG_ERROR(QStringLiteral("File changed while copied: %1").arg(Path::fromNative(m_current)));
            return {EIO, m_current};
        }
        EntryMetadata::copy(m_current, in, to, out, info, parts);
        return {};
    }

    Failure copyEntry(const QByteArray& from, const QByteArray& to)
    {
        if (cancelled())
            return {ECANCELED, from};
        m_current = from;
        struct stat info;
        if (::lstat(from.constData(), &info) != 0)
            return {errno, from};

        if (S_ISLNK(info.st_mode)) {
            // A link stays a link, pointing where it pointed.
            QByteArray link(qsizetype(info.st_size > 0 ? info.st_size : PATH_MAX) + 1, '\0');
            const ssize_t n = ::readlink(from.constData(), link.data(), size_t(link.size()));
            if (n < 0)
                return {errno, from};
            link.truncate(n);
            if (::symlink(link.constData(), to.constData()) != 0)
                return {errno, to};
            EntryMetadata::copy(from, -1, to, -1, info);
            return {};
        }
        if (S_ISDIR(info.st_mode)) {
            if (::mkdir(to.constData(), 0700) != 0)
                return {errno, to};
            DIR* dir = ::opendir(from.constData());
            if (!dir)
                return {errno, from};
            std::vector<QByteArray> names;
            while (dirent* entry = ::readdir(dir)) {
                if (qstrcmp(entry->d_name, ".") != 0 && qstrcmp(entry->d_name, "..") != 0)
                    names.emplace_back(entry->d_name);
            }
            ::closedir(dir);
            for (const QByteArray& name : names) {
                if (const Failure f = copyEntry(joined(from, name), joined(to, name)); f.err)
                    return f;
            }
            m_current = from;
            // Attributes last: the mode may forbid writing, and every entry
            // written above would change the times.
            EntryMetadata::copy(from, -1, to, -1, info);
            return {};
        }
        if (S_ISREG(info.st_mode)) {
            // Names of one file inside the tree stay names of one file.
            const std::pair<dev_t, ino_t> identity{info.st_dev, info.st_ino};
            if (info.st_nlink > 1) {
                const auto first = m_linkedCopies.find(identity);
                if (first != m_linkedCopies.end() && ::link(first->second.constData(), to.constData()) == 0) {
                    m_complete += info.st_size;
                    return {};
                }
            }
            ScopedFd in{::open(from.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC)};
            if (in.fd < 0)
                return {errno, from};
            // Inside a tree that is itself still temporary: the file may
            // take its name at once.
            ScopedFd out{::open(to.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600)};
            if (out.fd < 0)
                return {errno, to};
            if (const Failure f = fillFile(in.fd, out.fd, info, to, EntryMetadata::All); f.err)
                return f;
            // A full volume may only show at close.
            if (::close(std::exchange(out.fd, -1)) != 0)
                return {errno, to};
            if (info.st_nlink > 1)
                m_linkedCopies.emplace(identity, to);
            return {};
        }
        // Pipes, sockets and devices are made again, not read.
        if (::mknod(to.constData(), info.st_mode, info.st_rdev) != 0)
            return {errno, to};
        EntryMetadata::copy(from, -1, to, -1, info);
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
    // Sources a move copied whole, removed once the copies are on disk.
    std::vector<QByteArray> m_removals;
    // Source folders a merged move went through, deepest first.
    std::vector<QByteArray> m_emptied;
    // The first copy of each file with several names met in the tree.
    std::map<std::pair<dev_t, ino_t>, QByteArray> m_linkedCopies;
};

std::shared_ptr<LocalFileOperation> LocalFileOperation::create()
{
    return std::shared_ptr<LocalFileOperation>(new LocalFileOperation);
}

LocalFileOperation::~LocalFileOperation() = default;

qint32 LocalFileOperation::scheduleWithRunLoop(std::shared_ptr<RunLoop> loop)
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

qint32 LocalFileOperation::copyLinkObject(const QString& source, const QString& destFolder, const QString& destName,
                                          quint32 flags, StatusCallback callback, double interval)
{
    return start(Kind::CopyLink, source, destFolder, destName, flags, std::move(callback), interval);
}

qint32 LocalFileOperation::moveLinkObject(const QString& source, const QString& destFolder, const QString& destName,
                                          quint32 flags, StatusCallback callback, double interval)
{
    return start(Kind::MoveLink, source, destFolder, destName, flags, std::move(callback), interval);
}

qint32 LocalFileOperation::moveObjectToTrash(const QString& source, quint32 flags, StatusCallback callback,
                                             double interval)
{
    return start(Kind::Trash, source, QString(), QString(), flags, std::move(callback), interval);
}

qint32 LocalFileOperation::start(Kind kind, const QString& source, const QString& destFolder,
                                 const QString& destName, quint32 flags, StatusCallback callback, double interval)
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
    auto worker = std::make_shared<Worker>(shared_from_this(), kind, Path::toNative(source),
                                           Path::toNative(destFolder), Path::toNative(destName), flags, interval);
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
