/*
 * Checks how marks on files are kept, counted and handed back, and which lists of items an
 * operation accepts. The selector tests use real files in a temporary folder, because marks go by
 * path key and a restored snapshot leaves out files that are gone. The totals tests feed sizes
 * straight into the model and compare its counters before and after each step.
 */
#include "app/operations/MivFileManager.h"
#include "app/panel/MivSelector.h"
#include "app/panel/MivTotalInfoModel.h"

#include "FileData/Formatters/MivFileSizeFormatter.h"
#include "FileData/Local/MivLocalFileData.h"
#include "FileData/MivUpFolderData.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

// The tests call this again with a path already marked, to show that a second object with the same
// key counts as the same item.
MivFileDataPtr localItem(const QString& path)
{
    return MivLocalFileData::createWithPath<MivLocalFileData>(path);
}

class MivSelectorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp makes googletest skip the test body, so the tests can use the
        // three items without checking them.
        ASSERT_TRUE(m_dir.isValid());
        ASSERT_TRUE(QDir().mkpath(m_dir.filePath("folder")));
        for (const char* name : {"a", "b"}) {
            // Opening for writing creates an empty file, and the QFile closes it at the end of
            // each round.
            QFile file(m_dir.filePath(name));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
        m_a = localItem(m_dir.filePath("a"));
        m_b = localItem(m_dir.filePath("b"));
        m_folder = localItem(m_dir.filePath("folder"));
    }

    // Declared first and so destroyed last: the folder stays on disk until the items and the
    // selector are gone.
    QTemporaryDir m_dir;
    MivFileDataPtr m_a, m_b, m_folder;
    MivSelector m_selector;
};

TEST_F(MivSelectorTest, MarksKeepOrderCountFoldersAndRefuseTheParentRow)
{
    EXPECT_FALSE(m_selector.addToSelection(nullptr));
    // The parent row is built from m_folder and still refused, while m_folder itself is accepted
    // below.
    EXPECT_FALSE(m_selector.addToSelection(MivFileData::makeItem<MivUpFolderData>(m_folder)));
    EXPECT_TRUE(m_selector.addToSelection(m_b));
    EXPECT_TRUE(m_selector.addToSelection(m_folder));
    EXPECT_TRUE(m_selector.addToSelection(m_a));
    EXPECT_FALSE(m_selector.addToSelection(localItem(m_dir.filePath("a")))) << "marked by path key";
    // The order is that of marking, neither by name nor with folders first.
    EXPECT_EQ(m_selector.resolveSelection(), (QList<MivFileDataPtr>{m_b, m_folder, m_a}));
    EXPECT_EQ(m_selector.selectedFolderCount(), 1u);
    EXPECT_TRUE(m_selector.isSelected(localItem(m_dir.filePath("b"))));

    // Another object with the marked key unmarks the stored one.
    EXPECT_TRUE(m_selector.removeFromSelection(localItem(m_dir.filePath("folder"))));
    // The key went with the removal through the other object, so there is nothing left to remove.
    EXPECT_FALSE(m_selector.removeFromSelection(m_folder));
    EXPECT_FALSE(m_selector.hasFolderSelected());
    // Removing the middle mark leaves the other two in their order.
    EXPECT_EQ(m_selector.selection(), (QStringList{m_b->pathKey(), m_a->pathKey()}));

    m_selector.clearSelection();
    EXPECT_FALSE(m_selector.isSelectionExist());
    EXPECT_TRUE(m_selector.resolveSelectionPk().isEmpty());
}

TEST_F(MivSelectorTest, SnapshotHandsBackOnlyItemsThatStillExist)
{
    m_selector.addToSelection(m_a);
    m_selector.addToSelection(m_b);
    m_selector.storeSnapshot();
    m_selector.clearSelection();
    ASSERT_TRUE(QFile::remove(m_dir.filePath("a")));
    // Refreshed after the delete, so that the marked object itself knows its file is gone when the
    // snapshot is restored.
    m_a->refresh();

    QList<MivFileDataPtr> restored;
    m_selector.restoreSnapshot([&](const MivFileDataPtr& item) { restored << item; });
    EXPECT_EQ(restored, QList<MivFileDataPtr>{m_b});
    EXPECT_FALSE(m_selector.hasSnapshot());
    restored.clear();
    m_selector.restoreSnapshot([&](const MivFileDataPtr& item) { restored << item; });
    EXPECT_TRUE(restored.isEmpty()) << "a snapshot is used once";
}

