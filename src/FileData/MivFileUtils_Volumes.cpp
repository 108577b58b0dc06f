/*
 * Builds the list of drives the user sees from the system's mounts, finds the volume behind a URL
 * or device, and unmounts volumes. rebuild() gathers everything into one VolumeLists, which
 * driveVolumes() publishes through an atomic pointer; lookups then read that snapshot without
 * taking rebuildMutex. The disk manager is created on first use and shared by listing, disk lookup
 * and unmounting. driveVolumeDescription() only reads the snapshot, so it finds nothing until
 * driveVolumes() has run, while the device mapping and volumeForURL() start a rebuild themselves
 * when they have no data.
 */
#include "FileData/MivFileUtils.h"

#include "FileData/Local/MivDisk.h"
#include "FileData/Local/MivDiskManager.h"
#include "FileData/Local/MivSystemCommand.h"
#include "FileData/Local/MivVolume.h"
#include "FileData/MivErrorPresenter.h"
#include "FileData/MivExec.h"
#include "FileData/IMivUrlFile.h"
#include "FileData/MivFileData.h"
#include "FileData/MivIconDescriptor.h"
#include "FileData/MivItemHooks.h"
#include "platform/ConcurrentQueue.h"
#include "platform/Log.h"
#include "platform/MountTable.h"
#include "platform/Mutex.h"
#include "platform/Path.h"
#include "platform/Qos.h"

#include <QCoreApplication>

#include <pwd.h>
#include <unistd.h>

#include <atomic>

