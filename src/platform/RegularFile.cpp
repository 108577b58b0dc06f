/*
 * Opens regular files for reading without getting stuck on other kinds of entry, names those kinds
 * for messages, and writes whole buffers. openRegularFile() checks the type before opening and
 * again on the descriptor, and fills in fd only at the end, so early returns leave it at -1.
 * Refusals set refusedType and leave error at 0, which lets a caller tell them from system
 * failures.
 */
#include "platform/RegularFile.h"

#include "platform/Path.h"

#include <QCoreApplication>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace plat {

RegularFileOpen openRegularFile(const QString& path, int flags)
{
    RegularFileOpen result;
    struct stat info {};
    if (Path::stat(path, &info) != 0) {
        result.error = errno;
        return result;
    }
    if (!S_ISREG(info.st_mode)) {
        result.refusedType = info.st_mode & S_IFMT;
        return result;
    }
    const int fd = Path::open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | flags);
    if (fd < 0) {
        result.error = errno;
        return result;
    }
    if (::fstat(fd, &info) != 0) {
        // Saved before close(), which may overwrite errno.
        result.error = errno;
        ::close(fd);
        return result;
    }
    if (!S_ISREG(info.st_mode)) {
        result.refusedType = info.st_mode & S_IFMT;
        ::close(fd);
        return result;
    }
    // Reads of a regular file never wait anyway; back to plain reads.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    result.fd = fd;
    return result;
}

QString fileTypeDescription(mode_t type)
{
    // Masked, so a full st_mode works as well as bare type bits.
    switch (type & S_IFMT) {
    case S_IFREG:
        return QCoreApplication::translate("plat", "a file");
    case S_IFDIR:
        return QCoreApplication::translate("plat", "a folder");
    case S_IFIFO:
        return QCoreApplication::translate("plat", "a named pipe");
    case S_IFCHR:
        return QCoreApplication::translate("plat", "a character device");
    case S_IFBLK:
        return QCoreApplication::translate("plat", "a block device");
    case S_IFSOCK:
        return QCoreApplication::translate("plat", "a socket");
    case S_IFLNK:
        return QCoreApplication::translate("plat", "a symbolic link");
    default:
        return QCoreApplication::translate("plat", "a special file");
    }
}

int writeAll(int fd, const char* data, qint64 length)
{
    while (length > 0) {
        const ssize_t written = ::write(fd, data, size_t(length));
        // Nothing was written before the interruption, so the same bytes are tried again.
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0)
            return errno;
        // Without this a write that makes no progress would loop for ever.
        if (written == 0) {
            errno = EIO;
            return EIO;
        }
        // After 4 of 10 bytes, the next round writes the remaining 6.
        data += written;
        length -= written;
    }
    return 0;
}

} // namespace plat
