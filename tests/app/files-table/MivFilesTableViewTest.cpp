/*
 * Exercises the file table as a widget: moving the highlight, paging, click-to-rename, key and
 * click routing, and saving and restoring columns and sorting. A test builds a data controller and
 * a view, joins them with setDataController, and fills the model from a temporary folder where
 * rows matter. Tests of focus, paging or input also put the view in an active window, and a
 * recording panel logs what the view passes on. The shared MivContext is reset around each test,
 * so settings changed in one do not reach the next.
 */
#include "FilesTableTestSupport.h"

#include "app/files-table/MivFilesTableColumnsHandler.h"
#include "app/files-table/MivFilesTableHeaderView.h"
#include "app/files-table/MivNameCellDelegate.h"
#include "platform/NotificationBus.h"
#include "support/ManualTimerSource.h"

#include <QApplication>
#include <QCursor>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using namespace tabletest;

namespace {

// Holds the temporary folder and the window that the tests share as scaffolding; model and view
// are locals of the test. A view placed in the window becomes its child, but as a local it is
// destroyed first and leaves its parent, so the window never deletes an object on the stack.
class FilesTableViewTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        MivContext::resetForTesting();
        MivIconRenderer::installIconTheme();
        ASSERT_TRUE(m_dir.isValid());
    }
    void TearDown() override { MivContext::resetForTesting(); }

    // A window with another focusable widget beside the table, so a click
    // into the table is the click that activates it.
    void showInWindow(MivFilesTableView& view, QSize size = {600, 400})
    {
        m_window.resize(size);
        auto* layout = new QHBoxLayout(&m_window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(&m_other);
        layout->addWidget(&view, 1);
        m_other.setFixedWidth(40);
        m_window.show();
        m_window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&m_window));
        // Focus is parked on the line edit, so the table starts without it and the first click
        // into the table has to bring it over.
        m_other.setFocus();
        ASSERT_TRUE(mivtest::waitUntil([&] { return m_other.hasFocus(); }));
    }

    // Writes the requested folders and files to disk, lists them, and hands the result to the
    // model, so the rows come from real directory entries.
    void populate(MivFilesTableDataController& model, int folders, int files)
    {
        makeFixture(m_dir.path(), folders, files);
        showItems(model, listFolder(m_dir.path()));
    }

    static QPoint rowCenter(MivFilesTableView& view, int row)
    {
        // The name column is looked up by its identifier, so the point stays right when columns
        // have been moved. The row has to be scrolled into view for a click there to land in the
        // viewport.
        return view.visualRect(view.model()->index(row, view.columnForIdentifier(QStringLiteral("kol_name")))).center();
    }

    static void click(MivFilesTableView& view, int row, Qt::KeyboardModifiers modifiers = {})
    {
        QTest::mouseClick(view.viewport(), Qt::LeftButton, modifiers, rowCenter(view, row));
    }

    QTemporaryDir m_dir{QDir(mivtest::TestEnvironment::root()).filePath(QStringLiteral("table-XXXXXX"))};
    QWidget m_window;
    // Declared after m_window and therefore destroyed before it. In the other order the window
    // would try to delete this member as its child.
    QLineEdit m_other;
};

