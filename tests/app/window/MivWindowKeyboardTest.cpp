#include "RealSidesWindowFixture.h"

#include "FileData/MivFileDataOpener.h"
#include "app/archives/IMivArchivePlugin.h"
#include "app/editor/MivCompareTextView.h"
#include "app/editor/MivDocumentController.h"
#include "app/editor/MivFileContentController.h"
#include "app/editor/MivFilesCompareWindowController.h"
#include "app/editor/MivTextView.h"
#include "app/menu/MivMainMenu.h"
#include "app/operations/MivFileOperationData.h"
#include "app/operations/MivOperationsController.h"
#include "app/panel/MivFilesTableControlKeys.h"
#include "app/panel/MivFilesTableNotifications.h"
#include "app/window/MivActionBarViewController.h"
#include "app/window/MivActionStatusHolder.h"
#include "platform/NotificationBus.h"
#include "platform/Path.h"

#include <QAction>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFile>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QTest>

#include <vector>

#include <sys/stat.h>
#include <zip.h>

namespace {

using mivtest::waitUntil;

QAction* itemTitled(const QMenu* menu, const QString& title)
{
    for (QAction* item : menu->actions()) {
        if (item->text() == title)
            return item;
    }
    return nullptr;
}

// The main window as a keyboard user meets it: its menu, real sides, the
// operations engine's requests recorded and the archive plug-ins asked as
// the program asks them. The left side lists A (a.txt, b.txt, x.zip), the
// right one B (other.txt).
class KeyboardWindow : public mivtest::RealSidesWindowFixture
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(RealSidesWindowFixture::SetUp());
        for (const char* name : {"A", "B"})
            ASSERT_TRUE(QDir().mkpath(path(QString::fromLatin1(name))));
        const std::pair<const char*, const char*> files[] = {
            {"A/a.txt", "one\n"}, {"A/b.txt", "two\n"}, {"A/x.zip", ""}, {"B/other.txt", "other\n"}};
        for (const auto& [name, text] : files) {
            QFile file(path(QString::fromLatin1(name)));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(text);
        }
        MivOperationsController::setRecorder(
            [this](const MivOperationsController::Execution& execution) { executions.push_back(execution); });
        // As the program asks: every item by its name, a few by their content.
        MivActionStatusHolder::setArchivePluginResolver([](const MivFileDataPtr& item) {
            const auto context = MivContext::context();
            return context ? context->resolveArchivePlugin(item, MivContext::ArchiveRecognition::ByName) : nullptr;
        });
        MivActionStatusHolder::setArchiveContentCheck([](const QList<MivFileDataPtr>& items) {
            const auto context = MivContext::context();
            return context && context->holdsArchiveByContent(items);
        });
        ASSERT_NO_FATAL_FAILURE(openWindow(QStringLiteral("A"), QStringLiteral("B")));
        // The action state reads the panels through the window.
        MivContext::context()->setFileOperationContext(controller);
        focus(left());
    }
    void TearDown() override
    {
        if (QWidget* popup = QApplication::activePopupWidget())
            popup->close();
        MivDocumentController::sharedDocumentController().closeAllDocuments();
        menu.reset();
        MivOperationsController::setRecorder({});
        MivActionStatusHolder::setArchivePluginResolver({});
        MivActionStatusHolder::setArchiveContentCheck({});
        RealSidesWindowFixture::TearDown();
    }
    void windowMade() override
    {
        menu = std::make_unique<MivMainMenu>(controller->window()->menuBar(), controller.get());
    }

    MivFilesViewController* panel() const { return left()->activePanel(); }
    static void press(QKeyCombination key)
    {
        QWidget* target = QApplication::focusWidget();
        ASSERT_NE(target, nullptr);
        QTest::keyClick(target, key.key(), key.keyboardModifiers());
    }
    void focusRow(const QString& name)
    {
        const MivFileDataPtr item = row(panel(), name);
        ASSERT_TRUE(item) << name.toStdString();
        table(left())->gotoElement(panel()->arrayController()->indexOfDataObject(item));
        ASSERT_TRUE(waitUntil([&] { return panel()->selectedFile() == item; }));
    }
    // Puts the cursor on ".." and waits until the panel has told of it (it
    // tells of a cursor that has rested), so that the action state knows
    // nothing can be copied or viewed.
    void restOnParentRow()
    {
        const MivFileDataPtr up = panel()->arrayController()->dataObjectAtIndex(0);
        ASSERT_TRUE(up && up->isUpFolderData());
        bool told = false;
        plat::NotificationToken token = plat::NotificationBus::defaultBus().observe(
            QString::fromLatin1(ksFilesTableSelectionChanged), nullptr, [&](const plat::Notification& notice) {
                if (notice.userInfo.value(QStringLiteral("context")).value<MivFileDataPtr>() == up)
                    told = true;
            });
        table(left())->gotoElement(1);
        table(left())->gotoElement(0);
        ASSERT_TRUE(waitUntil([&] { return told; }));
        const MivActionStatusHolder& holder = MivActionStatusHolder::sharedInstance();
        ASSERT_TRUE(waitUntil([&] { return !holder.copyEnabled() && !holder.viewEnabled() && !holder.editEnabled(); }));
    }
    // The key presses arrive together, as from a fast typist: all are
    // handled in one turn of the event loop.
    void postKeys(const QList<QKeyCombination>& keys)
    {
        for (const QKeyCombination& key : keys) {
            for (const QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease})
                QCoreApplication::postEvent(table(left()), new QKeyEvent(type, key.key(), key.keyboardModifiers()));
        }
    }
    static QMenu* shownMenu()
    {
        QMenu* shown = nullptr;
        waitUntil([&] { return (shown = qobject_cast<QMenu*>(QApplication::activePopupWidget())) != nullptr; },
                  std::chrono::seconds(5));
        return shown;
    }
    static void closePopup()
    {
        if (QWidget* popup = QApplication::activePopupWidget())
            popup->close();
        ASSERT_TRUE(waitUntil([] { return QApplication::activePopupWidget() == nullptr; }));
    }

    std::unique_ptr<MivMainMenu> menu;
    std::vector<MivOperationsController::Execution> executions;
};

