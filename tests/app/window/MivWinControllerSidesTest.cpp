#include "app/window/RealSidesWindowFixture.h"
#include "support/WaitUntil.h"

#include "FileData/Formatters/MivDateFormatter.h"
#include "FileData/Formatters/MivFileSizeFormatter.h"
#include "FileData/Local/MivLocalFileData.h"
#include "FileData/MivErrorPresenter.h"
#include "FileData/MivFileDataManager.h"
#include "FileData/MivSimpleFileData.h"
#include "FileData/NetFileData/MivNetworkFileData.h"
#include "FileData/RootFileData/MivNetworkRootData.h"
#include "app/controls/MivCollapsibleSplitView.h"
#include "app/files-table/MivDateCellDelegate.h"
#include "app/files-table/MivFilesTableColumn.h"
#include "app/files-table/MivFilesTableColumnsHandler.h"
#include "app/files-table/MivFilesTableView.h"
#include "app/files-table/MivSizeCellDelegate.h"
#include "app/menu/MivMainMenu.h"
#include "app/operations/MivFileManager.h"
#include "app/panel/MivFilesTableNotifications.h"
#include "app/panel/MivFilesViewController.h"
#include "app/settings/MivContext.h"
#include "app/settings/MivContextEntry.h"
#include "app/sidebar/MivSidebarDataSource.h"
#include "app/tabs/MivFileTabViewItem.h"
#include "app/tabs/MivFilesTabViewController.h"
#include "app/thumbnails/MivImageBrowserView.h"
#include "app/window/MivMainWindow.h"
#include "app/window/MivWinController.h"
#include "app/window/MivWindowControlKeys.h"
#include "platform/NotificationBus.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QFile>
#include <QHeaderView>
#include <QScrollBar>
#include <QStyle>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <thread>

namespace {

// The main window with its real sides, each listing a folder of a
// temporary tree:  A/inner (left), B with a hidden file (right), C.
class WindowWithSidesTest : public mivtest::RealSidesWindowFixture
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(RealSidesWindowFixture::SetUp());
        for (const char* name : {"A/inner", "B", "C"})
            ASSERT_TRUE(QDir().mkpath(path(QString::fromLatin1(name))));
        QFile hidden(path(QStringLiteral("B/.secret")));
        ASSERT_TRUE(hidden.open(QIODevice::WriteOnly));
        openWindow(QStringLiteral("A/inner"), QStringLiteral("B"));
    }

    std::shared_ptr<MivNetworkFileData> addPlace(const QString& address)
    {
        auto service = MivServiceData::serviceDataForURL(QUrl(address), QStringLiteral(""));
        auto place = service->createNetworkFileData();
        place->updateName(address);
        MivNetworkRootData::sharedInstance()->addNetworkFile(place);
        m_places.push_back(place);
        return place;
    }
    void post(const char* name, const MivFileDataPtr& data, const char* key = "item")
    {
        plat::NotificationBus::defaultBus().post(QString::fromLatin1(name), data.get(),
                                                 {{QString::fromLatin1(key), QVariant::fromValue(data)}});
    }

    std::vector<std::shared_ptr<MivNetworkFileData>> m_places;
    const QList<std::shared_ptr<MivNetworkFileData>> m_placesBefore = MivNetworkRootData::sharedInstance()->networkFiles();

public:
    ~WindowWithSidesTest() override
    {
        // The root is one per process: every place this test made, also
        // those the window added for it, leaves with the test.
        const auto root = MivNetworkRootData::sharedInstance();
        for (const auto& place : m_places)
            root->removeNetworkFile(place);
        for (const auto& place : root->networkFiles()) {
            if (!m_placesBefore.contains(place))
                root->removeNetworkFile(place);
        }
    }
};

