/*
 * Runs a real tabbed side of the file browser through restoring, locking, closing, moving and
 * cloning tabs, the drive strip and its menu, column synchronisation, unmounting and the quick
 * filter. The fixture makes folders A, B and C in a temporary directory and an entry that holds
 * the saved tabs; a test fills the entry, starts a side on it and waits until the entry reports
 * itself loaded. Folders resolve on the side's load queue and the results come back to the GUI
 * thread, so checks poll for what should happen. Before checking that something did not happen,
 * tests drain the queue, so that late work has had its chance to show.
 */
#include "TabsTestSupport.h"

#include "FileData/IMivFileWatcherContextDelegate.h"
#include "FileData/IMivRootFile.h"
#include "FileData/Local/MivLocalFileData.h"
#include "FileData/MivErrorPresenter.h"
#include "FileData/MivExec.h"
#include "FileData/MivFileData.h"
#include "FileData/MivFileUtils.h"
#include "FileData/MivUpFolderData.h"
#include "FileData/NetFileData/MivNetworkFileData.h"
#include "FileData/NetFileData/MivSmbFileData.h"
#include "FileData/ScopedEnv.h"
#include "app/files-table/MivFilesTableColumnsHandler.h"
#include "app/files-table/MivFilesTableView.h"
#include "app/filetools/MivUnmountSelectWindowController.h"
#include "app/operations/MivFileManager.h"
#include "app/panel/MivFileSearchField.h"
#include "app/panel/MivFilesTableDataController.h"
#include "app/panel/MivFilesTableNotifications.h"
#include "app/panel/MivFilesViewController.h"
#include "app/settings/MivContext.h"
#include "app/settings/MivContextEntry.h"
#include "app/tabs/MivDriveButtonBar.h"
#include "app/tabs/MivFileTabViewItem.h"
#include "app/tabs/MivFilesTabViewController.h"
#include "app/tabs/MivSearchPanel.h"
#include "app/tabs/MivTabBarView.h"
#include "platform/Log.h"
#include "platform/NotificationBus.h"
#include "platform/Path.h"
#include "platform/SerialQueue.h"
#include "support/CapturedLog.h"
#include "support/LeftBehindCheck.h"
#include "support/WaitUntil.h"
#include "support/widgets/PresetAlertResponder.h"
#include <QApplication>
#include <QKeyEvent>
#include <QTest>

#include <QMenu>
#include "app/files-table/MivSmallMenuItem.h"
#include <QFile>
#include "FileData/MivFileUtils.h"
#include "FileData/Local/MivDiskManager.h"
#include "app/tabs/MivTabView.h"
#include <QCoreApplication>

#include <QAbstractButton>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QPushButton>
#include <QTabBar>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <future>
#include <memory>

namespace {

using TabItemPtr = MivFilesTabViewController::TabItemPtr;

// Gives an empty string for a null tab, for a tab without a panel and for a panel that has no
// folder yet, so a comparison with QString() tells that a tab has shown nothing so far.
QString shownPath(const TabItemPtr& tab)
{
    const MivFileDataPtr shown = tab && tab->panel() ? tab->panel()->context() : nullptr;
    return shown ? shown->pathKey() : QString();
}

// The order of the columns in a panel's list view, logical indexes by position.
QList<int> columnOrder(const TabItemPtr& tab)
{
    // The panel is used without a null check, so this is for tabs that already have one.
    QList<int> order;
    const QHeaderView* header = tab->panel()->filesTable()->horizontalHeader();
    // Walks the header by position and asks which column sits there. If the columns 0, 1, 2 stand
    // in order and the first is moved to position 2, the list reads 1, 2, 0; a drag of a column is
    // therefore visible as a changed list.
    for (int visual = 0; visual < header->count(); ++visual)
        order.append(header->logicalIndex(visual));
    return order;
}

// Owns one side, the entry it restores from and the folders it lists. Nothing starts in SetUp: a
// test first puts its saved tabs into the entry, because the side reads them when it is started.
class SideTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Settings live in a context reached through static calls and would outlast a test. It is
        // reset before and after, so a placement option or a synchronisation flag set by one test
        // does not steer the next.
        MivContext::resetForTesting();
        // The tests do not wait for the file watcher. The one that needs a change notice hands it
        // to the panel's watcher delegate itself.
        MivFileManager::sharedInstance().setWatchLatency(3600);
        ASSERT_TRUE(m_dir.isValid());
        // B and C stay empty and A holds one subfolder, so a listing of B has the parent row alone
        // while A has a real folder to focus and open.
        for (const char* name : {"A", "B", "C", "A/inner"})
            ASSERT_TRUE(QDir().mkpath(path(QString::fromLatin1(name))));
        m_entry = std::make_shared<MivContextEntry>();
    }
    void TearDown() override
    {
        // Deleting a null pointer does nothing, so a test may delete its side early as long as it
        // also clears the pointer; without that the side would be deleted twice.
        delete m_side;
        // Listings the side started end while their folders still exist:
        // one that found its folder gone would tell the next test.
        mivtest::settleWork();
        MivContext::resetForTesting();
    }

    // Joins the name to the temporary directory without creating anything, so it also serves for
    // places that do not exist.
    QString path(const QString& name) const { return m_dir.filePath(name); }
    // Builds the dictionary of one saved tab: the folder and, as its context, the volume it lies
    // on. The root volume is the default; a context that is not mounted makes a saved tab that
    // cannot be restored.
    QVariantMap saved(const QString& name, const QString& context = QStringLiteral("/")) const
    {
        return {{QStringLiteral("path"), path(name)}, {QStringLiteral("context"), context}};
    }
    static MivFileDataPtr item(const QString& at) { return MivLocalFileData::createWithPath<MivLocalFileData>(at); }

    // A side restored from the entry, as the main window makes it.
    void start(const std::function<void(MivFilesTabViewController*)>& beforeAwake = {})
    {
        // The old pointer is overwritten here, so a test that starts a second side must delete the
        // first one before calling this.
        m_side = new MivFilesTabViewController;
        m_side->setIdentifier(QStringLiteral("left"));
        m_side->setEntry(m_entry);
        m_side->resize(600, 400);
        // The callback runs when the side has its entry but has not begun restoring, which is the
        // moment to put work on the load queue ahead of any folder resolution.
        if (beforeAwake)
            beforeAwake(m_side);
        // From here on the saved tabs are restored, so the identifier, the entry and the size have
        // to be in place by now.
        m_side->didBuildControls();
    }
    void startAndLoad()
    {
        start();
        // The flag belongs to the entry, not to the side. Starting again with the same entry needs
        // setLoaded(false) first, or this wait ends at once with the flag of the earlier start.
        ASSERT_TRUE(mivtest::waitUntil([&] { return m_entry->loaded(); }));
    }
    // A side with tabs on A, B and C, each selected once and listed.
    void startWithThreeListedTabs()
    {
        // A failed assertion in a helper returns from the helper alone. The callers wrap it in
        // ASSERT_NO_FATAL_FAILURE so that the test stops as well.
        m_entry->setItems({saved(QStringLiteral("A")), saved(QStringLiteral("B")), saved(QStringLiteral("C"))});
        ASSERT_NO_FATAL_FAILURE(startAndLoad());
        const QList<TabItemPtr> tabs = m_side->tabs();
        for (int i = 0; i < tabs.size(); ++i) {
            // A restored tab lists its folder when it is selected, so the loop visits them in
            // turn. The expected name comes from the index: 'A' + 1 is B for the second tab. The
            // loop leaves the third tab, on C, selected.
            m_side->selectTab(tabs.at(i));
            ASSERT_TRUE(listedIn(tabs.at(i), QString(QChar(u'A' + i))));
        }
        drainLoadQueue();
    }
    // Everything queued on the load queue so far has run and its continuation is on the GUI thread.
    void drainLoadQueue()
    {
        // The flag is shared with the queued block, so it still exists when the block runs late,
        // after a timed-out wait has already returned from here.
        auto done = std::make_shared<std::atomic<bool>>(false);
        // The block stands behind everything queued before it. When it has run, the earlier work
        // on the queue is through.
        m_side->loadQueue()->async([done] { done->store(true); });
        ASSERT_TRUE(mivtest::waitUntil([&] { return done->load(); }));
        // The marker covers the queue's own thread alone. A zero timer then needs a turn of the
        // event loop, which gives continuations posted to the GUI thread their run before the
        // caller goes on.
        bool turned = false;
        QTimer::singleShot(0, [&] { turned = true; });
        ASSERT_TRUE(mivtest::waitUntil([&] { return turned; }));
    }
    // The tab's panel shows the folder and its rows: a panel that only took
    // the folder (its side not loaded yet) has none, not even "..".
    bool listedIn(const TabItemPtr& tab, const QString& name)
    {
        // Polls both conditions together, since the folder is set on the panel before its rows
        // arrive. The row count includes the parent row, so an empty folder such as B passes as
        // well.
        return mivtest::waitUntil([&] {
            return shownPath(tab) == path(name) && tab->panel()->dataObjectsCount() > 0;
        });
    }

    // Declared first, so it is built before the other members and destroyed after them: the
    // recorded system outlives the folders and the entry.
    tabstest::TabsEnvironment m_environment;
    // Removed with the fixture object, which is after TearDown has ended the side and its
    // listings.
    QTemporaryDir m_dir;
    // Shared with the side. Tests set the saved tabs before the start and read the outcome from it
    // after saveState.
    std::shared_ptr<MivContextEntry> m_entry;
    // Deleted by the fixture and not held by a parent widget; null before the first start and
    // after a test has deleted its side itself.
    MivFilesTabViewController* m_side = nullptr;
};

// The entry is left without items, which is the state of a first start: the side makes one tab by
// itself and points it at the home folder.
TEST_F(SideTest, WithoutSavedTabsOneTabShowsTheHomeFolder)
{
    startAndLoad();
    ASSERT_EQ(m_side->numberOfTabs(), 1);
    EXPECT_TRUE(mivtest::waitUntil([&] {
        return shownPath(m_side->selectedTabViewItem()) == plat::PathString::homeDirectory();
    }));
    EXPECT_EQ(m_side->driveSegments()->selectedSegment(), 0);
}

// A first start has nothing saved to resolve: the drive strip fills the tab,
// and nothing is logged as an error.
TEST_F(SideTest, AFirstStartLogsNoErrors)
{
    // Capturing begins before the side exists, so errors logged while it is built and restored are
    // in the list too.
    const mivtest::CapturedLog log;
    ASSERT_NO_FATAL_FAILURE(startAndLoad());
    ASSERT_TRUE(mivtest::waitUntil([&] {
        return shownPath(m_side->selectedTabViewItem()) == plat::PathString::homeDirectory();
    }));
    // Errors may still come from work on the load queue after the home folder shows, so the queue
    // is emptied before the log is read.
    drainLoadQueue();
    // Work an earlier test left queued in this process may still log about
    // its own folders, gone with it: only this start's errors count.
    const QString otherTestsFolders = QStringLiteral("/mivo_app_tests-");
    const QString ownFolder = m_dir.path();
    QStringList errors = log.textsAtLeast(plat::LogLevel::Error);
    // Drops a line when it names a test folder and not this test's own. The second condition is
    // needed because this fixture's folder can carry the same prefix. A line that names no test
    // folder at all stays in the list and fails the test.
    errors.removeIf([&](const QString& line) { return line.contains(otherTestsFolders) && !line.contains(ownFolder); });
    EXPECT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('\n')).toStdString();
}