// A command key pressed right after the cursor left ".." acts on the row
// the cursor moved to, though the panel tells of the move only once the
// cursor rests.
TEST_F(KeyboardWindow, CommandKeysRightAfterLeavingTheParentRowActOnTheNewRow)
{
    const QString first = path(QStringLiteral("A/a.txt"));
    auto& documents = MivDocumentController::sharedDocumentController();
    // Copy goes to the engine; view and edit open the file.
    for (const Qt::Key key : {Qt::Key_F5, Qt::Key_F3, Qt::Key_F4}) {
        SCOPED_TRACE(QKeySequence(key).toString().toStdString());
        documents.closeAllDocuments();
        executions.clear();
        ASSERT_NO_FATAL_FAILURE(focus(left()));
        ASSERT_NO_FATAL_FAILURE(restOnParentRow());
        postKeys({QKeyCombination(Qt::Key_Down), QKeyCombination(key)});
        if (key == Qt::Key_F5) {
            EXPECT_TRUE(waitUntil([&] { return !executions.empty(); })) << "the key was dropped";
            if (executions.size() != 1)
                continue;
            const auto& run = executions.front();
            EXPECT_EQ(run.record->operation(), MivOperationsController::Copy);
            ASSERT_EQ(run.record->source().size(), 1);
            EXPECT_EQ(run.record->source().front()->pathKey(), first);
            EXPECT_EQ(run.record->dest()->pathKey(), path(QStringLiteral("B")));
            continue;
        }
        EXPECT_TRUE(waitUntil([&] { return documents.documents().size() == 1; })) << "the key was dropped";
        if (documents.documents().size() != 1)
            continue;
        MivFileContentController* document = documents.documents().first();
        EXPECT_EQ(document->fileURL(), plat::Path::toFileQUrl(first));
        EXPECT_EQ(document->viewEditable(), key == Qt::Key_F4);
        EXPECT_TRUE(executions.empty());
    }
}

// Escape closes a main menu and gives the keyboard back to the panel that
// had it: the next Down moves its cursor.
TEST_F(KeyboardWindow, EscapeClosingAMainMenuGivesTheFocusBackToThePanel)
{
    ASSERT_NO_FATAL_FAILURE(focusRow(QStringLiteral("a.txt")));
    MivMainWindow* window = controller->window();
    QMenuBar* bar = window->menuBar();
    const QString expected[] = {QStringLiteral("b.txt"), QStringLiteral("x.zip")};
    const QMenu* menus[] = {menu->fileCommandsMenu(), menu->viewMenu()};
    for (int i = 0; i < 2; ++i) {
        QMenu* list = const_cast<QMenu*>(menus[i]);
        SCOPED_TRACE(list->title().toStdString());
        bar->setActiveAction(list->menuAction());
        ASSERT_EQ(shownMenu(), list);
        QTest::keyClick(list, Qt::Key_Escape);
        ASSERT_TRUE(waitUntil([] { return QApplication::activePopupWidget() == nullptr; }));
        // The offscreen platform leaves the closed menu's window active; a
        // desktop gives the activation back to the main window at once.
        EXPECT_TRUE(waitUntil([&] { return window->focusWidget() == table(left()); }, std::chrono::seconds(5)))
            << "the window's focus is on "
            << (window->focusWidget() ? window->focusWidget()->metaObject()->className() : "nothing");
        window->activateWindow();
        ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == window; }));
        ASSERT_EQ(QApplication::focusWidget(), table(left()));
        press(QKeyCombination(Qt::Key_Down));
        EXPECT_TRUE(waitUntil([&] {
            const MivFileDataPtr focused = panel()->selectedFile();
            return focused && focused->name() == expected[i];
        }));
    }
}

