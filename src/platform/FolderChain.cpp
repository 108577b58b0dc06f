/*
 * Keeps a stack of open folders for a walk through a tree, where each step down opens one name
 * relative to the folder above it. open and adopt start the stack, enter adds to it, and all three
 * hand their descriptor to push, which checks, lists and stores the folder or closes the
 * descriptor. leave takes the bottom level off and makes its parent usable again. The bottom
 * level's descriptor is open whenever the chain has levels, which enter and leave rely on.
 */
#include "platform/FolderChain.h"

#include <cstring>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>

namespace plat {

namespace {

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// The record getdents64 fills; glibc 2.36 declares no wrapper for it.
struct LinuxDirent64
{
    ino64_t d_ino;
    off64_t d_off;
    unsigned short d_reclen;
    unsigned char d_type;
    char d_name[];
};

// Every name of the folder but "." and "..": 0 or the errno.
int listNames(int fd, std::vector<QByteArray>* names)
{
    // The records are read in place through a LinuxDirent64 pointer, so the buffer needs that
    // type's alignment.
    alignas(LinuxDirent64) char buffer[32768];
    for (;;) {
        const long n = ::syscall(SYS_getdents64, fd, buffer, sizeof buffer);
        if (n == 0)
            return 0;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        // One call fills the buffer with several records of differing length, and n is the number
        // of bytes used. The step is d_reclen, because it also covers the name and its padding.
        for (long at = 0; at < n;) {
            const auto* entry = reinterpret_cast<const LinuxDirent64*>(buffer + at);
            at += entry->d_reclen;
            if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
                names->emplace_back(entry->d_name);
        }
    }
}

bool sameEntry(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

QByteArray joined(const QByteArray& folder, const QByteArray& name)
{
    return folder.endsWith('/') ? folder + name : folder + '/' + name;
}

} // namespace

FolderChain::~FolderChain() { close(); }

void FolderChain::close()
{
    for (Level& level : m_levels) {
        if (level.fd >= 0)
            ::close(level.fd);
    }
    m_levels.clear();
    m_path.clear();
}

int FolderChain::open(int dirFd, const QByteArray& name, const QByteArray& path, Names names)
{
    close();
    const int fd = ::openat(dirFd, name.constData(), kFolderFlags);
    if (fd < 0)
        return errno;
    m_path = path;
    return push(fd, name, names, nullptr);
}

int FolderChain::adopt(int fd, const QByteArray& path, Names names)
{
    close();
    if (fd < 0)
        return EBADF;
    m_path = path;
    const qsizetype slash = path.lastIndexOf('/');
    return push(fd, slash < 0 ? path : path.mid(slash + 1), names, nullptr);
}

int FolderChain::enter(const QByteArray& name, Names names, const struct stat* expected)
{
    if (m_levels.empty())
        return EBADF;
    const int fd = ::openat(this->fd(), name.constData(), kFolderFlags);
    if (fd < 0)
        return errno;
    // The old length is enough to undo the join: "/a" entered with "b" becomes "/a/b" and is cut
    // back to 2 characters on failure.
    const qsizetype before = m_path.size();
    m_path = joined(m_path, name);
    const int err = push(fd, name, names, expected);
    if (err)
        m_path.truncate(before);
    return err;
}

// Owns fd from the call on: it ends up in a level or is closed here. The level is filled as a
// local and stored last, so a failure leaves the existing levels as they were.
int FolderChain::push(int fd, const QByteArray& name, Names names, const struct stat* expected)
{
    Level level;
    level.fd = fd;
    level.name = name;
    int err = ::fstat(fd, &level.info) == 0 ? 0 : errno;
    // Compares the folder that was really opened, through its descriptor, so a swap between the
    // caller's stat and the openat is noticed.
    if (!err && expected && !sameEntry(level.info, *expected))
        err = kChanged;
    if (!err && names != Names::None) {
        err = listNames(fd, &level.names);
        if (!err && names == Names::Sorted)
            std::sort(level.names.begin(), level.names.end());
    }
    if (err) {
        ::close(fd);
        if (m_levels.empty())
            m_path.clear();
        return err;
    }
    m_levels.push_back(std::move(level));
    // Only the bottom folders stay open: a deep tree would otherwise hold a
    // descriptor per level.
    if (m_levels.size() > kOpenFolders) {
        // Each push closes at most one level. With 17 levels the index is 17 - 1 - 16 = 0, so the
        // top closes and the 16 below it stay open.
        Level& far = m_levels[m_levels.size() - 1 - kOpenFolders];
        if (far.fd >= 0)
            ::close(std::exchange(far.fd, -1));
    }
    return 0;
}

int FolderChain::leave()
{
    if (m_levels.empty())
        return EBADF;
    Level bottom = std::move(m_levels.back());
    m_levels.pop_back();
    int err = 0;
    if (!m_levels.empty() && m_levels.back().fd < 0) {
        // Up through "..", which must lead to the folder we came down from.
        Level& parent = m_levels.back();
        // This needs the bottom folder's descriptor, so that one is closed only afterwards.
        const int fd = ::openat(bottom.fd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        struct stat info;
        if (fd < 0) {
            err = errno;
        } else if (::fstat(fd, &info) != 0) {
            err = errno;
            ::close(fd);
        } else if (!sameEntry(info, parent.info)) {
            err = kChanged;
            ::close(fd);
        } else {
            parent.fd = fd;
        }
    }
    if (bottom.fd >= 0)
        ::close(bottom.fd);
    if (m_levels.empty()) {
        m_path.clear();
    } else {
        const qsizetype slash = m_path.lastIndexOf('/');
        // "/a/b" has its last slash at 2 and becomes "/a"; "/a" has it at 0 and keeps the slash as
        // "/"; a bare "a" gives -1 and becomes empty.
        m_path.truncate(slash <= 0 ? slash + 1 : slash);
    }
    // The parent has no descriptor after a failure, so no further step could start from it.
    if (err)
        close();
    return err;
}

std::vector<QByteArray> FolderChain::names() const
{
    std::vector<QByteArray> all;
    all.reserve(m_levels.size());
    for (const Level& level : m_levels)
        all.push_back(level.name);
    return all;
}

QByteArray FolderChain::pathOf(const QByteArray& name) const { return joined(m_path, name); }

bool FolderChain::next(QByteArray* name)
{
    if (m_levels.empty())
        return false;
    Level& level = m_levels.back();
    if (level.next >= level.names.size())
        return false;
    // Handed out once: a wide folder's list need not stay whole.
    *name = std::move(level.names[level.next++]);
    return true;
}

int FolderChain::openPath(int dirFd, const std::vector<QByteArray>& names, size_t count)
{
    int fd = ::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (size_t i = 0; fd >= 0 && i < count && i < names.size(); ++i) {
        const int child = ::openat(fd, names[i].constData(), kFolderFlags);
        // The close that follows may change errno, so the value from openat is put back for the
        // caller.
        const int err = errno;
        ::close(fd);
        fd = child;
        errno = err;
    }
    return fd;
}

} // namespace plat