// One saved tab of three cannot be restored. The test fixes how the saved selection is translated
// to the tabs that remain, and that a tab in the background stays unlisted.
TEST_F(SideTest, SavedTabsRestoreAndOnlyTheSelectedOneLists)
{
    struct Case
    {
        const char* name;
        // Counts positions in the saved list, where A is 0, B is 1 and C is 2. The failed A gives
        // no tab, so among the tabs built B is 0 and C is 1.
        qint64 selected;
        QString selectedTab; // folder of the tab selected and listed at start
    };
    // The first saved tab names a volume that is not mounted: no tab.
    const Case cases[] = {
        {"selected position counts the failed dictionary", 1, QStringLiteral("B")},
        {"selected position of the failed dictionary", 0, QStringLiteral("B")},
        {"selected position past the list", 7, QStringLiteral("B")},
    };
    // Position 1 is B in the saved list and selects B, although index 1 among the built tabs would
    // be C. Position 0 is the failed A and 7 is past the end; both fall back to the first tab,
    // again B.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new entry for every case brings a fresh loaded flag, so startAndLoad really waits for
        // this case's side.
        m_entry = std::make_shared<MivContextEntry>();
        m_entry->setItems({saved(QStringLiteral("A"), QStringLiteral("/not/mounted")), saved(QStringLiteral("B")),
                           saved(QStringLiteral("C"))});
        m_entry->setSelectedItem(c.selected);
        // Null in the first round, the previous case's side later on.
        delete m_side;
        startAndLoad();
        ASSERT_EQ(m_side->numberOfTabs(), 2);
        // The dictionary that failed is kept together with its saved position, 0, instead of being
        // lost.
        ASSERT_EQ(m_side->notLoadedStateEntries().size(), 1);
        EXPECT_EQ(m_side->notLoadedStateEntries().first().first, 0);
        const TabItemPtr selected = m_side->selectedTabViewItem();
        EXPECT_TRUE(listedIn(selected, c.selectedTab));
        // The other tab has its title from its saved location, and lists nothing until selected.
        const TabItemPtr other = m_side->tabs().at(1);
        // Without the drain the empty path below could simply mean that a listing had not finished
        // yet.
        drainLoadQueue();
        EXPECT_EQ(other->baseLabel(), QStringLiteral("C"));
        EXPECT_EQ(shownPath(other), QString());
        EXPECT_FALSE(other->stateLoaded());
        // Selecting is what triggers the postponed listing: the folder appears and the state
        // counts as loaded from then on.
        m_side->selectTab(other);
        EXPECT_TRUE(listedIn(other, QStringLiteral("C")));
        EXPECT_TRUE(other->stateLoaded());
    }
}

// When no saved tab can be restored the side ends up as on a first start, with one tab on the home
// folder, and not with an empty tab bar.
TEST_F(SideTest, SavedTabsThatAllFailGiveTheHomeTab)
{
    m_entry->setItems({saved(QStringLiteral("A"), QStringLiteral("/not/mounted"))});
    startAndLoad();
    ASSERT_EQ(m_side->numberOfTabs(), 1);
    EXPECT_TRUE(mivtest::waitUntil([&] {
        return shownPath(m_side->selectedTabViewItem()) == plat::PathString::homeDirectory();
    }));
}

// processLock is a toggle with two flavours. Asking for the flavour in force unlocks the tab,
// asking for the other one switches the lock without passing through the unlocked state.
TEST_F(SideTest, LockStatesFollowTheTabMenu)
{
    m_entry->setItems({saved(QStringLiteral("A"))});
    startAndLoad();
    const TabItemPtr tab = m_side->selectedTabViewItem();
    ASSERT_TRUE(listedIn(tab, QStringLiteral("A")));
    struct Step
    {
        bool soft; // the request: "Locked, but dir changes allowed", else "Lock this tab"
        bool locked;
        bool softLocked;
        const char* label;
    };
    // The steps form a chain: each starts from the state the one before it left, so they cannot be
    // reordered or removed singly. The sequence ends unlocked, as it began.
    const Step steps[] = {
        {false, true, false, "*A"},   // unlocked -> hard
        {false, false, false, "A"},   // hard -> unlocked
        {true, true, true, "[*]A"},   // unlocked -> soft
        {false, true, false, "*A"},   // soft -> hard, same lock folder
        {true, true, true, "[*]A"},   // hard -> soft
        {true, false, false, "A"},    // soft -> unlocked
    };
    for (const Step& step : steps) {
        m_side->processLock(step.soft, tab);
        EXPECT_EQ(tab->locked(), step.locked) << step.label;
        EXPECT_EQ(tab->softLocked(), step.softLocked) << step.label;
        // The label is the folder's name behind a prefix, "*" for a hard lock and "[*]" for a soft
        // one, and the tab bar has to show the same text.
        EXPECT_EQ(tab->label(), QString::fromLatin1(step.label));
        EXPECT_EQ(m_side->tabBar()->tabText(0), QString::fromLatin1(step.label));
        // The lock remembers the folder by its saving key. The tab stays on A throughout, so the
        // key is the same for both kinds of lock and empty once unlocked.
        EXPECT_EQ(tab->lockContext(), step.locked ? item(path(QStringLiteral("A")))->savingKey() : QString());
        EXPECT_EQ(tab->lockContextDataIfAny().has_value(), step.locked);
        if (tab->lockContextDataIfAny()) {
            // The remembered folder data describes a location and must not carry a lock flag of
            // its own.
            EXPECT_FALSE(tab->lockContextDataIfAny()->contains(QStringLiteral("locked")));
        }
    }
}

// A hard lock pins the tab to its folder, so a request for another folder opens a second tab and
// leaves the locked one as it was.
TEST_F(SideTest, HardLockedTabDivertsFolderChangesToANewTab)
{
    m_entry->setItems({saved(QStringLiteral("A"))});
    startAndLoad();
    const TabItemPtr locked = m_side->selectedTabViewItem();
    ASSERT_TRUE(listedIn(locked, QStringLiteral("A")));
    // False asks for the hard lock, true for the soft one.
    m_side->processLock(false, locked);
    // The request goes to the side, not to a tab; the selected tab is the locked one, which is why
    // the lock decides what happens.
    m_side->changeFilesPanelForData(item(path(QStringLiteral("A/inner"))), QString(), std::nullopt);
    ASSERT_EQ(m_side->numberOfTabs(), 2);
    const TabItemPtr diverted = m_side->tabs().at(0); // the default placement is the first position
    EXPECT_NE(diverted, locked);
    EXPECT_TRUE(listedIn(diverted, QStringLiteral("A/inner")));
    // The new tab becomes the selected one, possibly a little after it was inserted, so this is
    // awaited.
    EXPECT_TRUE(mivtest::waitUntil([&] { return m_side->selectedTabViewItem() == diverted; }));
    EXPECT_EQ(shownPath(locked), path(QStringLiteral("A")));
    EXPECT_EQ(locked->label(), QStringLiteral("*A"));
}

// A soft lock lets the user walk away from the folder inside the tab, but leaving the tab and
// coming back brings the locked folder again.
TEST_F(SideTest, SoftLockedTabReturnsToItsFolderWhenSelected)
{
    m_entry->setItems({saved(QStringLiteral("A")), saved(QStringLiteral("B"))});
    startAndLoad();
    const TabItemPtr soft = m_side->tabs().at(0);
    const TabItemPtr other = m_side->tabs().at(1);
    // The tab must have listed A before it is locked, since the lock takes the folder the tab is
    // on.
    ASSERT_TRUE(listedIn(soft, QStringLiteral("A")));
    m_side->processLock(true, soft);
    m_side->changeFilesPanelForData(item(path(QStringLiteral("C"))), QString(), std::nullopt);
    ASSERT_EQ(m_side->numberOfTabs(), 2) << "a soft lock changes folders in the tab";
    ASSERT_TRUE(listedIn(soft, QStringLiteral("C")));
    // The return to A happens on selection, so another tab has to be selected in between; C would
    // otherwise simply stay.
    m_side->selectTab(other);
    ASSERT_TRUE(listedIn(other, QStringLiteral("B")));
    m_side->selectTab(soft);
    EXPECT_TRUE(listedIn(soft, QStringLiteral("A")));
}

// The copy takes the folder and not the lock, and copying leaves the original's lock alone.
TEST_F(SideTest, CloneOfALockedTabIsUnlockedOnTheSameFolder)
{
    m_entry->setItems({saved(QStringLiteral("A"))});
    startAndLoad();
    const TabItemPtr tab = m_side->selectedTabViewItem();
    ASSERT_TRUE(listedIn(tab, QStringLiteral("A")));
    m_side->processLock(false, tab);
    const TabItemPtr clone = m_side->insertNewTabAsCopyOf(tab);
    ASSERT_TRUE(clone);
    EXPECT_TRUE(listedIn(clone, QStringLiteral("A")));
    EXPECT_TRUE(mivtest::waitUntil([&] { return !clone->locked(); }));
    EXPECT_TRUE(clone->lockContext().isEmpty());
    EXPECT_TRUE(tab->locked());
}

// Saves a side, sends the entry through its archive and starts a new side from the decoded copy.
// Locks, the selection and the hidden drive strip have to survive both ways.
TEST_F(SideTest, SaveStateRoundTripsThroughTheArchive)
{
    m_entry->setItems({saved(QStringLiteral("A")), saved(QStringLiteral("B")), saved(QStringLiteral("C"))});
    m_entry->setSelectedItem(1);
    startAndLoad();
    // Tab 1 is the selected one, so tab 0 has a saved location but was never listed. Saving it
    // must fall back on that location.
    const TabItemPtr first = m_side->tabs().at(0);
    ASSERT_TRUE(listedIn(m_side->tabs().at(1), QStringLiteral("B")));
    drainLoadQueue();
    // Locking a tab that was never shown keeps its saved location, with the lock keys.
    m_side->setLockedForItem(first, true, true, QStringLiteral("/elsewhere"), QVariantMap{{QStringLiteral("path"), QStringLiteral("/elsewhere")}});
    // The strip starts visible, so one toggle hides it; the entry stores the hidden state as its
    // drive mode.
    m_side->showHideDriveBar(true);
    m_side->saveState();

    // Decoding gives a separate entry, so the checks below read what the archive contains and not
    // what the live entry still holds in memory.
    const auto restored = MivContextEntry::initWithCoder(m_entry->encodeWithCoder());
    ASSERT_TRUE(restored);
    ASSERT_EQ(restored->items().size(), 3);
    EXPECT_EQ(restored->selectedItem(), 1);
    EXPECT_TRUE(restored->driveMode());
    // The saved dictionary has the tab's own folder, A, beside the folder it is locked to,
    // "/elsewhere". The two are separate keys and must not overwrite each other.
    const QVariantMap a = restored->items().at(0);
    EXPECT_EQ(a.value(QStringLiteral("path")).toString(), path(QStringLiteral("A")));
    EXPECT_TRUE(a.value(QStringLiteral("locked")).toBool());
    EXPECT_TRUE(a.value(QStringLiteral("softLocked")).toBool());
    EXPECT_EQ(a.value(QStringLiteral("lockContext")).toString(), QStringLiteral("/elsewhere"));
    EXPECT_EQ(restored->items().at(1).value(QStringLiteral("path")).toString(), path(QStringLiteral("B")));
    EXPECT_EQ(restored->items().at(2).value(QStringLiteral("context")).toString(), QStringLiteral("/"));

    // A restart gives the same tabs, with the lock.
    delete m_side;
    // Cleared because startAndLoad can fail before it has assigned a new side, and TearDown
    // deletes whatever this points to.
    m_side = nullptr;
    m_entry = restored;
    startAndLoad();
    ASSERT_EQ(m_side->numberOfTabs(), 3);
    EXPECT_EQ(m_side->selectedTabViewItem(), m_side->tabs().at(1));
    // The lock is visible in the label although the tab has not been selected since the restart.
    EXPECT_EQ(m_side->tabs().at(0)->label(), QStringLiteral("[*]") + m_side->tabs().at(0)->baseLabel());
    EXPECT_TRUE(m_side->isDriveBarHidden());
}

