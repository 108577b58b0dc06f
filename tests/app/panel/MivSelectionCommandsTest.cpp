/*
 * Drives a panel and its list view with control keys, key presses and the pattern sheet, then
 * checks which rows are marked or highlighted and which notices were posted. The base fixture
 * lists a small folder and shows its focused table; a test acts on that and reads the result back
 * from the panel. Timers run on a manual clock that the tests move by hand, while results that
 * come later are awaited with waitUntil. The clock has to exist before the table is shown and has
 * to outlive it.
 */
#include "app/panel/PanelTestSupport.h"

#include "app/files-table/MivFilesTableView.h"
#include "app/filetools/MivSelectPatternWindowController.h"
#include "app/operations/MivRemoteFileTooLargeException.h"
#include "app/panel/MivFilePredicate.h"
#include "app/panel/MivFilesTableControlKeys.h"
#include "app/panel/MivFilesTableDataController.h"
#include "app/settings/IMivContextEntryController.h"
#include "app/settings/MivContext.h"
#include "support/CapturedLog.h"
#include "support/ManualTimerSource.h"
#include "support/WaitUntil.h"
#include "support/widgets/PresetAlertResponder.h"

#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include <algorithm>
#include <memory>
#include <thread>

using namespace mivtest;
using namespace std::chrono_literals;

namespace {

// Posted by the panel, observed by the main window.
constexpr const char* kSelectionChanged = "FilesTableSelectionChanged";

// Works on its own copy and compares by code unit, not by locale. That is enough where both sides
// of a comparison pass through it and only the set of names matters.
QStringList sorted(QStringList names)
{
    std::sort(names.begin(), names.end());
    return names;
}

// A panel shown in its list view over a small folder, with the test's clock.
class MivSelectionCommandsTest : public PanelTest
{
protected:
    void SetUp() override
    {
        PanelTest::SetUp();
        // Return on a file must not start an application here.
        MivFilesViewController::setFileOpener([this](const MivFileDataPtr&) {
            // The lambda captures the fixture, so no opening may still be running when the fixture
            // goes; TearDown waits for that.
            ++m_openCalls;
            return true;
        });
        // Made before the table is shown, so that the timers the table starts are on this clock.
        m_timers = std::make_unique<ManualTimerSource>();
        makeFolder("top/docs");
        for (const char* name : {"a+b.txt", "a.txt", "ab", "b.TXT", "ba", "c.md", "Ärger.txt"})
            makeFile(QStringLiteral("top/") + QString::fromUtf8(name));
        // The list then has nine rows: the parent row, docs and the seven files.
        ASSERT_TRUE(list(item(path("top"))));
        m_table = showFocusedTable();
        ASSERT_TRUE(m_table);
    }
    void TearDown() override
    {
        // Waits before the opener is cleared, so that an opening still under way ends with the
        // test's opener and not with the one that follows.
        ASSERT_TRUE(waitForOpenings());
        MivFilesViewController::setFileOpener({});
        // The table's timers live on the test's clock: the panel and its
        // table go first.
        PanelTest::TearDown();
        m_timers.reset();
    }
    // Replaces the marks with the named rows, in the order given; an empty list takes all marks
    // off.
    void mark(const QStringList& names)
    {
        QList<MivFileDataPtr> items;
        for (const QString& name : names)
            items << row(name);
        m_panel->setSelectionFromArray(items);
    }

