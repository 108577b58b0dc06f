/*
 * Turns the mount table into volumes with a name, a kind, sizes and, for network mounts, a URL.
 * allMountsWithDiskManager reads the table, makeBuilder collects the block devices and the
 * in-memory mount points once, and the builder then makes one volume for an entry or a GVfs share
 * folder. A volume is complete before it leaves the builder as a pointer to const. volumesOf drops
 * the entries without a volume and sorts the rest.
 */
#include "FileData/Local/MivVolume.h"

#include "FileData/Local/MivDiskImageManager.h"
#include "FileData/Local/MivSystemRoots.h"
#include "platform/BlockDevices.h"
#include "platform/Error.h"
#include "platform/FileSystemStatus.h"
#include "platform/Log.h"
#include "platform/NoDestructor.h"
#include "platform/Path.h"

#include <QCoreApplication>
#include <QDir>
#include <QHash>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

namespace {

// How long a network or FUSE file system may take to tell its sizes.
constexpr std::chrono::milliseconds kRemoteStatusTimeout{2000};

// Mounts of this type are expanded into their share folders instead of becoming one volume.
const char* const kGvfsFileSystem = "fuse.gvfsd-fuse";

// Matched whole, not by prefix, so each variant such as "nfs4" needs its own entry. A type that is
// missing here counts as local.
const QSet<QString>& networkFileSystems()
{
    // Never destroyed: workers that read the volumes may run while the
    // process exits.
    static const plat::NoDestructor<QSet<QString>> types(std::initializer_list<QString>{
        QStringLiteral("nfs"),
        QStringLiteral("nfs4"),
        QStringLiteral("cifs"),
        QStringLiteral("smb3"),
        QStringLiteral("smbfs"),
        QStringLiteral("ncpfs"),
        QStringLiteral("afs"),
        QStringLiteral("ceph"),
        QStringLiteral("glusterfs"),
        QStringLiteral("9p"),
        QStringLiteral("davfs"),
        QStringLiteral("fuse.sshfs"),
        QStringLiteral("sshfs"),
        QStringLiteral("fuse.rclone"),
        QStringLiteral("fuse.glusterfs"),
    });
    return *types;
}

// The listing below does not consult this set: a tmpfs or proc mount still gets a volume, and
// leaving it out is up to whoever shows the list. "overlay" is in it, so a container's "/" can be
// both the root volume and a pseudo file system.
const QSet<QString>& pseudoFileSystems()
{
    static const QSet<QString> types{
        QStringLiteral("proc"),       QStringLiteral("sysfs"),        QStringLiteral("devtmpfs"),
        QStringLiteral("devpts"),     QStringLiteral("tmpfs"),        QStringLiteral("ramfs"),
        QStringLiteral("cgroup"),     QStringLiteral("cgroup2"),      QStringLiteral("securityfs"),
        QStringLiteral("debugfs"),    QStringLiteral("tracefs"),      QStringLiteral("pstore"),
        QStringLiteral("bpf"),        QStringLiteral("configfs"),     QStringLiteral("fusectl"),
        QStringLiteral("mqueue"),     QStringLiteral("hugetlbfs"),    QStringLiteral("autofs"),
        QStringLiteral("binfmt_misc"), QStringLiteral("efivarfs"),    QStringLiteral("selinuxfs"),
        QStringLiteral("nsfs"),       QStringLiteral("rpc_pipefs"),   QStringLiteral("nfsd"),
        QStringLiteral("squashfs"),   QStringLiteral("fuse.portal"),  QStringLiteral("fuse.gvfsd-fuse"),
        QStringLiteral("overlay"),    QStringLiteral("vmhgfs"),       QStringLiteral("fuse.vmhgfs-fuse"),
    };
    return types;
}

// "/dev/mapper/data" gives "data". Text without a slash comes back whole, and text that ends in a
// slash gives an empty name.
QString lastComponent(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? path : path.mid(slash + 1);
}

// "host", "[v6]" or "host:port" as URL parts.
void setHostAndPort(QUrl* url, const QString& host, const QString& port)
{
    // "[fe80::1]" is passed on as "fe80::1"; QUrl adds the brackets again when it writes the URL.
    QString bare = host;
    if (bare.startsWith(QLatin1Char('[')) && bare.endsWith(QLatin1Char(']')))
        bare = bare.mid(1, bare.size() - 2);
    url->setHost(bare);
    // Empty text is no number, so a mount without a port option leaves the URL without a port. So
    // do 0 and 65536, which lie just outside the valid range.
    bool ok = false;
    const int number = port.toInt(&ok);
    if (ok && number > 0 && number < 65536)
        url->setPort(number);
}

} // namespace

