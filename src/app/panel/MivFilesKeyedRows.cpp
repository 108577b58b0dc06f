#include "app/panel/MivFilesKeyedRows.h"

#include "FileData/MivFileData.h"
#include "platform/ParallelFor.h"
#include "platform/Wait.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <tuple>
#include <utility>

struct MivFilesKeyedRows::Private
{};

struct MivFilesKeyedRows::LazyIndex
{
    std::once_flag built;
    MivPathKeyIndex index;
};

template <typename T>
struct MivFilesKeyedRows::MadeSlot
{
    using Ptr = std::shared_ptr<const T>;

    explicit MadeSlot(MivFilesSorter made)
        : sorter(std::move(made))
    {
    }

    // Made and held by nobody any more: nothing left to share.
    bool forgotten()
    {
        plat::MutexLock guard(lock);
        return done && made.expired();
    }

    // What the maker made, when it is done and someone holds it; null
    // otherwise, without waiting.
    Ptr madeIfDone()
    {
        plat::MutexLock guard(lock);
        return done ? made.lock() : nullptr;
    }

    // What the maker made, once it is done; null when it failed or nobody
    // holds it any more.
    Ptr wait()
    {
        plat::MutexLock guard(lock);
        plat::waitUntil(guard.uniqueLock(), finished, [&]() MIV_REQUIRES(lock) { return done; });
        return made.lock();
    }

    // Whatever happens, those waiting are let go.
    template <typename Make>
    Ptr make(Make&& makeValue)
    {
        struct Finish
        {
            MadeSlot& slot;
            Ptr value;
            ~Finish()
            {
                {
                    plat::MutexLock guard(slot.lock);
                    slot.done = true;
                    slot.made = value;
                }
                slot.finished.notify_all();
                plat::wakeMainWaiters();
            }
        } finish{*this, nullptr};
        finish.value = std::forward<Make>(makeValue)();
        return finish.value;
    }

    const MivFilesSorter sorter;
    plat::Mutex lock;
    std::condition_variable finished;
    bool done MIV_GUARDED_BY(lock) = false;
    std::weak_ptr<const T> made MIV_GUARDED_BY(lock);
};

template <typename T, typename Fits>
std::pair<std::shared_ptr<MivFilesKeyedRows::MadeSlot<T>>, bool> MivFilesKeyedRows::claim(MadeSlots<T>& held,
                                                                                           const MivFilesSorter& sorter,
                                                                                           Fits fits, bool reuse)
{
    // What nobody holds any more is forgotten here.
    std::erase_if(held, [](const std::shared_ptr<MadeSlot<T>>& each) { return each->forgotten(); });
    const auto fitting = [&](const std::shared_ptr<MadeSlot<T>>& each) { return fits(each->sorter, sorter); };
    if (reuse) {
        if (const auto found = std::find_if(held.begin(), held.end(), fitting); found != held.end())
            return {*found, false};
    } else {
        std::erase_if(held, fitting);
    }
    held.push_back(std::make_shared<MadeSlot<T>>(sorter));
    return {held.back(), true};
}

namespace {

// Items are keyed in this many parts, each into an arena of its own.
constexpr std::size_t kKeyingParts = 32;
constexpr std::size_t kSlice = 2048;

} // namespace

MivFilesKeyedRows::MivFilesKeyedRows(const Private&, MivFilesSorter sorter, Rows rows, plat::ByteArena keys,
                                     std::shared_ptr<LazyIndex> index, std::optional<quint64> nameChanges)
    : _sorter(std::move(sorter))
    , _rows(std::move(rows))
    , _keys(std::move(keys))
    , _index(std::move(index))
    , _nameChanges(nameChanges)
{
    for (const Row& row : _rows)
        _fingerprint += fingerprintOf(row.item.get());
}

MivFilesKeyedRows::~MivFilesKeyedRows() = default;

const MivPathKeyIndex& MivFilesKeyedRows::pathIndex() const
{
    // Any rows over the same items in the same order build the same index.
    std::call_once(_index->built, [this] { _index->index = MivPathKeyIndex(_rows); });
    return _index->index;
}

quint64 MivFilesKeyedRows::fingerprintOf(const MivFileData* item)
{
    // splitmix64's finaliser: neighbouring addresses spread over all bits,
    // so two different sets of items would have to hit the same 64-bit sum
    // by chance.
    quint64 bits = quint64(reinterpret_cast<quintptr>(item));
    bits = (bits ^ (bits >> 30)) * 0xBF58476D1CE4E5B9ull;
    bits = (bits ^ (bits >> 27)) * 0x94D049BB133111EBull;
    return bits ^ (bits >> 31);
}

bool MivFilesKeyedRows::holds(std::span<const MivFileDataPtr> items) const
{
    if (items.size() != _rows.size())
        return false;
    quint64 sum = 0;
    for (const MivFileDataPtr& item : items)
        sum += fingerprintOf(item.get());
    return sum == _fingerprint;
}

MivFilesKeyedRowsPtr MivFilesKeyedRows::empty()
{
    static const MivFilesKeyedRowsPtr instance = std::make_shared<const MivFilesKeyedRows>(
        Private{}, MivFilesSorter(), Rows(), plat::ByteArena(), std::make_shared<LazyIndex>(), std::nullopt);
    return instance;
}

MivFilesKeyedRowsPtr MivFilesKeyedRows::adopt(Rows rows, plat::ByteArena keys, const MivFilesSorter& sorter,
                                              std::optional<quint64> nameChanges)
{
    return std::make_shared<const MivFilesKeyedRows>(Private{}, sorter, std::move(rows), std::move(keys),
                                                     std::make_shared<LazyIndex>(), nameChanges);
}

