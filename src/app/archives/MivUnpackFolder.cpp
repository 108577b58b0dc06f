/*
 * Creates files, folders, symbolic links and hard links by paths relative to one opened folder,
 * without passing through symbolic links on the way. open() must succeed first. A creating call
 * splits its path, lets folderFor() make and open the parent, and then acts on the last name
 * through that descriptor. Known folders are remembered, and the last parent stays open for the
 * next entry; nothing locks this state. Final folder modes and times wait until finish(), which
 * must come after all content is written.
 */
#include "app/archives/MivUnpackFolder.h"

#include "platform/Log.h"
#include "platform/Path.h"
#include "platform/PosixError.h"
#include "platform/Umask.h"

#include <QList>

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>

namespace {

// Kernels before 5.6 have no openat2; then each path is walked a component
// at a time.
std::atomic<bool> g_noOpenat2{false};

// The folder part and the name of a relative path.
QByteArray folderOf(const QByteArray& path)
{
    const qsizetype slash = path.lastIndexOf('/');
    return slash < 0 ? QByteArray() : path.left(slash);
}

// For "a/b.txt" the folder part is "a" and the name "b.txt"; for "b.txt" the folder part is empty,
// which the callers take as the top folder.
QByteArray nameOf(const QByteArray& path)
{
    const qsizetype slash = path.lastIndexOf('/');
    return slash < 0 ? path : path.mid(slash + 1);
}

void closeQuietly(int fd)
{
    if (fd >= 0)
        ::close(fd);
}

} // namespace

// Only closes descriptors: folder modes and times still waiting are lost unless finish() ran
// before.
MivUnpackFolder::~MivUnpackFolder()
{
    forgetCachedFolder();
    closeQuietly(m_top);
}

