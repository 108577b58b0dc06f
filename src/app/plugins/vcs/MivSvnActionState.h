#pragma once

#include "app/plugins/svn/ISvnClientDelegate.h"
#include "platform/Mutex.h"

#include <QList>

#include <atomic>
#include <functional>

// What a command reports while it runs, for its progress window: the
// records in arrival order, whether the user asked to cancel and whether
// the command has ended. The client's delegate for the command, so it is
// told from the worker; the window reads it on the GUI thread. A burst of
// records wakes the window once: the wake-up is asked for only when the
// window has taken everything reported before.
class MivSvnActionState : public ISvnClientDelegate
{
public:
    // Called on a worker when there is something new for the window.
    void setWakeUp(std::function<void()> wakeUp);

    void addNotification(const ISvnNotificationPtr& notification);
    // Ends the command: the window shows OK instead of Cancel.
    void done();
    void requestCancel() { m_cancelled.store(true); }

    bool isDone() const { return m_done.load(); }
    bool isCancelled() const { return m_cancelled.load(); }

    // The records reported since the last call, on the window's side.
    QList<ISvnNotificationPtr> takeNew();
    // Every record so far.
    QList<ISvnNotificationPtr> notifications() const;

    void notify(const ISvnNotificationPtr& notification, const QString& object) override;
    bool cancel() override { return isCancelled(); }

private:
    void wake();

    mutable plat::Mutex m_lock;
    QList<ISvnNotificationPtr> m_all MIV_GUARDED_BY(m_lock);
    qsizetype m_taken MIV_GUARDED_BY(m_lock) = 0;
    bool m_wakePending MIV_GUARDED_BY(m_lock) = false;
    std::function<void()> m_wakeUp MIV_GUARDED_BY(m_lock);
    std::atomic<bool> m_done{false};
    std::atomic<bool> m_cancelled{false};
};
