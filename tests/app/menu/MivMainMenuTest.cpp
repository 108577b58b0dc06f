#include "app/menu/MivMainMenu.h"
#include "app/dropbox/DropboxTestSupport.h"
#include "app/dropbox/MivDropboxManagerV2.h"
#include "app/dropbox/MivDropboxTokenStore.h"
#include "app/panel/MivFileSearchField.h"
#include "app/panel/MivFilesTableControlKeys.h"

#include "FileData/Local/MivSystemRoots.h"
#include "app/controls/MivCollapsibleSplitView.h"
#include "app/editor/MivDocumentController.h"
#include "app/editor/MivFileContentController.h"
#include "app/operations/MivAsyncProgressViewController.h"
#include "app/settings/MivContext.h"
#include "app/tabs/MivFilesTabViewController.h"
#include "app/tools/MivToolbarButton.h"
#include "app/window/MivActionBarViewController.h"
#include "app/window/MivActionStatusHolder.h"
#include "app/window/MivCommandAvailability.h"
#include "app/window/MivMainWindow.h"
#include "app/window/MivWinController.h"
#include "platform/KeyCodeAdapter.h"
#include "platform/NotificationBus.h"
#include "platform/Path.h"
#include "platform/SortCriterion.h"
#include "platform/Trash.h"
#include "support/WaitUntil.h"
#include "support/widgets/PresetAlertResponder.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QEventLoop>
#include <QGuiApplication>
#include <QFile>
#include <QHash>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolBar>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

using Key = plat::KeyCodeAdapter;

// A panel stand-in that records the keys it is given.
class KeyRecorder : public QWidget
{
public:
    using QWidget::QWidget;
    QList<int> keys;

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        // The modifier keys' own presses are not commands.
        if (event->key() != Qt::Key_Control && event->key() != Qt::Key_Shift)
            keys << event->key();
    }
};

class MainMenu : public ::testing::Test
{
protected:
    void SetUp() override
    {
        MivContext::resetForTesting();
        QFile::remove(MivContext::pathForContextDataFile());
        MivContext::loadContext();
        // Emptying the trash looks at every mounted volume: here only at
        // the test's own, never at the machine's.
        ASSERT_TRUE(m_proc.isValid());
        m_savedRoots = MivSystemRoots::current();
        MivSystemRoots roots = m_savedRoots;
        roots.procRoot = m_proc.path();
        MivSystemRoots::setCurrent(roots);
        setMountTable({});
        makeMenu();
    }
    void TearDown() override
    {
        m_menu.reset();
        m_window.reset();
        MivSystemRoots::setCurrent(m_savedRoots);
        MivContext::resetForTesting();
    }

    // The mount table the menu reads: a type and a folder per volume.
    void setMountTable(const QList<std::pair<QByteArray, QString>>& volumes)
    {
        QDir().mkpath(m_proc.filePath(QStringLiteral("self")));
        QFile table(m_proc.filePath(QStringLiteral("self/mountinfo")));
        ASSERT_TRUE(table.open(QIODevice::WriteOnly | QIODevice::Truncate));
        int id = 100;
        for (const auto& [type, folder] : volumes)
            table.write(QByteArray::number(id++) + " 1 8:1 / " + plat::Path::toNative(folder) + " rw - " + type + " src rw\n");
    }

    // A fresh window and menu, as a new process makes them.
    void makeMenu()
    {
        m_menu.reset();
        m_window = std::make_unique<QMainWindow>();
        m_menu = std::make_unique<MivMainMenu>(m_window->menuBar(), nullptr);
    }

    // A restart: the settings go through their archive.
    void restart()
    {
        ASSERT_TRUE(MivContext::saveContext());
        m_menu.reset();
        m_window.reset();
        MivContext::resetForTesting();
        MivContext::loadContext();
        makeMenu();
        m_menu->reloadShortcuts();
    }

    QAction* item(const char* name, int tag = 0) const { return m_menu->action(QString::fromLatin1(name), tag); }

    std::unique_ptr<QMainWindow> m_window;
    std::unique_ptr<MivMainMenu> m_menu;
    QTemporaryDir m_proc;
    MivSystemRoots m_savedRoots;
};

TEST_F(MainMenu, ToolsMenuFollowsTheToolList)
{
    m_menu->updateToolsMenu();
    EXPECT_FALSE(m_menu->toolsMenu()->menuAction()->isVisible()) << "no tools, no Tools menu";
    EXPECT_TRUE(m_menu->toolActions().isEmpty());

    MivToolDef first;
    first.name = QStringLiteral("First");
    first.path = QStringLiteral("/bin/true");
    first.shortcut = MivToolShortcut{12, Key::kCommandKeyMask | Key::kShiftKeyMask};
    MivToolDef second = first;
    second.name = QStringLiteral("Second");
    second.shortcut.reset();
    MivContext::context()->setTools({first, second});
    m_menu->updateToolsMenu();
    m_menu->updateToolsMenu();

    EXPECT_TRUE(m_menu->toolsMenu()->menuAction()->isVisible());
    const QList<QAction*> tools = m_menu->toolActions();
    ASSERT_EQ(tools.size(), 2) << "a rebuild replaces the items";
    EXPECT_EQ(tools[0]->text(), QStringLiteral("First"));
    EXPECT_EQ(tools[0]->shortcut(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Q));
    EXPECT_EQ(tools[1]->text(), QStringLiteral("Second"));
    EXPECT_TRUE(tools[1]->shortcut().isEmpty());
    EXPECT_EQ(tools[1]->property("def").value<MivToolDef>(), second);

    MivContext::context()->setTools({});
    m_menu->updateToolsMenu();
    EXPECT_FALSE(m_menu->toolsMenu()->menuAction()->isVisible());
    EXPECT_TRUE(m_menu->toolActions().isEmpty());
}

