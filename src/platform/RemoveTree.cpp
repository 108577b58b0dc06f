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
    return removeTreeAt(dirFd, name, name, mode, RemovalFilter());
}

int removeTreeAt(int dirFd, const QByteArray& name, const QByteArray& path, RemoveTreeMode mode,
                 const RemovalFilter& mayRemove)
{
    struct stat info;
    if (::fstatat(dirFd, name.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? 0 : errno;
    bool keptAny = false;
    // An entry that is no folder, unless the filter keeps it. known is its
    // look when the caller has one; pathOf gives its text path.
    const auto removeLeaf = [&](int folderFd, const QByteArray& entry, const struct stat* known, const auto& pathOf) {
        if (mayRemove) {
            struct stat looked;
            if (!known && ::fstatat(folderFd, entry.constData(), &looked, AT_SYMLINK_NOFOLLOW) != 0)
                return errno == ENOENT ? 0 : errno;
            if (!mayRemove(known ? *known : looked, pathOf())) {
                keptAny = true;
                return 0;
            }
        }
        return unlinkEntry(folderFd, entry, 0);
    };
    const auto topPath = [&path] { return path; };
    if (!S_ISDIR(info.st_mode))
        return removeLeaf(dirFd, name, &info, topPath);
    int result = 0;
    const auto keep = [&result, &keptAny](int err) {
        // A folder that holds what was kept stays by intent.
        if (err && !result && !(err == ENOTEMPTY && keptAny))
            result = err;
    };
    // Folders are gone into one name at a time, and each is removed on the
    // way back up, once it is empty; the walk holds its place in the chain,
    // not on the stack, so no depth is too deep.
    FolderChain chain;
    if (const int err = chain.open(dirFd, name, path, FolderChain::Names::Listed)) {
        // Swapped for something else since the status read: remove that
        // entry itself, never what a link leads to.
        if (err == ENOTDIR || err == ELOOP)
            return removeLeaf(dirFd, name, nullptr, topPath);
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
            const auto entryPath = [&chain, &entry] { return chain.pathOf(entry); };
            if (!S_ISDIR(entryInfo.st_mode)) {
                keep(removeLeaf(chain.fd(), entry, &entryInfo, entryPath));
                continue;
            }
            const int err = chain.enter(entry, FolderChain::Names::Listed);
            if (err == 0) {
                makeWritable(chain, mode);
            } else if (err == ENOTDIR || err == ELOOP) {
                keep(removeLeaf(chain.fd(), entry, nullptr, entryPath));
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
