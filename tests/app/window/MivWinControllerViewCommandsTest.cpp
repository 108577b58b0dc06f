/*
 * Tests the view commands on a window with real panels: swapping, sorting, the layout, the bars,
 * going to a folder, history gestures and the quick filter. The fixture creates folders A, B and
 * C, opens A on the left and B on the right, and gives the left panel the focus, so a command
 * without further preparation acts on A. Tests reach the commands through validated menu items,
 * the controller or events sent to widgets. Panels list their folders in the background, so shown
 * rows and paths are waited for, and a listing should have ended before the next step begins.
 */
#include "app/window/RealSidesWindowFixture.h"
#include "support/WaitUntil.h"

#include "FileData/Local/MivLocalFileData.h"
#include "FileData/MivErrorPresenter.h"
#include "app/controls/MivCollapsibleSplitView.h"
#include "app/files-table/MivFilesTableView.h"
#include "app/filetools/MivGoToPathWindowController.h"
#include "app/menu/MivMainMenu.h"
#include "app/operations/MivFileManager.h"
#include "app/panel/MivFileSearchData.h"
#include "app/panel/MivFileSearchField.h"
#include "app/panel/MivFilesTableDataController.h"
#include "app/panel/MivFilesViewController.h"
#include "app/settings/MivContext.h"
#include "app/settings/MivContextEntry.h"
#include "app/sidebar/MivSidebarSourceList.h"
#include "app/tabs/MivFileTabViewItem.h"
#include "app/tabs/MivFilesTabViewController.h"
#include "app/window/MivMainWindow.h"
#include "app/window/MivWinController.h"
#include "platform/Path.h"
#include "platform/SortCriterion.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPointingDevice>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// The main window with its real sides and its menu: A (left, three files),
// B (right).
class WindowViewCommands : public mivtest::RealSidesWindowFixture
{
protected:
    void SetUp() override
    {
        // A failed assertion leaves only the function it stands in, so the macro is needed to stop
        // here as well when the base could not set up.
        ASSERT_NO_FATAL_FAILURE(RealSidesWindowFixture::SetUp());
        for (const char* name : {"A", "B", "C"})
            ASSERT_TRUE(QDir().mkpath(path(QString::fromLatin1(name))));
        // The sizes are chosen so that ascending order by size (small, mid, large) differs from
        // ascending order by name (large, mid, small).
        const std::pair<const char*, int> files[] = {{"A/small.txt", 1}, {"A/large.txt", 300}, {"A/mid.txt", 20}};
        for (const auto& [name, bytes] : files) {
            QFile file(path(QString::fromLatin1(name)));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(QByteArray(bytes, 'x'));
        }
        // Errors are collected instead of shown, so a test can demand that there were none. The
        // handler is in place before the window opens and could report something.
        MivErrorPresenter::setPresentationHandler([this](const plat::Error& error) { presented.push_back(error); });
        ASSERT_NO_FATAL_FAILURE(openWindow(QStringLiteral("A"), QStringLiteral("B")));
        focus(left());
    }
    void TearDown() override
    {
        // The menu holds pointers to the controller and its menu bar, so it goes before the base
        // takes the window down.
        menu.reset();
        RealSidesWindowFixture::TearDown();
    }
    // The menu needs the controller's menu bar, so it is built here, once the window exists, and
    // not in SetUp itself.
    void windowMade() override { menu = std::make_unique<MivMainMenu>(controller->window()->menuBar(), controller.get()); }

    // The menu item of a command, validated as when its menu opens.
    QAction* menuItem(const char* name, int tag = 0) const
    {
        QAction* action = menu->action(QString::fromLatin1(name), tag);
        // An unknown command gives null without any validation; callers that need the item have to
        // check. An action may sit in several menus, and each of them is told.
        if (action) {
            for (QObject* owner : action->associatedObjects()) {
                if (auto* list = qobject_cast<QMenu*>(owner))
                    Q_EMIT list->aboutToShow();
            }
        }
        return action;
    }
    // The shown rows' names without "..", in display order.
    static QStringList rowNames(MivFilesViewController* panel)
    {
        QStringList names;
        // The ".." row is left out, so the expected lists hold file names alone and an empty
        // folder gives an empty list.
        for (const MivFileDataPtr& row : panel->arrayController()->dataObjects())
            if (!row->isUpFolderData())
                names << row->name();
        return names;
    }

