#include "platform/QtMainDispatcher.h"

#include "platform/Log.h"
#include "platform/Mutex.h"
#include "platform/TaskGuard.h"

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QObject>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <climits>
#include <deque>

#if defined(__SANITIZE_THREAD__)
#define MIV_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define MIV_THREAD_SANITIZER 1
#endif
#endif

#ifdef MIV_THREAD_SANITIZER
extern "C" void AnnotateIgnoreWritesBegin(const char* file, int line);
extern "C" void AnnotateIgnoreWritesEnd(const char* file, int line);
#endif

namespace plat {

namespace {

// The event that carries a task to the main thread. The main thread's
// application-wide event filters read its type before our mutex is taken,
// and only Qt's lock, unseen by ThreadSanitizer, orders that read after the
// posting thread built it: under the sanitizer it is built unrecorded.
QEvent* carrierEvent()
{
#ifdef MIV_THREAD_SANITIZER
    AnnotateIgnoreWritesBegin(__FILE__, __LINE__);
    auto* event = new QEvent(QEvent::User);
    AnnotateIgnoreWritesEnd(__FILE__, __LINE__);
    return event;
#else
    return new QEvent(QEvent::User);
#endif
}

} // namespace

// Posted work waits in a queue of ours under our own mutex; Qt only carries
// one event per task to the main thread, which then takes the next task.
// Qt's event queue orders the hand-off just as well, but through a lock
// ThreadSanitizer cannot see (Debian's Qt is not instrumented), and so does
// the reference count that decides which side frees a queued functor: the
// work's captures would look racy. Our mutex makes the order visible.
class MainTaskReceiver final : public QObject
{
public:
    void post(QtMainDispatcher::Task task)
    {
        {
            MutexLock guard(m_mutex);
            m_tasks.push_back(std::move(task));
        }
        // Posted events to one object keep their order whichever threads
        // post them, so the n-th event runs the n-th task; a nested turn of
        // the loop delivers the events of work posted while it runs.
        QCoreApplication::postEvent(this, carrierEvent());
    }

protected:
    // The event is never read: it was made on the posting thread, and only
    // Qt's (unseen) lock orders it before this call.
    void customEvent(QEvent*) override
    {
        QtMainDispatcher::Task task;
        {
            MutexLock guard(m_mutex);
            if (m_tasks.empty())
                return;
            task = std::move(m_tasks.front());
            m_tasks.pop_front();
        }
        task();
    }

private:
    Mutex m_mutex;
    std::deque<QtMainDispatcher::Task> m_tasks MIV_GUARDED_BY(m_mutex);
};

namespace {

// A wait re-checks its predicate at least this often even when nobody wakes
// it, so a notifier that forgets to wake costs latency, never a hang.
constexpr std::chrono::milliseconds kLongestSleep{50};

constexpr QEventLoop::ProcessEventsFlags kWaitFlags =
    QEventLoop::ExcludeUserInputEvents | QEventLoop::WaitForMoreEvents;

// QTimer counts in int milliseconds.
constexpr std::chrono::milliseconds kLongestTimer{INT_MAX};

} // namespace

QtMainDispatcher::QtMainDispatcher()
    : m_thread(QThread::currentThread())
    , m_receiver(std::make_unique<MainTaskReceiver>())
{
    if (QCoreApplication* app = QCoreApplication::instance(); !app || app->thread() != m_thread)
        MIV_LOG_ERROR(QStringLiteral("The main dispatcher is made outside the application's thread"));
}

QtMainDispatcher::~QtMainDispatcher() = default;

bool QtMainDispatcher::isMainThread() const
{
    return QThread::currentThread() == m_thread;
}

void QtMainDispatcher::post(Task task)
{
    m_receiver->post(guarded(std::move(task)));
}

QtMainDispatcher::Task QtMainDispatcher::guarded(Task task)
{
    // An exception must never unwind through Qt's event loop.
    return [task = std::move(task)] { detail::runGuarded(task, QStringLiteral("main")); };
}

void QtMainDispatcher::postDelayed(std::chrono::milliseconds delay, Task task)
{
    if (isMainThread()) {
        startTimer(delay, std::move(task));
        return;
    }
    // Timers belong to the thread that starts them: start it on the main
    // thread, counting the delay from now.
    const Clock::time_point due = Clock::now() + delay;
    post([this, due, task = std::move(task)]() mutable {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(due - Clock::now());
        startTimer(std::max(left, std::chrono::milliseconds(0)), std::move(task));
    });
}

void QtMainDispatcher::startTimer(std::chrono::milliseconds delay, Task task)
{
    if (delay > kLongestTimer) {
        const auto rest = delay - kLongestTimer;
        QTimer::singleShot(kLongestTimer, Qt::PreciseTimer, m_receiver.get(),
                           [this, rest, task = std::move(task)]() mutable { startTimer(rest, std::move(task)); });
        return;
    }
    QTimer::singleShot(delay, Qt::PreciseTimer, m_receiver.get(), guarded(std::move(task)));
}

void QtMainDispatcher::wake()
{
    post([] {});
}

bool QtMainDispatcher::processEventsUntil(const std::function<bool()>& predicate, Clock::time_point deadline)
{
    if (!isMainThread()) {
        MIV_LOG_ERROR(QStringLiteral("The main loop was turned from another thread"));
        return predicate();
    }
    // Bounds every sleep in processEvents: its timeout event wakes the loop.
    QTimer bound;
    bound.setSingleShot(true);
    bound.setTimerType(Qt::PreciseTimer);
    for (;;) {
        if (predicate())
            return true;
        const Clock::time_point now = Clock::now();
        if (now >= deadline)
            return false;
        auto sleep = kLongestSleep;
        if (deadline - now < kLongestSleep)
            sleep = std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
        bound.start(sleep);
        // User input stays queued until the wait is over: a second click or
        // key must not start a command in the middle of the one that waits.
        QCoreApplication::processEvents(kWaitFlags);
    }
}

} // namespace plat
