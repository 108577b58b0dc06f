// The linked cloud account as the main window shows it: linked from
// Preferences → General against the fake service, the File menu's settings
// transfer and a panel's cloud group come alive, and go again on unlink.
#include "app/window/RealSidesWindowFixture.h"
#include "support/DropboxFakeServer.h"
#include "support/SavedScreenshot.h"
#include "support/WaitUntil.h"

#include "app/dropbox/DropboxTestSupport.h"
#include "app/dropbox/MivDropboxManagerV2.h"
#include "app/dropbox/MivDropboxTokenStore.h"
#include "app/menu/MivMainMenu.h"
#include "app/preferences/MivPrefGeneralViewController.h"
#include "platform/Path.h"
#include "platform/PathString.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using mivtest::waitUntil;

// What the screen shows (the menus that are open included), for a person to
// look at; only when MIVO_TEST_SCREENSHOTS names a folder.
void saveScreen(const QString& name)
{
    // An unset variable reads as an empty string, so an ordinary run returns below before the
    // half-second wait.
    const QString folder = qEnvironmentVariable("MIVO_TEST_SCREENSHOTS");
    QScreen* screen = QGuiApplication::primaryScreen();
    if (folder.isEmpty() || !screen || !QDir().mkpath(folder))
        return;
    // For a person only: the popups the window manager maps get painted.
    QTest::qWait(500);
    // Window 0 stands for the whole screen, so open popups are in the picture along with the
    // window beneath them.
    screen->grabWindow(0).save(QDir(folder).filePath(name + QStringLiteral(".png")), "PNG");
}

// Shares one fake server across the suite and resets it before each test. The manager is a single
// object for the whole process, so SetUp gives it a client of the fake and TearDown must undo
// everything it was given, or the next test would start with this one's link.
class WindowCloud : public mivtest::RealSidesWindowFixture
{
protected:
    // A failed start leaves s_fake null; SetUp then stops each test and prints the reason kept in
    // s_why.
    static void SetUpTestSuite() { s_fake = mivtest::DropboxFakeServer::start(&s_why); }
    static void TearDownTestSuite() { s_fake.reset(); }

