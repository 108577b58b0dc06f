/*
 * Runs delayed tasks that can be called off until they start. SingleShotTimer asks for the current
 * source at each start and keeps it, so that stop cancels the id where it was made. That source is
 * the installed one, or else a process-wide one on top of the main dispatcher.
 */
#include "platform/TimerSource.h"

#include "platform/Log.h"
#include "platform/MainDispatcher.h"
#include "platform/Mutex.h"

#include <atomic>
#include <unordered_set>

namespace plat {

namespace {

// Delays on the main dispatcher; cancellation drops the id, and a timer whose
// id is gone does nothing when it fires.
class MainTimerSource final : public TimerSource
{
public:
    TimerId schedule(std::chrono::milliseconds delay, Task task) override
    {
        MainDispatcher* main = MainDispatcher::instance();
        if (!main) {
            MIV_LOG_ERROR(QStringLiteral("A timer was scheduled with no main thread"));
            return 0;
        }
        const TimerId id = ++m_lastId;
        {
            // The id must be live before the timer is posted, or a timer that fires at once would
            // find nothing to take and drop its task.
            MutexLock lock(m_mutex);
            m_live.insert(id);
        }
        main->postDelayed(delay, [this, id, task = std::move(task)] {
            if (take(id))
                task();
        });
        return id;
    }

    void cancel(TimerId id) override { take(id); }

private:
    bool take(TimerId id) MIV_EXCLUDES(m_mutex)
    {
        // Firing and cancelling both erase the id under the lock, so only one of them gets true.
        // The lock is gone before the task runs, which leaves the task free to schedule or cancel.
        MutexLock lock(m_mutex);
        return m_live.erase(id) != 0;
    }

    std::atomic<TimerId> m_lastId{0};
    Mutex m_mutex;
    std::unordered_set<TimerId> m_live MIV_GUARDED_BY(m_mutex);
};

std::atomic<TimerSource*> g_installed{nullptr};

} // namespace

TimerSource& TimerSource::current()
{
    if (TimerSource* source = g_installed.load())
        return *source;
    // Never destroyed: its timers may fire while the process exits.
    static auto* const mainSource = new MainTimerSource;
    return *mainSource;
}

void TimerSource::install(TimerSource* source)
{
    g_installed.store(source);
}

SingleShotTimer::~SingleShotTimer()
{
    stop();
}

void SingleShotTimer::start(std::chrono::milliseconds delay, TimerSource::Task task)
{
    stop();
    m_source = &TimerSource::current();
    std::weak_ptr<int> alive = m_alive;
    m_id = m_source->schedule(delay, [this, alive, task = std::move(task)] {
        if (alive.expired())
            return;
        // Cleared before the task runs, so the task sees an inactive timer and may start it again
        // without its new id being wiped afterwards.
        m_id = 0;
        task();
    });
}

void SingleShotTimer::stop()
{
    if (m_id != 0 && m_source)
        m_source->cancel(m_id);
    m_id = 0;
}

} // namespace plat