// The active panel stays on its side when that side selects another tab
// without the focus moving (an inactive window, a launch): the active side
// and the opposite panel are still told by the side holding the panel.
TEST_F(WindowWithSidesTest, TheActiveSideHoldsItsPanelAcrossATabChangeWithoutFocus)
{
    focus(left());
    MivFilesViewController* active = controller->activePanel();
    ASSERT_EQ(active, left()->activePanel());
    // Another window is the active one, so the new tab's focus moves nothing.
    QWidget other;
    other.show();
    other.activateWindow();
    ASSERT_TRUE(mivtest::waitUntil([&] { return other.isActiveWindow(); }));
    const auto tab = left()->openTabForData(item(path(QStringLiteral("C"))), QString(), -1, false, {});
    ASSERT_TRUE(tab);
    left()->selectTab(tab);
    ASSERT_NE(left()->activePanel(), active);
    ASSERT_EQ(controller->activePanel(), active) << "no focus moved";
    EXPECT_EQ(controller->activeTabPanel(), left());
    EXPECT_EQ(controller->oppositeTabPanel(), right());
    EXPECT_EQ(controller->oppositePanel(), right()->activePanel());
}

TEST_F(WindowWithSidesTest, PanelKeysMoveUpSwitchPanelsAndShowHiddenFiles)
{
    focus(left());
    // The folder-up key takes the active panel one folder up, and only it.
    QTest::keyClick(table(left()), Qt::Key_Backspace);
    ASSERT_TRUE(listed(left(), QStringLiteral("A")));
    EXPECT_EQ(shownPath(right()), path(QStringLiteral("B")));
    EXPECT_FALSE(left()->checkControlbarOptionSelected(MivFilesTabViewController::kControlUp));

    // Tab gives the focus to the other panel, which becomes the active one.
    QTest::keyClick(table(left()), Qt::Key_Tab);
    ASSERT_TRUE(mivtest::waitUntil([&] { return QApplication::focusWidget() == table(right()); }));
    EXPECT_EQ(controller->activePanel(), right()->activePanel());
    EXPECT_EQ(controller->oppositePanel(), left()->activePanel());

    // The hidden-files key lists B's hidden file on the active side only,
    // and the toolbar's control follows; pressed again it is gone.
    QAction* hiddenControl = controller->toolbarControl(QStringLiteral("hiddenControl"));
    ASSERT_FALSE(lists(right()->activePanel(), QStringLiteral(".secret")));
    QTest::keyClick(table(right()), Qt::Key_H, Qt::ControlModifier);
    ASSERT_TRUE(mivtest::waitUntil([&] { return lists(right()->activePanel(), QStringLiteral(".secret")); }));
    EXPECT_TRUE(MivContext::context()->right()->showHidden());
    EXPECT_FALSE(MivContext::context()->left()->showHidden());
    EXPECT_TRUE(hiddenControl->isChecked());
    QTest::keyClick(table(right()), Qt::Key_H, Qt::ControlModifier);
    ASSERT_TRUE(mivtest::waitUntil([&] { return !lists(right()->activePanel(), QStringLiteral(".secret")); }));
    EXPECT_FALSE(hiddenControl->isChecked());

    // The View menu's item goes the same way.
    MivMainMenu menu(controller->window()->menuBar(), controller.get());
    menu.action(QStringLiteral("showHiddenFiles:"), MivMainMenu::HiddenFiles)->trigger();
    ASSERT_TRUE(mivtest::waitUntil([&] { return lists(right()->activePanel(), QStringLiteral(".secret")); }));
    EXPECT_TRUE(hiddenControl->isChecked());
    menu.action(QStringLiteral("showHiddenFiles:"), MivMainMenu::HiddenFiles)->trigger();
    ASSERT_TRUE(mivtest::waitUntil([&] { return !lists(right()->activePanel(), QStringLiteral(".secret")); }));

    // Activating the left panel again shows its side's setting.
    QTest::keyClick(table(right()), Qt::Key_Tab);
    ASSERT_TRUE(mivtest::waitUntil([&] { return controller->activePanel() == left()->activePanel(); }));
    EXPECT_FALSE(hiddenControl->isChecked());
}

