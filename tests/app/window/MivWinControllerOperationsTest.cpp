/*
 * Drives the window controller with direct commands and posted notifications, then checks what it
 * hands on and how it reacts when work ends. Operations it starts are recorded in executions
 * instead of running, until one test takes the recorder away. The tests therefore report an
 * operation's end themselves through refreshDataAfterOperation or refreshDataAfterOperationItem,
 * and folder watching, panel refreshes and marks depend on those calls. The busy-state tests reuse
 * the same fixture but replace real time with manual time, so the delay before a busy tab appears
 * can be checked to the millisecond.
 */
#include "WindowOperationsFixture.h"

#include "support/ManualTimerSource.h"

#include "app/panel/MivFilesTableNotifications.h"
#include "app/window/MivWindowControlKeys.h"
#include "platform/NotificationBus.h"

#include <QApplication>
#include <QProgressBar>
#include <QTest>

#include <map>

namespace {

using Controller = MivOperationsController;

// Keeps the order of the items, so comparing the result also checks the order of the sources, not
// just which ones are there.
QStringList names(const QList<MivFileDataPtr>& items)
{
    QStringList list;
    for (const auto& item : items)
        list << item->name();
    return list;
}

// Adds to the window fixture a count of refresh notifications per panel and a way to post a
// finished drop without a real drag.
class WinControllerOperationsTest : public mivtest::WindowOperationsFixture
{
protected:
    void SetUp() override
    {
        WindowOperationsFixture::SetUp();
        // One observer serves both panels, because the counts are keyed by the notification's
        // object. The returned token is kept in a member so that the observation lasts as long as
        // the test.
        refreshes = plat::NotificationBus::defaultBus().observe(QString::fromLatin1(ksFilesTableRefresh), nullptr,
                                                                [this](const plat::Notification& n) {
                                                                    std::lock_guard guard(lock);
                                                                    ++refreshCount[n.object];
                                                                });
    }
    // Refreshes arrive some time after the call that causes them, so tests take this count first
    // and then wait for the difference. A panel without any refresh yet reads as 0, since the map
    // lookup creates the entry.
    int refreshesOf(MivFilesViewController* panel)
    {
        std::lock_guard guard(lock);
        // dynamic_cast to const void* gives the address of the complete object. A plain conversion
        // could give a base subobject's address under multiple inheritance and miss the key the
        // notification carries.
        return refreshCount[dynamic_cast<const void*>(panel)];
    }
    // Asks the shared file manager by the panel's own watcher delegate, so the answer concerns
    // this panel and not merely the folder it shows.
    bool watching(MivFilesViewController* panel) const
    {
        return MivFileManager::sharedInstance().isWatching(panel->watcherDelegate().get());
    }
    // Posts what a table reports when a drop is complete: the destination panel travels as the
    // notification's object, while the operation, the items and the source panel travel in the
    // info map.
    void drop(quint64 operation, const QList<MivFileDataPtr>& items, MivFilesViewController* from,
              MivFilesViewController* onto)
    {
        // The variant types are part of the contract: the operation is a quint64, the items are a
        // list of MivFileDataPtr, and the source panel is stored as a QObject pointer.
        QVariantMap info{{QStringLiteral("operation"), operation},
                         {QStringLiteral("source"), QVariant::fromValue(items)},
                         {QStringLiteral("draggingSource"), QVariant::fromValue<QObject*>(from)}};
        plat::NotificationBus::defaultBus().post(QString::fromLatin1(ksFilesTableDropCompleteNotification),
                                                 dynamic_cast<const void*>(onto), info);
    }