// The tab's volume, its title and the strip's selection follow a folder notice, but the strip's
// new selection must not in turn load that drive's folder into the panel.
TEST_F(SideTest, FolderChangeOntoAnotherVolumeMovesTheSegmentWithoutReloading)
{
    m_entry->setItems({saved(QStringLiteral("A"))});
    startAndLoad();
    const TabItemPtr tab = m_side->selectedTabViewItem();
    ASSERT_TRUE(listedIn(tab, QStringLiteral("A")));
    MivDriveButtonBar* bar = m_side->driveSegments();
    EXPECT_EQ(bar->selectedSegment(), bar->buttonForKey(QStringLiteral("/")));
    // The sender is the tab's own panel, which is how the side knows the tab concerned. The folder
    // in the notice lies below "/home", a volume of its own on the recorded system, so the context
    // changes from "/" to "/home" and the title becomes the last part of the path, "x".
    plat::NotificationBus::defaultBus().post(
        QString::fromLatin1(ksFilesTableContextChanged), tab->panel().get(),
        {{QStringLiteral("context"), QVariant::fromValue(item(QStringLiteral("/home/ann/x")))}});
    ASSERT_TRUE(mivtest::waitUntil([&] { return tab->context() == QStringLiteral("/home"); }));
    EXPECT_EQ(bar->selectedSegment(), bar->buttonForKey(QStringLiteral("/home")));
    EXPECT_EQ(tab->baseLabel(), QStringLiteral("x"));
    drainLoadQueue();
    // The notice was posted by hand and the panel never moved, so it must still show A; a reload
    // set off by the segment change would have replaced it.
    EXPECT_EQ(shownPath(tab), path(QStringLiteral("A")));

    // A panel of another side changes no tab here.
    auto stranger = MivFilesViewController::create();
    // The same notice from a panel that is in none of this side's tabs.
    plat::NotificationBus::defaultBus().post(
        QString::fromLatin1(ksFilesTableContextChanged), stranger.get(),
        {{QStringLiteral("context"), QVariant::fromValue(item(QStringLiteral("/usr")))}});
    // Gives a wrongly accepted notice time to take effect before the context is compared.
    drainLoadQueue();
    EXPECT_EQ(tab->context(), QStringLiteral("/home"));
}

// A drive button that goes takes the tabs on its volume with it, as long as the side keeps one
// tab.
TEST_F(SideTest, RemovedVolumeClosesItsTabsExceptALastOne)
{
    const QString stick = QStringLiteral("/media/%1/KINGSTON").arg(systemtest::RecordedSystem::userName());
    m_entry->setItems({saved(QStringLiteral("A")), saved(QStringLiteral("B")), saved(QStringLiteral("C"))});
    startAndLoad();
    ASSERT_EQ(m_side->numberOfTabs(), 3);
    drainLoadQueue();
    // The fixture's folders are not on the stick: the tabs are put there.
    m_side->tabs().at(1)->setContext(stick);
    m_side->tabs().at(2)->setContext(stick);
    MivDriveButtonBar* bar = m_side->driveSegments();
    // The notice carries the strip's own data for the volume, so it is looked up before anything
    // is removed.
    const MivFileDataPtr volume = bar->fileDataContextAtIndex(bar->buttonForKey(stick));
    ASSERT_TRUE(volume);
    plat::NotificationBus::defaultBus().post(QStringLiteral("DriveButtonRemoved"), bar,
                                             {{QStringLiteral("context"), QVariant::fromValue(volume)}});
    // Tabs 1 and 2 were put on the stick and close; tab 0 is still on "/" and stays.
    ASSERT_TRUE(mivtest::waitUntil([&] { return m_side->numberOfTabs() == 1; }));
    EXPECT_EQ(m_side->tabs().at(0)->context(), QStringLiteral("/"));

    // The side's only tab stays, also on the removed volume.
    m_side->tabs().at(0)->setContext(stick);
    plat::NotificationBus::defaultBus().post(QStringLiteral("DriveButtonRemoved"), bar,
                                             {{QStringLiteral("context"), QVariant::fromValue(volume)}});
    drainLoadQueue();
    EXPECT_EQ(m_side->numberOfTabs(), 1);
}

// Blocks the load queue by hand to show that neither building the side nor selecting a tab waits
// for a folder to resolve.
TEST_F(SideTest, ALocationThatWaitsKeepsTheGuiThreadTurning)
{
    m_entry->setItems({saved(QStringLiteral("A")), saved(QStringLiteral("B"))});
    m_entry->setSelectedItem(1);
    // Holds the load queue as a dead server would while a location resolves;
    // in place before the side starts, so no resolution can finish first.
    std::promise<void> latch;
    // A shared future can be copied into the queued block, which a plain one cannot. If an
    // assertion ends the test early, destroying the promise makes the future ready too, so the
    // queue does not stay blocked.
    auto released = latch.get_future().share();
    start([released](MivFilesTabViewController* side) { side->loadQueue()->async([released] { released.wait(); }); });
    // The side was built and didBuildControls returned; the GUI thread turns.
    bool turned = false;
    QTimer::singleShot(0, [&] { turned = true; });
    // The timer can fire only if the GUI thread is not itself waiting for the blocked queue.
    ASSERT_TRUE(mivtest::waitUntil([&] { return turned; }));
    const TabItemPtr selected = m_side->selectedTabViewItem();
    ASSERT_EQ(selected, m_side->tabs().at(1));
    EXPECT_EQ(shownPath(selected), QString());
    // A selection made meanwhile wins: the earlier result for B is dropped.
    m_side->selectTab(m_side->tabs().at(0));
    // Opens the queue. B's resolution was requested first and A's selection came later, so results
    // for both may arrive now.
    latch.set_value();
    ASSERT_TRUE(mivtest::waitUntil([&] { return m_entry->loaded(); }));
    EXPECT_TRUE(listedIn(m_side->tabs().at(0), QStringLiteral("A")));
    drainLoadQueue();
    // B was the saved selection but is no longer selected when its result arrives. Its panel must
    // stay empty and the selection must not jump back.
    EXPECT_EQ(shownPath(m_side->tabs().at(1)), QString());
    EXPECT_EQ(m_side->selectedTabViewItem(), m_side->tabs().at(0));
}

// Fixes where a new tab goes for each placement option tried, then that removal stops at the last
// tab.
TEST_F(SideTest, OnlyTabCannotBeClosedAndNewTabsFollowThePlacement)
{
    m_entry->setItems({saved(QStringLiteral("A")), saved(QStringLiteral("B")), saved(QStringLiteral("C"))});
    startAndLoad();
    auto context = MivContext::context();
    ASSERT_TRUE(context);
    struct Case
    {
        qint64 placement;
        int selected;
        int expected;
    };
    // Options 0, 1 and 4 give the first position, and option 2 gives -1, the end. Option 3 means
    // behind the selected tab: with tab 1 selected that is 2, and with tab 2, the last of three,
    // it is the end, so -1 again.
    const Case cases[] = {{1, 1, 0}, {0, 1, 0}, {4, 2, 0}, {2, 0, -1}, {3, 1, 2}, {3, 2, -1}};
    for (const Case& c : cases) {
        context->setOpenTabPlacementOption(c.placement);
        m_side->selectTab(m_side->tabs().at(c.selected));
        EXPECT_EQ(m_side->openNewTabIndex(), c.expected) << c.placement << " " << c.selected;
    }
    // The first tab is removed each time, because the others move up. Three tabs allow two
    // removals; the third call returns false and changes nothing.
    EXPECT_TRUE(m_side->removeTabItem(m_side->tabs().at(0)));
    EXPECT_TRUE(m_side->removeTabItem(m_side->tabs().at(0)));
    EXPECT_FALSE(m_side->removeTabItem(m_side->tabs().at(0)));
    EXPECT_EQ(m_side->numberOfTabs(), 1);
}

// A tab's close button removes the tab in the middle of the button's own
// click. Whatever kind of tab it was, the tab, its page and its panel go, and
// the side's only tab stays.
TEST_F(SideTest, EveryKindOfTabClosesFromItsButton)
{
    // The kinds differ in how far their panel has come: listed at the start, restored but never
    // listed, or opened later by a request.
    enum class Kind { SelectedRestored, RestoredNeverShown, OpenedForAFolder };
    const auto closeButton = [&](const TabItemPtr& tab) {
        return qobject_cast<QAbstractButton*>(m_side->tabBar()->tabButton(m_side->indexOfTab(tab), QTabBar::LeftSide));
    };
    for (const Kind kind : {Kind::SelectedRestored, Kind::RestoredNeverShown, Kind::OpenedForAFolder}) {
        SCOPED_TRACE(static_cast<int>(kind));
        // The entry is reused for each kind, so its loaded flag is taken back before the next side
        // starts.
        m_entry->setLoaded(false);
        m_entry->setItems({saved(QStringLiteral("A")), saved(QStringLiteral("B"))});
        m_entry->setSelectedItem(0);
        ASSERT_NO_FATAL_FAILURE(startAndLoad());
        ASSERT_TRUE(listedIn(m_side->selectedTabViewItem(), QStringLiteral("A")));
        TabItemPtr target;
        switch (kind) {
        case Kind::SelectedRestored:
            target = m_side->tabs().at(0);
            break;
        case Kind::RestoredNeverShown:
            target = m_side->tabs().at(1);
            break;
        case Kind::OpenedForAFolder:
            // Opens C at the end, the meaning of position -1, and waits for its rows so that this
            // kind is closed with a finished listing.
            target = m_side->openTabForData(item(path(QStringLiteral("C"))), QStringLiteral("/"), -1, false, {});
            ASSERT_TRUE(target);
            ASSERT_TRUE(listedIn(target, QStringLiteral("C")));
            break;
        }
        const int before = m_side->numberOfTabs();
        // Weak references, so that the test itself does not keep the tab or the panel alive. The
        // QPointer becomes null when the page widget is deleted.
        const std::weak_ptr<MivFileTabViewItem> closedTab = target;
        const std::weak_ptr<MivFilesViewController> closedPanel = target->panel();
        const QPointer<QWidget> page = target->view();
        QAbstractButton* button = closeButton(target);
        ASSERT_TRUE(button);
        // The side holds the tab's only reference.
        target.reset();

        // The click is delivered to a widget that sits inside the tab being removed. The tab
        // object has to be gone when the click returns, its widgets may follow later.
        button->click();
        EXPECT_EQ(m_side->numberOfTabs(), before - 1);
        EXPECT_TRUE(closedTab.expired());
        ASSERT_TRUE(m_side->selectedTabViewItem());
        // Widgets given up with deleteLater wait for the event loop; this runs those pending
        // deletions now.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // The panel can be held a little longer by work under way, so both are awaited and not
        // checked at once.
        EXPECT_TRUE(mivtest::waitUntil([&] { return page.isNull() && closedPanel.expired(); }));
        drainLoadQueue();
        delete m_side;
        m_side = nullptr;
    }

    m_entry->setLoaded(false);
    m_entry->setItems({saved(QStringLiteral("A"))});
    ASSERT_NO_FATAL_FAILURE(startAndLoad());
    const TabItemPtr only = m_side->selectedTabViewItem();
    // A single tab still has its close button, and clicking it leaves the same tab in place.
    ASSERT_TRUE(closeButton(only));
    closeButton(only)->click();
    EXPECT_EQ(m_side->numberOfTabs(), 1);
    EXPECT_EQ(m_side->selectedTabViewItem(), only);
}

