#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <time.h>

#include <algorithm>

namespace bench {

// The GUI thread's responsiveness: the longest gap between the ticks of a
// precise 1 ms timer while the probe runs. The ticks need the thread's
// event loop to turn, so the gap holds whatever kept it from turning.
class GuiGapProbe
{
public:
    GuiGapProbe()
    {
        m_ticker.setTimerType(Qt::PreciseTimer);
        m_ticker.setInterval(1);
        QObject::connect(&m_ticker, &QTimer::timeout, [this] {
            m_worstNs = std::max(m_worstNs, m_sinceTick.nsecsElapsed());
            m_sinceTick.restart();
            const qint64 ran = threadCpuNs();
            m_worstOwnNs = std::max(m_worstOwnNs, ran - m_ranAtTick);
            m_ranAtTick = ran;
        });
    }
    GuiGapProbe(const GuiGapProbe&) = delete;
    GuiGapProbe& operator=(const GuiGapProbe&) = delete;

    void start()
    {
        m_worstNs = 0;
        m_worstOwnNs = 0;
        m_sinceTick.start();
        m_ranAtTick = threadCpuNs();
        m_ticker.start();
    }
    // A new measure from now, the ticks going on.
    void restart()
    {
        m_worstNs = 0;
        m_worstOwnNs = 0;
        m_sinceTick.restart();
        m_ranAtTick = threadCpuNs();
    }
    void stop() { m_ticker.stop(); }
    qint64 worstNs() const { return m_worstNs; }
    double worstMs() const { return double(m_worstNs) / 1e6; }
    // The most processor time the thread used between two ticks: its own
    // longest step. The rest of a gap is the thread waiting for a processor
    // that other work on the machine holds.
    double worstOwnMs() const { return double(m_worstOwnNs) / 1e6; }

private:
    static qint64 threadCpuNs()
    {
        timespec now{};
        ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return qint64(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
    }

    QTimer m_ticker;
    QElapsedTimer m_sinceTick;
    qint64 m_worstNs = 0;
    qint64 m_worstOwnNs = 0;
    qint64 m_ranAtTick = 0;
};

} // namespace bench