    // Guards refreshCount, which the observer writes and refreshesOf reads.
    std::mutex lock;
    std::map<const void*, int> refreshCount;
    // Declared last and so destroyed first, before the map and the mutex that the observer's
    // callback uses.
    plat::NotificationToken refreshes;
};

TEST_F(WinControllerOperationsTest, EachCommandHandsOverItsKindSourcesDestinationAndWindow)
{
    // One command with the hand-over expected from it. The flags window and confirm are separate
    // because "pack here" stays in the same panel yet still has both, while "trash" has neither.
    struct Case
    {
        const char* name;
        qint32 kind;
        bool toOpposite;
        bool window;
        bool confirm;
        const char* dest;
        QStringList sources;
        qint64 option; // -1: none set (the dialog decides)
    };
    const Case cases[] = {
        {"copy", Controller::Copy, true, true, true, "B", {"f.txt", "g.txt"}, -1},
        {"move", Controller::Move, true, true, true, "B", {"f.txt", "g.txt"}, -1},
        {"trash", Controller::MoveToTrash, false, false, false, "A", {"f.txt", "g.txt"}, Controller::Overwrite},
        // A link is made to the item under the cursor only.
        {"symbolic link", Controller::SymLink, true, true, true, "B", {"g.txt"}, -1},
        {"pack", Controller::Compress, true, true, true, "B", {"f.txt", "g.txt"}, -1},
        {"pack here", Controller::Compress, false, true, true, "A", {"f.txt", "g.txt"}, -1},
        {"unpack", Controller::Decompress, true, true, true, "B", {"f.txt", "g.txt"}, -1},
        // Without a dialog, but never over existing files unasked.
        {"unpack in place", Controller::Decompress, false, false, false, "A", {"f.txt", "g.txt"}, Controller::Ask},
    };
    // Both files are marked and the cursor is then put on g.txt. That lets the symbolic link row
    // tell the cursor item apart from the marked ones: it expects g.txt alone, where the others
    // expect f.txt and g.txt.
    left()->addToSelection(row(left(), QStringLiteral("f.txt")));
    left()->addToSelection(row(left(), QStringLiteral("g.txt")));
    left()->gotoRow(row(left(), QStringLiteral("g.txt")));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this, the size check below would also count the commands of earlier rows.
        executions.clear();
        controller->performFileOperation(c.kind, c.toOpposite);
        ASSERT_EQ(executions.size(), 1u);
        const auto& run = executions.front();
        EXPECT_EQ(run.record->operation(), c.kind);
        EXPECT_EQ(run.window.data() != nullptr, c.window);
        EXPECT_EQ(run.confirm, c.confirm);
        EXPECT_EQ(names(run.record->source()), c.sources);
        EXPECT_EQ(run.record->dest()->pathKey(), path(QString::fromLatin1(c.dest)));
        EXPECT_EQ(run.record->sourceCtx()->pathKey(), path(QStringLiteral("A")));
        EXPECT_EQ(run.record->sourcePanel().data(), left());
        // A command that stays in its own panel names that panel as both source and destination,
        // so "trash" and "pack here" expect left() twice.
        EXPECT_EQ(run.record->destPanel().data(), c.toOpposite ? right() : left());
        EXPECT_TRUE(run.record->recursive());
        // Rows with -1 skip the check, as the option is still open when a dialog will follow.
        // "trash" must already carry Overwrite and "unpack in place" must carry Ask.
        if (c.option >= 0) {
            EXPECT_EQ(run.record->option(), c.option);
        }
        // The delegate is held weakly by the recorded run, so it has to be locked before it can be
        // compared with the controller's own.
        EXPECT_EQ(run.refreshDelegate.lock(), controller->refreshDelegate());
    }
}

TEST_F(WinControllerOperationsTest, ACopyWithoutConfirmationStartsAndAsksOnConflicts)
{
    // With the confirmation switched off no dialog can settle the conflict option, so the record
    // must arrive with Ask already set. In the table above, the same copy command expects confirm
    // to be true and no option to be checked.
    MivContext::context()->setConfirmCopy(false);
    cursor(left(), QStringLiteral("f.txt"));
    controller->performFileOperation(Controller::Copy, true);
    ASSERT_EQ(executions.size(), 1u);
    EXPECT_FALSE(executions.front().confirm);
    EXPECT_EQ(executions.front().record->option(), Controller::Ask);
}

TEST_F(WinControllerOperationsTest, NothingToWorkOnStartsNothing)
{
    // Nothing is marked and the parent entry cannot be a source, so the four kinds find an empty
    // source list.
    cursor(left(), QStringLiteral(".."));
    for (qint32 kind : {Controller::Copy, Controller::Move, Controller::MoveToTrash, Controller::SymLink})
        controller->performFileOperation(kind, true);
    // The form with three arguments gets a null second argument here and must also end without an
    // execution.
    controller->performFileOperation(Controller::Copy, nullptr, true);
    EXPECT_TRUE(executions.empty());
}

