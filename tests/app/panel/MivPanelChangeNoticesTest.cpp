/*
 * Tests what a panel does when it is told that the content it shows has changed. The notices go
 * straight to the panel's watcher delegate, or over the notification bus for DNS-SD, and the
 * outcome is read back from rows, focus, marks, footer counters and refresh counts. A notice can
 * end in a new listing, in one row refreshed in place, or only in a stale mark, depending on the
 * item named and on whether the side says the panel is shown. The work runs asynchronously, so
 * tests wait for a visible result, and let running listings end before relying on what comes next.
 */
#include "app/panel/PanelTestSupport.h"

#include "FileData/IMivFileWatcherContextDelegate.h"
#include "FileData/NetFileData/MivDnsSdNotifications.h"
#include "FileData/RootFileData/MivDnsSdData.h"
#include "app/panel/IMivFilesTabContainer.h"
#include "app/panel/MivFilesTableDataController.h"
#include "app/settings/IMivContextEntryController.h"

#include <QFile>
#include <QSignalSpy>

using namespace mivtest;

namespace {

// A side whose selected tab may or may not hold the panel.
class SideStandIn final : public IMivContextEntryController, public IMivFilesTabContainer
{
public:
    bool handleLockedTab(MivFilesViewController*, const MivFileDataPtr&) override { return false; }
    void changeFilesPanel(MivFilesViewController* panel, const MivFileDataPtr& data, const MivSelectTarget& selection,
                          const std::optional<QVariantMap>&) override
    {
        // Lists into the same panel at once, passing the selection on and dropping the last
        // argument, so a test sees the panel's own reaction without any tab handling.
        panel->populateTableData(data, selection);
    }
    void hideSearchPanel() override {}
    bool isPanelShown(const MivFilesViewController*) const override { return shown; }

    // Answers isPanelShown(). It starts true so that notices lead to work at once; the background
    // tab test turns it off.
    bool shown = true;
};

class PanelChangeNotices : public PanelTest
{
protected:
    // The order matters: the files must exist before the listing, and the rows must be listed
    // before one can be focused and another marked. Each file has 4 bytes, which the size checks
    // below count from.
    void SetUp() override
    {
        PanelTest::SetUp();
        m_entry->setController(m_side);
        for (const char* name : {"keep.txt", "mark.txt", "gone.txt", "old.txt"})
            makeFile(QString::fromLatin1(name), 4);
        ASSERT_TRUE(list(item(m_dir.path())));
        focus(QStringLiteral("keep.txt"));
        ASSERT_TRUE(m_panel->addToSelection(row(QStringLiteral("mark.txt"))));
    }

    // An empty list is the generic notice, "something changed"; a list with one item names what
    // changed.
    void notify(const QList<MivFileDataPtr>& changed = {})
    {
        m_panel->watcherDelegate()->contextContentChanged(changed);
    }
    // Gives an empty name when nothing is focused, so a lost focus fails the comparison instead of
    // crashing the test.
    QString focusedName() const
    {
        const MivFileDataPtr focused = m_panel->selectedFile();
        return focused ? focused->name() : QString();
    }
    // The notice's work is on the GUI thread and the listing it may start
    // has ended.
    void settle()
    {
        // The first flush lets the notice start its listing, so that the request below queues up
        // behind it. The second delivers what the listing posted back, which may in turn start an
        // arrangement.
        flushMainThread();
        auto again = request(m_panel->context());
        ASSERT_TRUE(finished(again));
        flushMainThread();
        ASSERT_TRUE(waitUntil([&] { return !m_panel->arrayController()->hasPendingArrangement(); }));
    }

