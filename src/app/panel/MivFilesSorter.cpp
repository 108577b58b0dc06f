#include "app/panel/MivFilesSorter.h"

#include "FileData/MivFileData.h"
#include "FileData/MivFileDataKeys.h"
#include "app/panel/MivFilesKeyedRows.h"
#include "app/settings/MivContext.h"
#include "platform/ByteArena.h"
#include "platform/Collator.h"
#include "platform/ParallelFor.h"
#include "platform/ParallelSort.h"

#include <QtEndian>

#include <algorithm>
#include <cstring>

namespace {

const QString kNameKey = QStringLiteral("name");
const QString kFolderNameSortKey = QStringLiteral("folderNameSortKey");

// Rows are keyed in slices, so a pool thread takes many items per hand-off.
constexpr std::size_t kRowsPerSlice = 512;

// memcmp order, a prefix first: as QByteArray compares.
int compareBytes(QByteArrayView a, QByteArrayView b)
{
    const std::size_t common = std::size_t(std::min(a.size(), b.size()));
    const int byBytes = common == 0 ? 0 : std::memcmp(a.data(), b.data(), common);
    if (byBytes != 0)
        return byBytes < 0 ? -1 : 1;
    return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

} // namespace

MivFilesSorter::MivFilesSorter()
    : _folderNameSorter{kFolderNameSortKey, true, plat::SortCriterion::Comparison::LocalizedStandard}
    , _nameSorter{kNameKey, true, plat::SortCriterion::Comparison::LocalizedStandard}
{
}

MivFilesSorter MivFilesSorter::fromSettings()
{
    MivFilesSorter sorter;
    if (const auto context = MivContext::context()) {
        sorter._folderNameSorter = context->caseSensitiveNameSortCriterionForColumn(kFolderNameSortKey);
        const bool flags[] = {context->foldersFirst(), context->packagesFirst(), context->foldersAlwaysByName(),
                              context->treatPackagesAsFolders(), context->caseSensitiveNameSorting()};
        // Bit 0 says the settings were read at all.
        sorter._keySettings = 1;
        for (std::size_t i = 0; i < std::size(flags); ++i)
            sorter._keySettings |= quint32(flags[i]) << (i + 1);
    }
    return sorter;
}

void MivFilesSorter::setCaseSensitiveNameSorting(bool caseSensitive)
{
    _folderNameSorter.comparison =
        caseSensitive ? plat::SortCriterion::Comparison::Literal : plat::SortCriterion::Comparison::LocalizedStandard;
}

void MivFilesSorter::setSortCriteria(const QList<plat::SortCriterion>& descriptors)
{
    _column = descriptors.isEmpty() ? plat::SortCriterion{} : descriptors.first();
    _columnEntry = hasColumn() ? MivFileDataKeys::entryForKey(_column.key) : nullptr;
}

QList<plat::SortCriterion> MivFilesSorter::sortCriteria() const
{
    if (!hasColumn())
        return {_nameSorter};
    if (_column.key == _nameSorter.key)
        return {_column};
    return {_column, _nameSorter};
}

namespace {

// The key of a text by a comparison, appended to `keys`.
void appendTextKey(const QString& text, plat::SortCriterion::Comparison comparison, std::vector<uchar>& keys,
                   std::vector<uchar>& scratch)
{
    if (comparison == plat::SortCriterion::Comparison::LocalizedStandard) {
        const qsizetype size = plat::Collator::localizedStandard().sortKey(text, scratch);
        keys.insert(keys.end(), scratch.begin(), scratch.begin() + size);
        return;
    }
    const QByteArray key = MivFileDataKeys::textSortKey(text, comparison);
    keys.insert(keys.end(), key.cbegin(), key.cend());
}

// A column's texts repeat from row to row (extensions, kinds, owners): the
// last few keyed on this thread are kept with their keys.
void appendColumnTextKey(const QString& text, plat::SortCriterion::Comparison comparison, std::vector<uchar>& keys,
                         std::vector<uchar>& scratch)
{
    struct Kept
    {
        QString text;
        plat::SortCriterion::Comparison comparison = plat::SortCriterion::Comparison::Default;
        std::vector<uchar> key;
        bool valid = false;
    };
    constexpr std::size_t kKept = 4;
    thread_local Kept kept[kKept];
    thread_local std::size_t next = 0;
    for (const Kept& each : kept) {
        if (each.valid && each.comparison == comparison && each.text.isNull() == text.isNull() && each.text == text) {
            keys.insert(keys.end(), each.key.begin(), each.key.end());
            return;
        }
    }
    Kept& made = kept[next];
    next = (next + 1) % kKept;
    made.valid = false;
    made.key.clear();
    appendTextKey(text, comparison, made.key, scratch);
    made.text = text;
    made.comparison = comparison;
    made.valid = true;
    keys.insert(keys.end(), made.key.begin(), made.key.end());
}

// Sizes are kept in 16 bits: a longer key is cut, which orders as before
// except among values alike in their first 64 KiB.
quint16 clippedKeySize(std::size_t size) { return quint16(std::min<std::size_t>(size, 0xFFFF)); }

void clipLast(std::vector<uchar>& keys, std::size_t from)
{
    if (keys.size() - from > 0xFFFF)
        keys.resize(from + 0xFFFF);
}

quint32 nameHashOf(const QString& name) { return quint32(qHash(name)); }

} // namespace

MivFilesSorter::Row MivFilesSorter::keyRow(const MivFileDataPtr& item, std::vector<uchar>& keys, const Row* earlier,
                                           bool earlierNameHolds) const
{
    thread_local std::vector<uchar> scratch;
    keys.clear();
    Row row;
    row.item = item;
    if (!item)
        return row;
    row.group = item->sortKey();
    // The ".." row goes before every other row by its group alone, whatever
    // the order: its name is never compared, and keying it opened the
    // collator (and mapped its tables) in a folder with nothing to order.
    if (item->isUpFolderData())
        return row;
    const bool sameItem = earlier && earlier->item == item && earlier->keys && earlier->nameSize != 0;
    if (sameItem && earlierNameHolds) {
        row.nameHash = earlier->nameHash;
        keys.insert(keys.end(), earlier->keys, earlier->keys + earlier->nameSize);
    } else {
        const QString name = item->name();
        row.nameHash = nameHashOf(name);
        if (sameItem && earlier->nameHash == row.nameHash) {
            keys.insert(keys.end(), earlier->keys, earlier->keys + earlier->nameSize);
        } else {
            appendTextKey(name, _nameSorter.comparison, keys, scratch);
            clipLast(keys, 0);
        }
    }
    row.nameSize = clippedKeySize(keys.size());
    if (hasColumn() && !nameIsColumn()) {
        const std::size_t from = keys.size();
        if (const MivFileDataKeys::Entry* entry = _columnEntry) {
            if (entry->kind == MivFileDataKeys::ValueKind::Text) {
                appendColumnTextKey(entry->text(*item), _column.comparison, keys, scratch);
            } else {
                // Big-endian with the sign flipped, as numberSortKey makes it.
                const quint64 value = quint64(entry->number(*item)) ^ (quint64(1) << 63);
                for (int shift = 56; shift >= 0; shift -= 8)
                    keys.push_back(uchar(value >> shift));
            }
        }
        clipLast(keys, from);
        row.columnSize = clippedKeySize(keys.size() - from);
    }
    // folderNameSortKey is empty for the plain group: skip the collator.
    if (row.group != 0) {
        const QString folderName = item->folderNameSortKey();
        if (!folderName.isEmpty()) {
            const std::size_t from = keys.size();
            appendTextKey(folderName, _folderNameSorter.comparison, keys, scratch);
            clipLast(keys, from);
            row.groupNameSize = clippedKeySize(keys.size() - from);
        }
    }
    return row;
}

MivFilesSorter::Row MivFilesSorter::makeRow(const MivFileDataPtr& item, plat::ByteArena& arena, const Row* earlier,
                                            bool earlierNameHolds) const
{
    thread_local std::vector<uchar> keys;
    Row row = keyRow(item, keys, earlier, earlierNameHolds);
    row.keys = arena.store(keys.data(), keys.size());
    return row;
}

MivFilesKeyedRowsPtr MivFilesSorter::makeRows(std::span<const MivFileDataPtr> items) const
{
    return MivFilesKeyedRows::make(items, *this);
}

MivFilesKeyedRowsPtr MivFilesSorter::makeRows(const QList<MivFileDataPtr>& items) const
{
    return makeRows(std::span<const MivFileDataPtr>(items.constData(), std::size_t(items.size())));
}

bool MivFilesSorter::keysMatch(const MivFilesSorter& other) const
{
    if (_folderNameSorter.comparison != other._folderNameSorter.comparison
        || _nameSorter.comparison != other._nameSorter.comparison)
        return false;
    // No column and the name column keep the same keys: the name's alone.
    const bool nameOnly = !hasColumn() || nameIsColumn();
    if (nameOnly || !other.hasColumn() || other.nameIsColumn())
        return nameOnly == (!other.hasColumn() || other.nameIsColumn());
    return _column.key == other._column.key && _column.comparison == other._column.comparison;
}

bool MivFilesSorter::sameOrder(const MivFilesSorter& other) const
{
    return keysMatch(other) && sortCriteria() == other.sortCriteria() && _folderNameSorter == other._folderNameSorter;
}

bool MivFilesSorter::reverses(const MivFilesSorter& other) const
{
    if (!hasColumn() || !other.hasColumn() || _column.ascending == other._column.ascending)
        return false;
    MivFilesSorter turned = other;
    turned._column.ascending = _column.ascending;
    return sameOrder(turned);
}

bool MivFilesSorter::groupLessThan(const Row& a, const Row& b) const
{
    if (a.group != b.group)
        return a.group < b.group;
    return compareBytes(a.groupName(), b.groupName()) < 0;
}

bool MivFilesSorter::lessThan(const Row& a, const Row& b) const
{
    if (a.group != b.group)
        return a.group < b.group;
    if (const int byGroupName = compareBytes(a.groupName(), b.groupName()))
        return byGroupName < 0;
    if (hasColumn()) {
        if (const int byColumn = compareBytes(columnKey(a), columnKey(b)))
            return _column.ascending ? byColumn < 0 : byColumn > 0;
        if (_column.key == _nameSorter.key)
            return false;
    }
    return compareBytes(a.name(), b.name()) < 0;
}

namespace {

// The first bytes of a key as a big-endian number, zero-padded: when two
// prefixes differ they order as their whole keys do; equal ones need the keys.
quint64 prefixOf(QByteArrayView key, qsizetype from)
{
    if (key.size() >= from + 8)
        return qFromBigEndian<quint64>(key.data() + from);
    quint64 value = 0;
    for (qsizetype i = 0; i < 8; ++i) {
        const qsizetype at = from + i;
        value = (value << 8) | (at < key.size() ? quint8(key.at(at)) : 0u);
    }
    return value;
}

// What the sort moves and mostly compares: the size of one cache line (not
// aligned to one: the sort's own scratch buffer would not honour it), so a sort of
// many rows reads a row's own keys only when the prefixes tie. The name's
// prefix is long because the collator spends three bytes on most letters:
// names alike in their first ten letters (a common stem and a number) still
// differ in it; the column's holds a short text's whole key (an extension).
struct SortEntry
{
    qint32 group;
    quint32 index;
    quint64 column[2];  // the column key's first 16 bytes
    quint64 name[4];    // the name key's first 32 bytes
    quint16 columnSize; // clipped: only "longer than the prefix" matters
    quint16 nameSize;
    bool hasGroupName;
};
static_assert(sizeof(SortEntry) == 64);

constexpr qsizetype kNamePrefix = 32;
constexpr qsizetype kColumnPrefix = 16;

quint16 clippedSize(qsizetype size) { return quint16(std::min<qsizetype>(size, 0xFFFF)); }

} // namespace

void MivFilesSorter::sort(std::vector<Row>& rows) const
{
    const Indexes order = sortedOrder(rows);
    std::vector<Row> sorted;
    sorted.reserve(rows.size());
    for (const quint32 index : order)
        sorted.push_back(std::move(rows[index]));
    rows.swap(sorted);
}

MivFilesSorter::Indexes MivFilesSorter::sortedOrder(std::span<const Row> rows) const
{
    // The name column with the name's own comparison is the name stage with
    // the column's direction (its keys are the name keys).
    const bool nameColumn = nameIsColumn();
    const bool column = hasColumn() && !nameColumn;
    // Reading the keys misses the cache once per row: done in slices on
    // the pool.
    std::vector<SortEntry, plat::PageAllocator<SortEntry>> entries(rows.size());
    plat::parallelForSlices(rows.size(), kRowsPerSlice, [&](std::size_t i) {
        const Row& row = rows[i];
        const QByteArrayView columnBytes = column ? row.columnBytes() : QByteArrayView();
        const QByteArrayView name = row.name();
        entries[i] = SortEntry{row.group,
                               quint32(i),
                               {prefixOf(columnBytes, 0), prefixOf(columnBytes, 8)},
                               {prefixOf(name, 0), prefixOf(name, 8), prefixOf(name, 16), prefixOf(name, 24)},
                               clippedSize(columnBytes.size()),
                               clippedSize(name.size()),
                               row.groupNameSize != 0};
    });
    const bool byName = hasColumn() && _column.key == _nameSorter.key;
    const bool ascending = !hasColumn() || _column.ascending;
    // The full order, then the rows' places: no two entries are equal, so
    // the sort need not be stable to keep rows it finds equal in place. The
    // comparison is made for each kind of order, so that it tests no flag.
    const auto sortBy = [&]<bool kColumn, bool kAscending, bool kByName, bool kNameDescending>() {
        const auto less = [&rows](const SortEntry& a, const SortEntry& b) {
            if (a.group != b.group)
                return a.group < b.group;
            if (a.hasGroupName || b.hasGroupName) [[unlikely]] {
                if (const int byGroupName = compareBytes(rows[a.index].groupName(), rows[b.index].groupName()))
                    return byGroupName < 0;
            }
            if constexpr (kColumn) {
                if (a.column[0] != b.column[0])
                    return kAscending ? a.column[0] < b.column[0] : a.column[0] > b.column[0];
                if (a.column[1] != b.column[1])
                    return kAscending ? a.column[1] < b.column[1] : a.column[1] > b.column[1];
                if (a.columnSize > kColumnPrefix || a.columnSize != b.columnSize) [[unlikely]] {
                    if (const int byColumn = compareBytes(rows[a.index].columnBytes(), rows[b.index].columnBytes()))
                        return kAscending ? byColumn < 0 : byColumn > 0;
                }
                if constexpr (kByName)
                    return a.index < b.index;
            }
            for (int word = 0; word < 4; ++word) {
                if (a.name[word] != b.name[word])
                    return kNameDescending ? a.name[word] > b.name[word] : a.name[word] < b.name[word];
            }
            if (a.nameSize > kNamePrefix || a.nameSize != b.nameSize) [[unlikely]] {
                if (const int byNameKey = compareBytes(rows[a.index].name(), rows[b.index].name()))
                    return kNameDescending ? byNameKey > 0 : byNameKey < 0;
            }
            return a.index < b.index;
        };
        plat::parallelSortDistinct(entries, less);
    };
    const bool nameDescending = nameColumn && !ascending;
    if (column) {
        if (ascending)
            byName ? sortBy.template operator()<true, true, true, false>()
                   : sortBy.template operator()<true, true, false, false>();
        else
            byName ? sortBy.template operator()<true, false, true, false>()
                   : sortBy.template operator()<true, false, false, false>();
    } else {
        nameDescending ? sortBy.template operator()<false, true, false, true>()
                       : sortBy.template operator()<false, true, false, false>();
    }
    Indexes order(entries.size());
    plat::parallelForSlices(entries.size(), kRowsPerSlice, [&](std::size_t i) { order[i] = entries[i].index; });
    return order;
}

MivFilesSorter::RunStarts MivFilesSorter::runStarts(std::span<const Row> rows, const Indexes& order) const
{
    // The neighbours' keys compared in slices on the pool: reading them
    // misses the cache once per row.
    const std::size_t count = order.size();
    RunStarts starts(count, kNewGroup);
    plat::parallelForSlices(count, kRowsPerSlice, [&](std::size_t position) {
        if (position == 0)
            return;
        const Row& row = rows[order[position]];
        const Row& before = rows[order[position - 1]];
        if (row.group != before.group || compareBytes(row.groupName(), before.groupName()) != 0)
            starts[position] = kNewGroup;
        else
            starts[position] = compareBytes(columnKey(row), columnKey(before)) != 0 ? kNewRun : kSameRun;
    });
    return starts;
}

MivFilesSorter::Indexes MivFilesSorter::reversedOrder(const Indexes& order, const RunStarts& starts,
                                                      RunStarts* reversedStarts)
{
    // Each group in its place, its runs from the last to the first. Runs
    // that stood side by side still do, so the new order's starts are where
    // its groups and its runs begin.
    const std::size_t count = order.size();
    Indexes reversed(count);
    reversedStarts->assign(count, kSameRun);
    std::size_t out = 0;
    for (std::size_t group = 0; group < count;) {
        std::size_t groupEnd = group + 1;
        while (groupEnd < count && starts[groupEnd] != kNewGroup)
            ++groupEnd;
        for (std::size_t runEnd = groupEnd; runEnd > group;) {
            std::size_t run = runEnd - 1;
            while (run > group && starts[run] == kSameRun)
                --run;
            (*reversedStarts)[out] = out == group ? kNewGroup : kNewRun;
            for (std::size_t position = run; position < runEnd; ++position)
                reversed[out++] = order[position];
            runEnd = run;
        }
        group = groupEnd;
    }
    return reversed;
}

QList<MivFileDataPtr> MivFilesSorter::resort(const QList<MivFileDataPtr>& items) const
{
    struct GroupRow
    {
        qint32 group;
        QByteArray groupName;
        qsizetype index;
    };
    std::vector<GroupRow> rows(std::size_t(items.size()));
    plat::parallelForSlices(rows.size(), kRowsPerSlice, [&](std::size_t i) {
        const MivFileDataPtr& item = items.at(qsizetype(i));
        GroupRow& row = rows[i];
        row.index = qsizetype(i);
        row.group = item ? item->sortKey() : 0;
        if (row.group != 0) {
            const QString folderName = item->folderNameSortKey();
            if (!folderName.isEmpty())
                row.groupName = MivFileDataKeys::textSortKey(folderName, _folderNameSorter.comparison);
        }
    });
    std::stable_sort(rows.begin(), rows.end(), [](const GroupRow& a, const GroupRow& b) {
        return a.group != b.group ? a.group < b.group : a.groupName < b.groupName;
    });
    QList<MivFileDataPtr> result;
    result.reserve(items.size());
    for (const GroupRow& row : rows)
        result.append(items.at(row.index));
    return result;
}
