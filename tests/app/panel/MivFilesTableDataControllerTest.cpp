/*
 * Checks how MivFilesTableDataController sorts, filters and looks up a folder listing, and how
 * MivFileSearchData turns a phrase and a mode into a predicate. The model tests build a small
 * folder on disk, hand its items to the model and call settle before reading rows, because a new
 * order, filter or file list is applied later through a pending arrangement. Several tests compare
 * keyedRows pointers to tell whether rows were keyed again or merely put in another order. The
 * search tests need no model: they evaluate predicates directly on strings, and check the literal
 * modes against equivalent regular expressions.
 */
#include "ListModelTestSupport.h"

#include "app/panel/MivFileSearchData.h"
#include "app/settings/MivContext.h"
#include "platform/Error.h"
#include "platform/RegularExpression.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include <atomic>
#include <thread>

namespace {

using mivtest::ListModelTest;
using Comparison = plat::SortCriterion::Comparison;

// The second value is the ascending flag. LocalizedStandard mixes upper and lower case, so "cab"
// sorts before "Café.md" although a capital C has the lower character code.
const plat::SortCriterion kNameUp{"name", true, Comparison::LocalizedStandard};
const plat::SortCriterion kNameDown{"name", false, Comparison::LocalizedStandard};
const plat::SortCriterion kSizeDown{"size", false, Comparison::Default};

// The sizes run in a different order from the names: by name the files have 10, 30, 40, 20 and 50
// bytes. A sort by size therefore cannot pass by leaving the name order in place.
class MivFilesTableDataControllerTest : public ListModelTest
{
protected:
    void SetUp() override
    {
        ListModelTest::SetUp();
        // Set before each test because the context is reached through a static accessor and one
        // test below turns this setting off.
        MivContext::context()->setFoldersFirst(true);
        makeFolder(QStringLiteral("docs"), 1);
        makeFile(QStringLiteral("ABc.txt"), 10, 1);
        makeFile(QStringLiteral("cab"), 30, 2);
        makeFile(QStringLiteral("notes.txt"), 20, 3);
        makeFile(QStringLiteral("Café.md"), 40, 4);
        makeFile(QStringLiteral("résumé.pdf"), 50, 5);
    }

