#pragma once

#include "FileData/Local/MivDisk.h"
#include "platform/Error.h"
#include "platform/Mutex.h"

#include <QHash>
#include <QList>

#include <functional>
#include <memory>
#include <optional>

class MivDiskImageManager;
namespace plat {
class DeviceChangeMonitor;
class SerialQueue;
}
class MivDiskEjector;

inline constexpr const char* kSLDiskManagerUnmountedVolumesDidChangeNotification =
    "MivDiskManagerUnmountedVolumesDidChangeNotification";

// The machine's disks and their partitions as a tree, read from sysfs,
// udev's database and the mount table. It unmounts, ejects, mounts and
// unlocks them through udisksctl (umount where udisksctl cannot).
//
// Every change of the tree posts
// kSLDiskManagerUnmountedVolumesDidChangeNotification; so does a change of
// the mount table that changes no disk (a network share mounted or gone),
// once per refresh.
//
// The tree changes on the main thread only. Every handler is called exactly
// once, with false and an error on every failure path, so a command always
// reports.
class MivDiskManager : public std::enable_shared_from_this<MivDiskManager>
{
public:
    // Success flag and, on failure, the error in the program's domain.
    using Handler = std::function<void(bool success, const plat::Error& error)>;
    // The same with the disk that failed.
    using EjectHandler = std::function<void(bool success, const MivDiskPtr& failedDisk, const plat::Error& error)>;
    // The tool's exit and what it printed.
    using UnlockHandler = std::function<void(bool success, const QString& output)>;

    static std::shared_ptr<MivDiskManager> create();
    ~MivDiskManager();

    QList<MivDiskPtr> disks() const;
    const std::shared_ptr<MivDiskImageManager>& diskImageManager() const { return m_diskImageManager; }

    // Reads the system again and brings the tree up to date; on the main
    // thread. refreshAsync reads on the manager's serial queue and applies on
    // the main thread.
    void refresh();
    void refreshAsync();
    // Refreshes by itself from now on, whenever a block device comes or
    // goes or the mount table changes.
    void startMonitoring();
    // One change: mode 0 appeared, 1 disappeared, 2 changed.
    void diskChangedWithDescription(const MivDiskDescription& description, int mode);
    // The descriptions of every block device now.
    static QList<MivDiskDescription> readDescriptions(const MivDiskImageManager* images);

    QString diskIDForPath(const QString& path) const;
    MivDiskPtr diskForDiskID(const QString& diskID) const;
    MivDiskPtr diskForPath(const QString& path) const;
    QList<MivDiskPtr> unmountedDisks() const;

    // Mounts a file system at udisks' default place. An encrypted container
    // is unlocked first (unlockDisk); asking for its passphrase is the
    // caller's. The handler runs on a background thread.
    void mount(const MivDiskPtr& disk, Handler handler);
    static bool canUnlock(const MivDisk& disk);
    // The passphrase reaches udisksctl on its standard input, never on its
    // command line. The handler runs on the main thread.
    void unlockDisk(const MivDiskPtr& disk, const QByteArray& passphrase, UnlockHandler handler);

    // The handlers run on a background thread.
    void unmountDisk(const MivDiskPtr& disk, Handler handler);
    void ejectDisk(const MivDiskPtr& disk, Handler handler);
    void unmountAndMaybeEject(const MivDiskPtr& disk, EjectHandler handler);

private:
    MivDiskManager();
    // The mounts as one text: mount points with their sources, in order.
    static QString mountTableSignature();
    void apply(const QList<MivDiskDescription>& descriptions, const QString& mountSignature);
    MivDiskPtr findLocked(const QString& diskID) const MIV_REQUIRES(m_mutex);
    void startEjector(const MivDiskPtr& disk, EjectHandler handler);

    std::shared_ptr<MivDiskImageManager> m_diskImageManager;
    std::shared_ptr<plat::SerialQueue> m_changeQueue; // "com.quorvex.mivo.disk-change-handler"
    plat::Mutex m_applyMutex;    // one tree update at a time
    mutable plat::Mutex m_mutex MIV_ACQUIRED_AFTER(m_applyMutex);
    QList<MivDiskPtr> m_disks MIV_GUARDED_BY(m_mutex);
    QHash<QString, MivDiskDescription> m_pendingDisks MIV_GUARDED_BY(m_mutex);
    QHash<QString, MivDiskDescription> m_known MIV_GUARDED_BY(m_mutex);
    std::optional<QString> m_mountSignature MIV_GUARDED_BY(m_mutex);
    QList<std::shared_ptr<MivDiskEjector>> m_ejectors MIV_GUARDED_BY(m_mutex);
    std::unique_ptr<plat::DeviceChangeMonitor> m_monitor MIV_GUARDED_BY(m_mutex);

    friend class MivDiskEjector;
};
