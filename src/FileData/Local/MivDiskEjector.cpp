/*
 * Runs one unmount-and-eject job as a chain of callbacks: unmountNext starts a command, and its
 * callback either starts the next step or calls finish. Each pending callback holds the ejector by
 * shared pointer, while the manager is held weakly, because the manager's m_ejectors list owns the
 * ejector.
 */
#include "FileData/Local/MivDiskEjector.h"

#include "FileData/MivErrorPresenter.h"
#include "platform/Mutex.h"

#include <QCoreApplication>

MivDiskEjector::MivDiskEjector(MivDiskPtr disk, const std::shared_ptr<MivDiskManager>& manager, MivDiskManager::EjectHandler handler)
    : m_disk(std::move(disk)), m_manager(manager), m_handler(std::move(handler))
{
    // With sdb1 and sdb2 mounted, the queue is sdb1, sdb2; a whole disk that is mounted itself
    // goes last.
    for (const MivDiskPtr& child : m_disk->children()) {
        if (child->mounted())
            m_queue.append(child);
    }
    if (m_disk->mounted())
        m_queue.append(m_disk);
}

void MivDiskEjector::unmountNext()
{
    const auto manager = m_manager.lock();
    if (!manager) {
        finish(false, m_disk,
               MivErrorPresenter::makeFileOperationErrorWithCode(
                   -100, QCoreApplication::translate("MivDiskManager", "The disk list is gone.")));
        return;
    }
    if (m_queue.isEmpty()) {
        manager->ejectDisk(m_disk, [self = shared_from_this()](bool success, const plat::Error& error) {
            self->finish(success, success ? nullptr : self->m_disk, error);
        });
        return;
    }
    const MivDiskPtr next = m_queue.takeFirst();
    manager->unmountDisk(next, [self = shared_from_this(), next](bool success, const plat::Error& error) {
        if (success)
            self->unmountNext();
        else
            self->finish(false, next, error);
    });
}

void MivDiskEjector::finish(bool success, const MivDiskPtr& failedDisk, const plat::Error& error)
{
    // finish takes m_mutex only after the handler returns, so the handler may itself call manager
    // methods that lock it.
    if (m_handler)
        m_handler(success, failedDisk, error);
    if (const auto manager = m_manager.lock()) {
        plat::MutexLock lock(manager->m_mutex);
        manager->m_ejectors.removeOne(shared_from_this());
    }
}