// Column notices name their side by address only: once a side is gone, a
// notice from the side left (or naming the gone one) reaches no freed side.
TEST_F(SideTest, ColumnNoticesAfterASideIsGoneReachOnlyLiveSides)
{
    // Without synchronisation a side ignores column notices of other sides and the test would
    // prove nothing.
    MivContext::context()->setSynchPanelTablesSettings(true);
    m_entry->setItems({saved(QStringLiteral("A")), saved(QStringLiteral("B"))});
    ASSERT_NO_FATAL_FAILURE(startAndLoad());
    auto rightEntry = std::make_shared<MivContextEntry>();
    rightEntry->setItems({saved(QStringLiteral("C")), saved(QStringLiteral("B"))});
    // Owned by this test and not by the fixture, so it goes at the end of the test, before
    // TearDown resets the context.
    auto right = std::make_unique<MivFilesTabViewController>();
    right->setIdentifier(QStringLiteral("right"));
    right->setEntry(rightEntry);
    right->didBuildControls();
    ASSERT_TRUE(mivtest::waitUntil([&] { return rightEntry->loaded(); }));
    drainLoadQueue();
    // The left side goes, as a window's side does when its window closes.
    const void* goneContainer = m_entry->controller().get();
    delete m_side;
    m_side = nullptr;

    const TabItemPtr changed = right->selectedTabViewItem();
    const QList<int> before = columnOrder(changed);
    // A genuine column move on the side that is left, which sends its own notices while the other
    // side is already gone.
    changed->panel()->filesTable()->horizontalHeader()->moveSection(0, 2);
    const QList<int> after = columnOrder(changed);
    ASSERT_NE(after, before);
    // Both kinds of notice are posted once more in the name of the side that no longer exists.
    for (const QString& name : {MivFilesTableColumnsHandler::kColumnMovedNotification,
                                MivFilesTableColumnsHandler::kSortChangedNotification})
        plat::NotificationBus::defaultBus().post(name, goneContainer);
    bool turned = false;
    QTimer::singleShot(0, [&] { turned = true; });
    ASSERT_TRUE(mivtest::waitUntil([&] { return turned; }));
    // The live side still does its normal work: its second tab took over the column order of the
    // first.
    EXPECT_EQ(columnOrder(right->tabs().at(1)), after);
}

// The new-tab command copies the selected tab's folder without its lock and has an upper limit
// that cloning from the tab menu does not share.
TEST_F(SideTest, InsertNewTabClonesTheSelectedTabUpToSixTabs)
{
    m_entry->setItems({saved(QStringLiteral("A")), saved(QStringLiteral("B"))});
    m_entry->setSelectedItem(1);
    startAndLoad();
    // Option 2 places new tabs at the end, which is why the added tab is looked for at index 2.
    MivContext::context()->setOpenTabPlacementOption(2);
    const TabItemPtr selected = m_side->selectedTabViewItem();
    ASSERT_TRUE(listedIn(selected, QStringLiteral("B")));
    m_side->processLock(false, selected);
    m_side->insertNewTab();
    ASSERT_EQ(m_side->numberOfTabs(), 3);
    const TabItemPtr added = m_side->tabs().at(2);
    EXPECT_TRUE(listedIn(added, QStringLiteral("B")));
    EXPECT_TRUE(mivtest::waitUntil([&] { return !added->locked(); }));

    // The command stops at six tabs; a clone from the tab menu still works.
    while (m_side->numberOfTabs() < 6)
        m_side->insertNewTab();
    // One call beyond the limit: the count stays at 6, while the direct clone below raises it to
    // 7.
    m_side->insertNewTab();
    EXPECT_EQ(m_side->numberOfTabs(), 6);
    EXPECT_TRUE(m_side->insertNewTabAsCopyOf(selected));
    EXPECT_EQ(m_side->numberOfTabs(), 7);
    drainLoadQueue();
}

// Whether a tab lies below a network place is decided by the chain of parents of its folder, which
// the test builds by hand on local folders.
TEST_F(SideTest, TabsBelowARemovedNetworkPlaceClose)
{
    ASSERT_NO_FATAL_FAILURE(startWithThreeListedTabs());
    const QList<TabItemPtr> tabs = m_side->tabs();
    // A and B lie below the place, directly and one folder down; C does not.
    const auto place = MivFileData::makeItem<MivNetworkFileData>();
    const auto other = MivFileData::makeItem<MivNetworkFileData>();
    // Makes the chain of B two links long, B to between to place, while A hangs directly below the
    // place.
    const MivFileDataPtr between = item(path(QStringLiteral("between")));
    between->setParent(place);
    tabs.at(0)->panel()->context()->setParent(place);
    tabs.at(1)->panel()->context()->setParent(between);

    struct Case
    {
        // Only an address, so the place is recognised by identity and need not be a live object.
        const void* removed;
        QList<TabItemPtr> left;
    };
    const Case cases[] = {
        {nullptr, tabs},
        {other.get(), tabs},
        // A folder between the tab and the place is not the place.
        {between.get(), tabs},
        {place.get(), {tabs.at(2)}},
    };
    // The cases build on one another. The first three must leave all tabs open, since the last
    // closes A and B and those do not come back.
    for (const Case& c : cases) {
        m_side->closeTabsBelowPlace(c.removed);
        EXPECT_EQ(m_side->tabs(), c.left) << c.removed;
    }

    // The side's last tab stays, also below the removed place.
    tabs.at(2)->panel()->context()->setParent(other);
    // C is the one tab left and now has the removed place as its parent; it stays nevertheless.
    m_side->closeTabsBelowPlace(other.get());
    EXPECT_EQ(m_side->tabs(), QList<TabItemPtr>{tabs.at(2)});
    // Takes the made-up parent off the folder again before the side is torn down.
    tabs.at(2)->panel()->context()->setParent(nullptr);
}

// A network place reached through a share the program mounted: its root is the mount.
class MountedPlace : public MivNetworkFileData
{
public:
    // Keeps the mount it is given for its whole life and returns that same object as its root,
    // which ties a tab's folder to the volume behind the mount.
    explicit MountedPlace(MivFileDataPtr mount) : m_mount(std::move(mount)) {}
    MivFileDataPtr rootFile() override { return m_mount; }

private:
    const MivFileDataPtr m_mount;
};

// A tab can depend on a volume without its own context saying so: its folder's network place may
// be mounted from it. Such a tab has to close when the volume goes.
TEST_F(SideTest, RemovedVolumeClosesTheTabsInsideAShareMountedFromIt)
{
    const QString share = m_environment.system.gvfsFolder() + QLatin1Char('/') + systemtest::RecordedSystem::kGvfsShares.at(1);
    ASSERT_NO_FATAL_FAILURE(startWithThreeListedTabs());
    const QList<TabItemPtr> tabs = m_side->tabs();
    MivDriveButtonBar* bar = m_side->driveSegments();
    // The share has a button in the strip because the recorded system lists it as mounted; a
    // missing button shows up here and not as a puzzling failure later.
    const MivFileDataPtr volume = bar->fileDataContextAtIndex(bar->buttonForKey(share));
    ASSERT_TRUE(volume) << share.toStdString();
    // A lies in a place mounted from the share's volume, B in one mounted elsewhere; C is local.
    const auto mounted =
        MivUrlFileData::createWithURL<MivSmbFileData>(QUrl(QStringLiteral("smb://bob@127.0.0.1/pub%20lic")), false);
    // Gives the network item the volume description of the mounted share. The item made for B gets
    // none, and that is the difference between the two.
    mounted->attach(MivFileUtils::driveVolumeDescription(plat::Path::toFileQUrl(share)), nullptr);
    ASSERT_TRUE(mounted->volume());
    const auto onShare = MivFileData::makeItem<MountedPlace>(mounted);
    const auto elsewhere = MivFileData::makeItem<MountedPlace>(
        MivUrlFileData::createWithURL<MivSmbFileData>(QUrl(QStringLiteral("smb://h/other")), false));
    // A now leads through its parent to a root with the share's volume, B to a root without it,
    // and C keeps its local parent.
    tabs.at(0)->panel()->context()->setParent(onShare);
    tabs.at(1)->panel()->context()->setParent(elsewhere);

    plat::NotificationBus::defaultBus().post(QStringLiteral("DriveButtonRemoved"), bar,
                                             {{QStringLiteral("context"), QVariant::fromValue(volume)}});
    // Three tabs go down to two. The check that follows matters as much as the count: the tab
    // closed must be A, not B.
    ASSERT_TRUE(mivtest::waitUntil([&] { return m_side->numberOfTabs() == 2; }));
    EXPECT_EQ(m_side->tabs(), (QList<TabItemPtr>{tabs.at(1), tabs.at(2)}));
    // As with the network places above, the artificial parent is removed before teardown; A's tab
    // is closed already.
    tabs.at(1)->panel()->context()->setParent(nullptr);
}

