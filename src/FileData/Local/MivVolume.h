#pragma once

#include "platform/MountTable.h"

#include <QSet>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <sys/types.h>

#include <memory>
#include <optional>

namespace plat {
struct BlockDevice;
} // namespace plat

class MivDiskImageManager;
class MivVolume;
using MivVolumePtr = std::shared_ptr<const MivVolume>;

// One mounted file system (or one share folder of the GVfs mount) as the
// user sees it: mount path, name, kind, sizes and where it comes from. A
// snapshot taken when the list is built; never changed afterwards.
class MivVolume
{
public:
    // The kinds in the order the volume lists sort them (drive bar, the
    // sidebar's devices); the numbers are stored nowhere.
    enum Type : qint64 {
        RootFileSystem = 0,
        Volumes = 1,
        // A player's own file system, told by its "iPod_Control" folder.
        MusicPlayers = 2,
        Network = 3,
        Ftp = 4,
        Samba = 5,
        Afp = 6,
        Sftp = 7,
        WebDav = 8,
        DiskImages = 9,
        CDs = 10,
        DVDs = 11,
        HardDrives = 12,
        RamDisks = 13,
        Blurays = 14,
    };

    // One mount of the table and the volume it makes; the volume is null
    // for a mount that is none (/dev, the GVfs mount itself, another user's
    // GVfs mount, a vmhgfs share).
    struct Mount
    {
        plat::MountEntry entry;
        MivVolumePtr volume;
    };

    // The mount table of the current system roots in its order, each entry
    // with its volume, and after a GVfs mount each of its share folders as a
    // mount of its own. A table without "/" (a chroot, some containers)
    // gets the root's file system in front, and one that cannot be read is
    // only that: the root file system is always there. Network mounts are sized
    // with a deadline, so a dead server costs at most that long.
    static QList<Mount> allMountsWithDiskManager(const std::shared_ptr<MivDiskImageManager>& images);
    // The volumes of allMountsWithDiskManager, sorted with compare().
    static QList<MivVolumePtr> allVolumesWithDiskManager(const std::shared_ptr<MivDiskImageManager>& images);
    // The volumes of some mounts, sorted with compare().
    static QList<MivVolumePtr> volumesOf(const QList<Mount>& mounts);
    // The volume of one mount entry outside any list: the file system that
    // MountTable::entryForPath makes up for a path the table does not tell.
    static MivVolumePtr volumeForMount(const plat::MountEntry& entry, const std::shared_ptr<MivDiskImageManager>& images);

    // The URL that mounts a network file system again, from its mount-table
    // source: NFS "server:/export" -> "nfs://server/export", CIFS
    // "//server/share" -> "smb://server/share/". Invalid for anything else.
    static QUrl hostURLForMount(const plat::MountEntry& entry);
    // The URL of a share folder of the GVfs mount, from its name
    // ("smb-share:server=h,share=s,user=u" -> "smb://u@h/s/"). Invalid when
    // the name names no server.
    static QUrl hostURLForGvfsFolder(const QString& folderName);
    // Network file systems of the mount table (NFS, CIFS, sshfs, …).
    static bool isNetworkFileSystem(const QString& fsType);
    // File systems of the kernel and of memory (proc, sysfs, tmpfs, cgroup,
    // …) and the GVfs mount itself: never a drive.
    static bool isPseudoFileSystem(const QString& fsType);

    // The display name of a type code; empty outside the table.
    static QString typeName(qint64 type);
    QString volumeTypeName() const { return typeName(m_type); }

    // By type, then by name without regard to case; never 0 for two types.
    int compare(const MivVolume& other) const;

    const QString& path() const { return m_path; }
    const QString& name() const { return m_name; }
    bool isLocal() const { return m_local; }
    bool isRoot() const { return m_root; }
    const QUrl& hostURL() const { return m_hostURL; }
    bool isInternalHardDrive() const { return m_internal; }
    const QString& diskImagePath() const { return m_imagePath; }
    const QString& diskID() const { return m_diskID; }
    qint64 freeSize() const { return m_freeSize; }
    qint64 availableSize() const { return m_availableSize; }
    qint64 totalSize() const { return m_totalSize; }
    qint64 type() const { return m_type; }
    // Always empty here: the system has no volume roles.
    const QSet<QString>& roles() const { return m_roles; }
    const QString& volumeUUID() const { return m_volumeUUID; }
    bool isEncrypted() const { return m_encrypted; }
    const QString& serialNumber() const { return m_serialNumber; }
    const QString& vendorName() const { return m_vendorName; }
    const QString& fileSystemType() const { return m_fsType; }
    // The device the volume's files report as st_dev.
    dev_t device() const { return m_device; }

    // The fields as a map, for the item hooks.
    QVariantMap description() const;

private:
    friend class MivVolumeBuilder;

    QString m_path;
    QString m_name;
    bool m_local = true;
    bool m_root = false;
    QUrl m_hostURL;
    bool m_internal = false;
    QString m_imagePath;
    QString m_diskID;
    qint64 m_freeSize = 0;
    qint64 m_availableSize = 0;
    qint64 m_totalSize = 0;
    qint64 m_type = Volumes;
    QSet<QString> m_roles;
    QString m_volumeUUID;
    bool m_encrypted = false;
    QString m_serialNumber;
    QString m_vendorName;
    QString m_fsType;
    dev_t m_device = 0;
};
