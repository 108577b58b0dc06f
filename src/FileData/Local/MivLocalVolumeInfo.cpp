/*
 * Takes a snapshot of a file system's total and available bytes; an empty path or a failed read
 * leaves the values held before.
 */
#include "FileData/Local/MivLocalVolumeInfo.h"

#include "platform/FileSystemStatus.h"

MivLocalVolumeInfo::MivLocalVolumeInfo(const QString& path) { calculate(path); }

void MivLocalVolumeInfo::calculate(const QString& path)
{
    if (path.isEmpty())
        return;
    const auto status = plat::FileSystemStatus::read(path);
    if (!status)
        return;
    _fileSystemFreeSize = status->availableSize;
    _fileSystemSize = status->totalSize;
    _fileSystemAvailableSize = _fileSystemFreeSize;
}
