#pragma once

#include "support/GuiStepApplication.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

namespace bench {

// The GUI thread's responsiveness: the longest gap between the ticks of a
// precise 1 ms timer while the probe runs. The ticks need the thread's
// event loop to turn, so the gap holds whatever kept it from turning: the
// thread's own work, its wait for a processor that other threads held
// (the kernel's run-queue delay), and the rest, time it slept (a lock, a
// page fault, a system call that waits). Under a GuiStepApplication it
// also names the thread's longest step by the costliest event in it.
class GuiGapProbe
{
public:
    GuiGapProbe()
    {
        m_ticker.setTimerType(Qt::PreciseTimer);
        m_ticker.setInterval(1);
        QObject::connect(&m_ticker, &QTimer::timeout, [this] {
            const qint64 gap = m_sinceTick.nsecsElapsed();
            m_sinceTick.restart();
            const qint64 ran = threadCpuNs();
            const qint64 waited = runQueueNs();
            GuiStepApplication* const app = GuiStepApplication::instance();
            GuiStepApplication::Step event = app ? app->takeLongest() : GuiStepApplication::Step();
            if (gap > m_worstNs) {
                m_worstNs = gap;
                m_worstGapWaitNs = waited - m_waitedAtTick;
                m_worstGapOwnNs = ran - m_ranAtTick;
            }
            if (ran - m_ranAtTick > m_worstOwnNs) {
                m_worstOwnNs = ran - m_ranAtTick;
                m_worstOwnEvent = event;
            }
            if (event.cpuNs > m_longestEvent.cpuNs)
                m_longestEvent = std::move(event);
            m_ranAtTick = ran;
            m_waitedAtTick = waited;
            ++m_ticks;
        });
    }
    ~GuiGapProbe()
    {
        if (m_schedstat >= 0)
            ::close(m_schedstat);
    }
    GuiGapProbe(const GuiGapProbe&) = delete;
    GuiGapProbe& operator=(const GuiGapProbe&) = delete;

    // On the thread measured (the ticks run there).
    void start()
    {
        if (m_schedstat < 0)
            m_schedstat = ::open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC);
        restart();
        m_ticker.start();
    }
    // A new measure from now, the ticks going on.
    void restart()
    {
        m_worstNs = 0;
        m_worstOwnNs = 0;
        m_worstGapOwnNs = 0;
        m_worstGapWaitNs = 0;
        m_worstOwnEvent = {};
        m_longestEvent = {};
        if (GuiStepApplication* const app = GuiStepApplication::instance())
            app->takeLongest();
        m_sinceTick.start();
        m_ranAtTick = threadCpuNs();
        m_waitedAtTick = runQueueNs();
    }
    void stop() { m_ticker.stop(); }
    // Ticks seen since the probe was made: one more shows that the loop
    // turned after a step of interest.
    qint64 ticks() const { return m_ticks; }
    qint64 worstNs() const { return m_worstNs; }
    double worstMs() const { return double(m_worstNs) / 1e6; }
    // The most processor time the thread used between two ticks: its own
    // longest step. The rest of a gap is the thread waiting for a processor
    // that other work on the machine holds.
    double worstOwnMs() const { return double(m_worstOwnNs) / 1e6; }
    // Under a GuiStepApplication: the costliest event of that step, and
    // the costliest event of all (processor time, and a name; empty when
    // the step's work ran outside any event, as a call made by the
    // benchmark itself does).
    const GuiStepApplication::Step& worstOwnStepEvent() const { return m_worstOwnEvent; }
    const GuiStepApplication::Step& longestEvent() const { return m_longestEvent; }
    // "12.3 ms, 11.9 ms of it in <event>", for a benchmark's line.
    QString describeWorstOwnStep() const
    {
        QString text = QStringLiteral("%1 ms").arg(worstOwnMs(), 0, 'f', 1);
        if (!GuiStepApplication::instance())
            return text;
        if (m_worstOwnEvent.name.isEmpty())
            return text + QStringLiteral(", outside any event");
        return text
               + QStringLiteral(", %1 ms of it in %2")
                     .arg(double(m_worstOwnEvent.cpuNs) / 1e6, 0, 'f', 1)
                     .arg(m_worstOwnEvent.name);
    }
    // Within the worst gap: the thread's own work, and its wait for a
    // processor (0 where the kernel keeps no such count); the rest of the
    // gap it slept.
    double worstGapOwnMs() const { return double(m_worstGapOwnNs) / 1e6; }
    double worstGapWaitMs() const { return double(m_worstGapWaitNs) / 1e6; }
    double worstGapSleptMs() const
    {
        return double(std::max<qint64>(0, m_worstNs - m_worstGapOwnNs - m_worstGapWaitNs)) / 1e6;
    }

private:
    static qint64 threadCpuNs()
    {
        timespec now{};
        ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return qint64(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
    }
    // The thread's time spent runnable but waiting for a processor, from
    // the second field of its schedstat.
    qint64 runQueueNs() const
    {
        if (m_schedstat < 0)
            return 0;
        char text[128];
        const ssize_t got = ::pread(m_schedstat, text, sizeof text - 1, 0);
        if (got <= 0)
            return 0;
        text[got] = 0;
        char* end = nullptr;
        std::strtoll(text, &end, 10);
        return end ? std::strtoll(end, nullptr, 10) : 0;
    }

    QTimer m_ticker;
    QElapsedTimer m_sinceTick;
    qint64 m_worstNs = 0;
    qint64 m_worstOwnNs = 0;
    qint64 m_ranAtTick = 0;
    qint64 m_waitedAtTick = 0;
    qint64 m_worstGapOwnNs = 0;
    qint64 m_worstGapWaitNs = 0;
    qint64 m_ticks = 0;
    int m_schedstat = -1;
    GuiStepApplication::Step m_worstOwnEvent;
    GuiStepApplication::Step m_longestEvent;
};

} // namespace bench
