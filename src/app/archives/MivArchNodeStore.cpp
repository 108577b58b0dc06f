/*
 * Gives filing code a uniform set of operations on shared tree nodes. New nodes and entry paths go
 * through the tree's virtual hooks, while questions about a record are passed on to MivArchRules.
 */
#include "app/archives/MivArchNodeStore.h"

#include "app/archives/MivArchTree.h"
#include "app/archives/MivVirtualArchEntry.h"

#include <QStringList>

#include <algorithm>

// MivArchTree passes itself on from its own constructor, so the reference may only be stored here;
// calling a hook would miss a derived class's override.
MivArchNodeStore::MivArchNodeStore(const MivArchTree& tree, MivArchNodePtr root)
    : m_tree(tree)
    , m_root(root ? std::move(root) : std::make_shared<MivArchNode>())
{
}

QString MivArchNodeStore::resolvePath(const IMivArchEntry& entry) const { return m_tree.resolvePathForEntry(entry); }

MivArchNodeStore::Node MivArchNodeStore::createChild(const Node& parent, const QString& name) const
{
    return m_tree.createNodeWithName(name, parent);
}

void MivArchNodeStore::setMadeUp(const Node& node) { node->setEntry(MivVirtualArchEntry::forNode(node)); }

bool MivArchNodeStore::madeUp(const Node& node)
{
    return bool(std::dynamic_pointer_cast<MivVirtualArchEntry>(node->entry()));
}

bool MivArchNodeStore::ownRecord(const Node& node) { return MivArchRules::isOwnRecord(node->entry().get()); }

// A made-up folder builds its name from its place in the tree, so asking its
// kind (which may read the name) would cost the depth squared on a deep
// archive.
MivArchRules::EntryKind MivArchNodeStore::kind(const Node& node)
{
    // Unless made up, the node must hold a record, since the pointer is followed unchecked.
    return madeUp(node) ? MivArchRules::EntryKind::Folder : MivArchRules::kindOf(*node->entry());
}

bool MivArchNodeStore::isLink(const Node& node)
{
    const MivArchEntryPtr entry = node->entry();
    return entry && MivArchRules::isLinkRecord(*entry);
}

QString MivArchNodeStore::entryPath(const Node& node) { return MivArchRules::entryPath(node->entry().get()); }

QString MivArchNodeStore::pathOf(const Node& node)
{
    QStringList names;
    // Stops at the node without a parent, whose name is left out: c below b below a gives c, b, a,
    // reversed to "a/b/c"; the root gives an empty path.
    for (MivArchNodePtr at = node; at && at->parent(); at = at->parent())
        names.append(at->name());
    std::reverse(names.begin(), names.end());
    return names.join(QLatin1Char('/'));
}
