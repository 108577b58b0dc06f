/*
 * Keeps a two-level tree of disks and partitions in step with the system and runs the commands
 * that act on them. A refresh reads the image tables, the mount table and the block devices into
 * flat descriptions; apply compares those with m_known and passes each difference to
 * diskChangedWithDescription, which edits the tree and posts the notification. Commands run as
 * background jobs and do not edit the tree themselves: their effect shows after a later refresh.
 * m_mutex guards the tree and its tables, and m_applyMutex, taken first, keeps whole updates
 * apart.
 */
#include "FileData/Local/MivDiskManager.h"

#include "FileData/Local/MivDiskEjector.h"
#include "FileData/Local/MivDiskImageManager.h"
#include "FileData/Local/MivSystemCommand.h"
#include "FileData/Local/MivSystemRoots.h"
#include "FileData/MivErrorPresenter.h"
#include "FileData/MivExec.h"
#include "platform/BlockDevices.h"
#include "platform/ConcurrentQueue.h"
#include "platform/DeviceChangeMonitor.h"
#include "platform/Log.h"
#include "platform/MountTable.h"
#include "platform/NotificationBus.h"
#include "platform/Qos.h"
#include "platform/SerialQueue.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QSet>

#include <exception>

namespace {

QString tr(const char* text) { return QCoreApplication::translate("MivDiskManager", text); }

// Falls back to the device name, so an error message names something even for a disk without a
// name.
QString displayName(const MivDisk& disk)
{
    const QString name = disk.name();
    return name.isEmpty() ? disk.diskID() : name;
}

plat::Error unmountError(const MivDisk& disk, const QString& inform)
{
    return MivErrorPresenter::makeFileOperationErrorWithCode(-100, tr("Failed to unmount %1.").arg(displayName(disk)), inform);
}

plat::Error ejectError(const MivDisk& disk, const QString& inform)
{
    return MivErrorPresenter::makeFileOperationErrorWithCode(-100, tr("Failed to eject %1.").arg(displayName(disk)), inform);
}

// Runs a command on a background thread and calls the handler there, once,
// whatever happens in between.
void runInBackground(std::function<std::pair<bool, plat::Error>()> work, MivDiskManager::Handler handler)
{
    MivExec::runAsync(
        [work = std::move(work), handler = std::move(handler)] {
            std::pair<bool, plat::Error> result;
            // A std::exception from the work becomes an ordinary failure result. The handler is
            // called after the try block, so an exception it throws itself is not caught here and
            // cannot cause a second call.
            try {
                result = work();
            } catch (const std::exception& exception) {
                result = {false, MivErrorPresenter::makeErrorWithException(exception)};
            }
            if (handler)
                handler(result.first, result.second);
        },
        plat::ConcurrentQueue::global(plat::Qos::Utility));
}

// The first tool that succeeds; otherwise every tool's answer, one a line.
std::pair<bool, QString> runFirstThatWorks(const QList<std::pair<QString, QStringList>>& commands)
{
    // If the first tool fails with "busy" and the second with "not permitted", the caller gets
    // both lines; once a tool succeeds, the earlier failures are dropped.
    QStringList outputs;
    for (const auto& [program, arguments] : commands) {
        const MivSystemCommand command = MivSystemCommand::run(program, arguments);
        if (command.succeeded)
            return {true, {}};
        if (!command.output.isEmpty())
            outputs.append(command.output);
    }
    return {false, outputs.join(QLatin1Char('\n'))};
}

// sysfs shows a "loop" folder under a loop device only while an image is
// bound to it.
bool loopDeviceAttached(const QString& sysRoot, const QString& diskID)
{
    return QFileInfo::exists(sysRoot + QStringLiteral("/class/block/") + diskID + QStringLiteral("/loop"));
}

} // namespace

// The constructor is private, so std::make_shared cannot reach it. The object must be owned by a
// shared pointer because refreshAsync, startMonitoring and startEjector take weak or shared
// pointers to it.
std::shared_ptr<MivDiskManager> MivDiskManager::create()
{
    return std::shared_ptr<MivDiskManager>(new MivDiskManager());
}

MivDiskManager::MivDiskManager()
    : m_diskImageManager(std::make_shared<MivDiskImageManager>()),
      m_changeQueue(plat::SerialQueue::create(QStringLiteral("com.quorvex.mivo.disk-change-handler")))
{
}