// Compare with two files marked in the active panel compares those two, the
// first marked on the left, whatever the other panel shows.
TEST_F(KeyboardWindow, CompareTakesTheTwoFilesMarkedInTheActivePanel)
{
    focus(right());
    table(right())->gotoElement(1);
    ASSERT_TRUE(waitUntil([&] {
        const MivFileDataPtr focused = right()->activePanel()->selectedFile();
        return focused && focused->name() == QLatin1String("other.txt");
    }));
    focus(left());
    ASSERT_NO_FATAL_FAILURE(focusRow(QStringLiteral("a.txt")));
    press(QKeyCombination(Qt::Key_Insert));
    press(QKeyCombination(Qt::Key_Insert));
    ASSERT_EQ(panel()->resolveSelection().size(), 2);

    press(QKeyCombination(Qt::CTRL | Qt::ALT, Qt::Key_C));
    ASSERT_TRUE(waitUntil([&] {
        return controller->compareController() && controller->compareController()->isWindowLoaded()
               && controller->compareController()->window()->isVisible();
    }));
    MivFilesCompareWindowController* window = controller->compareController();
    EXPECT_EQ(window->leftURL(), plat::Path::toFileQUrl(path(QStringLiteral("A/a.txt"))));
    EXPECT_EQ(window->rightURL(), plat::Path::toFileQUrl(path(QStringLiteral("A/b.txt"))));
    QTest::keyClick(window->leftTextView(), Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return !controller->compareController(); }));
}

// The context menu's Compress and Uncompress are enabled between local
// panels and pack or unpack the selection in this panel's folder.
TEST_F(KeyboardWindow, ContextMenuPacksAndUnpacksHere)
{
    struct Case
    {
        const char* row;
        const char* title;
        qint32 kind;
    };
    const Case cases[] = {
        {"a.txt", "Compress ...", MivOperationsController::Compress},
        {"x.zip", "Uncompress ...", MivOperationsController::Decompress},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        executions.clear();
        focus(left());
        ASSERT_NO_FATAL_FAILURE(focusRow(QString::fromLatin1(c.row)));
        const int at = panel()->arrayController()->indexOfDataObject(panel()->selectedFile());
        const QRect rect = table(left())->visualRect(table(left())->model()->index(at, 0));
        Q_EMIT table(left())->customContextMenuRequested(rect.center());
        QMenu* shown = shownMenu();
        ASSERT_TRUE(shown);
        QAction* item = itemTitled(shown, QString::fromLatin1(c.title));
        ASSERT_TRUE(item);
        EXPECT_TRUE(item->isEnabled());
        item->trigger();
        closePopup();
        ASSERT_EQ(executions.size(), 1u);
        const auto& run = executions.front();
        EXPECT_EQ(run.record->operation(), c.kind);
        ASSERT_EQ(run.record->source().size(), 1);
        EXPECT_EQ(run.record->source().front()->pathKey(), path(QStringLiteral("A/%1").arg(QLatin1String(c.row))));
        EXPECT_EQ(run.record->dest()->pathKey(), path(QStringLiteral("A")));
    }
}

