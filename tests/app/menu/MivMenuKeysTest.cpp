#include "app/window/RealSidesWindowFixture.h"
#include "support/WaitUntil.h"
#include "support/widgets/PresetAlertResponder.h"

#include "FileData/Local/MivDesktopOpener.h"
#include "FileData/MivErrorPresenter.h"
#include "app/files-table/MivFilesTableView.h"
#include "app/menu/MivMainMenu.h"
#include "app/panel/MivFileSearchField.h"
#include "app/panel/MivFilesTableControlKeys.h"
#include "app/panel/MivFilesTableDataController.h"
#include "app/panel/MivFilesViewController.h"
#include "app/settings/MivContext.h"
#include "app/tabs/MivFileTabViewItem.h"
#include "app/tabs/MivFilesTabViewController.h"
#include "app/window/MivCommandAvailability.h"
#include "app/window/MivWinController.h"
#include "platform/Mutex.h"
#include "platform/NotificationBus.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// Takes the shortcut events of the menu's items: a key that reaches an item
// is recorded, and its command does not run.
class ShortcutCatcher : public QObject
{
public:
    QList<QAction*> reached;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::Shortcut)
            return false;
        reached << qobject_cast<QAction*>(watched);
        return true;
    }
};

// The main window with its menu and real sides: the left one lists A (the
// files a.txt, b.TXT, c.md and ab, the folder sub), the right one B.
class MenuKeys : public mivtest::RealSidesWindowFixture
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(RealSidesWindowFixture::SetUp());
        for (const char* name : {"A/sub", "B"})
            ASSERT_TRUE(QDir().mkpath(path(QString::fromLatin1(name))));
        for (const char* name : {"A/a.txt", "A/b.TXT", "A/c.md", "A/ab"}) {
            QFile file(path(QString::fromLatin1(name)));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
        ASSERT_NO_FATAL_FAILURE(openWindow(QStringLiteral("A"), QStringLiteral("B")));
        focus(left());
    }
    void TearDown() override
    {
        menu.reset();
        RealSidesWindowFixture::TearDown();
    }
    void windowMade() override
    {
        menu = std::make_unique<MivMainMenu>(controller->window()->menuBar(), controller.get());
    }

    // A key typed into the widget with the focus.
    static void press(QKeyCombination key)
    {
        QWidget* target = QApplication::focusWidget();
        ASSERT_NE(target, nullptr);
        QTest::keyClick(target, key.key(), key.keyboardModifiers());
    }
    void focusRow(MivFilesTabViewController* side, const QString& name)
    {
        MivFilesViewController* panel = side->activePanel();
        const MivFileDataPtr item = row(panel, name);
        ASSERT_TRUE(item);
        table(side)->gotoElement(panel->arrayController()->indexOfDataObject(item));
        ASSERT_TRUE(mivtest::waitUntil([&] { return panel->selectedFile() == item; }));
    }
    static QStringList marked(MivFilesViewController* panel)
    {
        QStringList names;
        for (const MivFileDataPtr& item : panel->resolveSelection())
            names << item->name();
        names.sort();
        return names;
    }
    // The names the panel shows, "..' left out.
    static QStringList shownNames(MivFilesViewController* panel)
    {
        QStringList names;
        for (int i = 0; i < panel->arrayController()->rowCount(); ++i) {
            const MivFileDataPtr item = panel->arrayController()->dataObjectAtIndex(i);
            if (item && !item->isUpFolderData())
                names << item->name();
        }
        names.sort();
        return names;
    }
    QAction* item(const char* name) const { return menu->action(QString::fromLatin1(name)); }

    std::unique_ptr<MivMainMenu> menu;
};