// Fills a volume step by step; the only writer of its fields.
class MivVolumeBuilder
{
public:
    MivVolumeBuilder(QHash<dev_t, plat::BlockDevice> devices, QStringList memoryMounts, const MivDiskImageManager* images)
        : m_devices(std::move(devices)), m_memoryMounts(std::move(memoryMounts)), m_images(images)
    {
    }

    // The order matters: the sizes and the type depend on the path, the file system type and the
    // local and root flags, so those are set first. The disk description then refines the type
    // that detectType chose.
    MivVolumePtr fromMount(const plat::MountEntry& entry) const
    {
        auto volume = std::make_shared<MivVolume>();
        volume->m_path = entry.mountPoint;
        volume->m_fsType = entry.fsType;
        volume->m_device = entry.device;
        volume->m_local = !MivVolume::isNetworkFileSystem(entry.fsType);
        volume->m_root = entry.mountPoint == QLatin1String("/");
        // "/dev/sda1" gives the ID "sda1"; a source such as "tmpfs" or "server:/export" leaves it
        // empty.
        if (entry.source.startsWith(QLatin1String("/dev/")))
            volume->m_diskID = lastComponent(entry.source);
        readSizes(volume.get());
        detectType(volume.get(), entry);
        // Matched by device number rather than by source name. A file system with no block device
        // of that number finds nothing and keeps the type it has.
        const auto device = m_devices.constFind(entry.device);
        if (volume->m_local && device != m_devices.cend())
            applyDiskDescription(volume.get(), *device);
        // The label comes first, so a disk labelled "Backup" is called that wherever it is
        // mounted. The root needs its own case because the last component of "/" is empty.
        const QString label = device != m_devices.cend() ? device->property("ID_FS_LABEL") : QString();
        volume->m_name = !label.isEmpty() ? label : volume->m_root ? QStringLiteral("/") : lastComponent(volume->m_path);
        return volume;
    }

    // Takes the type and the device number from the GVfs mount, since the share is only a folder
    // in it. It is never matched with a block device.
    MivVolumePtr fromGvfsFolder(const plat::MountEntry& gvfs, const QString& folderName) const
    {
        auto volume = std::make_shared<MivVolume>();
        volume->m_path = gvfs.mountPoint + QLatin1Char('/') + folderName;
        volume->m_fsType = gvfs.fsType;
        volume->m_device = gvfs.device;
        volume->m_local = false;
        volume->m_type = MivVolume::Network;
        volume->m_hostURL = MivVolume::hostURLForGvfsFolder(folderName);
        readSizes(volume.get());
        // The path "/s/" splits into "", "s" and "", so section 1 is the share's name. A server
        // without a share falls back to its host, and a folder that gave no URL to its own name.
        const QString share = volume->m_hostURL.path().section(QLatin1Char('/'), 1, 1);
        volume->m_name = !share.isEmpty() ? share : !volume->m_hostURL.host().isEmpty() ? volume->m_hostURL.host() : folderName;
        return volume;
    }

private:
    // Network and FUSE file systems answer through a server or a process
    // that may be gone: those are asked with a deadline.
    static bool mayHang(const MivVolume& volume)
    {
        // The prefix also covers "fuseblk", the type of local disks served by a FUSE process, so
        // these are asked with a deadline although they count as local.
        return !volume.m_local || volume.m_fsType.startsWith(QLatin1String("fuse"));
    }

    static void readSizes(MivVolume* volume)
    {
        const auto status = mayHang(*volume) ? plat::FileSystemStatus::readWithin(volume->m_path, kRemoteStatusTimeout)
                                             : plat::FileSystemStatus::read(volume->m_path);
        // Without an answer all three sizes stay 0, so a total of 0 can mean unknown.
        if (!status)
            return;
        volume->m_totalSize = status->totalSize;
        volume->m_freeSize = status->freeSize;
        volume->m_availableSize = status->availableSize;
    }

