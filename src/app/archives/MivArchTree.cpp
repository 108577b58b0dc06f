/*
 * Looks up, creates and removes nodes by path, and hands the filing of entries to m_filing.
 * lookupFrom walks the components from the root and followLinks resolves links on the way. The two
 * call each other with one shared hop counter, which bounds both the work and the recursion.
 */
#include "app/archives/MivArchTree.h"

#include <QStringView>

#include <utility>

MivArchTree::MivArchTree(MivArchNodePtr root)
    : m_filing(*this, std::move(root))
{
}

QString MivArchTree::resolvePathForEntry(const IMivArchEntry& entry) const { return entry.name(); }

MivArchNodePtr MivArchTree::createNodeWithName(const QString& name, const MivArchNodePtr& parent) const
{
    return MivArchNode::create(name, parent);
}

MivArchEntryPtr MivArchTree::createEntryForPath(const QString& path) const
{
    return std::make_shared<MivArchEntry>(path);
}

QString MivArchTree::resolveName(const QString& name, bool isFile)
{
    // Only one slash goes: "a//" becomes "a/" for a file.
    if (isFile)
        return name.endsWith(QLatin1Char('/')) ? name.chopped(1) : name;
    return name.endsWith(QLatin1Char('/')) ? name : name + QLatin1Char('/');
}

MivArchNodePtr MivArchTree::addNodeForEntry(const MivArchEntryPtr& entry, const MivArchEntryPtr& sharesBytesWith)
{
    return file(entry, sharesBytesWith).node;
}

MivArchNodePtr MivArchTree::lookup(const QString& path) const
{
    int hops = kMaxLinkHops;
    return lookupFrom(path, hops);
}

MivArchNodePtr MivArchTree::lookupFrom(const QString& path, int& hops) const
{
    if (path.isNull())
        return root();
    MivArchNodePtr current = root();
    forEachComponent(path, [&](QStringView component) {
        // Empty and "." components stay where they are, so "a//./b" finds the same node as "a/b",
        // and an empty path gives the root.
        if (component.isEmpty() || component == QLatin1String("."))
            return true;
        if (component == QLatin1String("..")) {
            // Going above the root yields null and ends the walk. A link just before ".." is not
            // followed: the step leads to the folder the link itself lies in.
            current = current->parent();
            return bool(current);
        }
        // Links are followed only before stepping down, so a path ending at a link answers the
        // link's own node; resolveLinks goes further.
        current = followLinks(current, hops);
        if (current)
            current = current->ownChild(component.toString());
        return bool(current);
    });
    return current;
}

MivArchNodePtr MivArchTree::followLinks(MivArchNodePtr node, int& hops) const
{
    while (node) {
        const MivArchEntryPtr entry = node->entry();
        const QString target = entry ? entry->linkPath() : QString();
        if (target.isEmpty())
            return node;
        // With 40 hops allowed, the fortieth link is still followed and the next one gives null.
        if (--hops < 0)
            return nullptr;
        // Targets are looked up from the root, not from the link's folder.
        node = lookupFrom(target, hops);
    }
    return nullptr;
}

MivArchNodePtr MivArchTree::resolveLinks(const MivArchNodePtr& node) const
{
    int hops = kMaxLinkHops;
    return followLinks(node, hops);
}

MivArchNodePtr MivArchTree::lookupWithCreate(const QString& path)
{
    if (MivArchNodePtr found = lookup(path))
        return found;
    const MivArchEntryPtr record = createEntryForPath(path);
    if (!record)
        return nullptr;
    addNodeForEntry(record);
    // Looked up afresh so that links in the path are followed as before; the answer can still be
    // null.
    return lookup(path);
}

void MivArchTree::removeNode(const MivArchNodePtr& node)
{
    if (!node)
        return;
    if (const MivArchNodePtr parent = node->parent())
        parent->removeChild(node);
    else
        root()->removeChild(node);
}

void MivArchTree::clear() { root()->clear(); }
