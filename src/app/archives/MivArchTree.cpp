#include "app/archives/MivArchTree.h"

#include "app/archives/MivVirtualArchEntry.h"
#include "platform/Log.h"

#include <sys/stat.h>

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include <QStringView>

namespace {

// Iterates the components of a path without splitting it into a list: a
// hostile path may hold tens of thousands.
template <class Visit>
bool forEachComponent(QStringView path, Visit visit)
{
    qsizetype start = 0;
    while (start <= path.size()) {
        qsizetype end = path.indexOf(QLatin1Char('/'), start);
        if (end < 0)
            end = path.size();
        if (!visit(path.mid(start, end - start)))
            return false;
        start = end + 1;
    }
    return true;
}

bool isHostileComponent(QStringView component)
{
    for (const QChar c : component) {
        if (c == QChar(0) || c == QLatin1Char('\r') || c == QLatin1Char('\n'))
            return true;
    }
    return false;
}

// Asked for every folder above every entry filed: a made-up folder builds its
// name from its place in the tree, so asking the kind (which may read the name)
// would cost the depth squared on a deep archive.
bool isLinkEntry(const MivArchEntryPtr& entry)
{
    return entry && (!entry->linkPath().isEmpty() || S_ISLNK(mode_t(entry->permsx())));
}

QString entryPath(const MivArchEntryPtr& entry)
{
    QString name = entry ? entry->name() : QString();
    while (name.endsWith(QLatin1Char('/')))
        name.chop(1);
    return name;
}

// Whether the record is the program's own (a placeholder or a folder made
// up for a path) rather than the archive's.
bool isOwnRecord(const MivArchEntryPtr& entry) { return dynamic_cast<const MivArchEntry*>(entry.get()); }

// What the archive made at the node: nothing where it holds a placeholder
// only.
std::optional<MivArchTree::EntryKind> madeAt(const MivArchNode& node)
{
    const MivArchEntryPtr held = node.entry();
    if (held && !isOwnRecord(held))
        return MivArchTree::kindOf(*held);
    if (dynamic_cast<const MivVirtualArchEntry*>(held.get()) || !node.leaf())
        return MivArchTree::EntryKind::Folder;
    return std::nullopt;
}

// Every entry of the archive below the node, as stored below a link: made
// up folders are no entries of it.
void tellBelowLink(const MivArchNodePtr& node, QList<MivArchTree::LeftOut>& into)
{
    std::vector<MivArchNodePtr> pending{node};
    while (!pending.empty()) {
        const MivArchNodePtr at = std::move(pending.back());
        pending.pop_back();
        for (const MivArchNodePtr& child : at->childrenNodes()) {
            const MivArchEntryPtr entry = child->entry();
            if (entry && !std::dynamic_pointer_cast<MivVirtualArchEntry>(entry))
                into.append({MivSkippedEntries::Reason::BelowLink, entryPath(entry)});
            if (!child->leaf())
                pending.push_back(child);
        }
    }
}

} // namespace

MivArchTree::MivArchTree(MivArchNodePtr root)
    : m_root(root ? std::move(root) : std::make_shared<MivArchNode>())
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
    if (isFile)
        return name.endsWith(QLatin1Char('/')) ? name.chopped(1) : name;
    return name.endsWith(QLatin1Char('/')) ? name : name + QLatin1Char('/');
}

MivArchTree::EntryKind MivArchTree::kindOf(const IMivArchEntry& entry)
{
    if (!entry.linkPath().isEmpty() || S_ISLNK(mode_t(entry.permsx())))
        return EntryKind::Link;
    return entry.folder() || entry.name().endsWith(QLatin1Char('/')) ? EntryKind::Folder : EntryKind::File;
}

MivArchTree::Clash MivArchTree::clashWith(EntryKind held, EntryKind wanted, bool ownName, bool heldHoldsEntries)
{
    if (!ownName) {
        if (held == EntryKind::Link)
            return Clash::BelowLink;
        return held == EntryKind::File ? Clash::Replaces : Clash::None;
    }
    if (held == EntryKind::Folder && wanted == EntryKind::Folder)
        return Clash::None;
    // An empty folder loses nothing by yielding, as tar unpacks it.
    if (held == EntryKind::Folder && heldHoldsEntries)
        return Clash::LeftOut;
    return Clash::Replaces;
}

bool MivArchTree::isPlainComponent(const QString& component)
{
    return !component.isEmpty() && component != QLatin1String(".") && component != QLatin1String("..")
           && !component.contains(QLatin1Char('/')) && !isHostileComponent(component);
}

QString MivArchTree::pathOf(const MivArchNodePtr& node)
{
    QStringList names;
    for (MivArchNodePtr at = node; at && at->parent(); at = at->parent())
        names.append(at->name());
    std::reverse(names.begin(), names.end());
    return names.join(QLatin1Char('/'));
}