    void detectType(MivVolume* volume, const plat::MountEntry& entry) const
    {
        // Returns before the folder look and the image lookup, so neither is done for a network
        // mount.
        if (!volume->m_local) {
            volume->m_type = MivVolume::Network;
            volume->m_hostURL = MivVolume::hostURLForMount(entry);
            return;
        }
        volume->m_type = volume->m_root           ? MivVolume::RootFileSystem
                         : isMusicPlayer(*volume) ? MivVolume::MusicPlayers
                                                  : MivVolume::Volumes;
        // An image outranks the kinds chosen above, even the root's. The path is kept because
        // applyDiskDescription needs it to tell a RAM disk from other images.
        const QString image = m_images ? m_images->diskImageForVolume(volume->m_path) : QString();
        if (!image.isEmpty()) {
            volume->m_imagePath = image;
            volume->m_type = MivVolume::DiskImages;
        }
    }

    // A music player keeps its library in this folder of the file system
    // the kernel mounts from it. A file system whose process may be gone is
    // not looked into: the look would wait for it.
    static bool isMusicPlayer(const MivVolume& volume)
    {
        if (mayHang(volume))
            return false;
        struct stat info = {};
        // A failed stat counts as no player, whatever the reason. The S_ISDIR test turns down a
        // plain file of that name.
        return plat::Path::stat(volume.m_path + QStringLiteral("/iPod_Control"), &info) == 0 && S_ISDIR(info.st_mode);
    }

    void applyDiskDescription(MivVolume* volume, const plat::BlockDevice& device) const
    {
        // Only a plain volume becomes a hard drive. The root, music players and disk images keep
        // their kind, and their internal flag stays false even on a built-in disk.
        if (volume->m_type == MivVolume::Volumes) {
            volume->m_internal = !device.removable;
            volume->m_type = MivVolume::HardDrives;
        }
        // Runs after detectType, which sets both the kind and the image path tested here.
        if (volume->m_type == MivVolume::DiskImages && isInMemory(volume->m_imagePath))
            volume->m_type = MivVolume::RamDisks;
        // The medium in an optical drive decides over everything else.
        if (device.property("ID_CDROM_MEDIA_DVD") == QLatin1String("1"))
            volume->m_type = MivVolume::DVDs;
        else if (device.property("ID_CDROM_MEDIA_CD") == QLatin1String("1"))
            volume->m_type = MivVolume::CDs;
        else if (device.property("ID_CDROM_MEDIA_BD") == QLatin1String("1"))
            volume->m_type = MivVolume::Blurays;
        volume->m_volumeUUID = device.property("ID_FS_UUID");
        // Encrypted mappings set up by cryptsetup carry a device-mapper UUID that starts with this
        // prefix. Only the mounted device itself is looked at, not the devices beneath it.
        volume->m_encrypted = device.property("DM_UUID").startsWith(QLatin1String("CRYPT-"));
        volume->m_serialNumber = device.property("ID_SERIAL_SHORT");
        volume->m_vendorName = device.vendor;
    }

    // An image file kept in memory (a tmpfs) makes a RAM disk.
    bool isInMemory(const QString& imagePath) const
    {
        return std::any_of(m_memoryMounts.cbegin(), m_memoryMounts.cend(), [&](const QString& mountPoint) {
            // The slash keeps the match to whole folder names: the mount "/run" matches
            // "/run/a.img" but not "/runner/a.img". A mount point of "/" already ends in one and
            // gets no second.
            return imagePath.startsWith(mountPoint.endsWith(QLatin1Char('/')) ? mountPoint : mountPoint + QLatin1Char('/'));
        });
    }

    const QHash<dev_t, plat::BlockDevice> m_devices;
    const QStringList m_memoryMounts;
    // Borrowed and may be null. The caller's shared pointer must hold the manager for as long as
    // the builder is in use.
    const MivDiskImageManager* m_images;
};

// Decides the local flag in fromMount, and through it whether a mount gets a host URL or a disk
// description.
bool MivVolume::isNetworkFileSystem(const QString& fsType) { return networkFileSystems().contains(fsType); }

bool MivVolume::isPseudoFileSystem(const QString& fsType) { return pseudoFileSystems().contains(fsType); }

