/*
 * Flushes files and file systems and reports each step to an optional recorder first. wrote()
 * collects one pending entry per device, under the object's mutex, and flush() takes the whole
 * list and runs syncfs for each entry. The recorder is process-wide, with a mutex and an atomic
 * flag of its own.
 */
#include "platform/Durability.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace plat {

namespace {

// Most processes never install a recorder: the flag spares them the lock.
std::atomic<bool> g_recording{false};

Mutex& recorderMutex()
{
    static Mutex mutex;
    return mutex;
}

Durability::Recorder& recorderSlot() MIV_REQUIRES(recorderMutex())
{
    static Durability::Recorder recorder;
    return recorder;
}

// Calls a copy of the recorder after the lock is released, so a recorder may itself call
// setRecorder without deadlock. The flag can be set while the slot has just been emptied, hence
// the second check.
void record(Durability::Event event, const QByteArray& path)
{
    if (!g_recording.load(std::memory_order_acquire))
        return;
    Durability::Recorder recorder;
    {
        MutexLock lock(recorderMutex());
        recorder = recorderSlot();
    }
    if (recorder)
        recorder(event, path);
}

// Repeats the call while a signal interrupts it (EINTR); any other errno is returned at once.
int retrying(int (*call)(int), int fd)
{
    for (;;) {
        if (call(fd) == 0)
            return 0;
        if (errno != EINTR)
            return errno;
    }
}

} // namespace

Durability::Recorder Durability::setRecorder(Recorder recorder)
{
    MutexLock lock(recorderMutex());
    g_recording.store(bool(recorder), std::memory_order_release);
    std::swap(recorderSlot(), recorder);
    return recorder;
}

int Durability::syncFile(int fd, const QByteArray& path)
{
    record(Event::SyncFile, path);
    return retrying(::fsync, fd);
}

int Durability::syncFileData(int fd, const QByteArray& path)
{
    record(Event::SyncFileData, path);
    return retrying(::fdatasync, fd);
}

void Durability::willReplaceTarget(const QByteArray& path) { record(Event::ReplaceTarget, path); }

void Durability::willRemoveSource(const QByteArray& path) { record(Event::RemoveSource, path); }

Durability::~Durability()
{
    MutexLock lock(m_mutex);
    for (const Pending& pending : m_pending) {
        if (pending.fd >= 0)
            ::close(pending.fd);
    }
}

void Durability::wrote(dev_t device, const QByteArray& folder) { wrote(device, -1, folder); }

void Durability::wrote(dev_t device, int folderFd, const QByteArray& folder)
{
    MutexLock lock(m_mutex);
    // syncfs covers the whole file system, so one entry per device will do: after writes to
    // folders A and B on the same device, only A is kept.
    for (const Pending& pending : m_pending) {
        if (pending.device == device)
            return;
    }
    // A failed duplication also gives -1, and flush() then opens the folder by its path.
    const int fd = folderFd >= 0 ? ::fcntl(folderFd, F_DUPFD_CLOEXEC, 0) : -1;
    m_pending.push_back(Pending{device, folder, fd});
}

int Durability::flush()
{
    std::vector<Pending> pending;
    {
        MutexLock lock(m_mutex);
        // Emptying the list first keeps the lock away from the slow syncfs calls; a wrote() that
        // comes meanwhile starts a new entry for the next flush.
        pending.swap(m_pending);
    }
    int first = 0;
    for (const Pending& written : pending) {
        record(Event::SyncFileSystem, written.folder);
        const int fd =
            written.fd >= 0 ? written.fd : ::open(written.folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        // The errno is saved here because the close below may overwrite it.
        const int err = fd < 0 ? errno : retrying(::syncfs, fd);
        if (fd >= 0)
            ::close(fd);
        if (err && !first)
            first = err;
    }
    return first;
}

} // namespace plat