    void SetUp() override
    {
        // A fatal failure in the base's SetUp leaves only that function. The macro ends this one
        // too, before it uses folders that were not made.
        ASSERT_NO_FATAL_FAILURE(RealSidesWindowFixture::SetUp());
        ASSERT_TRUE(s_fake) << s_why.toStdString();
        s_fake->reset();
        // A token left from an earlier test could count as a link, while the test starts by
        // expecting none.
        MivDropboxTokenStore().clear();
        ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("Dropbox/Photos"))));
        ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("Other"))));
        QFile file(path(QStringLiteral("Dropbox/notes.txt")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("notes");
        file.close();
        // The desktop program's account file names the local folder.
        const QString home = plat::PathString::homeDirectory();
        ASSERT_TRUE(QDir().mkpath(home + QStringLiteral("/.dropbox")));
        QFile hostDb(home + QStringLiteral("/.dropbox/host.db"));
        ASSERT_TRUE(hostDb.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The second line holds the folder's path in Base64, taken from its native bytes and not
        // from the QString.
        hostDb.write("0123456789abcdef\n" + plat::Path::toNative(path(QStringLiteral("Dropbox"))).toBase64() + "\n");
        hostDb.close();

        MivDropboxManagerV2& manager = MivDropboxManagerV2::dropBoxManager();
        // The manager has its client, opener and activator before the window is opened, so the
        // window and its menu are built against the fake service. The opener only collects
        // addresses, and no browser starts.
        manager.initWithClient(mivtest::makeDropboxClient(*s_fake));
        manager.setUrlOpener([this](const QUrl& url) { opened.append(url); });
        manager.setActivator([] {});
        ASSERT_NO_FATAL_FAILURE(openWindow(QStringLiteral("Dropbox"), QStringLiteral("Other")));
    }
    void TearDown() override
    {
        // A test that stopped at a failed assertion can leave a menu open, and it is closed before
        // the widgets under it go.
        if (QWidget* popup = QApplication::activePopupWidget())
            popup->close();
        // The pane was given the manager and the menu was given the controller and its menu bar,
        // so both go while those still exist; the base fixture's TearDown comes last.
        pane.reset();
        menu.reset();
        MivDropboxManagerV2& manager = MivDropboxManagerV2::dropBoxManager();
        // Unlinking comes first, while the manager still has the client it was linked through.
        manager.doUnlink();
        manager.initWithClient(nullptr);
        // The opener captured this fixture, which the manager outlives, so it must not stay
        // behind.
        manager.setUrlOpener({});
        manager.setActivator({});
        MivDropboxTokenStore().clear();
        QFile::remove(plat::PathString::homeDirectory() + QStringLiteral("/.dropbox/host.db"));
        RealSidesWindowFixture::TearDown();
    }
    // Puts the real menu on the window's own menu bar, as the commands under test are looked up
    // there.
    void windowMade() override
    {
        menu = std::make_unique<MivMainMenu>(controller->window()->menuBar(), controller.get());
    }

    // Gives the export item first, then the import item, so {true, true} means that both are
    // enabled.
    QList<bool> transferEnabled() const
    {
        return {menu->action(QStringLiteral("exportSettingsToDropbox:"))->isEnabled(),
                menu->action(QStringLiteral("importSettingsFromDropbox:"))->isEnabled()};
    }

    // The row's context menu as a right click opens it.
    QMenu* rightClick(const QString& name)
    {
        MivFilesTableView* view = table(left());
        // The position in files() is used as the row number in the view, so the view must show the
        // panel's items in the same order.
        const QList<MivFileDataPtr> files = left()->activePanel()->files();
        int r = -1;
        for (int i = 0; i < files.size(); ++i)
            if (files.at(i)->name() == name)
                r = i;
        // Assertions that return cannot be used in a function with a result. If the name is not
        // found, r stays -1 and the test goes on with an invalid index.
        EXPECT_GE(r, 0) << name.toStdString();
        const QRect cell = view->visualRect(view->model()->index(r, 0));
        // The signal is emitted directly in place of a mouse event. visualRect() gives viewport
        // coordinates, the ones this signal carries for an item view.
        Q_EMIT view->customContextMenuRequested(cell.center());
        QMenu* shown = nullptr;
        // The condition both stores the popup and tests it. When none appears in time the result
        // is null, so callers assert it before use.
        EXPECT_TRUE(waitUntil([&] { return (shown = qobject_cast<QMenu*>(QApplication::activePopupWidget())) != nullptr; }));
        return shown;
    }

    static inline std::unique_ptr<mivtest::DropboxFakeServer> s_fake;
    static inline QString s_why;
    QList<QUrl> opened;
    std::unique_ptr<MivMainMenu> menu;
    std::unique_ptr<MivPrefGeneralViewController> pane;
};

TEST_F(WindowCloud, LinkingInPreferencesBringsTheSettingsTransferAndTheCloudGroup)
{
    EXPECT_EQ(transferEnabled(), (QList<bool>{false, false}));
    // The menu is opened once before linking, to see the cloud command in its unlinked state.
    QMenu* before = rightClick(QStringLiteral("notes.txt"));
    ASSERT_TRUE(before);
    for (QAction* action : before->actions())
        if (action->objectName() == QLatin1String("viewOnDropbox:")) {
            // The check applies to the item if the menu has it; a menu without the item passes as
            // well.
            EXPECT_FALSE(action->isEnabled()) << "greyed without a link";
        }
    before->close();

    // Preferences → General → Link Dropbox, and the browser's part.
    pane = std::make_unique<MivPrefGeneralViewController>(&MivDropboxManagerV2::dropBoxManager());
    pane->viewDidAppear();
    pane->findChild<QPushButton*>(QStringLiteral("dropboxOperationButton"))->click();
    // One click must open exactly one address. It is taken off the list and turned into the answer
    // a browser would bring back.
    ASSERT_EQ(opened.size(), 1);
    ASSERT_TRUE(MivDropboxManagerV2::dropBoxManager().handleRedirectUrl(mivtest::dropboxBrowserRedirect(opened.takeFirst())));
    // The accepted redirect is not yet the link: the rest runs through the event loop, and the
    // menu items turn on when it is done.
    ASSERT_TRUE(waitUntil([&] { return transferEnabled() == QList<bool>{true, true}; }));
    auto* account = pane->findChild<QLineEdit*>(QStringLiteral("dropboxAccount"));
    // The account text is waited for separately, as it may arrive after the menu items are enabled
    // and belongs in the picture.
    ASSERT_TRUE(waitUntil([&] { return !account->text().isEmpty(); }));
    pane->resize(pane->sizeHint());
    pane->show();
    mivtest::saveScreenshot(pane.get(), QStringLiteral("cloud-preferences-linked"));
    // Only hidden, not destroyed: the same pane's button is needed again at the end to unlink.
    pane->hide();
    QApplication::processEvents();

    // The File menu, open, with both items enabled.
    QMenu* file = controller->window()->menuBar()->actions().first()->menu();
    ASSERT_TRUE(file);
    controller->window()->activateWindow();
    // popup() returns at once, where exec() would block here until the menu closed.
    file->popup(controller->window()->mapToGlobal(QPoint(8, 24)));
    ASSERT_TRUE(waitUntil([&] { return file->isVisible(); }));
    // Asked again with the menu open, since opening a menu can validate its items anew.
    EXPECT_EQ(transferEnabled(), (QList<bool>{true, true}));
    saveScreen(QStringLiteral("cloud-file-menu"));
    mivtest::saveScreenshot(file, QStringLiteral("cloud-file-menu-alone"));
    file->close();

    // A file's and a folder's cloud group, enabled.
    for (const auto& [name, last] : {std::pair{QStringLiteral("notes.txt"), QStringLiteral("View Previous Versions")},
                                     std::pair{QStringLiteral("Photos"), QStringLiteral("Share This Folder")}}) {
        QMenu* context = rightClick(name);
        ASSERT_TRUE(context);
        // The texts are collected in menu order, so the comparison below checks the order and the
        // number of cloud items as well as their names. Both kinds share the first two, and only
        // the third differs between a file and a folder.
        QStringList cloud;
        for (QAction* action : context->actions()) {
            if (action->objectName() == QLatin1String("createShareDropboxLink:")
                || action->objectName() == QLatin1String("viewOnDropbox:")
                || action->objectName() == QLatin1String("viewPreviousVersions:")
                || action->objectName() == QLatin1String("shareFolder:")) {
                cloud << action->text();
                EXPECT_TRUE(action->isEnabled()) << action->text().toStdString();
            }
        }
        EXPECT_EQ(cloud, (QStringList{QStringLiteral("Share Dropbox Link"), QStringLiteral("View on Dropbox"), last}));
        saveScreen(QStringLiteral("cloud-context-menu-") + name);
        mivtest::saveScreenshot(context, QStringLiteral("cloud-context-menu-alone-") + name);
        // The menu must be gone before the next round, or rightClick() would find this popup still
        // active and return it for the wrong row.
        context->close();
    }

    // Unlinking takes it all back.
    pane->findChild<QPushButton*>(QStringLiteral("dropboxOperationButton"))->click();
    // The same button now unlinks, and both transfer items must return to the state they had at
    // the start.
    ASSERT_TRUE(waitUntil([&] { return transferEnabled() == QList<bool>{false, false}; }));
}

} // namespace
