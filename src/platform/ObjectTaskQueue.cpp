#include "platform/ObjectTaskQueue.h"

#include <QCoreApplication>
#include <QEvent>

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

// The event that carries a task to the object's thread. That thread's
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

ObjectTaskQueue::ObjectTaskQueue(QObject* parent) : QObject(parent) {}

ObjectTaskQueue::~ObjectTaskQueue() = default;

void ObjectTaskQueue::post(Task task)
{
    {
        MutexLock guard(m_mutex);
        m_tasks.push_back(std::move(task));
    }
    // Posted events to one object keep their order whichever threads post
    // them, so the n-th event runs the n-th task; a nested turn of the loop
    // delivers the events of work posted while it runs.
    QCoreApplication::postEvent(this, carrierEvent());
}

// The event is never read: it was made on the posting thread, and only Qt's
// (unseen) lock orders it before this call.
void ObjectTaskQueue::customEvent(QEvent*)
{
    Task task;
    {
        MutexLock guard(m_mutex);
        if (m_tasks.empty())
            return;
        task = std::move(m_tasks.front());
        m_tasks.pop_front();
    }
    task();
}

} // namespace plat
