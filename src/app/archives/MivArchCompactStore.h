#pragma once

#include "app/archives/MivArchEntry.h"

#include <QString>
#include <QStringView>

#include <memory>
#include <vector>

// The nodes of a tree that one unpacking builds as it streams the archive
// and nobody else holds: small records in blocks, each node's name in an
// arena of names, and the children of every node found by one table keyed
// by their parent and name. A shared node, its control block, its own table
// of children and its name's string cost about three times as much, which a
// million entries felt.
//
// A node is its number; 0 is none, 1 the top. Children are kept in the order
// they were made. Not thread-safe.
class MivArchCompactStore
{
public:
    using Node = quint32;

    MivArchCompactStore();
    MivArchCompactStore(const MivArchCompactStore&) = delete;
    MivArchCompactStore& operator=(const MivArchCompactStore&) = delete;

    static Node root() { return 1; }
    static QString resolvePath(const IMivArchEntry& entry) { return entry.name(); }
    Node createChild(Node parent, const QString& name);
    Node detached(const QString& name);

    Node parent(Node node) const { return at(node).parent; }
    Node ownChild(Node node, QStringView name) const;
    MivArchEntryPtr entry(Node node) const { return at(node).entry; }
    void setEntry(Node node, MivArchEntryPtr entry) { at(node).entry = std::move(entry); }
    // One record stands for every folder made up for a path: it tells no
    // name of its own, which no judgement reads.
    MivArchEntryPtr madeUpEntry(Node) const { return m_madeUp; }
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
    struct Record
    {
        const QChar* name = nullptr;
        quint32 length = 0;
        Node parent = 0;
        Node first = 0;
        Node last = 0;
        Node next = 0;
        MivArchEntryPtr entry;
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

    std::vector<std::unique_ptr<Record[]>> m_blocks;
    quint32 m_count = 0;
    std::vector<std::unique_ptr<QChar[]>> m_names;
    qsizetype m_nameBlockSize = 0;
    qsizetype m_nameUsed = 0;
    // 0 for a free place, kVacated, else a node; at most half are taken.
    std::vector<Node> m_places;
    std::size_t m_taken = 0;
    const MivArchEntryPtr m_madeUp;
};