namespace {

// The lists of one rebuild, published whole so readers never see half of one.
struct VolumeLists
{
    QList<MivFileDataPtr> items;
    QHash<QString, MivVolumePtr> byURL; // the URL's text
    // Holds all volumes the rebuild found, also those the filters keep out of items. It is a
    // multi-hash because several volumes can share a device number, as bind mounts do.
    QMultiHash<dev_t, MivVolumePtr> byDevice;
    // The mount table the lists came from and each entry's volume (null for
    // a mount that is none), for finding the volume of any path.
    QList<plat::MountEntry> mountEntries;
    // Runs parallel to mountEntries: the same index means the same mount, and volumeForURL()
    // relies on that.
    QList<MivVolumePtr> mountVolumes;
};

struct VolumeState
{
    // Taken before managerMutex when both are needed, because rebuild() calls diskManager() while
    // this one is held. Keep that order, or two threads can block each other.
    plat::Mutex rebuildMutex; // one rebuild at a time
    // Null until the first rebuild. A reader's shared_ptr keeps its snapshot alive even when a
    // newer one replaces it meanwhile.
    std::atomic<std::shared_ptr<const VolumeLists>> lists;
    plat::Mutex managerMutex;
    std::shared_ptr<MivDiskManager> manager MIV_GUARDED_BY(managerMutex);
};

VolumeState& state()
{
    static VolumeState instance;
    return instance;
}

QString userName()
{
    // Goes by the effective user; the environment is asked only when the user has no passwd entry.
    if (const passwd* entry = ::getpwuid(::geteuid()))
        return QString::fromLocal8Bit(entry->pw_name);
    return qEnvironmentVariable("USER");
}

bool isBelow(const QString& path, const QString& folder)
{
    // Tests at a component boundary: "/mnt/usb" is below "/mnt", but "/mntold" and "/mnt" itself
    // are not.
    return path.startsWith(folder) && path.size() > folder.size() && path.at(folder.size()) == QLatin1Char('/');
}

// The places where a mount is a drive the user sees.
bool isDrivePlace(const MivVolume& volume)
{
    // Comes before the pseudo file system test, so the root and network mounts count as drives
    // whatever their file system type.
    if (volume.isRoot() || !volume.isLocal())
        return true;
    if (MivVolume::isPseudoFileSystem(volume.fileSystemType()))
        return false;
    const QString& path = volume.path();
    const QString user = userName();
    // Only the user's own media folders count: for the user "ann", "/media/ann/stick" is a drive
    // place and "/media/bob/stick" is not.
    return path == QLatin1String("/") || path == QLatin1String("/home") || isBelow(path, QStringLiteral("/mnt"))
           || (!user.isEmpty() && (isBelow(path, QStringLiteral("/media/") + user) || isBelow(path, QStringLiteral("/run/media/") + user)));
}

// The system's own exclusions, all case-sensitive substring tests.
bool passesFilters(const MivVolume& volume, const QUrl& url)
{
    if (!url.isValid() || url.path().isEmpty())
        return false;
    // A volume without roles passes; one with roles passes only if "System" is among them.
    if (!volume.roles().isEmpty() && !volume.roles().contains(QStringLiteral("System")))
        return false;
    const QString urlPath = url.path();
    if (urlPath.contains(QLatin1String("/private/var")) || urlPath.contains(QLatin1String("com.apple.TimeMachine.localsnapshots"))
        || volume.path().contains(QLatin1String("timemachine")))
        return false;
    if (volume.type() == MivVolume::DiskImages && urlPath.contains(QLatin1String("/System/Library/AssetsV2")))
        return false;
    return isDrivePlace(volume);
}

MivIconDescriptorPtr iconFor(const MivVolume& volume)
{
    switch (volume.type()) {
    case MivVolume::Network:
        return MivIconDescriptor::make(QStringLiteral("folder-remote"));
    case MivVolume::CDs:
    case MivVolume::DVDs:
    case MivVolume::Blurays:
        return MivIconDescriptor::make(QStringLiteral("media-optical"));
    case MivVolume::DiskImages:
    case MivVolume::RamDisks:
        return MivIconDescriptor::make(QStringLiteral("media-flash"), {}, {});
    default:
        return MivIconDescriptor::make(volume.isInternalHardDrive() || volume.isRoot() ? QStringLiteral("drive-harddisk")
                                                                                        : QStringLiteral("drive-removable-media"));
    }
}

std::shared_ptr<const VolumeLists> rebuild()
{
    auto lists = std::make_shared<VolumeLists>();
    const auto manager = MivFileUtils::diskManager();
    const QList<MivVolume::Mount> mounts = MivVolume::allMountsWithDiskManager(manager->diskImageManager());
    for (const MivVolume::Mount& mount : mounts) {
        lists->mountEntries.append(mount.entry);
        lists->mountVolumes.append(mount.volume);
    }
    for (const MivVolumePtr& volume : MivVolume::volumesOf(mounts)) {
        // The filters judge a network volume by its host URL, so one whose host URL is invalid or
        // has no path is not listed.
        QUrl url = volume->type() == MivVolume::Network ? volume->hostURL() : plat::Path::toFileQUrl(volume->path());
        MIV_LOG_INFO(QStringLiteral("DRIVE VOLUME TYPE: %1 (%2), URL: %3, ROLES: %4")
                         .arg(volume->type())
                         .arg(volume->volumeTypeName(), url.toString(QUrl::RemovePassword), QStringList(volume->roles().values()).join(QLatin1Char(','))));
        // Done before the filters, so that a device number also leads to volumes that are not
        // shown as drives.
        lists->byDevice.insert(volume->device(), volume);
        if (!passesFilters(*volume, url))
            continue;
        // Until a mounted-share item kind exists, a network volume is shown
        // as its local mount folder; its host URL is not even made into an
        // item, which would try to reach the server.
        if (volume->type() == MivVolume::Network)
            url = plat::Path::toFileQUrl(volume->path());
        const MivFileDataPtr item = MivItemHooks::makeInstanceForURL(url, true);
        if (!item)
            continue;
        item->setIcon(iconFor(*volume));
        lists->items.append(item);
        MIV_LOG_INFO(QStringLiteral("--> VOLUME ADDED - url: %1, path: %2, name: %3").arg(url.path(), volume->path(), volume->name()));
        // The key is the text of a file URL made from the mount path, the same form urlKey()
        // produces for lookups.
        lists->byURL.insert(url.toString(), volume);
        // A network volume is also found by the URL that mounts it.
        if (volume->type() == MivVolume::Network && volume->hostURL().isValid())
            lists->byURL.insert(volume->hostURL().toString(), volume);
    }
    return lists;
}

QString urlKey(const QUrl& url)
{
    // "/media/u/stick/" and "/media/u/stick" name one volume.
    if (url.isLocalFile()) {
        QString path = plat::Path::fromFileUrl(url);
        // The size check keeps the root as "/" instead of chopping it to an empty path.
        while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
            path.chop(1);
        return plat::Path::toFileQUrl(path).toString();
    }
    return url.toString();
}

plat::Error unmountFailure(const QString& name, const QString& inform)
{
    return MivErrorPresenter::makeFileOperationErrorWithCode(
        -100, QCoreApplication::translate("MivFileUtils", "Failed to unmount %1.").arg(name), inform);
}

// A volume without a disk of its own: a network mount, a GVfs share, a FUSE
// or memory file system.
void unmountWithoutDisk(const MivVolumePtr& volume, MivFileUtils::UnmountHandler handler)
{
    // The commands block until they finish, so they run as a utility job. The handler is called
    // from that job, not from the caller's thread.
    MivExec::runAsync(
        [volume, handler = std::move(handler)] {
            QList<std::pair<QString, QStringList>> commands;
            // Must be tested before the general "fuse" prefix, which this type also matches. A
            // GVfs share is unmounted by its host URL, the others by their mount path.
            if (volume->fileSystemType() == QLatin1String("fuse.gvfsd-fuse"))
                commands = {{QStringLiteral("gio"), {QStringLiteral("mount"), QStringLiteral("-u"), volume->hostURL().toString()}}};
            else if (volume->fileSystemType().startsWith(QLatin1String("fuse")))
                commands = {{QStringLiteral("fusermount3"), {QStringLiteral("-u"), volume->path()}}, {QStringLiteral("umount"), {volume->path()}}};
            else
                commands = {{QStringLiteral("umount"), {volume->path()}}};
            QStringList outputs;
            bool done = false;
            try {
                for (const auto& [program, arguments] : commands) {
                    const MivSystemCommand command = MivSystemCommand::run(program, arguments);
                    // The commands are alternatives: the first success ends the loop, so umount
                    // runs for a FUSE mount only after fusermount3 has failed. The output of
                    // failed ones is collected for the error text.
                    done = command.succeeded;
                    if (done)
                        break;
                    outputs.append(command.output);
                }
            } catch (const std::exception& exception) {
                // done is still false here, so the handler gets an ordinary failure with the
                // exception's text in it.
                outputs.append(QString::fromUtf8(exception.what()));
            }
            if (handler)
                handler(done, done ? plat::Error() : unmountFailure(volume->name(), outputs.join(QLatin1Char('\n'))));
        },
        plat::ConcurrentQueue::global(plat::Qos::Utility));
}

} // namespace

