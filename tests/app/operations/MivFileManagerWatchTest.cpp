#include "FileData/IMivFileWatcherContextDelegate.h"
#include "FileData/Local/LocalTestFolder.h"
#include "FileData/Local/Notifier.h"
#include "FileData/MivFileData.h"
#include "app/operations/MivFileManager.h"
#include "platform/Path.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <QDir>

#include <mutex>

// The watch of a panel's local folder on a real folder through inotify:
// each kind of change reaches the watcher as its own notice.

namespace {

// What the watcher heard: one entry per notice, the paths of the items it
// named (empty: list the folder again).
class RecordingWatcher : public IMivFileWatcherContextDelegate
{
public:
    bool isActiveDelegate() const override { return true; }
    void contextContentChanged(const QList<MivFileDataPtr>& changed) override
    {
        QStringList paths;
        for (const MivFileDataPtr& item : changed)
            paths << (item ? item->realPath() : QStringLiteral("(null)"));
        std::lock_guard lock(m_mutex);
        m_notices.append(paths);
    }
    void refreshContextWithSelectionOf(const MivFileDataPtr&) override {}

    void clear()
    {
        std::lock_guard lock(m_mutex);
        m_notices.clear();
    }

    QList<QStringList> notices() const
    {
        std::lock_guard lock(m_mutex);
        return m_notices;
    }
    int relists() const
    {
        int count = 0;
        for (const QStringList& notice : notices())
            count += notice.isEmpty();
        return count;
    }
    bool named(const QString& path) const
    {
        for (const QStringList& notice : notices()) {
            if (notice == QStringList{path})
                return true;
        }
        return false;
    }

private:
    mutable std::mutex m_mutex;
    QList<QStringList> m_notices;
};

class WatchTest : public localtest::LocalFolderTest
{
protected:
    void SetUp() override
    {
        LocalFolderTest::SetUp();
        MivFileManager::sharedInstance().setWatchLatency(kLatency);
        makeFolder(path(QStringLiteral("shown")));
        write(path(QStringLiteral("shown/a.txt")), "a");
        write(path(QStringLiteral("shown/b.txt")), "b");
        watcher = std::make_shared<RecordingWatcher>();
        MivFileManager::sharedInstance().addWatchedFileContext(item(path(QStringLiteral("shown"))), watcher);
        ASSERT_TRUE(MivFileManager::sharedInstance().isWatching(watcher.get()));
    }
    void TearDown() override
    {
        MivFileManager::sharedInstance().removeWatchedFileContext(item(path(QStringLiteral("shown")), false), watcher);
        MivFileManager::sharedInstance().setWatchLatency(1.0);
        LocalFolderTest::TearDown();
    }
    QString shown(const char* name) const { return path(QStringLiteral("shown/") + QString::fromUtf8(name)); }
    // Turns the loop a few latencies: long enough for a batch under way to
    // arrive, so a test can tell that nothing more comes.
    static void settle()
    {
        mivtest::waitUntil([] { return false; }, std::chrono::milliseconds(int(kLatency * 4000)));
    }