TEST_F(MainMenu, ViewTitlesFollowTheSettings)
{
    const auto context = MivContext::context();
    context->setCommandLineVisible(true);
    context->setStatusBarVisible(false);
    context->setSideBarVisible(true);
    context->setActionBarVisible(false);
    m_menu->updateViewTitles();
    EXPECT_EQ(item("showHideCommandLine:", 85)->text(), QStringLiteral("Hide Command Line"));
    EXPECT_EQ(item("showHideStatusBar:", 92)->text(), QStringLiteral("Show Status Bar"));
    EXPECT_EQ(item("showHideSideBar:", 91)->text(), QStringLiteral("Hide Side Bar"));
    EXPECT_EQ(item("showHideActionBar:", 95)->text(), QStringLiteral("Show Action Bar"));

    context->setCommandLineVisible(false);
    context->setStatusBarVisible(true);
    Q_EMIT m_menu->viewMenu()->aboutToShow();
    EXPECT_EQ(item("showHideCommandLine:", 85)->text(), QStringLiteral("Show Command Line"));
    EXPECT_EQ(item("showHideStatusBar:", 92)->text(), QStringLiteral("Hide Status Bar"));
}

TEST_F(MainMenu, TicksMirrorTheActivePanel)
{
    m_menu->sortCriterionUpdated(plat::SortCriterion{QStringLiteral("extenssion"), false});
    const auto ticked = [this] {
        QList<int> tags;
        for (QAction* action : m_menu->sortByMenu()->actions()) {
            if (action->isChecked())
                tags << action->data().toInt();
        }
        return tags;
    };
    EXPECT_EQ(ticked(), (QList<int>{1, 202}));
    m_menu->sortCriterionUpdated(plat::SortCriterion{QStringLiteral("sortKey"), true});
    EXPECT_EQ(ticked(), QList<int>{201}) << "an unknown key ticks only the direction";
    m_menu->sortCriterionUpdated(std::nullopt);
    EXPECT_TRUE(ticked().isEmpty());

    m_menu->updateViewState(2);
    for (int tag = 450; tag <= 453; ++tag)
        EXPECT_EQ(item("selectFilesView:", tag)->isChecked(), tag == 452) << tag;

    // Back and Forward go through the window's panel: a menu without a
    // window has nowhere to go.
    EXPECT_FALSE(item("prevAction:", 230)->isEnabled());
    m_menu->setPrevEnabled(true);
    EXPECT_FALSE(item("prevAction:", 230)->isEnabled());
    EXPECT_FALSE(item("nextAction:", 231)->isEnabled());
    EXPECT_FALSE(item("exportSettingsToDropbox:")->isEnabled()) << "no cloud account is linked";
}

// Export and import of the settings are enabled exactly while a cloud
// account is linked, and follow a link and an unlink without the menu
// being opened.
TEST_F(MainMenu, SettingsTransferFollowsTheCloudAccount)
{
    QString why;
    const auto fake = mivtest::DropboxFakeServer::start(&why);
    ASSERT_TRUE(fake) << why.toStdString();
    MivDropboxTokenStore().clear();
    MivDropboxManagerV2& manager = MivDropboxManagerV2::dropBoxManager();
    const auto restore = qScopeGuard([&manager] {
        manager.doUnlink();
        manager.initWithClient(nullptr);
        manager.setUrlOpener({});
        manager.setActivator({});
        MivDropboxTokenStore().clear();
    });
    QList<QUrl> opened;
    manager.setUrlOpener([&opened](const QUrl& url) { opened.append(url); });
    manager.setActivator([] {});
    manager.initWithClient(mivtest::makeDropboxClient(*fake));
    const auto enabled = [this] {
        return QList<bool>{item("exportSettingsToDropbox:")->isEnabled(), item("importSettingsFromDropbox:")->isEnabled()};
    };
    EXPECT_EQ(enabled(), (QList<bool>{false, false}));

    ASSERT_TRUE(manager.doLink());
    ASSERT_EQ(opened.size(), 1);
    ASSERT_TRUE(manager.handleRedirectUrl(mivtest::dropboxBrowserRedirect(opened.first())));
    ASSERT_TRUE(mivtest::waitUntil([&] { return manager.isLinked() && enabled() == QList<bool>{true, true}; }));

    manager.doUnlink();
    ASSERT_TRUE(mivtest::waitUntil([&] { return enabled() == QList<bool>{false, false}; }));
}

TEST_F(MainMenu, PathIdsNameItemsByActionAndTag)
{
    EXPECT_EQ(MivMenuShortcuts::menuItemId(item("changeSortOrder:", 202)),
              QStringLiteral("View>>Sort By>>changeSortOrder:_202"));
    EXPECT_EQ(MivMenuShortcuts::menuItemId(item("prevAction:", 230)), QStringLiteral("Go>>prevAction:_230"));
    EXPECT_EQ(MivMenuShortcuts::menuItemId(nullptr, QStringLiteral("x")), QStringLiteral("x"));
}

