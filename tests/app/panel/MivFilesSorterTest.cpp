/*
 * Checks the order the sorter gives to the rows of a folder listing, and the keys it sorts them
 * by. Real files and folders are listed, the sorter turns the items into keyed rows, and sorted
 * copies of those rows are compared with orders written out by hand or with a stable sort that
 * uses the sorter's own full comparison. Further tests compare the collator's sort keys with its
 * direct comparison, and match rows collected during a listing with the items it finally returns.
 * Sort settings live in the shared context.
 */
#include "ListModelTestSupport.h"

#include "app/panel/MivFilesRowCollector.h"
#include "app/panel/MivFilesKeyedRows.h"
#include "app/panel/MivFilesSorter.h"
#include "platform/ByteArena.h"
#include "platform/Collator.h"

#include <QFile>

#include <algorithm>
#include "app/settings/MivContext.h"

namespace {

using mivtest::ListModelTest;
using Comparison = plat::SortCriterion::Comparison;

class MivFilesSorterTest : public ListModelTest
{
protected:
    void SetUp() override
    {
        ListModelTest::SetUp();
        // The folders' dates rise in name order (alpha 1, mid 3, Zeta 5), so only a descending
        // date tells sorting them by date from sorting them by name. file9.txt and b.txt share
        // size 100, which leaves their order to the name tie-break.
        makeFolder(QStringLiteral("Zeta"), 5);
        makeFolder(QStringLiteral("alpha"), 1);
        makeFolder(QStringLiteral("mid"), 3);
        makeFile(QStringLiteral("file10.txt"), 300, 1);
        makeFile(QStringLiteral("file9.txt"), 100, 3);
        makeFile(QStringLiteral("b.txt"), 100, 2);
        makeFile(QStringLiteral("A.txt"), 200, 4);
    }
};

struct OrderCase
{
    const char* label;
    bool foldersFirst;
    bool foldersAlwaysByName;
    bool caseSensitive;
    // Empty means no criterion is given, which leaves the sorter to its name order.
    std::optional<plat::SortCriterion> column;
    QStringList expected;
};

TEST_F(MivFilesSorterTest, OrdersRowsBySettingsColumnAndDirection)
{
    const auto by = [](const char* key, bool ascending, Comparison comparison = Comparison::Default) {
        return std::optional<plat::SortCriterion>(plat::SortCriterion{QString::fromLatin1(key), ascending, comparison});
    };
    const QStringList folders = {"..", "alpha", "mid", "Zeta"};
    // In the mixed case the dates decide first: alpha and file10.txt have 1, b.txt 2, file9.txt
    // and mid 3, A.txt 4 and Zeta 5, and the ties are settled by name. The parent row stays on top
    // whatever the column, direction or folder setting.
    const OrderCase cases[] = {
        {"name ascending", true, false, false, by("name", true, Comparison::LocalizedStandard),
         folders + QStringList{"A.txt", "b.txt", "file9.txt", "file10.txt"}},
        {"name descending: folders reversed too, '..' stays first", true, false, false,
         by("name", false, Comparison::LocalizedStandard),
         {"..", "Zeta", "mid", "alpha", "file10.txt", "file9.txt", "b.txt", "A.txt"}},
        {"size descending: equal sizes by ascending name", true, false, false, by("size", false),
         folders + QStringList{"file10.txt", "A.txt", "b.txt", "file9.txt"}},
        {"size ascending", true, false, false, by("size", true),
         folders + QStringList{"b.txt", "file9.txt", "A.txt", "file10.txt"}},
        {"date descending, folders always by name", true, true, false, by("modificationDate", false),
         folders + QStringList{"A.txt", "file9.txt", "b.txt", "file10.txt"}},
        {"date descending, folders by date", true, false, false, by("modificationDate", false),
         {"..", "Zeta", "mid", "alpha", "A.txt", "file9.txt", "b.txt", "file10.txt"}},
        {"folders mixed with files; equal dates by name", false, false, false, by("modificationDate", true),
         {"..", "alpha", "file10.txt", "b.txt", "file9.txt", "mid", "A.txt", "Zeta"}},
        {"case-sensitive folder names when always by name", true, true, true, by("modificationDate", true),
         {"..", "Zeta", "alpha", "mid", "file10.txt", "b.txt", "file9.txt", "A.txt"}},
        {"literal name column: no numeric order, upper case first", true, false, true,
         by("name", true, Comparison::Literal),
         {"..", "Zeta", "alpha", "mid", "A.txt", "b.txt", "file10.txt", "file9.txt"}},
        {"no column: the name alone", true, false, false, std::nullopt,
         folders + QStringList{"A.txt", "b.txt", "file9.txt", "file10.txt"}},
    };
    for (const OrderCase& c : cases) {
        SCOPED_TRACE(c.label);
        const auto context = MivContext::context();
        context->setFoldersFirst(c.foldersFirst);
        context->setFoldersAlwaysByName(c.foldersAlwaysByName);
        context->setCaseSensitiveNameSorting(c.caseSensitive);
        // Built only now, because it takes its group settings from the context set just above.
        MivFilesSorter sorter = MivFilesSorter::fromSettings();
        sorter.setSortCriteria(c.column ? QList<plat::SortCriterion>{*c.column} : QList<plat::SortCriterion>{});
        const MivFilesKeyedRowsPtr keyed = sorter.makeRows(list());
        // sort() reorders the vector it is given, so it works on copies and the keyed rows keep
        // their own order.
        std::vector<MivFilesSorter::Row> rows(keyed->rows().begin(), keyed->rows().end());
        sorter.sort(rows);
        QList<MivFileDataPtr> sorted;
        for (const auto& row : rows)
            sorted.append(row.item);
        EXPECT_EQ(names(sorted), c.expected);
    }
}

// Ascending name follows the size column even where the caller asked for descending name second:
// size down, name down becomes size down, name up. A name column needs no tie-break and stands
// alone, and an empty list becomes ascending name.
TEST_F(MivFilesSorterTest, KeepsOnlyTheFirstDescriptorAndAddsTheNameTieBreak)
{
    const plat::SortCriterion name{"name", true, Comparison::LocalizedStandard};
    const plat::SortCriterion nameDown{"name", false, Comparison::LocalizedStandard};
    const plat::SortCriterion sizeUp{"size", true, Comparison::Default};
    const plat::SortCriterion sizeDown{"size", false, Comparison::Default};
    const struct
    {
        QList<plat::SortCriterion> given;
        QList<plat::SortCriterion> inForce;
    } cases[] = {
        {{nameDown, sizeUp}, {nameDown}},
        {{sizeDown, nameDown}, {sizeDown, name}},
        {{}, {name}},
    };
    for (const auto& c : cases) {
        MivFilesSorter sorter;
        sorter.setSortCriteria(c.given);
        EXPECT_EQ(sorter.sortCriteria(), c.inForce);
    }
}

TEST_F(MivFilesSorterTest, ResortOrdersGroupsAndKeepsTheListingOrderInside)
{
    MivContext::context()->setFoldersFirst(true);
    const QList<MivFileDataPtr> listed = list();
    // No column takes part here: resort() only gathers the groups, so the sizes, dates and names
    // of the fixture must not show in the result.
    const QList<MivFileDataPtr> sorted = MivFilesSorter::fromSettings().resort(listed);
    ASSERT_EQ(sorted.size(), listed.size());
    EXPECT_TRUE(sorted.first()->isUpFolderData());
    // Folders, then files; each group in the order the listing gave.
    QList<MivFileDataPtr> folders;
    QList<MivFileDataPtr> files;
    for (const auto& item : listed.mid(1))
        (item->folder() ? folders : files).append(item);
    EXPECT_EQ(sorted.mid(1), folders + files);
}

} // namespace

