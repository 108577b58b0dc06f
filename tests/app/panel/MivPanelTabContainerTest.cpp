#include "app/panel/PanelTestSupport.h"

#include "FileData/MivUpFolderData.h"
#include "app/panel/IMivFilesTabContainer.h"
#include "app/panel/MivFilesTableDataController.h"
#include "app/settings/IMivContextEntryController.h"
#include "app/tabs/MivFileTabViewItem.h"
#include "app/tabs/MivFilesTabViewController.h"
#include "app/tabs/TabsTestSupport.h"

#include <QTimer>

using namespace mivtest;

namespace {

QString nameOf(const MivFileDataPtr& item)
{
    return item ? item->name() : QStringLiteral("-");
}

// Stands in for a side's container: records what the panel asks, answers a
// preset lock, and lists a folder change in the panel as a side does.
class RecordingContainer final : public IMivContextEntryController, public IMivFilesTabContainer
{
public:
    // The answer steers the panel: true means that the container has taken the request over and
    // the panel must not list, false lets the panel go on.
    bool handleLockedTab(MivFilesViewController*, const MivFileDataPtr& data) override
    {
        record(QStringLiteral("locked? ") + nameOf(data));
        return hardLocked;
    }
    void changeFilesPanel(MivFilesViewController* panel, const MivFileDataPtr& data, const MivSelectTarget& selection,
                          const std::optional<QVariantMap>&) override
    {
        // The target is a variant, and only an item in it is recorded by name; any other kind is
        // written as "-", the same as a null item.
        const auto* focus = std::get_if<MivFileDataPtr>(&selection);
        record(QStringLiteral("change ") + nameOf(data) + QStringLiteral(" focus ") + (focus ? nameOf(*focus) : "-"));
        panel->populateTableData(data, selection);
    }
    void hideSearchPanel() override { record(QStringLiteral("hideSearchPanel")); }

    void record(const QString& call)
    {
        // A call from another thread is only noted here; TearDown() reports it once for the whole
        // test.
        if (!isGuiThread())
            offGuiThread = true;
        calls << call;
    }
    // Returns the calls so far and leaves the list empty, so the next comparison sees only what
    // came after.
    QStringList take() { return std::exchange(calls, {}); }

    bool hardLocked = false;
    bool offGuiThread = false;
    QStringList calls;
};

class MivPanelTabContainerTest : public PanelTest
{
protected:
    void SetUp() override
    {
        PanelTest::SetUp();
        m_entry->setController(m_container);
        makeFolder("one/inner");
        makeFolder("two");
        makeFile("one/a.txt");
    }
    void TearDown() override
    {
        EXPECT_FALSE(m_container->offGuiThread) << "the container is only called on the GUI thread";
        PanelTest::TearDown();
    }

