#include "app/panel/MivFilesRowCollector.h"

#include "FileData/MivFileData.h"

#include "platform/ParallelFor.h"

#include <algorithm>
#include <functional>
#include <iterator>
#include <thread>

namespace {

// Blocks start small (most folders hold a few dozen entries) and grow to
// 64 KiB, the size from which they are mapped from the kernel.
constexpr std::size_t kFirstBlockRows = 32;
constexpr std::size_t kLargestBlockRows = 64 * 1024 / sizeof(MivFilesSorter::Row) + 1;

} // namespace

MivFilesRowCollector::MivFilesRowCollector(MivFilesSorter sorter)
    : _sorter(std::move(sorter))
    , _nameChanges(MivFileData::nameChanges())
{
}

MivFileCallback MivFilesRowCollector::callback()
{
    return [this](const MivFileDataPtr& child) {
        if (!child)
            return;
        // Keyed before the lock: the lock only guards the appends.
        thread_local std::vector<uchar> keys;
        MivFilesSorter::Row row = _sorter.keyRow(child, keys);
        Stripe& stripe = _stripes[std::hash<std::thread::id>()(std::this_thread::get_id()) % kStripes];
        plat::MutexLock guard(stripe.lock);
        row.keys = stripe.keys.store(keys.data(), keys.size());
        if (stripe.blocks.empty() || stripe.blocks.back().size() == stripe.blocks.back().capacity()) {
            const std::size_t rows =
                stripe.blocks.empty() ? kFirstBlockRows : std::min(kLargestBlockRows, stripe.blocks.back().capacity() * 2);
            stripe.blocks.emplace_back().reserve(rows);
        }
        stripe.blocks.back().push_back(std::move(row));
        ++stripe.count;
    };
}

MivFilesKeyedRowsPtr MivFilesRowCollector::rowsFor(const QList<MivFileDataPtr>& listed)
{
    return rowsFor(std::span<const MivFileDataPtr>(listed.constData(), std::size_t(listed.size())));
}

bool MivFilesRowCollector::adopt(const MivFilesKeyedRowsPtr& keyed)
{
    if (!keyed || !keyed->sorter().keysMatch(_sorter))
        return false;
    plat::MutexLock guard(_madeLock);
    _made = keyed;
    return true;
}

MivFilesKeyedRowsPtr MivFilesRowCollector::rowsFor(std::span<const MivFileDataPtr> listed)
{
    {
        plat::MutexLock guard(_madeLock);
        if (_made && _made->holds(listed))
            return _made;
    }
    std::vector<std::vector<MivFilesSorter::Row, plat::PageAllocator<MivFilesSorter::Row>>> taken[kStripes];
    std::size_t offsets[kStripes + 1] = {};
    plat::ByteArena keys;
    for (std::size_t i = 0; i < kStripes; ++i) {
        Stripe& stripe = _stripes[i];
        plat::MutexLock guard(stripe.lock);
        taken[i].swap(stripe.blocks);
        offsets[i + 1] = offsets[i] + stripe.count;
        stripe.count = 0;
        keys.adopt(std::move(stripe.keys));
    }
    // The stripes move to their own places side by side: one thread spent
    // longer moving 100,000 rows than the sort took.
    MivFilesKeyedRows::Rows rows(offsets[kStripes]);
    quint64 sums[kStripes] = {};
    plat::parallelFor(kStripes, [&](std::size_t stripe) {
        auto target = rows.begin() + std::ptrdiff_t(offsets[stripe]);
        for (auto& block : taken[stripe]) {
            for (MivFilesSorter::Row& row : block) {
                sums[stripe] += MivFilesKeyedRows::fingerprintOf(row.item.get());
                *target++ = std::move(row);
            }
            std::exchange(block, {});
        }
    });
    MivFilesKeyedRowsPtr made;
    bool seenAll = rows.size() == listed.size();
    if (seenAll) {
        quint64 seen = 0;
        for (const quint64 sum : sums)
            seen += sum;
        quint64 answered = 0;
        for (const MivFileDataPtr& item : listed)
            answered += MivFilesKeyedRows::fingerprintOf(item.get());
        seenAll = seen == answered;
    }
    // Rows the listing dropped (or never reported) must not show; rows it
    // never reported must still come: then the answer itself is keyed.
    made = seenAll ? MivFilesKeyedRows::adopt(std::move(rows), std::move(keys), _sorter, _nameChanges)
                   : MivFilesKeyedRows::make(listed, _sorter);
    plat::MutexLock guard(_madeLock);
    _made = made;
    return made;
}
