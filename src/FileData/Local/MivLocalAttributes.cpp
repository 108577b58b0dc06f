#include "FileData/Local/MivLocalAttributes.h"

#include "platform/Path.h"
#include "platform/PathString.h"

#include <QByteArray>
#include <QList>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <utility>
#include <vector>

namespace {

// The system call's number on every architecture Linux has it on.
constexpr long kFchmodat2 = 452;

// Closes a descriptor when it goes.
class Descriptor
{
public:
    explicit Descriptor(int fd = -1)
        : m_fd(fd)
    {
    }
    ~Descriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Descriptor(Descriptor&& other) noexcept
        : m_fd(other.m_fd)
    {
        other.m_fd = -1;
    }
    Descriptor& operator=(Descriptor&& other) noexcept
    {
        std::swap(m_fd, other.m_fd);
        return *this;
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }

private:
    int m_fd;
};

// The folder of a path, opened as the path names it, and the entry's name
// in it.
struct Located
{
    Descriptor folder;
    QByteArray name;
};

int locate(const QString& path, Located* located)
{
    if (path.isEmpty() || !plat::Path::isNameable(path))
        return EINVAL;
    const QString name = plat::PathString::lastPathComponent(path);
    if (name == QLatin1String("/")) {
        // The root has no folder above it: it is its own.
        located->folder = Descriptor(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
        located->name = ".";
    } else {
        const QString folder = plat::PathString::deletingLastPathComponent(path);
        const QByteArray native = plat::Path::toNative(folder.isEmpty() ? QStringLiteral(".") : folder);
        located->folder = Descriptor(::open(native.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        located->name = plat::Path::toNative(name);
    }
    return located->folder.valid() ? 0 : errno;
}

// The mode of the entry itself: a link keeps its own (Linux links have
// none), and a name swapped for a link meanwhile never passes a change on.
int changeModeAt(int folderFd, const char* name, mode_t mode)
{
    // fchmodat2 (Linux 6.6) refuses a link with EOPNOTSUPP and changes
    // anything else by its name, without following it.
    static std::atomic<bool> withoutFchmodat2{false};
    if (!withoutFchmodat2.load(std::memory_order_relaxed)) {
        if (::syscall(kFchmodat2, folderFd, name, mode, AT_SYMLINK_NOFOLLOW) == 0)
            return 0;
        if (errno == EOPNOTSUPP)
            return 0;
        if (errno != ENOSYS)
            return errno;
        withoutFchmodat2.store(true, std::memory_order_relaxed);
    }
    // Older kernels: the entry itself opened without following it, checked,
    // and changed through the handle's path in /proc.
    const Descriptor entry(::openat(folderFd, name, O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (!entry.valid())
        return errno;
    struct stat info
    {};
    if (::fstat(entry.get(), &info) != 0)
        return errno;
    if (S_ISLNK(info.st_mode))
        return 0;
    char handle[32];
    std::snprintf(handle, sizeof handle, "/proc/self/fd/%d", entry.get());
    return ::chmod(handle, mode) == 0 ? 0 : errno;
}

QString childPath(const QString& folder, const QByteArray& name)
{
    return plat::PathString::appendingPathComponent(folder, plat::Path::fromNative(name));
}

} // namespace

int MivLocalAttributes::change(const QString& path, const Change& change)
{
    Located located;
    if (const int err = locate(path, &located))
        return err;
    return changeAt(located.folder.get(), located.name.constData(), change);
}

int MivLocalAttributes::changeAt(int folderFd, const char* name, const Change& change)
{
    if (change.isEmpty())
        return 0;
    // Owner first: a change of owner clears the set-id bits a new mode may set.
    if ((change.owner || change.group)
        && ::fchownat(folderFd, name, change.owner ? uid_t(*change.owner) : uid_t(-1),
                      change.group ? gid_t(*change.group) : gid_t(-1), AT_SYMLINK_NOFOLLOW)
               != 0)
        return errno;
    if (change.mode && (*change.mode & 0777) != 0) {
        if (const int err = changeModeAt(folderFd, name, mode_t(*change.mode & 07777)))
            return err;
    }
    if (change.modified) {
        const qint64 ns = *change.modified;
        qint64 seconds = ns / 1000000000;
        qint64 rest = ns % 1000000000;
        if (rest < 0) {
            --seconds;
            rest += 1000000000;
        }
        const struct timespec times[2] = {{0, UTIME_OMIT}, {time_t(seconds), long(rest)}};
        if (::utimensat(folderFd, name, times, AT_SYMLINK_NOFOLLOW) != 0)
            return errno;
    }
    return 0;
}

MivLocalAttributes::WalkFailure MivLocalAttributes::walk(const QString& path, Scope scope, const Change& change,
                                                         const std::function<bool()>& cancelled,
                                                         const std::function<void(const QString&)>& visitor)
{
    Located top;
    if (const int err = locate(path, &top))
        return {err, path};

    // One frame per open folder: its handle, its entries as it listed them,
    // and the next to look at. The stack, not the call stack, holds the depth.
    struct Frame
    {
        Descriptor folder;
        QString path;
        QList<QByteArray> names;
        qsizetype next = 0;
    };
    std::vector<Frame> stack;
    {
        Frame first;
        first.folder = std::move(top.folder);
        first.path = plat::PathString::deletingLastPathComponent(path);
        first.names.append(top.name);
        stack.push_back(std::move(first));
    }
    bool atTop = true;
    while (!stack.empty()) {
        Frame& frame = stack.back();
        if (frame.next >= frame.names.size()) {
            stack.pop_back();
            continue;
        }
        const QByteArray name = frame.names.at(frame.next++);
        const QString entryPath = atTop ? path : childPath(frame.path, name);
        atTop = false;
        if (cancelled && cancelled())
            return {ECANCELED, entryPath};
        if (visitor)
            visitor(entryPath);
        struct stat info
        {};
        if (::fstatat(frame.folder.get(), name.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0)
            return {errno, entryPath};
        const bool enterable = S_ISDIR(info.st_mode);
        const bool here = scope == Scope::Items || scope == Scope::Everything || (scope == Scope::Files && !enterable)
                          || (scope == Scope::Folders && enterable);
        if (here) {
            if (const int err = changeAt(frame.folder.get(), name.constData(), change))
                return {err, entryPath};
        }
        if (scope == Scope::Items || !enterable)
            continue;
        Descriptor inner(
            ::openat(frame.folder.get(), name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!inner.valid()) {
            // Swapped for a link (or a file) since it was looked at: not entered.
            if (errno == ELOOP || errno == ENOTDIR)
                continue;
            return {errno, entryPath};
        }
        const int listing = ::dup(inner.get());
        DIR* folder = listing >= 0 ? ::fdopendir(listing) : nullptr;
        if (!folder) {
            const int err = errno;
            if (listing >= 0)
                ::close(listing);
            return {err, entryPath};
        }
        Frame child;
        child.folder = std::move(inner);
        child.path = entryPath;
        errno = 0;
        while (const dirent* entry = ::readdir(folder)) {
            const QByteArray childName(entry->d_name);
            if (childName != "." && childName != "..")
                child.names.append(childName);
        }
        const int readError = errno;
        ::closedir(folder);
        if (readError)
            return {readError, entryPath};
        stack.push_back(std::move(child));
    }
    return {};
}
