#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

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
        });
    }
    GuiGapProbe(const GuiGapProbe&) = delete;
    GuiGapProbe& operator=(const GuiGapProbe&) = delete;

    void start()
    {
        m_worstNs = 0;
        m_sinceTick.start();
        m_ticker.start();
    }
    // A new measure from now, the ticks going on.
    void restart()
    {
        m_worstNs = 0;
        m_sinceTick.restart();
    }
    void stop() { m_ticker.stop(); }
    qint64 worstNs() const { return m_worstNs; }
    double worstMs() const { return double(m_worstNs) / 1e6; }

private:
    QTimer m_ticker;
    QElapsedTimer m_sinceTick;
    qint64 m_worstNs = 0;
};

} // namespace bench
