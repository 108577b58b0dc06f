/*
 * Drives the shortcuts pane with synthetic keys and clicks, then checks what reached the menu's
 * actions, the shared settings context and the pane's own rows. Each test starts from a deleted
 * data file and a reset context, with a fresh window and menu; the pane is built on request, once
 * the test has put the menu in the state it needs. Rows are looked up by label or registry key,
 * and the recorder of a row is then read or operated through the table. The pane is given the menu
 * and the menu the window's menu bar, so they are always released in the order pane, menu, window.
 */
#include "app/preferences/MivPrefShortcutsViewController.h"
#include "app/menu/MivMainMenu.h"
#include "app/menu/MivMenuShortcuts.h"
#include "app/preferences/MivShortcutTable.h"
#include "app/preferences/MivShortcutView.h"
#include "app/settings/MivContext.h"
#include "platform/KeyCodeAdapter.h"
#include "support/QtPrinters.h"
#include "support/WaitUntil.h"
#include "support/widgets/PresetAlertResponder.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using Key = plat::KeyCodeAdapter;

class ShortcutsPane : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The context is shared by the whole process, so state from an earlier test is dropped
        // first. The data file has to be gone before loadContext(), or stored keys would replace
        // the defaults the tests expect, such as Ctrl+, for Preferences. Removing a file that is
        // not there only returns false.
        MivContext::resetForTesting();
        QFile::remove(MivContext::pathForContextDataFile());
        MivContext::loadContext();
        makeMenu();
    }
    void TearDown() override
    {
        // Users go before what they use: the pane was given the menu, and the menu was built on
        // the window's menu bar.
        pane.reset();
        menu.reset();
        window.reset();
        MivContext::resetForTesting();
    }

    // Works both on the empty fixture and on a filled one. A pane made earlier is gone afterwards,
    // so a test has to call makePane() again before it uses table() or recorder().
    void makeMenu()
    {
        pane.reset();
        menu.reset();
        // Assigning destroys the previous window together with its menu bar, which is why the pane
        // and the menu are dropped first.
        window = std::make_unique<QMainWindow>();
        menu = std::make_unique<MivMainMenu>(window->menuBar(), nullptr);
    }
    // Needs a menu from makeMenu(). The pane takes its rows from the menu and the registry, so
    // tests that change tools or plug-ins do that before this call.
    MivPrefShortcutsViewController& makePane()
    {
        pane = std::make_unique<MivPrefShortcutsViewController>(menu.get());
        pane->show();
        pane->activateWindow();
        // A fatal ASSERT returns without a value and cannot be used in a function that returns a
        // reference, so a failed activation is recorded and the test goes on.
        EXPECT_TRUE(QTest::qWaitForWindowActive(pane.get()));
        pane->viewDidAppear();
        return *pane;
    }
    // A restart: the settings go through their archive.
    void restart()
    {
        // Saving comes before anything is reset, since the reset discards the values in memory. A
        // failed ASSERT leaves only this helper, not the calling test.
        ASSERT_TRUE(MivContext::saveContext());
        pane.reset();
        menu.reset();
        window.reset();
        // After this the recorded keys exist only in the file, so whatever the test finds later
        // must have come through the archive.
        MivContext::resetForTesting();
        MivContext::loadContext();
        makeMenu();
        // Comes last because it needs both the loaded settings and the actions of the new menu.
        menu->reloadShortcuts();
    }

    // The tag tells apart actions that share a name, as the sort items do: "changeTableSorting:"
    // is looked up with SortByName. Other lookups leave it at 0.
    QAction* item(const char* name, int tag = 0) const { return menu->action(QString::fromLatin1(name), tag); }
    MivShortcutTable* table() const { return pane->tableView(); }
    // Gives the first row with exactly this label, headings included, or -1. A nested item is only
    // found under its full label with the parent's title in front.
    int rowOf(const QString& label) const
    {
        const QList<MivShortcutsData>& rows = pane->dataArray();
        for (int row = 0; row < rows.size(); ++row) {
            if (rows[row].label == label)
                return row;
        }
        return -1;
    }
    // Finds a row of the other shortcuts by its registry key, which does not depend on the wording
    // of the label. Gives -1 when no row has the key.
    int rowOfKey(const QString& key) const
    {
        const QList<MivShortcutsData>& rows = pane->dataArray();
        for (int row = 0; row < rows.size(); ++row) {
            if (rows[row].key == key)
                return row;
        }
        return -1;
    }
    // Gives null for a heading, so callers that use the result directly must pass a row that can
    // be edited.
    MivShortcutView* recorder(int row) const { return table()->shortcutViewAt(row); }
    // Selects the row and records the stroke on it, as Return and a key do.
    void record(int row, Qt::Key key, Qt::KeyboardModifiers modifiers)
    {
        // A heading refuses the selection, so the check below stops the helper before any key is
        // sent on behalf of the wrong row.
        table()->selectRow(row);
        ASSERT_EQ(table()->selectedRow(), row);
        // Both strokes go to the table and not to the recorder, so this also covers the table
        // passing keys on to the recorder of the selected row.
        QTest::keyClick(table(), Qt::Key_Return);
        ASSERT_TRUE(recorder(row)->isRecording());
        QTest::keyClick(table(), key, modifiers);
    }

    // Members are destroyed in reverse order of declaration, so this order also releases the pane
    // first and the window last.
    std::unique_ptr<QMainWindow> window;
    std::unique_ptr<MivMainMenu> menu;
    std::unique_ptr<MivPrefShortcutsViewController> pane;
};

