#include "platform/ThreadInfo.h"

#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace plat {

namespace {

// A thread's own objects are destroyed before the last things it does: at
// exit(), the exiting thread's thread_local objects go before the exit
// handlers and static destructors run, and those may log. The label says
// when it is gone; the flag and the id have no destructor, so they last as
// long as the thread.
struct LabelSlot
{
    QString text;
    ~LabelSlot();
};

thread_local bool t_labelGone = false;
thread_local LabelSlot t_label;

LabelSlot::~LabelSlot() { t_labelGone = true; }

} // namespace

void setCurrentThreadLabel(const QString& label)
{
    if (!t_labelGone)
        t_label.text = label;
    QByteArray kernelName = label.toUtf8();
    if (kernelName.size() > 15)
        kernelName = kernelName.right(15);
    pthread_setname_np(pthread_self(), kernelName.constData());
}

QString currentThreadLabel() { return t_labelGone ? QString() : t_label.text; }

QString currentThreadIdText()
{
    thread_local const long id = static_cast<long>(::syscall(SYS_gettid));
    return QString::number(id);
}

} // namespace plat
