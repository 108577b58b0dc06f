#pragma once

#include "FileData/Local/MivLocalFileAttributes.h"

#include <QByteArray>

#include <cstddef>
#include <memory>

// The status snapshots of one batch of listed entries, in one heap block.
// Every listed item keeps its snapshot, and alone each one took a heap
// chunk of 80 bytes (its count block and the allocator's header around
// 56); in a block it takes its 56. A snapshot handed out shares the
// block's count, so the block lives until the last of its snapshots goes:
// a batch's items are listed, kept and dropped together, and an item that
// reads its entry again takes a snapshot of its own.
//
// Each slot is filled once; different threads may fill different slots.
class MivStatusSnapshotBlock
{
public:
    explicit MivStatusSnapshotBlock(std::size_t count);

    // MivLocalFileAttributes::readAt into the slot; a slot past the block's
    // end gets a snapshot of its own.
    MivLocalFileAttributesPtr readAt(std::size_t slot, int folderFd, const QByteArray& nativePath, qsizetype nameOffset);

    std::size_t count() const { return _count; }

private:
    std::shared_ptr<MivLocalFileAttributes[]> _snapshots;
    std::size_t _count;
};
