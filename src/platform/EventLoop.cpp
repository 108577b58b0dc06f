/*
 * Runs posted tasks and timers on the thread that owns a loop, while that thread turns it. Work
 * arrives from any thread under m_mutex and runs with the lock released, so a task may post,
 * cancel or turn the loop again. A thread's own loop queues tasks in m_tasks and sleeps on the
 * condition variable; the main thread's loop hands tasks and timer delays to MainDispatcher and
 * keeps the timer table and a count of pending tasks. The run calls check the owner, then go
 * through turn to turnOwn or turnMain. Once m_dead is set, new posts and timers are dropped.
 */
#include "platform/EventLoop.h"

#include "platform/Log.h"
#include "platform/MainDispatcher.h"
#include "platform/Wait.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace plat {

namespace {

// A turn that waits for a predicate re-checks it at least this often, so a
// thread that changes the state and forgets to wake the loop costs latency,
// not a hang.
constexpr std::chrono::milliseconds kPredicatePoll{50};

// Intervals beyond this never pass in practice. Callers use the largest
// double as "never", which must not overflow the clock.
constexpr double kNeverSeconds = 100.0 * 365 * 24 * 3600;

constexpr EventLoop::Clock::time_point kNever = EventLoop::Clock::time_point::max();

} // namespace

// Ends the thread's loop with the thread: whoever still holds it can post
// into it safely, and the work is dropped.
struct EventLoop::ThreadSlot
{
    std::shared_ptr<EventLoop> loop;
    ~ThreadSlot()
    {
        if (loop)
            loop->shutDown();
    }
};

std::shared_ptr<EventLoop> EventLoop::current()
{
    thread_local ThreadSlot slot;
    MainDispatcher* main = MainDispatcher::instance();
    if (main && !main->isMainThread())
        main = nullptr;
    // The main thread's loop follows the installed dispatcher (tests swap it).
    if (!slot.loop || slot.loop->m_mainDispatcher != main) {
        if (slot.loop)
            slot.loop->shutDown();
        slot.loop.reset(new EventLoop(main));
    }
    return slot.loop;
}

EventLoop::EventLoop(MainDispatcher* mainDispatcher)
    : m_mainDispatcher(mainDispatcher)
    , m_thread(std::this_thread::get_id())
{
}

EventLoop::~EventLoop() = default;

bool EventLoop::isCurrent() const { return std::this_thread::get_id() == m_thread; }

MainDispatcher* EventLoop::liveMainDispatcher() const
{
    MainDispatcher* dispatcher = MainDispatcher::instance();
    return dispatcher == m_mainDispatcher ? dispatcher : nullptr;
}

void EventLoop::shutDown()
{
    std::deque<Task> tasks;
    std::map<TimerId, Timer> timers;
    {
        MutexLock guard(m_mutex);
        // Set in the same locked section that empties the queues, so a concurrent post or addTimer
        // either lands before the swap and is dropped with the rest, or sees the flag and returns.
        m_dead = true;
        tasks.swap(m_tasks);
        timers.swap(m_timers);
        m_pendingMainTasks = 0;
    }
    m_cv.notify_all();
    // The dropped work is destroyed here, outside the lock.
}

void EventLoop::post(Task task)
{
    if (!m_mainDispatcher) {
        {
            MutexLock guard(m_mutex);
            if (m_dead)
                return;
            m_tasks.push_back(std::move(task));
        }
        m_cv.notify_all();
        return;
    }
    {
        MutexLock guard(m_mutex);
        if (m_dead)
            return;
        // Counted before the dispatcher gets the task: when another thread posts, the main thread
        // may run it before this call returns, and the decrement in runMainTask must not come
        // first on an unsigned count.
        ++m_pendingMainTasks;
    }
    MainDispatcher* dispatcher = liveMainDispatcher();
    if (!dispatcher) {
        MutexLock guard(m_mutex);
        --m_pendingMainTasks;
        return;
    }
    // A weak reference, so work queued in the dispatcher does not keep a loop alive; a task whose
    // loop is gone is dropped when its closure runs.
    dispatcher->post([weak = weak_from_this(), task = std::move(task)] {
        if (auto self = weak.lock())
            self->runMainTask(task);
    });
}

void EventLoop::runMainTask(const Task& task)
{
    {
        MutexLock guard(m_mutex);
        if (m_dead)
            return;
        --m_pendingMainTasks;
        // Counted before the task runs, so a runOnce nested inside the task starts from the new
        // count and does not mistake its caller for work of its own.
        ++m_handled;
    }
    task();
}