// A changed key and a cleared key both survive a restart; a reset gives every
// item the key it was built with, also after the restart.
TEST_F(MainMenu, MenuShortcutsSurviveARestartAndReset)
{
    QAction* preferences = item("showPreferencesDialog:");
    ASSERT_EQ(preferences->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Comma));
    m_menu->shortcuts().updateShortcut(MivToolShortcut{35, Key::kCommandKeyMask | Key::kShiftKeyMask}, preferences);
    m_menu->shortcuts().updateShortcut(std::nullopt, item("prevAction:", 230));
    EXPECT_EQ(preferences->shortcut(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_P));
    EXPECT_TRUE(item("prevAction:", 230)->shortcut().isEmpty());

    restart();
    EXPECT_EQ(item("showPreferencesDialog:")->shortcut(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_P));
    EXPECT_TRUE(item("prevAction:", 230)->shortcut().isEmpty());
    EXPECT_EQ(item("nextAction:", 231)->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_BracketRight)) << "untouched";

    m_menu->shortcuts().resetShortcuts();
    EXPECT_EQ(item("showPreferencesDialog:")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Comma));
    EXPECT_EQ(item("prevAction:", 230)->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_BracketLeft));
    EXPECT_FALSE(MivContext::context()->dict().contains(MivMenuShortcuts::kStoreKey));

    restart();
    EXPECT_EQ(item("showPreferencesDialog:")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Comma));
}

// Ids in the two older forms (titles, action names without tags) apply too.
TEST_F(MainMenu, OlderIdFormsApply)
{
    MivContext::context()->setDictObject(
        QVariantMap{{QStringLiteral("Go>>Forward"), MivMenuShortcuts::encode(MivToolShortcut{3, Key::kCommandKeyMask})},
                    {QStringLiteral("File>>emptyTrash:"), MivMenuShortcuts::nullMarker()}},
        MivMenuShortcuts::kStoreKey);
    m_menu->reloadShortcuts();
    EXPECT_EQ(item("nextAction:", 231)->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_F));
    EXPECT_TRUE(item("emptyTrash:")->shortcut().isEmpty());
}

// Make Alias means nothing here: no item, so no row in the Shortcuts pane;
// a key an older version stored for it is ignored and the keys around it
// still apply.
TEST_F(MainMenu, AKeyStoredForMakeAliasIsIgnored)
{
    EXPECT_FALSE(item("makeNewAlias:"));
    QAction* duplicate = item("duplicate:");
    ASSERT_TRUE(duplicate);
    const QString duplicateId = MivMenuShortcuts::menuItemId(duplicate);
    QString aliasId = duplicateId;
    aliasId.replace(QStringLiteral("duplicate:"), QStringLiteral("makeNewAlias:"));
    MivContext::context()->setDictObject(
        QVariantMap{{aliasId, MivMenuShortcuts::encode(MivToolShortcut{0, Key::kCommandKeyMask})},
                    {duplicateId, MivMenuShortcuts::encode(MivToolShortcut{3, Key::kCommandKeyMask})}},
        MivMenuShortcuts::kStoreKey);
    m_menu->reloadShortcuts();
    EXPECT_EQ(duplicate->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_F));
    for (QAction* each : m_window->menuBar()->findChildren<QAction*>())
        EXPECT_NE(each->text(), QStringLiteral("Make Alias"));
    restart();
    EXPECT_EQ(item("duplicate:")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_F));
}

// An older id without a tag names every item of that action in its menu:
// each one takes the key, and a reset gives each its own key back.
TEST_F(MainMenu, AnIdNamingSeveralItemsIsResetForEach)
{
    QAction* home = item("gotoPathExecuted:", MivMainMenu::PlaceFirst);
    QAction* network = item("gotoPathExecuted:", MivMainMenu::PlaceNetwork);
    ASSERT_EQ(home->shortcut(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_H));
    ASSERT_TRUE(network->shortcut().isEmpty());
    MivContext::context()->setDictObject(
        QVariantMap{{QStringLiteral("Go>>gotoPathExecuted:"),
                     MivMenuShortcuts::encode(MivToolShortcut{103, Key::kCommandKeyMask})}},
        MivMenuShortcuts::kStoreKey);
    m_menu->reloadShortcuts();
    EXPECT_EQ(home->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_F11));
    EXPECT_EQ(network->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_F11));

    m_menu->shortcuts().resetShortcuts();
    EXPECT_EQ(home->shortcut(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_H));
    EXPECT_TRUE(network->shortcut().isEmpty());
}

