#pragma once

#include "app/archives/MivArchNode.h"

#include <QString>

class MivArchTree;

// The nodes of a tree that items hold while the archive is open: shared
// nodes, each with its children and its record, made by the tree's format
// hooks.
class MivArchNodeStore
{
public:
    using Node = MivArchNodePtr;

    MivArchNodeStore(const MivArchTree& tree, MivArchNodePtr root);

    const Node& root() const { return m_root; }
    QString resolvePath(const IMivArchEntry& entry) const;
    Node createChild(const Node& parent, const QString& name) const;
    static Node detached(const QString& name) { return std::make_shared<MivArchNode>(name); }

    static Node parent(const Node& node) { return node->parent(); }
    static Node ownChild(const Node& node, const QString& name) { return node->ownChild(name); }
    static MivArchEntryPtr entry(const Node& node) { return node->entry(); }
    static void setEntry(const Node& node, const MivArchEntryPtr& entry) { node->setEntry(entry); }
    static MivArchEntryPtr madeUpEntry(const Node& node);
    static bool leaf(const Node& node) { return node->leaf(); }
    static void clear(const Node& node) { node->clear(); }
    static const QString& name(const Node& node) { return node->name(); }
    template <class Visit>
    static void forEachChild(const Node& node, Visit visit)
    {
        for (const MivArchNodePtr& child : node->childrenNodes())
            visit(child);
    }
    // The names from the top down to the node, joined by "/".
    static QString pathOf(const Node& node);

private:
    const MivArchTree& m_tree;
    const MivArchNodePtr m_root;
};
