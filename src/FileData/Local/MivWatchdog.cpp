#include "FileData/Local/MivWatchdog.h"

#include "platform/Log.h"

MivWatchdog& MivWatchdog::sharedInstance()
{
    // Never destroyed: the file-system event thread may still hand an event
    // to a notifier while the process exits, and that notifier's folder then
    // unregisters here after the exit handlers have run.
    static MivWatchdog* const instance = new MivWatchdog;
    return *instance;
}

void MivWatchdog::registerNotifier(const NotifierPtr& notifier)
{
    if (!notifier)
        return;
    {
        plat::MutexLock lock(_lock);
        _notifiers.append(notifier);
    }
    MIV_LOG_DEBUG(QStringLiteral("Staring notifier: %1").arg(notifier->description()));
    notifier->start();
}

void MivWatchdog::unregisterNotifier(const NotifierPtr& notifier)
{
    if (!notifier)
        return;
    notifier->stop();
    QList<NotifierPtr> removed; // released after the lock
    plat::MutexLock lock(_lock);
    for (qsizetype i = _notifiers.size() - 1; i >= 0; --i) {
        if (_notifiers.at(i) == notifier)
            removed.append(_notifiers.takeAt(i));
    }
}

QList<NotifierPtr> MivWatchdog::notifiers() const
{
    plat::MutexLock lock(_lock);
    return _notifiers;
}
