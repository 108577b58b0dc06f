#include "app/archives/MivArchCompactStore.h"

#include "app/archives/MivLibArchiveEntry.h"

#include <QHashFunctions>
#include <QStringList>

#include <algorithm>
#include <cstring>

namespace {

// Whether the node a stored name is filed at spells it: every component
// plain, with a folder's "/" at the end or none. A hostile component never
// becomes a node, so it needs no look here.
bool pathSpells(QStringView name)
{
    if (name.endsWith(QLatin1Char('/')))
        name.chop(1);
    return !name.isEmpty() && MivArchRules::forEachComponent(name, [](QStringView component) {
        return !component.isEmpty() && component != QLatin1String(".") && component != QLatin1String("..");
    });
}

qint64 placeInArchive(const IMivArchEntry& record)
{
    const auto* read = dynamic_cast<const MivLibArchiveEntry*>(&record);
    return read ? read->fields().index : -1;
}

} // namespace

MivArchCompactStore::MivArchCompactStore(Identify identify)
    : m_identify(identify ? std::move(identify) : Identify(placeInArchive))
{
    // Node 0 stands for none, so a node is false when there is none.
    make(0, QStringView());
    make(0, QStringView());
}

// The process's own seed: an archive's names are chosen by whoever made it,
// and a fixed one would let them all share one home.
std::size_t MivArchCompactStore::hashOf(Node parent, QStringView name) const
{
    return qHash(name, QHashSeed::globalSeed()) ^ (std::size_t(parent) * 0x9E3779B97F4A7C15ull);
}

const QChar* MivArchCompactStore::keep(QStringView name)
{
    if (name.isEmpty())
        return nullptr;
    if (m_names.empty() || m_nameBlockSize - m_nameUsed < name.size()) {
        // A name longer than a block gets one of its own.
        m_nameBlockSize = std::max(kNameBlock, name.size());
        m_names.push_back(std::make_unique<QChar[]>(std::size_t(m_nameBlockSize)));
        m_nameUsed = 0;
    }
    QChar* kept = m_names.back().get() + m_nameUsed;
    std::memcpy(static_cast<void*>(kept), name.data(), std::size_t(name.size()) * sizeof(QChar));
    m_nameUsed += name.size();
    return kept;
}

MivArchCompactStore::Node MivArchCompactStore::make(Node parent, QStringView name)
{
    const Node made = m_count;
    if ((made & (kBlock - 1)) == 0)
        m_blocks.push_back(std::make_unique<Record[]>(kBlock));
    ++m_count;
    Record& record = at(made);
    record.name = keep(name);
    record.length = quint32(name.size());
    record.parent = parent;
    return made;
}

MivArchCompactStore::Node MivArchCompactStore::detached(const QString& name) { return make(0, name); }

MivArchCompactStore::Node MivArchCompactStore::ownChild(Node node, QStringView name) const
{
    if (m_places.empty())
        return 0;
    const std::size_t mask = m_places.size() - 1;
    for (std::size_t place = hashOf(node, name) & mask;; place = (place + 1) & mask) {
        const Node held = m_places[place];
        if (held == 0)
            return 0;
        if (held != kVacated && at(held).parent == node && nameOf(held) == name)
            return held;
    }
}

MivArchCompactStore::Node MivArchCompactStore::createChild(Node parent, const QString& name)
{
    if (m_count == kVacated)
        return 0;
    if ((m_taken + 1) * 2 > m_places.size())
        grow();
    const Node child = make(parent, name);
    Record& above = at(parent);
    // The first child makes the node's record a folder, as a shared node's
    // does.
    if (above.first == 0 && (above.flags & kHasEntry))
        above.flags |= kFolderSet;
    if (above.last != 0)
        at(above.last).next = child;
    else
        above.first = child;
    above.last = child;
    const std::size_t mask = m_places.size() - 1;
    std::size_t place = hashOf(parent, name) & mask;
    while (m_places[place] != 0 && m_places[place] != kVacated)
        place = (place + 1) & mask;
    if (m_places[place] == 0)
        ++m_taken;
    m_places[place] = child;
    return child;
}

void MivArchCompactStore::grow()
{
    std::size_t live = 0;
    for (const Node held : m_places)
        live += held != 0 && held != kVacated;
    // Twice the live nodes, to the next power of two: a table twice that
    // (a quarter full) cost a million entries 16 MB more. Places left by
    // nodes taken out are dropped here, so the size may stay.
    std::size_t size = 16;
    while (size < (live + 1) * 2)
        size *= 2;
    std::vector<Node> places(size, 0);
    const std::size_t mask = size - 1;
    for (const Node held : m_places) {
        if (held == 0 || held == kVacated)
            continue;
        std::size_t place = hashOf(at(held).parent, nameOf(held)) & mask;
        while (places[place] != 0)
            place = (place + 1) & mask;
        places[place] = held;
    }
    m_places.swap(places);
    m_taken = live;
}