// Rows: each top-level menu but Tools and Plug-ins as a heading, its items
// with nested labels, then the other shortcuts; headings cannot be selected.
TEST_F(ShortcutsPane, RowsFollowTheMainMenuAndTheRegistry)
{
    // Tools and Plug-ins are both filled and made visible first. Were they hidden, their absence
    // from the rows would prove nothing about the pane leaving them out.
    MivToolDef tool;
    tool.name = QStringLiteral("A Tool");
    tool.path = QStringLiteral("/bin/true");
    MivContext::context()->setTools({tool});
    // No tools-changed hook is set in this fixture, so the menu is rebuilt by hand after the
    // context changes.
    menu->updateToolsMenu();
    MivContext::context()->setEnableSVN(true);
    menu->updatePluginsMenu();
    ASSERT_TRUE(menu->toolsMenu()->menuAction()->isVisible());
    ASSERT_TRUE(menu->pluginsMenu()->menuAction()->isVisible());
    makePane();

    QStringList groups;
    QStringList expected;
    for (QAction* top : menu->topLevelItems()) {
        // The expected headings come from the menu itself, so a new top-level menu needs no change
        // here. Entries without a submenu give no heading.
        if (top->menu() && top != menu->toolsMenu()->menuAction() && top != menu->pluginsMenu()->menuAction())
            expected << top->text();
    }
    expected << QStringLiteral("Other Shortcuts");
    for (const MivShortcutsData& row : pane->dataArray()) {
        if (row.groupItem)
            groups << row.label;
        // Fails only for a row that is no heading and whose action is a tool's. The pointer is
        // tested before the name is read, as a row need not have an action.
        EXPECT_FALSE(!row.groupItem && row.item && row.item->objectName() == QLatin1String("toolsMenuSelected:"));
        EXPECT_FALSE(row.label.contains(QStringLiteral("Show Log"))) << "the plug-ins' items are left out";
    }
    // List equality also compares the order, so the headings must follow the menu bar and end with
    // the other shortcuts.
    EXPECT_EQ(groups, expected);

    const int name = rowOf(QStringLiteral("Sort By \u2192 Name"));
    ASSERT_GE(name, 0) << "a nested item is labelled with its parent";
    // The label alone could be right on the wrong action, so the row must also point at the very
    // action the menu gives for this name and tag.
    EXPECT_EQ(pane->dataArray()[name].item, item("changeTableSorting:", MivMainMenu::SortByName));
    EXPECT_EQ(table()->item(name, 0)->text(), QStringLiteral("Sort By \u2192 Name"));

    const int other = rowOf(QStringLiteral("Other Shortcuts"));
    // Counts the rows after the last heading: with 100 rows and the heading at row 60, 100 - 60 -
    // 1 = 39 must be the size of the registry. A missing row or an extra one at the end breaks the
    // equality.
    EXPECT_EQ(pane->dataArray().size() - other - 1, MivContext::context()->shortcuts().size());
    const int open = rowOfKey(QStringLiteral("file.table.open"));
    ASSERT_GT(open, other);
    EXPECT_EQ(pane->dataArray()[open].label, QStringLiteral("Files Panel: Open File / Folder"));
    EXPECT_EQ(recorder(open)->shownText(), QKeySequence(Qt::Key_Return).toString(QKeySequence::NativeText));

    table()->selectRow(0);
    // Row 0 is the heading of the first menu. A refused selection leaves none at all, which the
    // table reports as -1.
    EXPECT_EQ(table()->selectedRow(), -1) << "a heading cannot be selected";
    table()->selectRow(other);
    EXPECT_EQ(table()->selectedRow(), -1);
    EXPECT_EQ(recorder(0), nullptr);
}