// The Tabs menu closes the active side's other tabs, or all of them; with
// one tab both are greyed.
TEST_F(KeyboardWindow, TabsMenuClosesTheOtherTabsOrAll)
{
    QAction* others = menu->action(QStringLiteral("closeOtherTabs:"));
    QAction* all = menu->action(QStringLiteral("closeAllTabs:"));
    ASSERT_TRUE(others && all);
    EXPECT_TRUE(menu->tabsMenu()->actions().contains(others));
    EXPECT_TRUE(menu->tabsMenu()->actions().contains(all));
    EXPECT_EQ(others->text(), QStringLiteral("Close Other Tabs"));
    EXPECT_EQ(all->text(), QStringLiteral("Close All Tabs"));
    Q_EMIT menu->tabsMenu()->aboutToShow();
    EXPECT_FALSE(others->isEnabled());
    EXPECT_FALSE(all->isEnabled());

    for (int i = 0; i < 2; ++i)
        left()->insertNewTab();
    ASSERT_TRUE(waitUntil([&] { return left()->numberOfTabs() == 3; }));
    const auto selected = left()->selectedTabViewItem();
    Q_EMIT menu->tabsMenu()->aboutToShow();
    ASSERT_TRUE(others->isEnabled());
    others->trigger();
    ASSERT_TRUE(waitUntil([&] { return left()->numberOfTabs() == 1; }));
    EXPECT_EQ(left()->selectedTabViewItem(), selected);

    left()->insertNewTab();
    ASSERT_TRUE(waitUntil([&] { return left()->numberOfTabs() == 2; }));
    Q_EMIT menu->tabsMenu()->aboutToShow();
    ASSERT_TRUE(all->isEnabled());
    all->trigger();
    // A side always keeps a tab.
    ASSERT_TRUE(waitUntil([&] { return left()->numberOfTabs() == 1; }));
    EXPECT_EQ(right()->numberOfTabs(), 1);
}

// Shift+F10 and the Menu key open the context menu of the focused row, at
// that row; so does the window system's keyboard request for it.
TEST_F(KeyboardWindow, MenuKeysOpenTheFocusedRowsContextMenu)
{
    ASSERT_NO_FATAL_FAILURE(focusRow(QStringLiteral("b.txt")));
    const int at = panel()->arrayController()->indexOfDataObject(panel()->selectedFile());
    const QRect rowRect = table(left())->visualRect(table(left())->model()->index(at, 0));
    const QPoint rowBottom = table(left())->viewport()->mapToGlobal(rowRect.bottomLeft());

    const std::function<void()> requests[] = {
        [] { press(QKeyCombination(Qt::SHIFT, Qt::Key_F10)); },
        [] { press(QKeyCombination(Qt::Key_Menu)); },
        [this] {
            QContextMenuEvent request(QContextMenuEvent::Keyboard, QPoint(0, 0),
                                      table(left())->mapToGlobal(QPoint(0, 0)));
            QCoreApplication::sendEvent(table(left()), &request);
        },
    };
    for (const auto& request : requests) {
        focus(left());
        request();
        QMenu* shown = shownMenu();
        ASSERT_TRUE(shown) << "no context menu";
        EXPECT_LE((shown->pos() - rowBottom).manhattanLength(), 2);
        QAction* names = itemTitled(shown, QStringLiteral("Copy Selected Names to Clipboard"));
        ASSERT_TRUE(names);
        QGuiApplication::clipboard()->clear();
        names->trigger();
        EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("b.txt"));
        ASSERT_NO_FATAL_FAILURE(closePopup());
    }
}

