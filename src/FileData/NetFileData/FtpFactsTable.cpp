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

QByteArrayView FtpFactsTable::nameOf(const Entry& entry) const
{
    return QByteArrayView(m_names).sliced(entry.nameStart, entry.nameLength);
}

qsizetype FtpFactsTable::slotFor(QByteArrayView name, size_t hash) const
{
    const size_t mask = size_t(m_index.size()) - 1;
    for (size_t slot = hash & mask;; slot = (slot + 1) & mask) {
        const quint32 held = m_index.at(qsizetype(slot));
        if (held == 0 || nameOf(m_entries.at(held - 1)) == name)
            return qsizetype(slot);
    }
}

const FtpFacts* FtpFactsTable::find(QByteArrayView name) const
{
    if (m_entries.isEmpty())
        return nullptr;
    const quint32 held = m_index.at(slotFor(name, hashOf(name)));
    return held == 0 ? nullptr : &m_entries.at(held - 1).facts;
}

FtpFacts FtpFactsTable::value(QByteArrayView name) const
{
    const FtpFacts* facts = find(name);
    return facts ? *facts : FtpFacts();
}

void FtpFactsTable::insert(QByteArrayView name, const FtpFacts& facts)
{
    static_assert(QTypeInfo<Entry>::isRelocatable, "the list of facts grows in place");
    if (m_names.size() + name.size() > kMostNameBytes || m_entries.size() >= kMostEntries)
        return;
    if (4 * (m_entries.size() + 1) > 3 * m_index.size())
        rebuildIndex(std::max(kFirstSlots, 2 * m_index.size()));
    const qsizetype slot = slotFor(name, hashOf(name));
    if (const quint32 held = m_index.at(slot)) {
        m_entries[held - 1].facts = facts;
        return;
    }
    m_entries.append(Entry{facts, quint32(m_names.size()), quint32(name.size())});
    // Grown by doubling through reserve, which reallocates in place; an
    // append that outgrows the block copies into a fresh one.
    if (const qsizetype needed = m_names.size() + name.size(); needed > m_names.capacity())
        m_names.reserve(std::max(needed, 2 * m_names.capacity()));
    m_names.append(name);
    m_index[slot] = quint32(m_entries.size());
}

void FtpFactsTable::reserve(qsizetype entries, qsizetype nameBytes)
{
    if (entries <= 0 || entries >= kMostEntries || nameBytes >= kMostNameBytes)
        return;
    m_entries.reserve(entries);
    m_names.reserve(std::max(nameBytes, m_names.size()));
    qsizetype slotCount = std::max(kFirstSlots, m_index.size());
    while (4 * entries > 3 * slotCount)
        slotCount *= 2;
    if (slotCount > m_index.size())
        rebuildIndex(slotCount);
}

void FtpFactsTable::rebuildIndex(qsizetype slotCount)
{
    m_index = QList<quint32>(slotCount, 0);
    for (qsizetype i = 0; i < m_entries.size(); ++i) {
        const QByteArrayView name = nameOf(m_entries.at(i));
        m_index[slotFor(name, hashOf(name))] = quint32(i + 1);
    }
}

QByteArrayList FtpFactsTable::names() const
{
    QByteArrayList names;
    names.reserve(m_entries.size());
    for (const Entry& entry : m_entries)
        names.append(nameOf(entry).toByteArray());
    return names;
}