TEST_F(WindowWithSidesTest, AFolderToOpenGoesToTheActiveSide)
{
    focus(right());
    std::vector<plat::Error> presented;
    MivErrorPresenter::setPresentationHandler([&](const plat::Error& error) { presented.push_back(error); });

    // Posted from a worker, as the menus and the sidebar may.
    const MivFileDataPtr folder = item(path(QStringLiteral("C")));
    std::thread([&] { post(ksFilesTableContextNeedChange, folder); }).join();
    ASSERT_TRUE(listed(right(), QStringLiteral("C")));
    EXPECT_EQ(shownPath(left()), path(QStringLiteral("A/inner")));
    ASSERT_TRUE(mivtest::waitUntil([&] { return QApplication::focusWidget() == table(right()); }));
    EXPECT_TRUE(presented.empty());

    // A place that cannot be opened as a folder is refused and nothing changes.
    const auto place = MivServiceData::serviceDataForURL(QUrl(QStringLiteral("nfs://server/hidden")), QStringLiteral(""))
                           ->createNetworkFileData();
    ASSERT_TRUE(place->hidden());
    post(ksFilesTableContextNeedChange, place);
    ASSERT_EQ(presented.size(), 1u);
    EXPECT_EQ(presented.front().code(), -12);
    EXPECT_EQ(presented.front().localizedDescription(), QStringLiteral("Selected path cannot be processed."));
    EXPECT_EQ(shownPath(right()), path(QStringLiteral("C")));
}

TEST_F(WindowWithSidesTest, AConnectedPlaceGetsATabAndARowInTheNetworkRoot)
{
    focus(left());
    const int tabs = left()->numberOfTabs();
    auto service = std::make_shared<MivServiceData>();
    service->setPath(QStringLiteral("sftp://host/"));
    auto connected = service->createNetworkFileData();
    connected->updateName(QStringLiteral("host"));
    connected->setParent(MivNetworkRootData::sharedInstance());
    post(ksRemoteFileAddedNotification, connected);

    ASSERT_EQ(left()->numberOfTabs(), tabs + 1);
    EXPECT_TRUE(mivtest::waitUntil([&] { return left()->tabs().first()->panel()->context() == connected; }));
    EXPECT_EQ(right()->numberOfTabs(), 1);
    // The root lists a copy for the same service that never asks for credentials.
    std::shared_ptr<MivNetworkFileData> listed;
    for (const auto& place : MivNetworkRootData::sharedInstance()->networkFiles()) {
        if (place->serviceData() == service)
            listed = place;
    }
    ASSERT_NE(listed, nullptr);
    m_places.push_back(listed);
    EXPECT_NE(listed, connected);
    EXPECT_FALSE(listed->interactive());
    EXPECT_TRUE(connected->interactive());
    EXPECT_EQ(listed->parent(), std::static_pointer_cast<MivFileData>(MivNetworkRootData::sharedInstance()));

    // Anything but a place changes nothing.
    post(ksRemoteFileAddedNotification, item(path(QStringLiteral("C"))));
    EXPECT_EQ(left()->numberOfTabs(), tabs + 1);
}

TEST_F(WindowWithSidesTest, APlaceOpenedFromTheNetworkBrowserHangsUnderTheNetworkRootOfTheActiveSide)
{
    focus(right());
    const MivFileDataPtr leftShown = left()->activePanel()->context();
    auto place = addPlace(QStringLiteral("smb://server/browsed"));
    place->setParent(nullptr);
    const MivFileDataPtr networkRoot = MivNetworkRootData::sharedInstance();

    std::thread([&] { post(ksFilesTableChangeContextForNetworkFileNotification, place); }).join();
    ASSERT_TRUE(mivtest::waitUntil([&] { return right()->activePanel()->context() == networkRoot; }));
    EXPECT_EQ(place->parent(), networkRoot);
    EXPECT_EQ(right()->numberOfTabs(), 1);
    EXPECT_EQ(left()->activePanel()->context(), leftShown) << "only the active side follows";
}

TEST_F(WindowWithSidesTest, StatusBarShowsTheActivePanelsFocusedItem)
{
    focus(left());
    MivFilesViewController* panel = left()->activePanel();
    const MivFileDataPtr current = panel->selectedFile();
    ASSERT_NE(current, nullptr);
    QLabel* contextPath = controller->contextPath();
    contextPath->clear();
    post(ksFilesTableSelectionChanged, current, "context");
    EXPECT_EQ(contextPath->text(), current->displayInfo());

    // Late news of another item, or of the other panel's item, is ignored.
    contextPath->setText(QStringLiteral("unchanged"));
    post(ksFilesTableSelectionChanged, item(path(QStringLiteral("C"))), "context");
    post(ksFilesTableSelectionChanged, right()->activePanel()->selectedFile(), "context");
    EXPECT_EQ(contextPath->text(), QStringLiteral("unchanged"));
}