// A column move spreads to the other tabs of its side in any case, and to the other side when
// synchronisation is on. Both directions are tried with the setting off and on.
TEST_F(SideTest, ColumnChangesReachTheOtherTabsAndWithSynchronisationTheOtherSide)
{
    auto rightEntry = std::make_shared<MivContextEntry>();
    for (const bool synchronised : {false, true}) {
        SCOPED_TRACE(synchronised);
        MivContext::context()->setSynchPanelTablesSettings(synchronised);
        // Both entries serve two rounds, so both flags are taken back; otherwise the second round
        // would not wait for its sides.
        m_entry->setLoaded(false);
        rightEntry->setLoaded(false);
        m_entry->setItems({saved(QStringLiteral("A")), saved(QStringLiteral("B"))});
        rightEntry->setItems({saved(QStringLiteral("C")), saved(QStringLiteral("B"))});
        startAndLoad();
        auto right = std::make_unique<MivFilesTabViewController>();
        right->setIdentifier(QStringLiteral("right"));
        right->setEntry(rightEntry);
        right->didBuildControls();
        ASSERT_TRUE(mivtest::waitUntil([&] { return rightEntry->loaded(); }));
        drainLoadQueue();

        const TabItemPtr changed = m_side->selectedTabViewItem();
        const QList<int> before = columnOrder(changed);
        // Moving a column to position 2 needs at least three columns.
        ASSERT_GE(before.size(), 3);
        // Written as positions, 0, 1, 2 becomes 1, 2, 0. The move is made on the header itself, as
        // a drag by the user would do it.
        changed->panel()->filesTable()->horizontalHeader()->moveSection(0, 2);
        const QList<int> after = columnOrder(changed);
        ASSERT_NE(after, before);
        EXPECT_EQ(columnOrder(m_side->tabs().at(1)), after);
        for (const TabItemPtr& tab : right->tabs())
            EXPECT_EQ(columnOrder(tab), synchronised ? after : before);

        // A change on the right side: the left follows only when synchronised.
        const TabItemPtr rightChanged = right->selectedTabViewItem();
        // Swaps the first two columns. Synchronised, 1, 2, 0 becomes 2, 1, 0 on both sides;
        // otherwise the right side goes from 0, 1, 2 to 1, 0, 2 and the left keeps 1, 2, 0. The
        // orders differ in both rounds, so a wrong spread would be seen.
        rightChanged->panel()->filesTable()->horizontalHeader()->moveSection(1, 0);
        const QList<int> rightAfter = columnOrder(rightChanged);
        EXPECT_EQ(columnOrder(right->tabs().at(1)), rightAfter);
        EXPECT_EQ(columnOrder(m_side->tabs().at(1)), synchronised ? rightAfter : after);
        drainLoadQueue();
        // Both sides go before the next round, so no side with the old setting listens to its
        // notices.
        right.reset();
        delete m_side;
        m_side = nullptr;
    }
}

// With constant sizes the configured width applies within the allowed range and the title has no
// say; with fitted sizes the title decides and the configured width is ignored.
TEST_F(SideTest, TabWidthsFollowTheTabSettings)
{
    startAndLoad();
    drainLoadQueue();
    const TabItemPtr tab = m_side->selectedTabViewItem();
    auto context = MivContext::context();
    const QString longTitle(80, QLatin1Char('w'));
    struct Case
    {
        bool fitTitles;
        int optimum;
        QString title;
        int expected;
    };
    // The first case gives 180 as asked. 400 is cut to the maximum, and 50 is raised to the
    // minimum in spite of the long title. With fitting on, the same 180 gives the minimum for "x"
    // and the maximum for eighty letters.
    const Case cases[] = {
        {false, 180, QStringLiteral("x"), 180},
        {false, 400, QStringLiteral("x"), MivTabBarView::kMaximumTabWidth},
        {false, 50, longTitle, MivTabBarView::kMinimumTabWidth},
        {true, 180, QStringLiteral("x"), MivTabBarView::kMinimumTabWidth},
        {true, 180, longTitle, MivTabBarView::kMaximumTabWidth},
    };
    for (const Case& c : cases) {
        tab->setLabel(c.title);
        context->setTabVariableSize(c.fitTitles);
        context->setTabConstantSize(c.optimum);
        EXPECT_EQ(m_side->tabBar()->tabRect(0).width(), c.expected) << c.fitTitles << " " << c.optimum;
    }
}

} // namespace

// A busy panel's tab shows a spinner until its side is told the load ended;
// the other tabs are untouched.
TEST_F(SideTest, ABusyPanelsTabShowsASpinner)
{
    // The spinner is requested by panel, so the side has to find the tab a panel belongs to; tab 1
    // is used because a mix-up with the first or last tab would show.
    ASSERT_NO_FATAL_FAILURE(startWithThreeListedTabs());
    const QList<TabItemPtr> tabs = m_side->tabs();
    auto* bar = m_side->findChild<QTabBar*>();
    ASSERT_TRUE(bar);
    m_side->setProcessingForPanel(tabs.at(1)->panel().get(), true);
    EXPECT_TRUE(tabs.at(1)->model().processing);
    EXPECT_FALSE(tabs.at(0)->model().processing);
    // The spinner takes the right side of the tab; the close button is on the left and is not
    // displaced by it.
    ASSERT_TRUE(bar->tabButton(1, QTabBar::RightSide));
    EXPECT_EQ(bar->tabButton(1, QTabBar::RightSide)->objectName(), QStringLiteral("tabSpinner"));
    EXPECT_FALSE(bar->tabButton(0, QTabBar::RightSide));
    m_side->setProcessingForPanel(tabs.at(1)->panel().get(), false);
    EXPECT_FALSE(tabs.at(1)->model().processing);
    // Ending the load removes the widget from the tab, it is not merely hidden.
    EXPECT_FALSE(bar->tabButton(1, QTabBar::RightSide));
    // A position without a tab, or a panel of no tab, changes nothing.
    m_side->setProcessingForTab(7, true);
    // Index 7 is past the three tabs and null belongs to no panel. Both requests are ignored
    // instead of hitting some tab by default.
    m_side->setProcessingForPanel(nullptr, true);
    for (const TabItemPtr& tab : tabs)
        EXPECT_FALSE(tab->model().processing);
}

namespace {

// Writes separators as "-", so a whole menu, groups included, can be compared with one list of
// strings.
QStringList menuTitles(const QMenu* menu)
{
    QStringList titles;
    for (const QAction* action : menu->actions())
        titles.append(action->isSeparator() ? QStringLiteral("-") : action->text());
    return titles;
}

// Compares the text exactly and gives the first match, or null when the menu has no such entry.
QAction* actionTitled(const QMenu* menu, const QString& title)
{
    for (QAction* action : menu->actions()) {
        if (action->text() == title)
            return action;
    }
    return nullptr;
}

// None means that no lock is requested at all, because processLock has no argument for it.
enum class Lock { None, Hard, Soft };

// Rests on a toggle, so the tab has to be unlocked beforehand. On a tab that already has the
// requested lock this would take it off.
void lockTab(MivFilesTabViewController* side, const TabItemPtr& tab, Lock lock)
{
    if (lock != Lock::None)
        side->processLock(lock == Lock::Soft, tab);
}

} // namespace

// The tab menu over the number of tabs and the tab's lock: the close group
// only beside another tab, the check marks by the lock.
TEST_F(SideTest, TabMenuFollowsTabCountAndLock)
{
    ASSERT_NO_FATAL_FAILURE(startWithThreeListedTabs());
    // These three entries are in the menu whatever the number of tabs; the close group is put in
    // front of them when there is a tab beside.
    const QStringList tail{QStringLiteral("Clone"), QStringLiteral("Lock this tab"),
                           QStringLiteral("Locked, but dir changes allowed")};
    struct Case
    {
        int tabs;
        Lock lock;
        bool hardChecked;
        bool softChecked;
    };
    // The cases with three tabs come first, since the loop takes tabs away and adds none.
    const Case cases[] = {
        {3, Lock::None, false, false}, {3, Lock::Hard, true, false}, {3, Lock::Soft, false, true},
        {1, Lock::None, false, false}, {1, Lock::Soft, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.tabs << " tabs, lock " << static_cast<int>(c.lock));
        if (c.tabs == 1) {
            // Removes from the end, so the first tab, the one under test, remains.
            while (m_side->numberOfTabs() > 1)
                m_side->removeTabItem(m_side->tabs().last());
        }
        const TabItemPtr tab = m_side->tabs().first();
        // Back to unlocked before each case; the toggle in lockTab would otherwise work against
        // the lock left by the case before.
        m_side->setLockedForItem(tab, false, false, QString(), std::nullopt);
        lockTab(m_side, tab, c.lock);
        // The menu is handed over to the caller, which has to delete it.
        std::unique_ptr<QMenu> menu(m_side->tabMenu(tab));
        QStringList expected = tail;
        if (c.tabs > 1)
            expected = QStringList{QStringLiteral("Close"), QStringLiteral("Close Others"), QStringLiteral("Close All"),
                                   QStringLiteral("-")} + tail;
        EXPECT_EQ(menuTitles(menu.get()), expected);
        EXPECT_TRUE(menu->title().isEmpty());
        EXPECT_EQ(actionTitled(menu.get(), tail.at(1))->isChecked(), c.hardChecked);
        EXPECT_EQ(actionTitled(menu.get(), tail.at(2))->isChecked(), c.softChecked);
    }
    // A click beside the tabs has no tab: the result is an empty menu and not a null pointer.
    std::unique_ptr<QMenu> none(m_side->tabMenu(nullptr));
    EXPECT_TRUE(none->isEmpty());

    // The menu's commands act on their tab: clone, then lock through the menu.
    const TabItemPtr only = m_side->tabs().first();
    m_side->setLockedForItem(only, false, false, QString(), std::nullopt);
    std::unique_ptr<QMenu> menu(m_side->tabMenu(only));
    actionTitled(menu.get(), QStringLiteral("Clone"))->trigger();
    EXPECT_EQ(m_side->numberOfTabs(), 2);
    // This menu was built before the clone was added, and it still locks the tab it was made for.
    actionTitled(menu.get(), QStringLiteral("Lock this tab"))->trigger();
    EXPECT_TRUE(only->locked());
    EXPECT_FALSE(only->softLocked());
    drainLoadQueue();
}

// Closing a tab by its button, by the menu's "Close" or by the close
// command: an unlocked tab goes at once; a locked one (hard or soft) only
// when the alert is answered with its first button.
TEST_F(SideTest, LockedTabsCloseOnlyWhenConfirmed)
{
    // Goes through three ways of closing with five combinations of lock and answer, fifteen rounds
    // on the same side.
    ASSERT_NO_FATAL_FAILURE(startWithThreeListedTabs());
    enum class Way { Button, MenuClose, Command };
    enum class Answer { None, Yes, No };
    struct Case
    {
        Lock lock;
        Answer answer;
        bool closes;
    };
    // An unlocked tab has no answer prepared because no alert is expected for it. Each locked kind
    // is tried once with consent and once with refusal.
    const Case cases[] = {
        {Lock::None, Answer::None, true}, {Lock::Hard, Answer::Yes, true}, {Lock::Hard, Answer::No, false},
        {Lock::Soft, Answer::Yes, true},  {Lock::Soft, Answer::No, false},
    };
    for (const Way way : {Way::Button, Way::MenuClose, Way::Command}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "way " << static_cast<int>(way) << ", lock " << static_cast<int>(c.lock)
                                            << ", answer " << static_cast<int>(c.answer));
            // Rounds that closed their tab left two, so a clone fills the side up to three again
            // and index 1 is always a middle tab.
            while (m_side->numberOfTabs() < 3)
                m_side->insertNewTabAsCopyOf(m_side->tabs().first());
            drainLoadQueue();
            const TabItemPtr target = m_side->tabs().at(1);
            m_side->setLockedForItem(target, false, false, QString(), std::nullopt);
            lockTab(m_side, target, c.lock);
            // Lives for one round, so its list of alerts seen starts empty and an answer left over
            // cannot serve a later round.
            mivtest::PresetAlertResponder answers;
            if (c.answer == Answer::Yes)
                answers.pressButton(0);
            else if (c.answer == Answer::No)
                answers.pressButton(1);
            const int before = m_side->numberOfTabs();
            switch (way) {
            case Way::Button:
                qobject_cast<QAbstractButton*>(m_side->tabBar()->tabButton(1, QTabBar::LeftSide))->click();
                break;
            case Way::MenuClose: {
                std::unique_ptr<QMenu> menu(m_side->tabMenu(target));
                actionTitled(menu.get(), QStringLiteral("Close"))->trigger();
                break;
            }
            case Way::Command:
                // The command acts on the selected tab, unlike the button and the menu, which know
                // their own.
                m_side->selectTab(target);
                m_side->closeCurrent();
                break;
            }
            if (c.answer != Answer::None) {
                // Waits until the prepared answer was used, which proves that the alert did
                // appear; exactly one alert may have been shown.
                ASSERT_TRUE(mivtest::waitUntil([&] { return answers.unused() == 0; }));
                ASSERT_EQ(answers.seen().size(), 1u);
                EXPECT_TRUE(answers.seen().front().texts.contains(QStringLiteral("This tab is locked ! Close anyway ?")));
            }
            // A refusal expects the old count, which holds at once. What tells the outcomes apart
            // is the next check, whether this very tab is still there.
            EXPECT_TRUE(mivtest::waitUntil([&] { return m_side->numberOfTabs() == before - (c.closes ? 1 : 0); }));
            EXPECT_EQ(m_side->tabs().contains(target), !c.closes);
            // A tab that refused to close is unlocked again, so its lock does not reach into the
            // next round.
            m_side->setLockedForItem(target, false, false, QString(), std::nullopt);
        }
    }
    drainLoadQueue();
}