MivArchNodePtr MivArchTree::nodeShowingFile(const MivArchEntryPtr& record) const
{
    if (!record || isOwnRecord(record) || kindOf(*record) != EntryKind::File)
        return nullptr;
    MivArchNodePtr current = m_root;
    const bool reached = forEachComponent(resolvePathForEntry(*record), [&](QStringView component) {
        if (component.isEmpty() || component == QLatin1String("."))
            return true;
        if (current != m_root && isLinkEntry(current->entry()))
            return false;
        current = component == QLatin1String("..") ? current->parent() : current->ownChild(component.toString());
        return bool(current);
    });
    return reached && current != m_root && current->entry() == record ? current : nullptr;
}

MivArchNodePtr MivArchTree::addNodeForEntry(const MivArchEntryPtr& entry, const MivArchEntryPtr& sharesBytesWith)
{
    return file(entry, sharesBytesWith).node;
}

MivArchTree::Filed MivArchTree::file(const MivArchEntryPtr& entry, const MivArchEntryPtr& sharesBytesWith)
{
    Filed filed;
    if (!entry)
        return filed;
    const QString path = resolvePathForEntry(*entry);
    // Only the archive's records clash: a placeholder stands for a path
    // the archive lacks.
    const bool fromArchive = !isOwnRecord(entry);
    // Its bytes are those of an entry no way out writes (a file left out or
    // stored below a link, no file at all), or of a file it would replace
    // by a folder on its own way: not unpacked with it.
    bool sharesUnwritten = fromArchive && sharesBytesWith && !showsAsFile(sharesBytesWith);
    MivArchNodePtr current = m_root;
    // A node made on the way gets its synthesized entry once the walk
    // leaves it: the last one made takes the entry itself instead.
    MivArchNodePtr unnamed;
    const auto leave = [&unnamed] {
        if (unnamed)
            unnamed->setEntry(MivVirtualArchEntry::forNode(unnamed));
        unnamed.reset();
    };
    // The earlier file or link at the node gives its place to what comes
    // later, and is told with what a copy out leaves out.
    const auto replace = [&](const MivArchNodePtr& node, const MivArchEntryPtr& by) {
        const MivArchEntryPtr earlier = node->entry();
        // An empty folder that yields leaves nothing of its own out.
        if (!earlier || kindOf(*earlier) != EntryKind::Folder)
            m_leftOut.append({MivSkippedEntries::Reason::Replaced, entryPath(earlier)});
        filed.replaced.append({pathOf(node), earlier});
        // What was stored below a link that gives its place was never to be
        // written, and must not come out below what takes the place now.
        if (isLinkEntry(earlier) && !node->leaf()) {
            tellBelowLink(node, m_leftOut);
            node->clear();
        }
        node->setEntry(by);
    };
    bool refused = false;
    bool clashed = false;
    if (!sharesUnwritten) {
        forEachComponent(path, [&](QStringView component) {
            if (component.isEmpty() || component == QLatin1String("."))
                return true;
            if (isHostileComponent(component)) {
                refused = true;
                return false;
            }
            if (component == QLatin1String("..")) {
                leave();
                current = current->parent();
                if (!current) {
                    refused = true;
                    return false;
                }
                return true;
            }
            // A file of the archive where a folder of the path would be
            // gives the folder its place. What is stored below a link is
            // filed below it, and told from there. A node this walk made is
            // a folder.
            const bool earlier = current != m_root && current != unnamed && fromArchive;
            const std::optional<EntryKind> held = earlier ? madeAt(*current) : std::nullopt;
            const Clash onTheWay = held ? clashWith(*held, EntryKind::Folder, false) : Clash::None;
            if (onTheWay == Clash::LeftOut) {
                clashed = true;
                return false;
            }
            if (onTheWay == Clash::Replaces) {
                if (sharesBytesWith && current->entry() == sharesBytesWith) {
                    sharesUnwritten = true;
                    return false;
                }
                replace(current, MivVirtualArchEntry::forNode(current));
            }
            // A name that is the whole path (an entry at the top) shares the
            // record's string rather than making a copy of its own.
            const QString name = component.size() == path.size() ? path : component.toString();
            MivArchNodePtr child = current->ownChild(name);
            leave();
            if (!child) {
                child = createNodeWithName(name, current);
                if (!child) {
                    refused = true;
                    return false;
                }
                unnamed = child;
            }
            current = std::move(child);
            return true;
        });
    }
    if (!sharesUnwritten && !refused && !clashed && current != m_root && current != unnamed && fromArchive) {
        const std::optional<EntryKind> held = madeAt(*current);
        const Clash atName = held ? clashWith(*held, kindOf(*entry), true, !current->leaf()) : Clash::None;
        clashed = atName == Clash::LeftOut;
        if (atName == Clash::Replaces)
            replace(current, entry);
    }
    if (sharesUnwritten) {
        leave();
        m_leftOut.append({MivSkippedEntries::Reason::HardLinkOutside, entryPath(entry)});
        current = std::make_shared<MivArchNode>(path.section(QLatin1Char('/'), -1));
        filed.place = Filed::Place::LeftOut;
    } else if (clashed) {
        leave();
        // The earlier entry keeps the name; this one is told with what a
        // copy out leaves out, and kept on a node of its own as below.
        m_leftOut.append({MivSkippedEntries::Reason::KindClash, entryPath(entry)});
        if (++m_clashes == 1) {
            MIV_LOG_INFO(QStringLiteral("Archive entry whose name an earlier folder holds: %1")
                             .arg(QString::fromLatin1(path.left(200).toUtf8().toPercentEncoding("/"))));
        }
        current = std::make_shared<MivArchNode>(path.section(QLatin1Char('/'), -1));
        filed.place = Filed::Place::LeftOut;
    } else if (refused || current == m_root) {
        leave();
        // Kept on a node of its own, so its caller still gets one, but
        // reachable from nowhere: it is never listed. A hostile archive may
        // hold a million of them: the first is named.
        if (m_refusedNames.size() < kRefusedNamesKept)
            m_refusedNames.append(path.left(4096));
        if (++m_refused == 1) {
            MIV_LOG_INFO(QStringLiteral("Archive entry dropped: %1")
                             .arg(QString::fromLatin1(path.left(200).toUtf8().toPercentEncoding("/"))));
        }
        current = std::make_shared<MivArchNode>(path.section(QLatin1Char('/'), -1));
        filed.place = Filed::Place::LeftOut;
    } else {
        for (MivArchNodePtr above = current->parent(); above && above != m_root; above = above->parent()) {
            if (isLinkEntry(above->entry())) {
                filed.place = Filed::Place::BelowLink;
                break;
            }
        }
        // Its kind and its record disagree: the folder is made, the bytes
        // it carries cannot be, and that is told.
        if (filed.place == Filed::Place::Shown && fromArchive && kindOf(*entry) == EntryKind::Folder
            && entry->length() > 0)
            m_leftOut.append({MivSkippedEntries::Reason::FolderWithData, entryPath(entry)});
    }
    unnamed.reset();
    current->setEntry(entry);
    if (!entry->folder() && entry->name().endsWith(QLatin1Char('/')))
        entry->setFolder(true);
    filed.node = std::move(current);
    return filed;
}

