#include "app/panel/MivFilesArrangement.h"

#include "FileData/MivFileData.h"
#include "platform/ParallelFor.h"

#include <algorithm>
#include <numeric>

namespace {
constexpr std::size_t kSlice = 1024;
}

MivFilesArrangementPtr MivFilesArrangement::empty()
{
    static const MivFilesArrangementPtr instance = [] {
        auto made = std::make_shared<MivFilesArrangement>();
        made->_keyed = MivFilesKeyedRows::empty();
        return MivFilesArrangementPtr(std::move(made));
    }();
    return instance;
}

MivFilesArrangementPtr MivFilesArrangement::make(const QList<MivFileDataPtr>& items, const MivFilesSorter& sorter,
                                                 const MivFilePredicatePtr& filter, quint64 keyGeneration)
{
    return make(sorter.makeRows(items), {}, sorter, filter, keyGeneration);
}

MivFilesArrangementPtr MivFilesArrangement::make(MivFilesKeyedRowsPtr rows, const QList<MivFileDataPtr>& extras,
                                                 const MivFilesSorter& sorter, const MivFilePredicatePtr& filter,
                                                 quint64 keyGeneration)
{
    if (!rows)
        rows = MivFilesKeyedRows::empty();
    // Rows keyed for an order changed since (the user chose another column
    // while the listing ran) are keyed again rather than sorted wrongly.
    if (!rows->sorter().keysMatch(sorter) && rows->size() > 0)
        rows = rows->rekeyed(sorter);
    auto arrangement = std::make_shared<MivFilesArrangement>();
    arrangement->_sorter = sorter;
    arrangement->_filter = filter;
    arrangement->_keyGeneration = keyGeneration;
    arrangement->_keyed = std::move(rows);
    for (const MivFileDataPtr& extra : extras)
        arrangement->_extras.push_back(sorter.makeRow(extra, arrangement->_extraKeys));
    arrangement->arrange();
    return arrangement;
}

MivFilesArrangementPtr MivFilesArrangement::rearranged(const MivFilesArrangementPtr& previous,
                                                       const MivFilesSorter& sorter, const MivFilePredicatePtr& filter,
                                                       quint64 keyGeneration, bool rekey)
{
    if (!previous)
        return make(MivFilesKeyedRows::empty(), {}, sorter, filter, keyGeneration);
    const MivFilesKeyedRowsPtr& keyed = previous->_keyed ? previous->_keyed : MivFilesKeyedRows::empty();
    const bool keysFit = !rekey && previous->_keyGeneration == keyGeneration && keyed->sorter().keysMatch(sorter);
    QList<MivFileDataPtr> extras;
    for (const Row& row : previous->_extras)
        extras.append(row.item);
    // Keys that fit are shared, and with them the order when only the
    // filter or nothing changed; others are made anew in an arena of their
    // own, and the old ones go whole with the last arrangement using them.
    return make(keysFit ? keyed : keyed->rekeyed(sorter, rekey), extras, sorter, filter, keyGeneration);
}

void MivFilesArrangement::arrange()
{
    _order = _keyed->orderFor(_sorter);
    // Extras are few: each goes where a stable sort of the keyed rows
    // followed by the extras would put it (after keyed rows it ties with).
    _extraOrder.resize(_extras.size());
    std::iota(_extraOrder.begin(), _extraOrder.end(), std::size_t(0));
    std::stable_sort(_extraOrder.begin(), _extraOrder.end(),
                     [&](std::size_t a, std::size_t b) { return _sorter.lessThan(_extras[a], _extras[b]); });
    _extraPositions.resize(_extras.size());
    for (std::size_t rank = 0; rank < _extraOrder.size(); ++rank) {
        const Row& extra = _extras[_extraOrder[rank]];
        const auto after = std::upper_bound(_order->rows.begin(), _order->rows.end(), extra,
                                            [&](const Row& value, quint32 index) {
                                                return _sorter.lessThan(value, _keyed->at(index));
                                            });
        _extraPositions[rank] = std::size_t(after - _order->rows.begin()) + rank;
    }
    applyFilter();
}

void MivFilesArrangement::applyFilter()
{
    _visible.clear();
    _arrangedRow.clear();
    if (!_filter)
        return;
    const std::size_t all = std::size_t(total());
    std::vector<char, plat::PageAllocator<char>> passes(all, 0);
    plat::parallelForSlices(all, kSlice, [&](std::size_t position) {
        const MivFileDataPtr& item = rowAtPosition(position).item;
        passes[position] = item && _filter->evaluate(*item);
    });
    _arrangedRow.assign(all, -1);
    for (std::size_t position = 0; position < all; ++position) {
        if (passes[position]) {
            _arrangedRow[position] = qint32(_visible.size());
            _visible.push_back(quint32(position));
        }
    }
}

const MivFilesArrangement::Row& MivFilesArrangement::rowAtPosition(std::size_t position) const
{
    std::size_t extrasBefore = 0;
    for (std::size_t rank = 0; rank < _extraPositions.size(); ++rank) {
        if (_extraPositions[rank] == position)
            return _extras[_extraOrder[rank]];
        if (_extraPositions[rank] < position)
            ++extrasBefore;
    }
    return _keyed->at(_order->rows[position - extrasBefore]);
}

