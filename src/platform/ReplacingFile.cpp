#include "platform/ReplacingFile.h"

#include "platform/BlockingAllowed.h"
#include "platform/Durability.h"
#include "platform/EntryMetadata.h"
#include "platform/OwnedTemporary.h"
#include "platform/Path.h"
#include "platform/PathString.h"
#include "platform/PosixError.h"
#include "platform/Umask.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <vector>

namespace plat {

namespace {

// Chunks small enough that a cancel is seen within a fraction of a second,
// large enough that the kernel copies at full speed.
constexpr size_t kKernelChunk = size_t(8) << 20;
// The unit in which zeros given to a sparse write become holes.
constexpr qint64 kHoleBlock = 4096;
// The buffer of copies the kernel cannot do.
constexpr size_t kBufferSize = size_t(1) << 20;

// Allocated once per copy state, never cleared: every byte read into it is
// written before it is read back.
char* bufferOf(ReplacingFile::CopyState& state)
{
    if (!state.buffer)
        state.buffer.reset(new char[kBufferSize]);
    return state.buffer.get();
}

// An unnamed file is named through its /proc/self/fd entry; without /proc
// it could never be named, so it is not used at all.
bool unnamedFilesUsable()
{
    static const bool usable = ::access("/proc/self/fd", X_OK) == 0;
    return usable;
}

// Names the unnamed file fd as name in the folder dirFd: 0, or the errno. By
// the descriptor itself where the kernel lets this process (it asks for the
// right to reach files by descriptor; the /proc path costs a walk through
// /proc on every file), else through its /proc/self/fd entry. A refusal is
// learnt once for the process.
int linkUnnamed(int fd, int dirFd, const char* name)
{
    static std::atomic<bool> byDescriptor{true};
    if (byDescriptor.load(std::memory_order_relaxed)) {
        if (::linkat(fd, "", dirFd, name, AT_EMPTY_PATH) == 0)
            return 0;
        // Refused, the call answers ENOENT, as does a folder that is gone.
        if (errno != ENOENT)
            return errno;
    }
    const QByteArray procPath = QByteArrayLiteral("/proc/self/fd/") + QByteArray::number(fd);
    if (::linkat(AT_FDCWD, procPath.constData(), dirFd, name, AT_SYMLINK_FOLLOW) != 0)
        return errno;
    byDescriptor.store(false, std::memory_order_relaxed);
    return 0;
}

bool isZero(const char* bytes, qint64 length)
{
    for (qint64 i = 0; i < length; ++i) {
        if (bytes[i])
            return false;
    }
    return true;
}

// Copies length bytes between explicit offsets: in the kernel while it
// allows (kernel turns false where it does not), else through a buffer.
// Answers 0 or an errno (negative for a read failure).
int copyRange(int in, off_t inOffset, int out, off_t outOffset, qint64 length, bool& kernel,
              ReplacingFile::CopyState& state, const std::function<bool(qint64)>& advance)
{
    while (length > 0) {
        if (kernel) {
            loff_t from = inOffset;
            loff_t to = outOffset;
            const ssize_t n = ::copy_file_range(in, &from, out, &to, size_t(std::min<qint64>(length, kKernelChunk)), 0);
            if (n > 0) {
                inOffset += n;
                outOffset += n;
                length -= n;
                if (!advance(n))
                    return ECANCELED;
                continue;
            }
            if (n == 0)
                return EIO; // the source ended inside a data range it reported
            if (errno == EINTR)
                continue;
            if (errno != EXDEV && errno != EINVAL && errno != EOPNOTSUPP && errno != ENOSYS)
                return errno;
            kernel = false;
        }
        char* buffer = bufferOf(state);
        const ssize_t n = ::pread(in, buffer, size_t(std::min<qint64>(length, qint64(kBufferSize))), inOffset);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return n == 0 ? -EIO : -errno;
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::pwrite(out, buffer + done, size_t(n - done), outOffset + done);
            if (w < 0 && errno == EINTR)
                continue;
            if (w < 0)
                return errno;
            done += w;
        }
        inOffset += n;
        outOffset += n;
        length -= n;
        if (!advance(n))
            return ECANCELED;
    }
    return 0;
}

} // namespace

namespace {

QByteArray folderOf(const QString& target)
{
    const QString folder = PathString::deletingLastPathComponent(target);
    return folder.isEmpty() ? QByteArray(".") : Path::toNative(folder);
}

} // namespace