QList<MivFileDataPtr> MivFileUtils::driveVolumes(bool reload)
{
    VolumeState& s = state();
    // Held through the whole rebuild: callers that arrive during the first one wait, then return
    // its result instead of starting another. With reload set, a caller rebuilds even if a list
    // has just been published.
    plat::MutexLock lock(s.rebuildMutex);
    if (const auto current = s.lists.load(); current && !reload)
        return current->items;
    auto lists = rebuild();
    s.lists.store(lists);
    return lists->items;
}

MivVolumePtr MivFileUtils::driveVolumeDescription(const QUrl& url)
{
    // Finds listed drives by their exact location, not the drive that contains a path;
    // volumeForURL() does that. It never starts a rebuild, so the answer is null before the first
    // listing.
    const auto lists = state().lists.load();
    return lists && url.isValid() ? lists->byURL.value(urlKey(url)) : nullptr;
}

QMultiHash<dev_t, MivVolumePtr> MivFileUtils::driveVolumeSystemNumberMapping()
{
    auto lists = state().lists.load();
    // An empty mapping is treated like a missing one, so the next call tries again instead of
    // settling for nothing.
    if (!lists || lists->byDevice.isEmpty()) {
        driveVolumes(true);
        lists = state().lists.load();
    }
    return lists ? lists->byDevice : QMultiHash<dev_t, MivVolumePtr>();
}

MivVolumePtr MivFileUtils::volumeForURL(const QUrl& url)
{
    if (!url.isValid() || !url.isLocalFile())
        return nullptr;
    auto lists = state().lists.load();
    if (!lists || lists->mountEntries.isEmpty()) {
        driveVolumes(true);
        lists = state().lists.load();
    }
    // Can still be null after the rebuild if resetVolumesForTesting() clears the lists in between.
    if (!lists)
        return nullptr;
    // Device and deepest mount point tell bind mounts, nested mounts and
    // GVfs shares apart; a file system the table does not show is made a
    // volume of its own.
    qsizetype index = -1;
    const auto entry = plat::MountTable::entryForPath(lists->mountEntries, plat::Path::fromFileUrl(url), &index);
    if (!entry)
        return nullptr;
    // The index points into mountEntries, so the volume comes from the same snapshot. It may be
    // null, for a mount that is no volume.
    if (index >= 0)
        return lists->mountVolumes.value(index);
    return MivVolume::volumeForMount(*entry, diskManager()->diskImageManager());
}