// Every item with a key gets that key from a focused file table whenever its
// command can run: no panel, table or text field takes it first. An item's
// state is judged when its key is pressed, not when its menu last opened.
TEST_F(MenuKeys, EveryKeyReachesItsItemWhileItsCommandCanRun)
{
    QList<QAction*> keyed;
    for (QAction* action : controller->window()->menuBar()->findChildren<QAction*>()) {
        if (!action->shortcut().isEmpty() && action->isVisible() && !action->objectName().isEmpty())
            keyed << action;
    }
    ShortcutCatcher catcher;
    for (QAction* action : keyed)
        action->installEventFilter(&catcher);

    // One tab: the tab keys are greyed, and a key of a greyed item is the
    // panel's. A second tab made elsewhere makes them work at once.
    for (QMenu* list : controller->window()->menuBar()->findChildren<QMenu*>())
        Q_EMIT list->aboutToShow();
    EXPECT_FALSE(item("nextFolderTab:")->isEnabled());
    press(QKeyCombination(Qt::CTRL, Qt::Key_PageDown));
    EXPECT_TRUE(catcher.reached.isEmpty());
    left()->insertNewTab();
    ASSERT_TRUE(mivtest::waitUntil([&] { return left()->numberOfTabs() == 2; }));
    focus(left());
    ASSERT_NO_FATAL_FAILURE(focusRow(left(), QStringLiteral("sub")));

    QStringList tried;
    for (QAction* action : keyed) {
        if (!menu->validateMenuItem(action))
            continue;
        SCOPED_TRACE(action->objectName().toStdString() + " " + action->shortcut().toString().toStdString());
        tried << action->objectName();
        catcher.reached.clear();
        press(action->shortcut()[0]);
        EXPECT_EQ(catcher.reached, QList<QAction*>{action});
        ASSERT_EQ(QApplication::focusWidget(), table(left())) << "the key ran nothing";
    }
    for (const char* name :
         {"selectAll:", "selectNone:", "invertSelection:", "selectGroup:", "unselectGroup:", "selectByExtension:",
          "addNewFolderTab:", "openSelectedInNewFolderTab:", "prevFolderTab:", "nextFolderTab:", "closeCurrentTab:",
          "toggleDualVertical:", "toolbarActionRefresh:", "showSearchPanel:", "terminate:"})
        EXPECT_TRUE(tried.contains(QLatin1String(name))) << name;
}

// The four panel keys the window carries out reach it from a real table.
TEST_F(MenuKeys, FilterDriveListAndHistoryKeysReachTheWindow)
{
    // The filter key focuses the toolbar's field, shown beside the controls.
    ASSERT_TRUE(controller->searchField()->isVisible());
    press(QKeyCombination(Qt::CTRL, Qt::Key_S));
    EXPECT_EQ(QApplication::focusWidget(), controller->searchField());
    // Without the field the side's floating filter opens.
    controller->searchField()->parentWidget()->hide();
    focus(left());
    press(QKeyCombination(Qt::CTRL, Qt::Key_S));
    EXPECT_TRUE(left()->isSearchPanelShown());
    press(QKeyCombination(Qt::NoModifier, Qt::Key_Escape));
    EXPECT_FALSE(left()->isSearchPanelShown());

    // Alt+F1 and Alt+F2 open the drive list of the left and of the right side.
    const std::pair<QKeyCombination, MivFilesTabViewController*> driveKeys[] = {
        {QKeyCombination(Qt::ALT, Qt::Key_F1), left()}, {QKeyCombination(Qt::ALT, Qt::Key_F2), right()}};
    for (const auto& [key, side] : driveKeys) {
        SCOPED_TRACE(side->objectName().toStdString());
        focus(left());
        press(key);
        ASSERT_TRUE(
            mivtest::waitUntil([] { return qobject_cast<QMenu*>(QApplication::activePopupWidget()) != nullptr; }));
        QWidget* popup = QApplication::activePopupWidget();
        EXPECT_EQ(popup->parentWidget(), table(side));
        popup->close();
        ASSERT_TRUE(mivtest::waitUntil([] { return QApplication::activePopupWidget() == nullptr; }));
    }

    // Ctrl+Down opens the command line's history.
    controller->setCommandLineHistory({QStringLiteral("ls")});
    MivContext::context()->setCommandLineVisible(true);
    focus(left());
    press(QKeyCombination(Qt::CTRL, Qt::Key_Down));
    EXPECT_TRUE(mivtest::waitUntil([&] { return controller->commandLineComboField()->view()->isVisible(); }));
    controller->commandLineComboField()->hidePopup();
}

