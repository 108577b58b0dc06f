#pragma once

#include "platform/ThreadSafety.h"

#include <mutex>

namespace plat {

// std::recursive_mutex as a capability the thread-safety analysis knows, for
// the few monitors whose holder calls, through overridable steps, code that
// takes the same monitor again (an item's refresh reaches its permission
// snapshot). The analysis does not model re-entry: it checks what a monitor
// guards, while taking it again happens in a function it sees separately.
// Prefer plat::Mutex wherever a holder never re-enters.
class MIV_CAPABILITY("mutex") RecursiveMutex
{
public:
    RecursiveMutex() = default;
    RecursiveMutex(const RecursiveMutex&) = delete;
    RecursiveMutex& operator=(const RecursiveMutex&) = delete;

    void lock() MIV_ACQUIRE() { m_mutex.lock(); }
    void unlock() MIV_RELEASE() { m_mutex.unlock(); }
    bool try_lock() MIV_TRY_ACQUIRE(true) { return m_mutex.try_lock(); }

private:
    std::recursive_mutex m_mutex;
};

// Holds a RecursiveMutex for its scope.
class MIV_SCOPED_CAPABILITY RecursiveMutexLock
{
public:
    explicit RecursiveMutexLock(RecursiveMutex& mutex) MIV_ACQUIRE(mutex) : m_mutex(mutex) { m_mutex.lock(); }
    ~RecursiveMutexLock() MIV_RELEASE() { m_mutex.unlock(); }
    RecursiveMutexLock(const RecursiveMutexLock&) = delete;
    RecursiveMutexLock& operator=(const RecursiveMutexLock&) = delete;

private:
    RecursiveMutex& m_mutex;
};

} // namespace plat
