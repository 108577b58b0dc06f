#include "app/archives/MivArchTree.h"
#include "app/archives/MivArchChildren.h"
#include "app/archives/MivArchCompactStore.h"
#include "app/archives/MivArchFiling.h"
#include "app/archives/MivArchRecordArena.h"
#include "app/archives/MivVirtualArchEntry.h"

#include <gtest/gtest.h>

#include <QHash>

#include <algorithm>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <vector>

namespace {

// A record of a real entry, with a link when one is given.
class RealEntry : public MivArchEntry
{
public:
    explicit RealEntry(const QString& name, const QString& link = QString())
        : MivArchEntry(name)
        , m_link(link)
    {
    }
    QString linkPath() const override { return m_link; }
    bool folder() const override { return m_folderFlag.load(); }

private:
    QString m_link;
};

std::shared_ptr<RealEntry> entry(const QString& name, const QString& link = QString())
{
    return std::make_shared<RealEntry>(name, link);
}

bool isSynthesized(const MivArchNodePtr& node)
{
    return node && dynamic_cast<const MivVirtualArchEntry*>(node->entry().get());
}

QStringList childNames(const MivArchNodePtr& node)
{
    QStringList names;
    if (node) {
        for (const MivArchNodePtr& child : node->childrenNodes())
            names.append(child->name());
    }
    std::sort(names.begin(), names.end());
    return names;
}

struct FilingCase
{
    const char* title;
    QStringList names;
    // "path=entry id, s(ynthesized) or r(eal)" for each node to check.
    QStringList expect;
    QStringList top;
};

void PrintTo(const FilingCase& c, std::ostream* os) { *os << c.title; }

class ArchTreeFiling : public ::testing::TestWithParam<FilingCase>
{};

TEST_P(ArchTreeFiling, FilesNodesAndEntries)
{
    const FilingCase& c = GetParam();
    MivArchTree tree;
    for (const QString& name : c.names)
        ASSERT_NE(tree.addNodeForEntry(entry(name)), nullptr) << name.toStdString();
    EXPECT_EQ(childNames(tree.root()), c.top);
    for (const QString& expected : c.expect) {
        const QString path = expected.section(QLatin1Char('='), 0, 0);
        const QString id = expected.section(QLatin1Char('='), 1).section(QLatin1Char(','), 0, 0);
        const bool synthesized = expected.endsWith(QLatin1String(",s"));
        const MivArchNodePtr node = tree.lookup(path);
        ASSERT_NE(node, nullptr) << path.toStdString();
        EXPECT_EQ(node->entryId(), id) << path.toStdString();
        EXPECT_EQ(isSynthesized(node), synthesized) << path.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Names, ArchTreeFiling,
    ::testing::Values(
        FilingCase{"SynthesizedFolders", {"a/b/c.txt"}, {"a=a/,s", "a/b=a/b/,s", "a/b/c.txt=a/b/c.txt,r"}, {"a"}},
        FilingCase{"RealEntryReplacesSynthesized", {"a/b/c.txt", "a/"}, {"a=a/,r", "a/b=a/b/,s"}, {"a"}},
        FilingCase{"DoubledAndLeadingSlashes",
                   {"x//y.txt", "/z.txt"},
                   {"x/y.txt=x//y.txt,r", "z.txt=/z.txt,r"},
                   {"x", "z.txt"}},
        FilingCase{"DotDotClimbsWithin", {"a/b/../c.txt"}, {"a/c.txt=a/b/../c.txt,r", "a/b=a/b/,s"}, {"a"}},
        FilingCase{"DotDotAboveTheTopIsUnreachable", {"../evil.txt", "a/../../x"}, {}, {"a"}},
        FilingCase{"DuplicatesKeepTheLast", {"d.txt", "d.txt/"}, {"d.txt=d.txt/,r"}, {"d.txt"}},
        FilingCase{"HostileNamesAreUnreachable",
                   {"", ".", "/", "a\nb", "c\rd/e", QString::fromUtf16(u"n\0ul", 4), "ok"},
                   {"ok=ok,r"},
                   {"ok"}},
        FilingCase{"SynthesizedUnderRealFolderWithoutSlash", {"r", "r/s/t"}, {"r=r,r", "r/s=r/s/,s"}, {"r"}}),
    [](const ::testing::TestParamInfo<FilingCase>& info) { return std::string(info.param.title); });

TEST(ArchTree, ParentsOfEntriesBecomeFoldersAndDuplicatesLeaveOneNode)
{
    MivArchTree tree;
    const auto file = entry(QStringLiteral("p"));
    tree.addNodeForEntry(file);
    EXPECT_FALSE(file->folder());
    tree.addNodeForEntry(entry(QStringLiteral("p/q")));
    EXPECT_TRUE(file->folder());

    const auto second = entry(QStringLiteral("p/q"));
    tree.addNodeForEntry(second);
    EXPECT_EQ(tree.lookup(QStringLiteral("p"))->childCount(), 1);
    EXPECT_EQ(tree.lookup(QStringLiteral("p/q"))->entry(), second);
}

// A record as an archive's reader makes it: a file, a folder ("/" at the
// end of its name) or a link.
class ReadEntry : public IMivArchEntry
{
public:
    ReadEntry(const QString& name, const QString& link)
        : m_name(name)
        , m_link(link)
    {
    }
    QString name() const override { return m_name; }
    QString linkPath() const override { return m_link; }
    QDateTime date() const override { return QDateTime(); }
    quint64 permsx() const override { return 0; }
    bool folder() const override { return m_folder || m_name.endsWith(QLatin1Char('/')); }
    void setFolder(bool folder) override { m_folder = folder; }
    bool hidden() const override { return false; }
    qint64 length() const override { return 0; }
    qint64 size() const override { return 0; }
    bool crypted() const override { return false; }

private:
    const QString m_name;
    const QString m_link;
    bool m_folder = false;
};

// Names an archive gives twice, in any format: the entry filed last takes
// the name and the earlier file or link is told as replaced (a file
// followed by entries below it becomes their folder; what was stored below
// a replaced link stays left out); an earlier folder that holds entries
// keeps its name from a file or a link, the later entry left out and told,
// and an empty one yields; what lies below a link is told from there.
TEST(ArchTree, TheLaterFileTakesTheNameAndTheEarlierIsTold)
{
    using Reason = MivSkippedEntries::Reason;
    const struct
    {
        const char* title;
        // "name" for a file, "name/" for a folder, "name>target" for a link.
        QStringList entries;
        // Which entry the first entry's top name holds, counted from 1; 0
        // for a folder made up for the path.
        int kept;
        // What the top name lists.
        QStringList below;
        std::vector<std::pair<Reason, const char*>> told;
    } cases[] = {
        {"a file twice", {"d.txt", "d.txt"}, 2, {}, {{Reason::Replaced, "d.txt"}}},
        {"a file thrice",
         {"d.txt", "d.txt", "d.txt"},
         3,
         {},
         {{Reason::Replaced, "d.txt"}, {Reason::Replaced, "d.txt"}}},
        {"a folder twice", {"d/", "d/x", "d/"}, 3, {"x"}, {}},
        {"a file, then entries below it", {"p", "p/q.txt", "p/r/s"}, 0, {"q.txt", "r"}, {{Reason::Replaced, "p"}}},
        {"a file, then a link below it", {"p", "p/l>q"}, 0, {"l"}, {{Reason::Replaced, "p"}}},
        {"a file, then a folder", {"a", "a/", "a/x/y"}, 2, {"x"}, {{Reason::Replaced, "a"}}},
        {"a file, entries below it, then a file again",
         {"p", "p/q", "p"},
         0,
         {"q"},
         {{Reason::Replaced, "p"}, {Reason::KindClash, "p"}}},
        {"a folder, then a file", {"a/x", "a"}, 0, {"x"}, {{Reason::KindClash, "a"}}},
        {"a file, then a link", {"f", "f>t"}, 2, {}, {{Reason::Replaced, "f"}}},
        {"a link, then a file", {"l>t", "l"}, 2, {}, {{Reason::Replaced, "l"}}},
        {"a link twice", {"l>a", "l>b"}, 2, {}, {{Reason::Replaced, "l"}}},
        {"a link, then a folder", {"l>t", "l/", "l/y"}, 2, {"y"}, {{Reason::Replaced, "l"}}},
        {"a link, entries stored below it, then a file",
         {"l>t", "l/y", "l/z/w", "l"},
         4,
         {},
         {{Reason::BelowLink, "l/y"}, {Reason::BelowLink, "l/z/w"}, {Reason::Replaced, "l"}}},
        {"a folder, then a link", {"l/", "l/x", "l>t"}, 1, {"x"}, {{Reason::KindClash, "l"}}},
        // An empty folder yields without a word: nothing of it is lost.
        {"an empty folder, then a file", {"e/", "e"}, 2, {}, {}},
        {"an empty folder, then a link", {"e/", "e>t"}, 2, {}, {}},
        {"an empty folder, a file, then a folder", {"e/", "e", "e/"}, 3, {}, {{Reason::Replaced, "e"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        MivArchTree tree;
        QList<std::shared_ptr<ReadEntry>> records;
        for (const QString& each : c.entries) {
            records.append(
                std::make_shared<ReadEntry>(each.section(QLatin1Char('>'), 0, 0), each.section(QLatin1Char('>'), 1)));
            ASSERT_NE(tree.addNodeForEntry(records.last()), nullptr);
        }
        const QString top = records.first()->name().section(QLatin1Char('/'), 0, 0);
        EXPECT_EQ(childNames(tree.root()), QStringList{top});
        const MivArchNodePtr node = tree.lookup(top);
        ASSERT_NE(node, nullptr);
        if (c.kept == 0) {
            EXPECT_TRUE(isSynthesized(node));
        } else {
            EXPECT_EQ(node->entry(), records.at(c.kept - 1));
        }
        EXPECT_EQ(childNames(node), c.below);
        MivSkippedEntries told;
        tree.leftOutBelow(tree.root(), told);
        MivSkippedEntries expected;
        for (const auto& [reason, name] : c.told)
            expected.add(reason, QString::fromUtf8(name));
        EXPECT_EQ(told.summary().localizedDescription().toStdString(),
                  expected.summary().localizedDescription().toStdString());
    }
}

// An entry that shares the bytes of an earlier one (a hard link) is filed
// only where the tree shows that one as a file, reached through no link:
// else no way out writes those bytes, and it is left out and told.
TEST(ArchTree, EntriesSharingBytesAreFiledOnlyWithTheFileTheyName)
{
    using Reason = MivSkippedEntries::Reason;
    using Place = MivArchTree::Filed::Place;
    const struct
    {
        const char* title;
        // As above; the last entry shares the bytes of the one at index.
        QStringList entries;
        int sharesWith;
        Place place;
        std::vector<std::pair<Reason, const char*>> told;
    } cases[] = {
        {"a file", {"a", "h"}, 0, Place::Shown, {}},
        {"a file stored below a link",
         {"l>d", "l/x", "h"},
         1,
         Place::LeftOut,
         {{Reason::BelowLink, "l/x"}, {Reason::HardLinkOutside, "h"}}},
        {"a link", {"t", "s>t", "h"}, 1, Place::LeftOut, {{Reason::HardLinkOutside, "h"}}},
        {"a file a folder keeps its name from",
         {"a/", "a/x", "a", "h"},
         2,
         Place::LeftOut,
         {{Reason::KindClash, "a"}, {Reason::HardLinkOutside, "h"}}},
        {"a file a later file replaced",
         {"r", "r", "h"},
         0,
         Place::LeftOut,
         {{Reason::Replaced, "r"}, {Reason::HardLinkOutside, "h"}}},
        {"a file on its own way", {"x", "x/h"}, 0, Place::LeftOut, {{Reason::HardLinkOutside, "x/h"}}},
        {"the earlier file of its own name", {"r", "r"}, 0, Place::Shown, {{Reason::Replaced, "r"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        MivArchTree tree;
        QList<std::shared_ptr<ReadEntry>> records;
        for (const QString& each : c.entries)
            records.append(
                std::make_shared<ReadEntry>(each.section(QLatin1Char('>'), 0, 0), each.section(QLatin1Char('>'), 1)));
        for (qsizetype i = 0; i + 1 < records.size(); ++i)
            tree.addNodeForEntry(records.at(i));
        const MivArchTree::Filed filed = tree.file(records.last(), records.at(c.sharesWith));
        EXPECT_EQ(filed.place, c.place);
        if (c.place == Place::Shown) {
            EXPECT_EQ(tree.lookup(records.last()->name())->entry(), records.last());
        }
        // Nothing it names is replaced by it but at its own name.
        EXPECT_TRUE(tree.lookup(QStringLiteral("x")) == nullptr || !tree.lookup(QStringLiteral("x"))->entry()
                    || tree.lookup(QStringLiteral("x"))->entry() == records.first());
        MivSkippedEntries told;
        tree.leftOutBelow(tree.root(), told);
        MivSkippedEntries expected;
        for (const auto& [reason, name] : c.told)
            expected.add(reason, QString::fromUtf8(name));
        EXPECT_EQ(told.summary().localizedDescription().toStdString(),
                  expected.summary().localizedDescription().toStdString());
    }
}

// An unpacking files into small records what a listing files into shared
// nodes: over random archives of files, folders, links, hard links, dots and
// names given again, both make the same tree in the same order, answer every
// entry alike and tell the same entries left out, in the same order.
TEST(ArchTree, CompactNodesFileEveryEntryAsSharedNodesDo)
{
    using Compact = MivArchFiling<MivArchCompactStore>;
    std::mt19937 random(11);
    const QStringList parts{QStringLiteral("a"),  QStringLiteral("b"), QStringLiteral("c"),
                            QStringLiteral(".."), QStringLiteral("."), QStringLiteral("")};
    for (int round = 0; round < 300; ++round) {
        SCOPED_TRACE(round);
        MivArchTree shared;
        QList<std::shared_ptr<ReadEntry>> sharedRecords;
        QList<std::shared_ptr<ReadEntry>> compactRecords;
        // Small records know an entry by its place among those filed.
        Compact compact([&compactRecords](const IMivArchEntry& record) {
            for (qsizetype i = 0; i < compactRecords.size(); ++i) {
                if (compactRecords.at(i).get() == &record)
                    return qint64(i);
            }
            return qint64(-1);
        });
        // The latest record of each name, as a hard link finds it.
        QHash<QString, int> latestOfName;
        // Which record stands at a node, by its place among those filed;
        // -1 for a folder made up for a path.
        const auto sharedId = [&](const MivArchEntryPtr& record) {
            return std::dynamic_pointer_cast<MivVirtualArchEntry>(record)
                       ? -1
                       : int(std::find(sharedRecords.cbegin(), sharedRecords.cend(), record) - sharedRecords.cbegin());
        };
        const auto compactId = [&](const MivArchCompactStore::Held& held) {
            return held.madeUp ? -1 : held.present ? int(held.identity) : int(compactRecords.size());
        };
        const int count = 1 + int(random() % 12);
        for (int i = 0; i < count; ++i) {
            QStringList components;
            for (int depth = 1 + int(random() % 3); depth > 0; --depth)
                components.append(parts.at(random() % (depth == 1 ? 3 : parts.size())));
            QString name = components.join(QLatin1Char('/'));
            const int kind = int(random() % 4);
            if (kind == 1)
                name += QLatin1Char('/');
            const QString link = kind == 2 ? parts.at(random() % 3) : QString();
            // A hard link names an earlier entry, which it shares the bytes of.
            const int sharesWith = kind == 3 && i > 0 ? int(random() % i) : -1;
            sharedRecords.append(std::make_shared<ReadEntry>(name, link));
            compactRecords.append(std::make_shared<ReadEntry>(name, link));
            const MivArchTree::Filed left =
                shared.file(sharedRecords.last(), sharesWith < 0 ? nullptr : sharedRecords.at(sharesWith));
            const Compact::Filed right =
                compact.file(compactRecords.last(), sharesWith < 0 ? nullptr : compactRecords.at(sharesWith));
            EXPECT_EQ(int(left.place), int(right.place)) << name.toStdString();
            EXPECT_EQ(MivArchTree::pathOf(left.node), compact.store().pathOf(right.node)) << name.toStdString();
            ASSERT_EQ(left.replaced.size(), right.replaced.size()) << name.toStdString();
            for (qsizetype r = 0; r < left.replaced.size(); ++r) {
                EXPECT_EQ(left.replaced.at(r).at, right.replaced.at(r).at);
                EXPECT_EQ(sharedId(left.replaced.at(r).record), compactId(right.replaced.at(r).record));
            }
            latestOfName.insert(name, i);
            // Every name filed so far is found again, as the latest record
            // of that name and with its folder flag, wherever it went since.
            for (auto latest = latestOfName.cbegin(); latest != latestOfName.cend(); ++latest) {
                const MivArchCompactStore::Held found = compact.store().latestNamed(latest.key());
                EXPECT_TRUE(found.present) << latest.key().toStdString();
                EXPECT_EQ(found.identity, latest.value()) << latest.key().toStdString();
                EXPECT_EQ(found.folderSet || latest.key().endsWith(QLatin1Char('/')),
                          sharedRecords.at(latest.value())->folder())
                    << latest.key().toStdString();
            }
        }
        // The trees, node by node in the order they keep their children.
        QStringList sharedNodes;
        std::vector<MivArchNodePtr> sharedPending{shared.root()};
        while (!sharedPending.empty()) {
            const MivArchNodePtr at = sharedPending.back();
            sharedPending.pop_back();
            for (const MivArchNodePtr& child : at->childrenNodes()) {
                sharedNodes.append(
                    QStringLiteral("%1=%2").arg(MivArchTree::pathOf(child)).arg(sharedId(child->entry())));
                sharedPending.push_back(child);
            }
        }
        QStringList compactNodes;
        std::vector<Compact::Node> compactPending{compact.store().root()};
        while (!compactPending.empty()) {
            const Compact::Node at = compactPending.back();
            compactPending.pop_back();
            compact.store().forEachChild(at, [&](Compact::Node child) {
                compactNodes.append(QStringLiteral("%1=%2")
                                        .arg(compact.store().pathOf(child))
                                        .arg(compactId(compact.store().held(child))));
                compactPending.push_back(child);
            });
        }
        EXPECT_EQ(sharedNodes, compactNodes);
        for (int i = 0; i < count; ++i)
            EXPECT_EQ(shared.showsAsFile(sharedRecords.at(i)), compact.showsAsFile(compactRecords.at(i)));
        MivSkippedEntries sharedTold;
        shared.leftOutBelow(shared.root(), sharedTold);
        MivSkippedEntries compactTold;
        compact.leftOutBelow(compact.store().root(), compactTold);
        EXPECT_EQ(sharedTold.summary().localizedDescription().toStdString(),
                  compactTold.summary().localizedDescription().toStdString());
        EXPECT_EQ(shared.refusedCount(), compact.refusedCount());
        EXPECT_EQ(shared.refusedNames(), compact.refusedNames());
    }
}

TEST(ArchTree, LookupsWalkDotsAndLinksAndEnd)
{
    MivArchTree tree;
    tree.addNodeForEntry(entry(QStringLiteral("a/b/c.txt")));
    tree.addNodeForEntry(entry(QStringLiteral("to-a"), QStringLiteral("a")));
    tree.addNodeForEntry(entry(QStringLiteral("to-to-a"), QStringLiteral("to-a")));
    tree.addNodeForEntry(entry(QStringLiteral("loop1"), QStringLiteral("loop2")));
    tree.addNodeForEntry(entry(QStringLiteral("loop2"), QStringLiteral("loop1")));
    tree.addNodeForEntry(entry(QStringLiteral("self"), QStringLiteral("self/x")));
    tree.addNodeForEntry(entry(QStringLiteral("up"), QStringLiteral("../..")));

    const MivArchNodePtr b = tree.lookup(QStringLiteral("a/b"));
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(tree.lookup(QStringLiteral("a/../a/b")), b);
    EXPECT_EQ(tree.lookup(QStringLiteral("to-a/b")), b);
    EXPECT_EQ(tree.lookup(QStringLiteral("to-to-a/b/c.txt")), tree.lookup(QStringLiteral("a/b/c.txt")));
    EXPECT_EQ(tree.resolveLinks(tree.lookup(QStringLiteral("to-to-a"))), tree.lookup(QStringLiteral("a")));
    EXPECT_EQ(tree.lookup(QString()), tree.root());
    EXPECT_EQ(tree.lookup(QStringLiteral("missing/b")), nullptr);
    EXPECT_EQ(tree.lookup(QStringLiteral("..")), nullptr);

    // Cycles and links above the top resolve to nothing, and end.
    EXPECT_EQ(tree.resolveLinks(tree.lookup(QStringLiteral("loop1"))), nullptr);
    EXPECT_EQ(tree.lookup(QStringLiteral("loop1/x")), nullptr);
    EXPECT_EQ(tree.lookup(QStringLiteral("self/x/x/x")), nullptr);
    EXPECT_EQ(tree.resolveLinks(tree.lookup(QStringLiteral("up"))), nullptr);
}

TEST(ArchTree, LookupWithCreateAddsAPlaceholderUntilCleared)
{
    MivArchTree tree;
    tree.addNodeForEntry(entry(QStringLiteral("a/b.txt")));
    const MivArchNodePtr made = tree.lookupWithCreate(QStringLiteral("a/new/n.txt"));
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->entryId(), QStringLiteral("a/new/n.txt"));
    EXPECT_FALSE(isSynthesized(made));
    EXPECT_EQ(tree.lookup(QStringLiteral("a/new"))->entryId(), QStringLiteral("a/new/"));
    EXPECT_EQ(tree.lookupWithCreate(QStringLiteral("a/b.txt")), tree.lookup(QStringLiteral("a/b.txt")));

    tree.removeNode(tree.lookup(QStringLiteral("a/new")));
    EXPECT_EQ(tree.lookup(QStringLiteral("a/new/n.txt")), nullptr);
    tree.clear();
    EXPECT_TRUE(tree.root()->leaf());
}

TEST(ArchTree, NodesCompareByEntryId)
{
    const auto one = MivArchNode::create(QStringLiteral("x"), nullptr);
    const auto two = MivArchNode::create(QStringLiteral("y"), nullptr);
    EXPECT_TRUE(one->isEqual(*two)); // neither has an entry
    one->setEntry(entry(QStringLiteral("d/x")));
    EXPECT_FALSE(one->isEqual(*two));
    two->setEntry(entry(QStringLiteral("d/x")));
    EXPECT_TRUE(one->isEqual(*two));
    EXPECT_EQ(one->hash(), two->hash());
}

TEST(ArchTree, HostileDepthAndCountFileAndGoWithoutRecursion)
{
    // 32,767 components in one 64 KiB name: filed, looked up and released
    // without a stack that grows with the depth.
    QString deep;
    deep.reserve(65536);
    for (int i = 0; i < 32767; ++i)
        deep += QStringLiteral("a/");
    deep += QStringLiteral("f");
    {
        MivArchTree tree;
        ASSERT_NE(tree.addNodeForEntry(entry(deep)), nullptr);
        const MivArchNodePtr leaf = tree.lookup(deep);
        ASSERT_NE(leaf, nullptr);
        EXPECT_EQ(leaf->entryId(), deep);
        // A synthesized folder far down names itself from its place.
        EXPECT_EQ(leaf->parent()->entryId(), deep.chopped(1));
    }
    {
        MivArchTree tree;
        for (int i = 0; i < 200000; ++i)
            tree.addNodeForEntry(entry(QStringLiteral("big/f%1").arg(i)));
        EXPECT_EQ(tree.lookup(QStringLiteral("big"))->childCount(), 200000);
    }
}

// Against a map, through adds, replacements and removals in a random
// order: a removal that leaves a gap in a run of places, or moves the last
// child into the place of the one taken, must leave every other child found.
TEST(ArchChildren, KeepFindingEveryChildThroughAddsReplacementsAndRemovals)
{
    MivArchChildren children;
    std::map<QString, MivArchNodePtr> expected;
    std::mt19937 random(7);
    const auto check = [&] {
        ASSERT_EQ(children.size(), qsizetype(expected.size()));
        for (int i = 0; i < 3000; ++i) {
            const QString name = QStringLiteral("n%1").arg(i);
            const auto held = expected.find(name);
            ASSERT_EQ(children.value(name), held == expected.end() ? nullptr : held->second) << qPrintable(name);
        }
        std::set<const MivArchNode*> listed;
        for (const MivArchNodePtr& node : children.values())
            listed.insert(node.get());
        ASSERT_EQ(listed.size(), expected.size());
    };
    EXPECT_EQ(children.value(QStringLiteral("n0")), nullptr);
    EXPECT_EQ(children.take(QStringLiteral("n0")), nullptr);
    for (int round = 0; round < 6; ++round) {
        for (int step = 0; step < 4000; ++step) {
            const QString name = QStringLiteral("n%1").arg(random() % 3000);
            if (random() % 3 == 0) {
                const auto held = expected.find(name);
                const MivArchNodePtr wanted = held == expected.end() ? nullptr : held->second;
                EXPECT_EQ(children.take(name), wanted) << qPrintable(name);
                expected.erase(name);
            } else {
                auto node = std::make_shared<MivArchNode>(name);
                const auto held = expected.find(name);
                const MivArchNodePtr replaced = held == expected.end() ? nullptr : held->second;
                EXPECT_EQ(children.insert(node), replaced) << qPrintable(name);
                expected[name] = node;
            }
        }
        check();
    }
    EXPECT_EQ(children.takeAll().size(), expected.size());
    EXPECT_TRUE(children.isEmpty());
    EXPECT_EQ(children.value(QStringLiteral("n1")), nullptr);
    auto again = std::make_shared<MivArchNode>(QStringLiteral("n1"));
    EXPECT_EQ(children.insert(again), nullptr);
    EXPECT_EQ(children.value(QStringLiteral("n1")), again);
}

// A reader that may have to find any earlier record again holds them
// through the arena alone: every record kept, in the order made, whatever
// its callers let go, until the arena is told to stop.
TEST(ArchRecordArena, KeptBlocksHoldEveryRecordInOrderUntilReleased)
{
    MivArchRecordArena<QString> arena;
    arena.make(QStringLiteral("before"));
    arena.keepBlocks();
    std::weak_ptr<QString> watched;
    for (int i = 0; i < 700; ++i) {
        const std::shared_ptr<QString> made = arena.make(QString::number(i));
        if (i == 3)
            watched = made;
    }
    QStringList seen;
    arena.forEachKept([&](std::shared_ptr<QString> record) { seen.append(*record); });
    // The block made before keeping began holds records the arena was not
    // asked to keep; those after it are all there, in order.
    ASSERT_GE(seen.size(), 700);
    const QStringList last = seen.mid(seen.size() - 700);
    for (int i = 0; i < 700; ++i)
        ASSERT_EQ(last.at(i), QString::number(i));
    EXPECT_FALSE(watched.expired());
    arena.stopKeeping();
    EXPECT_TRUE(watched.expired());
    seen.clear();
    arena.forEachKept([&](std::shared_ptr<QString> record) { seen.append(*record); });
    EXPECT_TRUE(seen.isEmpty());
}

TEST(ArchRecordArena, RecordsLiveUntilTheLastOfTheirBlockGoes)
{
    struct Counted
    {
        Counted(int* count, QString text)
            : alive(count)
            , name(std::move(text))
        {
            ++*alive;
        }
        ~Counted() { --*alive; }
        Counted(const Counted&) = delete;
        Counted& operator=(const Counted&) = delete;
        int* alive;
        QString name;
    };
    int alive = 0;
    std::shared_ptr<Counted> first;
    std::shared_ptr<Counted> last;
    {
        MivArchRecordArena<Counted> arena;
        std::vector<std::shared_ptr<Counted>> made;
        for (int i = 0; i < 600; ++i)
            made.push_back(arena.make(&alive, QString::number(i)));
        EXPECT_EQ(alive, 600);
        std::set<const Counted*> places;
        for (int i = 0; i < 600; ++i) {
            places.insert(made[size_t(i)].get());
            EXPECT_EQ(made[size_t(i)]->name, QString::number(i));
        }
        EXPECT_EQ(places.size(), 600u);
        first = made.front();
        last = made.back();
    }
    // The blocks holding neither went with the arena and the list; the two
    // records held stay whole.
    EXPECT_GT(alive, 1);
    EXPECT_LT(alive, 600);
    EXPECT_EQ(first->name, QStringLiteral("0"));
    EXPECT_EQ(last->name, QStringLiteral("599"));
    first.reset();
    last.reset();
    EXPECT_EQ(alive, 0);
}

} // namespace