TEST_F(MenuKeys, MarkKeysMarkInTheFocusedPanel)
{
    MivFilesViewController* panel = left()->activePanel();
    const QStringList all{"a.txt", "ab", "b.TXT", "c.md", "sub"};
    press(QKeyCombination(Qt::CTRL, Qt::Key_A));
    EXPECT_TRUE(mivtest::waitUntil([&] { return marked(panel) == all; })) << marked(panel).join(u' ').toStdString();
    press(QKeyCombination(Qt::CTRL | Qt::SHIFT, Qt::Key_A));
    EXPECT_TRUE(mivtest::waitUntil([&] { return marked(panel).isEmpty(); }));

    // The focused row's extension, in any case.
    ASSERT_NO_FATAL_FAILURE(focusRow(left(), QStringLiteral("a.txt")));
    press(QKeyCombination(Qt::CTRL, Qt::Key_E));
    EXPECT_TRUE(mivtest::waitUntil([&] { return marked(panel) == QStringList({"a.txt", "b.TXT"}); }));
    press(QKeyCombination(Qt::CTRL, Qt::Key_I));
    EXPECT_TRUE(mivtest::waitUntil([&] { return marked(panel) == QStringList({"ab", "c.md", "sub"}); }));
    press(QKeyCombination(Qt::CTRL | Qt::SHIFT, Qt::Key_A));

    // By pattern, through the dialog.
    mivtest::PresetAlertResponder responder;
    responder.pressButtonTitled(QStringLiteral("OK"), QStringLiteral("*.md"));
    press(QKeyCombination(Qt::CTRL, Qt::Key_Equal));
    EXPECT_TRUE(mivtest::waitUntil([&] { return marked(panel) == QStringList{"c.md"}; }));
    responder.pressButtonTitled(QStringLiteral("OK"), QStringLiteral("c*"));
    focus(left());
    press(QKeyCombination(Qt::CTRL, Qt::Key_Minus));
    EXPECT_TRUE(mivtest::waitUntil([&] { return marked(panel).isEmpty(); }));
    EXPECT_EQ(responder.unused(), 0);

    // In the command line the marks are greyed and the keys do nothing there.
    MivContext::context()->setCommandLineVisible(true);
    ASSERT_TRUE(mivtest::waitUntil([&] { return controller->commandLineComboField()->isVisible(); }));
    controller->window()->activateWindow();
    controller->commandLineComboField()->setFocus(Qt::MouseFocusReason);
    ASSERT_TRUE(mivtest::waitUntil([&] {
        QWidget* focused = QApplication::focusWidget();
        return focused == controller->commandLineComboField()
               || focused == controller->commandLineComboField()->lineEdit();
    }));
    press(QKeyCombination(Qt::CTRL, Qt::Key_I));
    EXPECT_TRUE(marked(panel).isEmpty());
    Q_EMIT menu->editMenu()->aboutToShow();
    EXPECT_FALSE(item("invertSelection:")->isEnabled());

    // The toolbar's Select control marks in the active panel: all, then none.
    const QList<QAction*> segments = controller->selectMenu()->actions();
    ASSERT_EQ(segments.size(), 5);
    EXPECT_EQ(controller->toolbarControl(QStringLiteral("selectControl"))->menu(), controller->selectMenu());
    EXPECT_TRUE(controller->toolbarControl(QStringLiteral("selectControl"))->isEnabled());
    segments[0]->trigger();
    EXPECT_TRUE(mivtest::waitUntil([&] { return marked(panel) == all; }));
    segments[3]->trigger();
    EXPECT_TRUE(mivtest::waitUntil([&] { return marked(panel).isEmpty(); }));
}

