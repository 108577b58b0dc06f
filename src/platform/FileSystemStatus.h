#pragma once

#include <QString>
#include <QtGlobal>

#include <chrono>
#include <optional>

namespace plat {

// What statfs reports for a mounted file system: the sizes in bytes, the way
// "df -B1" computes them (fragment size times the block counts), and the
// kind of file system.
struct FileSystemStatus
{
    qint64 totalSize = 0;
    qint64 freeSize = 0;      // free blocks, including those kept for the superuser
    qint64 availableSize = 0; // free blocks an unprivileged user may take
    // The mount table's name for the kind ("ext4", "btrfs", "nfs", "fuse",
    // …) when its magic number is a known one; empty otherwise. For a file
    // system the mount table does not show, this is all there is to go by.
    QString fileSystemType;

    // statfs of the path on the calling thread; nullopt when it fails.
    static std::optional<FileSystemStatus> read(const QString& path);
    // The same with a deadline: the call runs on a thread of its own, and
    // the caller stops waiting after the timeout. A network server that no
    // longer answers then blocks only that thread, never the caller; the
    // thread ends whenever the kernel gives up.
    static std::optional<FileSystemStatus> readWithin(const QString& path, std::chrono::milliseconds timeout);
    // The name of a statfs magic number; empty for one not in the table.
    static QString typeName(quint64 magic);
};

} // namespace plat
