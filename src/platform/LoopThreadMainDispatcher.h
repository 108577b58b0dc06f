#pragma once

#include "platform/MainDispatcher.h"
#include "platform/Mutex.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

namespace plat {

// A main thread without Qt: one thread that runs posted and delayed tasks in
// order. Tests install it so that main-thread code runs on a real, separate
// thread; it serves any process that has no GUI. The thread starts with the
// first task: a short command-line run that never posts one (an FTP
// listing) does not pay for a thread, its stack and its malloc arena.
class LoopThreadMainDispatcher final : public MainDispatcher
{
public:
    LoopThreadMainDispatcher();
    ~LoopThreadMainDispatcher() override;

    bool isMainThread() const override;
    void post(Task task) override;
    void postDelayed(std::chrono::milliseconds delay, Task task) override;
    bool processEventsUntil(const std::function<bool()>& predicate, Clock::time_point deadline) override;
    void wake() override;

    // Runs the task on the loop thread and waits for it.
    void runAndWait(Task task);

    // Waits until the tasks posted before this call have run; returns at once
    // when none was ever posted. Not from the loop thread.
    void waitForPosted();

private:
    void startOnce();
    void threadMain();
    // Runs what is due; with the lock held on entry and exit.
    bool runOneLocked() MIV_REQUIRES(m_mutex);

    mutable Mutex m_mutex;
    std::condition_variable m_cv;
    std::deque<Task> m_tasks MIV_GUARDED_BY(m_mutex);
    std::multimap<Clock::time_point, Task> m_timers MIV_GUARDED_BY(m_mutex);
    bool m_stopping MIV_GUARDED_BY(m_mutex) = false;
    bool m_woken MIV_GUARDED_BY(m_mutex) = false;
    std::once_flag m_startOnce;
    std::thread m_thread;
    // Written once by the loop thread as it starts, read by any thread.
    std::atomic<std::thread::id> m_threadId;
};

} // namespace plat
