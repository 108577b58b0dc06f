/*
 * Gives the transfer layer its time and its sleep. One mutex guards the installed clock, which
 * shared() prefers over the steady system clock. Installing another affects later shared() calls;
 * callers keep the clock they already hold.
 */
#include "FileData/Transfer/MivTransferClock.h"

#include "platform/Mutex.h"
#include "platform/Wait.h"
#include "platform/NoDestructor.h"

#include <QtGlobal>

#include <chrono>
#include <thread>

namespace {

class SystemTransferClock : public MivTransferClock
{
public:
    double now() override
    {
        // Changes to the wall clock do not move this one, so the difference of two readings stays
        // a valid duration.
        return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    }

    void sleepFor(double seconds) override
    {
        if (seconds <= 0)
            return;
        plat::ScopedBlocking blocking;
        // The cast drops fractions of a microsecond: 0.25 s becomes 250000.
        std::this_thread::sleep_for(std::chrono::microseconds(qint64(seconds * 1e6)));
    }
};

plat::Mutex& clockMutex()
{
    static plat::NoDestructor<plat::Mutex> mutex;
    return *mutex;
}

std::shared_ptr<MivTransferClock>& installedClock() MIV_REQUIRES(clockMutex())
{
    static plat::NoDestructor<std::shared_ptr<MivTransferClock>> clock;
    return *clock;
}

} // namespace

std::shared_ptr<MivTransferClock> MivTransferClock::shared()
{
    static const plat::NoDestructor<std::shared_ptr<MivTransferClock>> systemClock(std::make_shared<SystemTransferClock>());
    plat::MutexLock lock(clockMutex());
    // Copied while the lock is held, so the caller's clock outlives a concurrent setShared().
    return installedClock() ? installedClock() : *systemClock;
}

void MivTransferClock::setShared(std::shared_ptr<MivTransferClock> clock)
{
    plat::MutexLock lock(clockMutex());
    installedClock() = std::move(clock);
}
