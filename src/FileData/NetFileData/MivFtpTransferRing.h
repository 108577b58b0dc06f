#pragma once

#include "platform/Mutex.h"

#include <QtGlobal>

#include <atomic>
#include <condition_variable>
#include <vector>

// The hand-off between an FTP transfer's libcurl worker and the copy
// engine's pump: a small ring of chunks under one mutex and one condition
// variable. The producer (libcurl's write callback on a download, the pump
// on an upload) copies its bytes in and waits only while the ring is full;
// the consumer copies them out and waits only while it is empty. So each
// side goes on with its own work (the network, the disk) while the other
// does its part, and a byte is copied twice, in and out.
//
// Every wait also ends when the transfer stops (cancel, a closed connection,
// a failed perform, a pump that gave up), so no side waits for ever. The ring
// also tracks the worker's life, so a close can wait for the perform's end.
class MivFtpTransferRing
{
public:
    // Why the transfer stopped; the first reason given is kept.
    enum class StopReason { None, Cancelled, Abandoned, ConnectionClosed, Failed };

    static constexpr qint64 kCapacity = 1024 * 1024;
    // A producer that waits for room goes on once this much is free, so the
    // two sides hand the ring back and forth in large steps.
    static constexpr qint64 kProducerResume = kCapacity / 2;

    MivFtpTransferRing() = default;
    MivFtpTransferRing(const MivFtpTransferRing&) = delete;
    MivFtpTransferRing& operator=(const MivFtpTransferRing&) = delete;

    // --- Producer ---
    // Waits until there is room and copies as many of the length bytes as
    // fit; answers their count (at most length), or -1 when the transfer
    // stopped or the consumer finished first.
    qint64 put(const char* data, qint64 length);
    // No more bytes will come: once the ring is empty the consumer's take
    // answers 0. Final: a later stop does not undo it.
    void finishPutting();

    // --- Consumer ---
    // Waits until there are bytes and copies at most max of them into
    // `into`; answers their count, 0 once putting finished and the ring is
    // empty, -1 when the transfer stopped.
    qint64 take(char* into, qint64 max);
    // The consumer takes no more: a waiting producer gets -1.
    void finishTaking();
    // The producer's verdict: waits until putting finished (true) or the
    // transfer stopped first (false).
    bool waitUntilPuttingEnds();

    // Putting finished or the transfer stopped: no more bytes will come.
    bool puttingEnded() const;
    bool puttingFinished() const;

    // --- Either side, or a third party ---
    void stop(StopReason reason);
    bool stopped() const;
    // Without the lock, for libcurl's progress callback: the transfer
    // stopped before the producer finished.
    bool abandoned() const { return m_abandoned.load(std::memory_order_relaxed); }
    StopReason stopReason() const;

    // --- The worker ---
    // Before the worker is queued: close waits for it from then on.
    void workerStarting();
    void workerEnded();
    // Until the worker has ended; at once when none was started.
    void waitForWorker();

private:
    void notifyLocked() MIV_REQUIRES(m_mutex);

    mutable plat::Mutex m_mutex;
    std::condition_variable m_changed;
    // Allocated on the first put.
    std::vector<char> m_ring MIV_GUARDED_BY(m_mutex);
    qint64 m_head MIV_GUARDED_BY(m_mutex) = 0;
    qint64 m_used MIV_GUARDED_BY(m_mutex) = 0;
    bool m_producerWaiting MIV_GUARDED_BY(m_mutex) = false;
    bool m_consumerWaiting MIV_GUARDED_BY(m_mutex) = false;
    bool m_puttingFinished MIV_GUARDED_BY(m_mutex) = false;
    bool m_takingFinished MIV_GUARDED_BY(m_mutex) = false;
    StopReason m_stopReason MIV_GUARDED_BY(m_mutex) = StopReason::None;
    bool m_workerRunning MIV_GUARDED_BY(m_mutex) = false;
    std::atomic<bool> m_abandoned{false};
};
