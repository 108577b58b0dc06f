// Preferences as the main window follows them: the Display pane's stacking
// box and the Shortcuts pane's recorder over the window's own menu.
#include "app/window/RealSidesWindowFixture.h"
#include "support/SavedScreenshot.h"
#include "support/WaitUntil.h"
#include "support/widgets/PresetAlertResponder.h"

#include "app/controls/MivCollapsibleSplitView.h"
#include "app/menu/MivMainMenu.h"
#include "app/preferences/MivPrefDisplayViewController.h"
#include "app/preferences/MivPrefShortcutsViewController.h"
#include "app/preferences/MivPreferencesWindow.h"
#include "app/preferences/MivShortcutTable.h"
#include "app/preferences/MivShortcutView.h"
#include "app/settings/MivContext.h"
#include "app/settings/MivShortcutEntry.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using mivtest::waitUntil;

// Opens a main window with real panels on folders A and B, adds the main menu, and lets a test
// show one preferences pane beside it.
class WindowPreferences : public mivtest::RealSidesWindowFixture
{
protected:
    void SetUp() override
    {
        // A failed ASSERT leaves just the function it stands in. The wrapper passes the failure
        // on, so that setup does not continue without a window.
        ASSERT_NO_FATAL_FAILURE(RealSidesWindowFixture::SetUp());
        // Both folders must exist before the window opens on them.
        for (const char* name : {"A", "B"})
            ASSERT_TRUE(QDir().mkpath(path(QString::fromLatin1(name))));
        ASSERT_NO_FATAL_FAILURE(openWindow(QStringLiteral("A"), QStringLiteral("B")));
    }
    void TearDown() override
    {
        // The order follows who uses whom: the shortcuts pane was given a pointer to the menu, and
        // the menu is built on the window's menu bar, so the window goes last.
        preferences.reset();
        menu.reset();
        RealSidesWindowFixture::TearDown();
    }
    void windowMade() override
    {
        // The menu needs both the window's menu bar and the controller, so it is built in this
        // hook rather than before the window exists.
        menu = std::make_unique<MivMainMenu>(controller->window()->menuBar(), controller.get());
    }

    // The preferences window with the pane, as the program shows it.
    void showPane(IMivPreferencePane* pane)
    {
        preferences = std::make_unique<MivPreferencesWindow>();
        preferences->addPane(pane);
        preferences->selectPane(pane->viewIdentifier());
        preferences->showWindow();
        preferences->activateWindow();
        // Key presses and focus depend on an active window. Since this is an ASSERT inside a
        // helper, callers wrap showPane in ASSERT_NO_FATAL_FAILURE.
        ASSERT_TRUE(QTest::qWaitForWindowActive(preferences.get()));
    }
    // Where the side's view sits in the main window.
    QPoint placeOf(MivFilesTabViewController* side) const { return side->mapTo(controller->window(), QPoint(0, 0)); }

    std::unique_ptr<MivMainMenu> menu;
    // Declared after the menu, so that it is also destroyed before it if TearDown has not reset
    // it.
    std::unique_ptr<MivPreferencesWindow> preferences;
};

// The box asks about stacking: unticked while the panels stand side by side
// (the stored default), ticking it stacks them, unticking puts them back.
TEST_F(WindowPreferences, PanelsOneAboveTheOtherStacksThePanelsWhenTicked)
{
    const auto context = MivContext::context();
    // The setting reads the opposite way to the splitter: dualVertical() is true while the
    // orientation is Qt::Horizontal, and false once the panels are stacked. The checkbox is
    // therefore ticked when the setting is false.
    ASSERT_TRUE(context->dualVertical()) << "side by side by default";
    ASSERT_EQ(controller->filesSplit()->orientation(), Qt::Horizontal);
    ASSERT_NO_FATAL_FAILURE(showPane(new MivPrefDisplayViewController));
    auto* stacked = preferences->findChild<QCheckBox*>(QStringLiteral("dualPaneVertical"));
    ASSERT_TRUE(stacked);
    EXPECT_EQ(stacked->text(), QStringLiteral("Panels one above the other"));
    EXPECT_FALSE(stacked->isChecked()) << "the panels stand side by side";

    stacked->click();
    // The setting has to change within the click itself, while the splitter may follow later and
    // is waited for.
    EXPECT_FALSE(context->dualVertical());
    ASSERT_TRUE(waitUntil([&] { return controller->filesSplit()->orientation() == Qt::Vertical; }));
    // The orientation can change before the layout has moved the views, so their positions are
    // waited for separately. An equal x with a larger y means directly below, not just lower down.
    ASSERT_TRUE(waitUntil([&] {
        return placeOf(right()).y() > placeOf(left()).y() && placeOf(right()).x() == placeOf(left()).x();
    })) << "the right panel stands below the left one";
    mivtest::saveScreenshot(controller->window(), QStringLiteral("panels-stacked"));

    stacked->click();
    EXPECT_TRUE(context->dualVertical());
    ASSERT_TRUE(waitUntil([&] {
        return controller->filesSplit()->orientation() == Qt::Horizontal && placeOf(right()).x() > placeOf(left()).x();
    }));
    mivtest::saveScreenshot(controller->window(), QStringLiteral("panels-side-by-side"));
}