// Defined here, not in the header, because destroying m_monitor's unique_ptr needs the complete
// DeviceChangeMonitor type, which the header only declares.
MivDiskManager::~MivDiskManager() = default;

QList<MivDiskPtr> MivDiskManager::disks() const
{
    // The list is copied under the lock, so callers can walk it while an update adds or removes
    // disks. The disks in it are shared with the tree, not copied.
    plat::MutexLock lock(m_mutex);
    return m_disks;
}

QList<MivDiskDescription> MivDiskManager::readDescriptions(const MivDiskImageManager* images)
{
    const MivSystemRoots roots = MivSystemRoots::current();
    QHash<dev_t, QString> mountPoints;
    QList<plat::MountEntry> entries = plat::MountTable::read(roots.procRoot).value_or(QList<plat::MountEntry>());
    // The disk that holds "/" is mounted even where "/" is no mount point.
    plat::MountTable::addRootIfMissing(&entries);
    // The first mount of a device's whole file system is where it shows;
    // other ones are bind mounts of parts of it. A device mounted only in
    // parts (or only as a root that is no mount point, whose folder is not
    // known) is mounted all the same: its first mount stands for it.
    for (const plat::MountEntry& entry : std::as_const(entries)) {
        // With a device mounted whole at /mnt/a and later at /mnt/b, the first entry, /mnt/a, is
        // kept.
        if (entry.root == QLatin1String("/") && !mountPoints.contains(entry.device))
            mountPoints.insert(entry.device, entry.mountPoint);
    }
    // This second pass must follow the complete first one. Otherwise a bind mount of a subfolder
    // listed early would take the place of a whole mount listed later.
    for (const plat::MountEntry& entry : std::as_const(entries)) {
        if (!mountPoints.contains(entry.device))
            mountPoints.insert(entry.device, entry.mountPoint);
    }
    QList<MivDiskDescription> descriptions;
    for (const plat::BlockDevice& device : plat::BlockDevices::read(roots.sysRoot, roots.udevDataRoot)) {
        MivDiskDescription description;
        description.diskID = device.name;
        description.parentID = device.parentName;
        description.whole = device.isWhole();
        // A device without a mount gets an empty path, and the empty path is what unmountedDisks
        // later reads as "not mounted".
        description.volumePath = mountPoints.value(device.device);
        description.volumeUsage = device.property("ID_FS_USAGE");
        description.volumeKind = device.property("ID_FS_TYPE");
        // Being mounted proves that a device can be mounted, even when udev reports no file system
        // usage for it.
        description.mountable = description.volumeUsage == QLatin1String("filesystem") || !description.volumePath.isEmpty();
        // Optical drives such as sr0 count by name, whatever their removable flag says. Loop
        // devices with a backing file count too, which is why ejectDisk has to test for an image
        // first.
        description.ejectable = device.removable || !device.backingFile.isEmpty() || device.name.startsWith(QLatin1String("sr"));
        description.volumeName = device.property("ID_FS_LABEL");
        description.vendor = device.vendor;
        description.model = device.model;
        description.volumeUUID = device.property("ID_FS_UUID");
        // The image manager also knows the image behind a partition such as loop0p1. Without it,
        // only the device's own backing file is used.
        description.diskImage = images ? images->diskImageForDiskID(device.name) : MivDiskImageManager::cleanImagePath(device.backingFile);
        descriptions.append(std::move(description));
    }
    return descriptions;
}

void MivDiskManager::refresh()
{
    // The image tables must be reloaded first, because readDescriptions looks up each device's
    // image in them.
    m_diskImageManager->reloadInfoNow();
    apply(readDescriptions(m_diskImageManager.get()), mountTableSignature());
}

// The text is only compared for equality, so the order of the mounts counts as well. A mount of
// /dev/sdb1 at /mnt gives the line "/mnt", "/dev/sdb1", "/" with tabs between. A mount table that
// cannot be read gives the same empty text as one with no entries.
QString MivDiskManager::mountTableSignature()
{
    const QList<plat::MountEntry> entries =
        plat::MountTable::read(MivSystemRoots::current().procRoot).value_or(QList<plat::MountEntry>());
    QStringList lines;
    lines.reserve(entries.size());
    for (const plat::MountEntry& entry : entries)
        lines.append(entry.mountPoint + QLatin1Char('\t') + entry.source + QLatin1Char('\t') + entry.root);
    return lines.join(QLatin1Char('\n'));
}

