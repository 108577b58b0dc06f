#include "app/archives/MivArchFiling.h"

#include "app/archives/MivArchCompactStore.h"
#include "app/archives/MivArchNodeStore.h"
#include "platform/Log.h"

#include <optional>
#include <utility>
#include <vector>

#include <QStringView>

namespace {

// What the archive made at the node: nothing where it holds a placeholder
// only.
template <class Store>
std::optional<MivArchRules::EntryKind> madeAt(const Store& store, const typename Store::Node& node)
{
    if (store.holdsEntry(node) && !store.ownRecord(node))
        return store.kind(node);
    if (store.madeUp(node) || !store.leaf(node))
        return MivArchRules::EntryKind::Folder;
    return std::nullopt;
}

} // namespace

template <class Store>
void MivArchFiling<Store>::tellBelowLink(const Node& node)
{
    std::vector<Node> pending{node};
    while (!pending.empty()) {
        const Node at = std::move(pending.back());
        pending.pop_back();
        m_store.forEachChild(at, [&](const Node& child) {
            if (m_store.holdsEntry(child) && !m_store.madeUp(child))
                m_leftOut.append({MivSkippedEntries::Reason::BelowLink, m_store.entryPath(child)});
            if (!m_store.leaf(child))
                pending.push_back(child);
        });
    }
}

template <class Store>
typename MivArchFiling<Store>::Node MivArchFiling<Store>::nodeShowingFile(const MivArchEntryPtr& record) const
{
    if (!record || isOwnRecord(record.get()) || kindOf(*record) != EntryKind::File)
        return Node();
    const Node top = m_store.root();
    Node current = top;
    const bool reached = forEachComponent(m_store.resolvePath(*record), [&](QStringView component) {
        if (component.isEmpty() || component == QLatin1String("."))
            return true;
        if (current != top && m_store.isLink(current))
            return false;
        current = component == QLatin1String("..") ? m_store.parent(current)
                                                   : m_store.ownChild(current, component.toString());
        return bool(current);
    });
    return reached && current != top && m_store.holds(current, *record) ? current : Node();
}

