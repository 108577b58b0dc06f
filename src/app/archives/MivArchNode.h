#pragma once

#include "app/archives/MivArchChildren.h"
#include "app/archives/MivArchEntry.h"
#include "platform/Mutex.h"

#include <QList>
#include <QString>

#include <memory>

class MivArchNode;
using MivArchNodePtr = std::shared_ptr<MivArchNode>;

// One node of an archive's entry tree: one path component, its children by
// component name, and the entry record filed at its path. Nodes own their
// children; the parent is weak.
//
// A tree is built apart by one thread and then read by many; the few changes
// made to a tree in use (a child about to be created, a placeholder for a
// path looked up) happen under the owning root's lock, which every reader
// of that tree holds too. The node's own fields are behind a small lock so
// that an item holding a node may read its name and entry at any time: a
// stripe of a table the nodes share, since a lock of its own in each node
// made every entry of a large archive 40 bytes larger. A node never takes
// a second node's lock while it holds one, so two nodes on one stripe wait
// for each other at most briefly.
//
// Depth is not bounded by the archive, so nothing here recurses over it:
// a node gives its subtree back iteratively.
//
// A large archive holds one node per entry, so a node carries nothing it
// can do without: no table of virtual functions (no format derives from
// it) and no weak reference to itself, which made each 24 bytes larger.
class MivArchNode
{
public:
    explicit MivArchNode(const QString& name = QString());
    ~MivArchNode();
    MivArchNode(const MivArchNode&) = delete;
    MivArchNode& operator=(const MivArchNode&) = delete;

    // A node of that name, added to the parent when there is one.
    static MivArchNodePtr create(const QString& name, const MivArchNodePtr& parent);

    // Stores the child under its name, replacing one of the same name. The
    // first child makes this node's entry a folder.
    void addChild(const MivArchNodePtr& child);
    // The child stored under that name, links not followed.
    MivArchNodePtr ownChild(const QString& name) const;
    // Takes the child stored under the given node's name and clears it.
    void removeChild(const MivArchNodePtr& child);
    // In no particular order; empty when there are none.
    QList<MivArchNodePtr> childrenNodes() const;
    qsizetype childCount() const;
    // Removes every child (iteratively).
    void clear();
    bool leaf() const;

    // The node's identity inside the archive: its entry's name; null
    // without an entry.
    QString entryId() const;

    // Set once when the node is made: read without the lock.
    const QString& name() const { return m_name; }
    MivArchNodePtr parent() const;
    void setParent(const MivArchNodePtr& parent);
    MivArchEntryPtr entry() const;
    void setEntry(const MivArchEntryPtr& entry);

    // The same object, or both with entries of equal ids, or both without.
    bool isEqual(const MivArchNode& other) const;
    size_t hash() const;

private:
    using Children = MivArchChildren;
    // Lets go of a subtree without recursing over its depth.
    static void release(std::unique_ptr<Children> children);

    plat::Mutex& fieldLock() const;

    const QString m_name;
    std::weak_ptr<MivArchNode> m_parent MIV_GUARDED_BY(fieldLock());
    MivArchEntryPtr m_entry MIV_GUARDED_BY(fieldLock());
    // Absent until the first child.
    std::unique_ptr<Children> m_children MIV_GUARDED_BY(fieldLock());
};