void MivDiskManager::refreshAsync()
{
    std::weak_ptr<MivDiskManager> weak = weak_from_this();
    // The serial queue keeps these background reads from overlapping. The job holds only a weak
    // pointer while it waits, so a queued refresh does not keep the manager alive.
    m_changeQueue->async([weak] {
        const auto self = weak.lock();
        if (!self)
            return;
        self->m_diskImageManager->reloadInfoNow();
        auto descriptions = readDescriptions(self->m_diskImageManager.get());
        QString signature = mountTableSignature();
        // The weak pointer is captured again for the hop to the main thread, so the result is
        // dropped if the manager goes away in the meantime.
        MivExec::runAsyncOnMainThread([weak, descriptions = std::move(descriptions), signature = std::move(signature)] {
            if (const auto manager = weak.lock())
                manager->apply(descriptions, signature);
        });
    });
}

void MivDiskManager::startMonitoring()
{
    std::weak_ptr<MivDiskManager> weak = weak_from_this();
    // The manager owns the monitor, so a shared pointer captured in this callback would form a
    // cycle and neither would be freed.
    auto monitor = plat::DeviceChangeMonitor::start(MivSystemRoots::current().procRoot, [weak] {
        if (const auto self = weak.lock())
            self->refreshAsync();
    });
    plat::MutexLock lock(m_mutex);
    m_monitor = std::move(monitor);
}

void MivDiskManager::apply(const QList<MivDiskDescription>& descriptions, const QString& mountSignature)
{
    // Held for the whole comparison, so two updates cannot mix. m_mutex is taken only for the
    // short copy below, because diskChangedWithDescription locks it again for each change.
    plat::MutexLock applying(m_applyMutex);
    QHash<QString, MivDiskDescription> known;
    bool mountsChanged = false;
    {
        plat::MutexLock lock(m_mutex);
        // The loops below walk this copy, since diskChangedWithDescription edits m_known while
        // they run.
        known = m_known;
        // On the first call there is no earlier signature, so nothing counts as a mount change;
        // the value is only stored for the next comparison.
        mountsChanged = m_mountSignature && *m_mountSignature != mountSignature;
        m_mountSignature = mountSignature;
    }
    bool disksChanged = false;
    QSet<QString> present;
    for (const MivDiskDescription& description : descriptions) {
        present.insert(description.diskID);
        const auto old = known.constFind(description.diskID);
        if (old == known.cend()) {
            MIV_LOG_DEBUG(QStringLiteral("DISK MOUNTED %1").arg(description.diskID));
            diskChangedWithDescription(description, 0);
            disksChanged = true;
        } else if (!(*old == description)) {
            // A disk whose description is unchanged reaches neither branch, so a refresh that
            // finds nothing new posts no disk notifications.
            diskChangedWithDescription(description, 2);
            disksChanged = true;
        }
    }
    // Whatever was known before but is absent from the new descriptions is gone. If sda and sdb
    // were known and only sda is read, sdb is reported with mode 1.
    for (auto it = known.cbegin(); it != known.cend(); ++it) {
        if (!present.contains(it.key())) {
            MIV_LOG_DEBUG(QStringLiteral("DISK UNMOUNTED %1").arg(it.key()));
            diskChangedWithDescription(it.value(), 1);
            disksChanged = true;
        }
    }
    // A share mounted or unmounted changes no disk, yet the drives change.
    if (mountsChanged && !disksChanged)
        plat::NotificationBus::defaultBus().post(
            QString::fromLatin1(kSLDiskManagerUnmountedVolumesDidChangeNotification));
}

// Searches whole disks and their direct children, which is as deep as the tree goes. The caller
// must hold m_mutex, and the result is null when no disk has the name.
MivDiskPtr MivDiskManager::findLocked(const QString& diskID) const
{
    for (const MivDiskPtr& disk : m_disks) {
        if (disk->diskID() == diskID)
            return disk;
        for (const MivDiskPtr& child : disk->children()) {
            if (child->diskID() == diskID)
                return child;
        }
    }
    return nullptr;
}

