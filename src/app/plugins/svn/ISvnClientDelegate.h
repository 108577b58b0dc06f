#pragma once

#include "app/plugins/svn/ISvnNotification.h"
#include "app/plugins/svn/MivSvnLogsData.h"

#include <QString>

// Told by a client what it does; every call comes on the thread that called
// the client. All have neutral defaults.
class ISvnClientDelegate
{
public:
    virtual ~ISvnClientDelegate() = default;

    virtual void notify(const ISvnNotificationPtr& notification, const QString& object) {}
    // One entry of a log, newest first.
    virtual void logs(const MivSvnLogsData& entry, const QString& object) {}
    // Polled while a command runs; true stops it.
    virtual bool cancel() { return false; }
};