// A menu row shows its item's key until a new one is recorded; Return
// starts, Escape ends without a change; a recorded key works at once and
// only the selected row is editable.
TEST_F(ShortcutsPane, AMenuRowRecordsAKeyForItsItem)
{
    makePane();
    const int preferences = rowOf(QStringLiteral("Preferences…"));
    const int quit = rowOf(QStringLiteral("Quit"));
    ASSERT_GE(preferences, 0);
    EXPECT_EQ(recorder(preferences)->shownText(), QStringLiteral("Ctrl+,"));
    // Nothing is selected yet, and a recorder becomes editable only through the selection of its
    // row.
    EXPECT_FALSE(recorder(preferences)->editable());

    table()->selectRow(preferences);
    EXPECT_TRUE(recorder(preferences)->editable());
    QTest::keyClick(table(), Qt::Key_Return);
    EXPECT_TRUE(recorder(preferences)->isRecording());
    QTest::keyClick(table(), Qt::Key_Escape);
    EXPECT_FALSE(recorder(preferences)->isRecording());
    // The action is checked as well as the shown text, because the pane could display the old key
    // while the menu had already lost it.
    EXPECT_EQ(item("showPreferencesDialog:")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Comma));
    EXPECT_EQ(recorder(preferences)->shownText(), QStringLiteral("Ctrl+,"));

    // Enter starts too; any key is taken, Delete and Ctrl+W included (Delete
    // once the panel key that holds it lets it go).
    QTest::keyClick(table(), Qt::Key_Enter, Qt::KeypadModifier);
    ASSERT_TRUE(recorder(preferences)->isRecording());
    {
        // The responder is set up before the key is sent, since the key itself brings up the
        // question. The block ends its life before the next recording.
        mivtest::PresetAlertResponder alerts;
        alerts.pressButtonTitled(QStringLiteral("Move"));
        QTest::keyClick(table(), Qt::Key_Backspace);
        // Both conditions are needed: the preset button may already be used up while the alert is
        // still on its way out, and later keys must not meet a modal window.
        ASSERT_TRUE(mivtest::waitUntil([&] { return alerts.unused() == 0 && !QApplication::activeModalWidget(); }));
        ASSERT_EQ(alerts.seen().size(), 1u);
        EXPECT_TRUE(alerts.seen()[0].texts.first().endsWith(QStringLiteral("‘Files Panel: Folder Up’")))
            << alerts.seen()[0].texts.first().toStdString();
    }
    EXPECT_EQ(item("showPreferencesDialog:")->shortcut(), QKeySequence(Qt::Key_Backspace));
    // The question was a window of its own, so the pane is made active again before more keys are
    // sent.
    pane->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(pane.get()));
    record(preferences, Qt::Key_P, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_FALSE(recorder(preferences)->isRecording());
    EXPECT_EQ(item("showPreferencesDialog:")->shortcut(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_P));
    EXPECT_EQ(recorder(preferences)->shownText(), QStringLiteral("Ctrl+Shift+P"));
    const QVariantMap stored = MivContext::context()->dict().value(MivMenuShortcuts::kStoreKey).toMap();
    // The store keeps platform key codes, not Qt keys: the recorded P is held as 35, Control as
    // the command mask and Shift as the shift mask. The entry is found under the id derived from
    // the action.
    EXPECT_EQ(MivMenuShortcuts::decode(stored.value(MivMenuShortcuts::menuItemId(item("showPreferencesDialog:")))),
              (MivToolShortcut{35, Key::kCommandKeyMask | Key::kShiftKeyMask}));

    // Moving the selection moves the editable recorder.
    table()->selectRow(quit);
    EXPECT_FALSE(recorder(preferences)->editable());
    EXPECT_TRUE(recorder(quit)->editable());
    // A click on a row that is not selected selects it and records nothing.
    MivShortcutView* target = recorder(preferences);
    // The point is 10 pixels from the left edge, well away from the clear control, which the
    // clearing test hits 4 pixels from the right edge.
    QTest::mouseClick(target, Qt::LeftButton, {}, QPoint(10, target->height() / 2));
    EXPECT_EQ(table()->selectedRow(), preferences);
    EXPECT_FALSE(target->isRecording());
    EXPECT_TRUE(target->editable());
}