TEST_F(MenuKeys, TabKeysWorkOnTheActiveSide)
{
    // Made before any panel, the menu comes alive with the first one.
    EXPECT_TRUE(mivtest::waitUntil([&] { return menu->tabsMenu()->menuAction()->isEnabled(); }));
    press(QKeyCombination(Qt::CTRL, Qt::Key_T));
    ASSERT_TRUE(mivtest::waitUntil([&] { return left()->numberOfTabs() == 2; }));
    EXPECT_EQ(right()->numberOfTabs(), 1);
    focus(left());
    const int first = left()->indexOfTab(left()->selectedTabViewItem());
    press(QKeyCombination(Qt::CTRL, Qt::Key_PageDown));
    EXPECT_TRUE(mivtest::waitUntil([&] { return left()->indexOfTab(left()->selectedTabViewItem()) == 1 - first; }));
    focus(left());
    press(QKeyCombination(Qt::CTRL, Qt::Key_PageUp));
    EXPECT_TRUE(mivtest::waitUntil([&] { return left()->indexOfTab(left()->selectedTabViewItem()) == first; }));

    // The focused folder in a new first tab.
    focus(left());
    ASSERT_NO_FATAL_FAILURE(focusRow(left(), QStringLiteral("sub")));
    press(QKeyCombination(Qt::CTRL | Qt::SHIFT, Qt::Key_T));
    ASSERT_TRUE(mivtest::waitUntil([&] { return left()->numberOfTabs() == 3; }));
    EXPECT_TRUE(mivtest::waitUntil([&] {
        const auto tab = left()->tabs().value(0);
        const auto panel = tab ? tab->panel() : nullptr;
        return panel && panel->context() && panel->context()->pathKey() == path(QStringLiteral("A/sub"));
    }));

    focus(left());
    press(QKeyCombination(Qt::CTRL, Qt::Key_W));
    EXPECT_TRUE(mivtest::waitUntil([&] { return left()->numberOfTabs() == 2; }));
}