ReplacingFile::ReplacingFile(QString targetPath)
    : m_target(std::move(targetPath))
    , m_name(Path::toNative(m_target))
    , m_folder(folderOf(m_target))
    , m_nameable(Path::isNameable(m_target))
{
}

ReplacingFile::ReplacingFile(int folderFd, QByteArray name, QString displayPath)
    : m_target(std::move(displayPath))
    , m_dirFd(folderFd)
    , m_name(std::move(name))
    , m_folder(".")
{
}

QString ReplacingFile::temporaryPath() const { return Path::fromNative(m_temporary); }

QByteArray ReplacingFile::freshTemporary() const
{
    const QByteArray name = Path::toNative(OwnedTemporary::freshName());
    return m_folder == "." ? name : m_folder.endsWith('/') ? m_folder + name : m_folder + '/' + name;
}

ReplacingFile::~ReplacingFile() { discard(); }

bool ReplacingFile::open(Error* error, Target target)
{
    assertBlockingAllowed();
    discard();
    if (!m_nameable) {
        Error::assign(error, errorFromErrno(EINVAL, FileAccess::Writing, m_target));
        return false;
    }
    if (!m_folderSwept) {
        if (m_dirFd == AT_FDCWD)
            OwnedTemporary::sweepIfDue(Path::fromNative(m_folder));
        else
            OwnedTemporary::sweepIfDue(m_dirFd, PathString::deletingLastPathComponent(m_target));
    }
    m_offset = 0;
    m_fd = -1;
    // Created as any new file (the umask applies); an existing target's
    // permissions, and its owner where we may give it, are kept.
    if (target != Target::Exists && unnamedFilesUsable())
        m_fd = ::openat(m_dirFd, m_folder.constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    // A tmpfs makes an unnamed file even in a held folder that was removed
    // (ext4 refuses), and the copy would fail only once every byte was
    // written. Left to the named file's try, which fails there at once.
    struct stat folder;
    if (m_fd >= 0 && ::fstatat(m_dirFd, m_folder.constData(), &folder, 0) == 0 && folder.st_nlink == 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    if (m_fd < 0) {
        m_temporary = freshTemporary();
        // A file taking an existing one's place gets its mode only later:
        // until then no one else may open it, and so read what comes.
        m_fd = ::openat(m_dirFd, m_temporary.constData(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC,
                        target == Target::Exists ? 0600 : 0666);
    }
    if (m_fd < 0) {
        Error::assign(error, errorFromErrno(errno, FileAccess::Writing, m_target));
        m_temporary.clear();
        return false;
    }
    m_keptMode.reset();
    m_modeGiven = false;
    m_modeSource.reset();
    // No one reaches an unnamed file before it is linked: it takes an
    // existing target's owner and mode at commit, once its link to the
    // target's name tells whether there is one (a look fewer for a new
    // file). A named one can be reached at once, so it takes them now.
    // One known to exist is shut to others, and so waits for commit too.
    m_adoptAtCommit = target == Target::Exists || (target == Target::MayExist && m_temporary.isEmpty());
    m_shut = target == Target::Exists;
    if (target == Target::MayExist && !m_temporary.isEmpty())
        adoptTarget();
    return true;
}

void ReplacingFile::adoptTarget(const struct stat* known)
{
    // The entry the file takes the place of: a link there is replaced, and
    // what it leads to gives nothing.
    struct stat looked;
    if (!known && ::fstatat(m_dirFd, m_name.constData(), &looked, AT_SYMLINK_NOFOLLOW) != 0)
        return;
    const struct stat& existing = known ? *known : looked;
    if (!S_ISREG(existing.st_mode))
        return;
    if (::fchown(m_fd, existing.st_uid, existing.st_gid) != 0)
        ::fchown(m_fd, uid_t(-1), existing.st_gid);
    if (m_modeGiven)
        return;
    // Readable and writable as the target until the bytes are in; the
    // full mode, set-id bits included, comes at commit.
    m_keptMode = existing.st_mode & 07777;
    ::fchmod(m_fd, *m_keptMode & 0777);
}

void ReplacingFile::setModeOf(const struct stat& source)
{
    setMode(source.st_mode);
    m_modeSource = source;
}

mode_t ReplacingFile::modeToGive() const
{
    // setModeOf kept its source's mode whole: the owner now given decides.
    if (!m_modeSource)
        return m_keptMode.value_or(0);
    return EntryMetadata::modeForCopy(*m_modeSource, [this](struct stat* now) { return ::fstat(m_fd, now); });
}

void ReplacingFile::setMode(mode_t mode)
{
    m_keptMode = mode & 07777;
    m_modeGiven = true;
    m_modeSource.reset();
    // One shut to others stays shut until commit gives the whole mode.
    if (m_fd >= 0 && !m_shut)
        ::fchmod(m_fd, *m_keptMode & 0777);
}

bool ReplacingFile::write(const char* bytes, qint64 length, Error* error)
{
    while (length > 0) {
        qint64 n = length;
        bool hole = false;
        if (m_sparse) {
            // One block at a time, aligned to the file's blocks. Zeros are
            // passed over even in a piece of a block: what is never written
            // reads as zeros, and a block that gets data elsewhere is
            // allocated whole anyway.
            n = std::min(length, kHoleBlock - m_offset % kHoleBlock);
            hole = isZero(bytes, n);
        }
        if (hole) {
            if (::lseek(m_fd, n, SEEK_CUR) < 0) {
                Error::assign(error, errorFromErrno(errno, FileAccess::Writing, m_target));
                return false;
            }
        } else {
            for (qint64 done = 0; done < n;) {
                const ssize_t w = ::write(m_fd, bytes + done, size_t(n - done));
                if (w < 0) {
                    if (errno == EINTR)
                        continue;
                    Error::assign(error, errorFromErrno(errno, FileAccess::Writing, m_target));
                    return false;
                }
                done += w;
            }
        }
        m_offset += n;
        bytes += n;
        length -= n;
    }
    return true;
}

bool ReplacingFile::copyBytes(int sourceFd, int targetFd, const QString& targetPath, const Progress& progress,
                              Error* error, CopyState* state, const struct stat* sourceInfo)
{
    CopyState ownState;
    CopyState& copyState = state ? *state : ownState;
    qint64 copied = 0;
    const auto fail = [&](int err, FileAccess access) {
        Error::assign(error, errorFromErrno(err, access, access == FileAccess::Writing ? targetPath : QString()));
        errno = err;
        return false;
    };
    const auto advance = [&](qint64 n) {
        copied += n;
        return !progress || progress(copied);
    };
    // Between two devices where the kernel could not copy before, it is
    // not asked again for every file.
    struct stat info;
    const bool known = sourceInfo ? (info = *sourceInfo, true) : ::fstat(sourceFd, &info) == 0;
    // The target's device is looked up only where it matters: once a pair
    // is known to need the buffer, and when the kernel refuses.
    std::optional<std::pair<dev_t, dev_t>> devices;
    const auto devicesOf = [&]() -> std::optional<std::pair<dev_t, dev_t>> {
        struct stat targetInfo;
        if (!devices && known && ::fstat(targetFd, &targetInfo) == 0)
            devices = std::pair{info.st_dev, targetInfo.st_dev};
        return devices;
    };
    const auto needsBuffer = [&] {
        const auto pair = copyState.userSpacePairs.empty() ? std::nullopt : devicesOf();
        return pair
               && std::find(copyState.userSpacePairs.begin(), copyState.userSpacePairs.end(), *pair)
                      != copyState.userSpacePairs.end();
    };
    bool kernel = !needsBuffer();
    // Only what holds for the two file systems is remembered; EINVAL may
    // be about this one file.
    const auto learn = [&] {
        const int err = errno;
        if (!kernel && err != EINVAL && !needsBuffer()) {
            if (const auto pair = devicesOf())
                copyState.userSpacePairs.push_back(*pair);
        }
        errno = err;
    };

    // A sparse regular file: its data ranges only, at their offsets; the
    // holes between them and at its end stay holes.
    const bool sparse = known && S_ISREG(info.st_mode) && qint64(info.st_blocks) * 512 < qint64(info.st_size);
    const off_t sourceStart = sparse ? ::lseek(sourceFd, 0, SEEK_CUR) : -1;
    const off_t targetStart = sparse ? ::lseek(targetFd, 0, SEEK_CUR) : -1;
    if (sparse && sourceStart >= 0 && targetStart >= 0 && sourceStart < info.st_size) {
        const off_t end = info.st_size;
        off_t position = sourceStart;
        while (position < end) {
            off_t data = ::lseek(sourceFd, position, SEEK_DATA);
            if (data < 0 && errno == ENXIO)
                data = end;
            if (data < 0) {
                // No data and hole queries here: the bytes as they come.
                break;
            }
            data = std::min(data, end);
            if (data > position && !advance(data - position))
                return fail(ECANCELED, FileAccess::Other);
            if (data >= end) {
                position = end;
                break;
            }
            off_t hole = ::lseek(sourceFd, data, SEEK_HOLE);
            hole = hole < 0 ? end : std::min(hole, end);
            const int err = copyRange(sourceFd, data, targetFd, targetStart + (data - sourceStart), hole - data, kernel,
                                      copyState, advance);
            learn();
            if (err) {
                return err == ECANCELED ? fail(ECANCELED, FileAccess::Other)
                       : err < 0        ? fail(-err, FileAccess::Reading)
                                        : fail(err, FileAccess::Writing);
            }
            position = hole;
        }
        if (::ftruncate(targetFd, targetStart + (position - sourceStart)) != 0)
            return fail(errno, FileAccess::Writing);
        // Go on from where the walk ended: a source that grew meanwhile
        // gives the rest (and its copy then differs from its first size,
        // which callers check); one that cannot be walked gives it all.
        if (::lseek(sourceFd, position, SEEK_SET) < 0
            || ::lseek(targetFd, targetStart + (position - sourceStart), SEEK_SET) < 0)
            return fail(errno, FileAccess::Other);
    }

    while (kernel) {
        const ssize_t n = ::copy_file_range(sourceFd, nullptr, targetFd, nullptr, kKernelChunk, 0);
        if (n == 0)
            return true;
        if (n > 0) {
            if (!advance(n))
                return fail(ECANCELED, FileAccess::Other);
            continue;
        }
        if (errno == EINTR)
            continue;
        // Across file systems (EXDEV), or where the kernel or the file
        // system has no such copy: the same bytes through a buffer. Nothing
        // was written by the failed call, so the offsets still agree.
        if (errno == EXDEV || errno == EINVAL || errno == EOPNOTSUPP || errno == ENOSYS) {
            kernel = false;
            learn();
        } else {
            return fail(errno, FileAccess::Writing);
        }
    }
    char* buffer = bufferOf(copyState);
    for (;;) {
        const ssize_t n = ::read(sourceFd, buffer, kBufferSize);
        if (n == 0)
            return true;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return fail(errno, FileAccess::Reading);
        }
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(targetFd, buffer + done, size_t(n - done));
            if (w < 0) {
                if (errno == EINTR)
                    continue;
                return fail(errno, FileAccess::Writing);
            }
            done += w;
        }
        if (!advance(n))
            return fail(ECANCELED, FileAccess::Other);
    }
}

bool ReplacingFile::copyFrom(int sourceFd, Error* error, const Progress& progress, CopyState* state)
{
    // Where the file ends matters only to sparse writes that may follow.
    if (!m_sparse)
        return copyBytes(sourceFd, m_fd, m_target, progress, error, state);
    const off_t before = ::lseek(m_fd, 0, SEEK_CUR);
    const bool ok = copyBytes(sourceFd, m_fd, m_target, progress, error, state);
    const off_t after = ::lseek(m_fd, 0, SEEK_CUR);
    if (before >= 0 && after >= before)
        m_offset += after - before;
    return ok;
}

bool ReplacingFile::link(Error* error)
{
    // The unnamed file gets a name of its own first: the final step is then
    // the same rename as for a named one, with or without replacing. Only a
    // kill between these two calls leaves a name, which records its owner.
    const QByteArray named = freshTemporary();
    if (const int err = linkUnnamed(m_fd, m_dirFd, named.constData())) {
        Error::assign(error, errorFromErrno(err, FileAccess::Writing, m_target));
        return false;
    }
    m_temporary = named;
    return true;
}

int ReplacingFile::linkToTarget() { return linkUnnamed(m_fd, m_dirFd, m_name.constData()); }

bool ReplacingFile::commit(Error* error, Replacement replacement, Flush flush)
{
    if (m_fd < 0) {
        Error::assign(error, errorFromErrno(EBADF, FileAccess::Writing, m_target));
        return false;
    }
    Error failure;
    // An unnamed file learns whether it replaces one from its link to the
    // target's name (EEXIST), one call fewer for a new file; a named one
    // would be renamed over the target unasked, so it looks first.
    struct stat existing;
    bool replacing = replacement == Replacement::Replace && !m_temporary.isEmpty()
                     && ::fstatat(m_dirFd, m_name.constData(), &existing, AT_SYMLINK_NOFOLLOW) == 0;
    if (m_adoptAtCommit && !m_temporary.isEmpty()) {
        // Named and shut to others: the owner and mode it is to have now,
        // before any flush puts them on disk.
        m_adoptAtCommit = false;
        if (replacing)
            adoptTarget(&existing);
    }
    // What a full flush puts on disk carries the owner and mode the file is
    // to have: it looks at the target before, not on meeting it.
    if (m_adoptAtCommit && flush == Flush::Always && replacement == Replacement::Replace) {
        m_adoptAtCommit = false;
        adoptTarget();
    }
    if (m_keptMode)
        ::fchmod(m_fd, modeToGive());
    else if (m_shut)
        ::fchmod(m_fd, 0666 & ~currentUmask()); // the target went meanwhile: a new file's mode
    m_shut = false;
    // Zeros at the end were skipped, not written: the size says where the
    // file ends.
    if (m_sparse && ::ftruncate(m_fd, m_offset) != 0)
        failure = errorFromErrno(errno, FileAccess::Writing, m_target);
    const QByteArray native = Path::toNative(m_target);
    const auto flushFor = [&](bool replaces) {
        const int err = flush == Flush::Always                       ? Durability::syncFile(m_fd, native)
                        : replaces && flush == Flush::BeforeReplacing ? Durability::syncFileData(m_fd, native)
                                                                      : 0;
        if (err)
            failure = errorFromErrno(err, FileAccess::Writing, m_target);
    };
    if (!failure)
        flushFor(replacing);
    bool placed = false;
    if (!failure && m_temporary.isEmpty()) {
        if (!replacing) {
            // Nothing to replace: the unnamed file takes the target's name
            // itself, whole, and never over an entry that came meanwhile.
            const int err = linkToTarget();
            if (err == 0) {
                placed = true;
            } else if (err == EEXIST && replacement == Replacement::NoReplace) {
                failure = errorFromErrno(EEXIST, FileAccess::Writing, m_target);
            } else if (err == EEXIST) {
                replacing = true;
                if (m_adoptAtCommit) {
                    // Owner first: a change of owner clears set-id bits.
                    adoptTarget();
                    if (m_keptMode)
                        ::fchmod(m_fd, modeToGive());
                }
                if (flush != Flush::Always)
                    flushFor(true);
            }
        }
        if (!failure && !placed)
            link(&failure);
    }
    // A full volume may only show at close on some file systems.
    const int fd = std::exchange(m_fd, -1);
    if (::close(fd) != 0 && !failure)
        failure = errorFromErrno(errno, FileAccess::Writing, m_target);
    if (!failure && !placed && replacing && flush == Flush::Deferred && replacement == Replacement::Replace) {
        m_deferred = true;
        return true;
    }
    if (!failure && !placed) {
        if (replacing)
            Durability::willReplaceTarget(native);
        if ((replacement == Replacement::Replace
                 ? ::renameat(m_dirFd, m_temporary.constData(), m_dirFd, m_name.constData())
                 : ::renameat2(m_dirFd, m_temporary.constData(), m_dirFd, m_name.constData(), RENAME_NOREPLACE))
            != 0)
            failure = errorFromErrno(errno, FileAccess::Writing, m_target);
    }
    if (failure) {
        if (placed) {
            // Linked before close told of a failure: the name goes again.
            ::unlinkat(m_dirFd, m_name.constData(), 0);
        }
        discard();
        Error::assign(error, failure);
        return false;
    }
    m_temporary.clear();
    return true;
}

QByteArray ReplacingFile::takeDeferred()
{
    if (!std::exchange(m_deferred, false))
        return {};
    return std::exchange(m_temporary, QByteArray());
}

void ReplacingFile::discard()
{
    m_deferred = false;
    if (m_fd >= 0)
        ::close(std::exchange(m_fd, -1));
    if (!m_temporary.isEmpty())
        ::unlinkat(m_dirFd, std::exchange(m_temporary, QByteArray()).constData(), 0);
}

} // namespace plat