namespace {

// Keys the items into rows, in parts side by side, each part's keys into
// an arena of its own; the arenas are joined at the end.
// With `earlier` (rows of the same items in the same order), each row
// takes over its earlier row's name key while its name is unchanged
// (without reading the name when `earlierNamesHold`).
template <class ItemAt>
void keyInParts(std::size_t count, ItemAt itemAt, const MivFilesSorter& sorter, MivFilesKeyedRows::Rows& rows,
                plat::ByteArena& keys, const MivFilesKeyedRows::Rows* earlier = nullptr, bool earlierNamesHold = false)
{
    const std::size_t parts = std::min(kKeyingParts, std::max<std::size_t>(1, count / 256));
    std::vector<plat::ByteArena> arenas(parts);
    plat::parallelFor(parts, [&](std::size_t part) {
        const std::size_t begin = count * part / parts;
        const std::size_t end = count * (part + 1) / parts;
        for (std::size_t i = begin; i < end; ++i)
            rows[i] = sorter.makeRow(itemAt(i), arenas[part], earlier ? &(*earlier)[i] : nullptr, earlierNamesHold);
    });
    for (plat::ByteArena& arena : arenas)
        keys.adopt(std::move(arena));
}

} // namespace

MivFilesKeyedRowsPtr MivFilesKeyedRows::make(std::span<const MivFileDataPtr> items, const MivFilesSorter& sorter)
{
    Rows rows(items.size());
    plat::ByteArena keys;
    keyInParts(
        items.size(), [&](std::size_t i) -> const MivFileDataPtr& { return items[i]; }, sorter, rows, keys);
    return adopt(std::move(rows), std::move(keys), sorter);
}

MivFilesKeyedRowsPtr MivFilesKeyedRows::rekeyed(const MivFilesSorter& sorter, bool fresh) const
{
    std::shared_ptr<MadeSlot<MivFilesKeyedRows>> slot;
    bool mine = false;
    {
        plat::MutexLock guard(_ordersLock);
        std::tie(slot, mine) = claim(
            _rekeyed, sorter,
            [](const MivFilesSorter& made, const MivFilesSorter& asked) {
                return made.keysMatch(asked) && made.keySettings() == asked.keySettings();
            },
            !fresh);
    }
    if (!mine) {
        // A name changed since they were keyed: their name keys may not hold.
        if (MivFilesKeyedRowsPtr made = slot->wait(); made && made->_nameChanges == MivFileData::nameChanges())
            return made;
        return makeRekeyed(sorter);
    }
    return slot->make([&] { return makeRekeyed(sorter); });
}

MivFilesKeyedRowsPtr MivFilesKeyedRows::makeRekeyed(const MivFilesSorter& sorter) const
{
    // Read before any name: a name changed after this is caught next time.
    const quint64 nameChanges = MivFileData::nameChanges();
    const bool sameNameKeys = _sorter.nameKeysMatch(sorter);
    // No name changed since these rows' names were read: their name keys
    // hold without reading a name.
    const bool namesHold = sameNameKeys && _nameChanges == nameChanges;
    Rows rows(_rows.size());
    plat::ByteArena keys;
    keyInParts(
        _rows.size(), [&](std::size_t i) -> const MivFileDataPtr& { return _rows[i].item; }, sorter, rows, keys,
        sameNameKeys ? &_rows : nullptr, namesHold);
    // Same items in the same places: the index still holds.
    return std::make_shared<const MivFilesKeyedRows>(Private{}, sorter, std::move(rows), std::move(keys), _index,
                                                     namesHold ? _nameChanges : std::optional<quint64>(nameChanges));
}

void MivFilesKeyedRows::fillPositions(Order& order)
{
    order.positions.resize(order.rows.size());
    plat::parallelForSlices(order.rows.size(), kSlice,
                            [&](std::size_t position) { order.positions[order.rows[position]] = quint32(position); });
}

MivFilesKeyedRows::OrderPtr MivFilesKeyedRows::makeOrder(const MivFilesSorter& sorter) const
{
    _ordersSorted.fetch_add(1, std::memory_order_relaxed);
    auto order = std::make_shared<Order>();
    order->rows = sorter.sortedOrder(_rows);
    fillPositions(*order);
    return order;
}

MivFilesKeyedRows::OrderPtr MivFilesKeyedRows::makeReversed(const MivFilesSorter& sorter, const Order& other) const
{
    auto order = std::make_shared<Order>();
    if (other.runStarts.empty()) {
        order->rows = MivFilesSorter::reversedOrder(other.rows, sorter.runStarts(_rows, other.rows), &order->runStarts);
    } else {
        order->rows = MivFilesSorter::reversedOrder(other.rows, other.runStarts, &order->runStarts);
    }
    fillPositions(*order);
    return order;
}

MivFilesKeyedRows::OrderPtr MivFilesKeyedRows::orderFor(const MivFilesSorter& sorter) const
{
    std::shared_ptr<MadeSlot<Order>> slot;
    bool mine = false;
    // The order in the other direction, when one is held: the panels keep
    // the order on show while the next is made, so a reversal finds it.
    OrderPtr other;
    {
        plat::MutexLock guard(_ordersLock);
        std::tie(slot, mine) = claim(
            _orders, sorter, [](const MivFilesSorter& made, const MivFilesSorter& asked) { return made.sameOrder(asked); },
            true);
        if (mine) {
            for (const std::shared_ptr<MadeSlot<Order>>& each : _orders) {
                if (each != slot && sorter.reverses(each->sorter) && (other = each->madeIfDone()))
                    break;
            }
        }
    }
    if (!mine) {
        if (OrderPtr made = slot->wait())
            return made;
        // The maker failed (or its order is gone already): make one here.
        return makeOrder(sorter);
    }
    return slot->make([&] { return other ? makeReversed(sorter, *other) : makeOrder(sorter); });
}
