// The "SVN" and "GIT" submenus of a panel's context menu, and the Subversion
// commands that run without a dialog, on real working copies.
#include "VcsPanelTest.h"

#include "app/plugins/vcs/MivSvnActionWindowController.h"
#include "app/plugins/vcs/MivSvnNotificationModel.h"
#include "app/window/MivWindowControlKeys.h"
#include "support/WaitUntil.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QPushButton>

#include <atomic>

namespace {

using namespace vcstest;
using MivVcsMenusTest = VcsPanelTest;

TEST_F(MivVcsMenusTest, SubmenusFollowThePanelAndTheFocusedItem)
{
    makeWorkingCopy();
    makePlugins();

    // Both lists keep the order of the menu. They are compared as joined text, so an entry in the
    // wrong place fails the test just as a lacking one does.
    const QStringList managed = {QStringLiteral("Show log"),    QStringLiteral("-"),        QStringLiteral("Update"),
                                 QStringLiteral("Commit"),      QStringLiteral("Checkout"), QStringLiteral("-"),
                                 QStringLiteral("Add"),         QStringLiteral("-"),        QStringLiteral("Remove"),
                                 QStringLiteral("Revert"),      QStringLiteral("Clean Up"), QStringLiteral("Get lock"),
                                 QStringLiteral("Release lock")};
    // Outside a working copy Checkout and Add remain, and the separators around the dropped groups
    // stay, so the list begins and ends with "-".
    const QStringList unversioned = {QStringLiteral("-"), QStringLiteral("Checkout"), QStringLiteral("-"),
                                     QStringLiteral("Add"), QStringLiteral("-")};
    const QStringList git = {QStringLiteral("Add"), QStringLiteral("-")};
    const QString outside = m_repos->path();
    const struct
    {
        const char* what;
        QString folder;
        std::function<void()> select;
        QStringList svn;
        QStringList git;
    } cases[] = {
        {"managed file", m_dir.path(), [&] { focus(QStringLiteral("kept.txt")); }, managed, git},
        // An unversioned file inside a working copy counts as in it.
        {"unversioned file", m_dir.path(), [&] { focus(QStringLiteral("loose.txt")); }, managed, git},
        {"folder outside a working copy", outside, [&] { focus(QStringLiteral("repo")); }, unversioned, git},
        {"\"..\" alone", m_dir.path(), [&] { focusParentRow(); }, {}, {}},
    };
    for (const auto& c : cases) {
        // The folder is listed before menuOf gets the selecting lambda, because the row to focus
        // has to be in the panel first. That is why each case holds its selection as a function.
        ASSERT_TRUE(list(item(c.folder)));
        const auto menu = menuOf(c.select);
        EXPECT_EQ(submenuTitles(*menu, QStringLiteral("SVN")).join(QLatin1Char(',')), c.svn.join(QLatin1Char(',')))
            << c.what;
        EXPECT_EQ(submenuTitles(*menu, QStringLiteral("GIT")).join(QLatin1Char(',')), c.git.join(QLatin1Char(',')))
            << c.what;
    }
}

TEST_F(MivVcsMenusTest, NoSubmenusWithoutASelectionOrOnANetworkShare)
{
    makePlugins();
    makeFile(QStringLiteral("a.txt"));
    // An empty folder without a ".." row: nothing is selected.
    MivContext::context()->setShowParentDir(false);
    makeFolder(QStringLiteral("empty"));
    ASSERT_TRUE(list(item(path(QStringLiteral("empty")))));
    auto menu = menuOf([] {});
    EXPECT_TRUE(menu->actions().isEmpty());

    const MivFileDataPtr share = item(m_dir.path());
    // static_pointer_cast checks nothing at run time, so this relies on item() having made a
    // MivLocalFileData. The flag is set before the listing, so the panel gets a folder that is
    // already remote.
    std::static_pointer_cast<MivLocalFileData>(share)->setRemote(true);
    ASSERT_TRUE(list(share));
    // The focused file exists in the folder, so the empty menu comes from the remote flag and not
    // from a lacking selection, unlike the first half.
    menu = menuOf([&] { focus(QStringLiteral("a.txt")); });
    EXPECT_TRUE(menu->actions().isEmpty());
}

// Remove runs on a worker while its progress window fills; OK, once the
// command has ended, reloads the active panel. A failure of the client is a
// red "Error" row.
TEST_F(MivVcsMenusTest, RemoveFillsTheProgressWindowAndErrorsBecomeRows)
{
    makeWorkingCopy();
    makePlugins();
    ASSERT_TRUE(list(item(m_dir.path())));
    std::atomic<int> refreshes{0};
    const plat::NotificationToken token = plat::NotificationBus::defaultBus().observe(
        QString::fromLatin1(ksFilesTableNeedRefresh), m_svn.get(), [&](const plat::Notification&) { ++refreshes; });
    // ASSERT_TRUE expands to a plain return, which needs a void function. Here it leaves only the
    // lambda, so the test goes on after a failed wait and the checks further down fail as well.
    const auto runUntilOk = [&] {
        MivSvnActionWindowController* progress = m_svn->controller();
        EXPECT_TRUE(progress);
        if (!progress)
            return;
        // An enabled OK is the sign that the command has ended. The button itself is checked for
        // null first, as the condition is polled.
        ASSERT_TRUE(mivtest::waitUntil([&] { return progress->okButton() && progress->okButton()->isEnabled(); }));
        EXPECT_TRUE(progress->cancelButton()->isHidden());
        progress->okButton()->click();
    };

    auto menu = menuOf([&] { focus(QStringLiteral("kept.txt")); });
    QAction* remove = entryTitled(*menu, QStringLiteral("Remove"));
    ASSERT_TRUE(remove);
    remove->trigger();
    runUntilOk();
    ASSERT_TRUE(mivtest::waitUntil([&] { return refreshes.load() == 1; }));
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("kept.txt"))));
    // "D" followed by seven spaces is a deletion that is scheduled but not yet committed: Remove
    // takes the file from the disk and leaves the commit to the user.
    EXPECT_TRUE(
        runTool(QStringLiteral("svn"), {QStringLiteral("status")}, m_dir.path()).output.contains("D       kept.txt"));
    const MivSvnNotificationModel* rows = m_svn->controller()->model();
    ASSERT_GE(rows->rowCount(), 1);
    // An action type of 0 marks an error row, as the second half shows, so any other value means
    // the client reported a real action.
    EXPECT_NE(rows->recordAt(0)->actionType(), 0);
    EXPECT_TRUE(rows->recordAt(0)->messageData().endsWith(QLatin1String("kept.txt")));

    // Clean-up of a folder that is no working copy: svn refuses it.
    makeFolder(QStringLiteral("plain"));
    makeFile(QStringLiteral("plain/x.txt"));
    ASSERT_TRUE(list(item(path(QStringLiteral("plain")))));
    focus(QStringLiteral("x.txt"));
    QAction sender;
    // The command finds its panel in the data of the sending action. The explicit QObject* fixes
    // the type stored in the variant, which must be the one the reader asks for, whatever the
    // class of m_panel.
    sender.setData(QVariant::fromValue<QObject*>(m_panel.get()));
    m_svn->performCommand(QStringLiteral("svnCleanUp:"), &sender);
    runUntilOk();
    // The counter runs on from the first command, so 2 means that a failed command reloads the
    // panel too once OK is pressed.
    ASSERT_TRUE(mivtest::waitUntil([&] { return refreshes.load() == 2; }));
    // The controller is asked for again, because the rows read above belong to the window of the
    // first command.
    const MivSvnNotificationModel* errors = m_svn->controller()->model();
    ASSERT_EQ(errors->rowCount(), 1);
    EXPECT_EQ(errors->recordAt(0)->actionType(), 0);
    EXPECT_EQ(errors->data(errors->index(0), Qt::DisplayRole).toString().left(5), QStringLiteral("Error"));
    EXPECT_EQ(errors->data(errors->index(0), Qt::ForegroundRole).value<QColor>(),
              plat::Color::fromSystem(plat::SystemColor::SystemRed).resolved(QApplication::palette()));
    EXPECT_TRUE(presented().isEmpty());
}

} // namespace
