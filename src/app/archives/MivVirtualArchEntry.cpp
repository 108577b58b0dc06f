/*
 * Names a synthesized folder by its node's place in the tree. forNode() ties the entry to its node
 * by a weak pointer, and name() climbs from that node on each call, building the path afresh. An
 * entry that outlives its node answers its stored name, which forNode() left empty.
 */
#include "app/archives/MivVirtualArchEntry.h"

#include "app/archives/MivArchNode.h"

#include <QStringList>

std::shared_ptr<MivVirtualArchEntry> MivVirtualArchEntry::forNode(const std::shared_ptr<MivArchNode>& node)
{
    auto entry = std::make_shared<MivVirtualArchEntry>(QString());
    entry->m_node = node;
    return entry;
}

QString MivVirtualArchEntry::name() const
{
    const std::shared_ptr<MivArchNode> node = m_node.lock();
    if (!node)
        return m_name;
    // Upwards without recursion: the components of derived ancestors, until
    // one whose entry names itself (or the top).
    QStringList components{node->name()};
    QString prefix;
    for (std::shared_ptr<MivArchNode> above = node->parent(); above; above = above->parent()) {
        const MivArchEntryPtr entry = above->entry();
        if (!entry)
            break;
        const auto* derived = dynamic_cast<const MivVirtualArchEntry*>(entry.get());
        if (!derived || derived->m_node.expired()) {
            prefix = entry->name();
            break;
        }
        components.append(above->name());
    }
    // The components were gathered from the bottom up, so they are joined from the last: prefix
    // "a/" with [c, b] gives "a/b/c/".
    QString result = prefix;
    for (qsizetype i = components.size() - 1; i >= 0; --i) {
        if (!result.isEmpty() && !result.endsWith(QLatin1Char('/')))
            result += QLatin1Char('/');
        result += components.at(i);
    }
    if (!result.endsWith(QLatin1Char('/')))
        result += QLatin1Char('/');
    return result;
}