    std::unique_ptr<MivMainMenu> menu;
    std::vector<plat::Error> presented;
};

// --- Swap ---

TEST_F(WindowViewCommands, SwapMovesPanelsAndLocksWhileEachSideKeepsItsColumns)
{
    // The panels are remembered by pointer, because after the swap left and right give the other
    // one.
    MivFilesViewController* leftPanel = left()->activePanel();
    MivFilesViewController* rightPanel = right()->activePanel();
    const auto sectionWidth = [this](MivFilesTabViewController* side) {
        return table(side)->horizontalHeader()->sectionSize(1);
    };
    // Each side's own widths: not carried over to the other side.
    MivContext::context()->setSynchPanelTablesSettings(false);
    // Two different widths, so that columns travelling with their panel would show up as exchanged
    // numbers.
    table(left())->horizontalHeader()->resizeSection(1, 111);
    table(right())->horizontalHeader()->resizeSection(1, 77);
    turnLoop();
    left()->processLock(false, left()->selectedTabViewItem());
    ASSERT_TRUE(left()->selectedTabViewItem()->locked());

    // Panels, their tab's lock and label, and the focus change sides; the column widths stay where
    // they are.
    menuItem("swapPanels:")->trigger();

    EXPECT_EQ(left()->activePanel(), rightPanel);
    EXPECT_EQ(right()->activePanel(), leftPanel);
    EXPECT_EQ(shownPath(left()), path(QStringLiteral("B")));
    EXPECT_EQ(shownPath(right()), path(QStringLiteral("A")));
    EXPECT_EQ(sectionWidth(left()), 111) << "the left side keeps its columns";
    EXPECT_EQ(sectionWidth(right()), 77);
    EXPECT_FALSE(left()->selectedTabViewItem()->locked());
    EXPECT_TRUE(right()->selectedTabViewItem()->locked()) << "the lock travels with its panel";
    EXPECT_EQ(right()->selectedTabViewItem()->baseLabel(), QStringLiteral("A"));
    // Each page shows its panel's list.
    EXPECT_TRUE(left()->selectedTabViewItem()->view()->isAncestorOf(rightPanel->filesTable()));
    EXPECT_TRUE(right()->selectedTabViewItem()->view()->isAncestorOf(leftPanel->filesTable()));
    EXPECT_TRUE(mivtest::waitUntil([&] { return QApplication::focusWidget() == leftPanel->filesTable(); }))
        << "the focus stays with the panel that had it";
    EXPECT_EQ(controller->activePanel(), leftPanel);
    EXPECT_EQ(controller->activeTabPanel(), right());

    EXPECT_FALSE(MivContext::context()->synchPanelTablesSettings()) << "the setting is restored";

    // The moved lock still holds: another folder opens in a new tab of the new side.
    const auto lockedTab = right()->selectedTabViewItem();
    // The tab item is held from before the call, so the checks below look at the locked tab and
    // not at the new one, which makes the count 2. The locked tab must keep both its panel and its
    // folder A.
    right()->changeFilesPanelForData(item(path(QStringLiteral("B"))), QString(), std::nullopt);
    EXPECT_TRUE(mivtest::waitUntil([&] { return right()->numberOfTabs() == 2; }));
    EXPECT_EQ(lockedTab->panel().get(), leftPanel);
    EXPECT_EQ(leftPanel->context()->pathKey(), path(QStringLiteral("A")));
}

TEST_F(WindowViewCommands, SwapWithAHiddenSideChangesNothing)
{
    MivFilesViewController* leftPanel = left()->activePanel();
    MivFilesViewController* rightPanel = right()->activePanel();
    controller->collapseOrExpandRightPanelWithAnimation(false);
    ASSERT_FALSE(right()->isVisible());

    // Called on the controller directly, so the refusal has to come from swapPanels itself and not
    // from a disabled menu item.
    controller->swapPanels();

    EXPECT_EQ(left()->activePanel(), leftPanel);
    EXPECT_EQ(right()->activePanel(), rightPanel);
    EXPECT_TRUE(left()->selectedTabViewItem()->view()->isAncestorOf(leftPanel->filesTable()))
        << "no tab was left blank";
    EXPECT_TRUE(right()->selectedTabViewItem()->view()->isAncestorOf(rightPanel->filesTable()));
    // An empty identifier would mean that a panel had been taken off its side and not put back.
    EXPECT_FALSE(leftPanel->identifier().isEmpty());
    EXPECT_FALSE(rightPanel->identifier().isEmpty());
}

