#pragma once

#include "FileData/MivFileDataTypes.h"
#include "app/panel/MivFilesKeyedRows.h"
#include "app/panel/MivFilesSorter.h"
#include "platform/ByteArena.h"
#include "platform/Mutex.h"

#include <QList>

#include <span>
#include <vector>

// Keys a panel's rows while the listing hands out its children, on the
// listing's own workers, so that the sort after the listing compares bytes
// only. Give callback() to the listing; take the rows with rowsFor().
//
// Keys go straight into arenas (one per stripe, joined at the end): no
// key of a row is a heap string of its own.
class MivFilesRowCollector
{
public:
    explicit MivFilesRowCollector(MivFilesSorter sorter);

    // Thread-safe; the listing calls it once per child.
    MivFileCallback callback();

    // Rows for the items the listing answered. When the callback saw exactly
    // those items its rows are used; otherwise (a back end that calls it for
    // other items or not at all) the rows are keyed again here. Asked twice
    // for the same items, it answers the same rows.
    MivFilesKeyedRowsPtr rowsFor(std::span<const MivFileDataPtr> listed);
    MivFilesKeyedRowsPtr rowsFor(const QList<MivFileDataPtr>& listed);

    // Takes the rows another panel's collector made for a listing this
    // panel joined, when they were keyed for this collector's order; false
    // (nothing taken) otherwise. rowsFor() then answers them for those items.
    bool adopt(const MivFilesKeyedRowsPtr& keyed);

    const MivFilesSorter& sorter() const { return _sorter; }

private:
    // The listing's workers append side by side: one buffer per stripe,
    // chosen by thread, so they rarely wait for each other. Rows go in
    // blocks that never move once made, as a vector's would under the lock.
    struct Stripe
    {
        plat::Mutex lock;
        std::vector<std::vector<MivFilesSorter::Row, plat::PageAllocator<MivFilesSorter::Row>>> blocks MIV_GUARDED_BY(lock);
        std::size_t count MIV_GUARDED_BY(lock) = 0;
        plat::ByteArena keys MIV_GUARDED_BY(lock);
    };
    static constexpr std::size_t kStripes = 16;

    const MivFilesSorter _sorter;
    // MivFileData::nameChanges() before the listing read any name.
    const quint64 _nameChanges;
    Stripe _stripes[kStripes];
    plat::Mutex _madeLock;
    MivFilesKeyedRowsPtr _made MIV_GUARDED_BY(_madeLock);
};