template <class Store>
typename MivArchFiling<Store>::Filed MivArchFiling<Store>::file(const MivArchEntryPtr& entry,
                                                                const MivArchEntryPtr& sharesBytesWith)
{
    Filed filed;
    if (!entry)
        return filed;
    const QString path = m_store.resolvePath(*entry);
    const Node top = m_store.root();
    // Only the archive's records clash: a placeholder stands for a path
    // the archive lacks.
    const bool fromArchive = !isOwnRecord(entry.get());
    // Its bytes are those of an entry no way out writes (a file left out or
    // stored below a link, no file at all), or of a file it would replace
    // by a folder on its own way: not unpacked with it.
    bool sharesUnwritten = fromArchive && sharesBytesWith && !showsAsFile(sharesBytesWith);
    Node current = top;
    // A node made on the way gets its synthesized entry once the walk
    // leaves it: the last one made takes the entry itself instead.
    Node unnamed{};
    const auto leave = [&] {
        if (unnamed)
            m_store.setMadeUp(unnamed);
        unnamed = Node();
    };
    // The earlier file or link at the node gives its place to what comes
    // later, and is told with what a copy out leaves out. By none, a folder
    // made up for a path takes it.
    const auto replace = [&](const Node& node, const MivArchEntryPtr& by) {
        // An empty folder that yields leaves nothing of its own out.
        if (!m_store.holdsEntry(node) || m_store.kind(node) != EntryKind::Folder)
            m_leftOut.append({MivSkippedEntries::Reason::Replaced, m_store.entryPath(node)});
        filed.replaced.append({m_store.pathOf(node), m_store.held(node)});
        // What was stored below a link that gives its place was never to be
        // written, and must not come out below what takes the place now.
        if (m_store.isLink(node) && !m_store.leaf(node)) {
            tellBelowLink(node);
            m_store.clear(node);
        }
        if (by)
            m_store.setEntry(node, by);
        else
            m_store.setMadeUp(node);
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
                current = m_store.parent(current);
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
            const bool earlier = current != top && current != unnamed && fromArchive;
            const std::optional<EntryKind> held = earlier ? madeAt(m_store, current) : std::nullopt;
            const Clash onTheWay = held ? clashWith(*held, EntryKind::Folder, false) : Clash::None;
            if (onTheWay == Clash::LeftOut) {
                clashed = true;
                return false;
            }
            if (onTheWay == Clash::Replaces) {
                if (sharesBytesWith && m_store.holds(current, *sharesBytesWith)) {
                    sharesUnwritten = true;
                    return false;
                }
                replace(current, nullptr);
            }
            // A name that is the whole path (an entry at the top) shares the
            // record's string rather than making a copy of its own.
            const QString name = component.size() == path.size() ? path : component.toString();
            Node child = m_store.ownChild(current, name);
            leave();
            if (!child) {
                child = m_store.createChild(current, name);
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
    if (!sharesUnwritten && !refused && !clashed && current != top && current != unnamed && fromArchive) {
        const std::optional<EntryKind> held = madeAt(m_store, current);
        const Clash atName = held ? clashWith(*held, kindOf(*entry), true, !m_store.leaf(current)) : Clash::None;
        clashed = atName == Clash::LeftOut;
        if (atName == Clash::Replaces)
            replace(current, entry);
    }
    if (sharesUnwritten) {
        leave();
        m_leftOut.append({MivSkippedEntries::Reason::HardLinkOutside, entryPath(entry.get())});
        current = m_store.detached(path.section(QLatin1Char('/'), -1));
        filed.place = Filed::Place::LeftOut;
    } else if (clashed) {
        leave();
        // The earlier entry keeps the name; this one is told with what a
        // copy out leaves out, and kept on a node of its own as below.
        m_leftOut.append({MivSkippedEntries::Reason::KindClash, entryPath(entry.get())});
        if (++m_clashes == 1) {
            MIV_LOG_INFO(QStringLiteral("Archive entry whose name an earlier folder holds: %1")
                             .arg(QString::fromLatin1(path.left(200).toUtf8().toPercentEncoding("/"))));
        }
        current = m_store.detached(path.section(QLatin1Char('/'), -1));
        filed.place = Filed::Place::LeftOut;
    } else if (refused || current == top) {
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
        current = m_store.detached(path.section(QLatin1Char('/'), -1));
        filed.place = Filed::Place::LeftOut;
    } else {
        for (Node above = m_store.parent(current); above && above != top; above = m_store.parent(above)) {
            if (m_store.isLink(above)) {
                filed.place = Filed::Place::BelowLink;
                break;
            }
        }
        // Its kind and its record disagree: the folder is made, the bytes
        // it carries cannot be, and that is told.
        if (filed.place == Filed::Place::Shown && fromArchive && kindOf(*entry) == EntryKind::Folder
            && entry->length() > 0)
            m_leftOut.append({MivSkippedEntries::Reason::FolderWithData, entryPath(entry.get())});
    }
    unnamed = Node();
    m_store.setEntry(current, entry);
    if (!entry->folder() && entry->name().endsWith(QLatin1Char('/')))
        entry->setFolder(true);
    filed.node = std::move(current);
    return filed;
}

template <class Store>
void MivArchFiling<Store>::leftOutBelow(const Node& node, MivSkippedEntries& into) const
{
    if (!node)
        return;
    const Node top = m_store.root();
    const QString above = node == top ? QString() : m_store.entryPath(node);
    for (const LeftOut& each : m_leftOut) {
        if (above.isEmpty() || each.name == above || each.name.startsWith(above + QLatin1Char('/')))
            into.add(each.reason, each.name);
    }
    // Iteratively: an archive's folders may nest as deep as its names go.
    // Only a folder that holds entries is gone into: a wide archive would
    // otherwise hold every node twice more at the end of its unpacking.
    std::vector<std::pair<Node, bool>> pending{{node, node != top && m_store.isLink(node)}};
    while (!pending.empty()) {
        const Node at = std::move(pending.back().first);
        const bool belowLink = pending.back().second;
        pending.pop_back();
        m_store.forEachChild(at, [&](const Node& child) {
            // Folders made up for a path are no entries of the archive.
            if (belowLink && m_store.holdsEntry(child) && !m_store.madeUp(child))
                into.add(MivSkippedEntries::Reason::BelowLink, m_store.entryPath(child));
            if (!m_store.leaf(child))
                pending.emplace_back(child, belowLink || m_store.isLink(child));
        });
    }
}

template class MivArchFiling<MivArchNodeStore>;
template class MivArchFiling<MivArchCompactStore>;