// A mark taken off while a listing is in flight (an operation ended with
// that item) stays off when the listing puts the marks back; one taken off
// before the snapshot was stored does not matter to a later snapshot.
TEST_F(MivSelectorTest, AnItemUnmarkedDuringAListingIsNotMarkedAgainByItsSnapshot)
{
    m_selector.addToSelection(m_a);
    m_selector.addToSelection(m_b);
    m_selector.storeSnapshot();
    // Unmarked through another object with the same key, which must reach the stored snapshot as
    // well as the marks.
    EXPECT_TRUE(m_selector.removeFromSelection(localItem(m_dir.filePath("a"))));
    m_selector.storeSnapshotIfNone(); // the restore's own call keeps the first
    m_selector.clearSelection();
    QList<MivFileDataPtr> restored;
    m_selector.restoreSnapshot([&](const MivFileDataPtr& item) { restored << item; });
    EXPECT_EQ(restored, QList<MivFileDataPtr>{m_b});

    // Marked again and snapshot anew: handed back again.
    m_selector.addToSelection(m_a);
    m_selector.storeSnapshot();
    m_selector.clearSelection();
    restored.clear();
    m_selector.restoreSnapshot([&](const MivFileDataPtr& item) { restored << item; });
    EXPECT_EQ(restored, QList<MivFileDataPtr>{m_a});
}

TEST(MivTotalInfoModelTest, CountersFollowListingMarksAndLateFolderSizes)
{
    MivTotalInfoModel total;
    // The arguments are the size, whether the item is a folder, and whether it is being marked or
    // unmarked. The mark is made before the listing is set, to show that setListed leaves it
    // alone.
    total.updateSelectionSize(100, false, true);
    MivTotalInfoModel::Listed counted;
    // One sized file, one folder and one new item make 2 files and 1 folder. The two marker sizes
    // add nothing, so the total is 100 + 0 + 0.
    counted.count(100, false);
    counted.count(MivFileData::kSizeFolderNotCounted, true);
    counted.count(MivFileData::kSizeNewItem, false);
    total.setListed(counted);
    EXPECT_EQ(total.counters().selectedFiles, 1) << "a new listing's count leaves the marks";
    total.updateSelectionSize(100, false, false);
    const auto listed = total.counters();
    EXPECT_EQ(listed.files, 2);
    EXPECT_EQ(listed.folders, 1);
    EXPECT_EQ(listed.totalSize(), 100) << "markers count as 0";

    total.updateSelectionSize(100, false, true);
    total.updateSelectionSize(100, false, false);
    EXPECT_EQ(total.counters(), listed) << "marking and unmarking cancel out";

    // A marked folder whose size arrives later: size only, count unchanged.
    total.updateSelectionSize(MivFileData::kSizeFolderNotCounted, true, true);
    // The 40 goes into both sums: the selected size rises from 0 to 40 and the total from 100 to
    // 140.
    total.updatedSize(40, true, true);
    const auto after = total.counters();
    EXPECT_EQ(after.selectedFolders, 1);
    EXPECT_EQ(after.folders, 1);
    EXPECT_EQ(after.totalSelectedSize(), 40);
    EXPECT_EQ(after.totalSize(), 140);

    // Only what folders added is dropped, so 140 falls back to the 100 of the files.
    total.clearFolderSizes();
    EXPECT_EQ(total.totalSize(), 100);
    total.clear();
    EXPECT_EQ(total.counters(), MivTotalInfoModel::Counters{});
}

TEST(MivTotalInfoModelTest, FooterText)
{
    struct Case
    {
        MivTotalInfoModel::Counters counters;
        bool withFolders;
        QString tail;
    };
    // No folder sizes are set, so the sums are those of the files alone: 1000 selected out of
    // 3000.
    MivTotalInfoModel::Counters some;
    some.files = 15;
    some.selectedFiles = 2;
    some.folders = 3;
    some.selectedFolders = 1;
    some.filesSize = 3000;
    some.selectedFilesSize = 1000;
    const Case cases[] = {
        {{}, false, " in 0 / 0 file(s)"},
        {{}, true, " in 0 / 0 file(s) 0 / 0 folder(s)"},
        {some, true, " in 2 / 15 file(s) 1 / 3 folder(s)"},
    };
    for (const auto& c : cases) {
        // The sizes are written by the same formatter with the same argument, so the test pins the
        // layout of the line and not how a size looks.
        const QString expected = MivFileSizeFormatter::convertSize(c.counters.totalSelectedSize(), 4) + " / " +
                                 MivFileSizeFormatter::convertSize(c.counters.totalSize(), 4) + c.tail;
        EXPECT_EQ(MivTotalInfoModel::convertToString(c.counters, 4, c.withFolders), expected);
    }
}

TEST(MivFileManagerTest, CheckContextForOperation)
{
    QTemporaryDir dir;
    auto folder = localItem(dir.path());
    auto up = MivFileData::makeItem<MivUpFolderData>(folder);
    EXPECT_FALSE(MivFileManager::checkContextForOperation({}));
    // A parent row alone gives nothing to work on, but beside a real item it does not spoil the
    // list.
    EXPECT_FALSE(MivFileManager::checkContextForOperation({up}));
    EXPECT_TRUE(MivFileManager::checkContextForOperation({up, folder}));
}

} // namespace
