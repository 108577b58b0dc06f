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

void Durability::wrote(dev_t device, const QByteArray& folder)
{
    MutexLock lock(m_mutex);
    for (const auto& pending : m_pending) {
        if (pending.first == device)
            return;
    }
    m_pending.emplace_back(device, folder);
}

int Durability::flush()
{
    std::vector<std::pair<dev_t, QByteArray>> pending;
    {
        MutexLock lock(m_mutex);
        pending.swap(m_pending);
    }
    int first = 0;
    for (const auto& [device, folder] : pending) {
        record(Event::SyncFileSystem, folder);
        const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        const int err = fd < 0 ? errno : retrying(::syncfs, fd);
        if (fd >= 0)
            ::close(fd);
        if (err && !first)
            first = err;
    }
    return first;
}

} // namespace plat
