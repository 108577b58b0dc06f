#include "platform/MountTable.h"

#include "platform/Error.h"
#include "platform/FileSystemStatus.h"
#include "platform/Path.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>

#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace {

using plat::MountTable;

bool holdsPath(const QString& mountPoint, const QString& path)
{
    return mountPoint == QLatin1String("/") || path == mountPoint || path.startsWith(mountPoint + QLatin1Char('/'));
}

TEST(MountTableTest, ReadsFieldsAroundOptionalTags)
{
    const QByteArray text = "36 35 98:0 /mnt1 /mnt/parent\\040dir rw,noatime master:1 shared:7 - ext3 /dev/root rw,errors=continue\n"
                            "50 27 0:45 / /mnt/nfs rw,relatime - nfs4 server:/export rw,vers=4.2,port=2049\n";
    const auto entries = MountTable::parse(text);
    ASSERT_EQ(entries.size(), 2);
    const plat::MountEntry& first = entries[0];
    EXPECT_EQ(first.mountId, 36);
    EXPECT_EQ(first.parentId, 35);
    EXPECT_EQ(first.device, makedev(98, 0));
    EXPECT_EQ(first.root, QStringLiteral("/mnt1"));
    EXPECT_EQ(first.mountPoint, QStringLiteral("/mnt/parent dir"));
    EXPECT_EQ(first.options, QStringLiteral("rw,noatime"));
    EXPECT_EQ(first.fsType, QStringLiteral("ext3"));
    EXPECT_EQ(first.source, QStringLiteral("/dev/root"));
    EXPECT_EQ(first.superOptions, QStringLiteral("rw,errors=continue"));
    EXPECT_EQ(MountTable::option(entries[1].superOptions, QLatin1StringView("port")), QStringLiteral("2049"));
    EXPECT_TRUE(MountTable::option(entries[1].superOptions, QLatin1StringView("vers=4")).isNull());
    EXPECT_TRUE(MountTable::option(entries[1].superOptions, QLatin1StringView("rsize")).isNull());
}

TEST(MountTableTest, MalformedLinesAreSkipped)
{
    const QByteArray text = "\n"
                            "garbage\n"
                            "1 2 8:1 / /a rw - ext4\n"             // no source
                            "1 2 8:1 / /a rw ext4 /dev/sda1 rw\n"  // no separator
                            "x 2 8:1 / /a rw - ext4 /dev/sda1 rw\n"
                            "1 2 81 / /a rw - ext4 /dev/sda1 rw\n"
                            "1 2 8:1 / relative rw - ext4 /dev/sda1 rw\n"
                            "1 2 8:1 / /ok rw - ext4 /dev/sda1\n"; // no super options: still a mount
    const auto entries = MountTable::parse(text);
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries[0].mountPoint, QStringLiteral("/ok"));
    EXPECT_TRUE(entries[0].superOptions.isEmpty());
}

