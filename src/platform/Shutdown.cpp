#include "platform/Shutdown.h"

#include "platform/Log.h"
#include "platform/MainDispatcher.h"
#include "platform/NoDestructor.h"
#include "platform/WorkerPool.h"

#include <atomic>
#include <cstdio>
#include <unistd.h>

namespace plat {

namespace {

// Stands for a main thread that will never turn its loop again. It is not
// "no dispatcher": without one, code that hops to the main thread runs the
// work on its own thread instead, and widgets would be touched from a
// worker while the process exits.
class EndedMainDispatcher final : public MainDispatcher
{
public:
    bool isMainThread() const override { return false; }
    void post(Task task) override { drop(std::move(task)); }
    void postDelayed(std::chrono::milliseconds, Task task) override { drop(std::move(task)); }
    bool processEventsUntil(const std::function<bool()>& predicate, Clock::time_point) override { return predicate(); }
    void wake() override {}

private:
    void drop(Task task)
    {
        task = nullptr;
        if (!m_dropLogged.exchange(true))
            MIV_LOG_WARN(QStringLiteral("The main thread has ended; work posted to it is dropped"));
    }

    std::atomic<bool> m_dropLogged{false};
};

} // namespace

bool shutdownExecutors(WaitClock::time_point drainDeadline)
{
    const bool drained = WorkerPool::drainAllForQuit(drainDeadline);
    MainDispatcher::install(nullptr);
    return drained;
}

bool shutdownExecutorsWithoutMainLoop(WaitClock::time_point drainDeadline)
{
    // Never destroyed: work still running when the process ends may post.
    static NoDestructor<EndedMainDispatcher> ended;
    MainDispatcher::install(ended.get());
    return WorkerPool::drainAllForQuit(drainDeadline);
}

void exitWithoutTeardown(int status)
{
    std::fflush(nullptr);
    ::_exit(status);
}

} // namespace plat
