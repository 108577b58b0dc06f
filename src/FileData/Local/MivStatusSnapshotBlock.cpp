/*
 * Allocates the whole array up front and fills it slot by slot, so one allocation serves a batch.
 */
#include "FileData/Local/MivStatusSnapshotBlock.h"

MivStatusSnapshotBlock::MivStatusSnapshotBlock(std::size_t count)
    : _snapshots(count > 0 ? std::make_shared<MivLocalFileAttributes[]>(count) : nullptr)
    , _count(count)
{
}

MivLocalFileAttributesPtr MivStatusSnapshotBlock::readAt(std::size_t slot, int folderFd, const QByteArray& nativePath,
                                                       qsizetype nameOffset)
{
    // With a count of 0 the array is null, and this test keeps it from being touched.
    if (slot >= _count)
        return MivLocalFileAttributes::readAt(folderFd, nativePath, nameOffset);
    MivLocalFileAttributes& snapshot = _snapshots[slot];
    snapshot.load(folderFd, nativePath, nameOffset);
    // Shares the block's count: no count block of its own.
    return MivLocalFileAttributesPtr(_snapshots, &snapshot);
}