// "Close Others" and "Close All" skip locked tabs without asking; "Close
// All" on unlocked tabs leaves the last in order open.
TEST_F(SideTest, CloseOthersAndAllSkipLockedTabs)
{
    ASSERT_NO_FATAL_FAILURE(startWithThreeListedTabs());
    // Has no answers prepared; its list of alerts is checked at the end to show that none of the
    // commands asked.
    mivtest::PresetAlertResponder noAlerts;
    QList<TabItemPtr> tabs = m_side->tabs();
    m_side->processLock(false, tabs.at(0));
    // The first tab is locked and the other two are not, so those two close and the rule about a
    // last tab is not needed.
    m_side->closeAll();
    EXPECT_EQ(m_side->tabs(), QList<TabItemPtr>{tabs.at(0)});
    // The second request for the same lock releases it.
    m_side->processLock(false, tabs.at(0));

    for (int i = 0; i < 2; ++i)
        m_side->insertNewTabAsCopyOf(tabs.at(0));
    drainLoadQueue();
    tabs = m_side->tabs();
    ASSERT_EQ(tabs.size(), 3);
    // Three unlocked tabs now: closing all may not empty the side, and the survivor is the last in
    // order, not the selected or the oldest one.
    m_side->closeAll();
    EXPECT_EQ(m_side->tabs(), QList<TabItemPtr>{tabs.at(2)});

    // One tab and three clones make four. With tab 3 locked softly and tab 1 selected, "Close
    // Others" has only tabs 0 and 2 to close.
    for (int i = 0; i < 3; ++i)
        m_side->insertNewTabAsCopyOf(m_side->tabs().first());
    drainLoadQueue();
    tabs = m_side->tabs();
    m_side->processLock(true, tabs.at(3));
    m_side->selectTab(tabs.at(1));
    m_side->closeOthers();
    EXPECT_EQ(m_side->tabs(), (QList<TabItemPtr>{tabs.at(1), tabs.at(3)}));
    EXPECT_TRUE(noAlerts.seen().empty());
    drainLoadQueue();
}

// The commands run round the tab bar in both directions, and do nothing on a single tab.
TEST_F(SideTest, PreviousAndNextTabWrapAround)
{
    ASSERT_NO_FATAL_FAILURE(startWithThreeListedTabs());
    struct Case
    {
        int selected;
        bool next;
        int expected;
    };
    // With three tabs, previous from 0 gives 2 and next from 2 gives 0; the other cases are plain
    // steps that must not wrap.
    const Case cases[] = {{0, false, 2}, {1, false, 0}, {2, true, 0}, {0, true, 1}, {2, false, 1}};
    for (const Case& c : cases) {
        m_side->selectTab(m_side->tabs().at(c.selected));
        c.next ? m_side->nextTab() : m_side->prevTab();
        EXPECT_EQ(m_side->indexOfTab(m_side->selectedTabViewItem()), c.expected) << c.selected << " " << c.next;
    }
    while (m_side->numberOfTabs() > 1)
        m_side->removeTabItem(m_side->tabs().last());
    const TabItemPtr only = m_side->selectedTabViewItem();
    m_side->nextTab();
    m_side->prevTab();
    EXPECT_EQ(m_side->selectedTabViewItem(), only);
    drainLoadQueue();
}

// Tabs are dragged only beside another; a moved tab keeps its page and panel.
TEST_F(SideTest, MovedTabsKeepTheirPages)
{
    ASSERT_NO_FATAL_FAILURE(startWithThreeListedTabs());
    EXPECT_TRUE(m_side->tabBar()->isMovable());
    const QList<TabItemPtr> before = m_side->tabs();
    m_side->selectTab(before.at(0));
    // Moves the first tab to the end, so A, B, C becomes B, C, A.
    m_side->tabBar()->moveTab(0, 2);
    const QList<TabItemPtr> after = m_side->tabs();
    EXPECT_EQ(after, (QList<TabItemPtr>{before.at(1), before.at(2), before.at(0)}));
    for (int i = 0; i < after.size(); ++i) {
        // The pages are held in a second widget beside the bar, so their order has to follow the
        // bar's. A mismatch would show one tab's title over another's files.
        EXPECT_EQ(m_side->tabView()->widget(i), after.at(i)->view()) << i;
        EXPECT_EQ(m_side->tabBar()->tabText(i), after.at(i)->label()) << i;
    }
    // The selection stays with the tab that moved and not with position 0.
    EXPECT_EQ(m_side->selectedTabViewItem(), before.at(0));
    EXPECT_EQ(m_side->tabView()->currentWidget(), before.at(0)->view());
    while (m_side->numberOfTabs() > 1)
        m_side->removeTabItem(m_side->tabs().last());
    EXPECT_FALSE(m_side->tabBar()->isMovable());
    drainLoadQueue();
}

// The focused folder opens in a new unlocked tab at the first position;
// the parent row does nothing.
TEST_F(SideTest, OpenSelectedInNewTabTakesTheFocusedFolder)
{
    ASSERT_NO_FATAL_FAILURE(startWithThreeListedTabs());
    const TabItemPtr tabA = m_side->tabs().at(0);
    m_side->selectTab(tabA);
    // Locks the source tab, so that the later checks show the new tab has not taken over the lock.
    m_side->processLock(false, tabA);
    const MivFileDataPtr folderA = tabA->panel()->context();
    const MivFileDataPtr inner = item(path(QStringLiteral("A/inner")));
    // Lists A again with the subfolder as the row to select. The focus is set when the rows have
    // arrived, so it is awaited.
    tabA->panel()->populateTableData(folderA, MivSelectTarget(inner));
    ASSERT_TRUE(mivtest::waitUntil([&] {
        const MivFileDataPtr focused = tabA->panel()->selectedFile();
        return focused && focused->name() == QStringLiteral("inner");
    }));
    m_side->openSelectedInNewTab();
    ASSERT_EQ(m_side->numberOfTabs(), 4);
    // The new tab took position 0 and pushed A's tab to 1, so the test goes on with its handle to
    // the tab and not with an index.
    const TabItemPtr opened = m_side->tabs().at(0);
    EXPECT_TRUE(listedIn(opened, QStringLiteral("A/inner")));
    EXPECT_FALSE(opened->locked());
    EXPECT_FALSE(opened->softLocked());

    // The parent row: nothing.
    tabA->panel()->filesTable()->selectRow(0);
    ASSERT_TRUE(mivtest::waitUntil([&] {
        return dynamic_cast<const MivUpFolderData*>(tabA->panel()->selectedFile().get()) != nullptr;
    }));
    // The new tab may have the selection, and the command reads the selected tab's panel, so A's
    // tab is selected again first.
    m_side->selectTab(tabA);
    m_side->openSelectedInNewTab();
    EXPECT_EQ(m_side->numberOfTabs(), 4);
    drainLoadQueue();
}

namespace {

// The recorded mount table loses the volume's lines, and the disk manager
// reads it again: the volume was unmounted.
void unmountInRecordedTable(const QString& root, const char* volume)
{
    // The table is an ordinary file below the recorded system's root, so a volume can vanish
    // without touching real mounts.
    QFile table(root + QStringLiteral("/proc/self/mountinfo"));
    ASSERT_TRUE(table.open(QIODevice::ReadOnly));
    QList<QByteArray> lines = table.readAll().split('\n');
    table.close();
    // Drops each line that contains the name anywhere, so the name given must not occur in the
    // lines of other volumes.
    lines.removeIf([volume](const QByteArray& line) { return line.contains(volume); });
    ASSERT_TRUE(table.open(QIODevice::WriteOnly | QIODevice::Truncate));
    table.write(lines.join('\n'));
    table.close();
    // Changing the file tells no one. The refresh makes the disk manager compare and report the
    // volume as gone.
    MivFileUtils::diskManager()->refresh();
}

} // namespace

// A volume unmounted for real (the recorded mount table loses it): the
// side's tabs on it close, the side keeps at least one tab, and the side
// does not reload its selected tab for the rebuilt strip.
TEST_F(SideTest, UnmountedVolumeClosesItsTabs)
{
    const QString stick = QStringLiteral("/media/%1/KINGSTON").arg(systemtest::RecordedSystem::userName());
    ASSERT_NO_FATAL_FAILURE(startWithThreeListedTabs());
    const QList<TabItemPtr> tabs = m_side->tabs();
    // The tabs list ordinary folders and are merely assigned to the stick; its recorded mount
    // point has no folders of the fixture.
    tabs.at(1)->setContext(stick);
    tabs.at(2)->setContext(stick);
    m_side->selectTab(tabs.at(0));
    // Finishes the loads started by the selection, so that the reload checked for below could only
    // come from the unmount.
    drainLoadQueue();
    ASSERT_NO_FATAL_FAILURE(unmountInRecordedTable(m_environment.system.root(), "KINGSTON"));
    ASSERT_TRUE(mivtest::waitUntil([&] { return m_side->numberOfTabs() == 1; }));
    EXPECT_EQ(m_side->tabs().first(), tabs.at(0));
    // A negative index means that the strip has no button for the key any more.
    EXPECT_LT(m_side->driveSegments()->buttonForKey(stick), 0);
    EXPECT_EQ(shownPath(tabs.at(0)), path(QStringLiteral("A")));
    drainLoadQueue();
}

// The shown tab on the volume that goes: the side shows another tab, and
// the strip selects that tab's drive, not whatever segment took the old
// segment's place.
TEST_F(SideTest, TheStripFollowsTheTabShownAfterItsVolumeWent)
{
    const QString stick = QStringLiteral("/media/%1/KINGSTON").arg(systemtest::RecordedSystem::userName());
    ASSERT_NO_FATAL_FAILURE(startWithThreeListedTabs());
    const QList<TabItemPtr> tabs = m_side->tabs();
    tabs.at(2)->setContext(stick);
    m_side->selectTab(tabs.at(2));
    drainLoadQueue();
    // Remembered to prove below that the stick's segment was the selected one; after the unmount
    // this index may stand for another drive.
    const int stickSegment = m_side->driveSegments()->buttonForKey(stick);
    ASSERT_GE(stickSegment, 0);
    // As the user's click on the segment leaves it.
    m_side->driveSegments()->selectSegmentWithContext(stick);
    ASSERT_EQ(m_side->driveSegments()->selectedSegment(), stickSegment);
    ASSERT_NO_FATAL_FAILURE(unmountInRecordedTable(m_environment.system.root(), "KINGSTON"));
    ASSERT_TRUE(mivtest::waitUntil([&] { return m_side->numberOfTabs() == 2; }));
    drainLoadQueue();
    const TabItemPtr shown = m_side->selectedTabViewItem();
    ASSERT_TRUE(shown);
    // Computed from the context of the tab now shown, because the indexes of the drives behind the
    // removed one have moved down.
    EXPECT_EQ(m_side->driveSegments()->selectedSegment(),
              m_side->driveSegments()->bestButtonForKey(shown->context()));
}

