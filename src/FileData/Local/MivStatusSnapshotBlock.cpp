#include "FileData/Local/MivStatusSnapshotBlock.h"

MivStatusSnapshotBlock::MivStatusSnapshotBlock(std::size_t count)
    : _snapshots(count > 0 ? std::make_shared<MivOsxFileAttributes[]>(count) : nullptr)
    , _count(count)
{
}

MivOsxFileAttributesPtr MivStatusSnapshotBlock::readAt(std::size_t slot, int folderFd, const QByteArray& nativePath,
                                                       qsizetype nameOffset)
{
    if (slot >= _count)
        return MivOsxFileAttributes::readAt(folderFd, nativePath, nameOffset);
    MivOsxFileAttributes& snapshot = _snapshots[slot];
    snapshot.load(folderFd, nativePath, nameOffset);
    // Shares the block's count: no count block of its own.
    return MivOsxFileAttributesPtr(_snapshots, &snapshot);
}
