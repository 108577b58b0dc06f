#pragma once

#include "support/LeftBehindCheck.h"
#include "support/WaitUntil.h"

#include "app/tabs/TabsTestSupport.h"

#include "FileData/Local/MivLocalFileData.h"
#include "FileData/MivErrorPresenter.h"
#include "app/controls/MivCollapsibleSplitView.h"
#include "app/dialogs/DialogRelease.h"
#include "app/files-table/MivFilesTableView.h"
#include "app/operations/MivFileManager.h"
#include "app/panel/MivFilesTableDataController.h"
#include "app/panel/MivFilesViewController.h"
#include "app/settings/MivContext.h"
#include "app/settings/MivContextEntry.h"
#include "app/tabs/MivFilesTabViewController.h"
#include "app/window/ListingEnded.h"
#include "app/window/MivMainWindow.h"
#include "app/window/MivWinController.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>

namespace mivtest {

// The main window with its real sides over a temporary tree. A suite makes
// its folders in SetUp, then opens the window on two of them.
class RealSidesWindowFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        MivContext::resetForTesting();
        MivFileManager::sharedInstance().setWatchLatency(3600);
        MivCollapsibleSplitView::setAnimationsEnabled(false);
        ASSERT_TRUE(m_dir.isValid());
    }
    void TearDown() override
    {
        controller.reset();
        // A sheet still open when the window goes (Find Files) is let go
        // with deleteLater(), which no loop delivers between tests: left, it
        // stays the application's modal window for every test after.
        deliverDeferredDeletes();
        // Listings the sides started (a tab opened last) end while their
        // folders exist: one that found its folder gone would tell the
        // next test.
        mivtest::settleWork();
        MivCollapsibleSplitView::setAnimationsEnabled(true);
        MivErrorPresenter::setPresentationHandler({});
        MivContext::resetForTesting();
    }

    // Opens the window, waits for the sides' first listings, then shows the
    // two folders of the tree.
    void openWindow(const QString& leftFolder, const QString& rightFolder)
    {
        controller = std::make_shared<MivWinController>();
        windowMade();
        controller->window()->resize(1400, 700);
        controller->showWindow();
        ASSERT_TRUE(waitUntil([&] { return controller->window()->isActiveWindow(); }));
        auto context = MivContext::context();
        ASSERT_TRUE(waitUntil([&] { return context->left()->loaded() && context->right()->loaded(); }));
        show(left(), leftFolder);
        show(right(), rightFolder);
    }
    // Before the window is shown: what a suite adds to it (a menu).
    virtual void windowMade() {}

    QString path(const QString& name) const { return m_dir.filePath(name); }
    static MivFileDataPtr item(const QString& at) { return MivLocalFileData::createWithPath<MivLocalFileData>(at); }
    MivFilesTabViewController* left() const { return controller->leftController(); }
    MivFilesTabViewController* right() const { return controller->rightController(); }
    MivFilesTableView* table(MivFilesTabViewController* side) const { return side->activePanel()->filesTable(); }

    static QString shownPath(MivFilesTabViewController* side)
    {
        MivFilesViewController* panel = side->activePanel();
        const MivFileDataPtr shown = panel ? panel->context() : nullptr;
        return shown ? shown->pathKey() : QString();
    }
    void show(MivFilesTabViewController* side, const QString& name)
    {
        // A panel refuses another folder while it lists, and a change notice
        // may start a listing of the folder shown at any moment: the request
        // is made again each time the listing in its way has ended.
        ASSERT_TRUE(waitUntil([&] { return side->activePanel()->context() != nullptr; }));
        const auto taken = [&] {
            const MivFileDataPtr listing = side->activePanel()->tmpContext();
            return (listing && listing->pathKey() == path(name)) || shownPath(side) == path(name);
        };
        const bool asked = waitUntil([&] {
            if (!listingEnded(side->activePanel()))
                return false;
            side->changeFilesPanelForData(item(path(name)), QString(), std::nullopt);
            return taken();
        });
        ASSERT_TRUE(asked) << "the side refused " << name.toStdString() << " while showing "
                           << shownPath(side).toStdString();
        ASSERT_TRUE(listed(side, name));
    }
    static bool listingEnded(MivFilesViewController* panel) { return mivtest::listingEnded(panel); }
    // The side's panel shows the folder and has finished listing it.
    bool listed(MivFilesTabViewController* side, const QString& name)
    {
        if (!waitUntil([&] { return shownPath(side) == path(name); }))
            return false;
        return listingEnded(side->activePanel()) && shownPath(side) == path(name);
    }
    static void turnLoop()
    {
        bool turned = false;
        QTimer::singleShot(0, [&] { turned = true; });
        ASSERT_TRUE(waitUntil([&] { return turned; }));
    }
    void focus(MivFilesTabViewController* side)
    {
        // A sheet that has closed may have left the window inactive.
        controller->window()->activateWindow();
        table(side)->setFocus(Qt::MouseFocusReason);
        ASSERT_TRUE(waitUntil([&] {
            return QApplication::focusWidget() == table(side) && controller->activePanel() == side->activePanel();
        }));
    }
    static MivFileDataPtr row(MivFilesViewController* panel, const QString& name)
    {
        const QList<MivFileDataPtr> files = panel->files();
        const auto found = std::find_if(files.begin(), files.end(),
                                        [&](const MivFileDataPtr& file) { return file->name() == name; });
        return found == files.end() ? nullptr : *found;
    }
    static bool lists(MivFilesViewController* panel, const QString& name) { return row(panel, name) != nullptr; }

    tabstest::TabsEnvironment m_environment;
    QTemporaryDir m_dir;
    std::shared_ptr<MivWinController> controller;
};

} // namespace mivtest
