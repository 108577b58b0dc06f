#pragma once

#include "platform/Mutex.h"

#include <QObject>

#include <deque>
#include <functional>

namespace plat {

// Runs work on the thread of this object, in the order it was posted from
// any number of threads. The work waits in a queue of ours under our own
// mutex; Qt only carries one event per task to the thread, which then takes
// the next task. Qt's event queue orders the hand-off just as well, but
// through a lock ThreadSanitizer cannot see (Debian's Qt is not
// instrumented), and so does the reference count that decides which side
// frees a queued functor: the work's captures would look racy. Our mutex
// makes the order visible. Work still queued when the object goes is
// dropped with it, so an owner that gives it a parent never runs work after
// its own end.
class ObjectTaskQueue final : public QObject
{
public:
    using Task = std::function<void()>;

    explicit ObjectTaskQueue(QObject* parent = nullptr);
    ~ObjectTaskQueue() override;

    void post(Task task);

protected:
    void customEvent(QEvent* event) override;

private:
    Mutex m_mutex;
    std::deque<Task> m_tasks MIV_GUARDED_BY(m_mutex);
};

} // namespace plat
