#pragma once

#include "platform/ThreadSafety.h"

#include <atomic>
#include <cstdint>

namespace plat {

// A mutex of one word, for locks that many objects share and hold for a few
// instructions: the stripes of StripedLocks, which guard every file item's
// fields. Taking and releasing it uncontended is one atomic instruction
// each; std::mutex went through pthread_mutex_lock and _unlock, some sixty
// instructions a pair, and a listing of 10,000 FTP entries took 340,000
// such locks. A contended taker spins briefly (the holder is about to
// release), then sleeps on a futex until the holder wakes it.
//
// It has no condition variable: a holder that waits uses plat::Mutex.
class MIV_CAPABILITY("mutex") SmallMutex
{
public:
    constexpr SmallMutex() = default;
    SmallMutex(const SmallMutex&) = delete;
    SmallMutex& operator=(const SmallMutex&) = delete;

    void lock() MIV_ACQUIRE()
    {
        std::uint32_t expected = kFree;
        if (!m_state.compare_exchange_strong(expected, kLocked, std::memory_order_acquire, std::memory_order_relaxed))
            lockContended();
    }

    bool try_lock() MIV_TRY_ACQUIRE(true)
    {
        std::uint32_t expected = kFree;
        return m_state.compare_exchange_strong(expected, kLocked, std::memory_order_acquire, std::memory_order_relaxed);
    }

    void unlock() MIV_RELEASE()
    {
        if (m_state.exchange(kFree, std::memory_order_release) == kLockedWithSleepers)
            wakeOne();
    }

private:
    // Free, held with nobody asleep on it, or held with a taker that may be
    // asleep: only the last makes unlock enter the kernel.
    static constexpr std::uint32_t kFree = 0;
    static constexpr std::uint32_t kLocked = 1;
    static constexpr std::uint32_t kLockedWithSleepers = 2;

    void lockContended();
    void wakeOne();

    std::atomic<std::uint32_t> m_state{kFree};
};

// Holds a SmallMutex for its scope; it may be released and taken again in
// between.
class MIV_SCOPED_CAPABILITY SmallMutexLock
{
public:
    explicit SmallMutexLock(SmallMutex& mutex) MIV_ACQUIRE(mutex)
        : m_mutex(mutex)
    {
        m_mutex.lock();
    }
    ~SmallMutexLock() MIV_RELEASE()
    {
        if (m_held)
            m_mutex.unlock();
    }
    SmallMutexLock(const SmallMutexLock&) = delete;
    SmallMutexLock& operator=(const SmallMutexLock&) = delete;

    void unlock() MIV_RELEASE()
    {
        m_mutex.unlock();
        m_held = false;
    }
    void lock() MIV_ACQUIRE()
    {
        m_mutex.lock();
        m_held = true;
    }

private:
    SmallMutex& m_mutex;
    bool m_held = true;
};

} // namespace plat