TEST_F(MainMenu, MenuKeysFireBeforeThePanelSeesThem)
{
    auto* panel = new KeyRecorder(m_window.get());
    m_window->setCentralWidget(panel);
    panel->setFocusPolicy(Qt::StrongFocus);
    m_window->show();
    m_window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(m_window.get()));
    panel->setFocus();
    int homes = 0;
    const plat::NotificationToken token =
        plat::NotificationBus::defaultBus().observe(MivMainMenu::kFilesTableContextNeedChangeNotification, nullptr,
                                                    [&homes](const plat::Notification&) { ++homes; });

    QTest::keyClick(panel, Qt::Key_H, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(homes, 1);
    EXPECT_TRUE(panel->keys.isEmpty());

    QTest::keyClick(panel, Qt::Key_Period, Qt::ControlModifier);
    EXPECT_EQ(panel->keys, QList<int>{Qt::Key_Period}) << "other keys still reach the panel";

    // The key of a disabled item is no menu key: it reaches the panel.
    panel->keys.clear();
    ASSERT_FALSE(MivCommandAvailability::isBuilt("cut:"));
    QSignalSpy commands(m_menu.get(), &MivMainMenu::commandTriggered);
    QTest::keyClick(panel, Qt::Key_X, Qt::ControlModifier);
    EXPECT_EQ(commands.count(), 0);
    EXPECT_EQ(panel->keys, QList<int>{Qt::Key_X});

    // A built item's key is the menu's.
    panel->keys.clear();
    QSignalSpy preferences(m_menu.get(), &MivMainMenu::preferencesRequested);
    QTest::keyClick(panel, Qt::Key_Comma, Qt::ControlModifier);
    EXPECT_EQ(preferences.count(), 1);
    EXPECT_TRUE(panel->keys.isEmpty());
}

// Ctrl+Q ends the application's loop, as closing its last window does: what
// runs after the loop (saving the window and the settings) runs then.
TEST_F(MainMenu, CtrlQQuitsTheApplicationLoop)
{
    auto* panel = new KeyRecorder(m_window.get());
    m_window->setCentralWidget(panel);
    panel->setFocusPolicy(Qt::StrongFocus);
    m_window->show();
    m_window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(m_window.get()));
    panel->setFocus();
    EXPECT_EQ(item("terminate:")->text(), QStringLiteral("Quit"));
    EXPECT_EQ(item("terminate:")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));

    // Quitting closes the windows; the last one closed would post a second
    // quit, which, arriving after the loop, would end every later loop of
    // this test process at once.
    const bool quitOnLastWindow = QGuiApplication::quitOnLastWindowClosed();
    QGuiApplication::setQuitOnLastWindowClosed(false);
    QTimer::singleShot(0, panel, [panel] { QTest::keyClick(panel, Qt::Key_Q, Qt::ControlModifier); });
    // Only a quit that never comes reaches this.
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, qApp, [] { QCoreApplication::exit(7); });
    guard.start(60000);
    EXPECT_EQ(QCoreApplication::exec(), 0);
    EXPECT_TRUE(panel->keys.isEmpty());
    QGuiApplication::setQuitOnLastWindowClosed(quitOnLastWindow);
    QCoreApplication::sendPostedEvents();
    QEventLoop probe;
    QTimer::singleShot(0, &probe, [&probe] { probe.exit(3); });
    EXPECT_EQ(probe.exec(), 3) << "the application's loops run again";
}

// Ctrl+Q quits from the program's other windows (the background operations
// list has no menu of its own for it), except a viewer's, which it closes.
TEST_F(MainMenu, CtrlQQuitsFromTheProgramsOtherWindowsButClosesAViewer)
{
    m_window->show();
    MivAsyncProgressViewController::Installation installation;
    auto* list = qobject_cast<MivAsyncProgressViewController*>(MivContext::context()->progressPopover());
    ASSERT_TRUE(list);
    QTemporaryDir folder;
    const QString text = folder.filePath(QStringLiteral("read.txt"));
    {
        QFile file(text);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("text");
    }
    plat::Error error;
    auto viewer = MivFileContentController::create(plat::Path::toFileQUrl(text), QString(), &error);
    ASSERT_TRUE(viewer);
    MivFileContentController* document = viewer.get();
    MivDocumentController::sharedDocumentController().addDocument(std::move(viewer));

    // In the viewer Ctrl+Q closes the viewer alone.
    m_window->show();
    document->showWindows();
    ASSERT_TRUE(QTest::qWaitForWindowActive(document->window()));
    QTest::keyClick(document->textView(), Qt::Key_Q, Qt::ControlModifier);
    EXPECT_TRUE(
        mivtest::waitUntil([] { return MivDocumentController::sharedDocumentController().documents().isEmpty(); }));
    EXPECT_TRUE(m_window->isVisible());

    const struct
    {
        const char* what;
        std::function<QWidget*()> show;
    } cases[] = {
        {"the background operations", [&] { return list->showPanel(); }},
    };
    const bool quitOnLastWindow = QGuiApplication::quitOnLastWindowClosed();
    QGuiApplication::setQuitOnLastWindowClosed(false);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Quitting closed every window: the main window comes back first.
        m_window->show();
        QWidget* window = c.show();
        ASSERT_TRUE(window);
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
        QWidget* target = window->focusWidget() ? window->focusWidget() : window;
        QTimer::singleShot(0, target, [target] { QTest::keyClick(target, Qt::Key_Q, Qt::ControlModifier); });
        // Only a quit that never comes reaches this.
        QTimer guard;
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, qApp, [] { QCoreApplication::exit(7); });
        guard.start(60000);
        EXPECT_EQ(QCoreApplication::exec(), 0);
    }
    QGuiApplication::setQuitOnLastWindowClosed(quitOnLastWindow);
    MivDocumentController::sharedDocumentController().closeAllDocuments();
    QCoreApplication::sendPostedEvents();
}