TEST_F(WindowWithSidesTest, ARemovedPlaceClosesTheTabsBelowItOnBothSidesButNoLastTab)
{
    auto place = addPlace(QStringLiteral("smb://server/share"));
    auto below = MivFileData::makeItem<MivSimpleFileData>();
    below->updateName(QStringLiteral("smb://server/share/docs"));
    below->setParent(place);
    auto other = addPlace(QStringLiteral("smb://server/other"));

    // Left: a local tab, the place, a folder below it and another place.
    // A place's tab hangs the place under the network root; a folder below
    // it is shown as browsing into the place shows it, without that key.
    for (const MivFileDataPtr& shown : {MivFileDataPtr(place), MivFileDataPtr(other)})
        ASSERT_NE(left()->showFilesPanelForData(shown, QString::fromLatin1(ksMivNetworkDataName), -1), nullptr);
    ASSERT_NE(left()->showFilesPanelForData(below, QString(), 2), nullptr);
    // Right: the place in its only tab.
    right()->changeFilesPanelForData(place, QString(), std::nullopt);
    ASSERT_TRUE(mivtest::waitUntil([&] { return right()->activePanel()->context() == place; }));
    ASSERT_TRUE(mivtest::waitUntil([&] { return left()->numberOfTabs() == 4; }));

    // The root removes the place on a worker; the windows act on the GUI thread.
    std::thread([&] { MivNetworkRootData::sharedInstance()->removeNetworkFile(place); }).join();
    ASSERT_TRUE(mivtest::waitUntil([&] { return left()->numberOfTabs() == 2; }));
    // A tab that the closing made the selected one may still be taking its place.
    const QStringList expected{path(QStringLiteral("A/inner")), other->pathKey()};
    QStringList leftShown;
    mivtest::waitUntil([&] {
        leftShown.clear();
        for (const auto& tab : left()->tabs())
            leftShown << (tab->panel()->context() ? tab->panel()->context()->pathKey() : QString());
        return leftShown == expected;
    });
    EXPECT_EQ(leftShown, expected);
    EXPECT_EQ(right()->numberOfTabs(), 1);
}

TEST_F(WindowWithSidesTest, NameColumnsTakeAWidthChangeOfTheWindow)
{
    focus(left());
    const auto nameWidth = [this](MivFilesTabViewController* side) {
        MivFilesTableView* view = table(side);
        return view->horizontalHeader()->sectionSize(view->columnForIdentifier(QStringLiteral("kol_name")));
    };
    for (bool synchronised : {false, true}) {
        SCOPED_TRACE(synchronised);
        MivContext::context()->setSynchPanelTablesSettings(synchronised);
        const int leftBefore = nameWidth(left());
        const int rightBefore = nameWidth(right());
        const int splitBefore = controller->filesSplit()->width();
        controller->window()->resize(controller->window()->width() + 200, controller->window()->height());
        ASSERT_TRUE(mivtest::waitUntil([&] { return controller->filesSplit()->width() > splitBefore; }));
        const int grown = controller->filesSplit()->width() - splitBefore;
        // Side by side each table takes its side's share; kept in step, the
        // window resizes only the active table and the opposite one takes
        // the active one's columns through the side's column fan-out.
        EXPECT_GT(nameWidth(left()), leftBefore);
        if (synchronised) {
            EXPECT_TRUE(mivtest::waitUntil([&] { return nameWidth(right()) == nameWidth(left()); }))
                << nameWidth(right()) << " " << nameWidth(left());
        } else {
            EXPECT_GT(nameWidth(right()), rightBefore);
            EXPECT_NEAR(nameWidth(left()) - leftBefore + nameWidth(right()) - rightBefore, grown, 3);
        }
    }
}