// The strip is a toggle: twice in a row brings it back, at once in state,
// with or without the animation.
TEST_F(SideTest, DriveStripTogglesTwiceBack)
{
    startAndLoad();
    // The duration is static and shared by all sides; zero keeps the animated toggle from still
    // running when the state is checked.
    MivFilesTabViewController::setBarAnimationDuration(0);
    for (const bool immediately : {true, false}) {
        ASSERT_FALSE(m_side->isDriveBarHidden());
        m_side->showHideDriveBar(immediately);
        EXPECT_TRUE(m_side->isDriveBarHidden());
        EXPECT_TRUE(m_side->driveToolbar()->isHidden());
        m_side->showHideDriveBar(immediately);
        EXPECT_FALSE(m_side->isDriveBarHidden());
        EXPECT_FALSE(m_side->driveToolbar()->isHidden());
        // Hiding may squeeze the height, so showing the strip must also give it back its full
        // height and not just make it visible.
        EXPECT_EQ(m_side->driveToolbar()->maximumHeight(), MivFilesTabViewController::kDriveStripHeight);
    }
    // Each round of the loop ended with the strip visible, so this single toggle hides it and the
    // saved drive mode is true.
    m_side->showHideDriveBar(false);
    m_side->saveState();
    EXPECT_TRUE(m_entry->driveMode());
    // Put back for later tests, since the static value outlives this side.
    MivFilesTabViewController::setBarAnimationDuration(250);
    drainLoadQueue();
}

// The drives menu: a header, the strip's places (choosing one shows it in
// the selected tab), and "Unmount ...", which opens the unmount sheet.
TEST_F(SideTest, DrivesMenuOffersThePlacesOfTheStrip)
{
    ASSERT_NO_FATAL_FAILURE(startWithThreeListedTabs());
    QMenu* made = nullptr;
    // Kept apart from the pointer, so a callback that delivered a null menu would be told from one
    // that has not come yet.
    bool called = false;
    m_side->createDrivesMenu([&](QMenu* menu) {
        made = menu;
        called = true;
    });
    ASSERT_TRUE(mivtest::waitUntil([&] { return called; }));
    ASSERT_TRUE(made);
    // The callback's receiver owns the menu.
    std::unique_ptr<QMenu> menu(made);
    const QList<QAction*> actions = menu->actions();
    ASSERT_GE(actions.size(), 3);
    EXPECT_EQ(qobject_cast<MivSmallMenuItem*>(actions.first())->title(), QStringLiteral("DRIVES"));
    EXPECT_FALSE(actions.first()->isEnabled());
    QStringList places;
    QAction* home = nullptr;
    for (QAction* action : actions) {
        // Places are recognised by object name and not by position or text, since the texts depend
        // on the recorded drives.
        if (action->objectName() == QStringLiteral("driveMenuAction")) {
            places.append(action->text());
            EXPECT_TRUE(action->isEnabled());
            if (action->data().value<MivFileDataPtr>()->pathKey() == plat::PathString::homeDirectory())
                home = action;
        }
    }
    EXPECT_EQ(places.size(), m_side->driveSegments()->segmentCount());
    // The header has index 0 and the places follow, so with n places they take 1 to n and the
    // unmount entry is at n + 1.
    auto* unmount = qobject_cast<MivSmallMenuItem*>(actions.at(places.size() + 1));
    ASSERT_TRUE(unmount);
    EXPECT_EQ(unmount->title(), QStringLiteral("Unmount ..."));
    EXPECT_EQ(unmount->indentationLevel(), 1);
    EXPECT_TRUE(unmount->isEnabled());

    ASSERT_TRUE(home);
    // The menu was built while another tab was selected. Choosing a place has to act on the tab
    // selected at that moment, here tab 1.
    m_side->selectTab(m_side->tabs().at(1));
    home->trigger();
    EXPECT_TRUE(mivtest::waitUntil([&] { return shownPath(m_side->tabs().at(1)) == plat::PathString::homeDirectory(); }));
    drainLoadQueue();
}

