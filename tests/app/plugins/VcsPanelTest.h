#pragma once

// A panel over a temporary folder with the two version-control plug-ins,
// working copies made by the real tools, and the helpers that read and
// trigger the plug-ins' submenus.
#include "VcsTestRepositories.h"
#include "app/panel/PanelTestSupport.h"

#include "app/plugins/MivGitPlugin.h"
#include "app/plugins/MivSvnDataManager.h"
#include "app/plugins/MivSvnPlugin.h"
#include "app/plugins/svn/MivSvnClientRegistry.h"
#include "app/plugins/vcs/MivSvnActionWindowController.h"
#include "support/WaitUntil.h"

#include <QAction>
#include <QMenu>
#include <QPointer>
#include <QPushButton>

namespace vcstest {

// The submenu's items as titles, "-" for a separator, a greyed one in
// brackets; empty without the submenu.
inline QStringList submenuTitles(const QMenu& menu, const QString& title)
{
    QStringList list;
    for (const QAction* item : menu.actions()) {
        if (!item->menu() || item->text() != title)
            continue;
        for (const QAction* entry : item->menu()->actions()) {
            if (entry->isSeparator())
                list << QStringLiteral("-");
            else
                list << (entry->isEnabled() ? entry->text() : QLatin1Char('[') + entry->text() + QLatin1Char(']'));
        }
    }
    return list;
}

inline QAction* entryTitled(const QMenu& menu, const QString& title)
{
    for (const QAction* item : menu.actions()) {
        if (!item->menu())
            continue;
        for (QAction* entry : item->menu()->actions()) {
            if (entry->text() == title)
                return entry;
        }
    }
    return nullptr;
}

class VcsPanelTest : public mivtest::PanelTest
{
protected:
    void SetUp() override
    {
        PanelTest::SetUp();
        m_repos = std::make_unique<QTemporaryDir>();
        ASSERT_TRUE(m_repos->isValid());
    }
    void TearDown() override
    {
        m_svn.reset();
        m_git.reset();
        PanelTest::TearDown();
    }

    // Presses OK in an ended command's progress window and waits until the
    // window is down: it closes on the loop, and a modal window left up
    // stands in the way of every alert the tests after this one wait for.
    static void pressOkAndWaitUntilClosed(MivSvnActionWindowController* progress)
    {
        const QPointer<MivSvnActionWindowController> alive(progress);
        progress->okButton()->click();
        EXPECT_TRUE(
            mivtest::waitUntil([&] { return !alive || !alive->isWindowLoaded() || !alive->window()->isVisible(); }));
    }

    // The panel's folder becomes a working copy of a new repository.
    void makeWorkingCopy()
    {
        const QString url = makeSvnRepository(m_repos->path());
        mustRun(QStringLiteral("svn"), {QStringLiteral("checkout"), QStringLiteral("-q"), url, m_dir.path()});
        makeFile(QStringLiteral("kept.txt"), 2);
        mustRun(QStringLiteral("svn"), {QStringLiteral("add"), QStringLiteral("-q"), QStringLiteral("kept.txt")},
                m_dir.path());
        mustRun(QStringLiteral("svn"), {QStringLiteral("commit"), QStringLiteral("-qm"), QStringLiteral("one")},
                m_dir.path());
        makeFile(QStringLiteral("loose.txt"), 2);
    }

    void makePlugins()
    {
        auto manager = std::make_shared<MivSvnDataManager>(MivSvnClientRegistry::shared(),
                                                           QStringLiteral("Subversion command-line client"));
        ASSERT_TRUE(manager->svnClient()) << "the shipped plug-in was not found in the build tree";
        m_svn = std::make_shared<MivSvnPlugin>(manager);
        m_git = std::make_shared<MivGitPlugin>();
    }

    std::unique_ptr<QMenu> menuOf(const std::function<void()>& select)
    {
        select();
        auto menu = std::make_unique<QMenu>();
        m_svn->installContextMenu(menu.get(), m_panel.get());
        m_git->installContextMenu(menu.get(), m_panel.get());
        return menu;
    }

    void focusParentRow()
    {
        for (const auto& r : m_panel->files()) {
            if (r->isUpFolderData())
                focusRow(m_panel->arrayController()->indexOfDataObject(r));
        }
    }

    std::unique_ptr<QTemporaryDir> m_repos;
    std::shared_ptr<MivSvnPlugin> m_svn;
    std::shared_ptr<MivGitPlugin> m_git;
};

} // namespace vcstest