    std::unique_ptr<ManualTimerSource> m_timers;
    MivFilesTableView* m_table = nullptr;
    // Atomic because the count may rise on another thread than the one on which a test waits for
    // it.
    std::atomic<int> m_openCalls{0};
};

// Commands arrive as control keys, as the menus and the sheet send them.
TEST_F(MivSelectionCommandsTest, CommandsMarkByNameExtensionAndInversion)
{
    // Every row but the parent row, which no command here may mark.
    const QStringList all = {"Ärger.txt", "a+b.txt", "a.txt", "ab", "b.TXT", "ba", "c.md", "docs"};
    struct Case
    {
        const char* name;
        QStringList markedBefore;
        const char* focused;  // the highlighted row, or null for the ".." row
        const char* key;
        QVariantMap data;
        QStringList markedAfter;
    };
    const QVariantMap noData;
    // The two helpers differ only in the flag, so the same text can be tried in both readings.
    auto wildcard = [](const char* pattern) { return QVariantMap{{"pattern", pattern}, {"regexp", false}}; };
    auto regexp = [](const char* pattern) { return QVariantMap{{"pattern", pattern}, {"regexp", true}}; };
    // The text "a+b.*" shows the two readings apart. As a wildcard its plus and dot are literal,
    // and it takes a+b.txt. As an expression it asks for one or more a, then b, then anything,
    // over the whole name: "ab" fits, while a+b.txt fails at its plus sign. Case counts for
    // patterns, so "*.TXT" takes b.TXT alone, but not for the extension command, which from b.TXT
    // also takes the three .txt files.
    const Case cases[] = {
        {"wildcards match case-sensitively", {}, nullptr, FilesTableControlKeySelectByPattern, wildcard("*.TXT"), {"b.TXT"}},
        {"a wildcard matches the whole name", {}, nullptr, FilesTableControlKeySelectByPattern, wildcard("a*"),
         {"a+b.txt", "a.txt", "ab"}},
        {"diacritics are ignored", {}, nullptr, FilesTableControlKeySelectByPattern, wildcard("Arger.*"), {"Ärger.txt"}},
        {"? stands for one character", {}, nullptr, FilesTableControlKeySelectByPattern, wildcard("??"), {"ab", "ba"}},
        {"other characters of a wildcard are literal", {}, nullptr, FilesTableControlKeySelectByPattern,
         wildcard("a+b.*"), {"a+b.txt"}},
        {"the same text as an expression", {}, nullptr, FilesTableControlKeySelectByPattern, regexp("a+b.*"), {"ab"}},
        {"without \"regexp\" the pattern is a wildcard", {}, nullptr, FilesTableControlKeySelectByPattern,
         {{"pattern", "*.md"}}, {"c.md"}},
        {"marks add to the marks there are", {"c.md"}, nullptr, FilesTableControlKeySelectByPattern, wildcard("ab"),
         {"ab", "c.md"}},
        {"an invalid expression marks nothing", {"c.md"}, nullptr, FilesTableControlKeySelectByPattern, regexp("(a"),
         {"c.md"}},
        {"unselect by pattern keeps the other marks", all, nullptr, FilesTableControlKeyUnselectByPattern,
         wildcard("*.txt"), {"ab", "b.TXT", "ba", "c.md", "docs"}},
        {"select all leaves out the parent row", {}, nullptr, FilesTableControlKeySelectAll, noData, all},
        {"select none", {"ab", "docs"}, nullptr, FilesTableControlKeySelectNone, noData, {}},
        {"invert", {"ab", "docs"}, nullptr, FilesTableControlKeyInvertSelection, noData,
         {"Ärger.txt", "a+b.txt", "a.txt", "b.TXT", "ba", "c.md"}},
        {"invert after select all unmarks everything", all, nullptr, FilesTableControlKeyInvertSelection, noData, {}},
        {"by extension ignores its case and keeps marks", {"c.md"}, "b.TXT", FilesTableControlKeySelectByExtension,
         noData, {"Ärger.txt", "a+b.txt", "a.txt", "b.TXT", "c.md"}},
        {"by extension of a name without one marks nothing", {}, "ab", FilesTableControlKeySelectByExtension, noData,
         {}},
        {"by extension on the parent row marks nothing", {}, nullptr, FilesTableControlKeySelectByExtension, noData, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        mark(c.markedBefore);
        // Set for every case, because the extension commands take the extension from the
        // highlighted row; row 0 is the parent row.
        focusRow(c.focused ? rowOf(QString::fromUtf8(c.focused)) : 0);
        // Cleared only now, so that notices from marking and focusing above do not count towards
        // the command.
        m_recorder->clear();
        m_panel->processControlKey(QString::fromLatin1(c.key), c.data);
        EXPECT_EQ(sorted(markedNames()), sorted(c.markedAfter));
        // One batch: one notice before and one after.
        EXPECT_EQ(m_recorder->count(ksFilesTableMarkedSelectionChanging), 1);
        // Expected in every case, also where the marks stay as they were, as with the invalid
        // expression.
        EXPECT_EQ(m_recorder->count(ksFilesTableMarkedSelectionChanged), 1);
    }
}

TEST_F(MivSelectionCommandsTest, MarksFromAListReplaceTheMarksAndCountAsMarkingOneByOne)
{
    // A mark that is not in the new list, to show that the list replaces the marks and does not
    // add to them.
    mark({"c.md"});
    MivFileDataPtr upRow;
    for (const auto& r : m_panel->files())
        if (r->isUpFolderData())
            upRow = r;
    ASSERT_TRUE(upRow);
    // Made on another thread, as the compare command makes them; the ".."
    // row, a null item and a repeated item are left out.
    const QList<MivFileDataPtr> items{row("ab"), upRow, nullptr, row("docs"), row("ab"), row("a.txt")};
    MivSelector::Marks prepared;
    // The preparation is given the items alone and does not touch this panel. The join comes
    // before the result is read, so the plain local needs no lock.
    std::thread([&] { prepared = MivFilesViewController::prepareSelection(items); }).join();
    m_panel->setPreparedSelection(std::move(prepared));
    // Six entries become three marks, in the order in which each item first appears.
    EXPECT_EQ(markedNames(), (QStringList{"ab", "docs", "a.txt"}));
    const auto counters = m_panel->total().counters();
    EXPECT_EQ(counters.selectedFiles, 2);
    EXPECT_EQ(counters.selectedFolders, 1);
    // The sizes are read from the rows, so the test does not depend on what makeFile writes.
    EXPECT_EQ(counters.selectedFilesSize, row("ab")->size() + row("a.txt")->size());
    EXPECT_TRUE(m_panel->hasFolderSelected());
    // Unmarking one of them counts down from there, as for marks made one by one.
    m_panel->removeFromSelection(row("docs"));
    EXPECT_EQ(m_panel->total().counters().selectedFolders, 0);
    m_panel->removeFromSelection(row("ab"));
    // With docs and ab unmarked only the size of a.txt is left, which shows that prepared marks
    // are subtracted like any others.
    EXPECT_EQ(m_panel->total().counters().selectedFilesSize, row("a.txt")->size());
    mark({});
    EXPECT_TRUE(markedNames().isEmpty());
    EXPECT_EQ(m_panel->total().counters().selectedFiles, 0);
}

TEST_F(MivSelectionCommandsTest, FilteredRowsAreNotMarkedByPattern)
{
    // Only the rows the list shows take part.
    auto predicate = MivFilePredicate::create(QStringLiteral("name"), MivFilePredicate::Operator::Matches,
                                              QStringLiteral("a.*"), 0);
    ASSERT_TRUE(predicate);
    m_panel->arrayController()->setFilterPredicate(predicate);
    // The filter takes effect some time after it is set. Without this wait the "*" below could
    // still meet all nine rows.
    ASSERT_TRUE(waitUntil([&] { return m_panel->arrayController()->dataObjectsCount() < 9; }));
    m_panel->processControlKey(QString::fromLatin1(FilesTableControlKeySelectByPattern), {{"pattern", "*"}});
    EXPECT_EQ(sorted(markedNames()), sorted({"a+b.txt", "a.txt", "ab"}));
}

TEST_F(MivSelectionCommandsTest, SheetMarksAndUnmarksThroughThePanel)
{
    PresetAlertResponder responder;
    // The answer, a button and the text to enter, is laid out before the sheet opens.
    responder.pressButtonTitled(QStringLiteral("OK"), QStringLiteral("*.txt"));
    m_panel->selectGroup();
    // The marks come after selectGroup has returned. "*.txt" gives three of them, as b.TXT differs
    // in case.
    ASSERT_TRUE(waitUntil([&] { return markedNames().size() == 3; }));
    EXPECT_EQ(sorted(markedNames()), sorted({"Ärger.txt", "a+b.txt", "a.txt"}));

    responder.pressButtonTitled(QStringLiteral("OK"), QStringLiteral("a*"));
    m_panel->unselectGroup();
    ASSERT_TRUE(waitUntil([&] { return markedNames().size() == 1; }));
    // "a*" takes off a+b.txt and a.txt. The mark on "Ärger.txt" stays: without its diacritic the
    // name begins with a capital A, and case counts.
    EXPECT_EQ(markedNames(), QStringList{"Ärger.txt"});

    // Cancel changes nothing.
    responder.pressButtonTitled(QStringLiteral("Cancel"), QStringLiteral("*"));
    m_panel->selectGroup();
    // A cancelled sheet leaves no change to wait for, so the test waits until the answer is used
    // up and then flushes the main thread, to let any late marking show itself.
    ASSERT_TRUE(waitUntil([&] { return responder.unused() == 0; }));
    flushMainThread();
    EXPECT_EQ(markedNames(), QStringList{"Ärger.txt"});
    // One sheet each for marking, unmarking and the cancelled attempt.
    EXPECT_EQ(responder.seen().size(), 3u);
    EXPECT_TRUE(responder.seen().front().windowModal);
}

TEST_F(MivSelectionCommandsTest, SheetRefusesAnInvalidExpressionAndSendsTheBox)
{
    MivSelectPatternWindowController sheet(MivSelectPatternWindowController::kActionMark);
    sheet.setController(m_panel);
    // Called for its effect: the window has to exist before its fields are filled in.
    sheet.window();
    // The group is opened and never closed, so the error is found at offset 2, the end of this
    // two-character text.
    sheet.patternField()->setText(QStringLiteral("(a"));
    sheet.regexpField()->setChecked(true);
    EXPECT_FALSE(sheet.validate());
    auto* error = sheet.window()->findChild<QLabel*>(QStringLiteral("errorLabel"));
    ASSERT_TRUE(error);
    // isHidden asks about the label itself, while isVisible would also depend on the window being
    // shown.
    EXPECT_FALSE(error->isHidden());
    // What is wrong, in words; no domain and code.
    EXPECT_EQ(error->text(),
              QStringLiteral("The pattern \u201c(a\u201d is not valid: missing closing parenthesis at offset 2."));

    // The same text is a fine wildcard pattern.
    sheet.regexpField()->setChecked(false);
    EXPECT_TRUE(sheet.validate());

    // On OK the box travels with the pattern: "a+b" as an expression is "ab".
    sheet.patternField()->setText(QStringLiteral("a+b"));
    sheet.regexpField()->setChecked(true);
    // The result is passed in directly, without running the sheet or pressing a button.
    sheet.processResult(MivModalWindowController::kResponseStop);
    EXPECT_EQ(markedNames(), QStringList{"ab"});
    sheet.processResult(MivModalWindowController::kResponseAbort);
    EXPECT_EQ(markedNames(), QStringList{"ab"});

    // A panel gone meanwhile drops the result.
    MivSelectPatternWindowController orphan(MivSelectPatternWindowController::kActionUnmark);
    // An empty weak pointer stands for a panel that has been destroyed.
    orphan.setController(std::weak_ptr<MivFilesViewController>());
    orphan.window();
    orphan.patternField()->setText(QStringLiteral("*"));
    orphan.processResult(MivModalWindowController::kResponseStop);
    // The orphan's "*" would have unmarked ab had its result reached the panel.
    EXPECT_EQ(markedNames(), QStringList{"ab"});
}

TEST_F(MivSelectionCommandsTest, SheetRemembersThePatternAndTheBoxAlsoOnCancel)
{
    {
        // This sheet lives in a scope of its own, so the next one can have the text and the box
        // only from the store.
        MivSelectPatternWindowController sheet(MivSelectPatternWindowController::kActionMark);
        sheet.setController(m_panel);
        sheet.window();
        sheet.patternField()->setText(QStringLiteral("c.*"));
        sheet.regexpField()->setChecked(true);
        sheet.processResult(MivModalWindowController::kResponseAbort);
    }
    EXPECT_TRUE(markedNames().isEmpty()) << "Cancel marks nothing";
    const QVariantMap store = MivContext::context()->dict();
    EXPECT_EQ(store.value(MivSelectPatternWindowController::kPatternKey).toString(), QStringLiteral("c.*"));
    // The box is kept as a number, 1 for checked and 0 for not.
    EXPECT_EQ(store.value(MivSelectPatternWindowController::kRegexpKey).toLongLong(), 1);

    // The next sheet, for unmarking too, starts with them.
    MivSelectPatternWindowController next(MivSelectPatternWindowController::kActionUnmark);
    // No panel is set here: the fields are filled from the store alone.
    next.window();
    EXPECT_EQ(next.patternField()->text(), QStringLiteral("c.*"));
    EXPECT_TRUE(next.regexpField()->isChecked());
    next.regexpField()->setChecked(false);
    // With no panel there is nothing to unmark, yet the box is still stored, and 1 becomes 0.
    next.processResult(MivModalWindowController::kResponseStop);
    EXPECT_EQ(MivContext::context()->dict().value(MivSelectPatternWindowController::kRegexpKey).toLongLong(), 0);
}

// Type-to-select over a folder of its own, its rows checked in SetUp.
class MivTypeSelectTest : public MivSelectionCommandsTest
{
protected:
    // Calls the set-up of PanelTest and not that of the direct base, which would build and list
    // the other folder. These tests type search text and never press Return, so no file opener is
    // set. The clock is still needed, and the inherited TearDown ends it.
    void SetUp() override
    {
        PanelTest::SetUp();
        m_timers = std::make_unique<ManualTimerSource>();
        makeFolder("names/docs");
        for (const char* name : {"abc.txt", "abd.txt", "notes.txt", "xab.md", "zab.tx"})
            makeFile(QStringLiteral("names/") + QString::fromLatin1(name));
        ASSERT_TRUE(list(item(path("names"))));
        // The tests name rows by number, so the order is fixed here: the parent row is 0, docs 1,
        // abc.txt 2, abd.txt 3, notes.txt 4, xab.md 5 and zab.tx 6.
        ASSERT_EQ(rowNames(), (QStringList{"..", "docs", "abc.txt", "abd.txt", "notes.txt", "xab.md", "zab.tx"}));
        m_table = showFocusedTable();
        ASSERT_TRUE(m_table);
    }
    // Ends a burst of typing: the next key starts a new search text.
    void pause() { m_timers->advance(std::chrono::milliseconds(QApplication::keyboardInputInterval()) + 1ms); }
};

TEST_F(MivTypeSelectTest, TypedTextMovesTheHighlightByTheAnchoringSettings)
{
    struct Case
    {
        const char* name;
        bool beginning;  // quickSearchBeginning
        bool ending;     // quickSearchEnding
        int option;      // quickSearchOption
        int startRow;
        const char* typed;
        int expectedRow;
    };
    // "ab.tx" from row 0 finds abc.txt, because both the base name and the extension may go on;
    // with the ending anchored only zab.tx, row 6, fits. "abq" from row 2 reaches abd.txt with "a"
    // and "ab", and the q, which matches nothing, leaves it there. "m*" stops at xab.md, where the
    // m matched; read as an expression it could match an empty text and would accept docs in row
    // 1.
    const Case cases[] = {
        {"anywhere in the name", false, false, 1, 0, "b", 2},
        {"anchored at the beginning", true, false, 1, 0, "b", 0},
        {"anchored, a beginning that exists", true, false, 1, 0, "xa", 5},
        {"from the highlighted row the search starts after it", false, false, 1, 2, "ab", 3},
        {"each further letter refines from where the typing began", false, false, 1, 0, "abd", 3},
        {"the base name and the extension may each go on", false, false, 1, 0, "ab.tx", 2},
        {"with the ending anchored they may not", false, true, 1, 0, "ab.tx", 6},
        {"beginning anchored, extension open", true, false, 1, 0, "ab.tx", 2},
        {"wraps around to the top", false, false, 1, 6, "abc", 2},
        {"the only match stays highlighted", false, false, 1, 5, "xa", 5},
        {"a letter that leads nowhere keeps the longest match after the row", false, false, 1, 2, "abq", 3},
        {"nothing matches at all", false, false, 1, 3, "qq", 3},
        {"expression characters are literal", false, false, 1, 0, "m*", 5},
        {"case is ignored", false, false, 1, 0, "D", 1},
        {"no type-to-select without its option", false, false, 0, 0, "ab", 0},
        {"nor when typing opens the quick filter", false, false, 2, 0, "ab", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto settings = MivContext::context();
        // All three settings are set in each case, as the context is shared and would otherwise
        // keep those of the case before.
        settings->setQuickSearchBeginning(c.beginning);
        settings->setQuickSearchEnding(c.ending);
        settings->setQuickSearchOption(c.option);
        focusRow(c.startRow);
        // The keys come one by one and the clock stands still between them, so they gather into
        // one search text.
        QTest::keyClicks(m_table, QString::fromUtf8(c.typed));
        EXPECT_EQ(m_panel->arrayController()->selectionIndex(), c.expectedRow);
        // Without this the letters of the next case would be added to the text of this one.
        pause();
    }
    // Diacritics are ignored too: "ö" finds "docs".
    MivContext::context()->setQuickSearchOption(1);
    focusRow(0);
    // The text goes straight to the search, without a key event. Stripped to "o" it is found in
    // docs, row 1, before notes.txt in row 4 is reached.
    m_table->keyboardSearch(QStringLiteral("ö"));
    EXPECT_EQ(m_panel->arrayController()->selectionIndex(), 1);
}

TEST_F(MivTypeSelectTest, TextGathersUntilTheTypingPauses)
{
    focusRow(0);
    QTest::keyClicks(m_table, QStringLiteral("no"));
    EXPECT_EQ(m_panel->arrayController()->selectionIndex(), 4) << "\"no\": notes.txt";
    pause();
    // Back to the top, so that reaching row 4 again is the work of the new "n" and not left over
    // from "no".
    focusRow(0);
    QTest::keyClicks(m_table, QStringLiteral("n"));
    EXPECT_EQ(m_panel->arrayController()->selectionIndex(), 4);
    pause();
    // A new burst: "o" alone, after notes.txt, wraps around to docs.
    QTest::keyClicks(m_table, QStringLiteral("o"));
    // Had the "n" still counted, the text would be "no" and the highlight would stay in row 4. The
    // rows after it, xab.md and zab.tx, have no "o".
    EXPECT_EQ(m_panel->arrayController()->selectionIndex(), 1);
}

TEST_F(MivSelectionCommandsTest, BurstOfHighlightMovesPostsOneSelectionChangeAfterTheLast)
{
    QList<MivFileDataPtr> contexts;
    QStringList names;
    auto token =
        plat::NotificationBus::defaultBus().observe(QString(), m_panel.get(), [&](const plat::Notification& n) {
            names << n.name;
            if (n.name == QLatin1String(kSelectionChanged))
                contexts << n.userInfo.value(QStringLiteral("context")).value<MivFileDataPtr>();
        });
    m_timers->advance(1s);  // whatever the set-up's focus scheduled
    flushMainThread();
    // The records start empty here, so that only the burst below is judged.
    names.clear();
    contexts.clear();

    focusRow(1);
    for (int i = 0; i < 4; ++i) {
        QTest::keyClick(m_table, Qt::Key_Down);
        // Four steps of 150ms make 600ms without a notice, so the delay must start afresh with
        // each move and not run from the first.
        m_timers->advance(150ms);  // each move comes before the delay ran out
        flushMainThread();
    }
    EXPECT_TRUE(contexts.isEmpty());
    // The last move is now 150 + 50 = 200ms old, and the notice is due.
    m_timers->advance(50ms);
    ASSERT_TRUE(waitUntil([&] { return contexts.size() == 1; }));
    // Row 1 and four steps down give row 5: the notice carries the item highlighted last, not one
    // passed on the way.
    EXPECT_EQ(contexts.front(), m_panel->arrayController()->dataObjectAtIndex(5));
    const QStringList expected = {ksFilesTableStartOperationNotification, kSelectionChanged,
                                  ksFilesTableStopOperationNotification};
    // Other notices are dropped, while order and repeats are kept, so a second start, change or
    // stop would fail the comparison.
    QStringList handled;
    for (const QString& name : names)
        if (expected.contains(name))
            handled << name;
    EXPECT_EQ(handled, expected);

    m_timers->advance(1s);
    flushMainThread();
    // A further second brings no late notice for the earlier moves.
    EXPECT_EQ(contexts.size(), 1);
}

// A side whose quick filter records what reaches it.
class RecordingQuickFilter final : public IMivContextEntryController
{
public:
    bool isSearchPanelShown() const override { return shown; }
    void showSearchPanel() override
    {
        // Opening also sets the flag, so a panel that asks again before handing over the key finds
        // the filter shown.
        ++showCount;
        shown = true;
    }
    bool processSearchKeyEvent(QKeyEvent* event) override
    {
        // Recorded before the answer is given, so a key that the filter refuses still counts as
        // handed over.
        keys << event->key();
        return takesKeys;
    }

    bool shown = false;
    // When false, the key is declined and the table is expected to act on it.
    bool takesKeys = true;
    int showCount = 0;
    QList<int> keys;
};

TEST_F(MivSelectionCommandsTest, QuickFilterStepOfTheKeys)
{
    struct Case
    {
        const char* name;
        int option;  // quickSearchOption
        bool shown;  // the quick filter is shown before the key
        bool takesKeys;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        bool opens;          // the key opened the quick filter
        bool handedOver;     // the quick filter saw the key
        QStringList posted;  // control keys the panel posted after
    };
    // With option 2 a letter opens the filter and is passed on to it, so no typed letter is lost.
    // With option 1 the filter gets keys only when it is already shown, apart from Escape. A
    // refused key falls through: Backspace goes to the filter first and is then posted as the key
    // for the parent folder.
    const Case cases[] = {
        {"a letter opens the filter and goes to it", 2, false, true, Qt::Key_K, Qt::NoModifier, true, true, {}},
        {"a shifted letter too", 2, false, true, Qt::Key_K, Qt::ShiftModifier, true, true, {}},
        {"and with Option alone", 2, false, true, Qt::Key_K, Qt::AltModifier, true, true, {}},
        // Ctrl+S is the filter key: the window shows a filter for it.
        {"Command letters never do", 2, false, true, Qt::Key_S, Qt::ControlModifier, false, false,
         {FilterFilesTableControlKey}},
        {"Slash opens nothing", 2, false, true, Qt::Key_Slash, Qt::NoModifier, false, false, {}},
        {"Backslash opens nothing", 2, false, true, Qt::Key_Backslash, Qt::NoModifier, false, false, {}},
        {"Return opens nothing", 2, false, true, Qt::Key_Return, Qt::NoModifier, false, false,
         {FilesTableControlKeyEnter}},
        {"Space is no character key", 2, false, true, Qt::Key_Space, Qt::NoModifier, false, false,
         {FilesTableControlKeySelect}},
        {"without the option letters do not open it", 1, false, true, Qt::Key_K, Qt::NoModifier, false, false, {}},
        {"Escape goes to it even when hidden", 1, false, true, Qt::Key_Escape, Qt::NoModifier, false, true, {}},
        {"a shown filter gets the keys", 1, true, true, Qt::Key_Backspace, Qt::NoModifier, false, true, {}},
        {"a key it refuses goes on to the table", 1, true, false, Qt::Key_Backspace, Qt::NoModifier, false, true,
         {FilesTableControlKeyUpFolder}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new filter for each case, so its count and its keys start from nothing.
        auto filter = std::make_shared<RecordingQuickFilter>();
        filter->shown = c.shown;
        filter->takesKeys = c.takesKeys;
        m_entry->setController(filter);
        MivContext::context()->setQuickSearchOption(c.option);
        QStringList posted;
        // The observer writes to the list of this round, so both live within the loop body and end
        // together.
        auto token = plat::NotificationBus::defaultBus().observe(
            QString::fromLatin1(ksFilesTableControlKeyPressedNotification), m_panel.get(),
            [&](const plat::Notification& n) {
                const QString key = n.userInfo.value(QStringLiteral("key")).toString();
                // The notices for the Shift key itself are left out, so the shifted letter can
                // expect the same empty list as the plain one.
                if (key != QLatin1String(FilesTableControlKeyShiftDown) && key != QLatin1String(FilesTableControlKeyShiftUp))
                    posted << key;
            });
        // A file and not a folder: Return then opens it through the test's opener and does not
        // list another folder.
        focusRow(rowOf(QStringLiteral("ab")));
        QTest::keyClick(m_table, c.key, c.modifiers);
        EXPECT_EQ(filter->showCount, c.opens ? 1 : 0);
        EXPECT_EQ(filter->keys, c.handedOver ? QList<int>{c.key} : QList<int>{});
        EXPECT_EQ(posted, c.posted);
        // Takes off a mark that a key such as Space may have left, so it does not reach the next
        // case.
        m_panel->clearSelection();
    }
    m_entry->setController(nullptr);
    // Return opened the file; its opening has ended before the panel goes.
    ASSERT_TRUE(waitUntil([&] { return m_openCalls.load() == 1; }));
    expectBalanced();
}

// The user declined to fetch a remote file: the opening ends without an
// error line, while other failures of an opening are still logged.
TEST_F(MivSelectionCommandsTest, OpeningATooLargeRemoteFileEndsQuietly)
{
    const CapturedLog log;
    auto logged = [&log] { return log.texts().filter(QStringLiteral("Opening failed")); };
    std::atomic<int> calls{0};
    // Replaces the fixture's opener and captures the local counter by reference, so both openings
    // have to end before the test returns; TearDown clears the opener. The file name decides which
    // of the two failures is thrown.
    MivFilesViewController::setFileOpener([&](const MivFileDataPtr& file) -> bool {
        ++calls;
        if (file->name() == QLatin1String("c.md"))
            throw MivRemoteFileTooLargeException();
        throw std::runtime_error("broken");
    });
    // Kept to show at the end that neither failure moved the panel to another folder.
    const MivFileDataPtr shown = m_panel->context();

    m_recorder->clear();
    focusRow(rowOf(QStringLiteral("c.md")));
    QTest::keyClick(m_table, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return calls.load() == 1; }));
    // The log is looked at only once the opening has ended; before that it could be empty just
    // because nothing had been logged yet.
    ASSERT_TRUE(m_recorder->waitFor(ksFilesTableStopOperationNotification, 1));
    EXPECT_TRUE(logged().isEmpty());

    focusRow(rowOf(QStringLiteral("ab")));
    QTest::keyClick(m_table, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return calls.load() == 2; }));
    // The recorder was not cleared in between, so the second opening brings the count to 2.
    ASSERT_TRUE(m_recorder->waitFor(ksFilesTableStopOperationNotification, 2));
    // Waited for separately, as the line may come after the stop notice. The filter covers both
    // openings, so exactly one line also shows that the first stayed silent.
    ASSERT_TRUE(waitUntil([&] { return logged().size() == 1; }));
    EXPECT_TRUE(logged().front().contains(QLatin1String("broken")));
    expectBalanced();
    EXPECT_EQ(m_panel->context(), shown);
    // Nothing is put before the user either, not even for the failure that was logged.
    EXPECT_TRUE(presented().isEmpty());
}

} // namespace