TEST_F(MenuKeys, LayoutRefreshAndQuickFilterKeys)
{
    const auto context = MivContext::context();
    // A vertical divider stands the panels side by side.
    ASSERT_TRUE(context->dualVertical());
    Q_EMIT menu->viewMenu()->aboutToShow();
    EXPECT_EQ(item("toggleDualVertical:")->text(), QStringLiteral("Stack Panels"));
    press(QKeyCombination(Qt::CTRL | Qt::SHIFT, Qt::Key_L));
    EXPECT_FALSE(context->dualVertical());
    Q_EMIT menu->viewMenu()->aboutToShow();
    EXPECT_EQ(item("toggleDualVertical:")->text(), QStringLiteral("Panels Side by Side"));
    focus(left());
    press(QKeyCombination(Qt::CTRL | Qt::SHIFT, Qt::Key_L));
    EXPECT_TRUE(context->dualVertical());

    // The folder is watched too late here: only a refresh shows a new file.
    MivFilesViewController* panel = left()->activePanel();
    {
        QFile file(path(QStringLiteral("A/new.txt")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    focus(left());
    press(QKeyCombination(Qt::CTRL, Qt::Key_R));
    EXPECT_TRUE(mivtest::waitUntil([&] { return lists(panel, QStringLiteral("new.txt")); }));

    // The wildcard mode chosen in the toolbar's field is the floating
    // filter's too: "*b" is a pattern there, not a name with a star.
    QAction* wildcard = nullptr;
    for (QAction* action : controller->searchField()->searchMenu()->actions()) {
        if (action->isCheckable() && action->data().toInt() == 2003)
            wildcard = action;
    }
    ASSERT_TRUE(wildcard);
    controller->searchField()->setSearchCategoryFrom(wildcard);
    focus(left());
    press(QKeyCombination(Qt::CTRL, Qt::Key_F));
    ASSERT_TRUE(left()->isSearchPanelShown());
    press(QKeyCombination(Qt::NoModifier, Qt::Key_Asterisk));
    press(QKeyCombination(Qt::NoModifier, Qt::Key_B));
    EXPECT_TRUE(mivtest::waitUntil([&] {
        return shownNames(panel) == QStringList({"ab", "sub"});
    })) << shownNames(panel).join(u' ').toStdString();
    press(QKeyCombination(Qt::NoModifier, Qt::Key_Escape));
    EXPECT_FALSE(left()->isSearchPanelShown());
    EXPECT_TRUE(mivtest::waitUntil([&] { return shownNames(panel).size() == 6; }));
}

// Go Inside Archive is in the Commands menu with Ctrl+Return and enters the
// focused row's file as an archive by its content (a zip named data.bin).
// Enter on such a file, when no application opens it, names that command.
TEST_F(MenuKeys, GoInsideArchiveEntersAnArchiveByItsContent)
{
    ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("C/in"))));
    QFile inner(path(QStringLiteral("C/in/inner.txt")));
    ASSERT_TRUE(inner.open(QIODevice::WriteOnly));
    inner.write("inner");
    inner.close();
    QProcess bsdtar;
    bsdtar.setWorkingDirectory(path(QStringLiteral("C/in")));
    bsdtar.start(QStringLiteral("bsdtar"), {QStringLiteral("--format"), QStringLiteral("zip"), QStringLiteral("-cf"),
                                            path(QStringLiteral("C/data.bin")), QStringLiteral("inner.txt")});
    ASSERT_TRUE(bsdtar.waitForFinished(60000));
    ASSERT_EQ(bsdtar.exitCode(), 0);
    QFile plain(path(QStringLiteral("C/plain.bin")));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.write("no archive");
    plain.close();

    QAction* inside = item("goInsideArchive:");
    ASSERT_TRUE(inside);
    EXPECT_TRUE(menu->fileCommandsMenu()->actions().contains(inside));
    EXPECT_EQ(inside->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Return));
    EXPECT_TRUE(MivCommandAvailability::isBuilt(QStringLiteral("goInsideArchive:")));

    // Enter finds no application (xdg-open says so): the message names the
    // command for the archive, and only for it.
    QList<plat::Error> shown;
    plat::Mutex shownLock;
    MivErrorPresenter::setPresentationHandler([&](const plat::Error& error) {
        plat::MutexLock lock(shownLock);
        shown.append(error);
    });
    const QString opener = path(QStringLiteral("xdg-open"));
    QFile script(opener);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\nexit 3\n");
    script.close();
    ASSERT_TRUE(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    MivDesktopOpener::setProgram(opener);
    const auto shownCount = [&] {
        plat::MutexLock lock(shownLock);
        return shown.size();
    };
    ASSERT_TRUE(MivDesktopOpener::open(path(QStringLiteral("C/data.bin"))));
    ASSERT_TRUE(mivtest::waitUntil([&] { return shownCount() == 1; }));
    ASSERT_TRUE(MivDesktopOpener::open(path(QStringLiteral("C/plain.bin"))));
    ASSERT_TRUE(mivtest::waitUntil([&] { return shownCount() == 2; }));
    MivDesktopOpener::setProgram(QString());
    MivErrorPresenter::setPresentationHandler({});
    {
        plat::MutexLock lock(shownLock);
        const QString archive = shown[0].localizedDescription();
        EXPECT_TRUE(archive.contains(QLatin1String("No application is set"))) << archive.toStdString();
        EXPECT_TRUE(archive.contains(QLatin1String("Go Inside Archive (Ctrl+Return)"))) << archive.toStdString();
        EXPECT_FALSE(shown[1].localizedDescription().contains(QLatin1String("Go Inside Archive")));
    }

    // The key enters the archive from the focused row.
    ASSERT_NO_FATAL_FAILURE(show(left(), QStringLiteral("C")));
    focus(left());
    ASSERT_NO_FATAL_FAILURE(focusRow(left(), QStringLiteral("data.bin")));
    press(QKeyCombination(Qt::CTRL, Qt::Key_Return));
    EXPECT_TRUE(mivtest::waitUntil([&] { return shownPath(left()).startsWith(QLatin1String("zip:")); }))
        << shownPath(left()).toStdString();
    EXPECT_TRUE(mivtest::waitUntil([&] { return shownNames(left()->activePanel()) == QStringList{"inner.txt"}; }))
        << shownNames(left()->activePanel()).join(u' ').toStdString();
}

} // namespace
