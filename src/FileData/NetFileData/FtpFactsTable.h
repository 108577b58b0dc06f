#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QList>
#include <QTypeInfo>

// The facts of an MLSD reply that a listing uses for one entry: the
// modification and creation times (invalid where the reply has none, or
// one that does not read).
struct FtpFacts
{
    QDateTime modify;
    QDateTime create;
};

// The facts of an MLSD reply by entry name, the name's bytes as the server
// sent them; a later line of a name replaces an earlier one. A folder of
// 100,000 entries carries the table while its children are made, so it
// keeps no object per entry: the names' bytes one after another in one
// block, the facts in a list beside them, and an open-addressed index of
// positions in that list (a hash table's node, key block and buckets were
// about a hundred bytes an entry, a fifth of what a child keeps).
class FtpFactsTable
{
public:
    // The facts of the name; null when the reply did not name it. Valid
    // until the table changes.
    const FtpFacts* find(QByteArrayView name) const;
    bool contains(QByteArrayView name) const { return find(name) != nullptr; }
    // The facts of the name, or none.
    FtpFacts value(QByteArrayView name) const;
    void insert(QByteArrayView name, const FtpFacts& facts);
    // Room for as many entries and names' bytes: a table that grows to its
    // size holds its old blocks beside its new ones while it grows, and
    // keeps up to half of each block unused.
    void reserve(qsizetype entries, qsizetype nameBytes);
    qsizetype size() const { return m_entries.size(); }
    bool isEmpty() const { return m_entries.isEmpty(); }
    // The names, in the order first read.
    QByteArrayList names() const;

private:
    struct Entry
    {
        FtpFacts facts;
        quint32 nameStart = 0;
        quint32 nameLength = 0;
    };
    friend class QTypeInfo<Entry>;

    QByteArrayView nameOf(const Entry& entry) const;
    // The index slot that holds the name, or the empty one it would take.
    qsizetype slotFor(QByteArrayView name, size_t hash) const;
    // An index of the given number of slots, a power of two.
    void rebuildIndex(qsizetype slotCount);

    // The names and the facts grow in place (reallocated, the facts moved
    // as bytes; see below): the table is made while nearly all the
    // children are already there, and a copy into a fresh block each time
    // one outgrew its block was another one at the peak.
    QByteArray m_names;
    QList<Entry> m_entries;
    // Position in m_entries + 1 of the entry each slot holds, 0 for none;
    // a power of two long, never more than three quarters full.
    QList<quint32> m_index;
};

Q_DECLARE_TYPEINFO(FtpFactsTable::Entry, Q_RELOCATABLE_TYPE);