TEST(MountTableTest, EscapesKeepEveryByte)
{
    struct Case
    {
        QByteArray field;
        QByteArray bytes;
    } cases[] = {
        {"/a\\040b", "/a b"},   {"/tab\\011x", "/tab\tx"}, {"/nl\\012", "/nl\n"},
        {"/back\\134slash", "/back\\slash"},              {"/raw\\377", "/raw\xff"},
        {"/short\\04", "/short\\04"},                      {"/notoctal\\089", "/notoctal\\089"},
        {"/end\\", "/end\\"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(plat::Path::toNative(MountTable::unescapeField(c.field)), c.bytes) << c.field.constData();
}

// The running system's table, whatever its layout: "/" need not be a mount
// point in it (a chroot, some containers), yet "/" and any folder still
// have a mount that holds them.
TEST(MountTableTest, ReadsTheRunningSystemsTable)
{
    plat::Error error;
    const auto entries = MountTable::read(QStringLiteral("/proc"), &error);
    ASSERT_TRUE(entries.has_value()) << error.localizedDescription().toStdString();
    const auto root = MountTable::entryForPath(*entries, QStringLiteral("/"));
    ASSERT_TRUE(root.has_value());
    EXPECT_EQ(root->mountPoint, QStringLiteral("/"));
    QTemporaryDir dir;
    const auto folder = MountTable::entryForPath(*entries, dir.path());
    ASSERT_TRUE(folder.has_value());
    EXPECT_TRUE(holdsPath(folder->mountPoint, plat::Path::realPath(dir.path()))) << folder->mountPoint.toStdString();

    QList<plat::MountEntry> withRoot = *entries;
    MountTable::addRootIfMissing(&withRoot);
    EXPECT_TRUE(std::any_of(withRoot.cbegin(), withRoot.cend(), [](const plat::MountEntry& e) { return e.mountPoint == QLatin1String("/"); }));

    EXPECT_FALSE(MountTable::read(QStringLiteral("/nonexistent-proc"), &error).has_value());
    EXPECT_FALSE(error.isNull());
}

// A recorded table: "/" and /home on two partitions, a stick mounted inside
// /home, bind mounts of a folder of each partition, a tmpfs stacked on a
// mount, and a sibling whose name starts like that mount's.
TEST(MountTableTest, PathsFindTheirMountByDeviceAndDeepestMountPoint)
{
    const QByteArray text = "20 1 8:2 / / rw - ext4 /dev/sda2 rw\n"
                            "21 20 8:3 / /home rw - ext4 /dev/sda3 rw\n"
                            "22 21 8:17 / /home/u/usb rw - vfat /dev/sdb1 rw\n"
                            "23 20 8:2 /srv /srv rw - ext4 /dev/sda2 rw\n"
                            "24 20 8:3 /u/data /data rw - ext4 /dev/sda3 rw\n"
                            "25 20 8:17 / /mnt/x rw - vfat /dev/sdb1 rw\n"
                            "26 25 0:50 / /mnt/x rw - tmpfs tmpfs rw\n"
                            "27 20 0:51 / /mnt/xy rw - tmpfs tmpfs rw\n";
    const QList<plat::MountEntry> entries = MountTable::parse(text);
    ASSERT_EQ(entries.size(), 8);
    QList<plat::MountEntry> withoutRoot = entries;
    withoutRoot.removeFirst();
    struct Case
    {
        const char* path;
        dev_t device;
        int mountId; // -1: none
        bool withRoot;
    } cases[] = {
        {"/", makedev(8, 2), 20, true},
        {"/etc/passwd", makedev(8, 2), 20, true},
        {"/home", makedev(8, 3), 21, true},
        {"/home/u/doc", makedev(8, 3), 21, true},
        {"/home/u/usb", makedev(8, 17), 22, true},       // nested mount
        {"/home/u/usb/a/b", makedev(8, 17), 22, true},
        {"/home/u/usbx", makedev(8, 3), 21, true},       // only a name's start in common
        {"/srv/www", makedev(8, 2), 23, true},          // bind mount of the root's partition
        {"/data/f", makedev(8, 3), 24, true},           // bind mount of another partition under "/"
        {"/mnt/x/f", makedev(0, 50), 26, true},         // the mount on top
        {"/mnt/x/f", makedev(8, 17), 25, true},         // the one below it, by device
        {"/mnt/xy/f", makedev(0, 51), 27, true},
        {"/mnt/xy/f", makedev(0, 50), -1, true},        // /mnt/x does not hold /mnt/xy
        {"/etc", makedev(0, 99), -1, true},             // a device no mount has
        {"/etc", makedev(8, 2), -1, false},             // no "/" in the table
        {"/srv/www", makedev(8, 2), 23, false},
        {"/home/u/usb/a", makedev(8, 17), 22, false},
    };
    for (const Case& c : cases) {
        const QList<plat::MountEntry>& table = c.withRoot ? entries : withoutRoot;
        const qsizetype index = MountTable::indexForPath(table, QString::fromLatin1(c.path), c.device);
        EXPECT_EQ(index < 0 ? -1 : table[index].mountId, c.mountId) << c.path << " on " << major(c.device) << ':' << minor(c.device);
    }
}

// Real folders under a table that lacks "/": a path under a bind mount of
// its own file system answers that mount (through links and for files); a
// path no mount holds answers its own file system, mounted at the highest
// folder above it on its device, with what another mount of that device
// knows about it; where the table has a mount exactly there (a btrfs
// subvolume, whose files report a device the table does not show), that
// mount answers.
TEST(MountTableTest, PathsOutsideTheTableAnswerTheirOwnFileSystem)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString top = plat::Path::realPath(dir.path());
    struct stat info = {};
    ASSERT_EQ(::stat(plat::Path::toNative(top).constData(), &info), 0);
    const QByteArray device = QByteArray::number(major(info.st_dev)) + ':' + QByteArray::number(minor(info.st_dev));
    ASSERT_TRUE(QDir().mkpath(top + QStringLiteral("/bind/inner")));
    ASSERT_TRUE(QDir().mkpath(top + QStringLiteral("/bind/other")));
    ASSERT_TRUE(QDir().mkpath(top + QStringLiteral("/elsewhere")));
    QFile file(top + QStringLiteral("/bind/inner/file"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    ASSERT_TRUE(QFile::link(top + QStringLiteral("/bind/inner"), top + QStringLiteral("/link")));

    const QByteArray native = plat::Path::toNative(top);
    const QList<plat::MountEntry> entries = MountTable::parse(
        "30 1 " + device + " /exported " + native + "/bind rw,relatime - ext4 /dev/fixture rw,errors=remount-ro\n"
        "31 30 0:999 / " + native + "/bind/other rw - tmpfs tmpfs rw\n");
    ASSERT_EQ(entries.size(), 2);

    for (const char* below : {"/bind/inner/file", "/bind/other", "/link/file", "/bind"}) {
        qsizetype index = -2;
        const auto entry = MountTable::entryForPath(entries, top + QLatin1String(below), &index);
        ASSERT_TRUE(entry.has_value()) << below;
        EXPECT_EQ(entry->mountId, 30) << below;
        EXPECT_EQ(index, 0) << below;
    }

    qsizetype index = -2;
    const QString elsewhere = top + QStringLiteral("/elsewhere");
    const auto own = MountTable::entryForPath(entries, elsewhere, &index);
    ASSERT_TRUE(own.has_value());
    EXPECT_EQ(index, -1);
    EXPECT_EQ(own->mountId, -1);
    EXPECT_EQ(own->device, info.st_dev);
    EXPECT_EQ(own->fsType, QStringLiteral("ext4"));
    EXPECT_EQ(own->source, QStringLiteral("/dev/fixture"));
    ASSERT_TRUE(holdsPath(own->mountPoint, elsewhere)) << own->mountPoint.toStdString();
    if (own->mountPoint != QLatin1String("/")) {
        // The folder above the mount point is on another file system.
        struct stat above = {};
        const QString parent = own->mountPoint.section(QLatin1Char('/'), 0, -2);
        ASSERT_EQ(::stat(plat::Path::toNative(parent.isEmpty() ? QStringLiteral("/") : parent).constData(), &above), 0);
        EXPECT_NE(above.st_dev, info.st_dev);
    }

    // Nothing else mounts that device: statfs names the kind.
    const auto bare = MountTable::entryForPath({}, elsewhere);
    ASSERT_TRUE(bare.has_value());
    EXPECT_EQ(bare->mountPoint, own->mountPoint);
    EXPECT_EQ(bare->fsType, plat::FileSystemStatus::read(elsewhere)->fileSystemType);
    EXPECT_TRUE(bare->source.isEmpty());

    // A mount recorded exactly there under another device number.
    const QList<plat::MountEntry> subvolume = MountTable::parse(
        "40 1 0:998 /@home " + plat::Path::toNative(own->mountPoint) + " rw - btrfs /dev/nvme0n1p2 rw,subvol=/@home\n");
    ASSERT_EQ(subvolume.size(), 1);
    const auto found = MountTable::entryForPath(subvolume, elsewhere, &index);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->mountId, 40);
    EXPECT_EQ(index, 0);

    plat::Error error;
    EXPECT_FALSE(MountTable::entryForPath(entries, top + QStringLiteral("/missing"), &index, &error).has_value());
    EXPECT_FALSE(error.isNull());
}

// A table without "/" gets one for the running root in front, described by
// another mount of the same file system where there is one; a table with
// "/" is left alone.
TEST(MountTableTest, RootIsAddedWhereTheTableHasNone)
{
    struct stat info = {};
    ASSERT_EQ(::stat("/", &info), 0);
    const QByteArray device = QByteArray::number(major(info.st_dev)) + ':' + QByteArray::number(minor(info.st_dev));
    QList<plat::MountEntry> entries = MountTable::parse("701 700 0:20 / /proc rw - proc proc rw\n"
                                                        "705 700 " + device + " /srv/shared /srv/shared rw - ext4 /dev/sda2 rw\n");
    ASSERT_EQ(entries.size(), 2);
    EXPECT_TRUE(MountTable::addRootIfMissing(&entries));
    ASSERT_EQ(entries.size(), 3);
    const plat::MountEntry& root = entries.first();
    EXPECT_EQ(root.mountPoint, QStringLiteral("/"));
    EXPECT_EQ(root.device, info.st_dev);
    EXPECT_EQ(root.mountId, -1);
    EXPECT_EQ(root.fsType, QStringLiteral("ext4"));
    EXPECT_EQ(root.source, QStringLiteral("/dev/sda2"));
    EXPECT_TRUE(root.root.isEmpty()) << "which folder of the file system is the root is not known";
    EXPECT_FALSE(MountTable::addRootIfMissing(&entries));
    EXPECT_EQ(entries.size(), 3);
    EXPECT_EQ(MountTable::indexForPath(entries, QStringLiteral("/etc"), info.st_dev), 0);
}

} // namespace