// A narrow window (or the sidebar and the info drawer taking room) never
// squeezes the names away, and widening again gives the column back the
// width it had.
TEST_F(WindowWithSidesTest, TheNameColumnKeepsAMinimumWidthAndComesBack)
{
    focus(left());
    MivContext::context()->setSynchPanelTablesSettings(false);
    const auto nameWidth = [this](MivFilesTabViewController* side) {
        MivFilesTableView* view = table(side);
        return view->horizontalHeader()->sectionSize(view->columnForIdentifier(QStringLiteral("kol_name")));
    };
    const int width = controller->window()->width();
    const int leftBefore = nameWidth(left());
    const int rightBefore = nameWidth(right());
    const int splitBefore = controller->filesSplit()->width();
    controller->window()->resize(std::max(320, width - 1000), controller->window()->height());
    ASSERT_TRUE(mivtest::waitUntil([&] { return controller->filesSplit()->width() < splitBefore - 300; }));
    for (MivFilesTabViewController* side : {left(), right()})
        EXPECT_GE(nameWidth(side), table(side)->nameColumnMinimumWidth());

    controller->window()->resize(width, controller->window()->height());
    ASSERT_TRUE(mivtest::waitUntil([&] { return controller->filesSplit()->width() == splitBefore; }));
    EXPECT_NEAR(nameWidth(left()), leftBefore, 3);
    EXPECT_NEAR(nameWidth(right()), rightBefore, 3);
}

// In the first start's 1100-pixel window the default columns fit a side's
// table beside a vertical scroll bar, and each shows its title and its widest
// usual value whole: the Size column "<DIR>" and sizes, the Date column a
// date in the default format.
TEST_F(WindowWithSidesTest, DefaultColumnsFitTheFirstStartsWindow)
{
    controller->window()->resize(1100, 700);
    MivFilesTableView* view = table(left());
    ASSERT_TRUE(mivtest::waitUntil([&] { return controller->window()->width() == 1100; }));
    QApplication::processEvents();
    int room = view->viewport()->width();
    if (!view->verticalScrollBar()->isVisible())
        room -= view->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, view);

    const QFontMetrics cell(view->font());
    QFont boldFont = view->font();
    boldFont.setBold(true);
    const QFontMetrics bold(boldFont);
    const QFontMetrics title(view->horizontalHeader()->font());
    const int headerMargin = 2 * view->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, view->horizontalHeader());
    constexpr int kCellPadding = 6;
    const auto widest = [](const QFontMetrics& metrics, const QStringList& texts) {
        int width = 0;
        for (const QString& text : texts)
            width = std::max(width, metrics.horizontalAdvance(text));
        return width;
    };
    QStringList sizes;
    for (const qint64 size : {qint64(-99), qint64(-98), qint64(1023), qint64(999999), qint64(1073741823), qint64(999999999999)})
        sizes << MivSizeCellDelegate::sharedFormatter().stringForObjectValue(QVariant(size));
    const QString date = MivDateCellDelegate::sharedFormatter().stringForObjectValue(
        QVariant(QDateTime(QDate(2026, 12, 28), QTime(23, 58, 58))));
    const QHash<QString, int> needed = {
        {QStringLiteral("kol_ext"), cell.horizontalAdvance(QStringLiteral("jpeg"))},
        {QStringLiteral("kol_date"), cell.horizontalAdvance(date)},
        {QStringLiteral("kol_added_date"), cell.horizontalAdvance(date)},
        {QStringLiteral("kol_crt_date"), cell.horizontalAdvance(date)},
        {QStringLiteral("kol_last_acc"), cell.horizontalAdvance(date)},
        {QStringLiteral("kol_stat_date"), cell.horizontalAdvance(date)},
        // Folders may be drawn bold.
        {QStringLiteral("kol_size"), std::max(widest(cell, sizes), widest(bold, sizes))},
        {QStringLiteral("kol_attr"), cell.horizontalAdvance(QStringLiteral("drwxr-xr-x"))},
    };

    int total = 0;
    // Hidden columns too are wide enough once shown; the shown ones fit.
    for (const MivFilesTableColumn& column : MivFilesTableColumn::defaultColumns()) {
        SCOPED_TRACE(column.identifier.toStdString());
        if (!column.hidden)
            total += int(column.width);
        EXPECT_GE(column.width, title.horizontalAdvance(column.title) + headerMargin) << "the title";
        if (needed.contains(column.identifier)) {
            EXPECT_GE(column.width, needed.value(column.identifier) + kCellPadding) << "the widest value";
        }
    }
    EXPECT_LE(total, room);
    const MivFilesTableColumn& name = MivFilesTableColumn::defaultColumns().first();
    EXPECT_GE(name.width, room / 3) << "names keep the most room";
}