// Makes one change to the tree under m_mutex. Partitions may arrive before their disk: if sdb1
// comes first it waits in m_pendingDisks, and when sdb arrives its node is built with sdb1 already
// attached.
void MivDiskManager::diskChangedWithDescription(const MivDiskDescription& description, int mode)
{
    if (description.diskID.isEmpty())
        return;
    {
        plat::MutexLock lock(m_mutex);
        if (mode == 1) {
            m_known.remove(description.diskID);
            // Device names are unique in the tree, so the search stops at the first match, be it a
            // whole disk or a child. Removing a whole disk takes its partitions out of the tree
            // with it; their own removal calls then still clear their entries in m_known.
            for (qsizetype i = m_disks.size() - 1; i >= 0; --i) {
                if (m_disks[i]->diskID() == description.diskID) {
                    m_disks.removeAt(i);
                    break;
                }
                if (m_disks[i]->removeChild(description.diskID))
                    break;
            }
        } else if (const MivDiskPtr found = findLocked(description.diskID)) {
            m_known.insert(description.diskID, description);
            // The existing node is updated in place, so code that already holds a pointer to this
            // disk sees the new state. Mode 0 for a disk already in the tree ends here too and
            // adds no duplicate.
            found->update(description);
        } else if (mode == 2) {
            return;
        } else if (!description.whole) {
            m_known.insert(description.diskID, description);
            MivDiskPtr parent;
            // Only the top level is searched, because the parent of a partition is a whole disk.
            for (const MivDiskPtr& disk : std::as_const(m_disks)) {
                if (disk->diskID() == description.parentID)
                    parent = disk;
            }
            if (parent) {
                // The node is filled and linked to its parent before appendChild makes it
                // reachable, so nobody can find it half set up.
                auto node = std::make_shared<MivDisk>(description.diskID);
                node->update(description);
                node->setParent(parent);
                parent->appendChild(node);
            } else {
                if (m_pendingDisks.contains(description.diskID))
                    MIV_LOG_INFO(QStringLiteral("Replacing existing pending disk for %1?").arg(description.diskID));
                m_pendingDisks.insert(description.diskID, description);
            }
        } else {
            m_known.insert(description.diskID, description);
            auto node = std::make_shared<MivDisk>(description.diskID);
            node->update(description);
            // The iterator moves on either by ++it or by the return value of erase. Using the old
            // iterator after an erase would be invalid.
            for (auto it = m_pendingDisks.begin(); it != m_pendingDisks.end();) {
                if (it->parentID != description.diskID) {
                    ++it;
                    continue;
                }
                auto child = std::make_shared<MivDisk>(it->diskID);
                child->update(*it);
                child->setParent(node);
                node->appendChild(child);
                it = m_pendingDisks.erase(it);
            }
            // The disk joins the list only after the waiting partitions are attached, so it first
            // appears complete with them.
            m_disks.append(node);
        }
    }
    // Posted after the block above has released m_mutex, so an observer may call disks() or
    // diskForDiskID() straight away.
    plat::NotificationBus::defaultBus().post(QString::fromLatin1(kSLDiskManagerUnmountedVolumesDidChangeNotification));
}

QString MivDiskManager::diskIDForPath(const QString& path) const
{
    const MivSystemRoots roots = MivSystemRoots::current();
    const QList<plat::MountEntry> entries = plat::MountTable::read(roots.procRoot).value_or(QList<plat::MountEntry>());
    // Paths on a network share or a virtual file system have a source outside /dev/ and give an
    // empty ID. A path on /dev/sdb1 gives "sdb1".
    const auto entry = plat::MountTable::entryForPath(entries, path);
    if (!entry || !entry->source.startsWith(QLatin1String("/dev/")))
        return {};
    return entry->source.section(QLatin1Char('/'), -1);
}

MivDiskPtr MivDiskManager::diskForDiskID(const QString& diskID) const
{
    plat::MutexLock lock(m_mutex);
    return findLocked(diskID);
}

MivDiskPtr MivDiskManager::diskForPath(const QString& path) const
{
    const QString diskID = diskIDForPath(path);
    // An empty ID means that no block device stands behind the path, so the tree is not searched.
    return diskID.isEmpty() ? nullptr : diskForDiskID(diskID);
}