void MivArchCompactStore::clear(Node node)
{
    // Every node below, its records let go while their paths still reach
    // the top, then taken out.
    std::vector<Node> below;
    std::vector<Node> pending{at(node).first};
    while (!pending.empty()) {
        Node child = pending.back();
        pending.pop_back();
        for (; child != 0; child = at(child).next) {
            below.push_back(child);
            if (at(child).first != 0)
                pending.push_back(at(child).first);
        }
    }
    for (const Node child : below)
        release(child);
    at(node).first = at(node).last = 0;
    const std::size_t mask = m_places.size() - 1;
    for (const Node child : below) {
        std::size_t place = hashOf(at(child).parent, nameOf(child)) & mask;
        while (m_places[place] != child)
            place = (place + 1) & mask;
        m_places[place] = kVacated;
        at(child).flags = 0;
        at(child).parent = 0;
    }
}

QString MivArchCompactStore::pathOf(Node node) const
{
    QStringList names;
    for (Node upTo = node; upTo != 0 && at(upTo).parent != 0; upTo = at(upTo).parent)
        names.append(name(upTo));
    std::reverse(names.begin(), names.end());
    return names.join(QLatin1Char('/'));
}

qint64 MivArchCompactStore::identityOf(const IMivArchEntry& record) const { return m_identify(record); }

QString MivArchCompactStore::storedName(Node node) const
{
    const Record& record = at(node);
    if (record.flags & kStoredName)
        return m_storedNames.value(node);
    QString path = pathOf(node);
    if (record.flags & kSlash)
        path += QLatin1Char('/');
    return path;
}

QString MivArchCompactStore::entryPath(Node node) const
{
    if (!holdsEntry(node))
        return QString();
    if (!(at(node).flags & kStoredName))
        return pathOf(node);
    QString name = m_storedNames.value(node);
    while (name.endsWith(QLatin1Char('/')))
        name.chop(1);
    return name;
}

MivArchCompactStore::Held MivArchCompactStore::held(Node node) const
{
    const Record& record = at(node);
    Held held;
    held.present = record.flags & kHasEntry;
    held.madeUp = record.flags & kMadeUp;
    held.folderSet = record.flags & kFolderSet;
    held.kind = EntryKind(record.kind);
    held.identity = record.identity;
    return held;
}

bool MivArchCompactStore::holds(Node node, const IMivArchEntry& record) const
{
    const Record& held = at(node);
    return (held.flags & kHasEntry) && !(held.flags & kMadeUp) && held.identity >= 0
           && held.identity == m_identify(record);
}

void MivArchCompactStore::remember(const QString& storedName, const Held& held)
{
    const auto known = m_gone.constFind(storedName);
    if (known == m_gone.cend() || known->identity < held.identity)
        m_gone.insert(storedName, held);
}

void MivArchCompactStore::release(Node node)
{
    Record& record = at(node);
    if ((record.flags & kHasEntry) && !(record.flags & kOwn))
        remember(storedName(node), held(node));
    if (record.flags & kStoredName)
        m_storedNames.remove(node);
    record.flags &= ~quint8(kStoredName | kSlash);
}

void MivArchCompactStore::setEntry(Node node, const MivArchEntryPtr& entry)
{
    const qint64 identity = m_identify(*entry);
    Record& record = at(node);
    // The record that takes a place is set there again once filed.
    if (identity >= 0 && (record.flags & kHasEntry) && !(record.flags & kMadeUp) && record.identity == identity)
        return;
    release(node);
    const bool own = MivArchRules::isOwnRecord(entry.get());
    record.flags = quint8(kHasEntry | (own ? kOwn : 0));
    record.kind = quint8(MivArchRules::kindOf(*entry));
    record.identity = identity;
    const QString name = entry->name();
    if (record.parent == 0 && node != root()) {
        // On a node of its own, reachable from nowhere: it stays there.
        if (!own)
            remember(name, held(node));
    } else if (!pathSpells(name)) {
        record.flags |= kStoredName;
        m_storedNames.insert(node, name);
    } else if (name.endsWith(QLatin1Char('/'))) {
        record.flags |= kSlash;
    }
}

void MivArchCompactStore::setMadeUp(Node node)
{
    release(node);
    Record& record = at(node);
    record.flags = quint8(kHasEntry | kMadeUp | kOwn);
    record.kind = quint8(EntryKind::Folder);
    record.identity = -1;
}

MivArchCompactStore::Held MivArchCompactStore::latestNamed(const QString& name) const
{
    Held latest = m_gone.value(name);
    Node current = root();
    const bool reached = MivArchRules::forEachComponent(name, [&](QStringView component) {
        if (component.isEmpty() || component == QLatin1String("."))
            return true;
        current = component == QLatin1String("..") ? parent(current) : ownChild(current, component);
        return current != 0;
    });
    if (reached && current != root() && holdsEntry(current) && !ownRecord(current)
        && at(current).identity >= latest.identity && storedName(current) == name)
        latest = held(current);
    return latest;
}