// Columns the user hid stay hidden in the tables of the next start, and in
// new tabs.
TEST_F(WindowWithSidesTest, HiddenColumnsComeBackHidden)
{
    MivFilesTableView* view = table(left());
    const int kind = view->columnForIdentifier(QStringLiteral("kol_kind"));
    const int date = view->columnForIdentifier(QStringLiteral("kol_date"));
    ASSERT_TRUE(view->isColumnHidden(kind));
    ASSERT_FALSE(view->isColumnHidden(date));
    // As the header's column menu does it.
    for (const char* identifier : {"kol_date", "kol_kind"}) {
        QAction item;
        item.setData(QString::fromLatin1(identifier));
        left()->activePanel()->filesTable()->findChild<MivFilesTableColumnsHandler*>()->headerMenuClicked(&item);
    }
    EXPECT_TRUE(view->isColumnHidden(date));
    EXPECT_FALSE(view->isColumnHidden(kind));
    view->horizontalHeader()->resizeSection(kind, 140);

    controller->saveState();
    ASSERT_TRUE(MivContext::saveContext());
    controller.reset();
    MivContext::resetForTesting();
    MivContext::loadContext();
    controller = std::make_unique<MivWinController>();
    controller->showWindow();
    auto context = MivContext::context();
    ASSERT_TRUE(mivtest::waitUntil([&] { return context->left()->loaded() && context->right()->loaded(); }));
    for (MivFilesTabViewController* side : {left(), right()}) {
        MivFilesTableView* fresh = table(side);
        EXPECT_TRUE(fresh->isColumnHidden(fresh->columnForIdentifier(QStringLiteral("kol_date"))));
        EXPECT_FALSE(fresh->isColumnHidden(fresh->columnForIdentifier(QStringLiteral("kol_kind"))));
        EXPECT_EQ(fresh->horizontalHeader()->sectionSize(fresh->columnForIdentifier(QStringLiteral("kol_kind"))), 140);
    }
    QFile::remove(MivContext::pathForContextDataFile());
}

// A panel's load notice comes from a worker and reaches the window through
// its queue. While the window closes, the sidebar waits for its own queue
// and turns the loop: a notice delivered then must find the panels whole.
TEST_F(WindowWithSidesTest, ALoadNoticeQueuedAsTheWindowClosesFindsItsPanelsWhole)
{
    for (int i = 0; i < 20; ++i)
        controller->sidebarDataSource()->reloadData();
    const void* panel = left()->activePanel();
    std::thread([panel] {
        plat::NotificationBus::defaultBus().post(QString::fromLatin1(ksFilesTableStartOperationNotification), panel);
    }).join();
    controller.reset();
}

} // namespace

