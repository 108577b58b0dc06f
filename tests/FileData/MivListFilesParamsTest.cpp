/*
 * Pins down three small helpers that work beside items: the parameters of a listing, the
 * permission snapshot and the size counter. Listing parameters carry wishes into a back-end and
 * one answer back out, the flag saying that flat listing was honoured. A snapshot keeps the values
 * an item had when it was taken and outlives later changes. The counter, by contrast, holds on to
 * the item itself. The items are built in memory, so no test touches the disk.
 */
#include "FileData/MivFileData.h"
#include "FileData/MivListFilesParams.h"
#include "FileData/PermsData.h"
#include "FileData/SizeCounter.h"

#include <QObject>

#include <gtest/gtest.h>

namespace {

TEST(MivListFilesParamsTest, ValuesAfterConstruction)
{
    const plat::SortCriterion byName{QStringLiteral("name"), true, plat::SortCriterion::Comparison::LocalizedStandard};
    // Both values are tried to show that hidden is passed through and leaves the other defaults
    // alone.
    for (const bool hidden : {false, true}) {
        const MivListFilesParams params(byName, hidden);
        EXPECT_EQ(params.hidden(), hidden);
        EXPECT_TRUE(params.includeFiles());
        EXPECT_FALSE(params.onlyURLs());
        EXPECT_FALSE(params.flat());
        EXPECT_FALSE(params.flatResolvingSupported());
        EXPECT_EQ(params.sort(), byName);
        EXPECT_EQ(params.panel(), nullptr);
    }
    // No sort order stays absent and is not replaced by a default criterion.
    EXPECT_FALSE(MivListFilesParams(std::nullopt, false).sort().has_value());
}

// A back-end that ignores flat leaves the flag false; one that flattens reports
// it through the parameters it was handed.
class FlatteningItem : public MivFileData
{
public:
    // The parameters arrive by const reference, yet the back-end can still report through them
    // because setFlatResolvingSupported may be called on a const object.
    bool listElementsToArray(QList<MivFileDataPtr>&, const MivListFilesParams& params, const MivFileCallback&,
                             plat::Error*) override
    {
        params.setFlatResolvingSupported(true);
        return true;
    }
};

TEST(MivListFilesParamsTest, BackEndReportsFlatListing)
{
    MivListFilesParams params(std::nullopt, false);
    params.setFlat(true);
    QList<MivFileDataPtr> array;
    // The plain item has to run first: once the flattening one has set the flag on these shared
    // parameters, the check for false could no longer hold.
    MivFileData().listElementsToArray(array, params, {}, nullptr);
    EXPECT_FALSE(params.flatResolvingSupported());
    FlatteningItem().listElementsToArray(array, params, {}, nullptr);
    EXPECT_TRUE(params.flatResolvingSupported());
}

TEST(MivListFilesParamsTest, PanelIsNotOwned)
{
    MivListFilesParams params(std::nullopt, false);
    {
        // The inner scope destroys the panel while params lives on, which is the case the last
        // check is about.
        QObject panel;
        params.setPanel(&panel);
        EXPECT_EQ(params.panel(), &panel);
    }
    EXPECT_EQ(params.panel(), nullptr) << "a gone panel reads as none, never as a dangling pointer";
}

// The item is gone once this returns, so the callers compare snapshots that have to stand on their
// own values.
PermsData snapshotWith(std::optional<qint64> mode)
{
    MivFileData item;
    item.setPosix(mode);
    return PermsData(item);
}

TEST(PermsDataTest, CompareByMode)
{
    struct Row
    {
        std::optional<qint64> mine;
        std::optional<qint64> theirs;
        std::weak_ordering expected;
    };
    // A missing mode sorts below any mode and equals another missing one; otherwise the numbers
    // decide, so 0644 (420) comes before 0755 (493).
    const Row table[] = {
        {std::nullopt, 0644, std::weak_ordering::less},
        {0644, std::nullopt, std::weak_ordering::greater},
        {std::nullopt, std::nullopt, std::weak_ordering::equivalent},
        {0644, 0755, std::weak_ordering::less},
        {0755, 0644, std::weak_ordering::greater},
        {0700, 0700, std::weak_ordering::equivalent},
    };
    for (const auto& row : table) {
        const PermsData mine = snapshotWith(row.mine);
        const PermsData theirs = snapshotWith(row.theirs);
        EXPECT_TRUE(mine.compare(theirs) == row.expected)
            << (row.mine ? *row.mine : -1) << " vs " << (row.theirs ? *row.theirs : -1);
    }
    const PermsData self = snapshotWith(std::nullopt);
    EXPECT_TRUE(self.compare(self) == std::weak_ordering::equivalent);
}

TEST(PermsDataTest, SnapshotAndCopy)
{
    // Overrides folder() so the snapshot has to ask the item's virtual getter to see true.
    struct FolderLink : MivFileData
    {
        bool folder() const override { return true; }
    } item;
    // The mode includes the directory type bit, and the snapshot must return it whole, not cut
    // down to the permissions.
    item.setPosix(040755);
    item.setLinkPath(QStringLiteral("/elsewhere"));
    PermsData snapshot(item);
    item.setPosix(040700);
    EXPECT_EQ(snapshot.posix(), 040755) << "the mode at the moment of the snapshot";
    EXPECT_TRUE(snapshot.folder());
    EXPECT_EQ(snapshot.linkPath(), "/elsewhere");
    EXPECT_TRUE(snapshot.stringRep().isEmpty());

    snapshot.setStringRep(QStringLiteral("drwxr-xr-x"));
    const PermsDataPtr copy = snapshot.copy();
    EXPECT_EQ(copy->posix(), 040755);
    EXPECT_TRUE(copy->folder());
    EXPECT_EQ(copy->linkPath(), "/elsewhere");
    EXPECT_TRUE(copy->stringRep().isEmpty()) << "the cached text is not copied";
}

TEST(SizeCounterTest, HoldsItsItemAndStartsAtZero)
{
    // Watches the item without keeping it alive. When the inner scope ends, the counter holds the
    // only owning pointer, so an expired weakItem would mean it had kept none.
    std::weak_ptr<MivFileData> weakItem;
    std::unique_ptr<SizeCounter> counter;
    {
        auto item = std::make_shared<MivFileData>();
        weakItem = item;
        counter = std::make_unique<SizeCounter>(item);
    }
    EXPECT_FALSE(weakItem.expired()) << "the counter owns its item";
    EXPECT_EQ(counter->data(), weakItem.lock());
    EXPECT_EQ(counter->localSize(), 0);
    // setLocalSize replaces the value, so adding means reading first: 0 + 4096, then + 1, gives
    // 4097.
    counter->setLocalSize(counter->localSize() + 4096);
    counter->setLocalSize(counter->localSize() + 1);
    EXPECT_EQ(counter->localSize(), 4097);
}

} // namespace