MivArchNodePtr MivArchTree::lookup(const QString& path) const
{
    int hops = kMaxLinkHops;
    return lookupFrom(path, hops);
}

MivArchNodePtr MivArchTree::lookupFrom(const QString& path, int& hops) const
{
    if (path.isNull())
        return m_root;
    MivArchNodePtr current = m_root;
    forEachComponent(path, [&](QStringView component) {
        if (component.isEmpty() || component == QLatin1String("."))
            return true;
        if (component == QLatin1String("..")) {
            current = current->parent();
            return bool(current);
        }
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
        if (--hops < 0)
            return nullptr;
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
    return lookup(path);
}

void MivArchTree::removeNode(const MivArchNodePtr& node)
{
    if (!node)
        return;
    if (const MivArchNodePtr parent = node->parent())
        parent->removeChild(node);
    else
        m_root->removeChild(node);
}

void MivArchTree::clear() { m_root->clear(); }

void MivArchTree::leftOutBelow(const MivArchNodePtr& node, MivSkippedEntries& into) const
{
    if (!node)
        return;
    const QString top = node == m_root ? QString() : entryPath(node->entry());
    for (const LeftOut& each : m_leftOut) {
        if (top.isEmpty() || each.name == top || each.name.startsWith(top + QLatin1Char('/')))
            into.add(each.reason, each.name);
    }
    // Iteratively: an archive's folders may nest as deep as its names go.
    // Only a folder that holds entries is gone into: a wide archive would
    // otherwise hold every node twice more at the end of its unpacking.
    std::vector<std::pair<MivArchNodePtr, bool>> pending{{node, node != m_root && isLinkEntry(node->entry())}};
    while (!pending.empty()) {
        const auto [at, belowLink] = std::move(pending.back());
        pending.pop_back();
        for (const MivArchNodePtr& child : at->childrenNodes()) {
            const MivArchEntryPtr entry = child->entry();
            // Folders made up for a path are no entries of the archive.
            if (belowLink && entry && !std::dynamic_pointer_cast<MivVirtualArchEntry>(entry))
                into.add(MivSkippedEntries::Reason::BelowLink, entryPath(entry));
            if (!child->leaf())
                pending.emplace_back(child, belowLink || isLinkEntry(entry));
        }
    }
}
