#pragma once

#include "app/archives/MivArchEntry.h"
#include "app/archives/MivArchRules.h"

#include <QHash>
#include <QString>
#include <QStringView>

#include <functional>
#include <memory>
#include <vector>

// The nodes of a tree that one unpacking builds as it streams the archive
// and nobody else holds: small records in blocks, each node's name in an
// arena of names, and the children of every node found by one table keyed
// by their parent and name. A shared node, its control block, its own table
// of children and its name's string cost about three times as much, which a
// million entries felt.
//
// A node keeps no entry record, only what a judgement reads of one: its
// kind, whether it is the program's own (a folder made up for a path), and
// its identity (the entry's place in the archive), with the stored name
// apart where the node's path does not spell it. So the records of the
// entries already filed need not be kept at all.
//
// A node is its number; 0 is none, 1 the top. Children are kept in the order
// they were made. Not thread-safe.
class MivArchCompactStore
{
public:
    using Node = quint32;
    using EntryKind = MivArchRules::EntryKind;
    // What a node holds of the record filed there.
    struct Held
    {
        bool present = false;
        // A folder made up for a path.
        bool madeUp = false;
        // Whether the record was made a folder by a child filed below it,
        // as a shared node makes its record.
        bool folderSet = false;
        EntryKind kind = EntryKind::Folder;
        // -1 for none.
        qint64 identity = -1;
    };
    // The identity of a record, equal for two records only when they are
    // the same entry of the archive; -1 for none. By default, an entry's
    // place in the archive as the archive library's reader records it.
    using Identify = std::function<qint64(const IMivArchEntry&)>;

    explicit MivArchCompactStore(Identify identify = {});
    MivArchCompactStore(const MivArchCompactStore&) = delete;
    MivArchCompactStore& operator=(const MivArchCompactStore&) = delete;

    static Node root() { return 1; }
    static QString resolvePath(const IMivArchEntry& entry) { return entry.name(); }
    Node createChild(Node parent, const QString& name);
    Node detached(const QString& name);

    Node parent(Node node) const { return at(node).parent; }
    Node ownChild(Node node, QStringView name) const;
    void setEntry(Node node, const MivArchEntryPtr& entry);
    void setMadeUp(Node node);
    bool holdsEntry(Node node) const { return at(node).flags & kHasEntry; }
    bool madeUp(Node node) const { return at(node).flags & kMadeUp; }
    bool ownRecord(Node node) const { return at(node).flags & kOwn; }
    EntryKind kind(Node node) const { return EntryKind(at(node).kind); }
    bool isLink(Node node) const { return holdsEntry(node) && kind(node) == EntryKind::Link; }
    // The name of the record filed at the node, without a trailing "/".
    QString entryPath(Node node) const;
    Held held(Node node) const;
    // Whether the node holds the record (the same entry of the archive).
    bool holds(Node node, const IMivArchEntry& record) const;
    qint64 identityOf(const IMivArchEntry& record) const;
    // The latest record of the archive filed under exactly this stored
    // name, wherever it went since (a node of the tree, one of its own, or
    // out of the tree, taken the place of): what a hard link of that name
    // reads.
    Held latestNamed(const QString& name) const;

    bool leaf(Node node) const { return at(node).first == 0; }
    // Takes every node below this one out of the tree.
    void clear(Node node);
    QString name(Node node) const { return nameOf(node).toString(); }
    template <class Visit>
    void forEachChild(Node node, Visit visit) const
    {
        for (Node child = at(node).first; child != 0; child = at(child).next)
            visit(child);
    }
    // The names from the top down to the node, joined by "/".
    QString pathOf(Node node) const;
    qsizetype nodeCount() const { return qsizetype(m_count); }

private:
    enum : quint8 {
        kHasEntry = 1,
        kMadeUp = 2,
        kOwn = 4,
        kFolderSet = 8,
        // The stored name is the node's path and a "/".
        kSlash = 16,
        // The stored name is kept in m_storedNames.
        kStoredName = 32,
    };
    struct Record
    {
        const QChar* name = nullptr;
        quint32 length = 0;
        Node parent = 0;
        Node first = 0;
        Node last = 0;
        Node next = 0;
        quint8 flags = 0;
        quint8 kind = 0;
        qint64 identity = -1;
    };
    static constexpr quint32 kBlockShift = 12;
    static constexpr quint32 kBlock = 1u << kBlockShift;
    static constexpr qsizetype kNameBlock = 32768;
    // A place whose node was taken out: look-ups go past it.
    static constexpr quint32 kVacated = ~quint32(0);

    Record& at(Node node) { return m_blocks[node >> kBlockShift][node & (kBlock - 1)]; }
    const Record& at(Node node) const { return m_blocks[node >> kBlockShift][node & (kBlock - 1)]; }
    QStringView nameOf(Node node) const { return QStringView(at(node).name, at(node).length); }
    Node make(Node parent, QStringView name);
    const QChar* keep(QStringView name);
    std::size_t hashOf(Node parent, QStringView name) const;
    void grow();
    // The stored name of the record filed at the node.
    QString storedName(Node node) const;
    // The record filed at the node leaves it: remembered by its stored name
    // when it is the archive's.
    void release(Node node);
    void remember(const QString& storedName, const Held& held);

    Identify m_identify;
    std::vector<std::unique_ptr<Record[]>> m_blocks;
    quint32 m_count = 0;
    std::vector<std::unique_ptr<QChar[]>> m_names;
    qsizetype m_nameBlockSize = 0;
    qsizetype m_nameUsed = 0;
    // 0 for a free place, kVacated, else a node; at most half are taken.
    std::vector<Node> m_places;
    std::size_t m_taken = 0;
    // The stored names that the nodes' paths do not spell ("a/./b", "a//b",
    // names climbing with ".."): few in an archive that is not hostile.
    QHash<Node, QString> m_storedNames;
    // The archive's records that left the tree or were never in it, by
    // stored name, the latest of each.
    QHash<QString, Held> m_gone;
};
