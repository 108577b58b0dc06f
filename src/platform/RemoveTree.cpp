#include "platform/RemoveTree.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace plat {

namespace {

// Removes what the folder holds; answers the first errno.
int emptyFolder(int folderFd, RemoveTreeMode mode)
{
    DIR* dir = ::fdopendir(folderFd);
    if (!dir) {
        const int err = errno;
        ::close(folderFd);
        return err;
    }
    std::vector<QByteArray> names;
    while (dirent* entry = ::readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            names.emplace_back(entry->d_name);
    }
    int result = 0;
    for (const QByteArray& name : names) {
        if (const int err = removeTreeAt(::dirfd(dir), name, mode); err && !result)
            result = err;
    }
    ::closedir(dir);
    return result;
}

} // namespace

int removeTreeAt(int dirFd, const QByteArray& name, RemoveTreeMode mode)
{
    struct stat info;
    if (::fstatat(dirFd, name.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? 0 : errno;
    if (!S_ISDIR(info.st_mode))
        return ::unlinkat(dirFd, name.constData(), 0) == 0 || errno == ENOENT ? 0 : errno;
    int result = 0;
    const int folderFd = ::openat(dirFd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folderFd >= 0) {
        if (mode == RemoveTreeMode::MakeWritable && (info.st_mode & 0700) != 0700 && info.st_uid == ::geteuid())
            ::fchmod(folderFd, (info.st_mode & 07777) | 0700);
        result = emptyFolder(folderFd, mode);
    } else if (errno == ENOTDIR || errno == ELOOP) {
        // Swapped for something else since the status read: remove that
        // entry itself, never what a link leads to.
        return ::unlinkat(dirFd, name.constData(), 0) == 0 || errno == ENOENT ? 0 : errno;
    } else {
        result = errno;
    }
    if (::unlinkat(dirFd, name.constData(), AT_REMOVEDIR) != 0 && errno != ENOENT && !result)
        result = errno;
    return result;
}

int removeTree(const QByteArray& path, RemoveTreeMode mode)
{
    QByteArray folder = path;
    while (folder.size() > 1 && folder.endsWith('/'))
        folder.chop(1);
    const qsizetype slash = folder.lastIndexOf('/');
    const QByteArray name = slash < 0 ? folder : folder.mid(slash + 1);
    folder = slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : folder.left(slash);
    if (name.isEmpty() || name == "." || name == "..")
        return EINVAL;
    const int dirFd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0)
        return errno == ENOENT ? 0 : errno;
    const int result = removeTreeAt(dirFd, name, mode);
    ::close(dirFd);
    return result;
}

} // namespace plat
