/*
 * Carries extended attributes, owner, mode and times from a source entry to its copy. copy() works
 * on descriptors or paths, copyAt() on names inside open folders; both take the parts in the same
 * order and share the attribute loop and the set-ID rule. Results of the setting calls are
 * dropped, so one refused part does not keep the next from being tried.
 */
#include "platform/EntryMetadata.h"

#include <fcntl.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <QList>

namespace plat {

namespace {

void copyExtendedAttributes(const QByteArray& from, int fromFd, const QByteArray& to, int toFd)
{
    const auto list = [&](char* buffer, size_t size) {
        return fromFd >= 0 ? ::flistxattr(fromFd, buffer, size) : ::llistxattr(from.constData(), buffer, size);
    };
    // Asks for the size first, then for the names. If the list grew in between, the second call
    // fails and no attributes are copied.
    const ssize_t size = list(nullptr, 0);
    if (size <= 0)
        return;
    QByteArray names(size, '\0');
    const ssize_t got = list(names.data(), size_t(names.size()));
    if (got <= 0)
        return;
    // The names come back each ended by a NUL: "user.a\0user.b\0" splits into "user.a", "user.b"
    // and an empty last piece, which is skipped.
    for (const QByteArray& name : names.left(got).split('\0')) {
        if (name.isEmpty())
            continue;
        const auto get = [&](void* buffer, size_t n) {
            return fromFd >= 0 ? ::fgetxattr(fromFd, name.constData(), buffer, n)
                               : ::lgetxattr(from.constData(), name.constData(), buffer, n);
        };
        // Below zero means unreadable or gone. Zero is a valid size: an attribute with an empty
        // value is copied too.
        const ssize_t valueSize = get(nullptr, 0);
        if (valueSize < 0)
            continue;
        QByteArray value(valueSize, '\0');
        const ssize_t valueGot = get(value.data(), size_t(value.size()));
        if (valueGot < 0)
            continue;
        if (toFd >= 0)
            ::fsetxattr(toFd, name.constData(), value.constData(), size_t(valueGot), 0);
        else
            ::lsetxattr(to.constData(), name.constData(), value.constData(), size_t(valueGot), 0);
    }
}

// An entry inside an open folder as a path the l*xattr calls take, however
// deep the folder lies: /proc resolves the descriptor, the name is looked up
// below it, and the entry itself is never followed.
QByteArray procPath(int folderFd, const QByteArray& name)
{
    return QByteArrayLiteral("/proc/self/fd/") + QByteArray::number(folderFd) + '/' + name;
}

} // namespace

// For example, a source with mode 04755 and owner 1000 gives 0755 to a copy owned by 1001, but
// keeps 04755 when the owner is 1000 as well. The group decides on 02000 in the same way.
mode_t EntryMetadata::modeFor(const struct stat& source, const struct stat& copy)
{
    mode_t mode = source.st_mode & 07777;
    if (copy.st_uid != source.st_uid)
        mode &= ~S_ISUID;
    if (copy.st_gid != source.st_gid)
        mode &= ~S_ISGID;
    return mode;
}

void EntryMetadata::copyAt(int fromFolder, const QByteArray& fromName, int toFolder, const QByteArray& toName,
                           const struct stat& info, unsigned parts)
{
    const bool link = S_ISLNK(info.st_mode);
    // The xattr calls used here take no folder descriptor, so both ends go in as /proc paths, with
    // -1 to choose the path variants.
    if ((parts & ExtendedAttributes) && !link)
        copyExtendedAttributes(procPath(fromFolder, fromName), -1, procPath(toFolder, toName), -1);
    if (parts & Owner) {
        // A uid of -1 leaves the owner as it is, so a process without root asks for the group
        // change alone. The effective user is looked up once per process.
        static const bool root = ::geteuid() == 0;
        ::fchownat(toFolder, toName.constData(), root ? info.st_uid : uid_t(-1), info.st_gid, AT_SYMLINK_NOFOLLOW);
    }
    if ((parts & Mode) && !link) {
        // Looks at the target after the chown above, so the set-ID bits depend on the owner and
        // group it really has, even where that chown was refused.
        const mode_t mode = modeForCopy(
            info, [&](struct stat* now) { return ::fstatat(toFolder, toName.constData(), now, AT_SYMLINK_NOFOLLOW); });
        ::fchmodat(toFolder, toName.constData(), mode, 0);
    }
    if (parts & Times) {
        const struct timespec times[2] = {info.st_atim, info.st_mtim};
        ::utimensat(toFolder, toName.constData(), times, AT_SYMLINK_NOFOLLOW);
    }
}

void EntryMetadata::copy(const QByteArray& from, int fromFd, const QByteArray& to, int toFd, const struct stat& info,
                         unsigned parts)
{
    const bool link = S_ISLNK(info.st_mode);
    if ((parts & ExtendedAttributes) && !link)
        copyExtendedAttributes(from, fromFd, to, toFd);
    if (parts & Owner) {
        static const bool root = ::geteuid() == 0;
        const uid_t uid = root ? info.st_uid : uid_t(-1);
        if (toFd >= 0)
            ::fchown(toFd, uid, info.st_gid);
        else
            ::lchown(to.constData(), uid, info.st_gid);
    }
    if ((parts & Mode) && !link) {
        const mode_t mode = modeForCopy(
            info, [&](struct stat* now) { return toFd >= 0 ? ::fstat(toFd, now) : ::stat(to.constData(), now); });
        if (toFd >= 0)
            ::fchmod(toFd, mode);
        else
            ::fchmodat(AT_FDCWD, to.constData(), mode, 0);
    }
    if (parts & Times) {
        // Taken from the caller's info, not from the source now, so reading the source during the
        // copy does not alter the access time passed on.
        const struct timespec times[2] = {info.st_atim, info.st_mtim};
        if (toFd >= 0)
            ::futimens(toFd, times);
        else
            ::utimensat(AT_FDCWD, to.constData(), times, AT_SYMLINK_NOFOLLOW);
    }
}

} // namespace plat