QList<MivDiskPtr> MivDiskManager::unmountedDisks() const
{
    QList<MivDiskPtr> result;
    // One description serves both tests, so an update between them cannot mix old and new values.
    const auto unmounted = [](const MivDisk& disk) {
        const MivDiskDescription description = disk.description();
        return description.mountable && description.volumePath.isEmpty();
    };
    for (const MivDiskPtr& disk : disks()) {
        if (unmounted(*disk))
            result.append(disk);
        for (const MivDiskPtr& child : disk->children()) {
            if (unmounted(*child))
                result.append(child);
        }
    }
    return result;
}

void MivDiskManager::mount(const MivDiskPtr& disk, Handler handler)
{
    // This handler call happens at once on the calling thread, unlike the results of a started
    // command, which arrive on a background thread.
    if (!disk) {
        if (handler)
            handler(false, MivErrorPresenter::makeFileOperationErrorWithCode(-100, tr("There is no disk to mount.")));
        return;
    }
    runInBackground(
        [disk]() -> std::pair<bool, plat::Error> {
            // With --no-user-interaction udisksctl fails instead of prompting for authentication;
            // its output then becomes the detail text of the error.
            const MivSystemCommand command = MivSystemCommand::run(
                QStringLiteral("udisksctl"), {QStringLiteral("mount"), QStringLiteral("--no-user-interaction"), QStringLiteral("-b"), disk->devicePath()});
            if (command.succeeded)
                return {true, {}};
            return {false, MivErrorPresenter::makeFileOperationErrorWithCode(-100, tr("Failed to mount %1").arg(disk->diskID()), command.output)};
        },
        std::move(handler));
}

// The names are compared exactly with the type udev reports in ID_FS_TYPE, so other encrypted
// formats answer false.
bool MivDiskManager::canUnlock(const MivDisk& disk)
{
    return disk.volumeKind() == QLatin1String("crypto_LUKS") || disk.volumeKind() == QLatin1String("BitLocker");
}

void MivDiskManager::unlockDisk(const MivDiskPtr& disk, const QByteArray& passphrase, UnlockHandler handler)
{
    // The path is read before the job starts, so the job needs no reference to the disk; the disk
    // must not be null.
    const QString device = disk->devicePath();
    MivExec::runAsync(
        [device, passphrase, handler = std::move(handler)] {
            // udisksctl reads the key file to its end: the passphrase exactly,
            // without a line break, through the pipe.
            MivSystemCommand command;
            // An exception's text takes the place of the tool's output, so the handler is still
            // called after a failed start.
            try {
                command = MivSystemCommand::run(QStringLiteral("udisksctl"),
                                               {QStringLiteral("unlock"), QStringLiteral("--no-user-interaction"), QStringLiteral("-b"), device,
                                                QStringLiteral("--key-file"), QStringLiteral("/dev/stdin")},
                                               passphrase);
            } catch (const std::exception& exception) {
                command.output = QString::fromUtf8(exception.what());
            }
            MivExec::runAsyncOnMainThread([handler, command] {
                if (handler)
                    handler(command.succeeded, command.output);
            });
        },
        plat::ConcurrentQueue::global(plat::Qos::Utility));
}

void MivDiskManager::unmountDisk(const MivDiskPtr& disk, Handler handler)
{
    if (!disk) {
        if (handler)
            handler(false, MivErrorPresenter::makeFileOperationErrorWithCode(-100, tr("There is no disk to unmount.")));
        return;
    }
    runInBackground(
        [disk]() -> std::pair<bool, plat::Error> {
            // The mount point is read when the job runs, not when it is requested, so a disk that
            // a refresh has meanwhile marked as unmounted fails here without running a tool.
            const QString mountPoint = disk->volumePath();
            if (mountPoint.isEmpty())
                return {false, unmountError(*disk, tr("It is not mounted."))};
            // udisksctl is given the device, while umount, tried only if that fails, is given the
            // mount point.
            const auto [done, output] = runFirstThatWorks({
                {QStringLiteral("udisksctl"), {QStringLiteral("unmount"), QStringLiteral("--no-user-interaction"), QStringLiteral("-b"), disk->devicePath()}},
                {QStringLiteral("umount"), {mountPoint}},
            });
            return {done, done ? plat::Error() : unmountError(*disk, output)};
        },
        std::move(handler));
}