// The question about moving a panel key names the command as the pane and
// the program name it, never by an internal wording.
TEST_F(ShortcutsPane, TheMoveQuestionNamesTheCommandAsThePaneShowsIt)
{
    makePane();
    // The names are read from the registry first, then looked for in the pane and in the alert, so
    // all three places have to agree.
    const auto shortcuts = MivContext::context()->shortcuts();
    EXPECT_EQ(shortcuts.value(QStringLiteral("file.table.dir.hotlist")).label,
              QStringLiteral("Files Panel: Show Favourites Menu"));
    EXPECT_EQ(shortcuts.value(QStringLiteral("file.table.history")).label,
              QStringLiteral("Files Panel: Show History Menu"));
    const int preferences = rowOf(QStringLiteral("Preferences…"));
    ASSERT_GE(preferences, 0);
    ASSERT_GE(rowOf(QStringLiteral("Files Panel: Show History Menu")), 0) << "the pane shows the same name";
    table()->selectRow(preferences);
    QTest::keyClick(table(), Qt::Key_Return);
    ASSERT_TRUE(recorder(preferences)->isRecording());
    mivtest::PresetAlertResponder alerts;
    alerts.pressButtonTitled(QStringLiteral("Cancel"));
    // Alt+Down is held by the history command, so recording it raises the question. The answer is
    // Cancel, as only the wording matters here.
    QTest::keyClick(table(), Qt::Key_Down, Qt::AltModifier);
    ASSERT_TRUE(mivtest::waitUntil([&] { return alerts.unused() == 0 && !QApplication::activeModalWidget(); }));
    ASSERT_EQ(alerts.seen().size(), 1u);
    const QStringList texts = alerts.seen()[0].texts;
    EXPECT_TRUE(texts.first().endsWith(QStringLiteral("‘Files Panel: Show History Menu’")))
        << texts.first().toStdString();
    for (const QString& text : texts)
        EXPECT_FALSE(text.contains(QStringLiteral("already visited dirs"))) << text.toStdString();
    // Ends a recording that outlived the cancelled question, so the pane is not torn down in the
    // middle of one.
    recorder(preferences)->stopRecording();
}

// A key another item holds, or the row's own present key, is refused with
// an alert naming the item; recording goes on and nothing changes.
TEST_F(ShortcutsPane, ATakenKeyShowsTheAlertNamingItsItem)
{
    makePane();
    const int preferences = rowOf(QStringLiteral("Preferences…"));
    // The first case takes the key of a different item, the second the key the row already has.
    // Both must give the same alert, with only the key and the item's title changed.
    const struct
    {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        QString text;
        QString owner;
    } cases[] = {
        {Qt::Key_Q, Qt::ControlModifier, QStringLiteral("Ctrl+Q"), QStringLiteral("Quit")},
        {Qt::Key_Comma, Qt::ControlModifier, QStringLiteral("Ctrl+,"), QStringLiteral("Preferences…")},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.text.toStdString());
        mivtest::PresetAlertResponder alerts;
        alerts.pressButton(0);
        record(preferences, test.key, test.modifiers);
        ASSERT_TRUE(mivtest::waitUntil([&] { return alerts.unused() == 0 && !QApplication::activeModalWidget(); }));
        ASSERT_EQ(alerts.seen().size(), 1u);
        EXPECT_EQ(alerts.seen()[0].texts,
                  (QStringList{QStringLiteral("The key combination %1 cannot be used").arg(test.text),
                               QStringLiteral("This shortcut cannot be used because it is already used by the menu "
                                              "item \u2018%1\u2019.")
                                   .arg(test.owner)}));
        EXPECT_TRUE(recorder(preferences)->isRecording());
        // A refused key leaves the recorder recording. Without this stop, the Return that record()
        // sends in the next pass would meet a running recording instead of starting one.
        recorder(preferences)->stopRecording();
        EXPECT_EQ(item("showPreferencesDialog:")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Comma));
        EXPECT_EQ(item("terminate:")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));
        pane->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(pane.get()));
    }
    // A refused key must not even create the store entry, so the key itself has to be absent, not
    // just empty.
    EXPECT_FALSE(MivContext::context()->dict().contains(MivMenuShortcuts::kStoreKey));
}