    // The fixture keeps its own reference, so the recorded calls can still be read in TearDown().
    std::shared_ptr<RecordingContainer> m_container = std::make_shared<RecordingContainer>();
};

TEST_F(MivPanelTabContainerTest, AHardLockedTabKeepsItsFolderForEveryNonForcedChange)
{
    auto one = item(path("one"));
    ASSERT_TRUE(list(one));
    EXPECT_FALSE(m_container->take().contains(QStringLiteral("locked? one"))) << "nothing was shown before";
    m_container->hardLocked = true;

    struct Case
    {
        const char* name;
        std::function<void(MivFilesViewController::CompletionHandler)> request;
        QStringList asked;
        bool listed;
    };
    // In these calls the second argument forces the listing and the fourth marks it as history.
    // Only a request for a folder other than the shown one reaches the lock question. The forced
    // case passes a new item for the same path, not the panel's own one.
    const Case cases[] = {
        {"another folder", [&](auto done) { m_panel->populateTableData(item(path("two")), false, {}, false, done); },
         {"locked? two"}, false},
        {"history", [&](auto done) {
             m_panel->populateTableData(item(path("two")), false, {}, true, done);
         }, {"locked? two"}, false},
        {"the .. row asks for the folder it leads to", [&](auto done) {
             m_panel->populateTableData(MivFileData::makeItem<MivUpFolderData>(item(m_dir.path())), false, {}, false, done);
         }, {"locked? " + item(m_dir.path())->name()}, false},
        {"a refresh hands over the shown folder itself", [&](auto done) {
             m_panel->populateTableData(m_panel->context(), false, {}, false, done);
         }, {}, true},
        {"a forced listing is never diverted", [&](auto done) {
             m_panel->populateTableData(item(path("one")), true, {}, false, done);
         }, {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Shared with the handler, so the promise lives for as long as the panel may still call
        // it, even if the test has already given up waiting.
        auto handled = std::make_shared<std::promise<bool>>();
        auto future = handled->get_future();
        const int refreshes = m_recorder->count(ksFilesTableRefresh);
        c.request([handled](const auto&, bool success, const plat::Error&) { handled->set_value(success); });
        // Checked right after the call, without waiting: the refresh notification goes out once
        // before the call returns, for a diverted request too.
        EXPECT_EQ(m_recorder->count(ksFilesTableRefresh), refreshes + 1);
        if (c.listed) {
            ASSERT_TRUE(finished(future));
            EXPECT_TRUE(future.get());
        } else {
            // A diverted request is answered "not listed" (a second answer
            // would throw from the promise); a listing taken next ends after
            // anything it could have queued.
            ASSERT_TRUE(finished(future));
            EXPECT_FALSE(future.get());
            // The lock is lifted for this one listing and set again for the next case. The listing
            // is of the folder already shown, so it records neither a lock question nor a hidden
            // panel, and the calls compared below are still those of the case.
            m_container->hardLocked = false;
            ASSERT_TRUE(list(m_panel->context()));
            m_container->hardLocked = true;
        }
        EXPECT_EQ(m_container->take(), c.asked);
        EXPECT_EQ(m_panel->context()->pathKey(), one->pathKey());
    }
    expectBalanced();
}

TEST_F(MivPanelTabContainerTest, OpeningGoesThroughTheContainerAndTheParentRowFocusesTheFolderLeft)
{
    ASSERT_TRUE(list(item(path("one"))));
    // Drops what the first listing recorded, so that the comparisons below can be exact.
    m_container->take();

    // The container lists the folder through the panel's request, which
    // asks about the lock once more on its way.
    m_panel->openFileForContext(row("inner"));
    ASSERT_TRUE(waitUntil([&] { return m_panel->context()->name() == "inner"; }));
    // The listing's last step hides the quick-filter panel: a refresh taken
    // now could end before that step and prove nothing.
    ASSERT_TRUE(waitUntil([&] { return m_container->calls.contains(QStringLiteral("hideSearchPanel")); }));
    // The order shows the path taken: openFileForContext() hands the folder to the container, the
    // container calls populateTableData(), which asks about the lock, and the quick-filter panel
    // is hidden at the end.
    EXPECT_EQ(m_container->take(), (QStringList{"change inner focus -", "locked? inner", "hideSearchPanel"}));

    // Going up takes the same way, but names the folder being left as the item to focus, so the
    // user finds the place again in the parent's rows.
    m_panel->goUp();
    ASSERT_TRUE(waitUntil([&] { return m_panel->context()->name() == "one"; }));
    ASSERT_TRUE(waitUntil([&] { return m_container->calls.contains(QStringLiteral("hideSearchPanel")); }));
    EXPECT_EQ(m_container->take(), (QStringList{"change one focus inner", "locked? one", "hideSearchPanel"}));
    EXPECT_EQ(nameOf(m_panel->lastSelected()), QStringLiteral("inner"));
    expectBalanced();
}

TEST_F(MivPanelTabContainerTest, OnlyANewFolderClearsTheFilterAndHidesTheQuickFilterPanel)
{
    const auto typed = std::make_shared<MivFileSearchData>(QStringLiteral("a"), MivFileSearchData::Contains);
    struct Step
    {
        const char* name;
        std::function<bool()> act;
        bool hidden;
        bool filterKept;
    };
    // The steps depend on their order, as "the same folder again" needs the first one to have
    // listed something. Listing nothing is the odd case: the filter goes, but the quick-filter
    // panel is not told to hide.
    const Step steps[] = {
        {"the first folder", [&] { return list(item(path("one"))); }, true, false},
        {"the same folder again", [&] { return list(m_panel->context()); }, false, true},
        {"another folder", [&] { return list(item(path("two"))); }, true, false},
        {"nothing", [&] { return list(nullptr); }, false, false},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        // Set anew before each step, so there is a filter to lose. After the step that keeps it,
        // this only stores an equal request again.
        ASSERT_TRUE(m_panel->setFilter(typed));
        m_container->take();
        const int filterChanges = m_recorder->count(ksFilesTableFilterChangedNotification);
        ASSERT_TRUE(step.act());
        EXPECT_EQ(m_container->take().contains(QStringLiteral("hideSearchPanel")), step.hidden);
        EXPECT_EQ(m_panel->filter() != nullptr, step.filterKept);
        EXPECT_EQ(m_panel->arrayController()->filterPredicate() != nullptr, step.filterKept);
        // The count was taken after setFilter(), so it covers the step alone: one notification if
        // the filter was dropped, none if it was kept.
        EXPECT_EQ(m_recorder->count(ksFilesTableFilterChangedNotification), filterChanges + (step.filterKept ? 0 : 1));
    }
    expectBalanced();
}

// A real side: its tabs, locks and new-tab placement.
class MivPanelInSideTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The context is shared by the whole process, so it is reset both before and after a test
        // to keep settings from leaking between tests.
        MivContext::resetForTesting();
        MivFileManager::sharedInstance().setWatchLatency(3600);
        ASSERT_TRUE(m_dir.isValid());
        for (const char* name : {"A/inner", "B"})
            ASSERT_TRUE(QDir().mkpath(path(QString::fromLatin1(name))));
    }
    void TearDown() override
    {
        // The side goes before the context is reset. The pointer is still null if a test stopped
        // before startOnA(), and deleting null does nothing.
        delete m_side;
        MivContext::resetForTesting();
    }

    QString path(const QString& name) const { return m_dir.filePath(name); }
    static MivFileDataPtr item(const QString& at) { return MivLocalFileData::createWithPath<MivLocalFileData>(at); }
    // Gives an empty string if there is no tab, no panel in it or no folder listed yet, so it can
    // be polled from the start.
    static QString shown(const MivFilesTabViewController::TabItemPtr& tab)
    {
        const MivFileDataPtr folder = tab && tab->panel() ? tab->panel()->context() : nullptr;
        return folder ? folder->pathKey() : QString();
    }

    // A side restored with one tab on A, listed, then locked as asked.
    void startOnA(bool lock, bool soft)
    {
        // A test may call this once per case, so the side of the case before is removed first.
        delete m_side;
        m_entry = std::make_shared<MivContextEntry>();
        // One tab, described by a map with its path and context, in the form the side restores
        // tabs from.
        m_entry->setItems({{{QStringLiteral("path"), path(QStringLiteral("A"))}, {QStringLiteral("context"), QStringLiteral("/")}}});
        m_side = new MivFilesTabViewController;
        m_side->setIdentifier(QStringLiteral("left"));
        m_side->setEntry(m_entry);
        m_side->didBuildControls();
        // The selected tab is taken only after the entry has loaded, when the restored tab exists.
        ASSERT_TRUE(waitUntil([&] { return m_entry->loaded(); }));
        m_tab = m_side->selectedTabViewItem();
        ASSERT_TRUE(listedIn(m_tab, path(QStringLiteral("A"))));
        // Locked last, so that the lock plays no part in restoring and listing A.
        if (lock)
            m_side->processLock(soft, m_tab);
    }
    // The tab shows the folder and its listing has ended.
    bool listedIn(const MivFilesTabViewController::TabItemPtr& tab, const QString& folder)
    {
        if (!waitUntil([&] { return shown(tab) == folder; }))
            return false;
        // Shared and atomic, as the handler may run after this function has given up, or on
        // another thread.
        auto done = std::make_shared<std::atomic<bool>>(false);
        // Requests the folder already shown, which a locked tab does not divert, so this works for
        // locked tabs too. Whether it succeeded is ignored; only its end matters.
        tab->panel()->populateTableData(tab->panel()->context(), false, {}, false,
                                        [done](const auto&, bool, const plat::Error&) { done->store(true); });
        if (!waitUntil([&] { return done->load(); }))
            return false;
        bool turned = false;
        // A zero timer fires on a later turn of the event loop, so work queued by the end of the
        // listing can run first. The folder is then compared again, in case that work changed it.
        QTimer::singleShot(0, [&] { turned = true; });
        return waitUntil([&] { return turned; }) && shown(tab) == folder;
    }
    MivFileDataPtr rowNamed(const QString& name) const
    {
        // The parent row is skipped, so a name can only match a real entry of the folder.
        for (const auto& row : m_tab->panel()->files())
            if (!row->isUpFolderData() && row->name() == name)
                return row;
        return nullptr;
    }

    // Declared first, so it is built before the other members and destroyed after them.
    tabstest::TabsEnvironment m_environment;
    QTemporaryDir m_dir;
    std::shared_ptr<MivContextEntry> m_entry;
    MivFilesTabViewController* m_side = nullptr;
    MivFilesTabViewController::TabItemPtr m_tab;
};

TEST_F(MivPanelInSideTest, ALockedTabSendsThePanelsOwnNavigationToANewTab)
{
    struct Case
    {
        const char* name;
        bool lock;
        bool soft;
        std::function<void(MivFilesViewController&)> navigate;
        QString target;
        bool newTab;
    };
    // The lambdas look up their row when they are called, not when the table is built, because
    // each case starts a new side and rowNamed() reads the current m_tab.
    const Case cases[] = {
        {"Return on a folder, hard lock", true, false,
         [&](MivFilesViewController& panel) { panel.openFileForContext(rowNamed(QStringLiteral("inner"))); },
         path(QStringLiteral("A/inner")), true},
        {"up, hard lock", true, false, [](MivFilesViewController& panel) { panel.goUp(); }, m_dir.path(), true},
        {"history, hard lock", true, false,
         [&](MivFilesViewController& panel) { panel.populateTableDataInNavigation(item(path(QStringLiteral("B")))); },
         path(QStringLiteral("B")), true},
        {"Return on a folder, soft lock", true, true,
         [&](MivFilesViewController& panel) { panel.openFileForContext(rowNamed(QStringLiteral("inner"))); },
         path(QStringLiteral("A/inner")), false},
        {"Return on a folder, no lock", false, false,
         [&](MivFilesViewController& panel) { panel.openFileForContext(rowNamed(QStringLiteral("inner"))); },
         path(QStringLiteral("A/inner")), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(startOnA(c.lock, c.soft));
        c.navigate(*m_tab->panel());
        if (c.newTab) {
            // The new tab appears first and is listed and selected later, so each of these is
            // waited for separately.
            ASSERT_TRUE(waitUntil([&] { return m_side->numberOfTabs() == 2; }));
            const auto fresh = m_side->tabs().at(0);  // new tabs go first by default
            ASSERT_NE(fresh, m_tab);
            EXPECT_TRUE(listedIn(fresh, c.target));
            EXPECT_TRUE(waitUntil([&] { return m_side->selectedTabViewItem() == fresh; }));
            EXPECT_TRUE(listedIn(m_tab, path(QStringLiteral("A")))) << "the locked tab keeps its folder";
        } else {
            // A soft lock, like no lock, lets the panel change folder in its own tab, so no second
            // tab may appear.
            EXPECT_TRUE(listedIn(m_tab, c.target));
            EXPECT_EQ(m_side->numberOfTabs(), 1);
            EXPECT_TRUE(m_tab->label().endsWith(QStringLiteral("inner"))) << "the tab's label follows its folder";
        }
    }
}

TEST_F(MivPanelInSideTest, RefreshingALockedTabStaysInIt)
{
    ASSERT_NO_FATAL_FAILURE(startOnA(true, false));
    // Made after A was listed, so its row can only come from a later listing.
    ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("A/new"))));
    m_tab->panel()->refreshPanel();
    ASSERT_TRUE(waitUntil([&] { return rowNamed(QStringLiteral("new")) != nullptr; }));
    // A refresh asks for the folder already shown, so even a hard lock must not send it to a new
    // tab.
    EXPECT_EQ(m_side->numberOfTabs(), 1);
    EXPECT_EQ(shown(m_tab), path(QStringLiteral("A")));
}

} // namespace