TEST_F(FilesTableViewTest, GotoElementClampsIntoTheListAndDoesNothingWithoutRows)
{
    // The model comes before the view so that it outlives the view that refers to it; the other
    // tests keep the same order.
    MivFilesTableDataController model;
    MivFilesTableView view;
    view.setDataController(&model);

    view.gotoElement(3);
    EXPECT_EQ(view.selectedRow(), -1) << "an empty table has no row to select";
    view.gotoRowByOffset(1);
    EXPECT_EQ(view.selectedRow(), -1);

    populate(model, 0, 10);
    // Ten files give rows 0 to 9. An index below the list lands on row 0, as -5 does, and one past
    // the end lands on row 9, as 10 and 500 do.
    const struct
    {
        int index;
        int row;
    } cases[] = {{-5, 0}, {0, 0}, {1, 1}, {4, 4}, {9, 9}, {10, 9}, {500, 9}};
    for (const auto& c : cases) {
        view.gotoElement(c.index);
        EXPECT_EQ(view.selectedRow(), c.row) << c.index;
        EXPECT_EQ(model.selectionIndex(), c.row) << "the highlight is the model's focus";
        EXPECT_EQ(view.selectionModel()->selectedRows().size(), 1);
    }
    // Offsets count from the highlighted row and are clamped as well: 4 - 2 gives row 2, then 2 -
    // 20 would be -18 and stops at row 0.
    view.gotoElement(4);
    view.gotoRowByOffset(-2);
    EXPECT_EQ(view.selectedRow(), 2);
    view.gotoRowByOffset(-20);
    EXPECT_EQ(view.selectedRow(), 0);
}

TEST_F(FilesTableViewTest, PageMoveNeverMovesFewerThanFiveRows)
{
    MivFilesTableDataController model;
    MivFilesTableView view;
    view.setDataController(&model);
    // A horizontal scroll bar coming or going would change the viewport's height, and with it the
    // number of visible rows the cases depend on.
    view.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    populate(model, 0, 120);
    showInWindow(view);

    // The step is one less than the visible rows, but at least five: 3 and 6 rows both give 5, 7
    // rows give 6, and 40 rows give 39.
    const struct
    {
        int visibleRows;
        int step;
    } cases[] = {{3, 5}, {6, 5}, {7, 6}, {40, 39}};
    const int rowHeight = view.verticalHeader()->defaultSectionSize();
    for (const auto& c : cases) {
        // The height that header and frame take from the view. Adding it back leaves a viewport of
        // exactly the wanted number of rows, which pageSize() then has to report.
        const int chrome = view.height() - view.viewport()->height();
        view.setFixedHeight(c.visibleRows * rowHeight + chrome);
        ASSERT_TRUE(mivtest::waitUntil([&] { return view.pageSize() == c.visibleRows; })) << c.visibleRows;
        // Row 50 of 120 leaves room on both sides. The longest step ends on row 89, so clamping at
        // the list's end cannot hide a wrong step.
        view.gotoElement(50);
        view.pageMove(+1);
        EXPECT_EQ(view.selectedRow(), 50 + c.step) << c.visibleRows;
        view.pageMove(-1);
        EXPECT_EQ(view.selectedRow(), 50) << c.visibleRows;
    }
}