void MivDiskManager::ejectDisk(const MivDiskPtr& disk, Handler handler)
{
    if (!disk) {
        if (handler)
            handler(false, MivErrorPresenter::makeFileOperationErrorWithCode(-100, tr("There is no disk to eject.")));
        return;
    }
    const QString sysRoot = MivSystemRoots::current().sysRoot;
    runInBackground(
        [disk, sysRoot]() -> std::pair<bool, plat::Error> {
            QList<std::pair<QString, QStringList>> commands;
            const QString device = disk->devicePath();
            // The image test must come before the ejectable test: a loop device with a backing
            // file is ejectable as well and would otherwise be sent to power-off instead of being
            // detached.
            if (disk->isDiskImage()) {
                commands = {{QStringLiteral("udisksctl"), {QStringLiteral("loop-delete"), QStringLiteral("--no-user-interaction"), QStringLiteral("-b"), device}},
                            {QStringLiteral("losetup"), {QStringLiteral("-d"), device}}};
            } else if (disk->ejectable()) {
                commands = {{QStringLiteral("udisksctl"), {QStringLiteral("power-off"), QStringLiteral("--no-user-interaction"), QStringLiteral("-b"), device}},
                            {QStringLiteral("eject"), {device}}};
            } else {
                // A fixed disk has nothing to eject: unmounted is all it gets.
                return {true, {}};
            }
            const auto [done, output] = runFirstThatWorks(commands);
            // A loop device set up with autoclear (as "mount -o loop" does)
            // lets go of its image by itself on the last unmount, so the
            // tools find nothing to detach: the image is ejected all the same.
            if (!done && disk->isDiskImage() && !loopDeviceAttached(sysRoot, disk->diskID()))
                return {true, {}};
            return {done, done ? plat::Error() : ejectError(*disk, output)};
        },
        std::move(handler));
}

// Chooses between a plain unmount and a full eject. With sdb1 and sdb2 mounted, a call for sdb1
// unmounts only sdb1. A later call for sdb2, once the tree shows sdb1 unmounted, finds no mounted
// sibling and runs the ejector on sdb, which unmounts sdb2 and ejects the disk.
void MivDiskManager::unmountAndMaybeEject(const MivDiskPtr& disk, EjectHandler handler)
{
    // The lambda refers to the local handler, so it may be used only on paths where the handler
    // has not yet been moved away.
    auto report = [&handler](bool success, const MivDiskPtr& failed, const plat::Error& error) {
        if (handler)
            handler(success, failed, error);
    };
    if (!disk) {
        report(false, nullptr, MivErrorPresenter::makeFileOperationErrorWithCode(-100, tr("There is no disk to unmount.")));
        return;
    }
    // A disk with partitions skips the mounted test below: even with nothing mounted, the ejector
    // goes straight on to the eject step.
    if (!disk->children().isEmpty()) {
        startEjector(disk, std::move(handler));
        return;
    }
    if (!disk->mounted()) {
        report(false, disk, unmountError(*disk, tr("It is not mounted.")));
        return;
    }
    const MivDiskPtr parent = disk->parent();
    bool siblingMounted = false;
    if (parent) {
        // The disk itself is left out of the check, since it is still mounted at this point and
        // would always count.
        for (const MivDiskPtr& child : parent->children())
            siblingMounted = siblingMounted || (child != disk && child->mounted());
    }
    if (siblingMounted) {
        unmountDisk(disk, [handler = std::move(handler)](bool success, const plat::Error& error) {
            if (handler)
                handler(success, nullptr, error);
        });
        return;
    }
    // A partition hands over its whole disk, because eject works on the disk; a disk without a
    // parent stands for itself.
    startEjector(parent ? parent : disk, std::move(handler));
}

void MivDiskManager::startEjector(const MivDiskPtr& disk, EjectHandler handler)
{
    auto ejector = std::make_shared<MivDiskEjector>(disk, shared_from_this(), std::move(handler));
    {
        plat::MutexLock lock(m_mutex);
        // The list keeps a reference until finish removes it. The lock is released before the run
        // starts, as finish takes the same mutex.
        m_ejectors.append(ejector);
    }
    ejector->unmountNext();
}
