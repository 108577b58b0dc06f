/*
 * Builds two lookup tables, from device name to image file and from mount point to image file, by
 * joining the block device list with the mount table. reloadInfoNow replaces both under one write
 * lock and the lookups take a read lock; until the first reload the lookups find nothing.
 */
#include "FileData/Local/MivDiskImageManager.h"

#include "FileData/MivExec.h"
#include "platform/BlockDevices.h"
#include "platform/ConcurrentQueue.h"
#include "platform/Qos.h"
#include "platform/MountTable.h"

QString MivDiskImageManager::cleanImagePath(const QString& path)
{
    const qsizetype at = path.indexOf(QLatin1String(".download"));
    return at < 0 ? path : path.first(at);
}

void MivDiskImageManager::reloadInfoNow()
{
    const MivSystemRoots roots = MivSystemRoots::current();
    const QList<plat::BlockDevice> devices = plat::BlockDevices::read(roots.sysRoot, roots.udevDataRoot);
    QHash<QString, QString> byDevice;
    for (const plat::BlockDevice& device : devices) {
        // A partition of a partitioned image comes from its loop device's file.
        if (!device.backingFile.isEmpty())
            byDevice.insert(device.name, cleanImagePath(device.backingFile));
    }
    // Parents are looked up in byDevice, which holds only devices with a backing file of their
    // own: loop0 from /x/a.img gives loop0p1 the same /x/a.img.
    QHash<QString, QString> byDevicePartitions = byDevice;
    for (const plat::BlockDevice& device : devices) {
        if (!device.isWhole() && byDevice.contains(device.parentName))
            byDevicePartitions.insert(device.name, byDevice.value(device.parentName));
    }
    QHash<QString, QString> byMountPoint;
    if (const auto entries = plat::MountTable::read(roots.procRoot)) {
        for (const plat::MountEntry& entry : *entries) {
            if (!entry.source.startsWith(QLatin1String("/dev/")))
                continue;
            // Dropping the five characters of "/dev/" turns /dev/loop0p1 into the key loop0p1.
            const QString image = byDevicePartitions.value(entry.source.mid(5));
            if (!image.isEmpty())
                byMountPoint.insert(entry.mountPoint, image);
        }
    }
    // The tables are built before the lock is taken, so lookups wait only for the two moves, not
    // for the system reads.
    plat::WriterMutexLock lock(m_lock);
    m_imageByDevice = std::move(byDevicePartitions);
    m_imageByMountPoint = std::move(byMountPoint);
}

void MivDiskImageManager::reloadInfo(std::function<void()> completion)
{
    MivExec::runAsync(
        [self = shared_from_this(), completion = std::move(completion)] {
            self->reloadInfoNow();
            if (completion)
                MivExec::runAsyncOnMainThread(completion);
        },
        plat::ConcurrentQueue::global(plat::Qos::Default));
}

QString MivDiskImageManager::diskImageForVolume(const QString& mountPath) const
{
    plat::ReaderMutexLock lock(m_lock);
    return m_imageByMountPoint.value(mountPath);
}

QString MivDiskImageManager::diskImageForDiskID(const QString& diskID) const
{
    plat::ReaderMutexLock lock(m_lock);
    return m_imageByDevice.value(diskID);
}
