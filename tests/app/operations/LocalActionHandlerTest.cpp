/*
 * Drives LocalActionHandler by hand through the callbacks an operation would make: start, one
 * completion per source, cancel and refresh. Each test starts a symbolic link operation on a
 * record and then calls the handler directly, so no background work has to be awaited. The
 * handler's complete flag and result are checked against what the record and its destination
 * context hold.
 */
#include "FileData/Local/LocalTestFolder.h"
#include "FileData/Transfer/MivCopyContext.h"
#include "OperationTestSupport.h"
#include "app/operations/IMivOperationStep.h"
#include "app/operations/LocalActionHandler.h"
#include "support/MemoryFileData.h"

#include <gtest/gtest.h>

#include <atomic>

namespace {

using localtest::LocalFolderTest;
using optest::RecordWithDelegate;

// Counts how often a cancel reaches the running step; the counter is atomic, so the count holds
// whichever thread cancels.
class CountingStep : public IMivOperationStep
{
public:
    std::atomic<int> cancels{0};
    void cancel() override { ++cancels; }
};

class WaiterTest : public LocalFolderTest
{
protected:
    // A link operation: it starts on this thread without a size pass.
    RecordWithDelegate startedOperation(LocalActionHandler& waiter, const QList<MivFileDataPtr>& sources)
    {
        // Returned to the test, which keeps the record and its delegate alive while it calls the
        // handler.
        RecordWithDelegate fixture;
        fixture.record->setOperation(MivFileOperationData::kSymbolicLink);
        fixture.record->setSource(sources);
        fixture.record->setDest(item(m_dir.path()));
        waiter.startOperation(fixture.record);
        return fixture;
    }
};

TEST_F(WaiterTest, StartsTheOperationAsALocalActionWithoutAttributes)
{
    LocalActionHandler waiter;
    waiter.setOperationName(QStringLiteral("Fetching archive"));
    const auto fixture = startedOperation(waiter, {mivtest::MemoryFileData::create(QStringLiteral("a"))});
    EXPECT_TRUE(fixture.record->started());
    EXPECT_FALSE(fixture.record->copyAttributes());
    EXPECT_TRUE(fixture.record->localAction());
    EXPECT_EQ(fixture.record->operationString(), QStringLiteral("Fetching archive"));
    EXPECT_FALSE(waiter.complete());

    // Paused by hand, so that the start callback has a flag to clear.
    fixture.record->setPaused(true);
    waiter.didAsyncOperationStarted(fixture.record);
    EXPECT_FALSE(fixture.record->paused());
}

TEST_F(WaiterTest, CompletesAfterTheLastSourceAndGivesTheReportedItem)
{
    LocalActionHandler waiter;
    const auto fixture = startedOperation(waiter, {mivtest::MemoryFileData::create(QStringLiteral("a")),
                                                   mivtest::MemoryFileData::create(QStringLiteral("b"))});
    write(path(QStringLiteral("made")), "x");
    const MivFileDataPtr made = item(path(QStringLiteral("made")));
    // The item stored under "destination" is the one getResult must return.
    fixture.record->destContext()->setValue(QStringLiteral("destination"), QVariant::fromValue(made));

    // Two sources need two completions: after the first, one is still open and the wait goes on.
    waiter.didAsyncOperationComplete(fixture.record);
    EXPECT_FALSE(waiter.complete());
    waiter.didAsyncOperationComplete(fixture.record);
    EXPECT_TRUE(waiter.complete());
    EXPECT_EQ(waiter.getResult(), made);
}

TEST_F(WaiterTest, FallsBackToTheChildNamedAfterTheDestinationPath)
{
    // The source lies in the folder that is also the destination, so a lookup by its name finds a
    // child there.
    write(path(QStringLiteral("a")), "source");
    LocalActionHandler waiter;
    const auto fixture = startedOperation(waiter, {item(path(QStringLiteral("a")))});
    waiter.didAsyncOperationComplete(fixture.record);
    // The destination folder holds "a" itself: it is the result.
    ASSERT_NE(waiter.getResult(), nullptr);
    EXPECT_EQ(waiter.getResult()->name(), QStringLiteral("a"));

    // A memory item leaves no file in the destination, so the lookup finds nothing and the result
    // is null.
    LocalActionHandler nothing;
    const auto other = startedOperation(nothing, {mivtest::MemoryFileData::create(QStringLiteral("never-made"))});
    nothing.didAsyncOperationComplete(other.record);
    EXPECT_EQ(nothing.getResult(), nullptr);
}

TEST_F(WaiterTest, CancelsOnceAndRefreshEndsTheWait)
{
    LocalActionHandler waiter;
    waiter.cancel(); // nothing started yet
    const auto fixture = startedOperation(waiter, {mivtest::MemoryFileData::create(QStringLiteral("a"))});
    const auto step = std::make_shared<CountingStep>();
    fixture.record->setProcessor(step);
    // The second cancel must not reach the step again: the count stays at 1.
    waiter.cancel();
    waiter.cancel();
    EXPECT_EQ(step->cancels.load(), 1);
    EXPECT_TRUE(fixture.record->finished());

    const auto dest = fixture.record->dest();
    // Blocked by hand to show that the refresh unblocks the destination. It also ends the wait,
    // although no completion was reported for the single source.
    dest->setBlocked(true);
    waiter.refreshDataAfterOperation(fixture.record);
    EXPECT_TRUE(waiter.complete());
    EXPECT_FALSE(dest->blocked());
}

} // namespace
