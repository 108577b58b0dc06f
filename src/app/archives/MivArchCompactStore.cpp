#include "app/archives/MivArchCompactStore.h"

#include "app/archives/MivVirtualArchEntry.h"

#include <QHashFunctions>
#include <QStringList>

#include <algorithm>
#include <cstring>

MivArchCompactStore::MivArchCompactStore()
    : m_madeUp(std::make_shared<MivVirtualArchEntry>(QStringLiteral("/")))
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
    if (above.first == 0 && above.entry && !above.entry->folder())
        above.entry->setFolder(true);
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
    std::vector<Node> pending{at(node).first};
    at(node).first = at(node).last = 0;
    const std::size_t mask = m_places.size() - 1;
    while (!pending.empty()) {
        Node child = pending.back();
        pending.pop_back();
        for (; child != 0; child = at(child).next) {
            std::size_t place = hashOf(at(child).parent, nameOf(child)) & mask;
            while (m_places[place] != child)
                place = (place + 1) & mask;
            m_places[place] = kVacated;
            at(child).entry.reset();
            at(child).parent = 0;
            if (at(child).first != 0)
                pending.push_back(at(child).first);
        }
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
