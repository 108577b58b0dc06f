#pragma once

#include "platform/ThreadSafety.h"

#include <shared_mutex>

namespace plat {

// std::shared_mutex as a capability the thread-safety analysis knows: many
// readers (ReaderMutexLock) or one writer (WriterMutexLock), for tables that
// every listed item reads and few calls change.
class MIV_CAPABILITY("mutex") SharedMutex
{
public:
    SharedMutex() = default;
    SharedMutex(const SharedMutex&) = delete;
    SharedMutex& operator=(const SharedMutex&) = delete;

    void lock() MIV_ACQUIRE() { m_mutex.lock(); }
    void unlock() MIV_RELEASE() { m_mutex.unlock(); }
    void lock_shared() MIV_ACQUIRE_SHARED() { m_mutex.lock_shared(); }
    void unlock_shared() MIV_RELEASE_SHARED() { m_mutex.unlock_shared(); }

private:
    std::shared_mutex m_mutex;
};

// Holds a SharedMutex exclusively for its scope.
class MIV_SCOPED_CAPABILITY WriterMutexLock
{
public:
    explicit WriterMutexLock(SharedMutex& mutex) MIV_ACQUIRE(mutex) : m_mutex(mutex) { m_mutex.lock(); }
    ~WriterMutexLock() MIV_RELEASE() { m_mutex.unlock(); }
    WriterMutexLock(const WriterMutexLock&) = delete;
    WriterMutexLock& operator=(const WriterMutexLock&) = delete;

private:
    SharedMutex& m_mutex;
};

// Holds a SharedMutex shared for its scope.
class MIV_SCOPED_CAPABILITY ReaderMutexLock
{
public:
    explicit ReaderMutexLock(SharedMutex& mutex) MIV_ACQUIRE_SHARED(mutex) : m_mutex(mutex) { m_mutex.lock_shared(); }
    ~ReaderMutexLock() MIV_RELEASE() { m_mutex.unlock_shared(); }
    ReaderMutexLock(const ReaderMutexLock&) = delete;
    ReaderMutexLock& operator=(const ReaderMutexLock&) = delete;

private:
    SharedMutex& m_mutex;
};

} // namespace plat