std::size_t MivFilesArrangement::positionOfKeyed(std::size_t index) const
{
    const std::size_t rank = _order->positions[index];
    std::size_t extrasBefore = 0;
    for (std::size_t extra = 0; extra < _extraPositions.size(); ++extra) {
        if (_extraPositions[extra] - extra <= rank)
            ++extrasBefore;
    }
    return rank + extrasBefore;
}

qsizetype MivFilesArrangement::rowOfPosition(std::size_t position) const
{
    if (!_filter)
        return qsizetype(position);
    const qint32 row = _arrangedRow[position];
    return row < 0 ? kNotFound : qsizetype(row);
}

void MivFilesArrangement::preparePathLookups() const
{
    if (_keyed)
        _keyed->pathIndex();
}

qsizetype MivFilesArrangement::firstPositionOfPathKey(const QString& pathKey) const
{
    if (pathKey.isEmpty() || !_keyed)
        return -1;
    qsizetype first = -1;
    const auto consider = [&](std::size_t position) {
        if (first < 0 || qsizetype(position) < first)
            first = qsizetype(position);
    };
    _keyed->pathIndex().forEachMatch(_keyed->rows(), pathKey,
                                     [&](std::size_t index) { consider(positionOfKeyed(index)); });
    for (std::size_t rank = 0; rank < _extraOrder.size(); ++rank) {
        const MivFileDataPtr& item = _extras[_extraOrder[rank]].item;
        if (item && item->pathKey() == pathKey)
            consider(_extraPositions[rank]);
    }
    return first;
}

const MivFileDataPtr& MivFilesArrangement::at(qsizetype row) const
{
    static const MivFileDataPtr none;
    if (row < 0 || row >= count())
        return none;
    return rowAt(row).item;
}

QList<MivFileDataPtr> MivFilesArrangement::objects() const
{
    QList<MivFileDataPtr> result;
    result.reserve(count());
    for (qsizetype row = 0; row < count(); ++row)
        result.append(rowAt(row).item);
    return result;
}

const MivFileDataPtr& MivFilesArrangement::contentAt(qsizetype position) const
{
    static const MivFileDataPtr none;
    if (position < 0 || position >= total())
        return none;
    return rowAtPosition(std::size_t(position)).item;
}

void MivFilesArrangement::forEachContent(const std::function<void(const MivFileData&)>& visit) const
{
    // Items lie wherever the listing's threads made them: asked for one at
    // a time, each costs a wait on memory. Fetching a few rows ahead keeps
    // several of those waits under way at once.
    constexpr std::size_t kAhead = 8;
    // A local item is about 240 bytes: every cache line it may cross.
    constexpr std::size_t kItemBytes = 256;
    const auto fetch = [](const MivFileData* item) {
        const auto* bytes = reinterpret_cast<const char*>(item);
        for (std::size_t offset = 0; offset < kItemBytes; offset += 64)
            __builtin_prefetch(bytes + offset);
        __builtin_prefetch(bytes + kItemBytes - 1);
    };
    if (_keyed) {
        const MivFilesKeyedRows::Rows& rows = _keyed->rows();
        for (std::size_t index = 0; index < rows.size(); ++index) {
            if (index + kAhead < rows.size())
                fetch(rows[index + kAhead].item.get());
            if (const MivFileData* item = rows[index].item.get())
                visit(*item);
        }
    }
    for (const Row& extra : _extras) {
        if (extra.item)
            visit(*extra.item);
    }
}

QList<MivFileDataPtr> MivFilesArrangement::content() const
{
    QList<MivFileDataPtr> result;
    result.reserve(total());
    for (std::size_t position = 0; position < std::size_t(total()); ++position)
        result.append(rowAtPosition(position).item);
    return result;
}

qsizetype MivFilesArrangement::indexOfPathKey(const QString& pathKey) const
{
    // A path key listed twice leads to its first row on show.
    const qsizetype position = firstPositionOfPathKey(pathKey);
    return position < 0 ? kNotFound : rowOfPosition(std::size_t(position));
}

MivFileDataPtr MivFilesArrangement::contentForPathKey(const QString& pathKey) const
{
    const qsizetype position = firstPositionOfPathKey(pathKey);
    return position < 0 ? nullptr : rowAtPosition(std::size_t(position)).item;
}

qsizetype MivFilesArrangement::indexOf(const MivFileDataPtr& item) const
{
    if (!item)
        return kNotFound;
    // The same object is the common case (the listing's own items); an
    // equal item found through its path key is the other.
    const QString key = item->pathKey();
    if (!key.isEmpty()) {
        const qsizetype position = firstPositionOfPathKey(key);
        if (position >= 0) {
            const MivFileDataPtr& candidate = rowAtPosition(std::size_t(position)).item;
            if (candidate == item || candidate->isEqual(item.get()))
                return rowOfPosition(std::size_t(position));
        }
    }
    // Items without a path key (virtual ones) are compared one by one; a keyed
    // item absent from the index is only looked for as the same object.
    for (qsizetype row = 0; row < count(); ++row) {
        const MivFileDataPtr& candidate = at(row);
        if (candidate == item || (key.isEmpty() && candidate && candidate->isEqual(item.get())))
            return row;
    }
    return kNotFound;
}
