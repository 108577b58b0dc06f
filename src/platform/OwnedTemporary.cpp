#include "platform/OwnedTemporary.h"

#include "platform/Log.h"
#include "platform/Mutex.h"
#include "platform/Path.h"
#include "platform/PathString.h"
#include "platform/RemoveTree.h"

#include <QByteArray>
#include <QList>
#include <QUuid>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <map>
#include <tuple>

namespace plat {

namespace {

// How long a swept folder counts as clean: copies of many files into one
// folder must not list it once per file.
constexpr auto kSweepPause = std::chrono::seconds(10);
constexpr size_t kRememberedFolders = 1024;

struct ProcessStat
{
    char state = '?';
    quint64 startTime = 0;
};

// /proc/<pid>/stat; errno tells why not (ENOENT: no such process).
std::optional<ProcessStat> readStat(const QByteArray& path)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    char buffer[2048];
    ssize_t n;
    do {
        n = ::read(fd, buffer, sizeof buffer - 1);
    } while (n < 0 && errno == EINTR);
    const int readError = errno;
    ::close(fd);
    if (n <= 0) {
        errno = n == 0 ? ENOENT : readError;
        return std::nullopt;
    }
    buffer[n] = '\0';
    // The command name may hold spaces and parentheses: the fields start
    // after its last ")". Field 3 is the state, field 22 the start time.
    const char* fields = std::strrchr(buffer, ')');
    if (!fields) {
        errno = EINVAL;
        return std::nullopt;
    }
    const QList<QByteArray> parts = QByteArray(fields + 1).simplified().split(' ');
    if (parts.size() < 20) {
        errno = EINVAL;
        return std::nullopt;
    }
    ProcessStat stat;
    stat.state = parts.at(0).isEmpty() ? '?' : parts.at(0).at(0);
    bool ok = false;
    stat.startTime = parts.at(19).toULongLong(&ok);
    if (!ok) {
        errno = EINVAL;
        return std::nullopt;
    }
    return stat;
}

quint32 fnv1a(const QByteArray& bytes)
{
    quint32 hash = 2166136261u;
    for (const char c : bytes) {
        hash ^= quint8(c);
        hash *= 16777619u;
    }
    return hash;
}

quint32 computeHostKey()
{
    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    char ns[128] = {};
    const ssize_t n = ::readlink("/proc/self/ns/pid", ns, sizeof ns - 1);
    QByteArray key(host);
    key += '\0';
    if (n > 0)
        key += QByteArray(ns, qsizetype(n));
    return fnv1a(key);
}

quint32 hostKey()
{
    static const quint32 key = computeHostKey();
    return key;
}

// Asked for every temporary name, thousands of times in a copy of many
// files, where the kernel would be asked each time. A child made by fork
// learns its own on first use.
std::atomic<pid_t> g_ownPid{0};

void forgetOwnPid() { g_ownPid.store(0, std::memory_order_relaxed); }

pid_t ownPid()
{
    static const bool forgottenInChildren = ::pthread_atfork(nullptr, nullptr, forgetOwnPid) == 0;
    (void)forgottenInChildren;
    pid_t pid = g_ownPid.load(std::memory_order_relaxed);
    if (pid == 0) {
        pid = ::getpid();
        g_ownPid.store(pid, std::memory_order_relaxed);
    }
    return pid;
}

// Without a readable /proc nobody's liveness can be told: every entry stays.
const std::optional<ProcessStat>& ownStat()
{
    static const std::optional<ProcessStat> stat = readStat(QByteArrayLiteral("/proc/self/stat"));
    return stat;
}

} // namespace

OwnedTemporary::Owner OwnedTemporary::currentOwner()
{
    Owner owner;
    owner.hostKey = hostKey();
    owner.pid = qint64(ownPid());
    owner.startTime = ownStat() ? ownStat()->startTime : 0;
    return owner;
}

std::optional<OwnedTemporary::Owner> OwnedTemporary::ownerOfProcess(pid_t pid)
{
    const auto stat = readStat(QByteArrayLiteral("/proc/") + QByteArray::number(qint64(pid)) + "/stat");
    if (!stat)
        return std::nullopt;
    return Owner{hostKey(), qint64(pid), stat->startTime};
}

QString OwnedTemporary::freshName() { return freshName(currentOwner()); }