// An archive known by its content only (a zip named data.bin, which Go
// Inside Archive opens) is unpacked as one with a known name is: Unpack,
// Unpack Here and Alt+F9 take it. Other files named so, and a named pipe
// (whose opening would wait for a writer), are no archives.
TEST_F(KeyboardWindow, UnpackTakesAnArchiveKnownByItsContent)
{
    {
        int error = 0;
        zip_t* archive = zip_open(plat::Path::toNative(path(QStringLiteral("A/data.bin"))).constData(),
                                  ZIP_CREATE | ZIP_TRUNCATE, &error);
        ASSERT_TRUE(archive);
        zip_source_t* source = zip_source_buffer(archive, "inside\n", 7, 0);
        ASSERT_GE(zip_file_add(archive, "inside.txt", source, ZIP_FL_ENC_UTF_8), 0);
        ASSERT_EQ(zip_close(archive), 0);
        QFile plain(path(QStringLiteral("A/plain.bin")));
        ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
        plain.write("PK but no zip at all");
    }
    ASSERT_EQ(::mkfifo(plat::Path::toNative(path(QStringLiteral("A/pipe.bin"))).constData(), 0600), 0);
    panel()->refreshPanel(true);
    ASSERT_TRUE(waitUntil([&] { return lists(panel(), QStringLiteral("pipe.bin")); }));
    ASSERT_TRUE(listingEnded(panel()));
    const auto context = MivContext::context();
    EXPECT_FALSE(context->resolveArchivePlugin(item(path(QStringLiteral("A/data.bin"))),
                                               MivContext::ArchiveRecognition::ByName));
    EXPECT_TRUE(context->resolveArchivePlugin(item(path(QStringLiteral("A/data.bin")))))
        << "unpacking finds the plug-in by the content";

    const MivActionStatusHolder& holder = MivActionStatusHolder::sharedInstance();
    for (const char* name : {"plain.bin", "pipe.bin"}) {
        SCOPED_TRACE(name);
        ASSERT_NO_FATAL_FAILURE(focusRow(QString::fromLatin1(name)));
        EXPECT_TRUE(waitUntil([&] { return !holder.uncompressEnabled(); }));
        EXPECT_FALSE(holder.uncompressHereEnabled());
    }

    ASSERT_NO_FATAL_FAILURE(focusRow(QStringLiteral("data.bin")));
    ASSERT_TRUE(waitUntil([&] { return holder.uncompressEnabled() && holder.uncompressHereEnabled(); }));
    EXPECT_TRUE(controller->toolbarControl(QStringLiteral("uncompressControl"))->isEnabled());
    executions.clear();
    press(QKeyCombination(Qt::ALT, Qt::Key_F9));
    ASSERT_TRUE(waitUntil([&] { return !executions.empty(); })) << "Alt+F9 did nothing";
    EXPECT_EQ(executions.front().record->operation(), MivOperationsController::Decompress);
    ASSERT_EQ(executions.front().record->source().size(), 1);
    EXPECT_EQ(executions.front().record->source().front()->pathKey(), path(QStringLiteral("A/data.bin")));
    EXPECT_EQ(executions.front().record->dest()->pathKey(), path(QStringLiteral("B")));

    // Unpack Here, from the toolbar.
    executions.clear();
    controller->toolbarControl(QStringLiteral("uncompressControl"))->trigger();
    ASSERT_EQ(executions.size(), 1u);
    EXPECT_EQ(executions.front().record->operation(), MivOperationsController::Decompress);
    EXPECT_EQ(executions.front().record->dest()->pathKey(), path(QStringLiteral("A")));
}

// Shift shows the function-key bar's Shift row. A menu opened with
// Shift+F10 takes the key's release; when the menu closes the bar follows
// the keyboard as it is, not the Shift it saw last.
TEST_F(KeyboardWindow, TheFunctionKeyBarFollowsTheKeyboardWhenAMenuCloses)
{
    MivActionBarViewController* bar = controller->actionBarController();
    ASSERT_TRUE(bar);
    ASSERT_NO_FATAL_FAILURE(focusRow(QStringLiteral("a.txt")));
    // Shift went down in the panel (the panel tells so), and a context
    // menu opened over the row: the menu takes Shift's release.
    const auto shiftDown = [&] {
        plat::NotificationBus::defaultBus().post(
            QString::fromLatin1(ksFilesTableControlKeyPressedNotification), panel(),
            {{QStringLiteral("key"), QString::fromLatin1(FilesTableControlKeyShiftDown)}});
        return waitUntil([&] { return bar->alternativeShown(); });
    };
    ASSERT_TRUE(shiftDown());
    const int at = panel()->arrayController()->indexOfDataObject(panel()->selectedFile());
    Q_EMIT table(left())->customContextMenuRequested(
        table(left())->visualRect(table(left())->model()->index(at, 0)).center());
    QMenu* shown = shownMenu();
    ASSERT_TRUE(shown) << "no context menu";
    QKeyEvent shiftUp(QEvent::KeyRelease, Qt::Key_Shift, Qt::NoModifier);
    QCoreApplication::sendEvent(shown, &shiftUp);
    ASSERT_TRUE(bar->alternativeShown()) << "the panel did not hear the release";
    QTest::keyClick(shown, Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([] { return QApplication::activePopupWidget() == nullptr; }));
    EXPECT_TRUE(waitUntil([&] { return !bar->alternativeShown(); })) << "the bar stays on its Shift row";
    EXPECT_FALSE(QGuiApplication::queryKeyboardModifiers().testFlag(Qt::ShiftModifier));

    // The same after a menu of the bar.
    ASSERT_TRUE(shiftDown());
    controller->window()->menuBar()->setActiveAction(menu->viewMenu()->menuAction());
    ASSERT_EQ(shownMenu(), menu->viewMenu());
    QTest::keyClick(menu->viewMenu(), Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([] { return QApplication::activePopupWidget() == nullptr; }));
    EXPECT_TRUE(waitUntil([&] { return !bar->alternativeShown(); }));
}

} // namespace
