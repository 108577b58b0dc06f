#include "app/panel/MivPathKeyIndex.h"

#include "FileData/MivFileData.h"
#include "platform/ParallelFor.h"

#include <QHashFunctions>

#include <bit>

namespace {

constexpr std::size_t kShardBits = 4;
constexpr std::size_t kShards = std::size_t(1) << kShardBits;
constexpr std::size_t kSlice = 1024;

// The shard comes from the high bits and the slot from the low ones, so the
// keys of one shard still spread over its entries.
std::size_t shardOf(std::size_t hash)
{
    return hash >> (sizeof(std::size_t) * 8 - kShardBits);
}

} // namespace

// With the process's own seed: path keys come from names a server or an
// archive's maker chose, and with a fixed seed they could all be chosen to
// share one place, so that every look-up walked a whole shard.
std::size_t MivPathKeyIndex::hashOf(const QString& pathKey)
{
    return pathKey.isEmpty() ? 0 : std::size_t(qHash(pathKey, QHashSeed::globalSeed()));
}

MivPathKeyIndex::MivPathKeyIndex(std::span<const Row> rows)
{
    const std::size_t count = rows.size();
    // Each key is asked of its item once, in parallel; 0 marks a row
    // without one. The hashes live only while the table is built.
    std::vector<std::size_t, plat::PageAllocator<std::size_t>> hashes(count);
    plat::parallelForSlices(count, kSlice, [&](std::size_t i) {
        hashes[i] = rows[i].item ? hashOf(rows[i].item->pathKey()) : 0;
    });
    std::size_t perShard[kShards] = {};
    for (std::size_t i = 0; i < count; ++i) {
        if (hashes[i] != 0)
            ++perShard[shardOf(hashes[i])];
    }
    auto table = std::make_shared<Table>();
    table->shardStart.resize(kShards + 1, 0);
    for (std::size_t shard = 0; shard < kShards; ++shard) {
        // At most half full, a power of two so the probe wraps by a mask.
        const std::size_t size = perShard[shard] == 0 ? 0 : std::bit_ceil(perShard[shard] * 2);
        table->shardStart[shard + 1] = table->shardStart[shard] + size;
    }
    table->entries.resize(table->shardStart[kShards]);
    // Each shard is filled by one task, in row order.
    plat::parallelFor(kShards, [&](std::size_t shard) {
        const std::size_t start = table->shardStart[shard];
        if (table->shardStart[shard + 1] == start)
            return;
        const std::size_t mask = table->shardStart[shard + 1] - start - 1;
        Slot* entries = table->entries.data() + start;
        for (std::size_t i = 0; i < count; ++i) {
            const std::size_t hash = hashes[i];
            if (hash == 0 || shardOf(hash) != shard)
                continue;
            std::size_t at = hash & mask;
            while (entries[at].row != 0)
                at = (at + 1) & mask;
            entries[at] = Slot{quint32(hash), quint32(i + 1)};
        }
    });
    _table = std::move(table);
}

void MivPathKeyIndex::visit(std::span<const Row> rows, const QString& key,
                            const std::function<bool(std::size_t)>& visitor) const
{
    if (!_table || key.isEmpty())
        return;
    const std::size_t hash = hashOf(key);
    const std::size_t shard = shardOf(hash);
    const std::size_t start = _table->shardStart[shard];
    const std::size_t size = _table->shardStart[shard + 1] - start;
    if (size == 0)
        return;
    const Slot* entries = _table->entries.data() + start;
    const quint32 tag = quint32(hash);
    for (std::size_t at = hash & (size - 1);; at = (at + 1) & (size - 1)) {
        const Slot& slot = entries[at];
        if (slot.row == 0)
            return;
        const std::size_t row = slot.row - 1;
        // The item is asked for its key only when the tag matches.
        if (slot.tag == tag && row < rows.size() && rows[row].item && rows[row].item->pathKey() == key) {
            if (!visitor(row))
                return;
        }
    }
}

qsizetype MivPathKeyIndex::find(std::span<const Row> rows, const QString& key) const
{
    qsizetype first = kNotFound;
    visit(rows, key, [&](std::size_t row) {
        if (first == kNotFound || qsizetype(row) < first)
            first = qsizetype(row);
        return true;
    });
    return first;
}

void MivPathKeyIndex::forEachMatch(std::span<const Row> rows, const QString& key,
                                   const std::function<void(std::size_t)>& found) const
{
    visit(rows, key, [&](std::size_t row) {
        found(row);
        return true;
    });
}
