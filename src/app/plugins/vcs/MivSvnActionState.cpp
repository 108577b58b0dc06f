/*
 * Gathers a command's records under a lock and tells the window about them through one callback.
 * Each record is appended and then signalled; takeNew hands over those past m_taken and clears the
 * pending mark, so the next record signals again.
 */
#include "app/plugins/vcs/MivSvnActionState.h"

#include "platform/Log.h"

void MivSvnActionState::setWakeUp(std::function<void()> wakeUp)
{
    plat::MutexLock lock(m_lock);
    m_wakeUp = std::move(wakeUp);
}

void MivSvnActionState::addNotification(const ISvnNotificationPtr& notification)
{
    if (!notification)
        return;
    {
        plat::MutexLock lock(m_lock);
        m_all.append(notification);
    }
    wake();
}

void MivSvnActionState::done()
{
    m_done.store(true);
    {
        // The end must reach the window even when nothing else is new.
        plat::MutexLock lock(m_lock);
        m_wakePending = false;
    }
    wake();
}

void MivSvnActionState::wake()
{
    std::function<void()> wakeUp;
    {
        plat::MutexLock lock(m_lock);
        if (m_wakePending || !m_wakeUp)
            return;
        m_wakePending = true;
        // Copied here and called after the lock is released, because a callback that reads this
        // object takes the same lock.
        wakeUp = m_wakeUp;
    }
    wakeUp();
}

QList<ISvnNotificationPtr> MivSvnActionState::takeNew()
{
    plat::MutexLock lock(m_lock);
    m_wakePending = false;
    // With five records and m_taken at 3, mid(3) returns the last two and m_taken becomes 5; with
    // nothing new the list is empty.
    QList<ISvnNotificationPtr> fresh = m_all.mid(m_taken);
    m_taken = m_all.size();
    return fresh;
}

QList<ISvnNotificationPtr> MivSvnActionState::notifications() const
{
    plat::MutexLock lock(m_lock);
    return m_all;
}

void MivSvnActionState::notify(const ISvnNotificationPtr& notification, const QString& object)
{
    if (notification)
        MIV_LOG_DEBUG(QStringLiteral("SVN notification: type: %1, shortmsg: '%2' - object: %3")
                          .arg(notification->actionType())
                          .arg(notification->shortMessage(), object));
    addNotification(notification);
}