    static constexpr double kLatency = 0.05;
    std::shared_ptr<RecordingWatcher> watcher;
};

// (A folder: a file's creation comes with its writes, which may fall into
// a later batch as a modification.)
TEST_F(WatchTest, ACreatedEntryAsksForANewListing)
{
    makeFolder(shown("new"));
    ASSERT_TRUE(mivtest::waitUntil([&] { return watcher->relists() > 0; }));
    settle();
    EXPECT_EQ(watcher->notices(), QList<QStringList>{QStringList()});
}

TEST_F(WatchTest, AModifiedFileIsNamedReadAfresh)
{
    write(shown("a.txt"), "changed");
    ASSERT_TRUE(mivtest::waitUntil([&] { return watcher->named(shown("a.txt")); }));
    settle();
    EXPECT_EQ(watcher->relists(), 0);
}

TEST_F(WatchTest, ARenameNamesTheNewNameAndListsAgainForTheOld)
{
    ASSERT_TRUE(QDir().rename(shown("a.txt"), shown("renamed.txt")));
    ASSERT_TRUE(mivtest::waitUntil([&] { return watcher->named(shown("renamed.txt")) && watcher->relists() > 0; }));
    settle();
    EXPECT_FALSE(watcher->named(shown("a.txt")));
}

TEST_F(WatchTest, ARemovedFileAsksForANewListingOnly)
{
    remove(shown("a.txt"));
    ASSERT_TRUE(mivtest::waitUntil([&] { return watcher->relists() > 0; }));
    settle();
    EXPECT_EQ(watcher->notices(), QList<QStringList>{QStringList()});
}

// The watched folder itself goes: one notice, and handling stops there
// (nothing is read at a path where nothing is left).
TEST_F(WatchTest, TheWatchedFolderRemovedGivesOneNotice)
{
    remove(shown("a.txt"));
    remove(shown("b.txt"));
    ASSERT_TRUE(mivtest::waitUntil([&] { return watcher->relists() > 0; }));
    settle();
    watcher->clear();
    ASSERT_TRUE(QDir().rmdir(path(QStringLiteral("shown"))));
    ASSERT_TRUE(mivtest::waitUntil([&] { return watcher->relists() > 0; }));
    settle();
    EXPECT_EQ(watcher->notices(), QList<QStringList>{QStringList()});
}

// The kernel's queue ran over: events were lost, only a new listing shows
// what happened.
TEST_F(WatchTest, ARescanAsksForANewListing)
{
    const auto notifier = MivFileManager::sharedInstance().notifierFor(watcher.get());
    ASSERT_NE(notifier, nullptr);
    notifier->eventQueue()->async([notifier, folder = path(QStringLiteral("shown"))] {
        notifier->deliverEvents({{folder, 0x1, 1}});
    });
    ASSERT_TRUE(mivtest::waitUntil([&] { return watcher->relists() > 0; }));
    EXPECT_EQ(watcher->notices(), QList<QStringList>{QStringList()});
}

// A flood of changes reaches the watcher as a few notices, not one per
// file. How few depends on how many latency windows the writing spans,
// which a loaded machine stretches (36 notices were seen for 300 files at a
// load of 30): the bound is the point, not one notice per file.
TEST_F(WatchTest, AFloodOfCreationsCollapsesIntoFewNotices)
{
    constexpr int kFiles = 300;
    for (int i = 0; i < kFiles; ++i)
        write(shown("flood-") + QString::number(i), "x");
    ASSERT_TRUE(mivtest::waitUntil([&] { return watcher->relists() > 0; }));
    settle();
    EXPECT_LT(watcher->notices().size(), kFiles / 3);
}

// While an operation works in the folder the watch is off: nothing it does
// is heard, and changes after the switch back are.
TEST_F(WatchTest, SwitchedOffHearsNothingAndOnAgainHearsChanges)
{
    MivFileManager::sharedInstance().setWatchingState(true, watcher);
    EXPECT_FALSE(MivFileManager::sharedInstance().isWatching(watcher.get()));
    write(shown("a.txt"), "changed while off");
    write(shown("made-while-off.txt"), "x");
    settle();
    EXPECT_TRUE(watcher->notices().isEmpty());

    MivFileManager::sharedInstance().setWatchingState(false, watcher);
    EXPECT_TRUE(MivFileManager::sharedInstance().isWatching(watcher.get()));
    write(shown("b.txt"), "changed while on");
    ASSERT_TRUE(mivtest::waitUntil([&] { return watcher->named(shown("b.txt")); }));
    settle();
    EXPECT_FALSE(watcher->named(shown("a.txt")));
    EXPECT_EQ(watcher->relists(), 0);
}

} // namespace
