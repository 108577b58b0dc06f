#include "platform/FileSystemStatus.h"

#include "platform/Mutex.h"
#include "platform/Path.h"

#include <sys/vfs.h>

#include <cerrno>

#include <condition_variable>
#include <memory>
#include <thread>

namespace plat {

QString FileSystemStatus::typeName(quint64 magic)
{
    // The kinds a Debian machine mounts as disks, network shares and the
    // usual container and memory file systems. ext2 and ext3 share ext4's
    // number, and Debian mounts them with the ext4 driver.
    static const struct
    {
        quint64 magic;
        const char* name;
    } kinds[] = {
        {0xEF53, "ext4"},          {0x9123683E, "btrfs"},      {0x58465342, "xfs"},     {0xF2F52010, "f2fs"},
        {0x2FC12FC1, "zfs"},       {0x4D44, "vfat"},           {0x2011BAB0, "exfat"},   {0x5346544E, "ntfs"},
        {0x7366746E, "ntfs3"},     {0x9660, "iso9660"},        {0x15013346, "udf"},     {0x73717368, "squashfs"},
        {0x794C7630, "overlay"},   {0x01021994, "tmpfs"},      {0x858458F6, "ramfs"},   {0x6969, "nfs"},
        {0xFF534D42, "cifs"},      {0xFE534D42, "smb3"},       {0x01021997, "9p"},      {0x00C36400, "ceph"},
        {0x65735546, "fuse"},      {0x9FA0, "proc"},           {0x62656572, "sysfs"},   {0x1CD1, "devpts"},
    };
    for (const auto& kind : kinds) {
        if (kind.magic == magic)
            return QString::fromLatin1(kind.name);
    }
    return {};
}

std::optional<FileSystemStatus> FileSystemStatus::read(const QString& path)
{
    // statfs rather than statvfs: the same counts, and the kind as well.
    struct statfs info = {};
    int rc = 0;
    const QByteArray native = Path::toNative(path);
    do {
        rc = ::statfs(native.constData(), &info);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0)
        return std::nullopt;
    const auto fragment = qint64(info.f_frsize ? info.f_frsize : info.f_bsize);
    FileSystemStatus status;
    status.totalSize = fragment * qint64(info.f_blocks);
    status.freeSize = fragment * qint64(info.f_bfree);
    status.availableSize = fragment * qint64(info.f_bavail);
    // f_type is signed on some ABIs; the magic numbers are 32-bit.
    status.fileSystemType = typeName(quint64(quint32(info.f_type)));
    return status;
}

std::optional<FileSystemStatus> FileSystemStatus::readWithin(const QString& path, std::chrono::milliseconds timeout)
{
    // Shared with the reading thread, which may outlive this call.
    struct Pending
    {
        Mutex mutex;
        std::condition_variable done;
        bool finished MIV_GUARDED_BY(mutex) = false;
        std::optional<FileSystemStatus> result MIV_GUARDED_BY(mutex);
    };
    auto pending = std::make_shared<Pending>();
    try {
        // A thread of its own rather than a pool's: a hung statvfs would keep
        // a pool thread for good.
        std::thread([pending, path] {
            auto result = read(path);
            MutexLock lock(pending->mutex);
            pending->result = std::move(result);
            pending->finished = true;
            pending->done.notify_all();
        }).detach();
    } catch (const std::system_error&) {
        return std::nullopt;
    }
    MutexLock lock(pending->mutex);
    if (!pending->done.wait_for(lock.uniqueLock(), timeout, [&]() MIV_REQUIRES(pending->mutex) { return pending->finished; }))
        return std::nullopt;
    return pending->result;
}

} // namespace plat