// The unmount sheet of the drives menu lists the recorded machine's volumes
// but "/", by name whatever the case; OK unmounts the selected ones through
// the system's tools (stand-ins first on PATH that log each call), off the
// GUI thread, and a refusal is shown while the next volume still goes.
TEST_F(SideTest, UnmountSheetListsRemovableVolumesAndUnmountsTheChosen)
{
    QTemporaryDir tools;
    ASSERT_TRUE(tools.isValid());
    // Stands in for three tools at once: it logs its own name and arguments, then refuses for the
    // stick and succeeds for the rest. The arguments are padded with spaces before matching, so
    // the device name matches as a whole word and not as the start of a longer one.
    const QString script =
        QStringLiteral("#!/bin/sh\n"
                       "printf '%s\\n' \"$(basename \"$0\") $*\" >> '%1/log'\n"
                       "case \" $* \" in *' /dev/sdb1 '*|*KINGSTON*) echo 'Error: target is busy'; exit 1;; esac\n"
                       "exit 0\n")
            .arg(tools.path());
    for (const char* tool : {"udisksctl", "umount", "losetup"}) {
        QFile file(tools.filePath(QString::fromLatin1(tool)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(script.toUtf8());
        // The owner's execute permission is needed for the script to be found and started through
        // PATH.
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    // The log file does not exist before the first tool call, so a failed open counts as no calls.
    const auto log = [&tools] {
        QFile file(tools.filePath(QStringLiteral("log")));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts)
                                              : QStringList();
    };
    // The folder goes in front of the existing path, so the scripts win over real tools of the
    // same name while the shell's own helpers are still found. The old value returns at the end of
    // the scope.
    mivtest::ScopedEnv pathVariable("PATH", (tools.path() + u':' + qEnvironmentVariable("PATH")).toUtf8());
    auto shown = std::make_shared<QStringList>();
    // Errors can be presented from the thread that unmounts. The text is copied and appended on
    // the GUI thread, where the test reads the list, so the list needs no lock.
    MivErrorPresenter::setPresentationHandler([shown](const plat::Error& error) {
        MivExec::runAsyncOnMainThread([shown, text = error.localizedDescription()] { shown->append(text); });
    });

    ASSERT_NO_FATAL_FAILURE(startWithThreeListedTabs());
    QMenu* made = nullptr;
    m_side->createDrivesMenu([&](QMenu* menu) { made = menu; });
    ASSERT_TRUE(mivtest::waitUntil([&] { return made != nullptr; }));
    std::unique_ptr<QMenu> menu(made);
    QAction* unmountItem = menu->findChild<QAction*>(QStringLiteral("unmountMenuAction"));
    ASSERT_TRUE(unmountItem);
    // Shift is down while the list arrives (the user's hand on the keys, or
    // a key an earlier window did not see released): the first row is
    // selected all the same, not extended from an anchor the new list lacks.
    QWidget* sideWindow = m_side->window();
    sideWindow->show();
    // The key press is sent to the native window, which must exist and be exposed before it can
    // take input.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(sideWindow));
    QTest::keyPress(sideWindow->windowHandle(), Qt::Key_Shift, Qt::ShiftModifier);
    // Confirms that the application really regards Shift as held, or the selection check further
    // down would pass for the wrong reason.
    ASSERT_EQ(QGuiApplication::keyboardModifiers(), Qt::ShiftModifier);
    unmountItem->trigger();
    MivUnmountSelectWindowController* sheet = m_side->unmountController();
    ASSERT_TRUE(sheet);
    // The volumes are gathered after the sheet was requested, so both the list and the window are
    // awaited.
    ASSERT_TRUE(mivtest::waitUntil([&] { return sheet->isListLoaded() && sheet->window()->isVisible(); }));

    QStringList names;
    for (const MivFileDataPtr& volume : sheet->volumes())
        names << volume->name();
    EXPECT_FALSE(names.isEmpty());
    EXPECT_FALSE(names.contains(QStringLiteral("/")));
    QStringList sorted = names;
    // Repeats the expected order independently of the sheet: the names sorted without regard to
    // case.
    std::sort(sorted.begin(), sorted.end(),
              [](const QString& a, const QString& b) { return QString::compare(a, b, Qt::CaseInsensitive) < 0; });
    EXPECT_EQ(names, sorted);
    const qsizetype stick = names.indexOf(QStringLiteral("KINGSTON"));
    const qsizetype installer = names.indexOf(QStringLiteral("Installer"));
    ASSERT_GE(stick, 0) << names.join(u',').toStdString();
    ASSERT_GE(installer, 0) << names.join(u',').toStdString();
    EXPECT_LT(installer, stick) << "Installer before KINGSTON: the case does not count";
    QTableView* table = sheet->volumesTable();
    EXPECT_EQ(table->selectionModel()->selectedRows().size(), 1) << "the first row starts selected";
    // Released before the rows are chosen, so the modifier does not reach later clicks or later
    // tests.
    QTest::keyRelease(sideWindow->windowHandle(), Qt::Key_Shift);
    EXPECT_EQ(table->model()->rowCount(), names.size());

    // The stick (whose tool refuses) and the image, in the order listed.
    table->clearSelection();
    // Select adds to the selection without clearing it, and Rows widens the single index to its
    // full row, so the second call below leaves the first row chosen in place.
    table->selectionModel()->select(table->model()->index(int(stick), 0),
                                    QItemSelectionModel::Select | QItemSelectionModel::Rows);
    table->selectionModel()->select(table->model()->index(int(installer), 0),
                                    QItemSelectionModel::Select | QItemSelectionModel::Rows);
    // Opening the sheet and choosing rows must not start any tool; the first call comes with OK.
    EXPECT_TRUE(log().isEmpty());
    sheet->window()->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
    // The side lets go of the sheet's controller when it is done with it.
    ASSERT_TRUE(mivtest::waitUntil([&] { return !m_side->unmountController(); }));
    // The stick comes after the image in the list, so once its refusal is shown both calls are in
    // the log.
    ASSERT_TRUE(mivtest::waitUntil([&] { return !shown->isEmpty(); })) << log().join(u'|').toStdString();
    const QStringList calls = log();
    const qsizetype image = calls.indexOf(QStringLiteral("udisksctl unmount --no-user-interaction -b /dev/loop0"));
    const qsizetype stickCall = calls.indexOf(QStringLiteral("udisksctl unmount --no-user-interaction -b /dev/sdb1"));
    EXPECT_GE(image, 0) << calls.join(u'|').toStdString();
    // Also covers a missing call for the stick: its index would be -1 and could not exceed the
    // image's.
    EXPECT_GT(stickCall, image) << "in the order listed: " << calls.join(u'|').toStdString();
    // Two volumes were chosen and one was refused, so one message is right; a second would mean
    // that the image failed as well.
    ASSERT_EQ(shown->size(), 1);
    EXPECT_TRUE(shown->first().startsWith(QStringLiteral("Failed to unmount"))) << shown->first().toStdString();
    // The handler is static, so it is taken out again before the next test.
    MivErrorPresenter::setPresentationHandler({});
    drainLoadQueue();
}

// A changed folder in a tab nobody sees is marked as stale and not listed again; the listing is
// made up for when the tab is selected.
TEST_F(SideTest, AChangeNoticeForABackgroundTabWaitsUntilTheTabIsSelected)
{
    startWithThreeListedTabs();
    const TabItemPtr background = m_side->tabs().at(0);
    // The helper leaves the third tab selected, so the first is in the background.
    ASSERT_NE(m_side->selectedTabViewItem(), background);
    QFile added(path(QStringLiteral("A/added.txt")));
    ASSERT_TRUE(added.open(QIODevice::WriteOnly));
    added.close();
    // Calls the delegate directly, as the file watcher would on a change, which makes the moment
    // of the notice exact.
    background->panel()->watcherDelegate()->contextContentChanged({});
    // The mark shows that the notice was processed, so the missing file below means a postponed
    // listing and not a notice still on its way.
    ASSERT_TRUE(mivtest::waitUntil([&] { return background->panel()->staleContent(); }));
    const auto lists = [](const TabItemPtr& tab, const QString& name) {
        const QList<MivFileDataPtr> files = tab->panel()->files();
        return std::any_of(files.begin(), files.end(), [&](const MivFileDataPtr& f) { return f->name() == name; });
    };
    EXPECT_FALSE(lists(background, QStringLiteral("added.txt")));

    m_side->selectTab(background);
    EXPECT_TRUE(mivtest::waitUntil([&] { return lists(background, QStringLiteral("added.txt")); }));
    // Listing the folder clears the mark; otherwise every later selection would list it again.
    EXPECT_FALSE(background->panel()->staleContent());
}

// --- The quick filter ---

class QuickFilterTest : public SideTest
{
protected:
    // Leaves a listed, visible and focused panel on A with four rows besides the parent row: the
    // folder "inner" and three files.
    void SetUp() override
    {
        // The base creates the folders and the entry, so it has to run before files are put into
        // A.
        SideTest::SetUp();
        for (const char* name : {"A/apple", "A/apricot", "A/banana"}) {
            QFile file(path(QString::fromLatin1(name)));
            // Opening for writing creates the empty file, and the destructor closes it.
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
        // Set before the side starts, so the panel works with this search option from its first
        // key on.
        MivContext::context()->setQuickSearchOption(2);
        m_entry->setItems({saved(QStringLiteral("A"))});
        ASSERT_NO_FATAL_FAILURE(startAndLoad());
        tab = m_side->tabs().at(0);
        ASSERT_TRUE(listedIn(tab, QStringLiteral("A")));
        // The first listing's last steps (a new folder drops the quick
        // filter) end before any typing.
        auto done = std::make_shared<std::atomic<bool>>(false);
        // A second listing of the same folder with a completion callback gives a definite end to
        // wait for, which the rows alone do not.
        tab->panel()->populateTableData(tab->panel()->context(), false, {}, false,
                                        [done](const auto&, bool, const plat::Error&) { done->store(true); });
        ASSERT_TRUE(mivtest::waitUntil([&] { return done->load(); }));
        drainLoadQueue();
        // Keyboard focus needs a visible widget, and the tests type into the table.
        m_side->show();
        table = tab->panel()->filesTable();
        table->setFocus();
        ASSERT_TRUE(mivtest::waitUntil([&] { return QApplication::focusWidget() == table; }));
    }
    QStringList shownNames() const
    {
        QStringList names;
        // Reads the rows from the controller behind the table, that is after filtering and in
        // display order. The parent row is left out because it stays whatever is typed.
        for (const MivFileDataPtr& row : tab->panel()->arrayController()->dataObjects())
            if (!row->isUpFolderData())
                names << row->name();
        return names;
    }
    QString fieldText() const { return m_side->searchPanel()->searchField()->text(); }

    TabItemPtr tab;
    // Belongs to the panel of the tab above, so it is valid as long as that tab is open.
    MivFilesTableView* table = nullptr;
};

// Letters typed in the table go to the search field while the table keeps the focus; the rows
// follow every change of the text.
TEST_F(QuickFilterTest, TypingFiltersAfterEachLetterAndEscapeClears)
{
    // The folder comes before the files, and the files are in order of name.
    const QStringList all = {QStringLiteral("inner"), QStringLiteral("apple"), QStringLiteral("apricot"),
                             QStringLiteral("banana")};
    ASSERT_EQ(shownNames(), all);
    struct Step
    {
        Qt::Key key;
        QString text;
        QStringList rows;
    };
    // The phrase matches anywhere in a name: "a" keeps banana and drops inner, "ap" drops banana,
    // "apr" leaves apricot alone. Backspace widens the result again, so rows filtered out earlier
    // must come back.
    const Step typing[] = {
        {Qt::Key_A, QStringLiteral("a"), {QStringLiteral("apple"), QStringLiteral("apricot"), QStringLiteral("banana")}},
        {Qt::Key_P, QStringLiteral("ap"), {QStringLiteral("apple"), QStringLiteral("apricot")}},
        {Qt::Key_R, QStringLiteral("apr"), {QStringLiteral("apricot")}},
        {Qt::Key_Backspace, QStringLiteral("ap"), {QStringLiteral("apple"), QStringLiteral("apricot")}},
    };
    for (const Step& step : typing) {
        SCOPED_TRACE(step.text.toStdString());
        QTest::keyClick(table, step.key);
        EXPECT_TRUE(m_side->isSearchPanelShown());
        EXPECT_EQ(fieldText(), step.text);
        EXPECT_TRUE(mivtest::waitUntil([&] { return shownNames() == step.rows; })) << shownNames().join(QLatin1Char(',')).toStdString();
    }
    EXPECT_EQ(QApplication::focusWidget(), table) << "the table keeps the focus";

    // Left and Right move the field's cursor; the panel stays.
    const int cursor = m_side->searchPanel()->searchField()->cursorPosition();
    QTest::keyClick(table, Qt::Key_Left);
    EXPECT_TRUE(m_side->isSearchPanelShown());
    // One step left from the end of the text. The Right key that follows restores the position, so
    // Escape starts from the state after typing.
    EXPECT_EQ(m_side->searchPanel()->searchField()->cursorPosition(), cursor - 1);
    QTest::keyClick(table, Qt::Key_Right);

    QTest::keyClick(table, Qt::Key_Escape);
    EXPECT_FALSE(m_side->isSearchPanelShown());
    EXPECT_TRUE(mivtest::waitUntil([&] { return shownNames() == all; }));
    // Both forms of "no filter" are accepted, a missing filter object and one with an empty
    // phrase.
    EXPECT_FALSE(tab->panel()->filter() && !tab->panel()->filter()->phrase().isEmpty());
}

// A listing of another folder drops the old folder's filter; a letter typed
// as soon as the new folder's rows show is the new folder's and stays.
TEST_F(QuickFilterTest, ALetterTypedAsANewFolderShowsIsKept)
{
    auto done = std::make_shared<std::atomic<bool>>(false);
    tab->panel()->populateTableData(item(path(QStringLiteral("A/inner"))), false, {}, false,
                                    [done](const auto&, bool, const plat::Error&) { done->store(true); });
    // The empty folder's rows are its ".." row alone.
    ASSERT_TRUE(mivtest::waitUntil([&] {
        return shownPath(tab) == path(QStringLiteral("A/inner")) && tab->panel()->dataObjectsCount() == 1;
    }));
    // Typed as soon as the row shows and before the listing's end is awaited, since its last steps
    // are those that drop the old folder's filter.
    QTest::keyClick(table, Qt::Key_A);
    ASSERT_TRUE(mivtest::waitUntil([&] { return done->load(); }));
    // Lets everything that might still clear the filter run before the field and the filter are
    // read.
    drainLoadQueue();
    EXPECT_TRUE(m_side->isSearchPanelShown());
    EXPECT_EQ(fieldText(), QStringLiteral("a"));
    const auto filter = tab->panel()->filter();
    ASSERT_TRUE(filter);
    EXPECT_EQ(filter->phrase(), QStringLiteral("a"));
}

// A key that moves through the rows ends the typing but not the filter, and still does its usual
// work in the table.
TEST_F(QuickFilterTest, NavigationKeysCloseThePanelKeepingTheFilterAndAct)
{
    // Two of the four rows are left, apple and apricot, so there is a next row for Down to go to.
    QTest::keyClicks(table, QStringLiteral("ap"));
    ASSERT_TRUE(mivtest::waitUntil([&] { return shownNames().size() == 2; }));
    const int before = tab->panel()->arrayController()->selectionIndex();
    QTest::keyClick(table, Qt::Key_Down);
    EXPECT_FALSE(m_side->isSearchPanelShown());
    EXPECT_EQ(shownNames().size(), 2) << "the filter stays";
    EXPECT_EQ(tab->panel()->arrayController()->selectionIndex(), before + 1) << "the key moved the focus";

    // Escape with the panel hidden still clears the filter.
    QTest::keyClick(table, Qt::Key_Escape);
    // All four rows return although the search panel was hidden already: Escape clears the filter
    // in the table too.
    EXPECT_TRUE(mivtest::waitUntil([&] { return shownNames().size() == 4; }));
    EXPECT_FALSE(m_side->isSearchPanelShown());
}

// Calls the side's key handler directly to check its return value: false leaves the key to the
// table.
TEST_F(QuickFilterTest, ReturnClosesThePanelAndShowingItAgainShowsTheFilter)
{
    QTest::keyClicks(table, QStringLiteral("ban"));
    ASSERT_TRUE(mivtest::waitUntil([&] { return shownNames() == QStringList{QStringLiteral("banana")}; }));
    // A null event is turned down without closing the panel or touching the filter.
    EXPECT_FALSE(m_side->processSearchKeyEvent(nullptr));
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    EXPECT_FALSE(m_side->processSearchKeyEvent(&enter)) << "Return acts in the table too";
    EXPECT_FALSE(m_side->isSearchPanelShown());
    EXPECT_EQ(shownNames(), QStringList{QStringLiteral("banana")});
    // Return also stores the phrase among the recent searches of the field.
    EXPECT_TRUE(m_side->searchPanel()->searchField()->recentSearches().contains(QStringLiteral("ban")));

    // Resets the field first, so the text seen after showing the panel must come from the filter
    // and is not left over from typing.
    m_side->searchPanel()->searchField()->updateData(nullptr);
    m_side->showSearchPanel();
    EXPECT_EQ(fieldText(), QStringLiteral("ban")) << "the field shows the filter in force";
    QKeyEvent plain(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
    m_side->hideSearchPanel();
    // The hidden state is awaited, because the next check depends on it: the same letter would be
    // taken while the panel is shown.
    EXPECT_TRUE(mivtest::waitUntil([&] { return !m_side->isSearchPanelShown(); }));
    EXPECT_FALSE(m_side->processSearchKeyEvent(&plain)) << "a hidden panel takes no letters";
}
