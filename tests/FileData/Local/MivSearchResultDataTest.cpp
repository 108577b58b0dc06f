/*
 * Tests folders that show a given list of items rather than the entries of one directory: lists
 * loaded by hand, or filled from the paths of a query. Files are removed on disk and the folder
 * must drop them, either through its own watches, which the recording panel waits for, or through
 * an explicit refresh. The panel is attached in SetUp, and TearDown closes the folder before the
 * base fixture cleans up. Names are read back through the listing call, so the order is checked
 * along with the content.
 */
#include "../FactorySupport.h"
#include "FileData/IMivFileWatcherContextDelegate.h"
#include "FileData/Local/MivFileQueryData.h"
#include "FileData/MivListFilesParams.h"
#include "LocalTestFolder.h"
#include "support/MemoryFileData.h"

#include <condition_variable>
#include <mutex>

namespace {

using namespace std::chrono_literals;
using localtest::LocalFolderTest;

// Plays the view that shows the folder. Both notifications end in the same condition variable, so
// either wakes a waiting test; the mutex lets them come from another thread.
class RecordingPanel : public IMivFileWatcherContextDelegate
{
public:
    bool isActiveDelegate() const override { return true; }
    void contextContentChanged(const QList<MivFileDataPtr>&) override
    {
        std::lock_guard lock(m_mutex);
        ++m_refreshes;
        m_cv.notify_all();
    }
    void refreshContextWithSelectionOf(const MivFileDataPtr&) override { contextContentChanged({}); }

    // Waits until the folder's list satisfies the test; a refresh is told
    // after the list changed.
    template<typename Test>
    bool waitUntil(Test test)
    {
        // The test looks at the folder itself and runs once before any waiting, so a change that
        // came earlier is not missed. After 60 seconds its last answer is returned.
        std::unique_lock lock(m_mutex);
        return m_cv.wait_for(lock, 60s, [&] { return test(); });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    int m_refreshes = 0;
};

class SearchResultTest : public LocalFolderTest
{
protected:
    void SetUp() override
    {
        LocalFolderTest::SetUp();
        m_folder = MivFileData::makeItem<MivSearchResultData>();
        m_folder->addWatchedDelegate(m_panel);
    }
    void TearDown() override
    {
        // Also runs after a test that closed the folder itself, so close has to bear a second
        // call.
        m_folder->close();
        LocalFolderTest::TearDown();
    }
    QStringList names() const
    {
        QList<MivFileDataPtr> listed;
        m_folder->listElementsToArray(
            listed, MivListFilesParams(plat::SortCriterion{QStringLiteral("name"), false}, false), {}, nullptr);
        QStringList result;
        for (const auto& element : listed)
            result.append(element->name());
        return result;
    }