    // A model showing the fixture folder sorted by name.
    void fill(MivFilesTableDataController& model)
    {
        // The order is set before the files, so the listing is arranged by name from the start.
        // Rows may be read only after settle.
        model.setSortCriteria({kNameUp});
        model.setFiles(list());
        settle(model);
    }
};

TEST_F(MivFilesTableDataControllerTest, ShowsTheListingSortedThroughModelResets)
{
    MivFilesTableDataController model;
    // Attached while the model is still empty, so it watches the first fill as well as later
    // changes. Fatal mode aborts the run on a breach of the item model contract.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    fill(model);
    EXPECT_EQ(names(model.dataObjects()),
              (QStringList{"..", "docs", "ABc.txt", "cab", "Café.md", "notes.txt", "résumé.pdf"}));
    // Six items made by the fixture plus the ".." row.
    EXPECT_EQ(model.rowCount(), 7);
    EXPECT_EQ(model.data(model.index(2, 0)).toString(), QStringLiteral("ABc.txt"));
    // The size column hands out the plain number, not formatted text, so it can be compared as an
    // integer.
    EXPECT_EQ(model.data(model.index(2, MivFilesTableDataController::columnForId("kol_size"))).toLongLong(), 10);
    EXPECT_EQ(model.data(model.index(2, 0), MivFilesTableDataController::FileDataRole).value<MivFileDataPtr>(),
              model.dataObjectAtIndex(2));

    // The files now run 50, 40, 30, 20, 10 bytes. The ".." row and the folder stay in front
    // because grouping takes precedence over the sort direction.
    model.setSortCriteria({kSizeDown});
    settle(model);
    EXPECT_EQ(names(model.dataObjects()),
              (QStringList{"..", "docs", "résumé.pdf", "Café.md", "cab", "notes.txt", "ABc.txt"}));
    // One reset for the fill and one for the new order are the minimum; a lower bound lets the
    // model reset more often without failing here.
    EXPECT_GE(resets.size(), 2);
}

TEST_F(MivFilesTableDataControllerTest, FocusFollowsItsItemAcrossAReSort)
{
    MivFilesTableDataController model;
    fill(model);
    ASSERT_TRUE(model.setSelectedObject(model.dataObjectAtIndex(3))); // "cab"
    // Created after the selection was made, so it records only the moves caused by what follows.
    QSignalSpy moved(&model, &MivFilesTableDataController::selectionIndexChanged);

    model.setSortCriteria({kNameDown});
    settle(model);
    ASSERT_EQ(model.selectedObject()->name(), QStringLiteral("cab"));
    EXPECT_EQ(model.dataObjectAtIndex(model.selectionIndex()), model.selectedObject());
    EXPECT_EQ(model.selectionIndex(), 5); // .., docs, résumé, notes, Café, cab
    ASSERT_FALSE(moved.isEmpty());
    // Only the last signal counts, since the index may be reported more than once on the way to
    // its final row.
    EXPECT_EQ(moved.last().at(0).toInt(), 5);

    // Filtered out: the focus keeps its row position, clamped to the rows left.
    MivFileSearchData txt(QStringLiteral("txt"), MivFileSearchData::EndsWith);
    // Keeping names that end in "txt" also drops "..", "docs" and the focused "cab".
    ASSERT_TRUE(model.applyFilterRequest(&txt));
    settle(model);
    EXPECT_EQ(names(model.dataObjects()), (QStringList{"notes.txt", "ABc.txt"}));
    // The focus was on row 5 and two rows remain, so the index is clamped to 1, the last row. The
    // selected object must change with it to the item now on that row.
    EXPECT_EQ(model.selectionIndex(), 1);
    EXPECT_EQ(model.selectedObject()->name(), QStringLiteral("ABc.txt"));
}

TEST_F(MivFilesTableDataControllerTest, FilterRequestsNarrowTheRowsAndARefusedOneKeepsThem)
{
    MivFilesTableDataController model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    fill(model);

    MivFileSearchData starts(QStringLiteral("ab"), MivFileSearchData::BeginsWith);
    ASSERT_TRUE(model.applyFilterRequest(&starts));
    settle(model);
    EXPECT_EQ(names(model.dataObjects()), QStringList{"ABc.txt"});
    // Kept so that the refused request below can be shown to leave this very predicate in force,
    // not an equal replacement.
    const auto inForce = model.filterPredicate();

    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    plat::Error error;
    // The phrase opens a group and a character class without closing them, so it cannot be
    // compiled as an expression.
    MivFileSearchData invalid(QStringLiteral("(["), MivFileSearchData::RegExpMatches);
    EXPECT_FALSE(model.applyFilterRequest(&invalid, &error));
    EXPECT_EQ(error.code(), 2048);
    // A refusal must queue nothing. That is why there is no settle here and the rows can be
    // checked straight away.
    EXPECT_FALSE(model.hasPendingArrangement());
    EXPECT_EQ(model.filterPredicate(), inForce);
    EXPECT_EQ(names(model.dataObjects()), QStringList{"ABc.txt"});
    EXPECT_TRUE(resets.isEmpty());

    // A request without a phrase is accepted and removes the filter: the seven rows return and the
    // predicate becomes null, rather than one that matches everything.
    MivFileSearchData empty(QString(), MivFileSearchData::Contains);
    ASSERT_TRUE(model.applyFilterRequest(&empty));
    settle(model);
    EXPECT_EQ(model.dataObjectsCount(), 7);
    EXPECT_EQ(model.filterPredicate(), nullptr);
}

TEST_F(MivFilesTableDataControllerTest, PathKeyIndexFindsListedItemsFilteredOrNot)
{
    MivFilesTableDataController model;
    fill(model);
    MivFileSearchData md(QStringLiteral("*.md"), MivFileSearchData::WildcardMatches);
    ASSERT_TRUE(model.applyFilterRequest(&md));
    settle(model);
    ASSERT_EQ(names(model.dataObjects()), QStringList{"Café.md"});

    // files() still returns the whole listing, seven items, while the filter leaves a single row
    // on show.
    const QList<MivFileDataPtr> all = model.files();
    ASSERT_EQ(all.size(), 7);
    for (const auto& item : all) {
        // An item without a path key cannot be looked up by one.
        if (item->pathKey().isEmpty())
            continue;
        EXPECT_EQ(model.dataObjectForPathKey(item->pathKey()), item) << item->name().toStdString();
    }
    EXPECT_EQ(model.dataObjectForPathKey(path(QStringLiteral("missing"))), nullptr);

    // An equal item made afresh finds the row of the listed one.
    const MivFileDataPtr fresh = MivFileDataManager::makeFreshInstanceForString(path(QStringLiteral("Café.md")), true);
    ASSERT_TRUE(fresh);
    // The lookup goes by equality, not by pointer: "fresh" is a separate object for the same path.
    EXPECT_EQ(model.indexOfDataObject(fresh), 0);
    const MivFileDataPtr hidden = MivFileDataManager::makeFreshInstanceForString(path(QStringLiteral("cab")), true);
    // "cab" is listed but filtered out, so it has no row. dataObjectForPathKey above does find it,
    // because that lookup covers the listing and this one the rows on show.
    EXPECT_EQ(model.indexOfDataObject(hidden), MivFilesTableDataController::kNotFound);
    EXPECT_EQ(model.indexOfDataObject(nullptr), MivFilesTableDataController::kNotFound);
}

// The path index is made beside the sort, by the rows' places before it:
// after the order is applied every key must lead to its row on screen, and a
// key listed twice to the first of its rows there.
TEST_F(MivFilesTableDataControllerTest, PathKeyIndexFollowsTheOrderAndPrefersTheFirstRowShown)
{
    MivFilesTableDataController model;
    // Settled before arrangeObjects is called, so that the arrangement is made under the
    // descending order.
    model.setSortCriteria({kNameDown});
    settle(model);
    // Passing false leaves out the ".." item, so "docs" is row 0 below.
    QList<MivFileDataPtr> items = list(false);
    // Listed after the real "cab" under the same path, but shown before it.
    const MivFileDataPtr twin = MivFileDataManager::makeFreshInstanceForString(path(QStringLiteral("cab")), true);
    ASSERT_TRUE(twin);
    // Only the name used for sorting changes; the path key stays that of "cab". In descending
    // order "zzz" comes first among the files.
    twin->updateName(QStringLiteral("zzz"));
    ASSERT_EQ(twin->pathKey(), path(QStringLiteral("cab")));
    items.append(twin);

    // The arrangement is returned to the caller instead of being shown by the model, so its index
    // can be examined directly.
    const MivFilesArrangementPtr arranged = model.arrangeObjects(items);
    ASSERT_EQ(names(arranged->objects()),
              (QStringList{"docs", "zzz", "résumé.pdf", "notes.txt", "Café.md", "cab", "ABc.txt"}));
    for (qsizetype row = 0; row < arranged->count(); ++row) {
        const MivFileDataPtr& item = arranged->at(row);
        // Rows 1 ("zzz") and 5 ("cab") share one key. Looking it up from either must give 1, the
        // earlier row on screen, although the real "cab" came first in the input.
        const qsizetype expected = item->name() == QLatin1String("cab") ? 1 : row;
        EXPECT_EQ(arranged->indexOfPathKey(item->pathKey()), expected) << item->name().toStdString();
    }
    EXPECT_EQ(arranged->contentForPathKey(path(QStringLiteral("cab"))), twin);
}

TEST_F(MivFilesTableDataControllerTest, LookupsByIndexAndNamePattern)
{
    MivFilesTableDataController model;
    fill(model);
    // .., docs, ABc.txt, cab, Café.md, notes.txt, résumé.pdf
    EXPECT_EQ(model.dataObjectAtIndex(MivFilesTableDataController::kNotFound), nullptr);
    // The count is one past the last row, so the lookup must return null rather than read beyond
    // the end.
    EXPECT_EQ(model.dataObjectAtIndex(model.dataObjectsCount()), nullptr);

    // Whole names, case-sensitive, diacritics ignored.
    EXPECT_EQ(model.indexesOfObjectsMatchingNamePattern(QStringLiteral("ca.*")), (QList<int>{3}));
    // The unaccented pattern finds "Café.md", while the lower-case one on the next line does not:
    // accents are ignored here but case is not.
    EXPECT_EQ(model.indexesOfObjectsMatchingNamePattern(QStringLiteral("Cafe\\.md")), (QList<int>{4}));
    EXPECT_TRUE(model.indexesOfObjectsMatchingNamePattern(QStringLiteral("cafe\\.md")).isEmpty());
    // "ca" is only the start of "cab", and a partial match does not count.
    EXPECT_TRUE(model.indexesOfObjectsMatchingNamePattern(QStringLiteral("ca")).isEmpty());
    EXPECT_EQ(names(model.dataObjectsMatchingNamePattern(QStringLiteral("resume\\.pdf"))), QStringList{"résumé.pdf"});
    // A pattern that does not compile gives an empty result instead of an error.
    EXPECT_TRUE(model.indexesOfObjectsMatchingNamePattern(QStringLiteral("([")).isEmpty());

    // Type-to-select: from the reference index on, then wrapping to ≤ −index.
    EXPECT_EQ(model.indexOfObjectMatchingNamePattern(QStringLiteral("c.*"), 0), 3);
    // Unlike the plural lookups, this one ignores case: starting at row 4, "c.*" finds "Café.md"
    // there.
    EXPECT_EQ(model.indexOfObjectMatchingNamePattern(QStringLiteral("c.*"), 4), 4);
    // Nothing from row 5 on starts with c, and the search does not wrap by itself. The caller asks
    // for the wrapped part with a negative index.
    EXPECT_EQ(model.indexOfObjectMatchingNamePattern(QStringLiteral("c.*"), 5), MivFilesTableDataController::kNotFound);
    // A negative index searches from the top down to that row: -5 covers rows 0 to 5 and finds
    // "cab" at 3, while -2 stops at row 2, before it.
    EXPECT_EQ(model.indexOfObjectMatchingNamePattern(QStringLiteral("c.*"), -5), 3);
    EXPECT_EQ(model.indexOfObjectMatchingNamePattern(QStringLiteral("c.*"), -2),
              MivFilesTableDataController::kNotFound);
}

TEST_F(MivFilesTableDataControllerTest, BlockedModelDropsRearrangingUntilTheLastUnblock)
{
    MivFilesTableDataController model;
    fill(model);
    // Blocks nest: two calls followed by one release still leave the model blocked.
    model.setBlockArrange(true);
    model.setBlockArrange(true);
    model.setBlockArrange(false);
    EXPECT_TRUE(model.blockArrange());
    model.rearrangeObjects();
    // The request made while blocked is dropped without leaving a pending arrangement.
    EXPECT_FALSE(model.hasPendingArrangement());
    model.setBlockArrange(false);
    EXPECT_FALSE(model.blockArrange());
    // If this call were counted, the depth would fall to -1 and the next block would only bring it
    // back to 0, leaving the model unblocked.
    model.setBlockArrange(false); // unpaired: ignored
    model.setBlockArrange(true);
    EXPECT_TRUE(model.blockArrange());
    model.setBlockArrange(false);
    model.rearrangeObjects();
    EXPECT_TRUE(model.hasPendingArrangement());
    // Lets the arrangement finish before the model goes out of scope.
    settle(model);
}

TEST_F(MivFilesTableDataControllerTest, ArrangementMadeUnderAnOldOrderIsArrangedAgain)
{
    MivFilesTableDataController model;
    fill(model);
    // A worker arranged the listing, then the user chose another column
    // before the GUI thread showed it.
    const MivFilesArrangementPtr early = model.arrangeObjects(list());
    model.setSortCriteria({kSizeDown});
    // Settled before the early arrangement is handed over, so no pending re-sort can correct the
    // order afterwards. The model itself has to notice that the arrangement was made by name while
    // it now sorts by size.
    settle(model);
    model.setFiles(early);
    settle(model);
    EXPECT_EQ(names(model.dataObjects()),
              (QStringList{"..", "docs", "résumé.pdf", "Café.md", "cab", "notes.txt", "ABc.txt"}));
}

// A configuration applied to a panel rebuilds its group order from the
// settings: the rows keep their keys while the settings are the same (a
// header click copied to the other side keyed that side's rows again) and
// are keyed again once a setting the groups come from changed.
TEST_F(MivFilesTableDataControllerTest, GroupOrderRebuiltKeepsKeysUntilASettingChanges)
{
    MivFilesTableDataController model;
    fill(model);
    // Compared by pointer below: the same pointer means the rows were not keyed again.
    const MivFilesKeyedRowsPtr keyed = model.arrangement()->keyedRows();
    model.updateSorters();
    model.rearrangeObjects();
    settle(model);
    EXPECT_EQ(model.arrangement()->keyedRows(), keyed);

    MivContext::context()->setFoldersFirst(false);
    // The changed setting reaches the model through updateSorters, so this must come before the
    // rearranging.
    model.updateSorters();
    model.rearrangeObjects();
    settle(model);
    EXPECT_NE(model.arrangement()->keyedRows(), keyed);
    // Without the folder group "docs" sorts among the files by name, between "Café.md" and
    // "notes.txt". The ".." row stays first regardless.
    EXPECT_EQ(names(model.dataObjects()),
              (QStringList{"..", "ABc.txt", "cab", "Café.md", "docs", "notes.txt", "résumé.pdf"}));

    MivContext::context()->setCaseSensitiveNameSorting(true);
    // Taken after the folder change has settled, so that the last check sees the effect of the
    // case setting alone.
    const MivFilesKeyedRowsPtr caseBlind = model.arrangement()->keyedRows();
    model.updateSorters();
    model.rearrangeObjects();
    settle(model);
    EXPECT_NE(model.arrangement()->keyedRows(), caseBlind);
}

// A click on the title of the column the rows are sorted by only reverses
// their order: the rows keep their keys and the order on show is turned
// round, there and back, without a sort.
TEST_F(MivFilesTableDataControllerTest, AReversalKeysAndSortsNoRowsAgain)
{
    const plat::SortCriterion sizeUp{"size", true, Comparison::Default};
    // Has the same 20 bytes as "notes.txt", which gives the size order a tie. It must exist before
    // fill lists the folder.
    makeFile(QStringLiteral("same-size.txt"), 20, 6);
    MivFilesTableDataController model;
    fill(model);
    model.setSortCriteria({sizeUp});
    settle(model);
    const MivFilesKeyedRowsPtr keyed = model.arrangement()->keyedRows();
    // The baseline is read after the first sort by size, so the reversals below must leave the
    // counter where it is.
    const quint64 sorted = keyed->ordersSorted();
    const QStringList up{"..", "docs", "ABc.txt", "notes.txt", "same-size.txt", "cab", "Café.md", "résumé.pdf"};
    ASSERT_EQ(names(model.dataObjects()), up);
    // Equal sizes stay in name order both ways.
    const QStringList down{"..", "docs", "résumé.pdf", "Café.md", "cab", "notes.txt", "same-size.txt", "ABc.txt"};
    // Goes to descending and back to ascending, so both directions of the reversal are covered.
    for (const auto& [criterion, expected] : {std::pair{kSizeDown, down}, std::pair{sizeUp, up}}) {
        model.setSortCriteria({criterion});
        settle(model);
        // Reading the ascending rows backwards would put "same-size.txt" before "notes.txt". The
        // expected list keeps "notes.txt" first, so each run of equal sizes must keep its inner
        // order when the rows are turned round.
        EXPECT_EQ(names(model.dataObjects()), expected);
        EXPECT_EQ(model.arrangement()->keyedRows(), keyed) << "keyed again";
        EXPECT_EQ(keyed->ordersSorted(), sorted) << "sorted again";
    }
}

TEST_F(MivFilesTableDataControllerTest, NewerContentWinsOverAnOlderPendingOne)
{
    MivFilesTableDataController model;
    fill(model);
    QList<MivFileDataPtr> older = list();
    older.removeLast();
    // No settle between the two calls, so the second list arrives while the first may still be
    // waiting.
    model.setFiles(older);
    model.setFiles(list(false));
    settle(model);
    // Both lists hold six items: the older is seven less one, the newer lacks "..". The count
    // alone would not show which one won, so the first row is checked too.
    EXPECT_EQ(model.dataObjectsCount(), 6);
    EXPECT_FALSE(model.dataObjectAtIndex(0)->isUpFolderData());
}

TEST_F(MivFilesTableDataControllerTest, LookupsFromAWorkerWhileTheGuiThreadSwaps)
{
    MivFilesTableDataController model;
    fill(model);
    const MivFileDataPtr cab = model.dataObjectForPathKey(path(QStringLiteral("cab")));
    ASSERT_TRUE(cab);
    std::atomic<bool> done{false};
    std::atomic<int> inconsistent{0};
    // The worker only counts mismatches; the expectation on the total runs on the main thread
    // after the join.
    std::thread reader([&] {
        for (int i = 0; i < 3000; ++i) {
            // One arrangement is taken and then asked for the count, the row and the item. Asking
            // the model for each separately could straddle a swap and combine a row number from
            // one order with the rows of another.
            const MivFilesArrangementPtr shown = model.arrangement();
            const qsizetype row = shown->indexOf(cab);
            // The last condition asks the live model instead. Both orders contain "cab", so
            // whichever one is current must return the same item.
            if (shown->count() != 7 || row < 0 || shown->at(row) != cab
                || model.dataObjectForPathKey(path(QStringLiteral("cab"))) != cab)
                ++inconsistent;
        }
        done = true;
    });
    // Re-sort until the reader has finished, so the two always overlap.
    for (int i = 0; !done.load(); ++i) {
        // Starts with the size order, which differs from the name order set by fill, and
        // alternates from there, so each pass moves rows.
        model.setSortCriteria({i % 2 ? kNameDown : kSizeDown});
        settle(model);
    }
    // The reader uses the model through references, so it must have ended before the model is
    // destroyed.
    reader.join();
    EXPECT_EQ(inconsistent.load(), 0);
}

struct FilterCase
{
    int mode;
    const char* phrase;
    // The names expected to match, in the order of the test's name list, because the comparison
    // includes order.
    QStringList matching;
};

TEST(MivFileSearchDataTest, ModesCompareCaseAndDiacriticInsensitively)
{
    // "cab" has "ab" only at its end, which separates matching at the start from matching
    // anywhere, and "a+b" holds a character that is special in expressions.
    const QStringList names = {"ABc.txt", "cab", "notes.txt", "Café.md", "résumé.pdf", "ab1.txt", "axyzb2.txt", "a+b"};
    // Mode 2000 must match the whole name: "ab" finds nothing, while "a.b" finds "a+b" because the
    // dot stands for any character. In mode 2003 a star may match nothing: "a*b?.txt" takes
    // "ABc.txt" with an empty star and c for the question mark. The "É" case also finds
    // "notes.txt", through its plain e.
    const FilterCase cases[] = {
        {2002, "ab", {"ABc.txt", "ab1.txt"}},
        {2003, "*.TXT", {"ABc.txt", "notes.txt", "ab1.txt", "axyzb2.txt"}},
        {2003, "a*b?.txt", {"ABc.txt", "ab1.txt", "axyzb2.txt"}},
        {2003, "?b*", {"ABc.txt", "ab1.txt"}},
        {2001, "cafe", {"Café.md"}},
        {2001, "É", {"notes.txt", "Café.md", "résumé.pdf"}},
        {2001, "+", {"a+b"}},
        {2004, "PDF", {"résumé.pdf"}},
        {2004, "txt", {"ABc.txt", "notes.txt", "ab1.txt", "axyzb2.txt"}},
        {2000, "RESUME\\.PDF", {"résumé.pdf"}},
        {2000, "ab", {}},
        {2000, "a.b", {"a+b"}},
    };
    for (const FilterCase& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 %2").arg(c.mode).arg(QString::fromUtf8(c.phrase)).toStdString());
        const MivFileSearchData request(QString::fromUtf8(c.phrase), c.mode);
        EXPECT_FALSE(request.isRefused());
        const auto predicate = request.createPredicateForField(QStringLiteral("self.name"));
        ASSERT_TRUE(predicate);
        QStringList matched;
        for (const QString& name : names) {
            // The predicate gets the string itself, so the field name passed above needs no file
            // item behind it.
            if (predicate->evaluate(name))
                matched.append(name);
        }
        EXPECT_EQ(matched, c.matching);
    }
}

TEST(MivFileSearchDataTest, LiteralModesAgreeWithTheExpressionsTheyStandFor)
{
    // Plain ASCII names and phrases are compared directly, everything else
    // through the expression: both must give what the expression gives.
    const QStringList names = {"ABc.txt", "abc.TXT",         "x-ab-c",     "a.b",
                               "",        "Straße.txt",      "STRASSE",    "\u212Aelvin",
                               "kelvin",  "Caf\u00e9",       "cafe\u0301", "\u017Ftop",
                               "STOP",    "\u0130stanbul",   "istanbul",   "\u03a3\u03bf\u03c6\u03af\u03b1",
                               "a\tb",    "\u00c9t\u00e9.md"};
    // Chosen around folding: "ß" against "ss", the Kelvin sign against k, the long s, the dotted
    // capital I, and accents given as one character or two. An ASCII phrase may also meet a name
    // that is not ASCII, so a shortcut that looked at the phrase alone could miss such a match.
    const char* phrases[] = {"ab",   "AB",        "TXT", ".",  "-", "ss", "SS",     "\u00df", "k",  "K",   "\u212A",
                             "cafe", "CAF\u00c9", "s",   "st", "i", "I",  "\u00e9", "\u03c3", "\t", "e.md"};
    using Operator = MivFilePredicate::Operator;
    struct Mode
    {
        Operator op;
        const char* before; // around the escaped phrase in the expression
        const char* after;
    };
    // "\\z" matches only at the very end of the text, whereas "$" can also match before a final
    // line break.
    const Mode modes[] = {
        {Operator::Contains, "", ""}, {Operator::BeginsWith, "^", ""}, {Operator::EndsWith, "", "\\z"}};
    const int both = MivFilePredicate::CaseInsensitive | MivFilePredicate::DiacriticInsensitive;
    for (const Mode& mode : modes) {
        for (const char* phrase : phrases) {
            const QString operand = QString::fromUtf8(phrase);
            // Escaping keeps the phrase literal. Otherwise "." would match any character, and the
            // expression would no longer be a fair reference.
            const QString pattern = QString::fromLatin1(mode.before) + plat::RegularExpression::escapedPattern(operand)
                                    + QString::fromLatin1(mode.after);
            for (const int flags : {both, int(MivFilePredicate::DiacriticInsensitive), 0}) {
                // The predicate and the expression have separate option sets, so each flag is
                // translated instead of passing the number on.
                const int expressionFlags =
                    ((flags & MivFilePredicate::CaseInsensitive) ? plat::RegularExpression::CaseInsensitive : 0)
                    | ((flags & MivFilePredicate::DiacriticInsensitive) ? plat::RegularExpression::DiacriticInsensitive
                                                                        : 0);
                const plat::RegularExpression expression(pattern, expressionFlags);
                // Checked first, because agreement with an expression that failed to compile would
                // prove nothing.
                ASSERT_TRUE(expression.isValid()) << pattern.toStdString();
                const auto predicate = MivFilePredicate::create(QStringLiteral("name"), mode.op, operand, flags);
                ASSERT_TRUE(predicate);
                for (const QString& name : names)
                    EXPECT_EQ(predicate->evaluate(name), expression.contains(name))
                        << pattern.toStdString() << " in " << name.toStdString() << ", options " << flags;
            }
        }
    }
}

TEST(MivFileSearchDataTest, RequestsWithoutAPredicateAndRefusedOnes)
{
    // A null phrase and an empty one are treated alike: neither gives a predicate.
    EXPECT_FALSE(MivFileSearchData(QString(), 2001).createPredicateForField("self.name"));
    EXPECT_FALSE(MivFileSearchData(QStringLiteral(""), 2001).createPredicateForField("self.name"));
    // 1999 and 2005 lie just outside the modes 2000 to 2004 used in these tests, and give no
    // predicate even with a phrase.
    EXPECT_FALSE(MivFileSearchData(QStringLiteral("a"), 1999).createPredicateForField("self.name"));
    EXPECT_FALSE(MivFileSearchData(QStringLiteral("a"), 2005).createPredicateForField("self.name"));

    plat::Error error;
    const MivFileSearchData invalid(QStringLiteral("a(b"), 2000);
    // The group is never closed, so the request is refused with the same code the model reports
    // for a bad expression.
    EXPECT_TRUE(invalid.isRefused(&error));
    EXPECT_EQ(error.code(), 2048);
    EXPECT_FALSE(invalid.createPredicateForField("self.name"));
    // The same text is harmless in the literal modes.
    EXPECT_FALSE(MivFileSearchData(QStringLiteral("a(b"), 2001).isRefused());
    EXPECT_TRUE(MivFileSearchData(QStringLiteral("a(b"), 2001)
                    .createPredicateForField("self.name")
                    ->evaluate(QStringLiteral("xa(by")));

    // Mode 2003 runs on the wildcard matcher: a pattern that kept the
    // expression engine backtracking for a minute answers at once.
    const auto wildcard =
        MivFileSearchData(QStringLiteral("*a*a*a*a*a*a*b"), 2003).createPredicateForField("self.name");
    ASSERT_TRUE(wildcard);
    EXPECT_EQ(wildcard->op(), MivFilePredicate::Operator::Like);
    // There is no b to end on, so the match must fail. An engine trying each placement of the six
    // a's among 100 characters would face about 1.19 billion combinations.
    EXPECT_FALSE(wildcard->evaluate(QString(100, u'a')));
    // The matching text is in upper case, so this also shows that the wildcard matcher ignores
    // case.
    EXPECT_TRUE(wildcard->evaluate(QString(100, u'A') + u'B'));
}

TEST(MivFileSearchDataTest, EqualityNeedsAPhraseAndTheSameMode)
{
    const MivFileSearchData a(QStringLiteral("x"), 2001);
    const MivFileSearchData b(QStringLiteral("x"), 2001);
    const MivFileSearchData c(QStringLiteral("x"), 2002);
    const MivFileSearchData none(QString(), 2001);
    const MivFileSearchData none2(QString(), 2001);
    EXPECT_TRUE(a.isEqual(&b));
    // Equal requests must hash alike, or hashed containers could not find one by the other.
    EXPECT_EQ(a.hash(), b.hash());
    EXPECT_FALSE(a.isEqual(&c));
    // Two requests without a phrase are not equal even in the same mode, yet such a request still
    // equals itself, as the next check shows.
    EXPECT_FALSE(none.isEqual(&none2));
    EXPECT_TRUE(none.isEqual(&none));
    EXPECT_FALSE(a.isEqual(nullptr));
}

} // namespace
