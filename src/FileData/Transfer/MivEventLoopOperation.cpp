/*
 * Runs a request on the calling thread's event loop: start() prepares it, sets it going and turns
 * the loop until finished() raises the stop flag or no source is left. finished() may come from a
 * callback on that loop or from another thread. It takes the loop out of the member under the
 * lock, so a second call finds no timer to cancel and no loop to wake.
 */
#include "FileData/Transfer/MivEventLoopOperation.h"

#include <chrono>

void MivEventLoopOperation::start()
{
    setExecuting(true);
    doInitOperation();
    const auto loop = plat::EventLoop::current();
    {
        plat::MutexLock lock(m_mutex);
        m_eventLoop = loop;
        // Held weakly, so that the pending timer does not keep the operation alive.
        std::weak_ptr<plat::Operation> weak = weak_from_this();
        m_keepAliveTimer = loop->addTimer(std::chrono::duration<double>(kKeepAliveInterval), false, [weak] {
            if (auto self = std::static_pointer_cast<MivEventLoopOperation>(weak.lock()))
                self->timeout();
        });
    }
    if (doStartOperation())
        doOperation();
    else
        finished();
    // The operation may have finished before this point, as the base doOperation() does; the loop
    // is then not turned at all.
    while (!m_stopEventLoop.load()) {
        const auto deadline = plat::EventLoop::Clock::now()
                              + std::chrono::duration_cast<plat::EventLoop::Clock::duration>(
                                  std::chrono::duration<double>(kTurnInterval));
        loop->runUntil([this] { return m_stopEventLoop.load(); }, deadline);
        if (!loop->hasSources())
            break;
    }
    // A loop that ran dry without the request finishing must not leave its
    // waiters waiting.
    if (!m_stopEventLoop.load())
        finished();
}

void MivEventLoopOperation::finished()
{
    std::shared_ptr<plat::EventLoop> loop;
    {
        plat::MutexLock lock(m_mutex);
        loop = std::exchange(m_eventLoop, nullptr);
        if (loop && m_keepAliveTimer)
            loop->cancelTimer(m_keepAliveTimer);
        m_keepAliveTimer = 0;
    }
    // The flag goes up before the wake, so the predicate of the woken loop already sees it.
    m_stopEventLoop.store(true);
    if (loop)
        loop->wake();
    finish();
}

void MivEventLoopOperation::finish()
{
    // finished() can be reached more than once, from the request and from the timer; just the
    // first call changes the operation's state.
    if (m_finishAnnounced.exchange(true))
        return;
    setExecuting(false);
    setFinished(true);
}

void MivEventLoopOperation::setStopEventLoop(bool stop) { m_stopEventLoop.store(stop); }

void MivEventLoopOperation::timeout()
{
    setError(plat::Error(QStringLiteral("UselessDomain"), -99, QStringLiteral("The event loop timed out")));
    finished();
}

plat::Error MivEventLoopOperation::error() const
{
    plat::MutexLock lock(m_mutex);
    return m_error;
}

void MivEventLoopOperation::setError(const plat::Error& error)
{
    plat::MutexLock lock(m_mutex);
    m_error = error;
}
