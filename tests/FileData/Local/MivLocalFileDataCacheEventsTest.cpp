/*
 * Checks that the cache of local items hears of changes in watched folders and drops the entries
 * they concern. A test registers a notifier for its folder with the shared watchdog, puts items in
 * the cache, changes the disk and waits until its own delegate has heard the event. Only then does
 * it look at the cache, so the cache has to have handled the event before the delegate did. The
 * cache and the watchdog are shared by the whole process, which is why the notifier is taken out
 * again at the end.
 */
#include "LocalTestFolder.h"

#include "FileData/Local/MivEventData.h"
#include "FileData/Local/MivWatchdog.h"
#include "FileData/Local/Notifier.h"
#include "FileData/Local/NotifierDelegate.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include <sys/stat.h>

using localtest::LocalFolderTest;

namespace {

using namespace std::chrono_literals;

// Stands for a panel watching its folder.
class PanelDelegate : public NotifierDelegate
{
public:
    // Events can arrive on another thread than the test's, so the list is guarded. They are kept,
    // not just signalled, so that one arriving before waitFor() is called still counts.
    void handleEvent(const MivEventData& event, Notifier&) override
    {
        std::lock_guard lock(m_mutex);
        m_events.push_back(event);
        m_cv.notify_all();
    }

    // Returns true once a stored event has exactly this path and at least the given flags; further
    // flags do no harm. After 60 seconds without one it returns false.
    bool waitFor(const QString& path, quint32 flags)
    {
        std::unique_lock lock(m_mutex);
        return m_cv.wait_for(lock, 60s, [&] {
            return std::any_of(m_events.begin(), m_events.end(),
                               [&](const MivEventData& e) { return e.path() == path && (e.flags() & flags) == flags; });
        });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::vector<MivEventData> m_events;
};

class MivLocalFileDataCacheEventsTest : public LocalFolderTest
{
protected:
    void TearDown() override
    {
        // The watchdog outlives the test and would go on serving this notifier. The pointer is
        // null in a test that watches nothing.
        if (m_notifier)
            MivWatchdog::sharedInstance().unregisterNotifier(m_notifier);
        LocalFolderTest::TearDown();
    }

    void watchFolder(const QString& folder)
    {
        m_notifier = Notifier::create(m_panel, folder, std::any(), Notifier::kDefaultFlags, 0.0);
        MivWatchdog::sharedInstance().registerNotifier(m_notifier);
    }

    void cache(const QString& path) { m_cache->put(item(path, false), MivLocalFileDataCache::preparedPath(path)); }

    // Takes the entry out and puts it back under the same key. It is missing from the cache for
    // that moment, so the tests ask after the awaited event has been handled.
    bool isCached(const QString& path) const
    {
        // Looked up without the status check, which would drop entries itself.
        const QString key = MivLocalFileDataCache::preparedPath(path);
        const MivFileDataPtr entry = m_cache->removeForKey(key);
        if (entry)
            m_cache->put(entry, key);
        return entry != nullptr;
    }

    std::shared_ptr<MivLocalFileDataCache> m_cache = MivLocalFileDataCache::sharedInstance();
    std::shared_ptr<PanelDelegate> m_panel = std::make_shared<PanelDelegate>();
    NotifierPtr m_notifier;
};

TEST_F(MivLocalFileDataCacheEventsTest, ListensToEveryWatchedFolderAfterEachClear)
{
    // Holding the old notifier keeps it alive past clear(), so it can still be asked whether it
    // runs, and a new one cannot get its address.
    const NotifierPtr before = m_cache->notifier();
    ASSERT_TRUE(before);
    EXPECT_TRUE(before->isRunning());
    EXPECT_EQ(before->paths(), QStringList{QStringLiteral("/")});
    EXPECT_FALSE(before->filtered());
    EXPECT_FALSE(before->debug());
    EXPECT_EQ(before->flags(), 0xD7u);
    m_cache->clear();
    EXPECT_NE(m_cache->notifier(), before);
    EXPECT_FALSE(before->isRunning());
    EXPECT_EQ(MivWatchdog::sharedInstance().notifiers().count(before), 0);
    EXPECT_EQ(MivWatchdog::sharedInstance().notifiers().count(m_cache->notifier()), 1);
}

TEST_F(MivLocalFileDataCacheEventsTest, AChangeInAWatchedFolderDropsItsEntryBeforeThePanelHears)
{
    const QString folder = path(QStringLiteral("shown"));
    makeFolder(folder);
    const QString file = folder + QStringLiteral("/f.txt");
    write(file, "one");
    watchFolder(folder);
    cache(file);
    cache(folder);

    write(file, "changed"); // modified: the path and every folder above it
    // The checks below follow with no further wait; they rely on the cache being told first.
    ASSERT_TRUE(m_panel->waitFor(file, 0x1000));
    EXPECT_FALSE(isCached(file));
    EXPECT_FALSE(isCached(folder));
}

TEST_F(MivLocalFileDataCacheEventsTest, AnAttributeChangeDropsOnlyItsPath)
{
    const QString folder = path(QStringLiteral("shown"));
    makeFolder(folder);
    const QString file = folder + QStringLiteral("/f.txt");
    write(file, "one");
    watchFolder(folder);
    cache(file);
    cache(folder);

    ASSERT_EQ(::chmod(plat::Path::toNative(file).constData(), 0600), 0);
    ASSERT_TRUE(m_panel->waitFor(file, 0x400));
    EXPECT_FALSE(isCached(file));
    // Unlike a write, a mode change leaves the entries of the folders above in place.
    EXPECT_TRUE(isCached(folder));
}

} // namespace
