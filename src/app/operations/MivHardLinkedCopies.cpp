/*
 * Remembers which local file was written for each key and later gives that file further names.
 * wrote() records the path with its device and inode, and linkTo() compares this identity again
 * after linking, since the path may hold another file by then.
 */
#include "app/operations/MivHardLinkedCopies.h"

#include "platform/Log.h"
#include "platform/OwnedTemporary.h"
#include "platform/Path.h"
#include "platform/PathString.h"
#include "platform/PosixError.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

void MivHardLinkedCopies::wrote(const QString& key, const QString& path)
{
    struct stat info
    {};
    // lstat() does not follow a symbolic link, so one at path fails S_ISREG and is not recorded. A
    // repeated key replaces its earlier file.
    if (key.isEmpty() || plat::Path::lstat(path, &info) != 0 || !S_ISREG(info.st_mode))
        return;
    plat::MutexLock lock(m_mutex);
    m_written.insert(key, Written{path, info.st_dev, info.st_ino});
}

bool MivHardLinkedCopies::linkTo(const QString& key, const QString& target) const
{
    if (key.isEmpty())
        return false;
    // Copied out, so the mutex is not held during the file system calls below.
    std::optional<Written> written;
    {
        plat::MutexLock lock(m_mutex);
        const auto found = m_written.constFind(key);
        if (found != m_written.constEnd())
            written = *found;
    }
    if (!written || written->path == target)
        return false;
    struct stat there
    {};
    // A target that already is this file needs no link. Going on would leave the temporary name
    // behind, because rename() between two names of one inode does nothing and reports success.
    if (plat::Path::lstat(target, &there) == 0 && there.st_dev == written->device && there.st_ino == written->inode)
        return S_ISREG(there.st_mode);
    const QString folder = plat::PathString::deletingLastPathComponent(target);
    // Held open so that linking, checking and renaming stay in one directory even if its path
    // changes meanwhile.
    const int dir = plat::Path::open(folder, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dir < 0)
        return false;
    const QByteArray temporary = plat::Path::toNative(plat::OwnedTemporary::freshName());
    const QByteArray name = plat::Path::toNative(plat::PathString::lastPathComponent(target));
    bool linked = false;
    // A link is never followed: what stands at the written path now is
    // linked as it is, and checked before it takes the target's name.
    if (::linkat(AT_FDCWD, plat::Path::toNative(written->path).constData(), dir, temporary.constData(), 0) == 0) {
        struct stat made
        {};
        const bool same = ::fstatat(dir, temporary.constData(), &made, AT_SYMLINK_NOFOLLOW) == 0
                          && S_ISREG(made.st_mode) && made.st_dev == written->device && made.st_ino == written->inode;
        // renameat() replaces the target in one step, so a failure leaves the old target whole.
        linked = same && ::renameat(dir, temporary.constData(), dir, name.constData()) == 0;
        if (!linked) {
            MIV_LOG_WARN(QStringLiteral("A hard link of the archive is copied rather than linked: %1: %2")
                             .arg(target, same ? plat::errnoText(errno) : QStringLiteral("the file written changed")));
            ::unlinkat(dir, temporary.constData(), 0);
        }
    } else if (errno != EXDEV) {
        MIV_LOG_WARN(QStringLiteral("A hard link of the archive is copied rather than linked: %1: %2")
                         .arg(target, plat::errnoText(errno)));
    }
    ::close(dir);
    return linked;
}
