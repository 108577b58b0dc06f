#include "platform/RemoveTree.h"

#include "platform/FolderChain.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace plat {

namespace {

int unlinkEntry(int dirFd, const QByteArray& name, int flags)
{
    return ::unlinkat(dirFd, name.constData(), flags) == 0 || errno == ENOENT ? 0 : errno;
}

// A folder of ours that we may not write is opened up, so what it holds can
// go.
void makeWritable(const FolderChain& chain, RemoveTreeMode mode)
{
    const struct stat& info = chain.info();
    if (mode == RemoveTreeMode::MakeWritable && (info.st_mode & 0700) != 0700 && info.st_uid == ::geteuid())
        ::fchmod(chain.fd(), (info.st_mode & 07777) | 0700);
}

} // namespace

int removeTreeAt(int dirFd, const QByteArray& name, RemoveTreeMode mode)
{
    struct stat info;
    if (::fstatat(dirFd, name.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? 0 : errno;
    if (!S_ISDIR(info.st_mode))
        return unlinkEntry(dirFd, name, 0);
    int result = 0;
    const auto keep = [&result](int err) {
        if (err && !result)
            result = err;
    };
    // Folders are gone into one name at a time, and each is removed on the
    // way back up, once it is empty; the walk holds its place in the chain,
    // not on the stack, so no depth is too deep.
    FolderChain chain;
    if (const int err = chain.open(dirFd, name, name, FolderChain::Names::Listed)) {
        // Swapped for something else since the status read: remove that
        // entry itself, never what a link leads to.
        if (err == ENOTDIR || err == ELOOP)
            return unlinkEntry(dirFd, name, 0);
        keep(err);
    } else {
        makeWritable(chain, mode);
    }
    while (chain.isOpen()) {
        QByteArray entry;
        if (chain.next(&entry)) {
            struct stat entryInfo;
            if (::fstatat(chain.fd(), entry.constData(), &entryInfo, AT_SYMLINK_NOFOLLOW) != 0) {
                keep(errno == ENOENT ? 0 : errno);
                continue;
            }
            if (!S_ISDIR(entryInfo.st_mode)) {
                keep(unlinkEntry(chain.fd(), entry, 0));
                continue;
            }
            const int err = chain.enter(entry, FolderChain::Names::Listed);
            if (err == 0) {
                makeWritable(chain, mode);
            } else if (err == ENOTDIR || err == ELOOP) {
                keep(unlinkEntry(chain.fd(), entry, 0));
            } else {
                // Goes on past what it cannot open: as much goes as may.
                keep(err);
                keep(unlinkEntry(chain.fd(), entry, AT_REMOVEDIR));
            }
            continue;
        }
        // The bottom folder is empty now, or holds what could not go.
        const QByteArray done = chain.name();
        if (chain.depth() == 0) {
            chain.close();
            break;
        }
        if (const int err = chain.leave()) {
            keep(err);
            break;
        }
        keep(unlinkEntry(chain.fd(), done, AT_REMOVEDIR));
    }
    keep(unlinkEntry(dirFd, name, AT_REMOVEDIR));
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