// Checks the mapping twice for each value: directly through kindForDragOperation and through the
// posted drop that relies on it.
TEST_F(WinControllerOperationsTest, DropsMapOnlyCopyMoveAndDelete)
{
    const MivFileDataPtr f = row(left(), QStringLiteral("f.txt"));
    struct Case
    {
        quint64 operation;
        // An empty optional means that the drop must start nothing.
        std::optional<qint32> kind;
        bool window;
    };
    // Matching is on the whole value, not on single bits: 17 is 16 + 1, move and copy together,
    // and is refused rather than resolved to one of them. The same holds for 0xFFFFFFFF, which
    // contains all three accepted bits.
    const Case cases[] = {
        {1, Controller::Copy, true}, {16, Controller::Move, true}, {32, Controller::MoveToTrash, false},
        {0, std::nullopt, false},    {2, std::nullopt, false},     {4, std::nullopt, false},
        {8, std::nullopt, false},    {17, std::nullopt, false},    {0xFFFFFFFF, std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.operation);
        EXPECT_EQ(MivWinController::kindForDragOperation(c.operation), c.kind);
        executions.clear();
        drop(c.operation, {f}, left(), right());
        if (!c.kind) {
            EXPECT_TRUE(executions.empty());
            continue;
        }
        ASSERT_EQ(executions.size(), 1u);
        EXPECT_EQ(executions.front().record->operation(), *c.kind);
        EXPECT_EQ(executions.front().window.data() != nullptr, c.window);
        EXPECT_EQ(executions.front().record->dest()->pathKey(), path(QStringLiteral("B")));
        EXPECT_EQ(executions.front().record->sourcePanel().data(), left());
        EXPECT_EQ(executions.front().record->destPanel().data(), right());
        // A recorded operation never ends by itself. Reporting its end here turns watching of the
        // source folder back on, so the next row starts from the same state.
        controller->refreshDataAfterOperation(executions.front().record);
    }
}

// Watching is suspended when a drop starts an operation and must come back at its end. A drop that
// starts nothing has no end to bring it back, so it must not suspend watching at all.
TEST_F(WinControllerOperationsTest, ADropStopsWatchingOnlyUntilItsOperationEnds)
{
    const MivFileDataPtr f = row(left(), QStringLiteral("f.txt"));
    ASSERT_TRUE(watching(left()));

    // A drop that starts nothing leaves the folder watched.
    drop(2, {f}, left(), right());
    EXPECT_TRUE(watching(left()));
    // Here the operation is a valid copy but the item list is empty; the next notification goes
    // further and lacks the source entry altogether.
    drop(1, {}, left(), right());
    EXPECT_TRUE(executions.empty());
    QVariantMap noSource{{QStringLiteral("operation"), quint64(1)},
                         {QStringLiteral("draggingSource"), QVariant::fromValue<QObject*>(left())}};
    plat::NotificationBus::defaultBus().post(QString::fromLatin1(ksFilesTableDropCompleteNotification),
                                             dynamic_cast<const void*>(right()), noSource);
    EXPECT_TRUE(executions.empty());
    EXPECT_TRUE(watching(left()));

    // A drop that starts an operation: watching resumes at its end.
    drop(16, {f}, left(), right());
    ASSERT_EQ(executions.size(), 1u);
    // Checked between start and end: the move is recorded but not finished, so the source folder
    // must be unwatched at this moment.
    EXPECT_FALSE(watching(left()));
    controller->refreshDataAfterOperation(executions.front().record);
    EXPECT_TRUE(watching(left()));

    // Through the engine: the copy runs, and its end turns watching on again.
    MivOperationsController::setRecorder({});
    // This setting does not silence the question a drop asks, which is why the wait below still
    // has to answer a dialog.
    MivContext::context()->setConfirmCopy(false);
    drop(1, {f}, left(), right());
    // A drop asks before it copies ("Copy files"): its default answer starts
    // the copy, which then runs to its end instead of outliving the test.
    EXPECT_TRUE(mivtest::waitUntil([&] {
        if (QWidget* question = QApplication::activeModalWidget())
            QTest::keyClick(question, Qt::Key_Return);
        // Both conditions are needed: watching must be back, and no dialog may be left open when
        // the test ends. The predicate runs repeatedly, so a modal dialog that appears later is
        // answered as well.
        return watching(left()) && !QApplication::activeModalWidget();
    }));
}

