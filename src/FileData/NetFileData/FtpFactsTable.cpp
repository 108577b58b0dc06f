/*
 * Stores facts by name in parallel lists, with a hash index that probes forward from slot to slot.
 * An insert first makes sure the index has room, then finds the name's slot and either overwrites
 * that entry's facts or appends a new entry. Lookups take the same path through slotFor. Index
 * slots hold position + 1, so that 0 can mean empty.
 */
#include "FileData/NetFileData/FtpFactsTable.h"

#include <QHashFunctions>

#include <algorithm>
#include <limits>

namespace {

size_t hashOf(QByteArrayView name) { return qHash(name, QHashSeed::globalSeed()); }

// Positions and lengths are 32 bits: a reply is held to the listing limit,
// far below.
constexpr qsizetype kMostNameBytes = std::numeric_limits<quint32>::max() - 1;
constexpr qsizetype kMostEntries = kMostNameBytes;

constexpr qsizetype kFirstSlots = 16;

} // namespace

QByteArrayView FtpFactsTable::nameAt(qsizetype position) const
{
    const qsizetype start = m_nameStarts.at(position);
    const qsizetype end =
        position + 1 < m_nameStarts.size() ? qsizetype(m_nameStarts.at(position + 1)) : m_names.size();
    return QByteArrayView(m_names).sliced(start, end - start);
}

// Ends only because the index has at least one slot and keeps some empty; callers must see to that
// before calling.
qsizetype FtpFactsTable::slotFor(QByteArrayView name, size_t hash) const
{
    // The hash's high half scaled to the index's length, which need not be
    // a power of two.
    const quint64 slotCount = quint64(m_index.size());
    // Scaling keeps the start below slotCount: a high half of 0x80000000 with 134 slots gives 67.
    for (qsizetype slot = qsizetype(((quint64(hash) >> 32) * slotCount) >> 32);;) {
        const quint32 held = m_index.at(slot);
        if (held == 0 || nameAt(held - 1) == name)
            return slot;
        if (++slot == m_index.size())
            slot = 0;
    }
}

qsizetype FtpFactsTable::positionOf(QByteArrayView name) const
{
    // A table that never had room made has no index slots to probe.
    if (m_nameStarts.isEmpty())
        return -1;
    // An empty slot holds 0, which becomes -1 here.
    return qsizetype(m_index.at(slotFor(name, hashOf(name)))) - 1;
}

std::optional<FtpFacts> FtpFactsTable::find(QByteArrayView name) const
{
    const qsizetype position = positionOf(name);
    if (position < 0)
        return std::nullopt;
    return FtpFacts{m_modify.at(position), m_create.isEmpty() ? QDateTime() : m_create.at(position)};
}

void FtpFactsTable::insert(QByteArrayView name, const FtpFacts& facts)
{
    static_assert(QTypeInfo<QDateTime>::isRelocatable, "the times grow in place");
    // Past the limits the line is dropped silently, even if its name is already in the table.
    if (m_names.size() + name.size() > kMostNameBytes || size() >= kMostEntries)
        return;
    // Keeps the index at most three quarters full. With 16 slots the 12th entry still fits (48
    // against 48) and the 13th (52) doubles them. This has to come before slotFor, as a rebuild
    // moves the slots.
    if (4 * (size() + 1) > 3 * m_index.size())
        rebuildIndex(std::max(kFirstSlots, 2 * m_index.size()));
    const qsizetype slot = slotFor(name, hashOf(name));
    qsizetype position = qsizetype(m_index.at(slot)) - 1;
    if (position < 0) {
        position = size();
        // The name's start is the block's length before its bytes are added, so this must precede
        // the append to m_names.
        m_nameStarts.append(quint32(m_names.size()));
        m_modify.append(QDateTime());
        // Grown by doubling through reserve, which reallocates in place; an
        // append that outgrows the block copies into a fresh one.
        if (const qsizetype needed = m_names.size() + name.size(); needed > m_names.capacity())
            m_names.reserve(std::max(needed, 2 * m_names.capacity()));
        m_names.append(name);
        // size() already counts the new entry, so it equals position + 1.
        m_index[slot] = quint32(size());
    }
    m_modify[position] = facts.modify;
    if (facts.create.isValid() && m_create.isEmpty())
        m_create.reserve(std::max(m_modify.capacity(), size()));
    if (facts.create.isValid() || !m_create.isEmpty()) {
        // The first creation time fills the list up with invalid times for the earlier entries;
        // from then on it grows with each new entry.
        m_create.resize(size());
        m_create[position] = facts.create;
    }
}

void FtpFactsTable::reserve(qsizetype entries, qsizetype nameBytes)
{
    if (entries <= 0 || entries >= kMostEntries || nameBytes >= kMostNameBytes)
        return;
    m_nameStarts.reserve(entries);
    m_modify.reserve(entries);
    m_names.reserve(std::max(nameBytes, m_names.size()));
    // Just enough slots: a power of two was up to twice as many.
    const qsizetype slotCount = std::max(kFirstSlots, (4 * entries + 2) / 3);
    if (slotCount > m_index.size())
        rebuildIndex(slotCount);
}

void FtpFactsTable::rebuildIndex(qsizetype slotCount)
{
    // The names and facts stay where they are; just the index is made anew. The stored names are
    // distinct, so each finds an empty slot.
    m_index = QList<quint32>(slotCount, 0);
    for (qsizetype i = 0; i < size(); ++i) {
        const QByteArrayView name = nameAt(i);
        m_index[slotFor(name, hashOf(name))] = quint32(i + 1);
    }
}

QByteArrayList FtpFactsTable::names() const
{
    QByteArrayList names;
    names.reserve(size());
    for (qsizetype i = 0; i < size(); ++i)
        names.append(nameAt(i).toByteArray());
    return names;
}