TEST_F(FilesTableViewTest, ClickToRenameNeedsASlowSecondClickOnTheFocusedRow)
{
    // The rename delay runs on this source, so time passes when the test calls advance() and the
    // limits can be checked to the millisecond without real waiting.
    mivtest::ManualTimerSource timers;
    MivFilesTableDataController model;
    MivFilesTableView view;
    RecordingPanel panel;
    view.setDataController(&model);
    view.setTableDelegate(&panel);
    populate(model, 0, 5);
    showInWindow(view);
    // Moves the real cursor, because an armed rename also depends on where the pointer rests when
    // its delay ends. The synthetic clicks carry a position of their own and do not stand in for
    // this.
    const auto hover = [&](int row) { QCursor::setPos(view.viewport()->mapToGlobal(rowCenter(view, row))); };
    const auto editing = [&] { return view.currentEditor() != nullptr; };

    // The click that activates the panel, on its focused row, never renames.
    view.gotoElement(2);
    hover(2);
    click(view, 2);
    ASSERT_TRUE(view.hasFocus());
    // The activating click leaves renaming blocked for a while. After the advanced second
    // canRename() is true again, so the next click on row 2 can arm a rename.
    EXPECT_FALSE(view.canRename());
    timers.advance(1s);
    EXPECT_FALSE(editing());
    EXPECT_TRUE(view.canRename());

    // A later second click on the same row renames half a second after it,
    // while the pointer still rests there.
    click(view, 2);
    // The two steps pin the delay from both sides: no editor after 499 ms, an editor after 500 ms.
    timers.advance(499ms);
    EXPECT_FALSE(editing());
    timers.advance(1ms);
    ASSERT_TRUE(editing());
    EXPECT_TRUE(panel.log.contains(QStringLiteral("shouldEdit:kol_name:2")));
    EXPECT_TRUE(panel.log.contains(QStringLiteral("prepareEditor:2")));
    EXPECT_EQ(view.currentEditor()->text(), QStringLiteral("edited"));

    // Escape ends the edit without a value; the table has the focus again.
    QTest::keyClick(view.currentEditor(), Qt::Key_Escape);
    EXPECT_FALSE(editing());
    EXPECT_TRUE(view.hasFocus());
    // The log has not been cleared since the test began, so this covers the whole edit and not
    // just the Escape key.
    EXPECT_FALSE(panel.log.filter(QStringLiteral("setObjectValue")).size());

    // Return commits the edited text.
    view.editRow(3);
    ASSERT_TRUE(editing());
    view.currentEditor()->setText(QStringLiteral("renamed.txt"));
    QTest::keyClick(view.currentEditor(), Qt::Key_Return);
    EXPECT_FALSE(editing());
    EXPECT_TRUE(panel.log.contains(QStringLiteral("setObjectValue:renamed.txt:3")));
    EXPECT_TRUE(view.hasFocus());

    // A double click within the half second drops the armed rename.
    timers.advance(1s);
    click(view, 2);
    click(view, 2);
    // The clicks before it would have armed a rename on row 2. Two seconds is well past the 500 ms
    // limit, so an editor still absent then means the rename was dropped and is not merely late.
    QTest::mouseDClick(view.viewport(), Qt::LeftButton, {}, rowCenter(view, 2));
    timers.advance(2s);
    EXPECT_FALSE(editing());

    // Clicks on two different rows arm nothing; nor does the pointer moving away.
    click(view, 1);
    click(view, 2);
    timers.advance(2s);
    EXPECT_FALSE(editing());
    // This is the second click on row 2 and would arm a rename. Moving the pointer to row 4 before
    // the delay ends is what prevents it.
    click(view, 2);
    hover(4);
    timers.advance(2s);
    EXPECT_FALSE(editing());
}

