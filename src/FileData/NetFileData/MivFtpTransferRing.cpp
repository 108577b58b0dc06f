/*
 * Keeps the bytes in a circular buffer described by a head index and a fill count; the write
 * position is derived from the two. put and take wait on the same condition variable as the calls
 * that await the end of putting or of the worker, so a change that can end a wait is announced
 * through notifyLocked with the mutex held. The finished and stopped states are never reset, so
 * one ring serves one transfer.
 */
#include "FileData/NetFileData/MivFtpTransferRing.h"

#include "platform/Wait.h"

#include <algorithm>
#include <cstring>

qint64 MivFtpTransferRing::put(const char* data, qint64 length)
{
    if (length <= 0)
        return 0;
    plat::MutexLock lock(m_mutex);
    const auto over = [this]() MIV_REQUIRES(m_mutex) {
        return m_stopReason != StopReason::None || m_takingFinished || m_puttingFinished;
    };
    // Only a completely full ring makes the producer wait, and then until half of it (524288
    // bytes) is free. With less room than length but some, put copies a part at once, so the
    // caller must offer the rest again.
    if (m_used == kCapacity && !over()) {
        m_producerWaiting = true;
        plat::waitUntil(lock.uniqueLock(), m_changed,
                        [&]() MIV_REQUIRES(m_mutex) { return kCapacity - m_used >= kProducerResume || over(); });
        m_producerWaiting = false;
    }
    if (over())
        return -1;
    if (m_ring.empty())
        m_ring.resize(size_t(kCapacity));
    const qint64 count = std::min(length, kCapacity - m_used);
    // At most two pieces: up to the end of the ring, then from its start.
    const qint64 tail = (m_head + m_used) % kCapacity;
    // With m_head 1000000 and m_used 40000, tail is 1040000: of 10000 bytes, 8576 go before the
    // end and 1424 to the start.
    const qint64 first = std::min(count, kCapacity - tail);
    std::memcpy(m_ring.data() + tail, data, size_t(first));
    std::memcpy(m_ring.data(), data + first, size_t(count - first));
    m_used += count;
    if (m_consumerWaiting)
        notifyLocked();
    return count;
}

void MivFtpTransferRing::finishPutting()
{
    plat::MutexLock lock(m_mutex);
    m_puttingFinished = true;
    notifyLocked();
}

qint64 MivFtpTransferRing::take(char* into, qint64 max)
{
    if (max <= 0)
        return 0;
    plat::MutexLock lock(m_mutex);
    // Bytes count while nothing stopped, or when the producer had finished
    // before a stop came: what it finished is delivered.
    const auto deliverable = [this]() MIV_REQUIRES(m_mutex) {
        return m_used > 0 && (m_stopReason == StopReason::None || m_puttingFinished);
    };
    const auto ready = [&]() MIV_REQUIRES(m_mutex) {
        return deliverable() || m_puttingFinished || m_stopReason != StopReason::None;
    };
    if (!ready()) {
        m_consumerWaiting = true;
        plat::waitUntil(lock.uniqueLock(), m_changed, ready);
        m_consumerWaiting = false;
    }
    // A stop before finishPutting drops the bytes still in the ring and gives -1; after it, they
    // are delivered first and the end is 0.
    if (!deliverable())
        return m_puttingFinished ? 0 : -1;
    const qint64 count = std::min(max, m_used);
    const qint64 first = std::min(count, kCapacity - m_head);
    std::memcpy(into, m_ring.data() + m_head, size_t(first));
    std::memcpy(into + first, m_ring.data(), size_t(count - first));
    m_head = (m_head + count) % kCapacity;
    m_used -= count;
    // Below the resume mark the producer's wait condition would still be false, so waking it would
    // gain nothing.
    if (m_producerWaiting && kCapacity - m_used >= kProducerResume)
        notifyLocked();
    return count;
}

void MivFtpTransferRing::finishTaking()
{
    plat::MutexLock lock(m_mutex);
    m_takingFinished = true;
    notifyLocked();
}

bool MivFtpTransferRing::waitUntilPuttingEnds()
{
    plat::MutexLock lock(m_mutex);
    plat::waitUntil(lock.uniqueLock(), m_changed,
                    [this]() MIV_REQUIRES(m_mutex) { return m_puttingFinished || m_stopReason != StopReason::None; });
    return m_puttingFinished;
}

bool MivFtpTransferRing::puttingEnded() const
{
    plat::MutexLock lock(m_mutex);
    return m_puttingFinished || m_stopReason != StopReason::None;
}

bool MivFtpTransferRing::puttingFinished() const
{
    plat::MutexLock lock(m_mutex);
    return m_puttingFinished;
}

void MivFtpTransferRing::stop(StopReason reason)
{
    plat::MutexLock lock(m_mutex);
    if (m_stopReason == StopReason::None)
        m_stopReason = reason;
    // A stop after finishPutting leaves the flag unset, so abandoned() does not report a transfer
    // whose bytes were all put.
    if (!m_puttingFinished)
        m_abandoned.store(true, std::memory_order_relaxed);
    notifyLocked();
}

bool MivFtpTransferRing::stopped() const
{
    plat::MutexLock lock(m_mutex);
    return m_stopReason != StopReason::None;
}

MivFtpTransferRing::StopReason MivFtpTransferRing::stopReason() const
{
    plat::MutexLock lock(m_mutex);
    return m_stopReason;
}

void MivFtpTransferRing::workerStarting()
{
    plat::MutexLock lock(m_mutex);
    m_workerRunning = true;
}

void MivFtpTransferRing::workerEnded()
{
    plat::MutexLock lock(m_mutex);
    m_workerRunning = false;
    notifyLocked();
}

void MivFtpTransferRing::waitForWorker()
{
    plat::MutexLock lock(m_mutex);
    plat::waitUntil(lock.uniqueLock(), m_changed, [this]() MIV_REQUIRES(m_mutex) { return !m_workerRunning; });
}

void MivFtpTransferRing::notifyLocked()
{
    // Waiters with different conditions share m_changed; waking just one could pick one that
    // cannot go on yet.
    m_changed.notify_all();
    plat::wakeMainWaiters();
}
