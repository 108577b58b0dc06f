/*
 * Checks that the plug-ins menu follows the file under the cursor. The fixture builds a real
 * Subversion repository and working copy with the svn command line, opens a window on it and keeps
 * the main menu beside the window. The test then moves the cursor from ".." to a changed file and
 * emits the menus' aboutToShow signals by hand, which stands for the user opening them. Enabled
 * states are read after such a signal, since an earlier one reflects the previous cursor position.
 */
#include "app/window/RealSidesWindowFixture.h"

#include "app/menu/MivMainMenu.h"
#include "app/plugins/VcsTestRepositories.h"
#include "app/settings/MivContext.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QTest>

namespace {

using mivtest::waitUntil;

// The main window, its menu made before any panel exists (as at start), and
// a Subversion working copy with a changed file in the left panel.
class PluginsMenu : public mivtest::RealSidesWindowFixture
{
protected:
    void SetUp() override
    {
        // A fatal assertion inside a called function leaves that function alone; the wrapper makes
        // this SetUp stop too.
        ASSERT_NO_FATAL_FAILURE(RealSidesWindowFixture::SetUp());
        ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("server"))));
        const QString url = vcstest::makeSvnRepository(path(QStringLiteral("server")));
        const QString wc = path(QStringLiteral("wc"));
        vcstest::mustRun(QStringLiteral("svn"), {QStringLiteral("checkout"), QStringLiteral("-q"), url, wc});
        vcstest::writeFile(path(QStringLiteral("wc/notes.txt")), "one\n");
        vcstest::mustRun(QStringLiteral("svn"),
                         {QStringLiteral("add"), QStringLiteral("-q"), QStringLiteral("notes.txt")}, wc);
        vcstest::mustRun(
            QStringLiteral("svn"),
            {QStringLiteral("commit"), QStringLiteral("-q"), QStringLiteral("-m"), QStringLiteral("first")}, wc);
        // Rewriting the file after the commit leaves it modified against its base, so commit and
        // revert have something to act on.
        vcstest::writeFile(path(QStringLiteral("wc/notes.txt")), "two\n");
        ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("other"))));
        MivContext::context()->setEnableSVN(true);
        ASSERT_NO_FATAL_FAILURE(openWindow(QStringLiteral("wc"), QStringLiteral("other")));
        focus(left());
    }
    void TearDown() override
    {
        // The menu was built on the window's menu bar and controller, so it goes before the base
        // fixture tears down.
        menu.reset();
        RealSidesWindowFixture::TearDown();
    }
    void windowMade() override
    {
        menu = std::make_unique<MivMainMenu>(controller->window()->menuBar(), controller.get());
    }
    QAction* pluginsMenu() const
    {
        // Matches the identifier stored in the action's data, not its title; gives null when no
        // menu carries it.
        for (QAction* item : controller->window()->menuBar()->actions()) {
            if (item->menu() && item->data().toInt() == MivMainMenu::PluginsMenu)
                return item;
        }
        return nullptr;
    }

    std::unique_ptr<MivMainMenu> menu;
};

// The plug-ins menu opens whatever the cursor is on, and its SVN items
// follow the cursor: greyed on "..", alive on a file of the working copy.
TEST_F(PluginsMenu, FollowsTheCursorInAWorkingCopy)
{
    QAction* plugins = pluginsMenu();
    ASSERT_TRUE(plugins);
    EXPECT_TRUE(plugins->isVisible());
    MivFilesViewController* panel = left()->activePanel();
    ASSERT_TRUE(waitUntil([&] {
        const MivFileDataPtr at = panel->selectedFile();
        return at && at->isUpFolderData();
    }));
    // Keeps the last entry that has a submenu, and stays null if there is none.
    QMenu* svn = nullptr;
    for (QAction* item : plugins->menu()->actions())
        svn = item->menu() ? item->menu() : svn;
    ASSERT_TRUE(svn);
    Q_EMIT plugins->menu()->aboutToShow();
    EXPECT_TRUE(plugins->isEnabled());
    EXPECT_FALSE(svn->menuAction()->isEnabled()) << "nothing of the working copy is under the cursor";

    QTest::keyClick(table(left()), Qt::Key_Down);
    ASSERT_TRUE(waitUntil([&] {
        const MivFileDataPtr at = panel->selectedFile();
        return at && at->name() == QLatin1String("notes.txt");
    }));
    Q_EMIT plugins->menu()->aboutToShow();
    EXPECT_TRUE(plugins->isEnabled());
    ASSERT_TRUE(svn->menuAction()->isEnabled());
    Q_EMIT svn->aboutToShow();
    for (const char* name : {"svnCommitFiles:", "svnRevert:", "svnAddFiles:"}) {
        // Holds one copy of the list, because actions() returns by value and both iterators must
        // come from the same container.
        const auto items = svn->actions();
        const auto found = std::find_if(items.cbegin(), items.cend(),
                                        [&](const QAction* item) { return item->objectName() == QLatin1String(name); });
        ASSERT_NE(found, items.cend()) << name;
        EXPECT_TRUE((*found)->isEnabled()) << name;
    }
}

} // namespace