EventLoop::TimerId EventLoop::addTimer(std::chrono::duration<double> interval, bool repeats, Task task)
{
    const double seconds = interval.count();
    // NaN and anything above the limit count as never; negative intervals become zero and are due
    // at once. With the largest double, delay stays zero, due is kNever and repeats is dropped, so
    // the cast that would overflow is not evaluated.
    const bool never = std::isnan(seconds) || seconds > kNeverSeconds;
    const Clock::duration delay =
        never ? Clock::duration::zero()
              : std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(std::max(seconds, 0.0)));
    TimerId id = 0;
    {
        MutexLock guard(m_mutex);
        if (m_dead)
            return 0;
        id = m_nextTimerId++;
        Timer& timer = m_timers[id];
        timer.due = never ? kNever : Clock::now() + delay;
        timer.interval = delay;
        timer.repeats = repeats && !never;
        timer.task = std::make_shared<Task>(std::move(task));
    }
    if (never)
        return id;
    if (m_mainDispatcher)
        scheduleMainTimer(id, delay);
    else
        m_cv.notify_all();
    return id;
}

void EventLoop::cancelTimer(TimerId id)
{
    std::shared_ptr<Task> task;
    {
        MutexLock guard(m_mutex);
        auto it = m_timers.find(id);
        if (it == m_timers.end())
            return;
        // A firing in progress holds its own reference to the task, so a timer that cancels itself
        // does not destroy the closure it is running in.
        task = std::move(it->second.task);
        m_timers.erase(it);
    }
    // The task may own objects whose destruction calls back into the loop.
    task.reset();
}

void EventLoop::scheduleMainTimer(TimerId id, Clock::duration delay)
{
    if (MainDispatcher* dispatcher = liveMainDispatcher()) {
        // Rounded up because truncation would fire early: 1.2 ms becomes 2 ms, not 1. Each delayed
        // post covers one firing; fireMainTimer posts the next.
        dispatcher->postDelayed(std::chrono::ceil<std::chrono::milliseconds>(delay), [weak = weak_from_this(), id] {
            if (auto self = weak.lock())
                self->fireMainTimer(id);
        });
    }
}

std::shared_ptr<EventLoop::Task> EventLoop::takeTimerFiringLocked(TimerId id, Clock::time_point now)
{
    auto it = m_timers.find(id);
    if (it == m_timers.end())
        return nullptr;
    std::shared_ptr<Task> task = it->second.task;
    if (it->second.repeats) {
        Timer& timer = it->second;
        // The next due time is counted from the planned one, so lateness does not add up: with a
        // 100 ms interval, due at 1000 and run at 1030, the next is 1100. Run at 1350, 1100 has
        // already passed, so it becomes 1450.
        timer.due += timer.interval;
        // A loop that was not turned for a while fires once, not once per
        // missed interval.
        if (timer.due <= now)
            timer.due = now + timer.interval;
    } else {
        m_timers.erase(it);
    }
    ++m_handled;
    return task;
}

void EventLoop::fireMainTimer(TimerId id)
{
    std::shared_ptr<Task> task;
    Clock::duration next{};
    {
        MutexLock guard(m_mutex);
        if (m_dead)
            return;
        const Clock::time_point now = Clock::now();
        task = takeTimerFiringLocked(id, now);
        if (!task)
            return;
        // A single-shot timer has just been erased, so a second lookup tells whether another
        // firing is needed; id 0, which no timer has, marks that none is.
        auto it = m_timers.find(id);
        if (it != m_timers.end())
            next = std::max(it->second.due - now, Clock::duration::zero());
        else
            id = 0;
    }
    // Posted before the task runs, so the timer keeps firing if the task turns the loop itself. If
    // the task cancels the timer instead, that post finds no entry and does nothing.
    if (id != 0)
        scheduleMainTimer(id, next);
    (*task)();
}

void EventLoop::stop()
{
    {
        MutexLock guard(m_mutex);
        if (m_dead)
            return;
        m_stopRequested = true;
    }
    wake();
}

void EventLoop::wake()
{
    if (m_mainDispatcher) {
        if (MainDispatcher* dispatcher = liveMainDispatcher())
            dispatcher->wake();
        return;
    }
    {
        MutexLock guard(m_mutex);
        m_woken = true;
    }
    m_cv.notify_all();
}

bool EventLoop::hasSources() const
{
    MutexLock guard(m_mutex);
    return !m_tasks.empty() || m_pendingMainTasks > 0 || !m_timers.empty();
}

bool EventLoop::takeStopLocked()
{
    // Reading clears the flag, so one stop ends one turn: of nested turns the inner one takes it
    // and the outer goes on. Several stops before the next check count as one.
    const bool stop = m_stopRequested;
    m_stopRequested = false;
    return stop;
}

bool EventLoop::checkOwner(const char* what) const
{
    if (isCurrent())
        return true;
    MIV_LOG_ERROR(QStringLiteral("An event loop was turned (%1) from a thread that does not own it")
                      .arg(QString::fromLatin1(what)));
    return false;
}

EventLoop::RunResult EventLoop::runOnce(Clock::time_point deadline)
{
    if (!checkOwner("runOnce"))
        return RunResult::TimedOut;
    switch (turn(deadline, nullptr, true)) {
    case Outcome::Handled:
    case Outcome::Satisfied:
        return RunResult::HandledSource;
    case Outcome::Stopped:
        return RunResult::Stopped;
    case Outcome::TimedOut:
        break;
    }
    return RunResult::TimedOut;
}

