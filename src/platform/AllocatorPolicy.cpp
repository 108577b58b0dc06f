#include "platform/AllocatorPolicy.h"

#include "platform/Mutex.h"
#include "platform/NoDestructor.h"

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <optional>
#include <thread>

namespace plat {

namespace {

using Clock = std::chrono::steady_clock;

// One thread for the life of the process, started by the first request: it
// trims once the last request is a quiet period old. A request during the
// wait moves the trim on, so a burst of listings ends in one trim.
class HeapTrimmer
{
public:
    void request()
    {
        {
            MutexLock lock(m_lock);
            m_due = Clock::now() + kQuietFor;
            if (!m_started) {
                m_started = true;
                std::thread([this] { run(); }).detach();
            }
        }
        m_changed.notify_one();
    }

    void hold()
    {
        MutexLock lock(m_lock);
        ++m_holds;
    }

    // The quiet period of a trim asked for runs from the last hold's end.
    void release()
    {
        {
            MutexLock lock(m_lock);
            --m_holds;
            if (m_due)
                m_due = std::max(*m_due, Clock::now() + kQuietFor);
        }
        m_changed.notify_one();
    }

    std::uint64_t trims() const { return m_trims.load(std::memory_order_acquire); }

private:
    static constexpr std::chrono::milliseconds kQuietFor{1000};

    [[noreturn]] void run()
    {
        MutexLock lock(m_lock);
        for (;;) {
            if (!m_due || m_holds > 0) {
                m_changed.wait(lock.uniqueLock());
                continue;
            }
            const Clock::time_point due = *m_due;
            if (Clock::now() < due) {
                m_changed.wait_until(lock.uniqueLock(), due);
                continue;
            }
            m_due.reset();
            lock.unlock();
            ::malloc_trim(0);
            m_trims.fetch_add(1, std::memory_order_release);
            lock.lock();
        }
    }

    Mutex m_lock;
    std::condition_variable m_changed;
    std::optional<Clock::time_point> m_due MIV_GUARDED_BY(m_lock);
    bool m_started MIV_GUARDED_BY(m_lock) = false;
    int m_holds MIV_GUARDED_BY(m_lock) = 0;
    std::atomic<std::uint64_t> m_trims{0};
};

HeapTrimmer& heapTrimmer()
{
    static NoDestructor<HeapTrimmer> trimmer;
    return *trimmer;
}

} // namespace

void fixLargeBlockThreshold()
{
    // Setting either threshold turns glibc's dynamic adjustment off; the
    // trim threshold keeps its default meaning (freed heap tops above
    // 1 MiB go back to the kernel).
    ::mallopt(M_MMAP_THRESHOLD, 256 * 1024);
    ::mallopt(M_TRIM_THRESHOLD, 1024 * 1024);
}

void trimHeapWhenQuiet() { heapTrimmer().request(); }

HeapTrimHold::HeapTrimHold() { heapTrimmer().hold(); }

HeapTrimHold::~HeapTrimHold() { heapTrimmer().release(); }

std::uint64_t heapTrimsRun() { return heapTrimmer().trims(); }

} // namespace plat
