#pragma once

#include "app/panel/MivFilePredicate.h"
#include "app/panel/MivFilesKeyedRows.h"
#include "app/panel/MivFilesSorter.h"
#include "platform/ByteArena.h"

#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

class MivFilesArrangement;
using MivFilesArrangementPtr = std::shared_ptr<const MivFilesArrangement>;

// One finished arrangement of a panel's rows: every listed item with its
// keys in display order, the rows the filter lets through, and path-key
// lookups over the items. Made on a worker, never changed afterwards, so
// any thread may read one while the GUI thread shows it.
//
// The listing's keyed rows (items, keys, path index) and their order are
// shared, not copied: with the arrangements of the same listing under
// another filter or direction, and with other panels that show the same
// listing. An arrangement of its own keeps only its extra rows (the ".."
// row a panel adds to a listing) and, under a filter, the rows it shows.
class MivFilesArrangement
{
public:
    static constexpr qsizetype kNotFound = -1;
    using Row = MivFilesSorter::Row;

    // Keys and sorts the items, filters, indexes: the whole work of a fresh
    // listing. `keyGeneration` tells which settings the keys were made with.
    static MivFilesArrangementPtr make(const QList<MivFileDataPtr>& items, const MivFilesSorter& sorter,
                                       const MivFilePredicatePtr& filter, quint64 keyGeneration = 0);
    // The same from rows keyed already (for example during the listing),
    // with extra items of this arrangement's own keyed here. Rows keyed for
    // another order are keyed again.
    static MivFilesArrangementPtr make(MivFilesKeyedRowsPtr rows, const QList<MivFileDataPtr>& extras,
                                       const MivFilesSorter& sorter, const MivFilePredicatePtr& filter,
                                       quint64 keyGeneration = 0);
    // The same content under another order or filter, reusing the keys when
    // they still fit and the order when only the filter changed. `rekey`
    // makes the keys again whatever: the items' values changed.
    static MivFilesArrangementPtr rearranged(const MivFilesArrangementPtr& previous, const MivFilesSorter& sorter,
                                             const MivFilePredicatePtr& filter, quint64 keyGeneration,
                                             bool rekey = false);
    static MivFilesArrangementPtr empty();

    // The arranged (filtered) rows.
    qsizetype count() const { return _filter ? qsizetype(_visible.size()) : total(); }
    const MivFileDataPtr& at(qsizetype row) const;  // null past the end
    const Row& rowAt(qsizetype row) const { return rowAtPosition(positionOf(row)); }
    QList<MivFileDataPtr> objects() const;
    qsizetype indexOf(const MivFileDataPtr& item) const;
    qsizetype indexOfPathKey(const QString& pathKey) const;

    // Every listed item, filtered or not.
    qsizetype contentCount() const { return total(); }
    // Builds the path lookups now, on the calling worker, for an
    // arrangement whose focus or marks will be looked up by path once it is
    // on screen (a refresh, a selection to restore): otherwise the GUI
    // thread would build them at the first look-up.
    void preparePathLookups() const;
    QList<MivFileDataPtr> content() const;
    // The item at a position in content() (null past the end).
    const MivFileDataPtr& contentAt(qsizetype position) const;
    // Calls `visit` with every listed item, filtered or not, in the order
    // the rows are stored rather than shown: for a pass that reads each
    // item (the footer's totals), which then waits on memory far less.
    void forEachContent(const std::function<void(const MivFileData&)>& visit) const;
    MivFileDataPtr contentForPathKey(const QString& pathKey) const;

    const MivFilesSorter& sorter() const { return _sorter; }
    const MivFilePredicatePtr& filter() const { return _filter; }
    quint64 keyGeneration() const { return _keyGeneration; }
    // The listing's keyed rows this arrangement shows (shared).
    const MivFilesKeyedRowsPtr& keyedRows() const { return _keyed; }

    MivFilesArrangement() = default;

private:
    qsizetype total() const { return qsizetype(_keyed ? _keyed->size() : 0) + qsizetype(_extras.size()); }
    // Display positions run over the keyed rows and the extras merged.
    std::size_t positionOf(qsizetype row) const { return _filter ? _visible[std::size_t(row)] : std::size_t(row); }
    const Row& rowAtPosition(std::size_t position) const;
    // The display position of a keyed row.
    std::size_t positionOfKeyed(std::size_t index) const;
    // The arranged row at a display position, or kNotFound when filtered out.
    qsizetype rowOfPosition(std::size_t position) const;
    // The first display position among rows with this path key; -1 for none.
    qsizetype firstPositionOfPathKey(const QString& pathKey) const;

    void arrange();
    void applyFilter();

    MivFilesSorter _sorter;
    MivFilePredicatePtr _filter;
    quint64 _keyGeneration = 0;
    MivFilesKeyedRowsPtr _keyed;
    MivFilesKeyedRows::OrderPtr _order;
    // This arrangement's own rows: few (the ".." row), keys in their own arena.
    plat::ByteArena _extraKeys;
    std::vector<Row> _extras;
    // For each extra, in display order: its display position, and its index in _extras.
    std::vector<std::size_t> _extraPositions;
    std::vector<std::size_t> _extraOrder;
    // Only under a filter: arranged row → display position, and back (-1: filtered out).
    MivFilesSorter::Indexes _visible;
    std::vector<qint32, plat::PageAllocator<qint32>> _arrangedRow;
};