std::shared_ptr<MivDiskManager> MivFileUtils::diskManager()
{
    VolumeState& s = state();
    // Held until the new manager has been refreshed and is monitoring, so no other caller gets it
    // half set up.
    plat::MutexLock lock(s.managerMutex);
    if (!s.manager) {
        s.manager = MivDiskManager::create();
        s.manager->refresh();
        s.manager->startMonitoring();
    }
    return s.manager;
}

std::shared_ptr<MivDisk> MivFileUtils::diskForVolume(const MivVolumePtr& volume)
{
    if (!volume || volume->diskID().isEmpty())
        return nullptr;
    return diskManager()->diskForDiskID(volume->diskID());
}

bool MivFileUtils::isVolumeRemovable(const QUrl& url)
{
    const MivVolumePtr volume = driveVolumeDescription(url);
    // The root is the one listed drive refused here. This is no test of the hardware: an internal
    // disk mounted below "/mnt" also gives true.
    return volume && !volume->isRoot();
}

void MivFileUtils::unmountMediaAt(const QUrl& url, UnmountHandler handler)
{
    MIV_LOG_DEBUG(QStringLiteral("Umount media at: %1").arg(url.toString(QUrl::RemovePassword)));
    const MivVolumePtr volume = driveVolumeDescription(url);
    if (!volume) {
        if (handler)
            handler(false, unmountFailure(url.toString(QUrl::RemovePassword),
                                          QCoreApplication::translate("MivFileUtils", "No drive is listed at this location.")));
        return;
    }
    // Network volumes skip the disk lookup. They and local volumes for which no disk is found,
    // such as memory file systems, are unmounted by command instead.
    const MivDiskPtr disk = volume->isLocal() ? diskForVolume(volume) : nullptr;
    if (!disk) {
        unmountWithoutDisk(volume, std::move(handler));
        return;
    }
    // The callback holds disk and volume because it needs a name for the error message, and the
    // disk's own name may be empty.
    diskManager()->unmountAndMaybeEject(disk, [handler = std::move(handler), disk, volume](bool success, const MivDiskPtr&, const plat::Error& error) {
        if (!handler)
            return;
        const QString name = disk->name().isEmpty() ? volume->name() : disk->name();
        handler(success, success ? plat::Error() : unmountFailure(name, error.localizedDescription()));
    });
}

void MivFileUtils::unmountMediaAt(const QUrl& url)
{
    // An unlisted location is passed over silently here, whereas the form with a handler reports
    // it as a failure.
    if (!driveVolumeDescription(url))
        return;
    unmountMediaAt(url, [](bool success, const plat::Error& error) {
        if (!success)
            MivErrorPresenter::presentAsyncError(error, false);
    });
}

void MivFileUtils::registerVolumeHooks()
{
    MivItemHooks::setDriveVolumeDescription([](const QUrl& url) {
        const MivVolumePtr volume = driveVolumeDescription(url);
        return volume ? volume->description() : QVariantMap();
    });
    // Maps a network item's remote URL to the local folder where its share is mounted. Items
    // without a URL of their own, or with a local one, have no such folder.
    MivItemHooks::setMountedShareBaseURL([](const MivFileData& item) -> std::optional<QUrl> {
        const auto* urlItem = dynamic_cast<const IMivUrlFile*>(&item);
        const QUrl url = urlItem ? urlItem->fileURL() : QUrl();
        if (!url.isValid() || url.isLocalFile())
            return std::nullopt;
        const MivVolumePtr volume = driveVolumeDescription(url);
        if (!volume || volume->type() != MivVolume::Network)
            return std::nullopt;
        return plat::Path::toFileQUrl(volume->path());
    });
    // Unlike the two hooks above, this one accepts any local path and may start a rebuild. No
    // value means the volume is unknown, which is different from "not local".
    MivItemHooks::setIsLocalVolumeForURL([](const QUrl& url) -> std::optional<bool> {
        const MivVolumePtr volume = volumeForURL(url);
        return volume ? std::optional<bool>(volume->isLocal()) : std::nullopt;
    });
}

void MivFileUtils::resetVolumesForTesting()
{
    VolumeState& s = state();
    // Waits for a running rebuild, which could otherwise publish its lists after they were cleared
    // here. The locks are taken in the same order as in driveVolumes().
    plat::MutexLock rebuildLock(s.rebuildMutex);
    s.lists.store(nullptr);
    plat::MutexLock lock(s.managerMutex);
    s.manager.reset();
}
