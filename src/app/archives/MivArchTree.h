#pragma once

#include "app/archives/MivArchNode.h"
#include "app/operations/MivSkippedEntries.h"

#include <QHash>
#include <QList>

#include <QString>
#include <QStringList>

#include <memory>

// The entry tree of one open archive: one node per path component, each
// entry record on the node of its path, and synthesized folder entries for
// components the archive does not list by themselves. A format supplies its
// node and entry classes through the hooks; the base answers them with the
// plain classes, so it serves any format whose records are named by their
// path.
//
// Names from an archive are hostile. Filing skips empty and "." components
// and follows ".." within the tree; an entry whose path names the top
// itself, climbs above it, or holds NUL, CR or LF in a component is filed
// on a detached node, reachable from nowhere, and logged. Links are
// followed by look-ups, at most kMaxLinkHops of them in one look-up, so a
// cycle ends.
class MivArchTree
{
public:
    static constexpr int kMaxLinkHops = 40;

    // What an entry makes, for the clash of two entries of one name.
    enum class EntryKind { Folder, File, Link };

    explicit MivArchTree(MivArchNodePtr root = std::make_shared<MivArchNode>());
    virtual ~MivArchTree() = default;
    MivArchTree(const MivArchTree&) = delete;
    MivArchTree& operator=(const MivArchTree&) = delete;

    // --- Format hooks ---
    // The path under which an entry is filed.
    virtual QString resolvePathForEntry(const IMivArchEntry& entry) const;
    // A new node of the format's class, added to the parent.
    virtual MivArchNodePtr createNodeWithName(const QString& name, const MivArchNodePtr& parent) const;
    // A fresh, empty record for a path the archive does not hold.
    virtual MivArchEntryPtr createEntryForPath(const QString& path) const;
    // isFile: one trailing "/" removed; else one appended unless present.
    static QString resolveName(const QString& name, bool isFile);

    // Files the entry; the node that now holds it. An entry that shares
    // the bytes of an earlier one (a hard link of the archive) is filed
    // only while the tree shows that one as a file (showsAsFile): else it
    // is left out, as what it names is not unpacked with it.
    MivArchNodePtr addNodeForEntry(const MivArchEntryPtr& entry, const MivArchEntryPtr& sharesBytesWith = nullptr);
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
            MivArchEntryPtr record;
        };
        MivArchNodePtr node;
        Place place = Place::Shown;
        // The earlier entries it took the place of, in order: at its own
        // name, or a file where a folder on its way stands now.
        QList<Replaced> replaced;
    };
    Filed file(const MivArchEntryPtr& entry, const MivArchEntryPtr& sharesBytesWith = nullptr);
    // The node's place in the tree: the names from the top down to it,
    // joined by "/".
    static QString pathOf(const MivArchNodePtr& node);
    // Whether the record is the file the tree shows at its path, reached
    // through no link: it is written wherever the archive is unpacked.
    bool showsAsFile(const MivArchEntryPtr& record) const { return bool(nodeShowingFile(record)); }
    // The node that shows the record as that file; null when none does.
    MivArchNodePtr nodeShowingFile(const MivArchEntryPtr& record) const;
    // The node at the path (the root for a null path); null when none.
    MivArchNodePtr lookup(const QString& path) const;
    // lookup, and when there is none, files a placeholder record for the
    // path and looks again.
    MivArchNodePtr lookupWithCreate(const QString& path);
    // The node a link leads to, through further links (the node itself when
    // it is no link); null for a dangling link, a cycle or too many hops.
    MivArchNodePtr resolveLinks(const MivArchNodePtr& node) const;
    void removeNode(const MivArchNodePtr& node);
    void clear();

    const MivArchNodePtr& root() const { return m_root; }
    // Entries filed on detached nodes since the tree was made.
    qsizetype refusedCount() const { return m_refused; }
    // The paths of the first few of them.
    const QStringList& refusedNames() const { return m_refusedNames; }
    static constexpr qsizetype kRefusedNamesKept = 3;

    // An entry the reading found and filed nowhere (a device, a FIFO, a
    // hard link to a file the archive lacks or does not show, a name an
    // earlier folder holds, a file or link a later entry took the place
    // of, the bytes a folder entry carries), with why.
    struct LeftOut
    {
        MivSkippedEntries::Reason reason;
        QString name;
    };
    // The entries whose bytes are another's (hard links), each with the
    // entry it names.
    using SharedBytes = QHash<const IMivArchEntry*, MivArchEntryPtr>;
    // Set before the entries are filed: filing adds the clashes and the
    // replaced files to them.
    void setLeftOut(QList<LeftOut> leftOut) { m_leftOut = std::move(leftOut); }
    // What a copy of the node and what lies below it leaves out: the
    // entries the reading filed nowhere, the entries whose names clash, the
    // files later entries took the place of, and the entries stored below a
    // link (never listed, so never copied).
    void leftOutBelow(const MivArchNodePtr& node, MivSkippedEntries& into) const;

    // --- Names an archive gives twice ---
    static EntryKind kindOf(const IMivArchEntry& entry);
    enum class Clash {
        // The name is free, or a folder adds to the folder of its name.
        None,
        // The entry takes the place of the earlier file or link of its
        // name, or of the file that holds the name of a folder on its path:
        // that entry is left out and told (a link is removed, never written
        // through; what was stored below it stays left out), or of the
        // empty folder of its name, which goes without a word.
        Replaces,
        // Left out: an earlier folder that holds entries keeps its name
        // from a file or a link.
        LeftOut,
        // A link of the archive stands where a folder of its path would.
        BelowLink,
    };
    // The one rule for every way out of an archive (its listing, its
    // unpacking by a plug-in, a copy of its entries), whatever the format:
    // the entry filed last takes the name, as tar appends new versions, but
    // for a folder that holds entries, which keeps its name from a later
    // file or link (what it holds would vanish otherwise); an empty folder
    // yields as a file does. Nothing is ever filed below a link.
    // held is what an earlier entry made at a component of the entry's
    // path; wanted, what the entry makes there (a folder on its way, its own
    // kind at its own name, which ownName tells); heldHoldsEntries, whether
    // a folder held there has anything below it.
    static Clash clashWith(EntryKind held, EntryKind wanted, bool ownName, bool heldHoldsEntries = true);

    // Whether a component of an outside name may become a node.
    static bool isPlainComponent(const QString& component);

private:
    MivArchNodePtr lookupFrom(const QString& path, int& hops) const;
    MivArchNodePtr followLinks(MivArchNodePtr node, int& hops) const;

    const MivArchNodePtr m_root;
    qsizetype m_refused = 0;
    qsizetype m_clashes = 0;
    QStringList m_refusedNames;
    QList<LeftOut> m_leftOut;
};