// Quitting closes every window first: an edited document is asked about
// and Yes saves it, whichever window Ctrl+Q came from.
TEST_F(MainMenu, QuittingAsksAboutEditedDocuments)
{
    QTemporaryDir folder;
    const QString text = folder.filePath(QStringLiteral("notes.txt"));
    {
        QFile file(text);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("old");
    }
    plat::Error error;
    auto editor = MivFileContentController::create(plat::Path::toFileQUrl(text), QString(), &error);
    ASSERT_TRUE(editor);
    editor->setViewEditable(true);
    MivFileContentController* document = editor.get();
    MivDocumentController::sharedDocumentController().addDocument(std::move(editor));
    document->showWindows();
    document->textView()->selectAll();
    document->textView()->insertPlainText(QStringLiteral("new"));
    ASSERT_TRUE(document->isDocumentEdited());

    mivtest::PresetAlertResponder responder;
    responder.pressButton(0);
    const bool quitOnLastWindow = QGuiApplication::quitOnLastWindowClosed();
    QGuiApplication::setQuitOnLastWindowClosed(false);
    QTimer::singleShot(0, qApp, [this] { item("terminate:")->trigger(); });
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, qApp, [] { QCoreApplication::exit(7); });
    guard.start(60000);
    EXPECT_EQ(QCoreApplication::exec(), 0);
    QGuiApplication::setQuitOnLastWindowClosed(quitOnLastWindow);
    EXPECT_EQ(responder.seen().size(), 1u);
    QFile saved(text);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), QByteArray("new"));
    EXPECT_TRUE(
        mivtest::waitUntil([] { return MivDocumentController::sharedDocumentController().documents().isEmpty(); }));
}

TEST_F(MainMenu, EmptyTrashAsksFirst)
{
    // On the home trash's volume, so the entry goes to the home trash.
    const QString file = qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/menu-trash-probe");
    // The settings no longer live there, so nothing else may have made it.
    ASSERT_TRUE(QDir().mkpath(qEnvironmentVariable("XDG_DATA_HOME")));
    {
        QFile probe(file);
        ASSERT_TRUE(probe.open(QIODevice::WriteOnly));
    }
    plat::Error error;
    const QString trashed = plat::Trash::moveToTrash(file, &error);
    ASSERT_FALSE(trashed.isEmpty()) << error.description().toStdString();

    mivtest::PresetAlertResponder responder;
    responder.pressButton(1); // false
    m_menu->emptyTrash();
    EXPECT_TRUE(QFile::exists(trashed));
    ASSERT_EQ(responder.seen().size(), 1u);
    EXPECT_TRUE(responder.seen().front().texts.contains(QStringLiteral("Do you really want to empty trash ?")));

    responder.pressButton(0); // true
    QSignalSpy emptied(m_menu.get(), &MivMainMenu::trashEmptied);
    item("emptyTrash:")->trigger();
    ASSERT_TRUE(emptied.wait(20000));
    EXPECT_TRUE(emptied.front().front().toBool());
    EXPECT_FALSE(QFile::exists(trashed));
    const QString trash = plat::Trash::homeTrashFolder();
    EXPECT_TRUE(QDir(trash + QStringLiteral("/files")).isEmpty());
    EXPECT_TRUE(QDir(trash + QStringLiteral("/info")).isEmpty());
    EXPECT_EQ(responder.unused(), 0);
}

// Yes empties the user's trash on every volume of the mount table, network
// volumes too; kernel file systems are not looked into.
TEST_F(MainMenu, EmptyTrashReachesEveryVolume)
{
    QTemporaryDir volumes;
    ASSERT_TRUE(volumes.isValid());
    const QString uid = QString::number(::geteuid());
    const auto trashOf = [&](const char* name) {
        const QString trash = volumes.filePath(QString::fromLatin1(name)) + QStringLiteral("/.Trash-") + uid;
        for (const char* part : {"/files/entry", "/info/entry.trashinfo"}) {
            QDir().mkpath(QFileInfo(trash + QLatin1String(part)).path());
            QFile file(trash + QLatin1String(part));
            EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        }
        return trash;
    };
    const QString disk = trashOf("disk");
    const QString memory = trashOf("memory");
    const QString network = trashOf("network");
    const QString kernel = trashOf("kernel");
    setMountTable({{"nfs4", volumes.filePath(QStringLiteral("network"))},
                   {"ext4", volumes.filePath(QStringLiteral("disk"))},
                   {"proc", volumes.filePath(QStringLiteral("kernel"))},
                   {"tmpfs", volumes.filePath(QStringLiteral("memory"))}});

    mivtest::PresetAlertResponder responder;
    responder.pressButton(0); // true
    QSignalSpy emptied(m_menu.get(), &MivMainMenu::trashEmptied);
    item("emptyTrash:")->trigger();
    ASSERT_TRUE(emptied.wait(20000));
    EXPECT_TRUE(emptied.front().front().toBool());
    for (const QString& trash : {disk, memory, network}) {
        EXPECT_TRUE(QDir(trash + QStringLiteral("/files")).isEmpty()) << trash.toStdString();
        EXPECT_TRUE(QDir(trash + QStringLiteral("/info")).isEmpty()) << trash.toStdString();
    }
    EXPECT_TRUE(QFile::exists(kernel + QStringLiteral("/files/entry")));
}

