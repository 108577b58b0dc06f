#pragma once

#include "app/panel/MivFilesSorter.h"

#include <QString>

#include <functional>
#include <memory>
#include <span>
#include <vector>

// Finds the rows with a given path key among a listing's rows.
//
// A read-only open-addressing table of row numbers, split into shards by
// hash so that the shards fill side by side on the pool: a panel indexes
// every row of every listing, and a single hash map of 100,000 keys took
// longer to fill than the rows took to sort. The table holds no keys of its
// own, not even the rows' hashes: it compares against the items of the
// rows it was built over, which the caller keeps and passes to every
// lookup. Every row is filed, a key listed twice included, so a caller can
// pick among them (an arrangement takes the first one it shows).
class MivPathKeyIndex
{
public:
    using Row = MivFilesSorter::Row;
    static constexpr qsizetype kNotFound = -1;

    MivPathKeyIndex() = default;
    // Indexes the rows' non-empty path keys.
    explicit MivPathKeyIndex(std::span<const Row> rows);

    // The hash the index files a path key under.
    static std::size_t hashOf(const QString& pathKey);

    // The position of the first row whose path key is `key` in the rows the
    // index was built over, or kNotFound.
    qsizetype find(std::span<const Row> rows, const QString& key) const;
    // Calls found(position) for every row whose path key is `key`, in no
    // particular order.
    void forEachMatch(std::span<const Row> rows, const QString& key,
                      const std::function<void(std::size_t position)>& found) const;

private:
    struct Slot
    {
        quint32 tag = 0;  // the hash's low bits, to skip most mismatches unread
        quint32 row = 0;  // position + 1; 0 is empty
    };
    struct Table
    {
        std::vector<Slot, plat::PageAllocator<Slot>> entries;
        std::vector<std::size_t> shardStart;  // shard i: [start[i], start[i + 1])
    };
    // Visits the matches until visit(position) answers false.
    void visit(std::span<const Row> rows, const QString& key,
               const std::function<bool(std::size_t position)>& visitor) const;

    // Shared by copies: rows keyed again in the same order keep their index.
    std::shared_ptr<const Table> _table;
};
