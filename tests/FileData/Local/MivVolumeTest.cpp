/*
 * Checks how mounts become volumes: the share address worked out from a mount entry or a GVfs
 * folder name, the kind, name and order of the listed drives, their sizes, and the answer to a
 * failed unmount. Many tests run on a recorded machine, while the size test asks the real system
 * and compares with df. The list of volumes is shared state: driveVolumes fills it,
 * driveVolumeDescription answers from it, and resetVolumesForTesting drops it when the mounts
 * underneath have changed.
 */
#include "FileData/Local/MivVolume.h"
#include "FileData/FactorySupport.h"
#include "FileData/Local/MivDiskImageManager.h"
#include "FileData/Local/MivDiskManager.h"
#include "FileData/Local/MivSystemCommand.h"
#include "FileData/Local/SystemFixture.h"
#include "FileData/MivFileUtils.h"
#include "FileData/MivItemHooks.h"
#include "FileData/MivUrlFileData.h"
#include "platform/FileSystemStatus.h"
#include "platform/MountTable.h"
#include "platform/Path.h"
#include "platform/Process.h"
#include "support/QtPrinters.h"
#include "support/ScopedTmpfs.h"
#include "support/TestThread.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <future>

namespace {

// Gives the file URL as text, so that local mounts and share addresses fit into the same column of
// a case table.
QString fileUrlText(const QString& path) { return plat::Path::toFileQUrl(path).toString(); }

TEST(MivVolumeTest, HostURLsOfNetworkMounts)
{
    // The address joins the server and path of the source with the user, domain and port of the
    // options. SMB's usual port is left out: port=445 does not show, whereas port=4455 gives
    // nas.lan:4455. A source without a server, without an export or without the leading slashes
    // gives an empty URL, and so does a disk's file system.
    struct Case
    {
        const char* type;
        // NFS sources are written server:/export, with brackets around an IPv6 server; CIFS and
        // SMB3 sources are written //server/share.
        const char* source;
        const char* superOptions;
        const char* url; // fully encoded; "" for none
    } cases[] = {
        {"nfs4", "fileserver.lan:/export/projects", "rw,vers=4.2", "nfs://fileserver.lan/export/projects"},
        {"nfs", "10.0.0.5:/srv/a b", "rw,port=2050", "nfs://10.0.0.5:2050/srv/a%20b"},
        {"nfs4", "[fe80::1]:/data", "rw", "nfs://[fe80::1]/data"},
        {"cifs", "//nas.lan/Public", "rw,username=alice,domain=WORKGROUP,port=445", "smb://WORKGROUP;alice@nas.lan/Public/"},
        {"cifs", "//nas.lan/Public/sub/", "rw,port=4455", "smb://nas.lan:4455/Public/sub/"},
        {"smb3", "//host/share", "rw,username=bob", "smb://bob@host/share/"},
        {"cifs", "nas.lan/Public", "rw", ""},
        {"cifs", "//", "rw", ""},
        {"nfs4", "no-export", "rw", ""},
        {"nfs4", ":/export", "rw", ""},
        {"ext4", "/dev/sda1", "rw", ""},
    };
    for (const Case& c : cases) {
        plat::MountEntry entry;
        entry.fsType = QString::fromLatin1(c.type);
        entry.source = QString::fromUtf8(c.source);
        entry.superOptions = QString::fromLatin1(c.superOptions);
        // Fully encoded text makes the comparison exact: the space in "/srv/a b" has to appear as
        // %20, where Qt's default form would show it decoded.
        EXPECT_EQ(MivVolume::hostURLForMount(entry).toString(QUrl::FullyEncoded), QString::fromLatin1(c.url)) << c.source;
    }
}

TEST(MivVolumeTest, HostURLsOfGvfsShareFolders)
{
    // A folder name is a kind, a colon and key=value pairs, whose order varies in these rows.
    // Values are percent-encoded, so prefix=%2Fremote.php%2Fwebdav becomes the path
    // /remote.php/webdav/, and ssl=true turns dav into davs. The share is required for smb-share
    // but not for smb-server, which names a whole server.
    struct Case
    {
        const char* folder;
        const char* url;
    } cases[] = {
        {"smb-share:port=4455,server=127.0.0.1,share=share", "smb://127.0.0.1:4455/share/"},
        {"smb-share:domain=WORKGROUP,server=127.0.0.1,share=pub%20lic,user=bob", "smb://WORKGROUP;bob@127.0.0.1/pub%20lic/"},
        {"smb-share:server=fs,share=caf%C3%A9", "smb://fs/caf%C3%A9/"},
        {"smb-server:server=fs", "smb://fs/"},
        {"sftp:host=example.org,port=2222,user=carol", "sftp://carol@example.org:2222/"},
        {"dav:host=dav.example.org,ssl=true,prefix=%2Fremote.php%2Fwebdav", "davs://dav.example.org/remote.php/webdav/"},
        {"afp-volume:host=mac.local,volume=Data", "afp://mac.local/Data/"},
        {"smb-share:server=fs", ""},  // no share
        {"smb-share:share=x", ""},    // no server
        {"no-colon-here", ""},
        {":server=x", ""},
        {"|ftp:host=[fe80::1],port=22", ""}, // a kind that is no scheme
    };
    for (const Case& c : cases)
        EXPECT_EQ(MivVolume::hostURLForGvfsFolder(QString::fromUtf8(c.folder)).toString(QUrl::FullyEncoded), QString::fromLatin1(c.url))
            << c.folder;
}

TEST(MivVolumeTest, TypeNames)
{
    // The position is the code: 0 is "Root File System", 9 "Disk Images" and 12 "Hard Drives".
    // Moving a name here would tie it to another code.
    const char* const names[] = {
        "Root File System", "Volumes",     "Music Players", "Network", "FTP",         "Samba",     "AFP",    "SFTP",
        "WebDAV",           "Disk Images", "CDs",           "DVDs",    "Hard Drives", "RAM Disks", "Blurays"};
    for (int code = 0; code < 15; ++code)
        EXPECT_EQ(MivVolume::typeName(code), QString::fromLatin1(names[code]));
    // The first code past the fifteen names and the first one below zero: both give an empty text.
    EXPECT_EQ(MivVolume::typeName(15), QString(QLatin1String("")));
    EXPECT_EQ(MivVolume::typeName(-1), QString(QLatin1String("")));
}

TEST(MivVolumeTest, DownloadFolderIsCutFromImagePaths)
{
    // The folder "a.dmg.download" is taken out and the parts around it are joined, which leaves
    // a.dmg directly in Downloads. A path without such a folder comes back unchanged.
    EXPECT_EQ(MivDiskImageManager::cleanImagePath(QStringLiteral("/Users/x/Downloads/a.dmg.download/a.dmg")), QStringLiteral("/Users/x/Downloads/a.dmg"));
    EXPECT_EQ(MivDiskImageManager::cleanImagePath(QStringLiteral("/images/b.iso")), QStringLiteral("/images/b.iso"));
}

// Builds a fresh environment and recorded machine for every test. Members are destroyed in reverse
// order, so the recording goes while the environment still exists.
class DriveVolumesTest : public ::testing::Test
{
protected:
    factorytest::FactoryEnvironment factory;
    systemtest::RecordedSystem system;
};

// The recorded machine: root and /home on an internal disk, a USB stick, an
// NFS and a CIFS mount, two GVfs shares, an ISO image on a loop device, and
// what must never show: kernel and memory file systems, the GVfs mount
// itself, a bind mount outside the drive places, a Time Machine folder and
// a vmhgfs share.
TEST_F(DriveVolumesTest, RecordedMachineGivesItsDrivesInOrder)
{
    const QString user = systemtest::RecordedSystem::userName();
    const QString gvfs = system.gvfsFolder();
    const QList<MivFileDataPtr> items = MivFileUtils::driveVolumes(true);
    QStringList paths;
    for (const MivFileDataPtr& item : items)
        paths.append(item->sourcePath());
    // Grouped by kind: the root, the network volumes, the disk image, then the hard drives. Within
    // the network group the displayed names ascend, as in cifs, nfs share, pub lic, so the two
    // GVfs shares do not stand together as they would if sorted by path. The capital in KINGSTON
    // does not put it before home.
    const QStringList expected{
        QStringLiteral("/"),
        QStringLiteral("/mnt/cifs"),
        gvfs + QStringLiteral("/sftp:host=example.org,user=carol"),
        QStringLiteral("/mnt/nfs share"),
        gvfs + QStringLiteral("/smb-share:domain=WORKGROUP,server=127.0.0.1,share=pub%20lic,user=bob"),
        QStringLiteral("/media/") + user + QStringLiteral("/Installer"),
        QStringLiteral("/home"),
        QStringLiteral("/media/") + user + QStringLiteral("/KINGSTON"),
    };
    EXPECT_EQ(paths, expected);

    // A volume can be asked for by its mount point or by its share address: the NFS mount appears
    // in both forms and must answer alike. The slash after KINGSTON makes no difference either.
    struct Case
    {
        QString url;
        qint64 type;
        // The last part of the mount point for /home, the stick and the NFS and CIFS mounts. The
        // image goes by "Debian 12 amd64" instead of its folder Installer, and the GVfs share by
        // its decoded name: pub%20lic gives "pub lic".
        QString name;
        bool local;
        QString hostURL;
    } cases[] = {
        {fileUrlText(QStringLiteral("/")), MivVolume::RootFileSystem, QStringLiteral("/"), true, {}},
        {fileUrlText(QStringLiteral("/home")), MivVolume::HardDrives, QStringLiteral("home"), true, {}},
        {fileUrlText(QStringLiteral("/media/") + user + QStringLiteral("/KINGSTON/")), MivVolume::HardDrives, QStringLiteral("KINGSTON"), true, {}},
        {fileUrlText(QStringLiteral("/media/") + user + QStringLiteral("/Installer")), MivVolume::DiskImages, QStringLiteral("Debian 12 amd64"), true, {}},
        {fileUrlText(QStringLiteral("/mnt/nfs share")), MivVolume::Network, QStringLiteral("nfs share"), false,
         QStringLiteral("nfs://fileserver.lan/export/projects")},
        {QStringLiteral("nfs://fileserver.lan/export/projects"), MivVolume::Network, QStringLiteral("nfs share"), false,
         QStringLiteral("nfs://fileserver.lan/export/projects")},
        {fileUrlText(QStringLiteral("/mnt/cifs")), MivVolume::Network, QStringLiteral("cifs"), false,
         QStringLiteral("smb://WORKGROUP;alice@nas.lan/Public/")},
        {QStringLiteral("smb://WORKGROUP;bob@127.0.0.1/pub%20lic/"), MivVolume::Network, QStringLiteral("pub lic"), false,
         QStringLiteral("smb://WORKGROUP;bob@127.0.0.1/pub%20lic/")},
    };
    for (const Case& c : cases) {
        const auto volume = MivFileUtils::driveVolumeDescription(QUrl(c.url));
        // Ends the test when a volume is missing, because the next lines dereference it.
        ASSERT_TRUE(volume) << c.url.toStdString();
        EXPECT_EQ(volume->type(), c.type) << c.url.toStdString();
        EXPECT_EQ(volume->name(), c.name) << c.url.toStdString();
        EXPECT_EQ(volume->isLocal(), c.local) << c.url.toStdString();
        EXPECT_EQ(volume->hostURL().toString(QUrl::FullyEncoded), c.hostURL) << c.url.toStdString();
    }
    const auto image = MivFileUtils::driveVolumeDescription(QUrl(fileUrlText(QStringLiteral("/media/") + user + QStringLiteral("/Installer"))));
    EXPECT_EQ(image->diskImagePath(), QStringLiteral("/home/user/Downloads/debian.iso"));
    EXPECT_EQ(image->volumeTypeName(), QStringLiteral("Disk Images"));
    const auto stick = MivFileUtils::driveVolumeDescription(QUrl(fileUrlText(QStringLiteral("/media/") + user + QStringLiteral("/KINGSTON"))));
    // The stick is of the kind Hard Drives and still not internal, while /home is both: the kind
    // alone does not tell whether a disk is built in.
    EXPECT_FALSE(stick->isInternalHardDrive());
    EXPECT_EQ(stick->volumeUUID(), QStringLiteral("1234-ABCD"));
    EXPECT_EQ(stick->serialNumber(), QStringLiteral("60A44C3FAE"));
    EXPECT_EQ(stick->diskID(), QStringLiteral("sdb1"));
    EXPECT_TRUE(MivFileUtils::driveVolumeDescription(QUrl(fileUrlText(QStringLiteral("/home"))))->isInternalHardDrive());

    // What is kept out of the list must not be found by its path either.
    for (const char* hidden : {"/proc", "/sys", "/dev", "/dev/shm", "/run", "/sys/fs/cgroup", "/mnt/timemachine", "/mnt/ram", "/srv", "/vmshare"})
        EXPECT_FALSE(MivFileUtils::driveVolumeDescription(QUrl(fileUrlText(QString::fromLatin1(hidden))))) << hidden;
    EXPECT_FALSE(MivFileUtils::driveVolumeDescription(plat::Path::toFileQUrl(gvfs)));

    EXPECT_FALSE(MivFileUtils::isVolumeRemovable(QUrl(fileUrlText(QStringLiteral("/")))));
    EXPECT_TRUE(MivFileUtils::isVolumeRemovable(QUrl(fileUrlText(QStringLiteral("/media/") + user + QStringLiteral("/KINGSTON")))));
    // /media lies above the stick's mount point but is no volume itself, and the answer for such a
    // folder is false, the same as for the root.
    EXPECT_FALSE(MivFileUtils::isVolumeRemovable(QUrl(fileUrlText(QStringLiteral("/media")))));
}

// A music player mounted from its FAT holds a folder "iPod_Control": it
// is a kind of its own, sorted right after plain volumes and before network
// volumes and disk images, where the same stick without the folder is a hard
// drive. A file of that name makes no player, and a FUSE file system is not
// looked into.
TEST_F(DriveVolumesTest, AMusicPlayerIsAKindOfItsOwnAfterPlainVolumes)
{
    QTemporaryDir media;
    ASSERT_TRUE(media.isValid());
    // The path goes unescaped into the mount table, whose fields are separated by spaces: a space
    // in it would shift the fields that follow.
    ASSERT_FALSE(media.path().contains(QLatin1Char(' ')));
    for (const char* folder :
         {"PLAYER/iPod_Control", "DISKLESS/iPod_Control", "FUSE/iPod_Control", "STICK", "PLAIN", "FAKE"})
        ASSERT_TRUE(QDir(media.path()).mkpath(QString::fromLatin1(folder)));
    QFile file(media.filePath(QStringLiteral("FAKE/iPod_Control")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    {
        // The recorded stick's device (8:17) is in sysfs: without the folder
        // its mounts are hard drives. 0:60 and 0:61 have no block device.
        QFile table(system.root() + QStringLiteral("/proc/self/mountinfo"));
        // Appending keeps the recorded mounts in the table. The file is closed, and so flushed, at
        // the end of this block, before the volumes are read.
        ASSERT_TRUE(table.open(QIODevice::Append));
        const QByteArray at = media.path().toUtf8();
        // The @ is replaced by the temporary folder's path. STICK, PLAYER and FAKE share one
        // device, so what the folders hold, not the disk, has to set PLAYER apart.
        for (const char* mount :
             {"70 27 8:17 / @/STICK rw - vfat /dev/sdb1 rw", "71 27 8:17 / @/PLAYER rw - vfat /dev/sdb1 rw",
              "72 27 8:17 / @/FAKE rw - vfat /dev/sdb1 rw", "73 27 0:60 / @/PLAIN rw - ext4 /dev/sdz2 rw",
              "74 27 0:61 / @/DISKLESS rw - vfat /dev/sdz3 rw",
              "75 27 0:62 / @/FUSE rw - fuse.player player rw,user_id=0"})
            table.write(QByteArray(mount).replace("@", at) + '\n');
    }
    // Drops any list made before the table grew, so that the six added mounts are read.
    MivFileUtils::resetVolumesForTesting();
    const QString user = systemtest::RecordedSystem::userName();
    const QString nfs = QStringLiteral("/mnt/nfs share");
    const QString image = QStringLiteral("/media/") + user + QStringLiteral("/Installer");
    QStringList order;
    for (const MivVolumePtr& volume :
         MivVolume::allVolumesWithDiskManager(MivFileUtils::diskManager()->diskImageManager())) {
        // The recorded NFS mount and image serve as marks for where network volumes and disk
        // images stand; other recorded mounts are passed over. The added mounts are noted as
        // folder and kind, such as "PLAIN Volumes", where the + 1 skips the slash after the
        // temporary folder.
        const QString& path = volume->path();
        if (path == nfs || path == image)
            order.append(path);
        else if (path.startsWith(media.path()))
            order.append(path.mid(media.path().size() + 1) + QLatin1Char(' ') + volume->volumeTypeName());
    }
    // The folder outweighs what is known of the device: it turns DISKLESS from a plain volume like
    // PLAIN into a player, and PLAYER from a hard drive like STICK.
    const QStringList expected{
        QStringLiteral("FUSE Volumes"),
        QStringLiteral("PLAIN Volumes"),
        QStringLiteral("DISKLESS Music Players"),
        QStringLiteral("PLAYER Music Players"),
        nfs,
        image,
        QStringLiteral("STICK Hard Drives"),
        QStringLiteral("FAKE Hard Drives"),
    };
    EXPECT_EQ(order, expected);
}

// The lookup answers from the last list and does not read the mounts by itself: before
// driveVolumes has run, even "/" is unknown.
TEST_F(DriveVolumesTest, NothingIsDescribedBeforeTheFirstList)
{
    EXPECT_FALSE(MivFileUtils::driveVolumeDescription(QUrl(fileUrlText(QStringLiteral("/")))));
    MivFileUtils::driveVolumes();
    EXPECT_TRUE(MivFileUtils::driveVolumeDescription(QUrl(fileUrlText(QStringLiteral("/")))));
}

TEST_F(DriveVolumesTest, HooksAnswerForTheItemBase)
{
    // Once registered, the hooks answer from the volume list. A volume comes back as a map with
    // keys such as typeName and path, and a folder that is no volume as an empty map.
    MivFileUtils::registerVolumeHooks();
    MivFileUtils::driveVolumes(true);
    const QString stick = QStringLiteral("/media/") + systemtest::RecordedSystem::userName() + QStringLiteral("/KINGSTON");
    const QVariantMap description = MivItemHooks::driveVolumeDescription(plat::Path::toFileQUrl(stick));
    EXPECT_EQ(description.value(QStringLiteral("typeName")).toString(), QStringLiteral("Hard Drives"));
    EXPECT_EQ(description.value(QStringLiteral("path")).toString(), stick);
    EXPECT_TRUE(MivItemHooks::driveVolumeDescription(plat::Path::toFileQUrl(QStringLiteral("/media"))).isEmpty());

    // A volume's root has no parent; a folder inside one does.
    const MivFileDataPtr root = MivItemHooks::makeInstanceForURL(plat::Path::toFileQUrl(stick), false);
    ASSERT_TRUE(root);
    EXPECT_FALSE(root->parent());
    const MivFileDataPtr inner = MivItemHooks::makeInstanceForURL(plat::Path::toFileQUrl(stick + QStringLiteral("/docs")), false);
    ASSERT_TRUE(inner && inner->parent());

    // The hooks are set through static calls and would outlive this test: emptying them keeps
    // later tests from asking about the volumes of this recording.
    MivItemHooks::setDriveVolumeDescription({});
    MivItemHooks::setMountedShareBaseURL({});
    MivItemHooks::setIsLocalVolumeForURL({});
}

// Unmounting answers every caller: a URL without a listed volume, and a
// network mount whose unmount the system refuses, each get false and an error
// of the program's domain naming the volume.
TEST_F(DriveVolumesTest, UnmountFailuresReachTheCaller)
{
    MivFileUtils::driveVolumes(true);
    struct Case
    {
        QUrl url;
        // The start of the message, as more text may follow. It names a listed volume by its name
        // and otherwise gives the URL itself.
        QString message;
    } cases[] = {
        {plat::Path::toFileQUrl(QStringLiteral("/media")), QStringLiteral("Failed to unmount file:///media.")},
        {plat::Path::toFileQUrl(QStringLiteral("/mnt/nfs share")), QStringLiteral("Failed to unmount nfs share.")},
    };
    for (const Case& c : cases) {
        // Carries the answer out of the callback, which may run on another thread. The callback
        // holds a reference to the promise, so the wait below has to end before this round of the
        // loop does. A second answer would make set_value throw.
        std::promise<std::pair<bool, plat::Error>> answered;
        MivFileUtils::unmountMediaAt(c.url, [&answered](bool success, const plat::Error& error) { answered.set_value({success, error}); });
        const auto [success, error] = mivtest::getBounded(answered.get_future());
        EXPECT_FALSE(success);
        EXPECT_EQ(error.domain(), QString::fromLatin1(MivFileOperationErrorDomain));
        EXPECT_EQ(error.code(), -100);
        EXPECT_TRUE(error.localizedDescription().startsWith(c.message)) << error.localizedDescription().toStdString();
    }
}

// The recorded machine seen from inside a chroot: "/" is no mount point, a
// folder of the root's partition and the user's home folder from another
// partition are bound in, with a stick mounted inside the home folder. The root file system is listed all
// the same, with what the bind mount and udev know of its partition, and
// every path of the root's file system finds it.
TEST(ChrootVolumesTest, RootWithoutMountPointIsTheRootFileSystem)
{
    factorytest::FactoryEnvironment factory;
    systemtest::RecordedSystem system("chroot");
    // Ties sda2 to the device number of the root this test really runs on. If the recording
    // already uses that number for another disk, the two could not be told apart, and the test is
    // skipped.
    if (!system.makeRootDisk(QStringLiteral("sda2")))
        GTEST_SKIP() << "the running root's device number is one the recording uses";
    const QList<MivFileDataPtr> items = MivFileUtils::driveVolumes(true);
    QStringList paths;
    for (const MivFileDataPtr& item : items)
        paths.append(item->sourcePath());
    // Neither the bound folders nor the stick inside the home folder may be listed beside the
    // root.
    EXPECT_EQ(paths, QStringList{QStringLiteral("/")});

    const auto listed = MivFileUtils::driveVolumeDescription(plat::Path::toFileQUrl(QStringLiteral("/")));
    const auto root = MivFileUtils::volumeForURL(plat::Path::toFileQUrl(QStringLiteral("/")));
    ASSERT_TRUE(root);
    // Compares the pointers: both lookups must hand out the same volume object, not two with equal
    // values.
    EXPECT_EQ(root, listed);
    EXPECT_TRUE(root->isRoot());
    EXPECT_TRUE(root->isLocal());
    EXPECT_EQ(root->type(), MivVolume::RootFileSystem);
    EXPECT_EQ(root->name(), QStringLiteral("/"));
    EXPECT_EQ(root->device(), systemtest::RecordedSystem::rootDevice());
    EXPECT_EQ(root->fileSystemType(), QStringLiteral("ext4"));
    EXPECT_EQ(root->diskID(), QStringLiteral("sda2"));
    EXPECT_EQ(root->volumeUUID(), QStringLiteral("5b7c2a64-aaaa-4c33-9c55-0a1b2c3d4e5f"));
    const auto sizes = plat::FileSystemStatus::read(QStringLiteral("/"));
    ASSERT_TRUE(sizes);
    // The total stays the same between the two reads; the free space could be changed by other
    // processes in the meantime.
    EXPECT_EQ(root->totalSize(), sizes->totalSize);
    EXPECT_GT(root->totalSize(), 0);

    // A folder of the root's file system, a file in it, and a link to it,
    // where the temporary folder is on that file system.
    QTemporaryDir dir;
    if (dir.isValid() && systemtest::RecordedSystem::deviceOf(dir.path()) == root->device()) {
        QFile file(dir.filePath(QStringLiteral("file")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.close();
        // The link points back to the folder it lies in, so link/file is the same file reached
        // through a link in the middle of its path.
        ASSERT_TRUE(QFile::link(dir.path(), dir.filePath(QStringLiteral("link"))));
        for (const QString& path : {dir.path(), file.fileName(), dir.filePath(QStringLiteral("link/file"))})
            EXPECT_EQ(MivFileUtils::volumeForURL(plat::Path::toFileQUrl(path)), root) << path.toStdString();
    }
}

// Without a mount table (no /proc in a fresh root) the root file system is
// still there, and paths still find it.
TEST(ChrootVolumesTest, UnreadableTableStillGivesTheRootFileSystem)
{
    factorytest::FactoryEnvironment factory;
    systemtest::RecordedSystem system;
    // Removed before the first list is made, so no volume read from the table can answer below.
    ASSERT_TRUE(QFile::remove(system.root() + QStringLiteral("/proc/self/mountinfo")));
    const QList<MivFileDataPtr> items = MivFileUtils::driveVolumes(true);
    ASSERT_EQ(items.size(), 1);
    EXPECT_EQ(items.first()->sourcePath(), QStringLiteral("/"));
    const auto root = MivFileUtils::volumeForURL(plat::Path::toFileQUrl(QStringLiteral("/")));
    ASSERT_TRUE(root);
    EXPECT_EQ(root->type(), MivVolume::RootFileSystem);
    EXPECT_EQ(root->device(), systemtest::RecordedSystem::rootDevice());
}

// Real system: the sizes of "/" are what df reports for it; on a private
// tmpfs (nobody else writes there) all three sizes are.
TEST(VolumeSizesTest, SizesEqualDf)
{
    // Drops volumes that an earlier test may have left from a recording, since the real system is
    // asked here.
    MivFileUtils::resetVolumesForTesting();
    // Takes the second line of df's output, below the headings, and squeezes its padding: "1048576
    // 4096 1044480" gives these three numbers as total, used and available bytes. Missing fields
    // become 0.
    auto dfSizes = [](const QString& path) {
        const MivSystemCommand df = MivSystemCommand::run(QStringLiteral("df"), {QStringLiteral("-B1"), QStringLiteral("--output=size,used,avail"), path});
        EXPECT_TRUE(df.succeeded) << df.output.toStdString();
        const QStringList fields = df.output.split(QLatin1Char('\n')).value(1).simplified().split(QLatin1Char(' '));
        return std::array<qint64, 3>{fields.value(0).toLongLong(), fields.value(1).toLongLong(), fields.value(2).toLongLong()};
    };
    // Found straight after the reset, without a call of driveVolumes, which driveVolumeDescription
    // would need.
    const auto root = MivFileUtils::volumeForURL(plat::Path::toFileQUrl(QStringLiteral("/")));
    ASSERT_TRUE(root);
    EXPECT_TRUE(root->isRoot());
    EXPECT_EQ(root->type(), MivVolume::RootFileSystem);
    EXPECT_EQ(root->totalSize(), dfSizes(QStringLiteral("/"))[0]);

    QTemporaryDir dir;
    // Declared after the folder and so destroyed before it: the mount has to go before its folder
    // can be removed.
    mivtest::ScopedTmpfs tmpfsMount(dir.path());
    if (!tmpfsMount.mounted())
        GTEST_SKIP() << tmpfsMount.whyNot();
    // The tmpfs was mounted after the root had been looked up, so the volumes have to be read
    // again.
    MivFileUtils::resetVolumesForTesting();
    const auto tmpfs = MivFileUtils::volumeForURL(plat::Path::toFileQUrl(dir.path()));
    ASSERT_TRUE(tmpfs);
    EXPECT_EQ(tmpfs->path(), dir.path());
    const auto df = dfSizes(dir.path());
    EXPECT_EQ(tmpfs->totalSize(), df[0]);
    // df counts as used what is not free, while its last column is the space open to ordinary
    // users. The two can differ on file systems that reserve blocks, which is why free and
    // available sizes are checked separately.
    EXPECT_EQ(tmpfs->totalSize() - tmpfs->freeSize(), df[1]);
    EXPECT_EQ(tmpfs->availableSize(), df[2]);
    EXPECT_EQ(tmpfs->totalSize(), 1024 * 1024);
    // The mount ends with this test, and its volume must not be handed to a later one.
    MivFileUtils::resetVolumesForTesting();
}

} // namespace