// Works from the mount source and options alone. Each form it cannot read gives the same empty
// URL, so callers need only one validity test.
QUrl MivVolume::hostURLForMount(const plat::MountEntry& entry)
{
    const QString& source = entry.source;
    QUrl url;
    if (entry.fsType.startsWith(QLatin1String("nfs"))) {
        // "server:/export", "[fe80::1]:/export"
        const qsizetype colon = source.indexOf(QLatin1String(":/"));
        // Searching for ":/" passes over the colons inside an IPv6 address: in "[fe80::1]:/export"
        // the match is at 9, which leaves "[fe80::1]" as the host. A match at 0 would mean an
        // empty host.
        if (colon <= 0)
            return {};
        url.setScheme(QStringLiteral("nfs"));
        setHostAndPort(&url, source.first(colon), plat::MountTable::option(entry.superOptions, QLatin1StringView("port")));
        // Starts one past the colon so that the path keeps its leading slash.
        url.setPath(source.mid(colon + 1));
    } else if (entry.fsType == QLatin1String("cifs") || entry.fsType == QLatin1String("smb3")) {
        // "//server/share[/folder]"
        if (!source.startsWith(QLatin1String("//")))
            return {};
        // The search starts behind the two leading slashes. In "//server/share" it finds 8, so the
        // host is the 6 characters from 2 on. A result of 2 means an empty host and -1 a source
        // without a share.
        const qsizetype slash = source.indexOf(QLatin1Char('/'), 2);
        if (slash <= 2)
            return {};
        url.setScheme(QStringLiteral("smb"));
        const QString port = plat::MountTable::option(entry.superOptions, QLatin1StringView("port"));
        // 445 is the usual SMB port and is left out, so a mount that names it gives the same URL
        // as one that does not.
        setHostAndPort(&url, source.mid(2, slash - 2), port == QLatin1String("445") ? QString() : port);
        QString user = plat::MountTable::option(entry.superOptions, QLatin1StringView("username"));
        const QString domain = plat::MountTable::option(entry.superOptions, QLatin1StringView("domain"));
        // SMB URLs write a domain user as "domain;user". A domain without a user is dropped.
        if (!user.isEmpty() && !domain.isEmpty())
            user = domain + QLatin1Char(';') + user;
        if (!user.isEmpty())
            url.setUserName(user);
        // Takes the slash along, so "//server/share" gives "/share" and then "/share/", the form
        // hostURLForGvfsFolder builds for a share.
        QString path = source.mid(slash);
        if (!path.endsWith(QLatin1Char('/')))
            path += QLatin1Char('/');
        url.setPath(path);
    } else {
        return {};
    }
    // QUrl refuses a malformed host, which is caught here rather than where the host is set.
    return url.isValid() && !url.host().isEmpty() ? url : QUrl();
}