// A side without tabs: the tool buttons need the window, not its folders.
class EmptySide : public MivFilesTabViewController
{
public:
    using MivFilesTabViewController::MivFilesTabViewController;
    void didBuildControls() override {}
};

class ToolButtons : public MainMenu
{
protected:
    void SetUp() override
    {
        MainMenu::SetUp();
        ASSERT_TRUE(m_dir.isValid());
        MivCollapsibleSplitView::setAnimationsEnabled(false);
        m_controller = std::make_unique<MivWinController>([](QWidget* parent) { return new EmptySide(parent); });
        m_toolMenu = std::make_unique<MivMainMenu>(m_controller->window()->menuBar(), m_controller.get());
    }
    void TearDown() override
    {
        m_toolMenu.reset();
        m_controller.reset();
        MivCollapsibleSplitView::setAnimationsEnabled(true);
        MainMenu::TearDown();
    }

    // A tool that appends its mark to the run log.
    MivToolDef marker(const QString& name, const QString& mark) const
    {
        MivToolDef def;
        def.name = name;
        def.path = QStringLiteral("/bin/sh");
        def.runAsOption = 1;
        def.params = QList<MivToolParamDef>{{QStringLiteral("-c")},
                                            {QStringLiteral("echo %1 >> '%2'").arg(mark, runLog())}};
        return def;
    }
    QString runLog() const { return m_dir.filePath(QStringLiteral("runs")); }
    QByteArray runs() const
    {
        QFile file(runLog());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    QList<MivToolbarButton*> buttons() const
    {
        QList<MivToolbarButton*> found;
        for (QAction* action : m_controller->mainToolbar()->actions()) {
            if (auto* button = qobject_cast<MivToolbarButton*>(action))
                found << button;
        }
        return found;
    }

    QTemporaryDir m_dir;
    std::unique_ptr<MivWinController> m_controller;
    std::unique_ptr<MivMainMenu> m_toolMenu;
};

// The buttons follow the tool list, one per tool in order (two tools of one
// name keep their own), and each runs its own tool as its menu item does.
TEST_F(ToolButtons, FollowTheToolListAndRunTheirTool)
{
    m_toolMenu->updateToolsMenu();
    EXPECT_TRUE(buttons().isEmpty()) << "no tools, no buttons";

    MivContext::context()->setTools(
        {marker(QStringLiteral("Same"), QStringLiteral("first")), marker(QStringLiteral("Other"), QStringLiteral("other")),
         marker(QStringLiteral("Same"), QStringLiteral("second"))});
    m_toolMenu->updateToolsMenu();
    m_toolMenu->updateToolsMenu();
    QList<MivToolbarButton*> shown = buttons();
    ASSERT_EQ(shown.size(), 3) << "a rebuild replaces the buttons";
    EXPECT_EQ(m_controller->toolbarAllowedItemIdentifiers(), (QStringList{"Same", "Other", "Same"}));
    EXPECT_EQ(shown[1]->text(), QStringLiteral("Other"));
    EXPECT_EQ(shown[1]->toolTip(), QStringLiteral("Other"));
    EXPECT_EQ(m_controller->toolbarItemForIdentifier(QStringLiteral("Same")), shown[0]);

    shown[2]->trigger();
    ASSERT_TRUE(mivtest::waitUntil([&] { return runs() == "second\n"; })) << runs().toStdString();
    shown[0]->trigger();
    ASSERT_TRUE(mivtest::waitUntil([&] { return runs() == "second\nfirst\n"; })) << runs().toStdString();

    MivContext::context()->setTools({marker(QStringLiteral("Other"), QStringLiteral("other"))});
    m_toolMenu->updateToolsMenu();
    shown = buttons();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0]->def(), marker(QStringLiteral("Other"), QStringLiteral("other")));

    MivContext::context()->setTools({});
    m_toolMenu->updateToolsMenu();
    EXPECT_TRUE(buttons().isEmpty());
    EXPECT_TRUE(m_controller->toolbarAllowedItemIdentifiers().isEmpty());
    EXPECT_EQ(m_controller->toolbarItemForIdentifier(QStringLiteral("Other")), nullptr);
}

TEST_F(ToolButtons, FloatingItemFollowsTheWindowLevel)
{
    QAction* floating = m_toolMenu->action(QStringLiteral("setFloating:"));
    ASSERT_NE(floating, nullptr);
    floating->setChecked(true);
    m_toolMenu->updateFloatingMenu();
    EXPECT_FALSE(floating->isChecked());
    m_controller->window()->setWindowFlag(Qt::WindowStaysOnTopHint, true);
    m_toolMenu->updateFloatingMenu();
    EXPECT_TRUE(floating->isChecked());
}