    std::shared_ptr<SideStandIn> m_side = std::make_shared<SideStandIn>();
};

TEST_F(PanelChangeNotices, AGenericNoticeListsWhatOtherProgramsChangedKeepingFocusAndMarks)
{
    struct Case
    {
        // A null appears or goes means that side is not checked. The cases share one folder and
        // their changes add up: the rename runs with added.txt present and gone.txt already
        // removed.
        const char* what;
        std::function<bool(const QString& folder)> change;
        const char* appears;
        const char* goes;
    };
    const Case cases[] = {
        {"a file added", [](const QString& folder) { QFile f(folder + QStringLiteral("/added.txt")); return f.open(QIODevice::WriteOnly); },
         "added.txt", nullptr},
        {"a file removed", [](const QString& folder) { return QFile::remove(folder + QStringLiteral("/gone.txt")); }, nullptr,
         "gone.txt"},
        {"a file renamed", [](const QString& folder) { return QFile::rename(folder + QStringLiteral("/old.txt"), folder + QStringLiteral("/new.txt")); },
         "new.txt", "old.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(c.change(m_dir.path()));
        notify();
        EXPECT_TRUE(waitUntil([&] {
            const QStringList names = rowNames();
            return (!c.appears || names.contains(QString::fromLatin1(c.appears)))
                && (!c.goes || !names.contains(QString::fromLatin1(c.goes)));
        })) << rowNames().join(QLatin1Char(',')).toStdString();
        // The names can be right while the listing is still finishing, so focus and marks are
        // compared only after it has ended.
        settle();
        EXPECT_EQ(focusedName(), QStringLiteral("keep.txt"));
        EXPECT_EQ(markedNames(), QStringList{QStringLiteral("mark.txt")});
    }
    // A shown panel lists right away and has nothing left to catch up on.
    EXPECT_FALSE(m_panel->staleContent());
}

TEST_F(PanelChangeNotices, ANoticeForOneListedItemRefreshesItsRowInPlace)
{
    // Held across the notice: a row read again in place is still this object, which the pointer
    // comparison below relies on.
    const MivFileDataPtr listed = row(QStringLiteral("keep.txt"));
    ASSERT_EQ(listed->size(), 4);
    {
        // The inner scope closes the file, so the added bytes are on disk before the notice is
        // sent.
        QFile grown(path(QStringLiteral("keep.txt")));
        ASSERT_TRUE(grown.open(QIODevice::Append));
        grown.write("more bytes");
    }
    // Not listed by an in-place refresh: only a new listing would show it.
    makeFile(QStringLiteral("unlisted.txt"));
    QSignalSpy arranged(m_panel->arrayController(), &MivFilesTableDataController::arrangementChanged);
    notify({item(path(QStringLiteral("keep.txt")))});
    // Re-sorted in place; a listing would have shown the unlisted file.
    EXPECT_TRUE(waitUntil([&] { return arranged.count() > 0; }));
    // 4 bytes plus the 10 of "more bytes", seen through the pointer taken before the notice.
    EXPECT_EQ(listed->size(), 14);
    EXPECT_EQ(row(QStringLiteral("keep.txt")), listed) << "the same row, read again";
    EXPECT_FALSE(rowNames().contains(QStringLiteral("unlisted.txt")));
    EXPECT_EQ(focusedName(), QStringLiteral("keep.txt"));
    EXPECT_EQ(markedNames(), QStringList{QStringLiteral("mark.txt")});
}

// A file another program wrote moves to its place in the order at once, and
// the footer counts its new size. A mark leaves the marked size with what it
// brought: a marked 4-byte file that grew by 122 bytes took out 126 when it
// was unmarked, and the footer read "-122 / ...".
TEST_F(PanelChangeNotices, AChangedFileMovesToItsSortedPlaceAndTheFooterCountsItsNewSize)
{
    // All files start at 4 bytes, so only a changed size can decide the place of mark.txt: last at
    // 126 bytes, first at 0.
    m_panel->arrayController()->setSortCriteria({plat::SortCriterion{QStringLiteral("size"), true}});
    ASSERT_TRUE(waitUntil([&] { return !m_panel->arrayController()->hasPendingArrangement(); }));
    const auto counters = [&] { return m_panel->total().counters(); };
    const qint64 totalBefore = counters().totalSize();
    ASSERT_EQ(counters().totalSelectedSize(), 4);
    const auto resize = [&](qint64 bytes) {
        QFile file(path(QStringLiteral("mark.txt")));
        ASSERT_TRUE(file.resize(bytes));
    };
    const auto filesInOrder = [&] {
        QStringList names = rowNames();
        // The parent row would otherwise count as the first entry.
        names.removeAll(QStringLiteral(".."));
        return names;
    };

    resize(126);
    notify({item(path(QStringLiteral("mark.txt")))});
    EXPECT_TRUE(waitUntil([&] { return filesInOrder().constLast() == QStringLiteral("mark.txt"); }))
        << filesInOrder().join(QLatin1Char(',')).toStdString();
    // 126 - 4 = 122 more in the total, while the marked size becomes the full 126.
    EXPECT_EQ(counters().totalSize(), totalBefore + 122);
    EXPECT_EQ(counters().totalSelectedSize(), 126);
    EXPECT_EQ(focusedName(), QStringLiteral("keep.txt"));

    ASSERT_TRUE(m_panel->removeFromSelection(row(QStringLiteral("mark.txt"))));
    EXPECT_EQ(counters().totalSelectedSize(), 0);
    EXPECT_EQ(counters().selectedFiles, 0);
    EXPECT_FALSE(m_panel->total().convertToString().startsWith(QLatin1Char('-')));

    // Marked, then shrunk: the mark follows the size down, and goes to 0.
    ASSERT_TRUE(m_panel->addToSelection(row(QStringLiteral("mark.txt"))));
    resize(0);
    notify({item(path(QStringLiteral("mark.txt")))});
    EXPECT_TRUE(waitUntil([&] { return filesInOrder().constFirst() == QStringLiteral("mark.txt"); }))
        << filesInOrder().join(QLatin1Char(',')).toStdString();
    // From 126 down to 0 the total loses 126: totalBefore + 122 - 126 = totalBefore - 4.
    EXPECT_EQ(counters().totalSize(), totalBefore - 4);
    EXPECT_EQ(counters().totalSelectedSize(), 0);
    ASSERT_TRUE(m_panel->removeFromSelection(row(QStringLiteral("mark.txt"))));
    EXPECT_EQ(counters().totalSelectedSize(), 0);
}

TEST_F(PanelChangeNotices, ANoticeForOneItemNotListedOrGoneListsAgain)
{
    makeFile(QStringLiteral("fresh.txt"));
    notify({item(path(QStringLiteral("fresh.txt")))});
    EXPECT_TRUE(waitUntil([&] { return rowNames().contains(QStringLiteral("fresh.txt")); }));

    // A first listing still running could read the folder after the removal below and drop
    // gone.txt by itself, hiding whether the second notice did anything.
    settle();
    ASSERT_TRUE(QFile::remove(path(QStringLiteral("gone.txt"))));
    notify({item(path(QStringLiteral("gone.txt")))});
    EXPECT_TRUE(waitUntil([&] { return !rowNames().contains(QStringLiteral("gone.txt")); }));
    settle();
    EXPECT_EQ(markedNames(), QStringList{QStringLiteral("mark.txt")});
}

TEST_F(PanelChangeNotices, APanelInABackgroundTabOnlyBecomesStale)
{
    m_side->shown = false;
    makeFile(QStringLiteral("later.txt"));
    notify();
    // Both kinds of notice are sent, since a refresh that names a selection must not list in a
    // background tab either.
    m_panel->watcherDelegate()->refreshContextWithSelectionOf(item(path(QStringLiteral("later.txt"))));
    flushMainThread();
    EXPECT_FALSE(rowNames().contains(QStringLiteral("later.txt")));
    // Its side lists it when the tab is selected, and the mark is spent.
    EXPECT_TRUE(m_panel->takeStaleContent());
    EXPECT_FALSE(m_panel->staleContent());
}

TEST_F(PanelChangeNotices, ARefreshWithASelectionFocusesThatItem)
{
    ASSERT_TRUE(QFile::rename(path(QStringLiteral("old.txt")), path(QStringLiteral("renamed.txt"))));
    // The focus set up on keep.txt would survive a plain notice; here it has to move to the named
    // item.
    m_panel->watcherDelegate()->refreshContextWithSelectionOf(item(path(QStringLiteral("renamed.txt"))));
    EXPECT_TRUE(waitUntil([&] { return focusedName() == QStringLiteral("renamed.txt"); })) << focusedName().toStdString();
}

using PanelDnsSdNotice = PanelTest;

TEST_F(PanelDnsSdNotice, OnlyAPanelShowingTheDnsSdRootListsAgainWhenTheServicesChange)
{
    const auto changed = [] {
        plat::NotificationBus::defaultBus().post(QString::fromLatin1(ksDnsSdChangedNotification));
    };
    // The request is answered before the panel takes the folder as what it
    // shows: a change told meanwhile would find the folder shown before.
    const auto shows = [&](const MivFileDataPtr& folder) {
        return waitUntil([&] {
            const MivFileDataPtr shown = m_panel->context();
            // Compared by path key, so another object for the same folder counts as well.
            return shown && shown->pathKey() == folder->pathKey()
                   && !m_panel->arrayController()->hasPendingArrangement();
        });
    };
    ASSERT_TRUE(list(MivDnsSdData::sharedInstance()));
    ASSERT_TRUE(shows(MivDnsSdData::sharedInstance()));
    // Counted once the panel has settled, so that one more refresh can only come from the notice.
    const int listed = m_recorder->count(ksFilesTableRefresh);
    changed();
    EXPECT_TRUE(m_recorder->waitFor(ksFilesTableRefresh, listed + 1));
    // The listing it started has ended once a request made meanwhile ran.
    auto again = request(m_panel->context());
    ASSERT_TRUE(finished(again));
    flushMainThread();
    ASSERT_TRUE(waitUntil([&] { return !m_panel->arrayController()->hasPendingArrangement(); }));

    ASSERT_TRUE(list(item(m_dir.path())));
    ASSERT_TRUE(shows(item(m_dir.path())));
    const int folder = m_recorder->count(ksFilesTableRefresh);
    changed();
    // Nothing is expected to happen, so there is no condition to wait for. The second flush gives
    // work queued during the first a chance to run before the count is compared.
    flushMainThread();
    flushMainThread();
    EXPECT_EQ(m_recorder->count(ksFilesTableRefresh), folder);
}

} // namespace
