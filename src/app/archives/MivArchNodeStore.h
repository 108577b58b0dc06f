#pragma once

#include "app/archives/MivArchNode.h"
#include "app/archives/MivArchRules.h"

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
    static void setMadeUp(const Node& node);
    // What filing reads of the record at the node.
    using Held = MivArchEntryPtr;
    static Held held(const Node& node) { return node->entry(); }
    static bool holdsEntry(const Node& node) { return node->entry() != nullptr; }
    static bool madeUp(const Node& node);
    static bool ownRecord(const Node& node);
    static MivArchRules::EntryKind kind(const Node& node);
    static bool isLink(const Node& node);
    // The name of the record at the node, without a trailing "/".
    static QString entryPath(const Node& node);
    static bool holds(const Node& node, const IMivArchEntry& record) { return node->entry().get() == &record; }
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
