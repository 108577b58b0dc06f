/*
 * Runs an event-driven request to its end on the calling thread by turning that thread's run loop.
 * start arms a timeout, starts the request and loops until m_stopRunLoop is raised or the loop has
 * no sources left. finished() may be reached from the request, the timer or start itself, and the
 * end is announced only once.
 */
#include "FileData/Transfer/MivRunloopOperation.h"

#include <chrono>

void MivRunloopOperation::start()
{
    setExecuting(true);
    doInitOperation();
    const auto loop = plat::RunLoop::current();
    {
        plat::MutexLock lock(m_mutex);
        m_runLoop = loop;
        // A weak reference, so that a pending timer does not keep a dropped operation alive.
        std::weak_ptr<plat::Operation> weak = weak_from_this();
        m_keepAliveTimer = loop->addTimer(std::chrono::duration<double>(kKeepAliveInterval), false, [weak] {
            if (auto self = std::static_pointer_cast<MivRunloopOperation>(weak.lock()))
                self->timeout();
        });
    }
    if (doStartOperation())
        doOperation();
    else
        finished();
    while (!m_stopRunLoop.load()) {
        const auto deadline = plat::RunLoop::Clock::now()
            + std::chrono::duration_cast<plat::RunLoop::Clock::duration>(std::chrono::duration<double>(kTurnInterval));
        loop->runUntil([this] { return m_stopRunLoop.load(); }, deadline);
        if (!loop->hasSources())
            break;
    }
    // A loop that ran dry without the request finishing must not leave its
    // waiters waiting.
    if (!m_stopRunLoop.load())
        finished();
}

void MivRunloopOperation::finished()
{
    std::shared_ptr<plat::RunLoop> loop;
    {
        plat::MutexLock lock(m_mutex);
        // Taking the loop out under the lock means a second call finds none, and neither cancels
        // the timer nor wakes the loop again.
        loop = std::exchange(m_runLoop, nullptr);
        if (loop && m_keepAliveTimer)
            loop->cancelTimer(m_keepAliveTimer);
        m_keepAliveTimer = 0;
    }
    // Raised before the wake: the other way round, the loop could check the flag too early and
    // sleep on until its deadline.
    m_stopRunLoop.store(true);
    if (loop)
        loop->wake();
    finish();
}

void MivRunloopOperation::finish()
{
    if (m_finishAnnounced.exchange(true))
        return;
    setExecuting(false);
    setFinished(true);
}

void MivRunloopOperation::setStopRunLoop(bool stop)
{
    m_stopRunLoop.store(stop);
}

void MivRunloopOperation::timeout()
{
    // The error is stored first, because finished() releases those who wait for the result.
    setError(plat::Error(QStringLiteral("UselessDomain"), -99, QStringLiteral("The run loop timed out")));
    finished();
}

plat::Error MivRunloopOperation::error() const
{
    plat::MutexLock lock(m_mutex);
    return m_error;
}

void MivRunloopOperation::setError(const plat::Error& error)
{
    plat::MutexLock lock(m_mutex);
    m_error = error;
}