QString OwnedTemporary::freshName(const Owner& owner)
{
    // Upper-case hex, like every UUID text the program writes.
    return QLatin1String(kPrefix) + QString::number(owner.hostKey, 16).toUpper().rightJustified(8, QLatin1Char('0'))
           + QLatin1Char('-') + QString::number(owner.pid) + QLatin1Char('-') + QString::number(owner.startTime)
           + QLatin1Char('-') + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

QString OwnedTemporary::freshPathIn(const QString& folder)
{
    return PathString::appendingPathComponent(folder.isEmpty() ? QStringLiteral(".") : folder, freshName());
}

std::optional<OwnedTemporary::Owner> OwnedTemporary::ownerOfName(const QString& name)
{
    if (!name.startsWith(QLatin1String(kPrefix)))
        return std::nullopt;
    // host, pid, start, then the UUID (which holds "-" itself).
    const QStringList parts = name.mid(qsizetype(std::strlen(kPrefix))).split(QLatin1Char('-'));
    if (parts.size() < 4 || parts.at(0).size() != 8)
        return std::nullopt;
    bool hostOk = false;
    bool pidOk = false;
    bool startOk = false;
    Owner owner;
    owner.hostKey = parts.at(0).toUInt(&hostOk, 16);
    owner.pid = parts.at(1).toLongLong(&pidOk);
    owner.startTime = parts.at(2).toULongLong(&startOk);
    if (!hostOk || !pidOk || !startOk || owner.pid <= 0)
        return std::nullopt;
    return owner;
}

OwnedTemporary::Liveness OwnedTemporary::liveness(const Owner& owner)
{
    if (owner.hostKey != hostKey() || !ownStat() || owner.pid <= 0)
        return Liveness::Unknown;
    const auto stat = readStat(QByteArrayLiteral("/proc/") + QByteArray::number(owner.pid) + "/stat");
    if (!stat)
        return errno == ENOENT || errno == ESRCH ? Liveness::Ended : Liveness::Unknown;
    // A zombie writes nothing more; another start time is another process
    // that got the pid later.
    if (stat->state == 'Z' || stat->state == 'X' || stat->startTime != owner.startTime)
        return Liveness::Ended;
    return Liveness::Running;
}

int OwnedTemporary::sweep(const QString& folder)
{
    if (!ownStat() || !Path::isNameable(folder))
        return 0;
    const int dirFd = Path::open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0)
        return 0;
    const int removed = sweep(dirFd, folder);
    ::close(dirFd);
    return removed;
}

int OwnedTemporary::sweep(int folderFd, const QString& folder)
{
    if (!ownStat())
        return 0;
    // A descriptor of our own for the listing: the caller's keeps its place.
    const int dirFd = ::openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0)
        return 0;
    DIR* dir = ::fdopendir(dirFd);
    if (!dir) {
        ::close(dirFd);
        return 0;
    }
    QList<QByteArray> candidates;
    const size_t prefixLength = std::strlen(kPrefix);
    while (dirent* entry = ::readdir(dir)) {
        if (std::strncmp(entry->d_name, kPrefix, prefixLength) == 0)
            candidates << QByteArray(entry->d_name);
    }
    int removed = 0;
    const uid_t me = ::geteuid();
    std::map<std::tuple<quint32, qint64, quint64>, Liveness> judged;
    for (const QByteArray& name : std::as_const(candidates)) {
        const auto owner = ownerOfName(Path::fromNative(name));
        if (!owner)
            continue;
        struct stat info;
        if (::fstatat(::dirfd(dir), name.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0 || info.st_uid != me)
            continue;
        const auto key = std::make_tuple(owner->hostKey, owner->pid, owner->startTime);
        const auto found = judged.find(key);
        const Liveness alive = found != judged.end() ? found->second : liveness(*owner);
        judged.emplace(key, alive);
        if (alive != Liveness::Ended)
            continue;
        const int err = removeTreeAt(::dirfd(dir), name, RemoveTreeMode::MakeWritable);
        const QString path = PathString::appendingPathComponent(folder, Path::fromNative(name));
        if (err == 0) {
            ++removed;
            MIV_LOG_INFO(QStringLiteral("Removed a temporary entry left by ended process %1: %2")
                             .arg(owner->pid)
                             .arg(Path::toFileUrl(path)));
        } else {
            MIV_LOG_WARN(QStringLiteral("Could not remove a temporary entry left by ended process %1: %2 (%3)")
                             .arg(owner->pid)
                             .arg(Path::toFileUrl(path), QString::fromLocal8Bit(std::strerror(err))));
        }
    }
    ::closedir(dir);
    return removed;
}

namespace {

// Whether the folder statx described was not swept within the pause; it
// counts as swept from now on.
bool sweepDue(const struct statx& info)
{
    // The folder's birth time joins the key (where the file system keeps
    // one), so a folder made anew under a reused inode is swept at once.
    const bool born = (info.stx_mask & STATX_BTIME) != 0;
    using Key = std::tuple<quint32, quint32, quint64, qint64, quint32>;
    static Mutex mutex;
    static std::map<Key, std::chrono::steady_clock::time_point> swept MIV_GUARDED_BY(mutex);
    const Key key{info.stx_dev_major, info.stx_dev_minor, info.stx_ino, born ? info.stx_btime.tv_sec : 0,
                  born ? info.stx_btime.tv_nsec : 0};
    const auto now = std::chrono::steady_clock::now();
    MutexLock lock(mutex);
    const auto found = swept.find(key);
    if (found != swept.end() && now - found->second < kSweepPause)
        return false;
    if (swept.size() >= kRememberedFolders)
        swept.clear();
    swept[key] = now;
    return true;
}

} // namespace

void OwnedTemporary::sweepIfDue(const QString& folder)
{
    struct statx info
    {};
    if (!Path::isNameable(folder)
        || ::statx(AT_FDCWD, Path::toNative(folder).constData(), 0, STATX_INO | STATX_BTIME, &info) != 0)
        return;
    if (sweepDue(info))
        sweep(folder);
}

void OwnedTemporary::sweepIfDue(int folderFd, const QString& folder)
{
    struct statx info
    {};
    if (::statx(folderFd, "", AT_EMPTY_PATH, STATX_INO | STATX_BTIME, &info) == 0 && sweepDue(info))
        sweep(folderFd, folder);
}

} // namespace plat
