#pragma once

#include "app/panel/MivFilesSorter.h"
#include "app/panel/MivPathKeyIndex.h"
#include "platform/ByteArena.h"
#include "platform/Mutex.h"
#include "platform/PageAllocator.h"

#include <QList>

#include <atomic>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

// The rows of one listing keyed for one sorter: every item with its keys,
// in the listing's order; the one arena that holds the keys; a path-key
// index over the items. Immutable once made, and shared: by the
// arrangements of a panel that differ only in direction or filter, and by
// the panels that show one listing (the second panel on a folder costs no
// keys, no index and no order of its own). The keys go when the last
// arrangement that uses them goes, released whole with the arena.
class MivFilesKeyedRows
{
public:
    using Row = MivFilesSorter::Row;
    using Rows = std::vector<Row, plat::PageAllocator<Row>>;

    // An order of the rows and its inverse.
    struct Order
    {
        MivFilesSorter::Indexes rows;      // position → row
        MivFilesSorter::Indexes positions; // row → position
        // Made when the order is turned round, and given to the order
        // turned round, so a reversal reads the keys once at most.
        MivFilesSorter::RunStarts runStarts;
    };
    using OrderPtr = std::shared_ptr<const Order>;

    // Keys the items in parallel, each slice into an arena of its own.
    static MivFilesKeyedRowsPtr make(std::span<const MivFileDataPtr> items, const MivFilesSorter& sorter);
    // Rows keyed already, whose keys live in `keys`; `nameChanges` is
    // MivFileData::nameChanges() read before their names were (none: unknown).
    static MivFilesKeyedRowsPtr adopt(Rows rows, plat::ByteArena keys, const MivFilesSorter& sorter,
                                      std::optional<quint64> nameChanges = std::nullopt);
    // The same items, in the same order, keyed for another sorter; the path
    // index is shared, and so are the name keys of items whose names did not
    // change (the same name comparison makes the same keys).
    //
    // Rows keyed from these for a sorter of matching keys and settings are
    // made once while someone holds them, and while no name changed since:
    // the panels of both sides on one folder follow a sort chosen on either,
    // and the second takes the first's keys, and with them its order. With
    // `fresh`, the values are read again whatever was made (a change notice
    // named the items).
    MivFilesKeyedRowsPtr rekeyed(const MivFilesSorter& sorter, bool fresh = false) const;
    static MivFilesKeyedRowsPtr empty();

    std::size_t size() const { return _rows.size(); }
    const Rows& rows() const { return _rows; }
    const Row& at(std::size_t index) const { return _rows[index]; }
    // The sorter the keys were made for.
    const MivFilesSorter& sorter() const { return _sorter; }
    // Built on first use: a listing shown for the first time has no marks
    // to restore and focuses its first row, so nothing looks a path up
    // before the rows are on screen.
    const MivPathKeyIndex& pathIndex() const;

    // Whether these are the rows of exactly the given items (by count and
    // an order-free sum of their addresses: one pass, no memory).
    bool holds(std::span<const MivFileDataPtr> items) const;
    static quint64 fingerprintOf(const MivFileData* item);

    // The rows' order under a sorter whose keys match these, made once per
    // order: a caller that asks while another makes the same one waits for
    // it. Orders are kept only while someone holds them. An order held in
    // the other direction is turned round rather than sorted again: a
    // click that only reverses the order sorts nothing.
    OrderPtr orderFor(const MivFilesSorter& sorter) const;
    // How many orders were sorted from these rows (not turned round nor
    // shared).
    quint64 ordersSorted() const { return _ordersSorted.load(std::memory_order_relaxed); }

    struct Private;
    // The index of one set of items in one order, shared by the rows keyed
    // for several sorters.
    struct LazyIndex;
    MivFilesKeyedRows(const Private&, MivFilesSorter sorter, Rows rows, plat::ByteArena keys,
                      std::shared_ptr<LazyIndex> index, std::optional<quint64> nameChanges);
    ~MivFilesKeyedRows();
    MivFilesKeyedRows(const MivFilesKeyedRows&) = delete;
    MivFilesKeyedRows& operator=(const MivFilesKeyedRows&) = delete;

private:
    // One value made from these rows for a sorter: who asks for it while
    // it is made waits, and it is shared while someone holds it.
    template <typename T>
    struct MadeSlot;
    template <typename T>
    using MadeSlots = std::vector<std::shared_ptr<MadeSlot<T>>>;
    // The slot among those held that fits, or a new one the caller makes
    // (true), under _ordersLock. Without reuse, a new one takes the place
    // of any that fits.
    template <typename T, typename Fits>
    static std::pair<std::shared_ptr<MadeSlot<T>>, bool> claim(MadeSlots<T>& held, const MivFilesSorter& sorter,
                                                               Fits fits, bool reuse);
    OrderPtr makeOrder(const MivFilesSorter& sorter) const;
    // The order of `sorter` from one in the other direction.
    OrderPtr makeReversed(const MivFilesSorter& sorter, const Order& other) const;
    static void fillPositions(Order& order);
    MivFilesKeyedRowsPtr makeRekeyed(const MivFilesSorter& sorter) const;

    const MivFilesSorter _sorter;
    const Rows _rows;
    const plat::ByteArena _keys;
    const std::shared_ptr<LazyIndex> _index;
    // The count of name changes before the names keyed here were read.
    const std::optional<quint64> _nameChanges;
    quint64 _fingerprint = 0;

    mutable std::atomic<quint64> _ordersSorted{0};
    mutable plat::Mutex _ordersLock;
    mutable MadeSlots<Order> _orders MIV_GUARDED_BY(_ordersLock);
    mutable MadeSlots<MivFilesKeyedRows> _rekeyed MIV_GUARDED_BY(_ordersLock);
};
