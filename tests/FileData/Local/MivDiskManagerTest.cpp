/*
 * Tests the disk manager without touching real disks. Disks come either from a recorded system
 * tree that refresh() reads, or from descriptions passed straight to diskChangedWithDescription().
 * Where a test unmounts, ejects, mounts or unlocks, FakeTools puts logging scripts first on PATH,
 * so the exact commands and their order can be compared. The answers arrive through handlers,
 * which the tests turn into futures and wait for. The last test covers the parsing of udev records
 * and device numbers that lies beneath the manager.
 */
#include "FileData/Local/MivDiskManager.h"

#include "FileData/Local/SystemFixture.h"
#include "FileData/MivErrorPresenter.h"
#include "FileData/ScopedEnv.h"
#include "platform/BlockDevices.h"
#include "platform/NotificationBus.h"
#include "support/TestThread.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <future>

#include <sys/sysmacros.h>

namespace {

// Derives the linked fields from the arguments: an empty parent makes a whole disk, and a mount
// point makes the disk mountable. The volume name is the ID in capitals, so "sdc2" is called
// "SDC2" in the error messages checked below.
MivDiskDescription description(const char* id, const char* parent, const char* mountPoint, bool ejectable = true)
{
    MivDiskDescription d;
    d.diskID = QString::fromLatin1(id);
    d.parentID = QString::fromLatin1(parent);
    d.whole = d.parentID.isEmpty();
    d.volumePath = QString::fromLatin1(mountPoint);
    d.mountable = !d.volumePath.isEmpty();
    d.ejectable = ejectable;
    d.volumeName = d.diskID.toUpper();
    return d;
}

// Keeps the order of the list, so comparisons with it also check how the manager sorts its disks.
QStringList ids(const QList<MivDiskPtr>& disks)
{
    QStringList list;
    for (const MivDiskPtr& disk : disks)
        list.append(disk->diskID());
    return list;
}

TEST(MivDiskManagerTest, RecordedMachineGivesItsDiskTree)
{
    systemtest::RecordedSystem system;
    const auto manager = MivDiskManager::create();
    manager->refresh();
    const QList<MivDiskPtr> disks = manager->disks();
    EXPECT_EQ(ids(disks), (QStringList{QStringLiteral("loop0"), QStringLiteral("sda"), QStringLiteral("sdb")}));
    const MivDiskPtr sda = manager->diskForDiskID(QStringLiteral("sda"));
    const MivDiskPtr sdb = manager->diskForDiskID(QStringLiteral("sdb"));
    const MivDiskPtr loop = manager->diskForDiskID(QStringLiteral("loop0"));
    ASSERT_TRUE(sda && sdb && loop);
    EXPECT_EQ(ids(sda->children()), (QStringList{QStringLiteral("sda2"), QStringLiteral("sda3")}));
    EXPECT_EQ(ids(sdb->children()), (QStringList{QStringLiteral("sdb1"), QStringLiteral("sdb2")}));
    EXPECT_EQ(sda->deviceName(), QStringLiteral("ATA Samsung SSD 860"));
    EXPECT_EQ(sdb->deviceName(), QStringLiteral("Kingston DataTraveler 3.0"));
    EXPECT_EQ(loop->deviceName(), QStringLiteral("debian.iso"));
    EXPECT_TRUE(loop->isDiskImage());
    EXPECT_EQ(loop->diskImage(), QStringLiteral("/home/user/Downloads/debian.iso"));
    // Asked of the whole disk, though the root file system lies on one of its partitions.
    EXPECT_TRUE(sda->containsStartupDisk());
    EXPECT_FALSE(sdb->containsStartupDisk());

    const MivDiskPtr stick = manager->diskForDiskID(QStringLiteral("sdb1"));
    EXPECT_EQ(stick->parent(), sdb);
    EXPECT_EQ(stick->name(), QStringLiteral("KINGSTON"));
    EXPECT_EQ(stick->volumePath(), QStringLiteral("/media/") + systemtest::RecordedSystem::userName() + QStringLiteral("/KINGSTON"));
    EXPECT_TRUE(stick->ejectable());
    EXPECT_FALSE(stick->encrypted());
    // The locked partition can be unlocked but not mounted, which is why unmountedDisks() stays
    // empty below although sdb2 has no mount point.
    const MivDiskPtr locked = manager->diskForDiskID(QStringLiteral("sdb2"));
    EXPECT_TRUE(locked->encrypted());
    EXPECT_TRUE(MivDiskManager::canUnlock(*locked));
    EXPECT_FALSE(locked->mounted());
    EXPECT_FALSE(locked->mountable()) << "a locked container holds no file system yet";
    EXPECT_TRUE(manager->unmountedDisks().isEmpty());
    EXPECT_FALSE(manager->diskForDiskID(QStringLiteral("ram0"))) << "an unreadable device number is no device";
}

// Inside a chroot "/" is no mount point: the partition that holds it is
// still mounted, at "/", and holds the root file system; it is never offered
// for mounting. A partition seen only through a bind mount of one of its
// folders is mounted there.
TEST(MivDiskManagerTest, ChrootKeepsTheRootsPartitionMounted)
{
    systemtest::RecordedSystem system("chroot");
    // Ties the recorded sda2 to the device number of the file system this test really runs on. If
    // the recording already uses that number for another device, two disks would answer to it, so
    // the test is skipped.
    if (!system.makeRootDisk(QStringLiteral("sda2")))
        GTEST_SKIP() << "the running root's device number is one the recording uses";
    const auto manager = MivDiskManager::create();
    manager->refresh();
    const MivDiskPtr sda2 = manager->diskForDiskID(QStringLiteral("sda2"));
    ASSERT_TRUE(sda2);
    EXPECT_EQ(sda2->volumePath(), QStringLiteral("/"));
    EXPECT_TRUE(sda2->mounted());
    EXPECT_TRUE(manager->diskForDiskID(QStringLiteral("sda"))->containsStartupDisk());
    // Both lookups by path must lead to the partition, and the second must return the very object
    // held in the tree, not an equal copy.
    EXPECT_EQ(manager->diskIDForPath(QStringLiteral("/")), QStringLiteral("sda2"));
    EXPECT_EQ(manager->diskForPath(QStringLiteral("/")), sda2);
    const QString home = QStringLiteral("/home/") + systemtest::RecordedSystem::userName();
    EXPECT_EQ(manager->diskForDiskID(QStringLiteral("sda3"))->volumePath(), home);
    EXPECT_EQ(manager->diskForDiskID(QStringLiteral("sdb1"))->volumePath(), home + QStringLiteral("/KINGSTON"));
    EXPECT_EQ(ids(manager->unmountedDisks()), QStringList{QStringLiteral("loop0")}) << "only the image is not mounted in here";
}

TEST(MivDiskManagerTest, PartitionsWaitForTheirDisk)
{
    const auto manager = MivDiskManager::create();
    int posted = 0;
    auto& center = plat::NotificationBus::defaultBus();
    // The bus is shared by the whole process and the callback writes to a local variable, so the
    // observer has to be removed before the test ends.
    const auto observer = center.addObserver(QString::fromLatin1(kSLDiskManagerUnmountedVolumesDidChangeNotification), nullptr,
                                             [&posted](const plat::Notification&) { ++posted; });
    // The partition arrives before its disk. The second argument of diskChangedWithDescription()
    // is the kind of event: 0 for an appearance, 1 for a disappearance, 2 for a change.
    MivDiskDescription early = description("sdx1", "sdx", "");
    manager->diskChangedWithDescription(early, 0);
    early.volumeName = QStringLiteral("SECOND");
    manager->diskChangedWithDescription(early, 0);
    // With its parent unknown the partition is held back: it is not listed as a disk of its own.
    EXPECT_TRUE(manager->disks().isEmpty());
    manager->diskChangedWithDescription(description("sdx", "", ""), 0);
    ASSERT_EQ(manager->disks().size(), 1);
    const QList<MivDiskPtr> children = manager->disks().first()->children();
    ASSERT_EQ(children.size(), 1);
    EXPECT_EQ(children.first()->name(), QStringLiteral("SECOND")) << "the later appearance replaces the kept one";
    // Three appearances, three notices, although the first two added nothing to the list.
    EXPECT_EQ(posted, 3);

    // A change of an unknown disk changes and posts nothing; a disappearance
    // of one still posts.
    manager->diskChangedWithDescription(description("sdq", "", ""), 2);
    EXPECT_EQ(posted, 3);
    manager->diskChangedWithDescription(description("sdq", "", ""), 1);
    EXPECT_EQ(posted, 4);
    // The partition leaves its parent's list of children, while the disk itself stays.
    manager->diskChangedWithDescription(description("sdx1", "sdx", ""), 1);
    EXPECT_TRUE(manager->disks().first()->children().isEmpty());
    center.removeObserver(observer);
}

// A share mounted or gone changes no disk, yet the drives change: one
// notice per refresh. A change of a disk posts through the disk alone.
TEST(MivDiskManagerTest, MountTableChangesWithoutADiskPostOnce)
{
    systemtest::RecordedSystem system;
    const auto manager = MivDiskManager::create();
    // Reads the recorded state before the observer exists, so the disks that appear here are not
    // counted.
    manager->refresh();
    int posted = 0;
    auto& center = plat::NotificationBus::defaultBus();
    const auto observer = center.addObserver(QString::fromLatin1(kSLDiskManagerUnmountedVolumesDidChangeNotification), nullptr,
                                             [&posted](const plat::Notification&) { ++posted; });
    const QString tablePath = system.root() + QStringLiteral("/proc/self/mountinfo");
    // Reads the whole table, closes it and opens it again truncated, so a shorter text leaves no
    // old lines at the end. The file closes when the lambda returns, before the refresh that has
    // to read it.
    const auto rewrite = [&](const std::function<QByteArray(QByteArray)>& change) {
        QFile table(tablePath);
        ASSERT_TRUE(table.open(QIODevice::ReadOnly));
        const QByteArray text = change(table.readAll());
        table.close();
        ASSERT_TRUE(table.open(QIODevice::WriteOnly | QIODevice::Truncate));
        table.write(text);
    };
    manager->refresh();
    EXPECT_EQ(posted, 0) << "nothing changed";

    // Device 0:52 is a network share and belongs to no block device, so the mount table is the
    // only thing that changes.
    rewrite([](QByteArray text) { return text + "61 27 0:52 / /mnt/other rw,relatime - cifs //nas.lan/Other rw\n"; });
    manager->refresh();
    EXPECT_EQ(posted, 1);
    // The table is compared with the one seen last: the share is still in it, but it is no longer
    // news.
    manager->refresh();
    EXPECT_EQ(posted, 1);

    // The stick's partition unmounted: its disk changes, and that is the one notice.
    rewrite([](QByteArray text) {
        // Drops just the stick's line; the share added above stays in, so the stick is the only
        // difference at the next refresh.
        QList<QByteArray> lines = text.split('\n');
        lines.removeIf([](const QByteArray& line) { return line.contains("KINGSTON"); });
        return lines.join('\n');
    });
    manager->refresh();
    // The table and a disk have both changed, yet the count goes from 1 to 2 and not to 3.
    EXPECT_EQ(posted, 2);
    EXPECT_TRUE(manager->diskForDiskID(QStringLiteral("sdb1"))->volumePath().isEmpty());
    center.removeObserver(observer);
}

// Stand-ins for udisksctl and umount, first on PATH: they log every call
// and fail for one device, so the tests see which tools ran, with what.
class FakeTools
{
public:
    // The old PATH stays behind the new folder, because the script itself needs basename and cat.
    explicit FakeTools(const QString& failingDevice)
        : m_path("PATH", (m_dir.path() + QStringLiteral(":") + qEnvironmentVariable("PATH")).toUtf8())
    {
        // One script serves as every tool and tells them apart by its own name. The call is logged
        // before anything can fail, and for "unlock" the standard input is saved. The device is
        // matched between spaces, so "/dev/sde" does not also match "/dev/sde1". After that umount
        // fails in any case with status 32, while the other tools succeed.
        const QString script = QStringLiteral(
                                   "#!/bin/sh\n"
                                   "printf '%s\\n' \"$(basename \"$0\") $*\" >> '%1/log'\n"
                                   "[ \"$1\" = unlock ] && cat > '%1/stdin'\n"
                                   "case \" $* \" in *' %2 '*) echo \"Error: target is busy\"; exit 1;; esac\n"
                                   "[ \"$(basename \"$0\")\" = umount ] && { echo 'umount: not mounted.'; exit 32; }\n"
                                   "exit 0\n")
                                   .arg(m_dir.path(), failingDevice);
        for (const char* tool : {"udisksctl", "umount", "losetup"}) {
            QFile file(m_dir.path() + QLatin1Char('/') + QLatin1String(tool));
            EXPECT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(script.toUtf8());
            file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
    }
    // One entry per call, in order, as the tool's name and its arguments; an empty list if no tool
    // has run.
    QStringList log() const
    {
        QFile file(m_dir.path() + QStringLiteral("/log"));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts) : QStringList();
    }
    QByteArray standardInput() const
    {
        QFile file(m_dir.path() + QStringLiteral("/stdin"));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

private:
    // Must stay above m_path, whose initializer uses the folder's path. Destruction runs the other
    // way, so PATH is restored before the folder is deleted.
    QTemporaryDir m_dir;
    mivtest::ScopedEnv m_path;
};

struct EjectResult
{
    bool success = false;
    MivDiskPtr failed;
    plat::Error error;
};

// Turns the handler's answer into a return value. The handler refers to the local promise, so this
// function must not return before it has run; a second call of the handler would throw, as a
// promise takes one value.
EjectResult unmountAndEject(const std::shared_ptr<MivDiskManager>& manager, const MivDiskPtr& disk)
{
    std::promise<EjectResult> done;
    manager->unmountAndMaybeEject(disk, [&done](bool success, const MivDiskPtr& failed, const plat::Error& error) {
        done.set_value({success, failed, error});
    });
    return mivtest::getBounded(done.get_future());
}

// One disk with three mounted partitions. The disk is announced first so that its partitions can
// join it at once.
std::shared_ptr<MivDiskManager> managerWithDisk()
{
    const auto manager = MivDiskManager::create();
    manager->diskChangedWithDescription(description("sdc", "", ""), 0);
    manager->diskChangedWithDescription(description("sdc1", "sdc", "/media/x/one"), 0);
    manager->diskChangedWithDescription(description("sdc2", "sdc", "/media/x/two"), 0);
    manager->diskChangedWithDescription(description("sdc3", "sdc", "/media/x/three"), 0);
    return manager;
}

TEST(MivDiskManagerTest, EjectorStopsAtTheFirstFailure)
{
    // sdc1 unmounts, then sdc2 fails.
    FakeTools tools(QStringLiteral("/dev/sdc2"));
    const auto manager = managerWithDisk();
    const EjectResult result = unmountAndEject(manager, manager->diskForDiskID(QStringLiteral("sdc")));
    EXPECT_FALSE(result.success);
    ASSERT_TRUE(result.failed);
    EXPECT_EQ(result.failed->diskID(), QStringLiteral("sdc2"));
    EXPECT_EQ(result.error.domain(), QString::fromLatin1(MivFileOperationErrorDomain));
    EXPECT_EQ(result.error.code(), -100);
    EXPECT_TRUE(result.error.localizedDescription().startsWith(QStringLiteral("Failed to unmount SDC2."))) << result.error.localizedDescription().toStdString();
    // The failed unmount is tried once more with umount on the mount point, which fails here as
    // well. After that sdc3 is not touched and the disk is not powered off.
    EXPECT_EQ(tools.log(), (QStringList{
                               QStringLiteral("udisksctl unmount --no-user-interaction -b /dev/sdc1"),
                               QStringLiteral("udisksctl unmount --no-user-interaction -b /dev/sdc2"),
                               QStringLiteral("umount /media/x/two"),
                           }));
}

TEST(MivDiskManagerTest, LastMountedPartitionTakesItsDiskAlong)
{
    // No command has "none" as an argument, so udisksctl succeeds for every device.
    FakeTools tools(QStringLiteral("none"));
    const auto manager = managerWithDisk();
    // One of several mounted partitions: that one alone.
    EXPECT_TRUE(unmountAndEject(manager, manager->diskForDiskID(QStringLiteral("sdc1"))).success);
    // sdc2 and sdc3 are still mounted, so there is no power-off of sdc.
    EXPECT_EQ(tools.log(), QStringList{QStringLiteral("udisksctl unmount --no-user-interaction -b /dev/sdc1")});

    // The only mounted partition: it is unmounted and the disk ejected.
    const auto single = MivDiskManager::create();
    single->diskChangedWithDescription(description("sdd", "", ""), 0);
    single->diskChangedWithDescription(description("sdd1", "sdd", "/media/x/only"), 0);
    // This partition has no mount point and so does not keep the disk from being ejected.
    single->diskChangedWithDescription(description("sdd2", "sdd", ""), 0);
    const EjectResult result = unmountAndEject(single, single->diskForDiskID(QStringLiteral("sdd1")));
    EXPECT_TRUE(result.success);
    EXPECT_FALSE(result.failed);
    // Both managers write to the same log; mid(1) skips the line left by sdc1.
    EXPECT_EQ(tools.log().mid(1), (QStringList{
                                      QStringLiteral("udisksctl unmount --no-user-interaction -b /dev/sdd1"),
                                      QStringLiteral("udisksctl power-off --no-user-interaction -b /dev/sdd"),
                                  }));
}

// A loop device mounted with "-o loop" detaches itself on unmount, so the
// tools that would detach it fail: that is the image ejected, not a failure.
// One still bound is a failure.
TEST(MivDiskManagerTest, AnImageTheKernelAlreadyLetGoOfCountsAsEjected)
{
    // Supplies a system tree in which loop0 has its "loop" folder, the sign that an image is still
    // bound to it.
    systemtest::RecordedSystem system;
    FakeTools tools(QStringLiteral("/dev/loop0"));
    const auto manager = MivDiskManager::create();
    MivDiskDescription image = description("loop0", "", "");
    image.diskImage = QStringLiteral("/home/user/disk.img");
    manager->diskChangedWithDescription(image, 0);
    const MivDiskPtr disk = manager->diskForDiskID(QStringLiteral("loop0"));
    ASSERT_TRUE(disk && disk->isDiskImage());

    // Callable twice, since the same disk is ejected before and after its image is let go.
    const auto eject = [&] {
        std::promise<std::pair<bool, plat::Error>> done;
        manager->ejectDisk(disk, [&done](bool success, const plat::Error& error) { done.set_value({success, error}); });
        return mivtest::getBounded(done.get_future());
    };
    const auto stillBound = eject();
    EXPECT_FALSE(stillBound.first);
    EXPECT_TRUE(stillBound.second.localizedDescription().startsWith(QStringLiteral("Failed to eject"))) << stillBound.second.localizedDescription().toStdString();

    // Without this folder loop0 counts as released. The tools go on failing as before, so it alone
    // turns the second answer into a success.
    ASSERT_TRUE(QDir(system.root() + QStringLiteral("/sys/class/block/loop0/loop")).removeRecursively());
    const auto released = eject();
    EXPECT_TRUE(released.first) << released.second.localizedDescription().toStdString();
    // Two ejections, two calls of losetup: the tool is tried even when the image has already gone.
    EXPECT_EQ(tools.log().filter(QStringLiteral("losetup")).size(), 2);
}

// Every request is answered: a disk that is not mounted, and a failing
// eject, each reach the handler with false.
TEST(MivDiskManagerTest, HandlersAreCalledOnEveryFailure)
{
    // Matches the whole disk but not its partitions: unmounting sde1 works, and the power-off of
    // sde after it fails.
    FakeTools tools(QStringLiteral("/dev/sde"));
    const auto manager = MivDiskManager::create();
    manager->diskChangedWithDescription(description("sde", "", ""), 0);
    manager->diskChangedWithDescription(description("sde1", "sde", "/media/x/e"), 0);
    manager->diskChangedWithDescription(description("sde2", "sde", ""), 0);

    // sde2 has no mount point, so the request fails and names sde2 itself as the disk at fault.
    const EjectResult notMounted = unmountAndEject(manager, manager->diskForDiskID(QStringLiteral("sde2")));
    EXPECT_FALSE(notMounted.success);
    EXPECT_EQ(notMounted.failed, manager->diskForDiskID(QStringLiteral("sde2")));
    EXPECT_EQ(notMounted.error.code(), -100);

    const EjectResult ejectFails = unmountAndEject(manager, manager->diskForDiskID(QStringLiteral("sde1")));
    EXPECT_FALSE(ejectFails.success);
    // The request was for sde1, but the step that failed was the ejection of its disk, so the
    // handler is given the parent.
    EXPECT_EQ(ejectFails.failed, manager->diskForDiskID(QStringLiteral("sde")));
    EXPECT_TRUE(ejectFails.error.localizedDescription().startsWith(QStringLiteral("Failed to eject SDE.")));

    // Even a null disk gets an answer; if it did not, the wait for the future would never be
    // satisfied.
    const EjectResult noDisk = unmountAndEject(manager, nullptr);
    EXPECT_FALSE(noDisk.success);
    EXPECT_EQ(noDisk.error.code(), -100);
}

TEST(MivDiskManagerTest, MountAnswersWithTheToolsVerdict)
{
    FakeTools tools(QStringLiteral("/dev/sdh1"));
    const auto manager = MivDiskManager::create();
    // Neither disk has a mount point, so the description says "not mountable"; mount() still runs
    // the tool and leaves the verdict to it.
    manager->diskChangedWithDescription(description("sdg1", "", ""), 0);
    manager->diskChangedWithDescription(description("sdh1", "", ""), 0);
    for (const char* id : {"sdg1", "sdh1"}) {
        std::promise<std::pair<bool, plat::Error>> done;
        manager->mount(manager->diskForDiskID(QString::fromLatin1(id)),
                       [&done](bool success, const plat::Error& error) { done.set_value({success, error}); });
        const auto [success, error] = mivtest::getBounded(done.get_future());
        EXPECT_EQ(success, QByteArray(id) == "sdg1") << id;
        if (!success) {
            EXPECT_TRUE(error.localizedDescription().startsWith(QStringLiteral("Failed to mount sdh1")));
        }
    }
    // One call per disk: unlike a failed unmount, a failed mount is not tried again with a second
    // tool.
    EXPECT_EQ(tools.log(), (QStringList{QStringLiteral("udisksctl mount --no-user-interaction -b /dev/sdg1"),
                                        QStringLiteral("udisksctl mount --no-user-interaction -b /dev/sdh1")}));
}

// The passphrase reaches the tool on its standard input, never on its
// command line, where every user of the machine could read it.
TEST(MivDiskManagerTest, UnlockPassesThePassphraseOnStandardInput)
{
    FakeTools tools(QStringLiteral("none"));
    const auto manager = MivDiskManager::create();
    MivDiskDescription locked = description("sdf", "", "");
    // The kind and usage that mark a LUKS container; its contents stay unreadable until it is
    // unlocked.
    locked.volumeKind = QStringLiteral("crypto_LUKS");
    locked.volumeUsage = QStringLiteral("crypto");
    manager->diskChangedWithDescription(locked, 0);
    // The space, the semicolon and the $( ) would be changed or run if the text ever passed
    // through a shell.
    const QByteArray passphrase("s3cret pass; $(touch x)");
    std::promise<bool> done;
    manager->unlockDisk(manager->diskForDiskID(QStringLiteral("sdf")), passphrase, [&done](bool success, const QString&) { done.set_value(success); });
    EXPECT_TRUE(mivtest::getBounded(done.get_future()));
    // Compared byte for byte, so a newline added at the end would fail as well.
    EXPECT_EQ(tools.standardInput(), passphrase);
    const QStringList log = tools.log();
    ASSERT_EQ(log.size(), 1);
    // The tool is told to take its key from /dev/stdin, so the command line names a source and not
    // the secret.
    EXPECT_EQ(log.first(), QStringLiteral("udisksctl unlock --no-user-interaction -b /dev/sdf --key-file /dev/stdin"));
    EXPECT_FALSE(log.first().contains(QStringLiteral("s3cret")));
}

TEST(BlockDevicesTest, UdevRecordsAndDeviceNumbers)
{
    // Only the "E:" lines are properties. They are split at the first "=", so a value may contain
    // another one. The line without a name and the one without "=" are dropped, while an empty
    // value is kept, which leaves two properties.
    const auto properties = plat::BlockDevices::parseUdevRecord("S:disk/by-label/X\nE:ID_FS_LABEL=My Disk=1\nE:=novalue\nE:BROKEN\nE:ID_FS_TYPE=\nG:systemd\n");
    EXPECT_EQ(properties.value(QStringLiteral("ID_FS_LABEL")), QStringLiteral("My Disk=1"));
    EXPECT_TRUE(properties.contains(QStringLiteral("ID_FS_TYPE")));
    EXPECT_EQ(properties.size(), 2);
    dev_t device = 0;
    // The newline at the end is accepted, as files in /sys end with one.
    EXPECT_TRUE(plat::BlockDevices::parseDeviceNumber("259:3\n", &device));
    EXPECT_EQ(major(device), 259u);
    EXPECT_EQ(minor(device), 3u);
    // Each of these lacks a number, lacks the colon, or has something other than a plain unsigned
    // number beside it.
    for (const char* bad : {"", ":", "8:", ":1", "8-1", "a:b", "-1:2"})
        EXPECT_FALSE(plat::BlockDevices::parseDeviceNumber(bad, &device)) << bad;
}

} // namespace