namespace {

// Names alike for their first dozens of characters, so the sort cannot
// decide by its key prefixes alone.
class MivFilesSorterLongNamesTest : public mivtest::ListModelTest
{
protected:
    void SetUp() override
    {
        ListModelTest::SetUp();
        const QString stem = QStringLiteral("a-rather-long-common-beginning-of-every-name-");
        for (int i = 0; i < 120; ++i) {
            // Every fourth name has the stem in capitals, so some names differ by case alone: 2
            // gives a name ending in 14x.txt, and 52 gives the same one with a capital stem. Such
            // pairs are equal to a comparison that ignores case, which makes the sort's handling
            // of ties visible.
            const QString name = (i % 4 == 0 ? stem.toUpper() : stem) + QString::number(i * 7 % 50) + (i % 3 ? "x" : "") +
                                 QStringLiteral(".txt");
            // Names repeat: 101 gives the same one as 1, ending in 7x.txt, and a file system that
            // ignores case also merges the pairs above. The first file made keeps its size and
            // date.
            if (!QFile::exists(path(name)))
                makeFile(name, i % 5, i % 7);
        }
        // By name Folder-a comes first, by date folder-b does, so the order between them shows
        // whether the column or the name decided.
        makeFolder(stem + QStringLiteral("folder-b"), 1);
        makeFolder(stem + QStringLiteral("Folder-a"), 2);
    }
};

TEST_F(MivFilesSorterLongNamesTest, SortAgreesWithTheFullComparison)
{
    using Comparison = plat::SortCriterion::Comparison;
    const plat::SortCriterion descriptors[] = {
        {"name", true, Comparison::LocalizedStandard},
        {"name", false, Comparison::LocalizedStandard},
        {"name", true, Comparison::Literal},
        {"name", false, Comparison::Default},
        {"size", false, Comparison::Default},
        {"modificationDate", true, Comparison::Default},
        {"extenssion", true, Comparison::LocalizedStandard},
    };
    for (const bool alwaysByName : {false, true}) {
        MivContext::context()->setFoldersAlwaysByName(alwaysByName);
        for (const auto& descriptor : descriptors) {
            SCOPED_TRACE(descriptor.key.toStdString() + (descriptor.ascending ? " up" : " down"));
            MivFilesSorter sorter = MivFilesSorter::fromSettings();
            sorter.setSortCriteria({descriptor});
            const MivFilesKeyedRowsPtr keyed = sorter.makeRows(list());
            std::vector<MivFilesSorter::Row> fast(keyed->rows().begin(), keyed->rows().end());
            // Both sorts start from the same sequence, so rows that tie must also end up in the
            // same places.
            std::vector<MivFilesSorter::Row> plain = fast;
            sorter.sort(fast);
            std::stable_sort(plain.begin(), plain.end(),
                             [&](const auto& a, const auto& b) { return sorter.lessThan(a, b); });
            ASSERT_EQ(fast.size(), plain.size());
            QStringList fastNames;
            QStringList plainNames;
            for (std::size_t i = 0; i < fast.size(); ++i) {
                fastNames.append(fast[i].item->name());
                plainNames.append(plain[i].item->name());
            }
            EXPECT_EQ(fastNames, plainNames);
            // Checks the result against lessThan() directly: no row may belong before the one
            // above it.
            for (std::size_t i = 1; i < fast.size(); ++i)
                EXPECT_FALSE(sorter.lessThan(fast[i], fast[i - 1])) << i;
        }
    }
}

TEST_F(MivFilesSorterLongNamesTest, SortKeysOrderAsTheCollatorCompares)
{
    const QStringList texts = {"file10", "File9", "file9", "Ärger", "arg", "z", "", "ß", "ss", "a-rather-long-x"};
    const plat::Collator& collator = plat::Collator::localizedStandard();
    // Each text also meets itself, and both orders of a pair are tried, so equality and symmetry
    // are covered along with the empty text.
    for (const QString& a : texts) {
        for (const QString& b : texts) {
            // Only the signs can be compared, since the two calls may return different magnitudes:
            // 7 and 1 both become 1.
            const int byKey = collator.sortKey(a).compare(collator.sortKey(b));
            const int byCompare = collator.compare(a, b);
            EXPECT_EQ((byKey > 0) - (byKey < 0), (byCompare > 0) - (byCompare < 0))
                << a.toStdString() << " / " << b.toStdString();
        }
    }
}

TEST_F(MivFilesSorterLongNamesTest, CollectorKeepsTheListingsRowsAndKeysWhatItMissed)
{
    const MivFilesSorter sorter = MivFilesSorter::fromSettings();
    const MivFileDataPtr folder = folderItem();
    MivFilesRowCollector collector(sorter);
    plat::Error error;
    // The callback sees the children while the folder is read; rowsFor() then takes the list
    // finally returned, which settles which rows count.
    QList<MivFileDataPtr> listed = folder->listElements(true, collector.callback(), &error);
    MivFilesKeyedRowsPtr keyed = collector.rowsFor(listed);
    ASSERT_EQ(keyed->size(), std::size_t(listed.size()));
    plat::ByteArena arena;
    for (const auto& row : keyed->rows())
        EXPECT_EQ(row.name(), sorter.makeRow(row.item, arena).name());
    EXPECT_EQ(collector.rowsFor(listed), keyed) << "asked again for the same items: the same rows";

    // The answer lacks one child the callback saw: that row must not come.
    MivFilesRowCollector partial(sorter);
    listed = folder->listElements(true, partial.callback(), &error);
    const MivFileDataPtr dropped = listed.takeLast();
    keyed = partial.rowsFor(listed);
    ASSERT_EQ(keyed->size(), std::size_t(listed.size()));
    for (const auto& row : keyed->rows())
        EXPECT_NE(row.item, dropped);

    // As many items as the callback saw, but one of them another object:
    // the answer's own object shows.
    MivFilesRowCollector swapped(sorter);
    listed = folder->listElements(true, swapped.callback(), &error);
    const MivFileDataPtr replaced = listed.takeFirst();
    // Same name and same number of items, so neither a count nor a comparison of names would
    // notice the swap; only the identity of the object does.
    const MivFileDataPtr replacement = folder->createChild(replaced->name(), false);
    ASSERT_TRUE(replacement);
    listed.prepend(replacement);
    keyed = swapped.rowsFor(listed);
    const auto& rows = keyed->rows();
    ASSERT_EQ(rows.size(), std::size_t(listed.size()));
    EXPECT_TRUE(std::any_of(rows.begin(), rows.end(), [&](const auto& row) { return row.item == replacement; }));
    EXPECT_TRUE(std::none_of(rows.begin(), rows.end(), [&](const auto& row) { return row.item == replaced; }));
}

} // namespace