TEST_F(FilesTableViewTest, KeysAndCommandsGoToThePanelFirst)
{
    MivFilesTableDataController model;
    MivFilesTableView view;
    RecordingPanel panel;
    view.setDataController(&model);
    view.setViewDataSource(&panel);
    view.setTableDelegate(&panel);
    populate(model, 0, 5);
    showInWindow(view);
    view.setFocus();
    ASSERT_TRUE(mivtest::waitUntil([&] { return view.hasFocus(); }));
    view.gotoElement(1);

    // Tab reaches the panel; Qt's focus chain never moves the focus.
    QTest::keyClick(&view, Qt::Key_Tab);
    // The window holds a line edit that can take the focus, so ordinary Tab handling would have
    // had somewhere to go.
    EXPECT_TRUE(view.hasFocus());
    EXPECT_EQ(panel.log.filter(QStringLiteral("tab")).size(), 1);

    // A key the panel consumes stays there; another one the table handles.
    panel.consumedKeys = {Qt::Key_Down};
    QTest::keyClick(&view, Qt::Key_Down);
    EXPECT_EQ(view.selectedRow(), 1);
    panel.consumedKeys.clear();
    QTest::keyClick(&view, Qt::Key_Down);
    EXPECT_EQ(view.selectedRow(), 2);

    // Cutting copies; select-all marks; Escape without an editor does nothing.
    panel.log.clear();
    QTest::keyClick(&view, Qt::Key_X, Qt::ControlModifier);
    QTest::keyClick(&view, Qt::Key_C, Qt::ControlModifier);
    QTest::keyClick(&view, Qt::Key_V, Qt::ControlModifier);
    QTest::keyClick(&view, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(&view, Qt::Key_Escape);
    // The anchored pattern keeps entries that are exactly one of the three words and ignores the
    // rest of the log. The order counts too: X, C, V and A give copy, copy, paste, selectAll.
    EXPECT_EQ(panel.log.filter(QRegularExpression(QStringLiteral("^(copy|paste|selectAll)$"))),
              QStringList({QStringLiteral("copy"), QStringLiteral("copy"), QStringLiteral("paste"),
                           QStringLiteral("selectAll")}));
    // Select-all goes to the panel as a command; the highlight, which is a separate thing from the
    // marks, stays on its row.
    EXPECT_EQ(view.selectedRow(), 2);

    // Modifier keys alone are flag changes.
    panel.log.clear();
    QTest::keyPress(&view, Qt::Key_Shift);
    QTest::keyRelease(&view, Qt::Key_Shift);
    EXPECT_EQ(panel.log, QStringList({QStringLiteral("flags:down"), QStringLiteral("flags:up")}));
}

TEST_F(FilesTableViewTest, ModifiedClicksPostControlKeysAndKeepOneHighlightedRow)
{
    MivFilesTableDataController model;
    MivFilesTableView view;
    RecordingPanel panel;
    view.setDataController(&model);
    view.setViewDataSource(&panel);
    view.setTableDelegate(&panel);
    populate(model, 0, 6);
    showInWindow(view);

    bool announced = false;
    // dynamic_cast to void gives the address of the complete object, whichever base class the
    // pointer came through. A plain base pointer could differ from it, and the sender would then
    // not match.
    const auto token = plat::NotificationBus::defaultBus().observe(
        QStringLiteral("FilesComponentActivatedNotification"), dynamic_cast<const void*>(&panel),
        [&](const plat::Notification&) { announced = true; });
    // The line edit had the focus until now, so this click is what gives it to the table and sets
    // off the announcement.
    click(view, 1);
    EXPECT_TRUE(announced) << "the table announces its panel when it gets the focus";
    EXPECT_EQ(view.selectedRow(), 1);

    panel.log.clear();
    click(view, 4, Qt::ShiftModifier);
    click(view, 4, Qt::ControlModifier);
    // The Shift click passes the clicked row along after the colon, while the Control click posts
    // a bare name. Both must arrive in click order.
    EXPECT_EQ(panel.log.filter(QStringLiteral("FilesTableControlKey")),
              QStringList({QStringLiteral("FilesTableControlKeyAddSelectionRange:4"),
                           QStringLiteral("FilesTableControlKeyMouseSelect")}));
    EXPECT_EQ(view.selectedRow(), 4) << "Ctrl-click on the highlighted row must not clear it";
    EXPECT_EQ(view.selectionModel()->selectedRows().size(), 1);
}

TEST_F(FilesTableViewTest, AConfigurationAppliedToAFreshTableGivesTheSameTable)
{
    MivFilesTableDataController modelA;
    MivFilesTableView a;
    a.setDataController(&modelA);
    MivFilesTableHeaderView* header = a.filesHeader();
    // Move, size, hide and show, and sort by size descending.
    header->moveSection(header->visualIndex(a.columnForIdentifier(QStringLiteral("kol_size"))), 0);
    // The visual index is asked for afresh, because moving the size column to the front has
    // already shifted the columns that stood before it.
    header->moveSection(header->visualIndex(a.columnForIdentifier(QStringLiteral("kol_name"))), 3);
    header->resizeSection(a.columnForIdentifier(QStringLiteral("kol_name")), 321);
    a.setColumnHidden(a.columnForIdentifier(QStringLiteral("kol_ext")), true);
    a.setColumnHidden(a.columnForIdentifier(QStringLiteral("kol_owner")), false);
    header->resizeSection(a.columnForIdentifier(QStringLiteral("kol_owner")), 77);
    a.setSortCriteria({*a.sortCriterionForSortKey(QStringLiteral("size"))});
    // Replaces the criterion set just before with a descending one for the same key, so the
    // configuration has to carry a direction that was chosen and not merely the key.
    a.setSortCriteria({plat::SortCriterion{QStringLiteral("size"), false}});

    const QVariantMap configuration = a.columnConfiguration();
    EXPECT_EQ(configuration.value("cols").toMap().size(), 12) << "hidden columns are in the dictionary too";

    MivFilesTableDataController modelB;
    MivFilesTableView b;
    b.setDataController(&modelB);
    b.applyConfiguration(configuration, &modelB);
    for (int column = 0; column < 12; ++column) {
        SCOPED_TRACE(a.identifierForColumn(column).toStdString());
        EXPECT_EQ(b.filesHeader()->visualIndex(column), header->visualIndex(column));
        EXPECT_EQ(b.isColumnHidden(column), a.isColumnHidden(column));
        // Comparing column by column lets the trace name the identifier that differs; the
        // comparison of whole maps at the end would not say which one it was.
        EXPECT_EQ(b.columnConfiguration().value("cols").toMap().value(a.identifierForColumn(column)),
                  configuration.value("cols").toMap().value(a.identifierForColumn(column)));
    }
    EXPECT_EQ(b.sortData(), a.sortData());
    // The model was passed to applyConfiguration, so the restored sort must have reached it and
    // not just the header.
    EXPECT_EQ(modelB.sortCriteria().value(0), *a.sortData());
    EXPECT_EQ(b.nameBindingKey(), QStringLiteral("name")) << "no extension column: names carry their extension";
    EXPECT_EQ(b.columnConfiguration(), configuration);
}

TEST_F(FilesTableViewTest, AFreshPanelWithTheSavedConfigurationLooksTheSame)
{
    makeFixture(m_dir.path(), 2, 4);
    const QList<MivFileDataPtr> items = listFolder(m_dir.path());
    // These settings live in the shared context and so apply to both tables alike; the fixture's
    // reset drops them afterwards.
    MivContext::context()->setAlternate(true);
    MivContext::context()->setBoldFolders(true);
    // Gives both views the same size before drawing them, since images of different sizes would
    // never be equal.
    const auto picture = [](MivFilesTableView& view) {
        view.resize(700, 300);
        return view.grab().toImage();
    };

    MivFilesTableDataController modelA;
    MivFilesTableView a;
    a.setDataController(&modelA);
    showItems(modelA, items);
    MivFilesTableHeaderView* header = a.filesHeader();
    header->moveSection(header->visualIndex(a.columnForIdentifier(QStringLiteral("kol_size"))), 0);
    header->resizeSection(a.columnForIdentifier(QStringLiteral("kol_name")), 180);
    a.setColumnHidden(a.columnForIdentifier(QStringLiteral("kol_attr")), true);
    a.setColumnHidden(a.columnForIdentifier(QStringLiteral("kol_kind")), false);
    a.setSortCriteria({plat::SortCriterion{QStringLiteral("size"), false}});
    // Sorting is finished later than the call that asks for it. A picture taken too early would
    // show the old row order.
    ASSERT_TRUE(mivtest::waitUntil([&] { return !modelA.hasPendingArrangement(); }));

    MivFilesTableDataController modelB;
    MivFilesTableView b;
    b.setDataController(&modelB);
    showItems(modelB, items);
    // Shows first that the pictures do differ without the configuration. Otherwise the final
    // equality would hold even if applying it did nothing.
    EXPECT_NE(picture(a), picture(b));
    b.applyConfiguration(a.columnConfiguration(), &modelB);
    ASSERT_TRUE(mivtest::waitUntil([&] { return !modelB.hasPendingArrangement(); }));
    EXPECT_EQ(picture(a), picture(b));
}

TEST_F(FilesTableViewTest, ColumnsMoveToTheirIndexesWhateverOrderTheKeysComeIn)
{
    // Reversed, rotated and swapped orders: each one is wrong somewhere when
    // the moves follow the dictionary's key order.
    const QStringList ids = MivFilesTableDataController::columnIds();
    const int n = int(ids.size());
    // Each function maps the indexes one to one. With 12 columns the rotation sends 0 to 5 and 7
    // to 0, and the exclusive or swaps neighbours such as 10 and 11. That last one needs an even
    // count, or the final column would get an index outside the range.
    const std::function<int(int)> orders[] = {
        [n](int i) { return n - 1 - i; },
        [n](int i) { return (i + 5) % n; },
        [](int i) { return i ^ 1; },
    };
    for (const auto& order : orders) {
        QVariantMap cols;
        // QVariantMap keeps its keys sorted, so insertion order is lost and the target has to come
        // from "idx". Widths of 60 + i differ by column, which exposes a width given to the wrong
        // one.
        for (int i = 0; i < n; ++i)
            cols.insert(ids.at(i), QVariantMap{{"idx", quint64(order(i))}, {"wdh", 60.0 + i}, {"hdn", false}});
        // A new view for each order starts from the default arrangement, so one case cannot profit
        // from the moves of another.
        MivFilesTableDataController model;
        MivFilesTableView view;
        view.setDataController(&model);
        view.applyConfiguration({{"cols", cols}}, nullptr);
        for (int i = 0; i < n; ++i) {
            EXPECT_EQ(view.filesHeader()->visualIndex(view.columnForIdentifier(ids.at(i))), order(i)) << ids.at(i).toStdString();
            EXPECT_EQ(view.columnWidth(view.columnForIdentifier(ids.at(i))), 60 + i);
        }
    }
}

TEST_F(FilesTableViewTest, SortEntriesChangeTheOrderOnlyWhenTheyDiffer)
{
    // With a model, as in a panel: the columns' prototypes are looked up
    // through the header's sections, which a view without one lacks.
    MivFilesTableDataController model;
    MivFilesTableView view;
    view.setDataController(&model);
    QSignalSpy changes(&view, &MivFilesTableView::sortCriteriaChanged);
    const plat::SortCriterion bySize{QStringLiteral("size"), false, plat::SortCriterion::Comparison::Default};
    // "dta" carries the whole criterion, comparison included, beside the separate key and
    // direction.
    const QVariantMap sort{{"key", bySize.key}, {"asc", bySize.ascending}, {"dta", QVariant::fromValue(bySize)}};

    view.applyConfiguration({{"sort", sort}}, nullptr);
    EXPECT_EQ(changes.size(), 0) << "no \"cols\": nothing changes, the sort entry included";

    view.applyConfiguration({{"cols", QVariantMap()}, {"sort", sort}}, nullptr);
    EXPECT_EQ(view.sortData(), bySize);
    // The first application may signal more than once, so its count is taken as the baseline and
    // the repeat must add nothing to it.
    const int afterFirst = int(changes.size());
    view.applyConfiguration({{"cols", QVariantMap()}, {"sort", sort}}, nullptr);
    EXPECT_EQ(changes.size(), afterFirst) << "the very descriptor in force is left alone";

    // Without "dta" the comparison is the column prototype's for the key.
    view.applyConfiguration({{"cols", QVariantMap()}, {"sort", QVariantMap{{"key", "name"}, {"asc", false}}}}, nullptr);
    ASSERT_TRUE(view.sortData().has_value());
    EXPECT_EQ(view.sortData()->key, QStringLiteral("name"));
    EXPECT_FALSE(view.sortData()->ascending);
    const auto prototype = view.sortCriterionForSortKey(QStringLiteral("name"));
    ASSERT_TRUE(prototype.has_value());
    EXPECT_EQ(view.sortData()->comparison, prototype->comparison);
}

TEST_F(FilesTableViewTest, SortingByAColumnFlipsItsDirectionOrTakesItsPrototype)
{
    MivFilesTableDataController model;
    MivFilesTableView view;
    view.setDataController(&model);
    view.setSortCriteria({});
    EXPECT_FALSE(view.changeSortOrder(1)) << "no current sort: nothing to turn";
    EXPECT_FALSE(view.sortByColumnWithName(QString()));
    EXPECT_FALSE(view.sortByColumnWithName(QStringLiteral("kol_nothing")));

    const struct
    {
        const char* action;
        int argument;
        bool changed;
        const char* key;
        bool ascending;
    } steps[] = {
        {"column", 3, true, "size", true},        // kol_size: its prototype
        {"column", 3, true, "size", false},       // again: the direction flips
        {"column", 3, true, "size", true},
        {"order", 1, true, "size", false},
        {"order", 2, false, "size", false},       // neither 0 nor 1: nothing
        {"order", -1, false, "size", false},
        {"order", 0, true, "size", true},
        {"column", 0, true, "name", true},        // another column: its prototype's direction
    };
    // The steps build on each other, since a flip depends on the sort left by the step before. For
    // "column" the argument is a position in columnIds(); for "order" 1 means descending and 0
    // ascending.
    for (const auto& step : steps) {
        const bool changed = QByteArray(step.action) == "column"
                                 ? view.sortByColumnWithName(MivFilesTableDataController::columnIds().at(step.argument))
                                 : view.changeSortOrder(step.argument);
        EXPECT_EQ(changed, step.changed) << step.action << step.argument;
        ASSERT_TRUE(view.sortData().has_value());
        EXPECT_EQ(view.sortData()->key, QString::fromLatin1(step.key)) << step.action << step.argument;
        EXPECT_EQ(view.sortData()->ascending, step.ascending) << step.action << step.argument;
        // Checked after refused steps as well, so a refusal must leave the view and the model in
        // agreement.
        EXPECT_EQ(model.sortCriteria().value(0), *view.sortData());
    }
}

TEST_F(FilesTableViewTest, HiddenLazyColumnsAreNotLoaded)
{
    MivFilesTableDataController model;
    MivFilesTableView view;
    view.setDataController(&model);
    // The set holds value keys such as "owner" and not column identifiers such as kol_owner.
    const QSet<QString> initial = view.hiddenColumnsForLoading();
    EXPECT_TRUE(initial.contains(QStringLiteral("owner")));
    EXPECT_TRUE(initial.contains(QStringLiteral("perms"))) << "the attributes column starts hidden";
    view.setColumnHidden(view.columnForIdentifier(QStringLiteral("kol_owner")), false);
    EXPECT_FALSE(view.hiddenColumnsForLoading().contains(QStringLiteral("owner")));
    view.setColumnHidden(view.columnForIdentifier(QStringLiteral("kol_owner")), true);
    EXPECT_TRUE(view.hiddenColumnsForLoading().contains(QStringLiteral("owner")));
    view.setColumnHidden(view.columnForIdentifier(QStringLiteral("kol_ext")), true);
    // The owner column is hidden again by now, so the extension column is the one difference from
    // the start, and it must not show up in the set.
    EXPECT_EQ(view.hiddenColumnsForLoading(), initial) << "columns without lazy values never count";
}

TEST_F(FilesTableViewTest, HidingTheExtensionColumnShowsFullNames)
{
    MivFilesTableDataController model;
    MivFilesTableView view;
    view.setDataController(&model);
    EXPECT_EQ(view.nameBindingKey(), QStringLiteral("displayName"));
    const QVariantMap hideExt{{"cols", QVariantMap{{"kol_ext", QVariantMap{{"idx", 1}, {"wdh", 50.0}, {"hdn", true}}}}}};
    view.applyConfiguration(hideExt, nullptr);
    EXPECT_EQ(view.nameBindingKey(), QStringLiteral("displayName")) << "without a list model the binding stays";
    // Shows the column again, so the second application has a real change to make. The two calls
    // then differ just in the model argument, which decides the binding even though the view
    // already has a data controller.
    view.setColumnHidden(view.columnForIdentifier("kol_ext"), false);
    view.applyConfiguration(hideExt, &model);
    EXPECT_EQ(view.nameBindingKey(), QStringLiteral("name"));
}

} // namespace
