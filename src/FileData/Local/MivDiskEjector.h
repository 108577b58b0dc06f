#pragma once

#include "FileData/Local/MivDiskManager.h"

#include <QList>

#include <memory>

// Unmounts every mounted partition of a disk in turn, then the disk itself
// when it is mounted, then ejects it. The first failure ends the run.
class MivDiskEjector : public std::enable_shared_from_this<MivDiskEjector>
{
public:
    MivDiskEjector(MivDiskPtr disk, const std::shared_ptr<MivDiskManager>& manager, MivDiskManager::EjectHandler handler);

    void unmountNext();

private:
    void finish(bool success, const MivDiskPtr& failedDisk, const plat::Error& error);

    MivDiskPtr m_disk;
    std::weak_ptr<MivDiskManager> m_manager;
    MivDiskManager::EjectHandler m_handler;
    QList<MivDiskPtr> m_queue;
};
