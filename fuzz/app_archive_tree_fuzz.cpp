// Archive entry names and links filed into an entry tree: whatever they
// hold, every node reachable from the top is a plain name (not empty, ".",
// ".." and without "/", NUL, CR or LF), every look-up ends, and links
// resolve within their hop limit. The same entries filed into the small
// records an unpacking keeps land where they land in the tree, and the same
// entries are told as left out.
//
// Input: one entry a line, "NAME" or "NAME\tLINK"; bytes 0x01 and 0x02 stand
// for LF and CR inside a name.

#include "FuzzSupport.h"

#include "app/archives/MivArchCompactStore.h"
#include "app/archives/MivArchFiling.h"
#include "app/archives/MivArchTree.h"
#include "app/archives/MivLibArchiveEntry.h"

#include <QSet>

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

namespace {

// An entry as the archive library's reader records it, at its place in the
// archive: the archive's records are the ones whose names clash, and an
// unpacking's small records know an entry by that place.
std::shared_ptr<MivLibArchiveEntry> readEntry(const QString& name, const QString& link, qint64 index)
{
    MivLibArchiveEntry::Fields fields;
    fields.name = name;
    fields.index = index;
    fields.folder = name.endsWith(QLatin1Char('/'));
    if (!link.isEmpty())
        fields.apart = std::make_unique<const MivLibArchiveEntry::Fields::Apart>(
            MivLibArchiveEntry::Fields::Apart{std::nullopt, QByteArray(), link});
    return std::make_shared<MivLibArchiveEntry>(std::move(fields));
}

QString decode(QByteArray bytes)
{
    bytes.replace('\x01', '\n').replace('\x02', '\r');
    return fuzz::text(bytes);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Input input(data, size);
    MivArchTree tree;
    MivArchFiling<MivArchCompactStore> compact;
    QStringList names;
    while (!input.atEnd()) {
        const QByteArray line = input.part();
        const qsizetype tab = line.indexOf('\t');
        const QString name = decode(tab < 0 ? line : line.left(tab));
        const QString link = tab < 0 ? QString() : decode(line.mid(tab + 1));
        const MivArchTree::Filed filed = tree.file(readEntry(name, link, names.size()));
        FUZZ_CHECK(filed.node != nullptr, fuzz::show(name));
        const auto compactFiled = compact.file(readEntry(name, link, names.size()));
        FUZZ_CHECK(int(filed.place) == int(compactFiled.place), fuzz::show(name));
        FUZZ_CHECK(MivArchTree::pathOf(filed.node) == compact.store().pathOf(compactFiled.node), fuzz::show(name));
        FUZZ_CHECK(filed.replaced.size() == compactFiled.replaced.size(), fuzz::show(name));
        for (qsizetype i = 0; i < std::min(filed.replaced.size(), compactFiled.replaced.size()); ++i)
            FUZZ_CHECK(filed.replaced.at(i).at == compactFiled.replaced.at(i).at, fuzz::show(name));
        names.append(name);
    }

    std::vector<MivArchNodePtr> pending{tree.root()};
    QSet<const MivArchNode*> seen;
    while (!pending.empty()) {
        const MivArchNodePtr node = pending.back();
        pending.pop_back();
        FUZZ_CHECK(!seen.contains(node.get()), fuzz::show(node->name()));
        seen.insert(node.get());
        if (node != tree.root()) {
            FUZZ_CHECK(MivArchTree::isPlainComponent(node->name()), fuzz::show(node->name()));
            FUZZ_CHECK(node->entry() != nullptr, fuzz::show(node->name()));
            // A synthesized name is computed; it must end as a folder's does.
            (void)node->entryId();
        }
        tree.resolveLinks(node);
        for (const MivArchNodePtr& child : node->childrenNodes())
            pending.push_back(child);
    }
    for (const QString& name : names) {
        tree.lookup(name);
        if (const MivArchNodePtr found = tree.lookup(name))
            FUZZ_CHECK(found == tree.root() || seen.contains(found.get()), fuzz::show(name));
    }
    MivSkippedEntries told;
    tree.leftOutBelow(tree.root(), told);
    MivSkippedEntries compactTold;
    compact.leftOutBelow(compact.store().root(), compactTold);
    FUZZ_CHECK(told.summary().localizedDescription() == compactTold.summary().localizedDescription(),
               fuzz::show(told.summary().localizedDescription()));
    return 0;
}
