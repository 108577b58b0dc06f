#pragma once

#include <QList>
#include <QString>
#include <QStringView>

#include <memory>
#include <vector>

class MivArchNode;

// The children of one entry-tree node, found by their names. A folder of a
// large archive may hold hundreds of thousands: each child costs its
// pointer and a 4-byte place in a table at most half full (about 30 bytes),
// where a hash of names to pointers kept a copy of the name beside each
// pointer, in blocks of its own (about 55 bytes).
//
// The key is the child's own name (MivArchNode::name), which never changes.
// Not thread-safe: the node that owns it guards it with its lock.
class MivArchChildren
{
public:
    using NodePtr = std::shared_ptr<MivArchNode>;

    // The child of that name; null when there is none.
    NodePtr value(QStringView name) const;
    // Stores the child under its name; answers the child it replaced.
    NodePtr insert(NodePtr child);
    // Takes the child of that name out; null when there is none.
    NodePtr take(QStringView name);
    // Every child, in no particular order; the table is left empty.
    std::vector<NodePtr> takeAll();

    qsizetype size() const { return qsizetype(m_nodes.size()); }
    bool isEmpty() const { return m_nodes.empty(); }
    // In no particular order.
    QList<NodePtr> values() const { return QList<NodePtr>(m_nodes.cbegin(), m_nodes.cend()); }

private:
    // The place holding that name, or the free place where it would go.
    std::size_t placeOf(QStringView name) const;
    std::size_t homeOf(quint32 entry) const;
    void grow();
    // Empties a place and moves up the entries that probed past it, so no
    // look-up stops short of them.
    void vacate(std::size_t place);

    std::vector<NodePtr> m_nodes;
    // 0 for a free place, else an index into m_nodes plus one; the size is
    // a power of two, or 0 before the first child.
    std::vector<quint32> m_places;
};
