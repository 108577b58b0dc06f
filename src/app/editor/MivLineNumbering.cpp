/*
 * Finds a line's number by linear probing in a table whose slots point into the list of distinct
 * lines. The constructor fixes the table's size and draws the seed; each lookup then either meets
 * an equal line or claims the first empty slot for a new number.
 */
#include "app/editor/MivLineNumbering.h"

#include <QRandomGenerator>

#include <algorithm>
#include <bit>
#include <cstring>

MivLineNumbering::MivLineNumbering(qsizetype lines, Hash hash)
    : m_hash(hash)
    , m_seed(QRandomGenerator::global()->generate64())
{
    // A power of two lets a mask wrap the index: 5 lines give 16 slots and mask 15. The probe in
    // number() stops only at an equal line or an empty slot, so a full table would loop forever on
    // a new line.
    const size_t size = std::bit_ceil(size_t(std::max<qsizetype>(lines, 1)) * 2);
    m_slots.resize(size);
    m_mask = size - 1;
    m_lines.reserve(size_t(std::max<qsizetype>(lines, 0)));
}

quint32 MivLineNumbering::number(QStringView line)
{
    const quint64 h = m_hash(line, m_seed);
    const auto tag = quint32(h >> 32);
    const size_t bytes = size_t(line.size()) * sizeof(QChar);
    for (size_t at = size_t(h) & m_mask;; at = (at + 1) & m_mask) {
        Slot& slot = m_slots[at];
        if (slot.numberPlusOne == 0) {
            slot.tag = tag;
            slot.numberPlusOne = quint32(m_lines.size()) + 1;
            m_lines.push_back(line);
            return slot.numberPlusOne - 1;
        }
        if (slot.tag != tag)
            continue;
        const QStringView known = m_lines[slot.numberPlusOne - 1];
        // An empty line's view may hold no data at all: memcmp takes none.
        if (known.size() == line.size() && (bytes == 0 || std::memcmp(known.data(), line.data(), bytes) == 0))
            return slot.numberPlusOne - 1;
    }
}

quint64 MivLineNumbering::hash(QStringView line, quint64 seed)
{
    // A multiply-rotate step per eight bytes, then a finish that spreads
    // every bit into the low ones the table's index takes.
    constexpr quint64 k = 0x9E3779B97F4A7C15ULL;
    const auto* bytes = reinterpret_cast<const unsigned char*>(line.data());
    size_t left = size_t(line.size()) * sizeof(QChar);
    quint64 h = (seed ^ quint64(left)) * k;
    while (left >= 8) {
        quint64 word;
        std::memcpy(&word, bytes, 8);
        h = (std::rotl(h, 23) ^ word) * k;
        bytes += 8;
        left -= 8;
    }
    // One to three units remain, padded with zeros; the length mixed into h first gives a line
    // really ending in U+0000 a different start.
    if (left > 0) {
        quint64 word = 0;
        std::memcpy(&word, bytes, left);
        h = (std::rotl(h, 23) ^ word) * k;
    }
    h ^= h >> 32;
    h *= 0xD6E8FEB86659FD93ULL;
    h ^= h >> 32;
    return h;
}
