#pragma once

#include "FileData/Local/Notifier.h"
#include "platform/Mutex.h"

#include <QList>

// The process's registry of running notifiers.
class MivWatchdog
{
public:
    static MivWatchdog& sharedInstance();

    // Appends the notifier (a notifier registered twice is listed twice and
    // runs one stream) and starts it.
    void registerNotifier(const NotifierPtr& notifier);
    // Stops the notifier and removes every entry of it.
    void unregisterNotifier(const NotifierPtr& notifier);

    QList<NotifierPtr> notifiers() const;

    MivWatchdog(const MivWatchdog&) = delete;
    MivWatchdog& operator=(const MivWatchdog&) = delete;

private:
    MivWatchdog() = default;

    mutable plat::Mutex _lock;
    QList<NotifierPtr> _notifiers MIV_GUARDED_BY(_lock);
};