// A source that was done loses its mark; one skipped after a failure,
// whole or in part, keeps it for the next try.
TEST_F(WinControllerOperationsTest, AfterAnItemItsSourceLosesTheMarkUnlessSomethingOfItWasSkipped)
{
    // The order of the sources matters: index 0 is f.txt and index 1 is g.txt in the record used
    // below.
    for (const char* name : {"f.txt", "g.txt"})
        left()->addToSelection(row(left(), QString::fromLatin1(name)));
    controller->performFileOperation(Controller::Copy, true);
    ASSERT_EQ(executions.size(), 1u);
    const auto record = executions.front().record;
    record->setCurrentSourceIndex(0);
    controller->refreshDataAfterOperationItem(record);
    EXPECT_EQ(names(left()->selectedContext()), QStringList{QStringLiteral("g.txt")});

    record->setCurrentSourceIndex(1);
    // Marks the current source as not fully done, and has to come after the index is set and
    // before the item is reported.
    record->setCurrentSourceLeftOut();
    controller->refreshDataAfterOperationItem(record);
    // Gives a late removal of the mark time to happen; without the wait, the check could pass
    // before such a change arrived.
    QTest::qWait(50);
    EXPECT_EQ(names(left()->selectedContext()), QStringList{QStringLiteral("g.txt")});
}

TEST_F(WinControllerOperationsTest, RefreshReachesOnlyPanelsStillShowingTheOperationsFolders)
{
    cursor(left(), QStringLiteral("f.txt"));
    controller->performFileOperation(Controller::Copy, true);
    ASSERT_EQ(executions.size(), 1u);
    // The right panel has moved on before the copy ended.
    ASSERT_TRUE(show(right(), QStringLiteral("C")));
    // The record still names the right panel as destination with folder B, but that panel now
    // shows C. Counting starts after the change of folder, so that the panel's own loading is less
    // likely to be mistaken for a refresh.
    const int leftBefore = refreshesOf(left());
    const int rightBefore = refreshesOf(right());
    controller->refreshDataAfterOperation(executions.front().record);
    EXPECT_TRUE(mivtest::waitUntil([&] { return refreshesOf(left()) == leftBefore + 1; }));
    // Bounded wait for a refresh that must not come.
    EXPECT_FALSE(
        mivtest::waitUntil([&] { return refreshesOf(right()) != rightBefore; }, std::chrono::milliseconds(300)));

    // One panel as source and destination is refreshed once.
    executions.clear();
    // Trash without the opposite panel makes left() both source and destination, the case in which
    // a refresh per role would reach it twice.
    controller->performFileOperation(Controller::MoveToTrash, false);
    ASSERT_EQ(executions.size(), 1u);
    const int before = refreshesOf(left());
    controller->refreshDataAfterOperation(executions.front().record);
    EXPECT_TRUE(mivtest::waitUntil([&] { return refreshesOf(left()) == before + 1; }));
    // Reaching before + 1 does not rule out a second refresh on its way, so the count is watched
    // for another 300 ms.
    EXPECT_FALSE(mivtest::waitUntil([&] { return refreshesOf(left()) > before + 1; }, std::chrono::milliseconds(300)));
}

