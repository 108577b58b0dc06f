#include "support/NamedPipe.h"

#include "platform/Path.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace mivtest {

NamedPipe::NamedPipe(const QString& path, std::chrono::seconds release)
    : m_path(path)
{
    m_valid = ::mkfifo(plat::Path::toNative(path).constData(), 0600) == 0;
    if (!m_valid)
        return;
    m_timer = std::thread([this, release] {
        std::unique_lock lock(m_lock);
        if (m_ending.wait_for(lock, release, [this] { return m_ended; }))
            return;
        m_timerFired = true;
        lock.unlock();
        letReadersGo();
    });
}

NamedPipe::~NamedPipe()
{
    if (!m_valid)
        return;
    {
        std::lock_guard lock(m_lock);
        m_ended = true;
    }
    m_ending.notify_all();
    m_timer.join();
    letReadersGo();
}

bool NamedPipe::releasedByTimer() const
{
    std::lock_guard lock(m_lock);
    return m_timerFired;
}

void NamedPipe::letReadersGo()
{
    // Opened for reading and writing, a pipe never waits; the open lets
    // readers waiting in theirs go, and the close gives them the end.
    const int fd = ::open(plat::Path::toNative(m_path).constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0)
        ::close(fd);
}

} // namespace mivtest