// Every item of the menu and every control of the toolbar is enabled exactly
// when its command is built: nothing reachable is enabled and does nothing.
// The lists name what works today; a change that builds a command adds it to
// MivCommandAvailability and here.
TEST_F(ToolButtons, OnlyBuiltCommandsAreEnabled)
{
    MivContext::context()->setTools({marker(QStringLiteral("Tool"), QStringLiteral("tool"))});
    m_toolMenu->updateToolsMenu();
    // The action state belongs to the process: taken from this window, not
    // from whatever window an earlier test left it with.
    // The flags are set first and told last (activeTableChanged notifies):
    // the toolbar follows the holder's notice, not its flags.
    MivActionStatusHolder& holder = MivActionStatusHolder::sharedInstance();
    holder.updateHighlightActionsState(nullptr);
    holder.updateSelectionState();
    holder.activeTableChanged();
    const QSet<QString> builtMenuItems = {"terminate:", "emptyTrash:", "showFlatFilesStructure:", "showHiddenFiles:",
                                          "gotoPathExecuted:", "toolsMenuSelected:", "showOperationsPanel:", "showFtpTranscript:",
                                          "showHideCommandLine:", "showHideDriveBar:", "showHidePathBar:", "showHideTabBar:",
                                          "showHideStatusBar:", "showHideActionBar:", "setFloating:", "showHideInfo:", "showHideSideBar:", "quickViewPanel:", "quickLookPreview:",
                                          "toggleDualVertical:", "showPreferencesDialog:",
                                          "compareByContent:"};
    const QSet<QString> builtControls = {"connectControl", "dualSingleControl", "hiddenControl", "infoControl", "sidebarControl"};
    // Commands the window carries out on the active panel.
    const QSet<QString> windowCommands = {
        "prevAction:", "nextAction:", "copy:", "paste:", "duplicate:", "compareDirs:", "changeModDate:", "multiRename:",
        "permissions:", "openTerminal:", "calculateFolderSize:", "calculateAllFoldersSizes:", "changeTableSorting:",
        "changeSortOrder:", "showSelectedFiles:", "swapPanels:", "viewInOposite:", "goToFolder:", "showEditPathPanel:",
        "copyPathToClipboard:", "copyNameToClipboard:", "shareSelectedFiles:", "showFinderInfo:", "revealInFinder:",
        "selectFilesView:", "toolbarActionRefresh:", "showSearchPanel:", "addNewFolderTab:",
        "openSelectedInNewFolderTab:", "prevFolderTab:", "nextFolderTab:", "closeCurrentTab:", "closeOtherTabs:",
        "closeAllTabs:",
        // The marks need a file view with the focus.
        "selectAll:", "selectNone:", "invertSelection:", "selectGroup:", "unselectGroup:", "selectByExtension:",
        // Go Inside Archive too: it enters the focused view's row.
        "goInsideArchive:",
        "splitFile:", "combineFiles:", "calculateChecksum:", "verifyChecksum:", "searchFiles:",
        // The active panel's Subversion commands.
        "svnDelete:", "svnCleanUp:", "svnReleaseLock:", "svnCommitFiles:", "svnAddFiles:", "svnRevert:", "svnGetLock:",
        "svnGetInfo:", "svnUpdate:", "svnCheckout:", "svnShowLog:"};
    // Commands reached by a key in a file panel (its key table, its Shift
    // and Tab handling); MenuKeys and the panel key tests press them.
    const QSet<QString> panelKeys = {
        FilesTableControlKeyEnter,       FilesTableControlKeyInside,      FilesTableControlKeyOpenFolder,
        FilesTableControlKeyOpenWith,    FilesTableControlKeySelect,      FilesTableControlKeySelectAndGo,
        FilesTableControlKeyUpFolder,    FilesTableControlKeyHiddenFiles, FilesTableControlKeyOpenInTarget,
        FilesTableControlKeyChangeFocus, DeleteFilesTableControlKey,      FilesTableControlKeyShiftDown,
        FilesTableControlKeyShiftUp,     ksFilesTableControlKeyHotlist,   ksFilesTableControlKeyHistory,
        FilterFilesTableControlKey,      LeftFilesTableControlKey,        RightFilesTableControlKey,
        CommandlineControlKeyShowHistory};
    // Menu items that must carry a key of their own.
    const QSet<QString> keyedItems = {"terminate:",
                                      "emptyTrash:",
                                      "prevAction:",
                                      "nextAction:",
                                      "copy:",
                                      "paste:",
                                      "selectAll:",
                                      "selectNone:",
                                      "invertSelection:",
                                      "selectGroup:",
                                      "unselectGroup:",
                                      "selectByExtension:",
                                      "goInsideArchive:",
                                      "addNewFolderTab:",
                                      "openSelectedInNewFolderTab:",
                                      "prevFolderTab:",
                                      "nextFolderTab:",
                                      "closeCurrentTab:",
                                      "toggleDualVertical:",
                                      "toolbarActionRefresh:",
                                      "showSearchPanel:",
                                      "multiRename:",
                                      "permissions:",
                                      "showPreferencesDialog:",
                                      "splitFile:",
                                      "combineFiles:",
                                      "compareByContent:",
                                      "calculateChecksum:",
                                      "verifyChecksum:",
                                      "searchFiles:"};

    QSet<QString> enabledItems;
    QHash<QString, QAction*> items;
    QList<QAction*> shown;
    int walked = 0;
    const std::function<void(QMenu*)> walk = [&](QMenu* menu) {
        // Validation runs whenever a menu opens.
        Q_EMIT menu->aboutToShow();
        for (QAction* action : menu->actions()) {
            if (action->isSeparator())
                continue;
            if (action->menu()) {
                EXPECT_EQ(action->isEnabled(), m_toolMenu->validateMenuItem(action)) << "a submenu with nothing to do is disabled";
                walk(action->menu());
                continue;
            }
            // A place whose folder is missing is not shown, nor reachable.
            if (!action->isVisible())
                continue;
            ++walked;
            const QString name = action->objectName();
            items.insert(name, action);
            shown << action;
            SCOPED_TRACE(name.toStdString() + " " + action->text().toStdString());
            EXPECT_EQ(action->isEnabled(), m_toolMenu->validateMenuItem(action));
            // A built file command is enabled while it is possible; the
            // window's own commands need a panel (none is shown here).
            const bool fileCommand = MivActionBarViewController::command(name) != nullptr;
            const bool needsPanel = fileCommand || windowCommands.contains(name);
            // The settings' transfer needs a linked cloud account (none is
            // linked here).
            const bool needsAccount = name == QLatin1String("exportSettingsToDropbox:")
                                      || name == QLatin1String("importSettingsFromDropbox:");
            EXPECT_EQ(action->isEnabled(), MivCommandAvailability::isBuilt(name) && !needsPanel && !needsAccount)
                << "built: "
                << MivCommandAvailability::isBuilt(name);
            if (action->isEnabled())
                enabledItems.insert(name);
        }
    };
    for (QAction* top : m_controller->window()->menuBar()->actions())
        walk(top->menu());
    EXPECT_GT(walked, 30);
    EXPECT_EQ(enabledItems, builtMenuItems);

    // Every built command is reached: by a menu item, a toolbar control, one
    // of the window's fields or a panel key. A name on the list that nothing
    // reaches is a command the user cannot run.
    for (const QString& name : MivCommandAvailability::builtCommands()) {
        SCOPED_TRACE(name.toStdString());
        const bool reached = items.contains(name) || m_controller->toolbarControl(name)
                             || m_controller->window()->findChild<QWidget*>(name)
                             || panelKeys.contains(name)
                             // A click on the focused row's name, and the Rename command.
                             || (name == QLatin1String("renameInPlace") && items.contains(QStringLiteral("rename:")))
                             // The context menu of a remote row.
                             || name == QLatin1String("copyURLToClipboard:")
                             // The GIT submenu of a panel's context menu.
                             || name == QLatin1String("gitAddFiles:")
                             // The context menu of a row in the cloud account's folder.
                             || name == QLatin1String("createShareDropboxLink:")
                             || name == QLatin1String("shareFolder:") || name == QLatin1String("viewOnDropbox:")
                             || name == QLatin1String("viewPreviousVersions:")
                             // A panel's favourites menu and a side's drives menu.
                             || name == QLatin1String("configFavMenuClicked:")
                             || name == QLatin1String("unmountMenuAction");
        EXPECT_TRUE(reached);
    }
    for (const QString& name : panelKeys)
        EXPECT_TRUE(MivCommandAvailability::isBuilt(name)) << name.toStdString();
    for (const QString& name : keyedItems)
        EXPECT_TRUE(items.value(name) && !items.value(name)->shortcut().isEmpty())
            << name.toStdString() << " has no key";
    // One item per key.
    QHash<QKeySequence, QString> keys;
    for (const QAction* action : shown) {
        const QKeySequence key = action->shortcut();
        if (key.isEmpty())
            continue;
        EXPECT_FALSE(keys.contains(key)) << key.toString().toStdString() << ": " << keys.value(key).toStdString()
                                         << " and " << action->objectName().toStdString();
        keys.insert(key, action->objectName());
    }
    EXPECT_FALSE(m_toolMenu->sortByMenu()->menuAction()->isEnabled()) << "sorting needs a panel";

    // A dead item enabled by mistake is disabled again when its menu opens.
    QAction* cut = m_toolMenu->action(QStringLiteral("cut:"));
    ASSERT_TRUE(cut);
    cut->setEnabled(true);
    QMenu* editMenu = nullptr;
    for (QAction* top : m_controller->window()->menuBar()->actions()) {
        if (top->menu() && top->menu()->actions().contains(cut))
            editMenu = top->menu();
    }
    ASSERT_TRUE(editMenu);
    Q_EMIT editMenu->aboutToShow();
    EXPECT_FALSE(cut->isEnabled());

    QSet<QString> enabledControls;
    int controls = 0;
    for (QAction* action : m_controller->mainToolbar()->actions()) {
        if (action->isSeparator() || qobject_cast<MivToolbarButton*>(action) || action->objectName().isEmpty())
            continue;
        ++controls;
        const QString name = action->objectName();
        SCOPED_TRACE(name.toStdString());
        EXPECT_EQ(action->isEnabled(), m_controller->validateToolbarControl(name, nullptr));
        if (!MivCommandAvailability::isBuilt(name)) {
            EXPECT_FALSE(action->isEnabled());
        }
        if (action->isEnabled())
            enabledControls.insert(name);
    }
    EXPECT_EQ(controls, 24);
    EXPECT_EQ(enabledControls, builtControls);
    for (MivToolbarButton* button : buttons())
        EXPECT_TRUE(button->isEnabled()) << "a user's tool runs";
    EXPECT_TRUE(m_controller->searchField()->isEnabled()) << "the filter field filters the last active panel";
    EXPECT_TRUE(m_controller->commandLineComboField()->isEnabled()) << "the command line runs commands";
}

} // namespace