// Splits the name into its kind and a table of keys, then builds the URL by kind. For
// "smb-share:server=h,share=s,user=u" the kind gives the scheme "smb", the share gives the path
// "/s/", and the user and the server are added at the end.
QUrl MivVolume::hostURLForGvfsFolder(const QString& folderName)
{
    // "<kind>:key=value,key=value" with the values percent-encoded.
    const qsizetype colon = folderName.indexOf(QLatin1Char(':'));
    if (colon <= 0)
        return {};
    const QString kind = folderName.first(colon);
    QHash<QString, QString> keys;
    for (const QString& pair : folderName.mid(colon + 1).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        // Values are decoded only after the split, so an encoded comma stays inside its value:
        // "share=a%2Cb" is one pair with the value "a,b". A pair without a key or an equals sign
        // is skipped, and a repeated key keeps its last value.
        const qsizetype equals = pair.indexOf(QLatin1Char('='));
        if (equals > 0)
            keys.insert(pair.first(equals), QString::fromUtf8(plat::Path::percentDecode(pair.mid(equals + 1).toUtf8())));
    }
    // "server" wins over "host" when a name has both.
    QString host = keys.value(QStringLiteral("server"), keys.value(QStringLiteral("host")));
    if (host.isEmpty())
        return {};
    QUrl url;
    QString path = QStringLiteral("/");
    if (kind == QLatin1String("smb-share")) {
        url.setScheme(QStringLiteral("smb"));
        // A share kind needs its share name; a whole server is the next kind and keeps the path
        // "/".
        if (keys.value(QStringLiteral("share")).isEmpty())
            return {};
        path += keys.value(QStringLiteral("share")) + QLatin1Char('/');
    } else if (kind == QLatin1String("smb-server")) {
        url.setScheme(QStringLiteral("smb"));
    } else if (kind == QLatin1String("afp-volume")) {
        url.setScheme(QStringLiteral("afp"));
        path += keys.value(QStringLiteral("volume")) + QLatin1Char('/');
    } else if (kind == QLatin1String("dav")) {
        url.setScheme(keys.value(QStringLiteral("ssl")) == QLatin1String("true") ? QStringLiteral("davs") : QStringLiteral("dav"));
        // The prefix replaces the path instead of being added to it: "/files" becomes "/files/",
        // and without a prefix the path stays "/".
        const QString prefix = keys.value(QStringLiteral("prefix"));
        if (!prefix.isEmpty())
            path = prefix.endsWith(QLatin1Char('/')) ? prefix : prefix + QLatin1Char('/');
    } else {
        url.setScheme(kind);
    }
    QString user = keys.value(QStringLiteral("user"));
    const QString domain = keys.value(QStringLiteral("domain"));
    if (!user.isEmpty() && !domain.isEmpty())
        user = domain + QLatin1Char(';') + user;
    if (!user.isEmpty())
        url.setUserName(user);
    setHostAndPort(&url, host, keys.value(QStringLiteral("port")));
    // setPath expects decoded text and encodes it again where needed, which is why the values were
    // decoded above. A path without a leading slash makes a URL with a host invalid, and the test
    // below turns that into an empty one.
    url.setPath(path);
    // A folder kind that is no URL scheme ("|ftp") leaves the scheme empty.
    return url.isValid() && !url.scheme().isEmpty() && !url.host().isEmpty() ? url : QUrl();
}

QString MivVolume::typeName(qint64 type)
{
    // Built once; the texts go through the "Labels" translation context.
    static const QStringList names = [] {
        // The position is the type code, from 0 for the root to 14 for Blurays, so a new kind must
        // go in the same place here and in the enum. The list is built at the first call, and a
        // translator installed later does not change it.
        const char* const texts[] = {
            "Root File System", "Volumes",     "Music Players", "Network", "FTP",         "Samba",     "AFP",    "SFTP",
            "WebDAV",           "Disk Images", "CDs",           "DVDs",    "Hard Drives", "RAM Disks", "Blurays"};
        QStringList list;
        for (const char* text : texts)
            list.append(QCoreApplication::translate("Labels", text));
        return list;
    }();
    // The range is tested on the 64-bit value before the cast to int, so a huge code cannot wrap
    // round to a valid position.
    return type >= 0 && type < names.size() ? names.at(int(type)) : QString(QLatin1String(""));
}

int MivVolume::compare(const MivVolume& other) const
{
    if (m_type != other.m_type)
        return m_type < other.m_type ? -1 : 1;
    // Two volumes of one type named "Data" and "data" compare as 0 and count as equal for sorting,
    // though they are different volumes.
    const int byName = m_name.compare(other.m_name, Qt::CaseInsensitive);
    return byName < 0 ? -1 : byName > 0 ? 1 : 0;
}

// The URL goes in as a QUrl, not as text. The UUID, serial number, vendor, encryption, internal
// flag and file system type are not part of the map.
QVariantMap MivVolume::description() const
{
    return {
        {QStringLiteral("path"), m_path},
        {QStringLiteral("name"), m_name},
        {QStringLiteral("type"), m_type},
        {QStringLiteral("typeName"), volumeTypeName()},
        {QStringLiteral("hostURL"), m_hostURL},
        {QStringLiteral("isLocal"), m_local},
        {QStringLiteral("isRoot"), m_root},
        {QStringLiteral("diskID"), m_diskID},
        {QStringLiteral("diskImagePath"), m_imagePath},
        {QStringLiteral("totalSize"), m_totalSize},
        {QStringLiteral("freeSize"), m_freeSize},
        {QStringLiteral("availableSize"), m_availableSize},
    };
}

