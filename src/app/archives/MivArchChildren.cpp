#include "app/archives/MivArchChildren.h"

#include "app/archives/MivArchNode.h"

#include <QHashFunctions>

#include <utility>

namespace {

constexpr std::size_t kFirstPlaces = 8;

// The process's own seed: an archive's names are chosen by whoever made
// it, and a fixed one would let them all share one home, so that every
// look-up walked the whole table.
std::size_t hashOf(QStringView name) { return qHash(name, QHashSeed::globalSeed()); }

} // namespace

std::size_t MivArchChildren::homeOf(quint32 entry) const
{
    return hashOf(m_nodes[entry - 1]->name()) & (m_places.size() - 1);
}

std::size_t MivArchChildren::placeOf(QStringView name) const
{
    // Never full: grow() keeps at least half the places free.
    const std::size_t mask = m_places.size() - 1;
    for (std::size_t place = hashOf(name) & mask;; place = (place + 1) & mask) {
        const quint32 entry = m_places[place];
        if (entry == 0 || m_nodes[entry - 1]->name() == name)
            return place;
    }
}

MivArchChildren::NodePtr MivArchChildren::value(QStringView name) const
{
    if (m_places.empty())
        return nullptr;
    const quint32 entry = m_places[placeOf(name)];
    return entry ? m_nodes[entry - 1] : nullptr;
}

MivArchChildren::NodePtr MivArchChildren::insert(NodePtr child)
{
    if (!child)
        return nullptr;
    if ((m_nodes.size() + 1) * 2 > m_places.size())
        grow();
    const std::size_t place = placeOf(child->name());
    if (const quint32 entry = m_places[place])
        return std::exchange(m_nodes[entry - 1], std::move(child));
    m_nodes.push_back(std::move(child));
    m_places[place] = quint32(m_nodes.size());
    return nullptr;
}

MivArchChildren::NodePtr MivArchChildren::take(QStringView name)
{
    if (m_places.empty())
        return nullptr;
    const std::size_t place = placeOf(name);
    const quint32 entry = m_places[place];
    if (entry == 0)
        return nullptr;
    vacate(place);
    NodePtr taken = std::move(m_nodes[entry - 1]);
    // The last child fills the gap, and its place says where it went.
    const auto last = quint32(m_nodes.size());
    if (entry != last) {
        const std::size_t mask = m_places.size() - 1;
        std::size_t at = homeOf(last);
        while (m_places[at] != last)
            at = (at + 1) & mask;
        m_places[at] = entry;
        m_nodes[entry - 1] = std::move(m_nodes.back());
    }
    m_nodes.pop_back();
    return taken;
}

std::vector<MivArchChildren::NodePtr> MivArchChildren::takeAll()
{
    std::vector<quint32>().swap(m_places);
    return std::exchange(m_nodes, {});
}

void MivArchChildren::grow()
{
    std::size_t size = m_places.empty() ? kFirstPlaces : m_places.size() * 2;
    while (size < (m_nodes.size() + 1) * 2)
        size *= 2;
    m_places.assign(size, 0);
    const std::size_t mask = size - 1;
    // The names differ: each goes to the first free place from its home.
    for (std::size_t i = 0; i < m_nodes.size(); ++i) {
        std::size_t place = homeOf(quint32(i + 1));
        while (m_places[place] != 0)
            place = (place + 1) & mask;
        m_places[place] = quint32(i + 1);
    }
}

void MivArchChildren::vacate(std::size_t place)
{
    const std::size_t mask = m_places.size() - 1;
    std::size_t hole = place;
    for (std::size_t next = (hole + 1) & mask; m_places[next] != 0; next = (next + 1) & mask) {
        // An entry may move back into the hole unless its home lies
        // between the hole and where it is.
        const std::size_t home = homeOf(m_places[next]);
        if (((next - home) & mask) >= ((next - hole) & mask)) {
            m_places[hole] = m_places[next];
            hole = next;
        }
    }
    m_places[hole] = 0;
}