EventLoop::RunResult EventLoop::runUntil(Clock::time_point deadline)
{
    if (!checkOwner("runUntil"))
        return RunResult::TimedOut;
    return turn(deadline, nullptr, false) == Outcome::Stopped ? RunResult::Stopped : RunResult::TimedOut;
}

bool EventLoop::runUntil(const std::function<bool()>& predicate, Clock::time_point deadline)
{
    if (!checkOwner("runUntil"))
        return predicate();
    if (turn(deadline, predicate, false) == Outcome::Satisfied)
        return true;
    // Read once more after a stop or timeout, since the state may have changed after the turn's
    // own last check.
    return predicate();
}

EventLoop::Outcome EventLoop::turn(Clock::time_point deadline, const std::function<bool()>& predicate, bool once)
{
    if (m_mainDispatcher)
        return turnMain(deadline, predicate, once);
    return turnOwn(deadline, predicate, once);
}

bool EventLoop::runReady()
{
    const Clock::time_point now = Clock::now();
    std::deque<Task> tasks;
    // The whole queue is taken at once, so tasks posted by these tasks wait for the next round and
    // cannot keep due timers from running.
    tasks.swap(m_tasks);
    std::vector<std::pair<Clock::time_point, TimerId>> due;
    for (const auto& [id, timer] : m_timers) {
        if (timer.due <= now)
            due.emplace_back(timer.due, id);
    }
    if (tasks.empty() && due.empty())
        return false;
    std::sort(due.begin(), due.end());

    m_handled += tasks.size();
    m_mutex.unlock();
    while (!tasks.empty()) {
        Task task = std::move(tasks.front());
        tasks.pop_front();
        task();
    }
    for (const auto& entry : due) {
        m_mutex.lock();
        // Looked up again: an earlier task or timer may have cancelled it.
        std::shared_ptr<Task> task = takeTimerFiringLocked(entry.second, now);
        m_mutex.unlock();
        if (task)
            (*task)();
    }
    m_mutex.lock();
    return true;
}

EventLoop::Outcome EventLoop::turnOwn(Clock::time_point deadline, const std::function<bool()>& predicate, bool once)
{
    MutexLock lock(m_mutex);
    const quint64 start = m_handled;
    for (;;) {
        if (takeStopLocked())
            return Outcome::Stopped;
        // Cleared before the predicate is read, so a wake that follows the
        // read is never lost.
        m_woken = false;
        if (predicate) {
            lock.unlock();
            const bool holds = predicate();
            lock.lock();
            if (holds)
                return Outcome::Satisfied;
        }
        if (once && m_handled != start)
            return Outcome::Handled;
        if (m_dead)
            return Outcome::TimedOut;
        // Ready work is run before the deadline is looked at, so a turn whose deadline has already
        // passed still runs what is waiting.
        if (runReady())
            continue;

        const Clock::time_point now = Clock::now();
        if (now >= deadline)
            return Outcome::TimedOut;
        Clock::time_point until = deadline;
        for (const auto& entry : m_timers)
            until = std::min(until, entry.second.due);
        // With the deadline a second away and a timer due in 80 ms, the wait still ends after 50
        // ms to read the predicate; without a predicate it may last the 80 ms.
        if (predicate)
            until = std::min(until, now + kPredicatePoll);
        const auto ready = [this]() MIV_REQUIRES(m_mutex) {
            return !m_tasks.empty() || m_stopRequested || m_woken || m_dead;
        };
        ScopedBlocking blocking;
        if (until == kNever)
            m_cv.wait(lock.uniqueLock(), ready);
        else
            m_cv.wait_until(lock.uniqueLock(), until, ready);
    }
}

EventLoop::Outcome EventLoop::turnMain(Clock::time_point deadline, const std::function<bool()>& predicate, bool once)
{
    MainDispatcher* dispatcher = liveMainDispatcher();
    if (!dispatcher) {
        MIV_LOG_ERROR(QStringLiteral("The main thread's event loop was turned after its dispatcher went away"));
        return Outcome::TimedOut;
    }
    quint64 start = 0;
    {
        MutexLock guard(m_mutex);
        if (takeStopLocked())
            return Outcome::Stopped;
        start = m_handled;
    }
    Outcome outcome = Outcome::TimedOut;
    dispatcher->processEventsUntil(
        [&] {
            {
                MutexLock guard(m_mutex);
                if (takeStopLocked()) {
                    outcome = Outcome::Stopped;
                    return true;
                }
                if (once && m_handled != start) {
                    outcome = Outcome::Handled;
                    return true;
                }
            }
            // Called with the lock released, since the predicate may use the loop, for example
            // through post or hasSources, which lock m_mutex.
            if (predicate && predicate()) {
                outcome = Outcome::Satisfied;
                return true;
            }
            return false;
        },
        deadline);
    return outcome;
}

} // namespace plat