int MivUnpackFolder::open(const QString& folder)
{
    m_top = plat::Path::open(folder, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    return m_top < 0 ? errno : 0;
}

// Opens path relative to the top folder; the caller owns the descriptor. On failure it returns -1
// with errno set. An empty path does not open, so callers use m_top for that case themselves.
int MivUnpackFolder::openBeneath(const QByteArray& path, int flags, mode_t mode) const
{
    if (!g_noOpenat2.load(std::memory_order_relaxed)) {
        open_how how{};
        how.flags = quint64(flags | O_NOFOLLOW | O_CLOEXEC);
        // openat2 rejects a nonzero mode with EINVAL when nothing is to be created.
        how.mode = (flags & O_CREAT) ? mode : 0;
        how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
        const long fd = ::syscall(SYS_openat2, m_top, path.constData(), &how, sizeof how);
        // A system call filter may answer EPERM for a call it does not
        // know: the walk below then answers for itself.
        if (fd >= 0 || (errno != ENOSYS && errno != EPERM))
            return int(fd);
        // Only ENOSYS is remembered, for the whole process; EPERM is tried again on the next call.
        if (errno == ENOSYS)
            g_noOpenat2.store(true, std::memory_order_relaxed);
    }
    const QList<QByteArray> components = path.split('/');
    int at = m_top;
    // For "a/b/c" this opens "a", then "b" within it, and leaves "c" to the final openat with the
    // caller's flags. O_NOFOLLOW covers only a last component, hence one step for each.
    for (qsizetype i = 0; i + 1 < components.size(); ++i) {
        const int next = ::openat(at, components[i].constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        // Kept because close may overwrite errno.
        const int err = errno;
        if (at != m_top)
            ::close(at);
        if (next < 0) {
            errno = err;
            return -1;
        }
        at = next;
    }
    const int fd = ::openat(at, components.last().constData(), flags | O_NOFOLLOW | O_CLOEXEC, mode);
    const int err = errno;
    if (at != m_top)
        ::close(at);
    errno = err;
    return fd;
}

void MivUnpackFolder::forgetCachedFolder()
{
    if (m_cached >= 0 && m_cached != m_top)
        ::close(m_cached);
    m_cached = -1;
    m_cachedPath.clear();
}

// The descriptor returned is borrowed: it is m_top or the cached one, so the caller must not close
// it, and the next call for another folder closes the cached one. On failure it returns -1 with
// errno set.
int MivUnpackFolder::folderFor(const QByteArray& path)
{
    if (path.isEmpty())
        return m_top;
    if (m_cached >= 0 && path == m_cachedPath)
        return m_cached;
    forgetCachedFolder();
    if (!m_folders.contains(path)) {
        // Folders on the way that no entry of their own made: as a new
        // folder would be (under the umask), yet always open to the owner
        // while its content is written.
        const mode_t mask = plat::processUmask();
        qsizetype from = 0;
        // For "a/b/c" the prefixes are "a", "a/b" and "a/b/c"; after the last, from is 6, past the
        // size of 5, and the loop ends.
        while (from <= path.size()) {
            qsizetype slash = path.indexOf('/', from);
            if (slash < 0)
                slash = path.size();
            const QByteArray prefix = path.left(slash);
            if (!m_folders.contains(prefix)) {
                const QByteArray parentPath = folderOf(prefix);
                const int parent = parentPath.isEmpty() ? m_top : openBeneath(parentPath, O_RDONLY | O_DIRECTORY);
                if (parent < 0)
                    return -1;
                const QByteArray name = nameOf(prefix);
                const int made = ::mkdirat(parent, name.constData(), 0777);
                int err = made == 0 ? 0 : errno;
                // What is there already may only be a folder: a link there
                // is never taken for one.
                struct stat there
                {};
                if (err == EEXIST && ::fstatat(parent, name.constData(), &there, AT_SYMLINK_NOFOLLOW) == 0)
                    err = S_ISDIR(there.st_mode) ? 0 : ENOTDIR;
                // With a umask of 0277 mkdirat gives 0500, which would block writing inside; the
                // folder gets 0700 now and 0500 again in finish(). With 0022 it is 0755 at once
                // and needs no fix.
                if (made == 0 && (mask & 0700)) {
                    ::fchmodat(parent, name.constData(), (0777 & ~mask) | 0700, 0);
                    m_fixes.insert(prefix, FolderFix{0777});
                }
                if (parent != m_top)
                    ::close(parent);
                if (err != 0) {
                    errno = err;
                    return -1;
                }
                // Holds folders found on disk as well as those made here.
                m_folders.insert(prefix);
            }
            from = slash + 1;
        }
    }
    const int fd = openBeneath(path, O_RDONLY | O_DIRECTORY);
    if (fd < 0)
        return -1;
    m_cached = fd;
    m_cachedPath = path;
    return fd;
}

int MivUnpackFolder::createFile(const QByteArray& path, mode_t mode, bool replace, int* fd)
{
    *fd = -1;
    const int parent = folderFor(folderOf(path));
    if (parent < 0)
        return errno;
    const QByteArray name = nameOf(path);
    constexpr int kFlags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    *fd = ::openat(parent, name.constData(), kFlags, mode & 0777);
    // O_EXCL never opens what is already there, so replacing removes the name and makes a new
    // file; other hard links to the old file keep their content.
    if (*fd < 0 && errno == EEXIST && replace && ::unlinkat(parent, name.constData(), 0) == 0)
        *fd = ::openat(parent, name.constData(), kFlags, mode & 0777);
    return *fd < 0 ? errno : 0;
}

// An existing folder is accepted only if it is already in m_folders; otherwise EEXIST is returned.
// A repeated entry replaces the earlier mode and times.
int MivUnpackFolder::makeFolder(const QByteArray& path, mode_t mode, const timespec times[2])
{
    const int parent = folderFor(folderOf(path));
    if (parent < 0)
        return errno;
    const QByteArray name = nameOf(path);
    // Open to the owner until finish() gives it its mode.
    if (::mkdirat(parent, name.constData(), 0700) != 0 && (errno != EEXIST || !m_folders.contains(path)))
        return errno;
    m_folders.insert(path);
    FolderFix fix{mode, times != nullptr};
    if (times) {
        fix.times[0] = times[0];
        fix.times[1] = times[1];
    }
    m_fixes.insert(path, fix);
    return 0;
}

int MivUnpackFolder::makeLink(const QByteArray& path, const QByteArray& text)
{
    const int parent = folderFor(folderOf(path));
    if (parent < 0)
        return errno;
    return ::symlinkat(text.constData(), parent, nameOf(path).constData()) == 0 ? 0 : errno;
}

int MivUnpackFolder::hardLink(const QByteArray& existing, const QByteArray& path, bool replace)
{
    const int parent = folderFor(folderOf(path));
    if (parent < 0)
        return errno;
    const QByteArray existingFolder = folderOf(existing);
    // Opened apart from folderFor(), whose cache holds one folder: a second call could close
    // parent.
    const int from = existingFolder.isEmpty() ? m_top : openBeneath(existingFolder, O_RDONLY | O_DIRECTORY);
    if (from < 0)
        return errno;
    const QByteArray existingName = nameOf(existing);
    const QByteArray name = nameOf(path);
    int result = ::linkat(from, existingName.constData(), parent, name.constData(), 0);
    if (result != 0 && errno == EEXIST && replace && ::unlinkat(parent, name.constData(), 0) == 0)
        result = ::linkat(from, existingName.constData(), parent, name.constData(), 0);
    const int err = result == 0 ? 0 : errno;
    if (from != m_top)
        ::close(from);
    return err;
}

void MivUnpackFolder::remove(const QByteArray& path)
{
    const int parent = folderFor(folderOf(path));
    if (parent >= 0)
        ::unlinkat(parent, nameOf(path).constData(), 0);
}

void MivUnpackFolder::removeEmptyFolder(const QByteArray& path)
{
    if (!m_folders.contains(path))
        return;
    // A cached descriptor would otherwise keep standing for the removed folder.
    if (m_cachedPath == path)
        forgetCachedFolder();
    const int parent = folderFor(folderOf(path));
    if (parent < 0 || ::unlinkat(parent, nameOf(path).constData(), AT_REMOVEDIR) != 0)
        return;
    m_folders.remove(path);
    m_fixes.remove(path);
}

void MivUnpackFolder::finish()
{
    forgetCachedFolder();
    QList<QByteArray> paths = m_fixes.keys();
    // Deepest first: "a/b" is done before "a", whose final mode may deny the owner the way to it.
    std::sort(paths.begin(), paths.end(),
              [](const QByteArray& a, const QByteArray& b) { return a.count('/') > b.count('/'); });
    const mode_t mask = plat::processUmask();
    for (const QByteArray& path : std::as_const(paths)) {
        const FolderFix& fix = m_fixes[path];
        const int fd = openBeneath(path, O_RDONLY | O_DIRECTORY);
        if (fd < 0 || ::fchmod(fd, fix.mode & 0777 & ~mask) != 0 || (fix.setTimes && ::futimens(fd, fix.times) != 0))
            MIV_LOG_WARN(QStringLiteral("Unpacked folder keeps its mode or times: %1: %2")
                             .arg(plat::Path::fromNative(path), plat::errnoText(errno)));
        closeQuietly(fd);
    }
    m_fixes.clear();
}
