#include "app/archives/MivArchNodeStore.h"

#include "app/archives/MivArchTree.h"
#include "app/archives/MivVirtualArchEntry.h"

#include <QStringList>

#include <algorithm>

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

MivArchEntryPtr MivArchNodeStore::madeUpEntry(const Node& node) { return MivVirtualArchEntry::forNode(node); }

QString MivArchNodeStore::pathOf(const Node& node)
{
    QStringList names;
    for (MivArchNodePtr at = node; at && at->parent(); at = at->parent())
        names.append(at->name());
    std::reverse(names.begin(), names.end());
    return names.join(QLatin1Char('/'));
}
