#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QList>

#include <optional>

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
// block, where each begins and each fact in lists beside them, and an
// open-addressed index of positions in those lists (a hash table's node,
// key block and buckets would cost more than the facts they hold).
// Creation times take room only once a line has one:
// most servers give none.
class FtpFactsTable
{
public:
    // The facts of the name; none when the reply did not name it.
    std::optional<FtpFacts> find(QByteArrayView name) const;
    bool contains(QByteArrayView name) const { return positionOf(name) >= 0; }
    // The facts of the name, or none.
    FtpFacts value(QByteArrayView name) const { return find(name).value_or(FtpFacts()); }
    void insert(QByteArrayView name, const FtpFacts& facts);
    // Room for as many entries and names' bytes: a table that grows to its
    // size holds its old blocks beside its new ones while it grows, and
    // keeps up to half of each block unused.
    void reserve(qsizetype entries, qsizetype nameBytes);
    qsizetype size() const { return m_nameStarts.size(); }
    bool isEmpty() const { return m_nameStarts.isEmpty(); }
    // The names, in the order first read.
    QByteArrayList names() const;

private:
    // The entry's position in the lists, or -1.
    qsizetype positionOf(QByteArrayView name) const;
    QByteArrayView nameAt(qsizetype position) const;
    // The index slot that holds the name, or the empty one it would take.
    qsizetype slotFor(QByteArrayView name, size_t hash) const;
    void rebuildIndex(qsizetype slotCount);

    // The lists grow in place (reallocated, their items moved as bytes):
    // the table is made while nearly all the children are already there,
    // and a copy into a fresh block each time one outgrew its block was
    // another one at the peak.
    QByteArray m_names;
    // Where each entry's name begins in m_names; it ends where the next
    // one begins.
    QList<quint32> m_nameStarts;
    QList<QDateTime> m_modify;
    // Empty until a line gives a creation time, then one for each entry.
    QList<QDateTime> m_create;
    // Position in the lists + 1 of the entry each slot holds, 0 for none;
    // never more than three quarters full.
    QList<quint32> m_index;
};
