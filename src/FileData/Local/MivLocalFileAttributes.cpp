/*
 * Turns statx results into compact snapshots of local entries. The path-based factories go through
 * load, which makes the system call and passes a good result to assign; fromStatx enters at assign
 * with a result the caller already holds. Snapshots are filled before being handed out as pointers
 * to const, so later changes are made on copies. Validity lives in the flag bits, and a failed
 * snapshot reuses the size field for its errno.
 */
#include "FileData/Local/MivLocalFileAttributes.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

namespace {

constexpr unsigned int kMask = STATX_TYPE | STATX_MODE | STATX_UID | STATX_GID | STATX_INO | STATX_SIZE | STATX_BLOCKS
                               | STATX_ATIME | STATX_MTIME | STATX_CTIME | STATX_BTIME;

qint64 nanoseconds(const struct statx_timestamp& time)
{
    // tv_nsec counts forward even before 1970: -1 s with 500000000 ns gives -500000000.
    return qint64(time.tv_sec) * 1000000000 + time.tv_nsec;
}

} // namespace

MivLocalFileAttributesPtr MivLocalFileAttributes::read(const QByteArray& nativePath)
{
    auto made = std::make_shared<MivLocalFileAttributes>();
    made->load(-1, nativePath, 0);
    return made;
}

MivLocalFileAttributesPtr MivLocalFileAttributes::readAt(int folderFd, const QByteArray& nativePath, qsizetype nameOffset)
{
    auto made = std::make_shared<MivLocalFileAttributes>();
    made->load(folderFd, nativePath, nameOffset);
    return made;
}

MivLocalFileAttributesPtr MivLocalFileAttributes::fromStatx(const struct statx& entry, const QByteArray& nativePath)
{
    auto made = std::make_shared<MivLocalFileAttributes>();
    made->assign(entry, nativePath);
    return made;
}

void MivLocalFileAttributes::load(int folderFd, const QByteArray& nativePath, qsizetype nameOffset)
{
    struct statx entry
    {};
    int failure = ENOENT;
    if (!nativePath.isEmpty()) {
        // An offset outside the path, or no descriptor, falls back to the whole path. With
        // "/a/b.txt" and offset 3, only "b.txt" is looked up in the folder.
        const bool inFolder = folderFd >= 0 && nameOffset > 0 && nameOffset < nativePath.size();
        const char* name = nativePath.constData() + (inFolder ? nameOffset : 0);
        failure =
            ::statx(inFolder ? folderFd : AT_FDCWD, name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, kMask, &entry) == 0
                ? 0
                : errno;
    }
    if (failure != 0) {
        *this = MivLocalFileAttributes();
        // The reset above left kValid clear, which makes error() read this field as an errno.
        _size = failure;
        return;
    }
    assign(entry, nativePath);
}

void MivLocalFileAttributes::assign(const struct statx& entry, const QByteArray& nativePath)
{
    // Major 8, minor 1 is stored as 8388609; ident() widens it to (8 << 32) | 1.
    _device = (entry.stx_dev_major << 20) | (entry.stx_dev_minor & 0xFFFFF);
    _inode = entry.stx_ino;
    _size = qint64(entry.stx_size);
    // 8 blocks give 4096, stored as 4099 with both flags; allocatedSize() masks them off again.
    _allocatedAndFlags = quint64(entry.stx_blocks) * 512 | kValid | kHasTarget;
    _mtime = nanoseconds(entry.stx_mtime);
    _ctime = nanoseconds(entry.stx_ctime);
    _entryMode = quint16(entry.stx_mode);
    _targetMode = quint16(entry.stx_mode);
    _uid = entry.stx_uid;
    _gid = entry.stx_gid;
    if (S_ISLNK(entry.stx_mode)) {
        // Mode, owner and group describe what the link leads to, as a
        // status call that follows links gives them.
        struct statx target {};
        // Needs the full path even after a folder-relative read. If this fails, the link's own
        // mode and owner stay in place and only the flag tells.
        if (::statx(AT_FDCWD, nativePath.constData(), AT_NO_AUTOMOUNT, STATX_TYPE | STATX_MODE | STATX_UID | STATX_GID,
                    &target) == 0) {
            _targetMode = quint16(target.stx_mode);
            _uid = target.stx_uid;
            _gid = target.stx_gid;
        } else {
            _allocatedAndFlags &= ~kHasTarget;
        }
    }
}

MivLocalFileAttributesPtr MivLocalFileAttributes::failed(int error)
{
    auto made = std::make_shared<MivLocalFileAttributes>();
    made->_size = error;
    return made;
}

MivLocalFileIdent MivLocalFileAttributes::ident() const
{
    return {(quint64(_device >> 20) << 32) | (_device & 0xFFFFF), _inode};
}

bool MivLocalFileAttributes::isSymbolicLink() const { return valid() && S_ISLNK(_entryMode); }

bool MivLocalFileAttributes::isDirectory() const { return valid() && hasTarget() && S_ISDIR(_targetMode); }

// Modes and owners are not compared, so a link whose target's mode changed still matches;
// refreshBaseData compares modes itself. A failed snapshot matches nothing, not even itself.
bool MivLocalFileAttributes::sameVersionAs(const MivLocalFileAttributes& other) const
{
    return valid() && other.valid() && _device == other._device && _inode == other._inode && _ctime == other._ctime
           && _mtime == other._mtime && _size == other._size;
}

MivLocalFileAttributesPtr MivLocalFileAttributes::withModificationTime(qint64 mtime) const
{
    auto copy = std::make_shared<MivLocalFileAttributes>(*this);
    copy->_mtime = mtime;
    return copy;
}

MivLocalFileAttributesPtr MivLocalFileAttributes::withMode(quint32 mode) const
{
    auto copy = std::make_shared<MivLocalFileAttributes>(*this);
    // Replaces the file-type bits too, so permission bits alone would make isDirectory() false.
    copy->_targetMode = quint16(mode);
    return copy;
}

bool MivLocalFileDates::read(const QByteArray& nativePath, MivLocalFileDates* dates)
{
    struct statx entry {};
    if (nativePath.isEmpty()
        || ::statx(AT_FDCWD, nativePath.constData(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT,
                   STATX_ATIME | STATX_CTIME | STATX_BTIME, &entry) != 0)
        return false;
    dates->access = nanoseconds(entry.stx_atime);
    dates->statusChange = nanoseconds(entry.stx_ctime);
    // Without the mask check, a missing birth time would read as 1970.
    dates->birth = (entry.stx_mask & STATX_BTIME) ? nanoseconds(entry.stx_btime) : MivLocalFileAttributes::kNoTime;
    return true;
}