// The clear control removes the menu key; an other shortcut records into
// the registry; Restore Defaults gives every old key back and keeps the
// selected row.
TEST_F(ShortcutsPane, ClearingAndRestoringDefaults)
{
    makePane();
    const int emptyTrash = rowOf(QStringLiteral("Empty Trash"));
    const int hidden = rowOfKey(QStringLiteral("file.table.hidden"));
    ASSERT_GE(emptyTrash, 0);
    ASSERT_GE(hidden, 0);

    table()->selectRow(emptyTrash);
    MivShortcutView* view = recorder(emptyTrash);
    // The clear control sits at the right edge, so the click lands 4 pixels inside it. The row was
    // selected beforehand because a click on an unselected row does no more than select it.
    QTest::mouseClick(view, Qt::LeftButton, {}, QPoint(view->width() - 4, view->height() / 2));
    EXPECT_TRUE(item("emptyTrash:")->shortcut().isEmpty());
    EXPECT_EQ(view->shownText(), QString());

    const auto context = MivContext::context();
    record(hidden, Qt::Key_H, Qt::ControlModifier | Qt::AltModifier);
    // The registry is asked with platform codes: H is 4, Control counts as the command mask and
    // Alt as the option mask, so Ctrl+Alt+H is 4 with both masks.
    EXPECT_TRUE(context->checkShortcut(QStringLiteral("file.table.hidden"), 4,
                                       Key::kCommandKeyMask | Key::kOptionKeyMask, false));
    // The former key, Ctrl+H, must have stopped matching; the new binding replaces it and is not
    // added beside it.
    EXPECT_FALSE(context->checkShortcut(QStringLiteral("file.table.hidden"), 4, Key::kCommandKeyMask, false));
    EXPECT_EQ(recorder(hidden)->shownText(), QStringLiteral("Ctrl+Alt+H"));

    // Called directly, without the button. At this point a menu key has been cleared and a
    // registry key replaced, so both kinds of change have to be undone.
    pane->doRestoreDefaults();
    EXPECT_EQ(item("emptyTrash:")->shortcut(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backspace));
    EXPECT_TRUE(context->checkShortcut(QStringLiteral("file.table.hidden"), 4, Key::kCommandKeyMask, false));
    EXPECT_EQ(table()->selectedRow(), hidden);
    // The recorders are looked up again after the restore, so these checks do not depend on
    // whether the table kept its views or made new ones.
    EXPECT_TRUE(recorder(hidden)->editable());
    EXPECT_EQ(recorder(hidden)->shownText(), QStringLiteral("Ctrl+H"));
    EXPECT_EQ(recorder(emptyTrash)->shownText(), QStringLiteral("Ctrl+Shift+Backspace"));
    // Restoring removes the whole store of menu keys; the defaults are not written back as
    // recorded ones.
    EXPECT_FALSE(context->dict().contains(MivMenuShortcuts::kStoreKey));

    // The clear control of an other shortcut leaves it bound to no key.
    QTest::mouseClick(recorder(hidden), Qt::LeftButton, {}, QPoint(recorder(hidden)->width() - 4, 8));
    EXPECT_FALSE(context->checkShortcut(QStringLiteral("file.table.hidden"), 4, Key::kCommandKeyMask, false));
    // Key code 0 without modifiers must not match either, as it would if a cleared shortcut were
    // kept as a binding of zeros.
    EXPECT_FALSE(context->checkShortcut(QStringLiteral("file.table.hidden"), 0, 0, true));
}

// A recorded menu key and other shortcut survive a restart through the
// settings archive, and the pane of the next run shows them.
TEST_F(ShortcutsPane, RecordedKeysSurviveARestart)
{
    makePane();
    // The two recordings end in different places, the first in the stored menu keys and the second
    // in the shortcut registry, so saving has to carry both.
    record(rowOf(QStringLiteral("Preferences…")), Qt::Key_F9, Qt::ShiftModifier);
    record(rowOfKey(QStringLiteral("file.table.filter")), Qt::Key_G, Qt::ControlModifier | Qt::AltModifier);

    restart();
    // Checked before a new pane exists, which shows that reloading the menu is enough to apply the
    // key.
    EXPECT_EQ(item("showPreferencesDialog:")->shortcut(), QKeySequence(Qt::SHIFT | Qt::Key_F9));
    EXPECT_TRUE(MivContext::context()->checkShortcut(QStringLiteral("file.table.filter"), 5,
                                                     Key::kCommandKeyMask | Key::kOptionKeyMask, false));
    makePane();
    EXPECT_EQ(recorder(rowOf(QStringLiteral("Preferences…")))->shownText(), QStringLiteral("Shift+F9"));
    EXPECT_EQ(recorder(rowOfKey(QStringLiteral("file.table.filter")))->shownText(), QStringLiteral("Ctrl+Alt+G"));

    // This menu has carried the recorded Shift+F9 since the reload, so the restore must still know
    // the item's original Ctrl+, in a later run.
    pane->doRestoreDefaults();
    EXPECT_EQ(item("showPreferencesDialog:")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Comma));
}

} // namespace
