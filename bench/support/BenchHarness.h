#pragma once

// What the benchmarks share: scratch folders and the files in them, the
// best of several timed runs, shell commands for the tools they compare
// with, and the machine's state printed beside the figures. Every benchmark
// measures its own work; this only keeps the set-up and the clock alike, so
// figures of different benchmarks compare.

#include <QByteArray>
#include <QElapsedTimer>
#include <QString>
#include <QStringList>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <random>
#include <vector>

class MivLocalFileData;

namespace bench {

// --- Timing ---

double seconds(const QElapsedTimer& timer);

// The shortest of runs timed runs of body, in nanoseconds: the machine may
// be busy, and a slow run says nothing about the code. before runs ahead of
// each run, untimed.
qint64 fastestNs(int runs, const std::function<void()>& body, const std::function<void()>& before = {});
// The median of runs timed runs of body, in nanoseconds: for figures set
// beside a tool's, each measured the same way on a machine others load.
qint64 medianNs(int runs, const std::function<void()>& body);

// The shortest of passes runs of copy, in seconds, each after clean() and a
// sync() so no pass pays for the write-back of the one before. A copy that
// fails ends the program (a figure for a failed copy would mislead); the
// targets are cleaned after the last pass.
double bestCopySeconds(int passes, const std::function<bool()>& copy, const std::function<void()>& clean);

// --- The machine ---

// The one-minute load average; 0 when unknown.
double loadAverage();
// "load average <when>: 1 5 15 (N processors)", so a figure taken on a busy
// machine shows as such.
void printLoad(const char* when);
// Resident memory of this process (VmRSS), in bytes.
long residentBytes();
// What malloc has handed out and not had back, over every thread's heap and
// its mapped blocks, in bytes: the data itself, without what a resident
// figure also counts (free pages malloc keeps, code and tables paged in at
// their first use).
long heapInUseBytes();
// The process's peak resident memory (VmHWM) since the start or the last
// resetPeakResident, in bytes; -1 when unknown.
long peakResidentBytes();
void resetPeakResident();

// --- Shell commands (the tools a benchmark compares with) ---

bool run(const QString& command);
// The same, ending the benchmark with the command named when it fails: a
// fixture that could not be made gives no figures worth printing.
void runOrExit(const QString& command);
QString quoted(const QString& path);
// The shortest of three runs of `/usr/bin/curl ARGUMENTS`, in seconds, the
// process start included; -1 when a run fails. With output, the last run's
// output is kept there.
double bestCurlSeconds(const QStringList& arguments, QByteArray* output = nullptr);

// --- Files ---

// A file of size bytes of random data (incompressible, and no two alike).
void writeRandomFile(const QString& path, qint64 size, std::mt19937_64& random);
// count empty files "entry-NNNNNN.dat" in folder, made with its parents.
bool makeEmptyFiles(const QString& folder, int count);

// A local item for a path, as a panel makes it.
std::shared_ptr<MivLocalFileData> localItem(const QString& path, bool withRefresh = true);

// A folder of its own, "<prefix>-<uuid>" in base, for everything one run
// makes; remove() (or the destructor) deletes it with all it holds.
class ScratchFolder
{
public:
    ScratchFolder(const QString& base, const QString& prefix);
    ~ScratchFolder() { remove(); }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const QString& path() const { return m_path; }
    QString at(const QString& name) const;
    void remove();
    // Points the XDG data, config and state homes of the process into this
    // folder, so a run's settings, keyring and logs never touch the user's.
    void holdUserData() const;

private:
    QString m_path;
    bool m_removed = false;
};

// The sources of the copy benchmarks in folder: "big" (bigSize bytes) and
// smallCount files of smallSize bytes in "small" ("small/f0", ...), random
// data from a fixed seed. The big file is read once, so every copy reads
// from the page cache.
void makeCopySources(const ScratchFolder& folder, qint64 bigSize, int smallCount, int smallSize);

// A tmpfs of our own mounted at a folder where we may (root), else a folder
// in /dev/shm (a tmpfs on Debian as well); path() is empty when neither can
// be had. The destructor empties it and unmounts it.
class Tmpfs
{
public:
    explicit Tmpfs(const QString& at);
    ~Tmpfs();
    Tmpfs(const Tmpfs&) = delete;
    Tmpfs& operator=(const Tmpfs&) = delete;

    const QString& path() const { return m_path; }
    bool mounted() const { return m_mounted; }

private:
    QString m_path;
    bool m_mounted = false;
};

// A new temporary folder of count small files named name(i), each holding
// content(i) (by default the first i % 10 bytes of "0123456789"); a folder
// that cannot be made ends the program. remove() (or the destructor)
// deletes the files and the folder.
class FileFolder
{
public:
    using Namer = std::function<QString(int)>;
    using Content = std::function<QByteArray(int)>;

    FileFolder(int count, const Namer& name, const Content& content = digits);
    ~FileFolder() { remove(); }
    FileFolder(const FileFolder&) = delete;
    FileFolder& operator=(const FileFolder&) = delete;

    const QString& path() const { return m_path; }
    QByteArray nativePath() const;
    void remove();

    static QByteArray digits(int i);

private:
    QString m_path;
    std::vector<QByteArray> m_files;
};

// --- Listing floors ---

inline constexpr unsigned int kStatxMask = STATX_TYPE | STATX_MODE | STATX_UID | STATX_GID | STATX_INO | STATX_SIZE
                                           | STATX_BLOCKS | STATX_ATIME | STATX_MTIME | STATX_CTIME | STATX_BTIME;

// What a listing must do at least: read the folder with getdents64 and each
// entry's status with one statx. onEntry(name) is called for every entry
// whose status was read ("." and ".." skipped); answers their number, -1
// when the folder does not open. A template, so the floor pays no call
// through a function object per entry.
template <typename OnEntry>
long readEntriesWithStatus(const QByteArray& folder, OnEntry&& onEntry)
{
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    std::vector<char> buffer(64 * 1024);
    long count = 0;
    for (;;) {
        const ssize_t got = ::getdents64(fd, buffer.data(), buffer.size());
        if (got <= 0)
            break;
        for (ssize_t at = 0; at < got;) {
            const auto* record = reinterpret_cast<const struct dirent64*>(buffer.data() + at);
            at += record->d_reclen;
            const char* name = record->d_name;
            if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')))
                continue;
            struct statx info {};
            if (::statx(fd, name, AT_SYMLINK_NOFOLLOW, kStatxMask, &info) == 0) {
                ++count;
                onEntry(name);
            }
        }
    }
    ::close(fd);
    return count;
}

} // namespace bench