namespace {

// Does the reading that all volumes of one pass share, so that it happens once and not for each
// mount.
MivVolumeBuilder makeBuilder(const MivSystemRoots& roots, const QList<plat::MountEntry>& entries, const MivDiskImageManager* images)
{
    QHash<dev_t, plat::BlockDevice> devices;
    for (plat::BlockDevice& device : plat::BlockDevices::read(roots.sysRoot, roots.udevDataRoot))
        devices.insert(device.device, std::move(device));
    // Collected from all entries before any volume is made, because an image may lie on a memory
    // mount that comes later in the table.
    QStringList memoryMounts;
    for (const plat::MountEntry& entry : entries) {
        if (entry.fsType == QLatin1String("tmpfs") || entry.fsType == QLatin1String("ramfs"))
            memoryMounts.append(entry.mountPoint);
    }
    return MivVolumeBuilder(std::move(devices), std::move(memoryMounts), images);
}

} // namespace

QList<MivVolume::Mount> MivVolume::allMountsWithDiskManager(const std::shared_ptr<MivDiskImageManager>& images)
{
    // One copy serves the whole pass, so the mount table and the devices come from the same roots
    // even if setCurrent is called meanwhile.
    const MivSystemRoots roots = MivSystemRoots::current();
    plat::Error error;
    // A failed read becomes an empty list and a warning. The step that adds the root then still
    // leaves one entry to make a volume from.
    QList<plat::MountEntry> entries = plat::MountTable::read(roots.procRoot, &error).value_or(QList<plat::MountEntry>());
    if (!error.isNull())
        MIV_LOG_WARN(QStringLiteral("No mount table: %1").arg(error.localizedDescription()));
    plat::MountTable::addRootIfMissing(&entries);
    const MivVolumeBuilder builder = makeBuilder(roots, entries, images.get());
    QList<Mount> mounts;
    for (const plat::MountEntry& entry : std::as_const(entries)) {
        if (entry.fsType == QLatin1String(kGvfsFileSystem)) {
            // Each folder of the GVfs mount is one share; the mount itself is
            // no volume, and other users' GVfs mounts are theirs.
            mounts.append({entry, nullptr});
            // FUSE lists the id of the user who mounted it among the options. It is compared as
            // text with this process's effective user, and on a mismatch the mount keeps its entry
            // without shares.
            if (plat::MountTable::option(entry.superOptions, QLatin1StringView("user_id")) != QString::number(::geteuid()))
                continue;
            const QStringList folders = QDir(entry.mountPoint).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
            for (const QString& folder : folders) {
                const MivVolumePtr share = builder.fromGvfsFolder(entry, folder);
                // A copy that keeps the GVfs mount's type, source and options; only the mount
                // point changes, so that entry and volume name the same path.
                plat::MountEntry shareEntry = entry;
                shareEntry.mountPoint = share->path();
                mounts.append({std::move(shareEntry), share});
            }
            continue;
        }
        // Entries left without a volume stay in the list, so it still shows the complete table.
        const bool isVolume = entry.fsType != QLatin1String("vmhgfs") && entry.mountPoint != QLatin1String("/dev");
        mounts.append({entry, isVolume ? builder.fromMount(entry) : nullptr});
    }
    return mounts;
}

QList<MivVolumePtr> MivVolume::allVolumesWithDiskManager(const std::shared_ptr<MivDiskImageManager>& images)
{
    return volumesOf(allMountsWithDiskManager(images));
}

QList<MivVolumePtr> MivVolume::volumesOf(const QList<Mount>& mounts)
{
    QList<MivVolumePtr> volumes;
    for (const Mount& mount : mounts) {
        if (mount.volume)
            volumes.append(mount.volume);
    }
    // Stable, so volumes that compare as equal stay in mount order and do not swap places between
    // two readings of the same table.
    std::stable_sort(volumes.begin(), volumes.end(), [](const MivVolumePtr& a, const MivVolumePtr& b) { return a->compare(*b) < 0; });
    return volumes;
}

MivVolumePtr MivVolume::volumeForMount(const plat::MountEntry& entry, const std::shared_ptr<MivDiskImageManager>& images)
{
    // Reads the block devices anew at each call. For many entries allMountsWithDiskManager is the
    // cheaper way, as it reads them once.
    return makeBuilder(MivSystemRoots::current(), {entry}, images.get()).fromMount(entry);
}