// --- Sorting and the menu's ticks ---

TEST_F(WindowViewCommands, SortItemsSortTheActivePanelAndOthersDoNothing)
{
    MivFilesViewController* panel = left()->activePanel();
    struct Case
    {
        int tag;
        QStringList rows;
    };
    // The cases build on each other. Descending turns the size order round, and 999, which is no
    // sort item, leaves the rows alone. SortByName then gives large, mid, small, so it starts
    // ascending again; had the descending order been kept, small would come first.
    const Case cases[] = {
        {MivMainMenu::SortBySize, {"small.txt", "mid.txt", "large.txt"}},
        {MivMainMenu::SortDescending, {"large.txt", "mid.txt", "small.txt"}},
        {999, {"large.txt", "mid.txt", "small.txt"}},
        {MivMainMenu::SortByName, {"large.txt", "mid.txt", "small.txt"}},
        {MivMainMenu::SortDescending, {"small.txt", "mid.txt", "large.txt"}},
        {MivMainMenu::SortAscending, {"large.txt", "mid.txt", "small.txt"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tag);
        controller->runViewCommand(QStringLiteral("changeTableSorting:"), c.tag);
        // The rows are sorted outside this call, so the order is waited for; the names are printed
        // on failure.
        EXPECT_TRUE(mivtest::waitUntil([&] { return rowNames(panel) == c.rows; })) << rowNames(panel).join(QLatin1Char(',')).toStdString();
    }
}

TEST_F(WindowViewCommands, MenuTicksMirrorTheActivePanel)
{
    // Each panel its own order: not carried over to the other side.
    MivContext::context()->setSynchPanelTablesSettings(false);
    // Each check below asks for its item anew, because menuItem refreshes the ticks as opening the
    // menu would.
    menuItem("changeTableSorting:", MivMainMenu::SortBySize)->trigger();
    menuItem("changeSortOrder:", MivMainMenu::SortDescending)->trigger();
    EXPECT_TRUE(menuItem("changeTableSorting:", MivMainMenu::SortBySize)->isChecked());
    EXPECT_TRUE(menuItem("changeSortOrder:", MivMainMenu::SortDescending)->isChecked());

    focus(right());
    EXPECT_FALSE(menuItem("changeTableSorting:", MivMainMenu::SortBySize)->isChecked());
    EXPECT_TRUE(menuItem("changeTableSorting:", MivMainMenu::SortByName)->isChecked());
    EXPECT_TRUE(menuItem("changeSortOrder:", MivMainMenu::SortAscending)->isChecked());

    // A header click on the active panel's table.
    table(right())->sortByColumnWithName(QStringLiteral("kol_date"));
    EXPECT_TRUE(menuItem("changeTableSorting:", MivMainMenu::SortByDate)->isChecked());

    focus(left());
    EXPECT_TRUE(menuItem("changeTableSorting:", MivMainMenu::SortBySize)->isChecked());
    EXPECT_TRUE(menuItem("changeSortOrder:", MivMainMenu::SortDescending)->isChecked());
}

TEST_F(WindowViewCommands, OnlySelectedFilesShowsTheMarkedItemsUntilTurnedOff)
{
    MivFilesViewController* panel = left()->activePanel();
    // The marked file is neither the first nor the last row, and the item is enabled only with
    // something to show, hence the check before it is triggered.
    ASSERT_TRUE(panel->addToSelection(row(panel, QStringLiteral("mid.txt"))));
    QAction* item = menuItem("showSelectedFiles:");
    ASSERT_TRUE(item->isEnabled());
    item->trigger();
    EXPECT_TRUE(mivtest::waitUntil([&] { return rowNames(panel) == QStringList{QStringLiteral("mid.txt")}; }));
    EXPECT_TRUE(item->isChecked());

    focus(right());
    // The tick is read without another menuItem call, so it has to follow the activation of the
    // other panel by itself.
    EXPECT_FALSE(item->isChecked()) << "the other panel shows its whole folder";
    focus(left());
    EXPECT_TRUE(item->isChecked());

    item->trigger();
    EXPECT_TRUE(mivtest::waitUntil([&] { return rowNames(panel).size() == 3; }));
    EXPECT_FALSE(item->isChecked());
    EXPECT_FALSE(panel->onlySelected());
}

// --- Layout ---

TEST_F(WindowViewCommands, StackingFromOnePanelFirstBringsBothBack)
{
    auto context = MivContext::context();
    struct Case
    {
        qint32 mode;
        qint32 modeAfter;
    };
    // Mode 0 shows the right panel alone and mode 2 the left one alone. Turning the split has no
    // visible effect with one panel, so the mode first moves on to the next one with both: 0 to 1
    // and 2 to 3. Mode 3 already shows both and stays.
    const Case cases[] = {{0, 1}, {2, 3}, {3, 3}};
    const auto settled = [&](qint32 mode) {
        // The layout follows the setting on a later turn of the loop.
        return mivtest::waitUntil([&] {
            // Only mode 0 collapses the left side and only mode 2 the right, so any other mode
            // asks for both to be open. The toolbar control is valid again once the panels have
            // stopped moving.
            return controller->isLeftPanelCollapsed() == (mode == 0) && controller->isRightPanelCollapsed() == (mode == 2)
                && controller->validateToolbarControl(QStringLiteral("dualSingleControl"), controller->activePanel());
        });
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        context->setDualMode(c.mode);
        controller->restructureWithAnimation(false);
        ASSERT_TRUE(settled(c.mode));
        const bool vertical = context->dualVertical();
        controller->runViewCommand(QStringLiteral("toggleDualVertical:"), 0);
        EXPECT_EQ(context->dualMode(), c.modeAfter);
        EXPECT_EQ(context->dualVertical(), !vertical);
        EXPECT_TRUE(settled(c.modeAfter)) << "both panels shown";
        // The variable holds the setting from before the turn. If it was on, the panels were side
        // by side and are now stacked, which is Qt::Vertical.
        EXPECT_EQ(controller->filesSplit()->orientation(), vertical ? Qt::Vertical : Qt::Horizontal);
    }
}

TEST_F(WindowViewCommands, ASecondPanelsClickDuringTheAnimationDoesNothing)
{
    MivCollapsibleSplitView::setAnimationsEnabled(true);
    auto context = MivContext::context();
    // Both the switch of the split view and the user's setting must be on, or the first step would
    // be over before the second click.
    context->setPanelAnimation(true);
    context->setDualMode(3);
    controller->dualSinglePane();
    // No turn of the event loop lies between the two calls, so the second one falls into the
    // running animation. Counted, it would take the mode from 0 on to 1.
    controller->dualSinglePane();
    EXPECT_EQ(context->dualMode(), 0) << "one step only";
    // Once the animation has ended the next click counts again.
    EXPECT_TRUE(mivtest::waitUntil([&] { return controller->isLeftPanelCollapsed(); }));
    // The side can be collapsed while the control is still locked, so the next click waits for the
    // control as well.
    EXPECT_TRUE(mivtest::waitUntil([&] {
        return controller->validateToolbarControl(QStringLiteral("dualSingleControl"), controller->activePanel());
    }));
    controller->dualSinglePane();
    EXPECT_EQ(context->dualMode(), 1);
}

TEST_F(WindowViewCommands, BarsAndFloatingFollowTheirItems)
{
    auto context = MivContext::context();
    // The member pointers name the getter for each bar, so one loop can compare the setting before
    // and after its command.
    const struct
    {
        const char* command;
        int tag;
        bool (MivContext::*shown)() const;
    } toggles[] = {
        {"showHideStatusBar:", MivMainMenu::StatusBar, &MivContext::statusBarVisible},
        {"showHideCommandLine:", MivMainMenu::CommandLine, &MivContext::commandLineVisible},
        {"showHideActionBar:", MivMainMenu::ActionBar, &MivContext::actionBarVisible},
    };
    for (const auto& toggle : toggles) {
        SCOPED_TRACE(toggle.command);
        const bool before = ((*context).*toggle.shown)();
        QAction* item = menuItem(toggle.command, toggle.tag);
        ASSERT_TRUE(item && item->isEnabled());
        item->trigger();
        EXPECT_EQ(((*context).*toggle.shown)(), !before);
    }
    // The setting changes at once, the widget on a later turn of the loop.
    EXPECT_TRUE(mivtest::waitUntil([&] { return controller->statusBar()->isHidden(); }));

    // The sidebar collapses and comes back; a click while it moves counts
    // once.
    const bool sideBarShown = context->sideBarVisible();
    QAction* sideBarItem = menuItem("showHideSideBar:", MivMainMenu::SideBar);
    ASSERT_TRUE(sideBarItem && sideBarItem->isEnabled());
    // The first pass turns the sidebar to the opposite of how it started and the second brings it
    // back, so later checks find the window as before.
    for (const bool shown : {!sideBarShown, sideBarShown}) {
        sideBarItem->trigger();
        EXPECT_EQ(context->sideBarVisible(), shown);
        EXPECT_TRUE(mivtest::waitUntil([&] { return controller->sidebar()->isVisible() == shown; }));
        // A click during the movement would be ignored, so the second pass may begin only when the
        // control is valid again.
        EXPECT_TRUE(mivtest::waitUntil([&] {
            return controller->validateToolbarControl(QStringLiteral("sidebarControl"), controller->activePanel());
        }));
    }

    const bool tabBarHidden = left()->isTabBarHidden();
    menuItem("showHideTabBar:", MivMainMenu::TabBar)->trigger();
    EXPECT_EQ(left()->isTabBarHidden(), !tabBarHidden) << "the active side's tab bar";
    EXPECT_EQ(right()->isTabBarHidden(), tabBarHidden);

    QAction* floating = menuItem("setFloating:");
    floating->trigger();
    EXPECT_TRUE(controller->window()->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(floating->isChecked());
    // Changing the window flags of a shown widget makes Qt hide it, so the controller has to show
    // the window again; this catches a window that vanished.
    EXPECT_TRUE(controller->window()->isVisible());
    floating->trigger();
    EXPECT_FALSE(controller->window()->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_FALSE(floating->isChecked());
}

// --- Going to a folder ---

TEST_F(WindowViewCommands, GoToOpensFoldersAndFilesAndKeepsTheSheetForMissingOnes)
{
    struct Case
    {
        const char* what;
        QString typed;
        QString listed;
        QString selected;
    };
    const QString home = QDir::homePath();
    const Case cases[] = {
        {"an existing folder", path(QStringLiteral("C")), path(QStringLiteral("C")), QString()},
        {"in single quotes", QLatin1Char('\'') + path(QStringLiteral("C")) + QLatin1Char('\''),
         path(QStringLiteral("C")), QString()},
        {"the home folder", QStringLiteral("~"), home, QString()},
        {"a file shows its folder", path(QStringLiteral("A/small.txt")), path(QStringLiteral("A")),
         QStringLiteral("small.txt")},
        {"a file URL", plat::Path::toFileUrl(path(QStringLiteral("C"))), path(QStringLiteral("C")), QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from B, which is no case's target, so the path seen afterwards can't be
        // left over from the case before.
        show(left(), QStringLiteral("B"));
        focus(left());
        presented.clear();
        controller->goToFolder();
        MivGoToPathWindowController* sheet = controller->goToPathController();
        ASSERT_TRUE(sheet);
        ASSERT_TRUE(mivtest::waitUntil([&] { return sheet->isWindowLoaded() && sheet->window()->isVisible(); }));
        EXPECT_EQ(sheet->pathField()->text(), shownPath(left())) << "the sheet starts at the active folder";
        // The spy is set up before the sheet is confirmed, so the answer can't arrive unnoticed.
        // Its first argument tells whether the typed place was found.
        QSignalSpy resolved(sheet, &MivGoToPathWindowController::resolved);
        sheet->pathField()->setText(c.typed);
        // Setting the text from code is no typing, so the sheet's handler for changed text is
        // called by hand; it strips the quotes and updates the button, both checked next.
        sheet->controlTextDidChange();
        EXPECT_FALSE(sheet->pathField()->text().startsWith(QLatin1Char('\''))) << "quotes go as they are typed";
        EXPECT_TRUE(sheet->pathButton()->isEnabled()) << "local places may be chosen";
        sheet->okAction();
        ASSERT_TRUE(mivtest::waitUntil([&] { return resolved.count() == 1; }));
        EXPECT_TRUE(resolved.first().first().toBool());
        EXPECT_TRUE(mivtest::waitUntil([&] { return shownPath(left()) == c.listed; })) << shownPath(left()).toStdString();
        // The path can change before the rows are in. Waiting for the listing keeps it from
        // running into the next case and makes sure there is a row to select.
        ASSERT_TRUE(listingEnded(left()->activePanel()));
        if (!c.selected.isEmpty()) {
            EXPECT_TRUE(mivtest::waitUntil([&] {
                const MivFileDataPtr focused = left()->activePanel()->selectedFile();
                return focused && focused->name() == c.selected;
            }));
        }
        EXPECT_TRUE(presented.empty());
    }

    // A missing path keeps the sheet open for correction, without an alert.
    show(left(), QStringLiteral("B"));
    focus(left());
    controller->goToFolder();
    MivGoToPathWindowController* sheet = controller->goToPathController();
    ASSERT_TRUE(mivtest::waitUntil([&] { return sheet->isWindowLoaded() && sheet->window()->isVisible(); }));
    QSignalSpy resolved(sheet, &MivGoToPathWindowController::resolved);
    sheet->pathField()->setText(path(QStringLiteral("missing")));
    sheet->controlTextDidChange();
    sheet->okAction();
    ASSERT_TRUE(mivtest::waitUntil([&] { return resolved.count() == 1; }));
    EXPECT_FALSE(resolved.first().first().toBool());
    // One more turn of the loop gives a queued close the chance to happen; without it the sheet
    // would be found visible too early to mean anything.
    turnLoop();
    EXPECT_TRUE(sheet->window()->isVisible());
    EXPECT_TRUE(presented.empty());
    EXPECT_EQ(shownPath(left()), path(QStringLiteral("B")));
    // Mended, it goes.
    sheet->pathField()->setText(path(QStringLiteral("C")));
    // The same sheet is used again, so a failed attempt must leave it able to take another path
    // and confirm it.
    sheet->controlTextDidChange();
    sheet->okAction();
    EXPECT_TRUE(mivtest::waitUntil([&] { return shownPath(left()) == path(QStringLiteral("C")); }));
    ASSERT_TRUE(listingEnded(left()->activePanel()));
}

TEST(GoToPathLocation, TextsBecomeLocationsWithoutTheDisk)
{
    const QString home = QDir::homePath();
    struct Case
    {
        const char* what;
        QString text;
        QString location;
    };
    // The texts are resolved by their form alone. A relative name is placed under the root and not
    // under the home folder or the working directory. In /a/./b/../c the dot drops out and b is
    // undone by the two dots, which leaves /a/c. An FTP URL keeps its user, port and closing
    // slash, and an empty text gives an empty location.
    const Case cases[] = {
        {"empty", QString(), QString()},
        {"the home folder", QStringLiteral("~"), plat::Path::toFileUrl(home)},
        {"under the home folder", QStringLiteral("~/Documents"),
         plat::Path::toFileUrl(home + QStringLiteral("/Documents"))},
        {"a relative name", QStringLiteral("Documents"), QStringLiteral("file:///Documents")},
        {"dots", QStringLiteral("/a/./b/../c"), QStringLiteral("file:///a/c")},
        {"an FTP URL", QStringLiteral("ftp://user@127.0.0.1:2121/pub/"),
         QStringLiteral("ftp://user@127.0.0.1:2121/pub/")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(MivGoToPathWindowController::locationForText(c.text).toString(QUrl::FullyEncoded), c.location);
    }
}

TEST_F(WindowViewCommands, GoToAnFtpUrlHasNoChooser)
{
    controller->goToFolder();
    MivGoToPathWindowController* sheet = controller->goToPathController();
    ASSERT_TRUE(mivtest::waitUntil([&] { return sheet->isWindowLoaded() && sheet->window()->isVisible(); }));
    sheet->pathField()->setText(QStringLiteral("ftp://user@127.0.0.1:2121/pub/"));
    sheet->controlTextDidChange();
    EXPECT_EQ(sheet->pathUrl().scheme(), QStringLiteral("ftp"));
    // The chooser browses local folders, so it is of no use for a server; the button must go off
    // as soon as the text has been handled.
    EXPECT_FALSE(sheet->pathButton()->isEnabled());
    sheet->cancelAction();
}

// --- History gestures ---

TEST_F(WindowViewCommands, BackAndForwardButtonsAndSwipesStepTheHistory)
{
    // The panel opened on A, so showing C gives a history of A and then C, with C as the current
    // entry.
    show(left(), QStringLiteral("C"));
    focus(left());
    QWidget* target = table(left())->viewport();
    const QPointF at(10, 10);
    // The event goes to the viewport, where an item view receives its mouse events. Only the press
    // is sent, so the history has to step on the press and not on the release.
    const auto press = [&](Qt::MouseButton button) {
        QMouseEvent event(QEvent::MouseButtonPress, at, target->mapToGlobal(at), button, button, Qt::NoModifier);
        QApplication::sendEvent(target, &event);
    };
    // The horizontal movement travels in the event's delta: positive goes back, negative goes
    // forward and zero does nothing.
    const auto swipe = [&](qreal dx) {
        QNativeGestureEvent event(Qt::SwipeNativeGesture, QPointingDevice::primaryPointingDevice(), 2, at, at,
                                  target->mapToGlobal(at), 0, QPointF(dx, 0));
        QApplication::sendEvent(target, &event);
    };
    struct Step
    {
        const char* what;
        std::function<void()> act;
        const char* shows;
    };
    // From C, back leads to A and forward to C again; the swipe right returns to A, the one
    // without movement stays there, and the swipe left goes to C. The plain click must leave C
    // shown.
    const Step steps[] = {
        {"back button", [&] { press(Qt::BackButton); }, "A"},
        {"forward button", [&] { press(Qt::ForwardButton); }, "C"},
        {"swipe right", [&] { swipe(30); }, "A"},
        {"swipe without horizontal movement", [&] { swipe(0); }, "A"},
        {"swipe left", [&] { swipe(-30); }, "C"},
        {"a plain click", [&] { press(Qt::LeftButton); }, "C"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.act();
        // The history step lists on the panel's queues.
        EXPECT_TRUE(mivtest::waitUntil([&] { return shownPath(left()) == path(QString::fromLatin1(step.shows)); }));
        // Where nothing should change, the wait above passes at once. Turning the loop and
        // checking the path again catches a step that came late.
        turnLoop();
        ASSERT_TRUE(listingEnded(left()->activePanel()));
        EXPECT_EQ(shownPath(left()), path(QString::fromLatin1(step.shows)));
    }
}

// --- The toolbar's quick filter ---

TEST_F(WindowViewCommands, ToolbarFieldFiltersTheLastActivePanelAndShowsTheActiveOnesFilter)
{
    MivFilesViewController* panel = left()->activePanel();
    MivFileSearchField* field = controller->searchField();
    ASSERT_TRUE(field->isEnabled());
    // Typing in the field, which may sit in the toolbar's overflow.
    QTest::keyClicks(field, QStringLiteral("mi"));
    EXPECT_TRUE(mivtest::waitUntil([&] { return rowNames(panel) == QStringList{QStringLiteral("mid.txt")}; }))
        << "the last active panel is the target";
    ASSERT_TRUE(panel->filter());
    EXPECT_EQ(panel->filter()->phrase(), QStringLiteral("mi"));

    // Each panel keeps its own filter and the field mirrors the active one: it empties for the
    // right panel, which must not clear the left panel's filter, and shows "mi" again when the
    // focus returns.
    focus(right());
    EXPECT_TRUE(field->text().isEmpty()) << "the other panel has no filter";
    focus(left());
    EXPECT_EQ(field->text(), QStringLiteral("mi"));
}

} // namespace
