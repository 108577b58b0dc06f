// While a panel lists a folder other than the one it shows, it never shows
// the old folder's rows under the new one's name for longer than a moment.
#include "app/panel/MivPendingFolderView.h"

#include "FileData/MivFileDataManager.h"
#include "app/panel/MivFilesTableDataController.h"
#include "platform/Path.h"
#include "support/ManualTimerSource.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

// A panel's view as the pending view sees it: rows, a path bar, a focus.
class PendingFolderView : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        oldFolder = folder(QStringLiteral("old"));
        newFolder = folder(QStringLiteral("new"));
        shownFolder = oldFolder;
        pathBar = oldFolder;
        oldRows = m_rows.arrangeObjects({});
        rows = oldRows;
        focus = 3;
        MivPendingFolderView::View view;
        view.rows = [this] { return rows; };
        view.showRows = [this](const MivFilesArrangementPtr& shown) { rows = shown; };
        view.noRows = [this] { return m_rows.arrangeObjects({}); };
        view.showFolder = [this](const MivFileDataPtr& shown) { pathBar = shown; };
        view.shownFolder = [this] { return shownFolder; };
        view.focusIndex = [this] { return focus; };
        view.focus = [this](int row) { focus = row; };
        pending = std::make_unique<MivPendingFolderView>(std::move(view));
    }
    MivFileDataPtr folder(const QString& name)
    {
        const QString path = m_dir.filePath(name);
        EXPECT_TRUE(QDir().mkpath(path));
        return MivFileDataManager::makeInstanceForURL(plat::Path::toFileQUrl(path), true);
    }
    // The new folder's rows come, as the panel swaps them in.
    void newRowsShown()
    {
        rows = m_rows.arrangeObjects({});
        shownFolder = newFolder;
        pathBar = newFolder;
        focus = 0;
    }

    mivtest::ManualTimerSource timers;
    MivFileDataPtr oldFolder;
    MivFileDataPtr newFolder;
    MivFileDataPtr shownFolder;
    MivFileDataPtr pathBar;
    MivFilesArrangementPtr oldRows;
    MivFilesArrangementPtr rows;
    int focus = -1;
    std::unique_ptr<MivPendingFolderView> pending;

private:
    QTemporaryDir m_dir;
    MivFilesTableDataController m_rows;
};

TEST_F(PendingFolderView, AQuickListingChangesTheRowsOnce)
{
    const quint64 ticket = pending->listingStarted(newFolder);
    timers.advance(MivPendingFolderView::kDelay - 1ms);
    EXPECT_EQ(rows, oldRows);
    newRowsShown();
    const MivFilesArrangementPtr shown = rows;
    pending->listingEnded(ticket, true);
    timers.advance(1s);
    EXPECT_EQ(rows, shown);
    EXPECT_EQ(pathBar, newFolder);
    EXPECT_EQ(timers.pending(), 0);
}

TEST_F(PendingFolderView, ASlowListingShowsTheNewFolderWithoutTheOldRows)
{
    const quint64 ticket = pending->listingStarted(newFolder);
    timers.advance(MivPendingFolderView::kDelay);
    ASSERT_NE(rows, oldRows);
    EXPECT_EQ(rows->contentCount(), 0);
    EXPECT_EQ(pathBar, newFolder);
    newRowsShown();
    const MivFilesArrangementPtr shown = rows;
    pending->listingEnded(ticket, true);
    EXPECT_EQ(rows, shown);
    EXPECT_EQ(pathBar, newFolder);
    EXPECT_EQ(focus, 0);
}

// A listing that fails, or is cancelled, after the old rows went: they
// come back, with their path and the focused row.
TEST_F(PendingFolderView, ASlowListingThatFailsGivesTheOldRowsBack)
{
    const quint64 ticket = pending->listingStarted(newFolder);
    timers.advance(MivPendingFolderView::kDelay);
    ASSERT_NE(rows, oldRows);
    focus = -1;
    pending->listingEnded(ticket, false);
    EXPECT_EQ(rows, oldRows);
    EXPECT_EQ(pathBar, oldFolder);
    EXPECT_EQ(focus, 3);
}

// A listing of the folder shown (a refresh) keeps its rows however long
// it takes; so does the end of a listing that a later one replaced.
TEST_F(PendingFolderView, RowsOfTheFolderListedStay)
{
    const quint64 refresh = pending->listingStarted(oldFolder);
    timers.advance(1s);
    EXPECT_EQ(rows, oldRows);
    pending->listingEnded(refresh, false);
    EXPECT_EQ(rows, oldRows);

    const quint64 first = pending->listingStarted(newFolder);
    const quint64 second = pending->listingStarted(newFolder);
    timers.advance(MivPendingFolderView::kDelay);
    ASSERT_NE(rows, oldRows);
    pending->listingEnded(first, false);
    EXPECT_NE(rows, oldRows) << "the later listing still runs";
    pending->listingEnded(second, false);
    EXPECT_EQ(rows, oldRows);
    EXPECT_EQ(pathBar, oldFolder);
}

} // namespace