// Checks the delayed busy indicator by posting start and stop notifications while the test moves
// the time forward itself. Each side's processing list records the indicator's changes in order,
// true for shown and false for hidden.
class BusyStateTest : public WinControllerOperationsTest
{
protected:
    void start(MivFilesViewController* panel)
    {
        plat::NotificationBus::defaultBus().post(QString::fromLatin1(ksFilesTableStartOperationNotification),
                                                 dynamic_cast<const void*>(panel));
    }
    void stop(MivFilesViewController* panel)
    {
        plat::NotificationBus::defaultBus().post(QString::fromLatin1(ksFilesTableStopOperationNotification),
                                                 dynamic_cast<const void*>(panel));
    }
    void SetUp() override
    {
        WinControllerOperationsTest::SetUp();
        // The panels' own first loads end before the test's time takes over:
        // one still running would hold a pending indicator on real time.
        ASSERT_TRUE(mivtest::waitUntil(
            [&] { return controller->spinCount(left()) == 0 && controller->spinCount(right()) == 0; }));
        // A first load that outlasted the real delay (a loaded machine) has
        // shown and hidden its indicator already: the record starts here.
        leftSide()->processing.clear();
        rightSide()->processing.clear();
        // Installed last, once both spin counts are 0, so that no timer from the first loads is
        // caught between the two kinds of time.
        m_time = std::make_unique<mivtest::ManualTimerSource>();
    }
    void TearDown() override
    {
        // Manual time is taken away first, so the window is torn down with ordinary timers running
        // again.
        m_time.reset();
        WinControllerOperationsTest::TearDown();
    }
    void advance(int ms) { m_time->advance(std::chrono::milliseconds(ms)); }

private:
    std::unique_ptr<mivtest::ManualTimerSource> m_time;
};

TEST_F(BusyStateTest, AShortLoadShowsNoBusyTabALongOneShowsItUntilItsStop)
{
    start(left());
    advance(100);
    stop(left());
    // The load ended after 100 ms. Moving on to 600 ms in total, well past the delay, shows that
    // the stop cancelled the pending indicator rather than merely preceding it.
    advance(500);
    EXPECT_TRUE(leftSide()->processing.empty());
    EXPECT_EQ(controller->spinCount(left()), 0);

    start(left());
    start(left());
    // Pins the delay at exactly 200 ms: nothing at 199, shown one millisecond later. The second
    // start neither restarts the delay nor adds another entry.
    advance(199);
    EXPECT_TRUE(leftSide()->processing.empty());
    advance(1);
    EXPECT_EQ(leftSide()->processing, std::vector<bool>{true});
    // Nested loads: only the last stop ends the busy state.
    stop(left());
    EXPECT_EQ(leftSide()->processing, std::vector<bool>{true});
    stop(left());
    EXPECT_EQ(leftSide()->processing, (std::vector<bool>{true, false}));
    // A stop too many changes nothing.
    stop(left());
    // The count stays at 0 instead of falling to -1, which would swallow the next start. The list
    // keeps its two entries, so no second hide is reported either.
    EXPECT_EQ(controller->spinCount(left()), 0);
    EXPECT_EQ(leftSide()->processing.size(), 2u);
}

TEST_F(BusyStateTest, ASecondPanelWithinTheDelayTakesThePendingIndicator)
{
    start(left());
    advance(100);
    start(right());
    // This brings the total to 400 ms, late enough for either panel's delay to have passed. The
    // left one would have been due at 200 ms, but its pending indicator went to the right panel at
    // 100 ms.
    advance(300);
    EXPECT_TRUE(leftSide()->processing.empty());
    EXPECT_EQ(rightSide()->processing, std::vector<bool>{true});
    stop(right());
    // The left panel is still counted as busy although it never showed an indicator, so its start
    // needs its own stop.
    stop(left());
    EXPECT_EQ(rightSide()->processing, (std::vector<bool>{true, false}));
}

TEST_F(BusyStateTest, TheOperationsOwnStartAndStopDriveTheStatusSpinner)
{
    QWidget* spinner = controller->statusSpinner();
    ASSERT_FALSE(spinner->isVisible());
    // Goes through the refresh delegate instead of the table notifications. Manual time is not
    // moved here, so the spinner must not depend on the delay of the busy tab; the waits let the
    // change arrive later than the call.
    controller->refreshDelegate()->notifyStart(nullptr);
    EXPECT_TRUE(mivtest::waitUntil([&] { return spinner->isVisible(); }));
    controller->refreshDelegate()->notifyStop(nullptr);
    EXPECT_TRUE(mivtest::waitUntil([&] { return !spinner->isVisible(); }));
}

} // namespace