// A combination a panel key holds is not taken for a menu item without a
// word: the recorder names the holder and asks; "Cancel" keeps both keys,
// "Move" gives the key to the menu item and leaves the holder without one.
TEST_F(WindowPreferences, RecordingAPanelKeyForAMenuItemAsksBeforeMovingIt)
{
    const auto context = MivContext::context();
    const QString hotlist = QStringLiteral("file.table.dir.hotlist");
    // Taken from the stored entry, because the question must name the holder by this label.
    const QString holder = context->shortcuts().value(hotlist).label;
    ASSERT_FALSE(holder.isEmpty());
    ASSERT_TRUE(context->checkShortcut(hotlist, 2, MivContext::kCommandKeyMask, false))
        << "Ctrl+D opens the favourites";
    QAction* quit = menu->action(QStringLiteral("terminate:"));
    ASSERT_TRUE(quit);
    // Remembered so that the Cancel case can prove that the menu item kept its original key.
    const QKeySequence quitKey = quit->shortcut();

    auto* pane = new MivPrefShortcutsViewController(menu.get());
    ASSERT_NO_FATAL_FAILURE(showPane(pane));
    MivShortcutTable* rows = pane->tableView();
    // Stays at -1 if the row is not found, which the checks after the loop catch before the value
    // is used as an index.
    int quitRow = -1;
    int hotlistRow = -1;
    for (int r = 0; r < pane->dataArray().size(); ++r) {
        // The menu item is found by its action and the panel command by its key. The index in
        // dataArray also serves as the row number in the table.
        if (pane->dataArray()[r].item == quit)
            quitRow = r;
        if (pane->dataArray()[r].key == hotlist)
            hotlistRow = r;
    }
    ASSERT_GE(quitRow, 0);
    ASSERT_GE(hotlistRow, 0);
    // Selects the row and records Ctrl+D on it, as Return and the keys do.
    const auto recordCtrlD = [&] {
        rows->selectRow(quitRow);
        QTest::keyClick(rows, Qt::Key_Return);
        // Return must have opened the recorder first; otherwise Ctrl+D would reach the table as an
        // ordinary key press.
        ASSERT_TRUE(rows->shortcutViewAt(quitRow)->isRecording());
        QTest::keyClick(rows, Qt::Key_D, Qt::ControlModifier);
    };
    const QStringList asked{
        QStringLiteral("The key combination Ctrl+D is used by \u2018%1\u2019").arg(holder),
        QStringLiteral("Do you want to move it here? \u2018%1\u2019 will then have no shortcut.").arg(holder)};

    {
        mivtest::PresetAlertResponder alerts;
        // The answer is set before the keys are sent, because the question is modal and has to
        // find its answer waiting.
        alerts.pressButtonTitled(QStringLiteral("Cancel"));
        ASSERT_NO_FATAL_FAILURE(recordCtrlD());
        // Waits until the prepared answer has been used and the dialog is gone, so the checks
        // below see the state after the decision.
        ASSERT_TRUE(waitUntil([&] { return alerts.unused() == 0 && !QApplication::activeModalWidget(); }));
        ASSERT_EQ(alerts.seen().size(), 1u);
        EXPECT_EQ(alerts.seen()[0].texts, asked);
        EXPECT_EQ(alerts.seen()[0].buttons, (QStringList{QStringLiteral("Move"), QStringLiteral("Cancel")}));
        EXPECT_EQ(quit->shortcut(), quitKey) << "kept";
        EXPECT_TRUE(context->checkShortcut(hotlist, 2, MivContext::kCommandKeyMask, false)) << "kept";
        EXPECT_TRUE(rows->shortcutViewAt(quitRow)->isRecording()) << "recording goes on";
        // Cancel leaves the recorder open. It is closed here so that Return in the second round
        // starts a new recording instead of being taken by the old one.
        rows->shortcutViewAt(quitRow)->stopRecording();
    }
    // The question may have taken the activation, and the second round sends keys to this window
    // again.
    preferences->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(preferences.get()));

    {
        mivtest::PresetAlertResponder alerts;
        alerts.pressButtonTitled(QStringLiteral("Move"));
        ASSERT_NO_FATAL_FAILURE(recordCtrlD());
        ASSERT_TRUE(waitUntil([&] { return alerts.unused() == 0 && !QApplication::activeModalWidget(); }));
        ASSERT_EQ(alerts.seen().size(), 1u);
        EXPECT_EQ(alerts.seen()[0].texts, asked);
    }
    // The move has two halves: the menu item gains Ctrl+D and its recording ends, while the former
    // holder must lose the key in the settings and in its row of the pane.
    EXPECT_EQ(quit->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_D));
    EXPECT_FALSE(rows->shortcutViewAt(quitRow)->isRecording());
    EXPECT_FALSE(context->checkShortcut(hotlist, 2, MivContext::kCommandKeyMask, false)) << "moved";
    // The holder's entry stays in the stored shortcuts with kNoKeyCode, which states that it has
    // no key, and does not keep its old combination.
    EXPECT_EQ(context->shortcuts().value(hotlist).keyCode, MivShortcutEntry::kNoKeyCode);
    EXPECT_FALSE(pane->dataArray()[hotlistRow].shortcutValue) << "its row shows no key";
}

} // namespace
