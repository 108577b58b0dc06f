#pragma once

#include "FileData/MivFileDataKeys.h"
#include "FileData/MivFileDataTypes.h"
#include "platform/PageAllocator.h"
#include "platform/SortCriterion.h"

#include <QByteArrayView>
#include <QList>
#include <QString>

#include <memory>
#include <span>
#include <vector>

namespace plat {
class ByteArena;
}
class MivFilesKeyedRows;
using MivFilesKeyedRowsPtr = std::shared_ptr<const MivFilesKeyedRows>;

// The one order of a panel's rows, used by the listing's pre-sort and by the
// list model alike: the group order (the ".." row, folders, packages, the
// rest: `sortKey` ascending, then `folderNameSortKey` ascending), then the
// chosen column with its direction, then the name ascending (digits by
// value) as the last tie-break, absent when the column is the name itself.
//
// A sorter is a value: the model hands a copy to the worker that sorts, so
// a change of the settings never reaches a sort half-way.
class MivFilesSorter
{
public:
    // One row with its byte keys, made once per item on a worker. The keys
    // lie side by side in an arena that the rows' owner keeps (a
    // MivFilesKeyedRows): the name key, the column key, the group name key.
    // They belong to the sorter that made them (see keysMatch()). 40 bytes:
    // a panel keeps one per listed item.
    struct Row
    {
        MivFileDataPtr item;
        const uchar* keys = nullptr;
        qint32 group = 0;          // sortKey
        quint32 nameHash = 0;      // of the name keyed, to tell whether its key still holds
        quint16 nameSize = 0;      // the name, localized standard
        quint16 columnSize = 0;    // the chosen column's value, ascending (none when it is the name)
        quint16 groupNameSize = 0; // folderNameSortKey

        QByteArrayView name() const { return {keys, nameSize}; }
        QByteArrayView columnBytes() const { return {keys + nameSize, columnSize}; }
        QByteArrayView groupName() const { return {keys + nameSize + columnSize, groupNameSize}; }
    };

    // Positions into a listing's rows, in arrays mapped from the kernel.
    using Indexes = std::vector<quint32, plat::PageAllocator<quint32>>;

    MivFilesSorter();

    // The group order from the settings context: the folder-name comparison
    // follows `caseSensitiveNameSorting`. Items read `foldersFirst`,
    // `foldersAlwaysByName` and `packagesFirst` themselves when keyed.
    static MivFilesSorter fromSettings();
    // The settings that items read when they are keyed (their group and
    // group name) and the folder-name comparison, as of fromSettings():
    // keys made under equal settings still hold.
    quint32 keySettings() const { return _keySettings; }
    void setCaseSensitiveNameSorting(bool caseSensitive);

    // Keeps only the first descriptor d: the order is then [d, name], or just
    // [d] when d sorts by "name", or just [name] when there is none.
    void setSortCriteria(const QList<plat::SortCriterion>& descriptors);
    QList<plat::SortCriterion> sortCriteria() const;
    const plat::SortCriterion& nameSorter() const { return _nameSorter; }
    const plat::SortCriterion& folderNameSorter() const { return _folderNameSorter; }

    // The row of an item, its keys written into `keys` (replacing what was
    // there, in the order Row describes). The row's keys pointer stays null:
    // the caller stores the bytes where they will live and points it there.
    //
    // With `earlier`, a row of the same item keyed before (by a sorter of the
    // same name comparison), its name key is taken over while the item's
    // name is still the one it was made of: a new column needs no new name
    // keys, and collating the names is most of the keying. The name is read
    // again to tell, unless `earlierNameHolds` says no name changed since.
    Row keyRow(const MivFileDataPtr& item, std::vector<uchar>& keys, const Row* earlier = nullptr,
               bool earlierNameHolds = false) const;
    // A row whose keys are stored in the arena.
    Row makeRow(const MivFileDataPtr& item, plat::ByteArena& arena, const Row* earlier = nullptr,
                bool earlierNameHolds = false) const;
    // Rows for many items, keyed in parallel, with their path index.
    MivFilesKeyedRowsPtr makeRows(std::span<const MivFileDataPtr> items) const;
    MivFilesKeyedRowsPtr makeRows(const QList<MivFileDataPtr>& items) const;
    // Whether rows made by `other` can be sorted by this sorter as they are.
    bool keysMatch(const MivFilesSorter& other) const;
    // Whether rows made by `other` have the name keys this sorter would make.
    bool nameKeysMatch(const MivFilesSorter& other) const
    {
        return _nameSorter.comparison == other._nameSorter.comparison;
    }
    // Whether this sorter puts rows keyed alike in the same order as `other`.
    bool sameOrder(const MivFilesSorter& other) const;
    // Whether this sorter orders rows keyed alike as `other` does but for
    // the column's direction.
    bool reverses(const MivFilesSorter& other) const;

    // A row's column key (the name key when the column is the name).
    QByteArrayView columnKey(const Row& row) const { return nameIsColumn() ? row.name() : row.columnBytes(); }
    // The full order (a strict weak order).
    bool lessThan(const Row& a, const Row& b) const;
    // The group order alone.
    bool groupLessThan(const Row& a, const Row& b) const;
    // Sorts by the full order; rows it finds equal keep their order.
    void sort(std::vector<Row>& rows) const;
    // The same order as indexes into the rows, which stay where they are:
    // sortedOrder(rows)[i] is the row that goes to position i.
    Indexes sortedOrder(std::span<const Row> rows) const;
    // Where each position of an order stands among its neighbours: the
    // first of a group, the first of a run of rows equal by the group and
    // the column, or within such a run.
    enum RunStart : uchar { kSameRun = 0, kNewRun = 1, kNewGroup = 2 };
    using RunStarts = std::vector<uchar, plat::PageAllocator<uchar>>;
    // The run starts of `order`, an order of `rows` under this sorter or one
    // it reverses: neighbours' keys compared.
    RunStarts runStarts(std::span<const Row> rows, const Indexes& order) const;
    // The order of a sorter that reverses the one `order` is in (see
    // reverses()), from `order` and its run starts, in one pass and without
    // reading a key: only the column's direction differs, so within a group
    // the runs change places and each run keeps its tie-break order. The
    // new order's run starts go to `reversedStarts`, so turning it round
    // again reads no key either.
    static Indexes reversedOrder(const Indexes& order, const RunStarts& starts, RunStarts* reversedStarts);

    // The items sorted by the group order alone, rows it finds equal in
    // their given order (the listing's pre-sort).
    QList<MivFileDataPtr> resort(const QList<MivFileDataPtr>& items) const;

private:
    bool hasColumn() const { return !_column.key.isEmpty(); }
    // The name column with the name's own comparison: its keys are the name
    // keys, kept once.
    bool nameIsColumn() const
    {
        return hasColumn() && _column.key == _nameSorter.key && _column.comparison == _nameSorter.comparison;
    }

    plat::SortCriterion _folderNameSorter;
    plat::SortCriterion _nameSorter;
    plat::SortCriterion _column; // empty key: none
    // The column's getter, looked up once rather than for every row.
    const MivFileDataKeys::Entry* _columnEntry = nullptr;
    quint32 _keySettings = 0;
};
