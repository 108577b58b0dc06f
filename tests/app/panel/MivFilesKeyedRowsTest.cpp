#include "ListModelTestSupport.h"

#include "app/panel/MivFilesArrangement.h"
#include "app/panel/MivFilesKeyedRows.h"
#include "app/panel/MivFilesRowCollector.h"
#include "app/settings/MivContext.h"

#include <future>
#include <thread>
#include <vector>

namespace {

using mivtest::ListModelTest;
using Comparison = plat::SortCriterion::Comparison;

class MivFilesKeyedRowsTest : public ListModelTest
{
protected:
    void SetUp() override
    {
        ListModelTest::SetUp();
        MivContext::context()->setFoldersFirst(true);
        // "x.txt" and "X.txt" are equal to the localized comparison (case
        // does not count): they keep the listing's order between them.
        makeFile(QStringLiteral("x.txt"), 30, 1);
        makeFile(QStringLiteral("X.txt"), 30, 2);
        makeFile(QStringLiteral("b2"), 10, 3);
        makeFile(QStringLiteral("b10"), 20, 4);
        makeFolder(QStringLiteral("dir"), 5);
    }

    static MivFilesSorter sorterBy(const char* key, bool ascending, Comparison comparison = Comparison::Default)
    {
        MivFilesSorter sorter = MivFilesSorter::fromSettings();
        sorter.setSortCriteria({plat::SortCriterion{QString::fromLatin1(key), ascending, comparison}});
        return sorter;
    }

    // Keys the rows by name, renames one of two equal names in place to
    // "zz.txt", and checks a re-sort by size keys it by its new name.
    void renamedInPlaceIsKeyedAnew(const std::function<void(const MivFileDataPtr&)>& rename);

