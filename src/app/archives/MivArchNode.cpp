/*
 * Guards a tree node's links and record with a lock picked by the node's address, and takes
 * subtrees apart without recursion. Marking an entry as a folder, destroying children and asking a
 * record for its name all wait until the lock is let go. Child tables that come loose go to
 * release, which the destructor, addChild and clear share; removeChild reaches it through clear.
 */
#include "app/archives/MivArchNode.h"

#include "platform/LockStripes.h"

#include <vector>

plat::Mutex& MivArchNode::fieldLock() const
{
    // A table of the nodes' own: a node's lock is never held while another
    // lock is taken, which a table shared with other kinds of objects could
    // not promise.
    static constinit plat::LockStripes<plat::Mutex, 256> stripes;
    return stripes.forAddress(this);
}

MivArchNode::MivArchNode(const QString& name)
    : m_name(name)
{
}

MivArchNode::~MivArchNode()
{
    // Moved out under the lock but freed after it: destroying a child takes that child's lock,
    // which may be the very stripe held here.
    std::unique_ptr<Children> children;
    {
        plat::MutexLock lock(fieldLock());
        children = std::move(m_children);
    }
    release(std::move(children));
}

void MivArchNode::release(std::unique_ptr<Children> children)
{
    if (!children)
        return;
    // A work list stands in for recursion. For a chain a/b/c held by nobody else, a is popped, b
    // moves to the list, a dies childless, and then b and c go the same way, so destructors never
    // nest with the depth.
    std::vector<MivArchNodePtr> pending = children->takeAll();
    children.reset();
    while (!pending.empty()) {
        MivArchNodePtr node = std::move(pending.back());
        pending.pop_back();
        // A node nobody else holds gives its children up before it goes, so
        // its destructor finds none; one held elsewhere keeps its subtree.
        if (node.use_count() == 1) {
            std::unique_ptr<Children> below;
            {
                plat::MutexLock lock(node->fieldLock());
                below = std::move(node->m_children);
            }
            if (below) {
                for (MivArchNodePtr& child : below->takeAll())
                    pending.push_back(std::move(child));
            }
        }
    }
}

MivArchNodePtr MivArchNode::create(const QString& name, const MivArchNodePtr& parent)
{
    auto node = std::make_shared<MivArchNode>(name);
    if (parent) {
        // The parent link is set first, so whoever finds the node through its parent can already
        // walk up from it.
        node->setParent(parent);
        parent->addChild(node);
    }
    return node;
}

void MivArchNode::addChild(const MivArchNodePtr& child)
{
    if (!child)
        return;
    // Both are carried out of the locked block, so that the entry and the replaced node are only
    // worked on once this node's lock is free.
    MivArchEntryPtr madeFolder;
    MivArchNodePtr replaced;
    {
        plat::MutexLock lock(fieldLock());
        if (!m_children) {
            m_children = std::make_unique<Children>();
            madeFolder = m_entry;
        }
        replaced = m_children->insert(child);
    }
    if (madeFolder && !madeFolder->folder())
        madeFolder->setFolder(true);
    // Adding the node that is already stored must not strip it, hence the comparison. A node
    // really pushed out loses its children even if somebody still holds it.
    if (replaced && replaced != child) {
        std::unique_ptr<Children> below;
        {
            plat::MutexLock lock(replaced->fieldLock());
            below = std::move(replaced->m_children);
        }
        release(std::move(below));
    }
}

MivArchNodePtr MivArchNode::ownChild(const QString& name) const
{
    plat::MutexLock lock(fieldLock());
    return m_children ? m_children->value(name) : nullptr;
}

void MivArchNode::removeChild(const MivArchNodePtr& child)
{
    if (!child)
        return;
    MivArchNodePtr removed;
    {
        plat::MutexLock lock(fieldLock());
        if (m_children)
            removed = m_children->take(child->name());
    }
    if (removed)
        removed->clear();
}

QList<MivArchNodePtr> MivArchNode::childrenNodes() const
{
    // The answer is a list of its own, so a caller may add or remove children while going over it.
    plat::MutexLock lock(fieldLock());
    return m_children ? m_children->values() : QList<MivArchNodePtr>();
}

qsizetype MivArchNode::childCount() const
{
    plat::MutexLock lock(fieldLock());
    return m_children ? m_children->size() : 0;
}

void MivArchNode::clear()
{
    std::unique_ptr<Children> children;
    {
        plat::MutexLock lock(fieldLock());
        if (!m_children || m_children->isEmpty())
            return;
        // The node keeps an empty table rather than none, so addChild does not take the next child
        // for the first one.
        children = std::make_unique<Children>();
        std::swap(children, m_children);
    }
    release(std::move(children));
}

bool MivArchNode::leaf() const
{
    plat::MutexLock lock(fieldLock());
    return !m_children || m_children->isEmpty();
}

QString MivArchNode::entryId() const
{
    const MivArchEntryPtr record = entry();
    return record ? record->name() : QString();
}

MivArchNodePtr MivArchNode::parent() const
{
    plat::MutexLock lock(fieldLock());
    return m_parent.lock();
}

void MivArchNode::setParent(const MivArchNodePtr& parent)
{
    plat::MutexLock lock(fieldLock());
    m_parent = parent;
}

MivArchEntryPtr MivArchNode::entry() const
{
    plat::MutexLock lock(fieldLock());
    return m_entry;
}

void MivArchNode::setEntry(const MivArchEntryPtr& entry)
{
    // Declared before the lock and therefore destroyed after it: if this was the last reference to
    // the former record, that record dies unlocked.
    MivArchEntryPtr old = entry;
    plat::MutexLock lock(fieldLock());
    std::swap(m_entry, old);
}

bool MivArchNode::isEqual(const MivArchNode& other) const
{
    if (this == &other)
        return true;
    // The two records are fetched one after the other, so the locks of both nodes are never held
    // together.
    const MivArchEntryPtr mine = entry();
    const MivArchEntryPtr theirs = other.entry();
    if (!mine || !theirs)
        return !mine && !theirs;
    return entryId() == other.entryId();
}

size_t MivArchNode::hash() const
{
    if (entry())
        return qHash(entryId());
    return std::hash<const void*>()(this);
}