    factorytest::FactoryEnvironment m_factory;
    std::shared_ptr<RecordingPanel> m_panel = std::make_shared<RecordingPanel>();
    std::shared_ptr<MivSearchResultData> m_folder;
};

TEST_F(SearchResultTest, AFileRemovedBehindTheFolderDisappearsFromIt)
{
    makeFolder(path(QStringLiteral("one")));
    makeFolder(path(QStringLiteral("two")));
    write(path(QStringLiteral("one/b")), "b");
    write(path(QStringLiteral("one/a")), "a");
    write(path(QStringLiteral("two/c")), "c");
    // Loaded as b, c, a: sorting by name in either direction, or grouping by parent folder, would
    // give another order and fail the check below.
    m_folder->loadElements(QList<MivFileDataPtr>{item(path(QStringLiteral("one/b"))), item(path(QStringLiteral("two/c"))), item(path(QStringLiteral("one/a")))});
    EXPECT_EQ(names(), (QStringList{"b", "c", "a"})) << "the given order, whatever the listing asks";
    // Three items lead to two watched parents, as b and a share one.
    EXPECT_TRUE(m_folder->watchesParentPath(path(QStringLiteral("one"))));
    EXPECT_TRUE(m_folder->watchesParentPath(path(QStringLiteral("two"))));

    remove(path(QStringLiteral("one/b")));
    ASSERT_TRUE(m_panel->waitUntil([&] { return names() == QStringList({"c", "a"}); }));
    EXPECT_TRUE(m_folder->watchesParentPath(path(QStringLiteral("one")))) << "a stays in that folder";

    remove(path(QStringLiteral("one/a")));
    ASSERT_TRUE(m_panel->waitUntil([&] { return names() == QStringList({"c"}); }));
    EXPECT_FALSE(m_folder->watchesParentPath(path(QStringLiteral("one")))) << "its last result left";
}

TEST_F(SearchResultTest, RefreshDropsWhatIsGoneAndNullEmptiesTheFolder)
{
    write(path(QStringLiteral("kept")), "k");
    write(path(QStringLiteral("gone")), "g");
    const auto outside = mivtest::MemoryFileData::create(QStringLiteral("memory"));
    m_folder->loadElements(QList<MivFileDataPtr>{item(path(QStringLiteral("gone"))), outside, item(path(QStringLiteral("kept")))});
    // The memory item caused no watch: only the local items' folder is.
    remove(path(QStringLiteral("gone")));
    // The watch may have noticed the removal already or not yet; after this call the checks hold
    // without waiting.
    m_folder->refresh();
    // The memory item has no file on disk that could be found missing, so a refresh must keep it.
    EXPECT_TRUE(m_folder->safeElements().contains(outside));
    EXPECT_FALSE(names().contains(QStringLiteral("gone")));
    EXPECT_TRUE(names().contains(QStringLiteral("kept")));

    m_folder->loadElements(std::nullopt);
    EXPECT_TRUE(names().isEmpty());
    EXPECT_TRUE(m_folder->folder());
    EXPECT_EQ(m_folder->name(), QStringLiteral("Search result"));
}

TEST_F(SearchResultTest, AQueryFolderIsNamedByItsTagAndFilledFromItsQuery)
{
    write(path(QStringLiteral("red1")), "r");
    write(path(QStringLiteral("red2")), "r");
    // The middle path was never created: the folder drops it and keeps the query's order, which
    // leaves red2 before red1.
    const auto query = std::make_shared<MivFileQuery>(
        QStringList{path(QStringLiteral("red2")), path(QStringLiteral("missing")), path(QStringLiteral("red1"))});
    const auto tagged = MivFileData::makeItem<MivFileQueryData>(query, QStringLiteral("Red"));
    EXPECT_EQ(tagged->name(), QStringLiteral("Tag 'Red'"));
    tagged->refresh();
    QList<MivFileDataPtr> listed;
    tagged->listElementsToArray(listed, MivListFilesParams(plat::SortCriterion{QStringLiteral("name"), false}, false),
                                {}, nullptr);
    ASSERT_EQ(listed.size(), 2);
    EXPECT_EQ(listed[0]->name(), QStringLiteral("red2"));
    EXPECT_EQ(listed[1]->name(), QStringLiteral("red1"));
    tagged->close();

    const auto untagged = MivFileData::makeItem<MivFileQueryData>(nullptr, QString());
    EXPECT_EQ(untagged->name(), QStringLiteral("Search result"));
    // Without a query there is nothing to fill from: the refresh must leave an empty list.
    untagged->refresh();
    EXPECT_TRUE(untagged->safeElements().isEmpty());
    untagged->close();
}

TEST_F(SearchResultTest, AfterCloseNothingIsWatched)
{
    write(path(QStringLiteral("x")), "x");
    m_folder->close();
    // A closed folder still takes a list and shows it, but must not start a watch on the parent
    // folder.
    m_folder->loadElements(QList<MivFileDataPtr>{item(path(QStringLiteral("x")))});
    EXPECT_EQ(names(), QStringList{"x"});
    EXPECT_FALSE(m_folder->watchesParentPath(m_dir.path()));
}

} // namespace