    QString m_renamedFrom;
};

TEST_F(MivFilesKeyedRowsTest, KeysLiveAsLongAsTheArrangementsThatShowThem)
{
    const MivFileDataPtr folder = folderItem();
    const MivFilesSorter byName = sorterBy("name", true, Comparison::LocalizedStandard);
    MivFilesArrangementPtr arranged;
    QList<MivFileDataPtr> listed;
    {
        MivFilesRowCollector collector(byName);
        plat::Error error;
        listed = folder->listElements(true, collector.callback(), &error);
        arranged = MivFilesArrangement::make(collector.rowsFor(listed),
                                             {MivFileData::makeItem<MivUpFolderData>(folder)}, byName, nullptr);
    }
    // The collector and its arenas are gone; the arrangement holds the keys.
    // (The equal "x.txt" and "X.txt" come in the listing's order.)
    const bool smallFirst = names(listed).indexOf("x.txt") < names(listed).indexOf("X.txt");
    const QStringList expected{
        "..", "dir", "b2", "b10", smallFirst ? "x.txt" : "X.txt", smallFirst ? "X.txt" : "x.txt"};
    EXPECT_EQ(names(arranged->objects()), expected);

    // Another filter and direction: the same keys, sorted again.
    const auto onlyB = MivFilePredicate::create(QStringLiteral("name"), MivFilePredicate::Operator::BeginsWith,
                                                QStringLiteral("b"), MivFilePredicate::CaseInsensitive);
    ASSERT_TRUE(onlyB);
    const MivFilesArrangementPtr down =
        MivFilesArrangement::rearranged(arranged, sorterBy("name", false, Comparison::LocalizedStandard), onlyB, 0);
    EXPECT_EQ(down->keyedRows(), arranged->keyedRows());
    EXPECT_EQ(names(down->objects()), (QStringList{"b10", "b2"}));
    arranged.reset();
    EXPECT_EQ(names(down->objects()), (QStringList{"b10", "b2"}));
    for (qsizetype row = 0; row < down->count(); ++row)
        EXPECT_EQ(down->indexOfPathKey(down->at(row)->pathKey()), row);
    const MivFileDataPtr hidden = down->contentForPathKey(path(QStringLiteral("dir")));
    ASSERT_TRUE(hidden) << "filtered rows are still content";
    EXPECT_EQ(down->indexOfPathKey(hidden->pathKey()), MivFilesArrangement::kNotFound);
    // The footer's pass reads every content row once, shown or not, the
    // arrangement's own ".." row included.
    QStringList visited;
    down->forEachContent([&visited](const MivFileData& item) {
        visited << (item.isUpFolderData() ? QStringLiteral("..") : item.name());
    });
    QStringList content = names(down->content());
    visited.sort();
    content.sort();
    EXPECT_EQ(visited, content);
    EXPECT_EQ(visited.size(), 6);

    // Another column needs other keys: made anew, the old ones kept where used.
    const MivFilesArrangementPtr bySize = MivFilesArrangement::rearranged(down, sorterBy("size", true), nullptr, 0);
    EXPECT_NE(bySize->keyedRows(), down->keyedRows());
    EXPECT_EQ(names(bySize->objects()).mid(0, 4), (QStringList{"..", "dir", "b2", "b10"}));
}

TEST_F(MivFilesKeyedRowsTest, ReSortingKeepsRowsTheOrderFindsEqualInTheListingOrder)
{
    const MivFilesSorter byName = sorterBy("name", true, Comparison::LocalizedStandard);
    const QList<MivFileDataPtr> listed = list(false);
    const MivFilesArrangementPtr first = MivFilesArrangement::make(listed, byName, nullptr);
    const QStringList once = names(first->objects());
    const qsizetype small = once.indexOf(QStringLiteral("x.txt"));
    const qsizetype capital = once.indexOf(QStringLiteral("X.txt"));
    ASSERT_EQ(std::abs(small - capital), 1) << "the two stand together";
    EXPECT_EQ(small < capital, names(listed).indexOf("x.txt") < names(listed).indexOf("X.txt"))
        << "equal rows keep the listing's order";
    // Twenty re-sorts by other columns and directions, then by the name again.
    MivFilesArrangementPtr current = first;
    const MivFilesSorter sorters[] = {sorterBy("size", false), sorterBy("modificationDate", true),
                                      sorterBy("name", false, Comparison::LocalizedStandard), byName};
    for (int round = 0; round < 20; ++round)
        current = MivFilesArrangement::rearranged(current, sorters[round % 4], nullptr, 0);
    EXPECT_EQ(names(current->objects()), once);
    // Equal sizes ascend by name; descending sizes keep that tie-break.
    const MivFilesArrangementPtr bySizeDown =
        MivFilesArrangement::rearranged(current, sorterBy("size", false), nullptr, 0);
    const QStringList sized = names(bySizeDown->objects());
    EXPECT_EQ(sized.mid(0, 1), QStringList{"dir"});
    EXPECT_EQ(sized.mid(3), (QStringList{"b10", "b2"}));
}

TEST_F(MivFilesKeyedRowsTest, ANewColumnKeepsTheNameKeysOfNamesThatDidNotChange)
{
    // A name changes in place by the item's own name, or by its new address
    // when the file is renamed on disk.
    const std::pair<const char*, std::function<void(const MivFileDataPtr&)>> renamers[] = {
        {"name", [](const MivFileDataPtr& item) { item->updateName(QStringLiteral("zz.txt")); }},
        {"file",
         [](const MivFileDataPtr& item) {
             plat::Error error;
             ASSERT_TRUE(item->rename(QStringLiteral("zz.txt"), true, &error)) << error.description().toStdString();
         }},
    };
    for (const auto& [how, rename] : renamers) {
        SCOPED_TRACE(how);
        renamedInPlaceIsKeyedAnew(rename);
        if (HasFatalFailure())
            return;
        // The next round starts from the files as they were.
        for (const MivFileDataPtr& item : list(false)) {
            if (item->name() == QStringLiteral("zz.txt")) {
                plat::Error error;
                ASSERT_TRUE(item->rename(m_renamedFrom, true, &error));
            }
        }
    }
}

void MivFilesKeyedRowsTest::renamedInPlaceIsKeyedAnew(const std::function<void(const MivFileDataPtr&)>& rename)
{
    const MivFilesSorter byName = sorterBy("name", true, Comparison::LocalizedStandard);
    const QList<MivFileDataPtr> listed = list(false);
    // Re-keyed once, as a re-sort leaves them: such rows know which names
    // they read and take their keys over without reading them again.
    const MivFilesKeyedRowsPtr keyed = byName.makeRows(listed)->rekeyed(byName);
    // One item is renamed in place after it was keyed: its earlier key no
    // longer holds, and a re-sort must order it by its new name. Of the
    // equal "x.txt" and "X.txt" (both 30 bytes) the one listed first is
    // renamed: by its old key it would stay first, by its new one it goes
    // after the other.
    const QStringList before = names(listed);
    const qsizetype renamed =
        std::min(before.indexOf(QStringLiteral("x.txt")), before.indexOf(QStringLiteral("X.txt")));
    ASSERT_GE(renamed, 0);
    const QString other =
        before.at(renamed) == QStringLiteral("x.txt") ? QStringLiteral("X.txt") : QStringLiteral("x.txt");
    m_renamedFrom = before.at(renamed);
    rename(listed.at(renamed));
    if (::testing::Test::HasFatalFailure())
        return;
    const MivFilesSorter bySize = sorterBy("size", true);
    const MivFilesKeyedRowsPtr rekeyed = keyed->rekeyed(bySize);
    ASSERT_EQ(rekeyed->size(), keyed->size());
    plat::ByteArena fresh;
    for (std::size_t i = 0; i < rekeyed->size(); ++i) {
        const MivFilesSorter::Row& row = rekeyed->at(i);
        const MivFilesSorter::Row made = bySize.makeRow(row.item, fresh);
        SCOPED_TRACE(row.item->name().toStdString());
        EXPECT_EQ(row.name(), made.name());
        EXPECT_EQ(row.columnBytes(), made.columnBytes());
        EXPECT_EQ(row.groupName(), made.groupName());
        EXPECT_EQ(row.group, made.group);
    }
    const MivFilesArrangementPtr sized = MivFilesArrangement::make(rekeyed, {}, bySize, nullptr);
    EXPECT_EQ(names(sized->objects()), (QStringList{"dir", "b2", "b10", other, "zz.txt"}));
}

// Both sides on one listing follow a sort chosen on either: the rows keyed
// again for it are made once for both while someone holds them, never
// across a change notice (which reads the values again), a renamed item or
// other settings.
TEST_F(MivFilesKeyedRowsTest, RowsKeyedAgainForASortAreMadeOnceForEveryoneWhileTheyHold)
{
    const QList<MivFileDataPtr> listed = list(false);
    const MivFilesKeyedRowsPtr keyed = sorterBy("name", true, Comparison::LocalizedStandard).makeRows(listed);
    const MivFilesSorter bySize = sorterBy("size", true);
    std::vector<std::future<MivFilesKeyedRowsPtr>> sides;
    for (int i = 0; i < 4; ++i)
        sides.push_back(std::async(std::launch::async, [&] { return keyed->rekeyed(bySize); }));
    const MivFilesKeyedRowsPtr first = sides.front().get();
    for (std::size_t i = 1; i < sides.size(); ++i)
        EXPECT_EQ(sides[i].get(), first);
    // The other direction sorts the same keys.
    EXPECT_EQ(keyed->rekeyed(sorterBy("size", false)), first);

    // A size changed and a notice named the item: the values are read
    // again, and those are the keys the next side takes.
    listed.at(names(listed).indexOf(QStringLiteral("b2")))->setSize(40);
    const MivFilesKeyedRowsPtr fresh = keyed->rekeyed(bySize, true);
    EXPECT_NE(fresh, first);
    EXPECT_EQ(keyed->rekeyed(bySize), fresh);
    // x.txt and X.txt tie: they keep the listing's order between them.
    const QStringList bySizeNow = names(MivFilesArrangement::make(fresh, {}, bySize, nullptr)->objects());
    EXPECT_EQ(bySizeNow.mid(0, 2), (QStringList{"dir", "b10"}));
    EXPECT_EQ(bySizeNow.last(), QStringLiteral("b2"));

    // Other settings make other group keys.
    MivContext::context()->setFoldersFirst(false);
    EXPECT_NE(keyed->rekeyed(sorterBy("size", true)), fresh);
    MivContext::context()->setFoldersFirst(true);

    // A name changed since they were keyed: keyed anew by the new name.
    listed.at(names(listed).indexOf(QStringLiteral("x.txt")))->updateName(QStringLiteral("a.txt"));
    const MivFilesKeyedRowsPtr renamed = keyed->rekeyed(bySize);
    EXPECT_NE(renamed, fresh);
    EXPECT_EQ(names(MivFilesArrangement::make(renamed, {}, bySize, nullptr)->objects()),
              (QStringList{"dir", "b10", "a.txt", "X.txt", "b2"}));

    // Nothing keeps rows nobody shows any more.
    std::weak_ptr<const MivFilesKeyedRows> shown;
    {
        const MivFilesKeyedRowsPtr byDate = keyed->rekeyed(sorterBy("modificationDate", true));
        shown = byDate;
    }
    EXPECT_TRUE(shown.expired());
}

// A click that only reverses the order turns the order on show round: the
// groups stay where they are, rows equal by the column keep their
// tie-break order, and nothing is sorted. Whatever the column, its
// comparison and the group settings, the order turned round is the one a
// sort in the other direction makes.
TEST_F(MivFilesKeyedRowsTest, AnOrderTurnedRoundIsTheOrderSortedTheOtherWay)
{
    // Ties on every column: sizes, dates and extensions repeat, "same.txt"
    // and "SAME.txt" are equal by name to the localized comparison, and
    // folders go by name or by the column.
    const char* const extensions[] = {"txt", "TXT", "md", ""};
    for (int i = 0; i < 24; ++i) {
        const char* const extension = extensions[i % 4];
        const QString name = QStringLiteral("f%1%2%3")
                                 .arg(i)
                                 .arg(*extension ? QStringLiteral(".") : QString())
                                 .arg(QLatin1String(extension));
        makeFile(name, i % 3, i % 5);
    }
    makeFile(QStringLiteral("same.txt"), 1, 1);
    makeFile(QStringLiteral("SAME.txt"), 1, 1);
    makeFolder(QStringLiteral("Dir2"), 5);
    makeFolder(QStringLiteral("dir10"), 1);
    const QList<MivFileDataPtr> listed = list(false);

    struct Settings
    {
        bool foldersFirst;
        bool foldersAlwaysByName;
    };
    const Settings settings[] = {{true, false}, {true, true}, {false, false}};
    const std::pair<const char*, Comparison> columns[] = {
        {"size", Comparison::Default},
        {"modificationDate", Comparison::Default},
        {"extenssion", Comparison::LocalizedStandard},
        {"name", Comparison::LocalizedStandard},
        // The name column by another comparison than the name's: its own keys.
        {"name", Comparison::Literal},
    };
    for (const Settings& setting : settings) {
        MivContext::context()->setFoldersFirst(setting.foldersFirst);
        MivContext::context()->setFoldersAlwaysByName(setting.foldersAlwaysByName);
        for (const auto& [key, comparison] : columns) {
            for (const bool firstAscending : {true, false}) {
                SCOPED_TRACE(testing::Message()
                             << key << " comparison " << int(comparison) << ", folders first " << setting.foldersFirst
                             << ", by name " << setting.foldersAlwaysByName << ", from ascending " << firstAscending);
                const MivFilesSorter first = sorterBy(key, firstAscending, comparison);
                const MivFilesSorter turned = sorterBy(key, !firstAscending, comparison);
                ASSERT_TRUE(turned.reverses(first));
                const MivFilesKeyedRowsPtr keyed = first.makeRows(listed);
                MivFilesKeyedRows::OrderPtr shown = keyed->orderFor(first);
                ASSERT_EQ(keyed->ordersSorted(), 1u);
                MivFilesKeyedRows::OrderPtr reversed = keyed->orderFor(turned);
                EXPECT_EQ(keyed->ordersSorted(), 1u) << "turned round, not sorted";
                const MivFilesSorter::Indexes sorted = turned.sortedOrder(keyed->rows());
                ASSERT_EQ(reversed->rows.size(), sorted.size());
                EXPECT_TRUE(reversed->rows == sorted);
                for (std::size_t position = 0; position < sorted.size(); ++position)
                    ASSERT_EQ(reversed->positions[reversed->rows[position]], position);
                // And back: the order on show is still held, and shared.
                EXPECT_EQ(keyed->orderFor(first), shown);
                EXPECT_EQ(keyed->ordersSorted(), 1u);
                // Turned round again and again once nobody holds the order it
                // came from: each time from the last order's run starts, with
                // no key read and nothing sorted, and each time the order a
                // sort makes.
                const MivFilesSorter::Indexes sortedFirst = first.sortedOrder(keyed->rows());
                shown.reset();
                MivFilesKeyedRows::OrderPtr last = std::move(reversed);
                for (int turn = 0; turn < 3; ++turn) {
                    const bool ascendingAgain = turn % 2 == 0;
                    last = keyed->orderFor(ascendingAgain ? first : turned);
                    EXPECT_TRUE(last->rows == (ascendingAgain ? sortedFirst : sorted)) << "turn " << turn;
                }
                EXPECT_EQ(keyed->ordersSorted(), 1u);
            }
        }
    }

    // Nobody holds an order in the other direction: the order is sorted.
    const MivFilesSorter bySize = sorterBy("size", true);
    const MivFilesKeyedRowsPtr keyed = bySize.makeRows(listed);
    keyed->orderFor(bySize);
    EXPECT_TRUE(keyed->orderFor(sorterBy("size", false)));
    EXPECT_EQ(keyed->ordersSorted(), 2u);
    // Orders of other columns or other group settings are never turned round.
    EXPECT_FALSE(sorterBy("size", false).reverses(sorterBy("modificationDate", true)));
    EXPECT_FALSE(sorterBy("size", false).reverses(sorterBy("size", false)));
    MivContext::context()->setFoldersFirst(true);
    MivContext::context()->setCaseSensitiveNameSorting(true);
    EXPECT_FALSE(sorterBy("size", false).reverses(bySize));
    MivContext::context()->setCaseSensitiveNameSorting(false);
}

TEST_F(MivFilesKeyedRowsTest, AnOrderIsMadeOnceForEveryoneWhoAsksAtOnce)
{
    const MivFilesSorter byName = sorterBy("name", true, Comparison::LocalizedStandard);
    const MivFilesKeyedRowsPtr keyed = byName.makeRows(list(false));
    std::vector<std::future<MivFilesKeyedRows::OrderPtr>> askers;
    for (int i = 0; i < 8; ++i)
        askers.push_back(std::async(std::launch::async, [&] { return keyed->orderFor(byName); }));
    std::vector<MivFilesKeyedRows::OrderPtr> orders;
    for (auto& asker : askers)
        orders.push_back(asker.get());
    for (const auto& order : orders) {
        ASSERT_TRUE(order);
        EXPECT_EQ(order, orders.front()) << "one order, shared";
    }
    const auto& rows = orders.front()->rows;
    ASSERT_EQ(rows.size(), keyed->size());
    for (std::size_t position = 0; position < rows.size(); ++position)
        EXPECT_EQ(orders.front()->positions[rows[position]], position) << "positions invert the order";
    const auto reversed = keyed->orderFor(sorterBy("name", false, Comparison::LocalizedStandard));
    EXPECT_NE(reversed, orders.front());
    EXPECT_EQ(reversed->rows.front(), rows.front()) << "the folder group stays first";
}

} // namespace
