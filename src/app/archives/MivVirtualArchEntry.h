#pragma once

#include "app/archives/MivArchEntry.h"

#include <memory>

class MivArchNode;

// A synthesized folder entry: the tree makes one for every path component
// that has no entry of its own, and the root items make one for a child
// that is about to be created. It counts as existing without asking the
// archive.
//
// One the tree makes is named by its node's place in the tree, computed
// when asked rather than stored: a hostile path of thousands of components
// would otherwise hold a copy of each of its prefixes.
class MivVirtualArchEntry : public MivArchEntry
{
public:
    explicit MivVirtualArchEntry(const QString& name)
        : MivArchEntry(name)
    {
    }
    // Named after the node: the entry id of the nearest ancestor with an
    // entry of its own, then the components below it, then "/".
    static std::shared_ptr<MivVirtualArchEntry> forNode(const std::shared_ptr<MivArchNode>& node);

    QString name() const override;

private:
    std::weak_ptr<MivArchNode> m_node;
};