namespace {

// The tab commands need a second tab on the active side, whichever side
// holds more.
TEST_F(WindowWithSidesTest, TabCommandsNeedTwoTabsOnTheActiveSide)
{
    const QStringList tabCommands{"prevFolderTab:", "nextFolderTab:", "closeCurrentTab:", "closeOtherTabs:",
                                  "closeAllTabs:"};
    const auto enabled = [&] {
        QStringList names;
        for (const QString& name : tabCommands) {
            if (controller->validateMenuItem(name))
                names << name;
        }
        return names;
    };
    focus(left());
    ASSERT_EQ(left()->numberOfTabs(), 1);
    EXPECT_TRUE(enabled().isEmpty());

    left()->insertNewTab();
    ASSERT_TRUE(mivtest::waitUntil([&] { return left()->numberOfTabs() == 2; }));
    focus(left());
    EXPECT_EQ(enabled(), tabCommands);
    focus(right());
    EXPECT_TRUE(enabled().isEmpty()) << "the right side has one tab";
}


TEST_F(WindowWithSidesTest, ViewTypeCommandsSwitchTheActivePanelAndFollowIt)
{
    MivMainMenu menu(controller->window()->menuBar(), controller.get());
    QAction* asList = menu.action(QStringLiteral("selectFilesView:"), MivMainMenu::ViewAsList);
    QAction* asThumbnails = menu.action(QStringLiteral("selectFilesView:"), MivMainMenu::ViewAsThumbnails);
    QAction* fileView = controller->toolbarControl(QStringLiteral("fileViewControl"));
    ASSERT_TRUE(asList && asThumbnails && fileView);
    focus(left());
    // The icon and column views are not built: greyed.
    EXPECT_FALSE(menu.validateMenuItem(menu.action(QStringLiteral("selectFilesView:"), MivMainMenu::ViewAsList + 1)));
    EXPECT_FALSE(menu.validateMenuItem(menu.action(QStringLiteral("selectFilesView:"), MivMainMenu::ViewAsList + 2)));
    EXPECT_TRUE(menu.validateMenuItem(asThumbnails));
    EXPECT_TRUE(fileView->isEnabled());
    // As when the user opens the menu.
    menu.validateMenu(qobject_cast<QMenu*>(asThumbnails->parent()));
    ASSERT_TRUE(asThumbnails->isEnabled());

    MivFilesViewController* leftPanel = left()->activePanel();
    asThumbnails->trigger();
    EXPECT_EQ(leftPanel->viewType(), MivFilesViewController::kViewTypeThumbnails);
    EXPECT_TRUE(mivtest::waitUntil([&] { return QApplication::focusWidget() == leftPanel->imageBrowser(); }));
    EXPECT_TRUE(fileView->isChecked());
    EXPECT_TRUE(asThumbnails->isChecked());
    EXPECT_FALSE(asList->isChecked());
    EXPECT_EQ(controller->activePanel(), leftPanel) << "the thumbnails keep their panel active";

    // The other panel shows its own type when it becomes active.
    focus(right());
    EXPECT_EQ(right()->activePanel()->viewType(), MivFilesViewController::kViewTypeList);
    EXPECT_FALSE(fileView->isChecked());
    EXPECT_TRUE(asList->isChecked());

    // The toolbar flips the active panel.
    fileView->trigger();
    EXPECT_EQ(right()->activePanel()->viewType(), MivFilesViewController::kViewTypeThumbnails);
    fileView->trigger();
    EXPECT_EQ(right()->activePanel()->viewType(), MivFilesViewController::kViewTypeList);
    EXPECT_EQ(leftPanel->viewType(), MivFilesViewController::kViewTypeThumbnails) << "the other side keeps its own";

    // The toolbar's view-type control is a menu of the two types, enabled
    // with a panel, naming and ticking the type shown.
    QAction* viewType = controller->toolbarControl(QStringLiteral("customViewControl"));
    QMenu* types = controller->viewTypeMenu();
    ASSERT_TRUE(viewType && types);
    EXPECT_TRUE(viewType->isEnabled());
    EXPECT_EQ(viewType->menu(), types);
    ASSERT_EQ(types->actions().size(), 2);
    QAction* listItem = types->actions().at(0);
    QAction* thumbnailsItem = types->actions().at(1);
    EXPECT_EQ(listItem->text(), asList->text());
    EXPECT_EQ(thumbnailsItem->text(), asThumbnails->text());
    EXPECT_TRUE(listItem->isChecked());
    EXPECT_EQ(viewType->text(), QStringLiteral("List"));
    thumbnailsItem->trigger();
    EXPECT_EQ(right()->activePanel()->viewType(), MivFilesViewController::kViewTypeThumbnails);
    EXPECT_TRUE(thumbnailsItem->isChecked());
    EXPECT_FALSE(listItem->isChecked());
    EXPECT_EQ(viewType->text(), QStringLiteral("Thumbnails"));
    EXPECT_TRUE(asThumbnails->isChecked());
    EXPECT_TRUE(fileView->isChecked());
    listItem->trigger();
    EXPECT_EQ(right()->activePanel()->viewType(), MivFilesViewController::kViewTypeList);
    EXPECT_EQ(viewType->text(), QStringLiteral("List"));
    // The left panel shows its thumbnails, which take the focus.
    leftPanel->imageBrowser()->setFocus(Qt::MouseFocusReason);
    ASSERT_TRUE(mivtest::waitUntil([&] { return controller->activePanel() == leftPanel; }));
    EXPECT_TRUE(thumbnailsItem->isChecked()) << "the control follows the active panel";
    EXPECT_EQ(viewType->text(), QStringLiteral("Thumbnails"));
    focus(right());

    // The side saves the type with the tab.
    controller->saveState();
    const QList<QVariantMap> tabs = MivContext::context()->left()->items();
    ASSERT_FALSE(tabs.isEmpty());
    EXPECT_EQ(tabs.first().value(QStringLiteral("panelProfileData")).toMap().value(QStringLiteral("viewType")).toInt(), 0);
}

} // namespace
