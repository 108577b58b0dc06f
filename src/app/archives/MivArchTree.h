#pragma once

#include "app/archives/MivArchFiling.h"
#include "app/archives/MivArchNode.h"
#include "app/archives/MivArchNodeStore.h"
#include "app/archives/MivArchRules.h"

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
// path. Entries are filed by the rules every way out shares (MivArchFiling).
//
// Links are followed by look-ups, at most kMaxLinkHops of them in one
// look-up, so a cycle ends.
class MivArchTree : public MivArchRules
{
public:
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

    using Filing = MivArchFiling<MivArchNodeStore>;
    using Filed = Filing::Filed;
    // Files the entry (MivArchFiling::file); the node that now holds it.
    MivArchNodePtr addNodeForEntry(const MivArchEntryPtr& entry, const MivArchEntryPtr& sharesBytesWith = nullptr);
    Filed file(const MivArchEntryPtr& entry, const MivArchEntryPtr& sharesBytesWith = nullptr)
    {
        return m_filing.file(entry, sharesBytesWith);
    }
    // The node's place in the tree: the names from the top down to it,
    // joined by "/".
    static QString pathOf(const MivArchNodePtr& node) { return MivArchNodeStore::pathOf(node); }
    bool showsAsFile(const MivArchEntryPtr& record) const { return m_filing.showsAsFile(record); }
    MivArchNodePtr nodeShowingFile(const MivArchEntryPtr& record) const { return m_filing.nodeShowingFile(record); }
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

    const MivArchNodePtr& root() const { return m_filing.store().root(); }
    qsizetype refusedCount() const { return m_filing.refusedCount(); }
    const QStringList& refusedNames() const { return m_filing.refusedNames(); }
    static constexpr qsizetype kRefusedNamesKept = Filing::kRefusedNamesKept;

    // The entries whose bytes are another's (hard links), each with the
    // entry it names.
    using SharedBytes = QHash<const IMivArchEntry*, MivArchEntryPtr>;
    void setLeftOut(QList<LeftOut> leftOut) { m_filing.setLeftOut(std::move(leftOut)); }
    void leftOutBelow(const MivArchNodePtr& node, MivSkippedEntries& into) const { m_filing.leftOutBelow(node, into); }

private:
    MivArchNodePtr lookupFrom(const QString& path, int& hops) const;
    MivArchNodePtr followLinks(MivArchNodePtr node, int& hops) const;

    Filing m_filing;
};
