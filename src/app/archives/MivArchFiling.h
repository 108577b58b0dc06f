#pragma once

#include "app/archives/MivArchEntry.h"
#include "app/archives/MivArchRules.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <utility>

// Files an archive's entries into a tree of nodes by the rules every way
// out of it shares, whatever the Store keeps of a node: a tree that items
// hold while the archive is open keeps shared nodes, an unpacking that
// streams the archive once keeps small records in one table. The rules are
// written once, here, for every store.
//
// Names from an archive are hostile. Filing skips empty and "." components
// and follows ".." within the tree; an entry whose path names the top
// itself, climbs above it, or holds NUL, CR or LF in a component is filed
// on a detached node, reachable from nowhere, and logged.
//
// A Store answers, for its Node (a handle that is false for no node): root,
// parent, ownChild, createChild, detached, setEntry, setMadeUp (a folder made
// up for a path), what a judgement reads of the record at a node (holdsEntry,
// madeUp, ownRecord, kind, isLink, entryPath, holds, and held: what is told
// of a record whose place is taken), leaf, clear, forEachChild (in the order
// the children were made), pathOf and resolvePath (the path an entry is
// filed under).
template <class Store>
class MivArchFiling : public MivArchRules
{
public:
    using Node = typename Store::Node;

    template <class... Args>
    explicit MivArchFiling(Args&&... args)
        : m_store(std::forward<Args>(args)...)
    {
    }
    MivArchFiling(const MivArchFiling&) = delete;
    MivArchFiling& operator=(const MivArchFiling&) = delete;

    // What filing made of an entry, for a caller that acts on each entry as
    // it comes (an unpacking that streams the archive).
    struct Filed
    {
        enum class Place {
            // Listed, and written wherever the archive is unpacked.
            Shown,
            // Filed on a node of its own, never listed: its name is not
            // safe, an earlier folder holds it, or its bytes are another's
            // that no way out writes. Told with what is left out.
            LeftOut,
            // Stored below a link of the archive: never listed, told.
            BelowLink,
        };
        struct Replaced
        {
            // Where it stood in the tree (pathOf).
            QString at;
            typename Store::Held record;
        };
        Node node{};
        Place place = Place::Shown;
        // The earlier entries it took the place of, in order: at its own
        // name, or a file where a folder on its way stands now.
        QList<Replaced> replaced;
    };
    // Files the entry. An entry that shares the bytes of an earlier one (a
    // hard link of the archive) is filed only while the tree shows that one
    // as a file (showsAsFile): else it is left out, as what it names is not
    // unpacked with it.
    Filed file(const MivArchEntryPtr& entry, const MivArchEntryPtr& sharesBytesWith = nullptr);

    // Whether the record is the file the tree shows at its path, reached
    // through no link: it is written wherever the archive is unpacked.
    bool showsAsFile(const MivArchEntryPtr& record) const { return bool(nodeShowingFile(record)); }
    // The node that shows the record as that file; none when none does.
    Node nodeShowingFile(const MivArchEntryPtr& record) const;

    // Set before the entries are filed: filing adds the clashes and the
    // replaced files to them.
    void setLeftOut(QList<LeftOut> leftOut) { m_leftOut = std::move(leftOut); }
    // What a copy of the node and what lies below it leaves out: the
    // entries the reading filed nowhere, the entries whose names clash, the
    // files later entries took the place of, and the entries stored below a
    // link (never listed, so never copied).
    void leftOutBelow(const Node& node, MivSkippedEntries& into) const;

    // Entries filed on detached nodes since the tree was made.
    qsizetype refusedCount() const { return m_refused; }
    // The paths of the first few of them.
    const QStringList& refusedNames() const { return m_refusedNames; }
    static constexpr qsizetype kRefusedNamesKept = 3;

    Store& store() { return m_store; }
    const Store& store() const { return m_store; }

private:
    // Every entry of the archive below the node, as stored below a link:
    // made up folders are no entries of it.
    void tellBelowLink(const Node& node);

    Store m_store;
    qsizetype m_refused = 0;
    qsizetype m_clashes = 0;
    QStringList m_refusedNames;
    QList<LeftOut> m_leftOut;
};
