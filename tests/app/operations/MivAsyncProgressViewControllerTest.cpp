/*
 * Tests the list of background operations from single rows up to whole copies. A record gets a row
 * as its progress view; reports change the row's fields, the table cell shows them after posted
 * refreshes have run, and closing the row removes it and closes the record. The first tests feed
 * rows by hand through recording delegates, later ones run real copies through the shared
 * operations controller, and the last ones open the list from a window. Settings, controller and
 * installed list are shared state, so fixtures reset the settings around each test and wait for
 * queued work before the list goes.
 */
#include "app/operations/MivAsyncProgressViewController.h"
#include "FileData/Local/LocalTestFolder.h"
#include "FileData/MivErrorPresenter.h"
#include "OperationTestSupport.h"
#include "app/controls/MivOperationProgressSegmentedCell.h"
#include "app/menu/MivMainMenu.h"
#include "app/operations/IMivFileOperationRefreshDelegate.h"
#include "app/operations/IMivOperationStep.h"
#include "app/operations/MivFileOperationData.h"
#include "app/operations/MivFileOperationTableView.h"
#include "app/operations/MivFileOperationViewData.h"
#include "app/operations/MivOperationItem.h"
#include "app/operations/MivOperationsController.h"
#include "app/operations/MivProgressWindowController.h"
#include "app/settings/MivContext.h"
#include "app/window/MivMainWindow.h"
#include "app/window/MivWinController.h"
#include "platform/NotificationBus.h"
#include "support/WaitUntil.h"
#include "support/widgets/OverwriteResponder.h"

#include <QCoreApplication>
#include <QEvent>
#include <QAction>
#include <QFile>
#include <QMenuBar>
#include <QToolBar>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>

#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>
#include <vector>

namespace {

using Ctl = MivOperationsController;
using Row = std::shared_ptr<MivFileOperationViewData>;

// The list as the program makes it: through the settings' factory.
class AsyncProgressListTest : public ::testing::Test
{
protected:
    // The order matters: the settings are reset first, then the installation is made, and after
    // that the settings can hand out the list. The last check proves that both lead to the same
    // object.
    void SetUp() override
    {
        MivContext::resetForTesting();
        installation = std::make_unique<MivAsyncProgressViewController::Installation>();
        list = qobject_cast<MivAsyncProgressViewController*>(MivContext::context()->progressPopover());
        ASSERT_TRUE(list);
        ASSERT_EQ(list, installation->list());
    }
    void TearDown() override
    {
        // Closes and cancels queued on the shared queue end before the list goes.
        mivtest::waitUntil([] { return false; }, std::chrono::milliseconds(20));
        // The installation goes while the settings it was made under still stand; they are reset
        // after it.
        installation.reset();
        MivContext::resetForTesting();
    }

    // A record run by a recording delegate, with a row in the list.
    std::unique_ptr<optest::RecordWithDelegate> operation()
    {
        auto made = std::make_unique<optest::RecordWithDelegate>();
        list->createViewForOperation(made->record);
        return made;
    }
    // Reads the row back from the record's view context; empty when the record has no view or its
    // view is of another kind.
    static Row rowOf(const optest::RecordWithDelegate& operation)
    {
        return std::dynamic_pointer_cast<MivFileOperationViewData>(operation.record->viewContext());
    }
    // Lets posted refreshes run.
    static void settle() { mivtest::waitUntil([] { return false; }, std::chrono::milliseconds(10)); }

    std::unique_ptr<MivAsyncProgressViewController::Installation> installation;
    // Not owned: the installation holds the list, so this pointer is of no use after TearDown
    // resets it.
    MivAsyncProgressViewController* list = nullptr;
};

TEST_F(AsyncProgressListTest, RowsComeInOrderAndGoWhenTheirViewCloses)
{
    // A null record is ignored and must not leave an empty row behind.
    list->createViewForOperation(nullptr);
    EXPECT_TRUE(list->dataArray().isEmpty());

    std::vector<std::unique_ptr<optest::RecordWithDelegate>> operations;
    for (int i = 0; i < 3; ++i)
        operations.push_back(operation());
    // The table is made when a window is shown, so the panel has to open before cells can be asked
    // for.
    list->showPanel();
    ASSERT_EQ(list->dataArray().size(), 3);
    for (int i = 0; i < 3; ++i) {
        const Row row = rowOf(*operations[i]);
        ASSERT_TRUE(row) << "the row is the record's progress view";
        EXPECT_EQ(list->dataArray().at(i), row) << i;
        MivFileOperationTableView* cell = list->cellForRow(i);
        ASSERT_TRUE(cell) << i;
        EXPECT_EQ(cell->subject()->text(), QStringLiteral("Calculating selected files total size …"));
        EXPECT_EQ(cell->progress()->maximum(), 0) << "an animated indeterminate bar";
        EXPECT_TRUE(cell->resumeButton()->isHidden());
    }
    EXPECT_EQ(list->tableView()->rowCount(), 3);

    // The middle operation ends: its row goes, the others keep their order,
    // and the record is closed once however often its view is closed.
    rowOf(*operations[0])->setSubjectString(QStringLiteral("/a/first.txt"));
    rowOf(*operations[2])->setSubjectString(QStringLiteral("/a/third.txt"));
    // Holds the row itself, so it can be closed a second time after the list has let go of it.
    const Row middle = rowOf(*operations[1]);
    middle->closeView();
    middle->closeView();
    ASSERT_TRUE(mivtest::waitUntil([&] { return operations[1]->delegate->finishedCount() == 1; }));
    // The count has already reached 1 here; the extra turn gives a wrong second close time to show
    // up.
    settle();
    EXPECT_EQ(operations[1]->delegate->finishedCount(), 1);
    ASSERT_EQ(list->dataArray().size(), 2);
    EXPECT_EQ(list->dataArray().at(0), rowOf(*operations[0]));
    EXPECT_EQ(list->dataArray().at(1), rowOf(*operations[2]));
    EXPECT_EQ(list->tableView()->rowCount(), 2);
    // The subject joins the operation's name and the last part of the path: "/a/first.txt" becomes
    // "Copy files first.txt". Cell 1 now shows the third operation, which proves that the cells
    // moved up with their rows.
    EXPECT_EQ(list->cellForRow(0)->subject()->text(), QStringLiteral("Copy files first.txt"));
    EXPECT_EQ(list->cellForRow(1)->subject()->text(), QStringLiteral("Copy files third.txt"));

    // Operation 1 is already closed, so the two that remain are closed here.
    for (const int i : {0, 2})
        rowOf(*operations[i])->closeView();
    ASSERT_TRUE(mivtest::waitUntil([&] { return list->dataArray().isEmpty(); }));
    EXPECT_EQ(list->tableView()->rowCount(), 0);
}

TEST_F(AsyncProgressListTest, WindowsAreSizedByTheirRows)
{
    // Without a table the windows are one row high.
    QWidget anchor;
    anchor.setGeometry(200, 100, 40, 30);
    anchor.show();
    list->showPopup(&anchor);
    ASSERT_TRUE(list->popover());
    EXPECT_EQ(list->popover()->size(), QSize(350, 52));

    // A row count and the window height it must give.
    struct Case
    {
        int rows;
        int height;
    };
    // A row is 52 pixels high, and the height is held between one and eight rows. So 0 rows still
    // give 52, 5 give 5 * 52 = 260, 8 give 416, and 9 or 20 stay at 416.
    const Case cases[] = {{0, 52}, {1, 52}, {2, 104}, {5, 260}, {7, 364}, {8, 416}, {9, 416}, {20, 416}};
    std::vector<Row> rows;
    // Opening the popover hides the panel but keeps it, so this pointer stays good and both
    // windows can be measured for each case.
    QWidget* panel = list->showPanel();
    list->showPopup(&anchor);
    // Negative means not measured yet; the first case sets the edge that the later ones must keep.
    int panelTop = -1;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rows << " rows");
        while (int(rows.size()) < c.rows) {
            // Rows made without a record are enough here, as sizes depend on their number alone.
            rows.push_back(MivFileOperationViewData::initWithOwner(list));
            list->addOperation(rows.back());
        }
        while (int(rows.size()) > c.rows) {
            list->removeOperation(rows.back());
            rows.pop_back();
        }
        EXPECT_EQ(list->tableView()->rowCount(), c.rows);
        EXPECT_EQ(list->popover()->size(), QSize(350, c.height));
        EXPECT_EQ(panel->minimumSize(), QSize(350, c.height));
        // Minimum and maximum height are equal, which fixes the height to the rows, while the
        // width may range from 350 to 1350.
        EXPECT_EQ(panel->maximumSize(), QSize(1350, c.height));
        EXPECT_EQ(panel->height(), c.height);
        // The panel grows and shrinks downwards from a fixed top edge.
        if (panelTop < 0)
            panelTop = panel->geometry().top();
        EXPECT_EQ(panel->geometry().top(), panelTop);
    }
    for (const Row& row : rows)
        list->removeOperation(row);
}

// One table serves both windows. Asking the table for its window shows which of the two holds it,
// and each switch must move it across before the other window is dropped or hidden.
TEST_F(AsyncProgressListTest, OpeningOneWindowHidesTheOther)
{
    QWidget anchor;
    anchor.show();
    list->showPopup(&anchor);
    ASSERT_TRUE(list->popover());
    EXPECT_TRUE(list->popover()->isVisible());
    EXPECT_EQ(list->tableView()->window(), list->popover());

    QWidget* panel = list->showPanel();
    EXPECT_EQ(panel, list->panel());
    EXPECT_EQ(panel->windowTitle(), QStringLiteral("Background Operations"));
    EXPECT_TRUE(panel->isVisible());
    EXPECT_FALSE(list->popover()) << "the popover is dropped when the panel shows";
    EXPECT_EQ(list->tableView()->window(), panel);

    // The two windows are treated differently: the panel is hidden and kept, while the popover was
    // dropped above and has to be there again now.
    list->showPopup(&anchor);
    EXPECT_FALSE(panel->isVisible());
    ASSERT_TRUE(list->popover());
    EXPECT_TRUE(list->popover()->isVisible());
    EXPECT_EQ(list->tableView()->window(), list->popover());
    // The panel is kept, not made again.
    EXPECT_EQ(list->showPanel(), panel);
    EXPECT_TRUE(list->tableView()->isVisibleTo(panel));
}

TEST_F(AsyncProgressListTest, ReportsChangeTheFieldsAndTheCellShowsThemWhenMade)
{
    // No table yet: the reports only change the row.
    const auto op = operation();
    const Row row = rowOf(*op);
    ASSERT_TRUE(row);
    EXPECT_TRUE(row->showsPicture());
    row->setSubjectString(QStringLiteral("/src/folder/report.pdf"));
    // Sent before any window was shown, so the values must be stored in the row for a later cell
    // to pick up.
    row->updateProgress(250, 1000);
    row->updateProgressTime(QStringLiteral("Time: 00:00:01"), QStringLiteral("250 B / 1000 B"));
    // Another view's hand-over means nothing to a row.
    row->updateView(MivFileOperationViewData::initWithOwner(list));
    settle();
    // Reports alone must not bring the table into being.
    EXPECT_FALSE(list->tableView());
    EXPECT_EQ(row->subject(), QStringLiteral("Copy files report.pdf"));
    EXPECT_FALSE(row->intermediate());
    EXPECT_EQ(row->currentValue(), 250.0);
    EXPECT_EQ(row->totalValue(), 1000.0);

    list->showPanel();
    // This cell was made after the reports had passed, so its texts and bar can come from the
    // stored fields alone.
    MivFileOperationTableView* cell = list->cellForRow(0);
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->subject()->text(), QStringLiteral("Copy files report.pdf"));
    EXPECT_EQ(cell->timeField()->text(), QStringLiteral("Time: 00:00:01"));
    EXPECT_EQ(cell->sizeField()->text(), QStringLiteral("250 B / 1000 B"));
    // A total that fits an int is used as it is: maximum 1000, value 250.
    EXPECT_EQ(cell->progress()->maximum(), 1000);
    EXPECT_EQ(cell->progress()->value(), 250);

    // Byte counts beyond the bar's int range are shown in proportion.
    const quint64 gib = quint64(1) << 30;
    // 6 GiB of 8 GiB do not fit an int, so the maximum is pinned to the largest int and the value
    // becomes about three quarters of it. The comparison allows for rounding to a whole step.
    row->updateProgress(6 * gib, 8 * gib);
    settle();
    EXPECT_EQ(cell->progress()->maximum(), std::numeric_limits<int>::max());
    EXPECT_NEAR(double(cell->progress()->value()) / cell->progress()->maximum(), 0.75, 1e-6);

    row->updateProgressIntermediate(true);
    settle();
    // A Qt progress bar whose minimum and maximum are both 0 shows a busy indicator.
    EXPECT_EQ(cell->progress()->maximum(), 0);
    op->record->close();
}

// Calls the static scaling helper directly on a bare bar, with no list or row involved. The
// fixture's list plays no part in the result.
TEST_F(AsyncProgressListTest, ProgressBarScalesSixtyFourBitCounts)
{
    // The count and total handed in, and the range and value the bar must end with.
    struct Case
    {
        double value;
        double total;
        int maximum;
        int barValue;
    };
    constexpr int kMax = std::numeric_limits<int>::max();
    // Totals up to the largest int are kept as the maximum; larger ones are scaled onto it. For
    // twice the largest int out of four times it, the ratio is one half, so the bar stands near
    // kMax / 2. A total of 0 gets maximum 1, because 0 would turn the bar into a busy one.
    const Case cases[] = {
        {0, 0, 1, 0},              // nothing counted: empty, not busy
        {5, 10, 10, 5},
        {20, 10, 10, 10},          // above the total: full
        {-3, 10, 10, 0},
        {double(kMax), double(kMax), kMax, kMax},
        {double(kMax) * 2, double(kMax) * 4, kMax, kMax / 2 + 1},
        {double(quint64(5) << 40), double(quint64(5) << 40), kMax, kMax},
    };
    // The same bar goes through all the cases, so each call must also replace the range and value
    // left by the one before.
    QProgressBar bar;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.value << " of " << c.total);
        MivFileOperationTableView::setProgressValues(&bar, false, c.value, c.total);
        EXPECT_EQ(bar.minimum(), 0);
        EXPECT_EQ(bar.maximum(), c.maximum);
        // A tolerance of 1 covers halves: half of an odd maximum is no whole number and may be
        // rounded either way.
        EXPECT_NEAR(bar.value(), c.barValue, 1);
    }
}

TEST_F(AsyncProgressListTest, CancelStopsTheRowsOperationOffTheGuiThreadAndTheRowGoes)
{
    // Two operations, so the test can tell that the cancel reaches the clicked row's record and
    // leaves the other one running.
    const auto first = operation();
    const auto second = operation();
    list->showPanel();
    ASSERT_EQ(list->dataArray().size(), 2);

    list->cellForRow(0)->cancelButton()->click();
    // The click returns before the operation has ended, so the end of the record and the removal
    // of the row are both waited for.
    ASSERT_TRUE(mivtest::waitUntil([&] { return first->delegate->finishedCount() == 1; }));
    EXPECT_TRUE(first->record->finished());
    EXPECT_FALSE(first->delegate->processed().empty()) << "the record went on to its end";
    ASSERT_TRUE(mivtest::waitUntil([&] { return list->dataArray().size() == 1; }));
    EXPECT_EQ(list->dataArray().at(0), rowOf(*second));
    EXPECT_FALSE(second->record->finished());
    second->record->close();
}

TEST_F(AsyncProgressListTest, TheRowGoesEvenWhenStoppingItsOperationThrows)
{
    // A step whose cancel fails. The exception must not keep the row from closing, or the list
    // would show an operation that nobody can remove.
    class ThrowingStep : public IMivOperationStep
    {
    public:
        void cancel() override { throw std::runtime_error("the step would not stop"); }
    };
    const auto op = operation();
    op->record->setProcessor(std::make_shared<ThrowingStep>());
    list->showPanel();
    list->cellForRow(0)->cancelButton()->click();
    ASSERT_TRUE(mivtest::waitUntil([&] { return list->dataArray().isEmpty(); }));
    // The view closed the record all the same.
    EXPECT_TRUE(mivtest::waitUntil([&] { return op->delegate->finishedCount() == 1; }));
}

TEST_F(AsyncProgressListTest, AButtonWhoseRowHasGoneDoesNothing)
{
    const auto first = operation();
    const auto second = operation();
    list->showPanel();
    // These pointers turn null when their widget is destroyed, so the test can tell a cell that is
    // still waiting for deletion from one that has gone.
    QPointer<QPushButton> stale = list->cellForRow(1)->cancelButton();
    QPointer<QPushButton> staleResume = list->cellForRow(1)->resumeButton();
    // The first row goes: the second row moves up into the first cell, and
    // the second cell leaves the table.
    rowOf(*first)->closeView();
    // Checked without waiting: the row leaves the list during closeView, while the record's end is
    // waited for further down.
    ASSERT_EQ(list->dataArray().size(), 1);
    ASSERT_TRUE(stale) << "cells go on a later turn";
    // Minus one means that the widget belongs to no current row. Cancel and resume must then do
    // nothing, instead of acting on whichever row now has the old index.
    EXPECT_EQ(list->rowForView(stale), -1);
    // Paused first, so that a stale resume button acting on the wrong record would be noticed.
    second->record->setPaused(true);
    list->doCancel(stale);
    list->doResume(staleResume);
    list->doCancel(nullptr);
    // A widget that was never part of the table must be ignored just like null.
    QWidget stranger;
    list->doCancel(&stranger);
    ASSERT_TRUE(mivtest::waitUntil([&] { return first->delegate->finishedCount() == 1; }));
    settle();
    // The first record's end has been seen and posted work has run, so a wrong cancel of the
    // second would have had its chance to show.
    EXPECT_FALSE(second->record->finished());
    EXPECT_TRUE(second->record->paused()) << "not resumed";
    EXPECT_TRUE(second->delegate->processed().empty());
    EXPECT_EQ(list->dataArray().size(), 1);
    // Deletions asked for outside an event loop (as here) come on request.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(stale) << "the cell that left went";
    second->record->close();
}

TEST_F(AsyncProgressListTest, APausedRowShowsResumeAndAnIndeterminateBarUntilResumed)
{
    const auto op = operation();
    const Row row = rowOf(*op);
    list->showPanel();
    // Paused before the report arrives: 40 of 100 would otherwise give a measured bar, but the
    // paused state wins.
    op->record->setPaused(true);
    row->updateProgress(40, 100);
    settle();
    MivFileOperationTableView* cell = list->cellForRow(0);
    EXPECT_TRUE(row->intermediate()) << "a paused operation has no pace";
    EXPECT_FALSE(cell->resumeButton()->isHidden());
    EXPECT_EQ(cell->progress()->maximum(), 0);

    // Resuming clears the flag and hands the record to its delegate once more, which the recording
    // delegate counts as one processed call.
    cell->resumeButton()->click();
    EXPECT_FALSE(op->record->paused());
    EXPECT_EQ(op->delegate->processed().size(), 1u) << "the operation goes on where it waited";
    settle();
    EXPECT_TRUE(cell->resumeButton()->isHidden());
    // The next report after the resume brings the measured bar back, at 50 of 100.
    row->updateProgress(50, 100);
    settle();
    EXPECT_EQ(cell->progress()->maximum(), 100);
    EXPECT_EQ(cell->progress()->value(), 50);

    // A record that has gone leaves an indeterminate row.
    op->record->close();
}

TEST(AsyncProgressListWithoutRecordTest, AReportForARowWithoutARecordIsIndeterminate)
{
    // Neither an owning list nor a record: the row has nothing to ask about pause or name, and
    // must cope with both missing.
    const Row row = MivFileOperationViewData::initWithOwner(nullptr);
    row->updateProgress(1, 2);
    EXPECT_TRUE(row->intermediate());
    row->setSubjectString(QStringLiteral("/x/y.txt"));
    // With no record there is no operation name, so the part before the space is empty and the
    // space itself remains.
    EXPECT_EQ(row->subject(), QStringLiteral(" y.txt"));
    // Without a list or a record, closing is harmless.
    row->closeView();
    row->cancel();
}

// An operation through the controller, as the window starts it.
class BackgroundOperationListTest : public localtest::LocalFolderTest
{
protected:
    // Counts the stop notices of the operations. The counter is atomic, so the test can read it
    // while an operation may still be reporting.
    class Refresh : public IMivFileOperationRefreshDelegate
    {
    public:
        std::atomic<int> stops{0};
        void notifyStart(QObject*) override {}
        void notifyStop(QObject*) override { ++stops; }
        void refreshDataAfterOperation(const std::shared_ptr<MivFileOperationData>&) override {}
        void refreshDataAfterOperationItem(const std::shared_ptr<MivFileOperationData>&) override {}
    };

    // Background mode, notifier, error handler and list are all in place before a test starts its
    // copy. The notifier does nothing here; the previous one is kept for TearDown.
    void SetUp() override
    {
        LocalFolderTest::SetUp();
        MivContext::resetForTesting();
        MivContext::context()->setDoInBackground(true);
        m_previousNotifier = Ctl::setNotifier([](const QString&) {});
        // The handler holds a pointer to this fixture, so TearDown must remove it before the
        // fixture is destroyed.
        MivErrorPresenter::setPresentationHandler([this](const plat::Error& error) { errors.push_back(error); });
        installation = std::make_unique<MivAsyncProgressViewController::Installation>();
        makeFolder(path(QStringLiteral("src")));
        makeFolder(path(QStringLiteral("dst")));
    }
    void TearDown() override
    {
        // The controller is shared between tests. Its operations must have left it before the
        // list, the handler and the folder they use are taken away.
        EXPECT_TRUE(mivtest::waitUntil([] { return Ctl::instance().registeredOperations().isEmpty(); }));
        installation.reset();
        MivErrorPresenter::setPresentationHandler(nullptr);
        Ctl::setNotifier(m_previousNotifier);
        MivContext::resetForTesting();
        LocalFolderTest::TearDown();
    }
    MivAsyncProgressViewController* list() const
    {
        // Asked from the settings at each call, the same way the program reaches the list.
        return qobject_cast<MivAsyncProgressViewController*>(MivContext::context()->progressPopover());
    }
    // Starts a copy from "src" to "dst" through the controller, with the counting delegate
    // attached. The work goes on after the return, so tests wait for the stop count, the list or
    // the registry before they read files.
    bool copy(const QList<MivFileDataPtr>& sources, QWidget* window)
    {
        return Ctl::instance().executeOperation(Ctl::Copy, window, sources, item(path(QStringLiteral("src"))),
                                                item(path(QStringLiteral("dst"))), QString(), refresh, nullptr, true,
                                                nullptr, nullptr);
    }
    static QByteArray read(const QString& at)
    {
        QFile f(at);
        // The marker keeps a file that cannot be opened apart from one that is empty.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }

    std::shared_ptr<Refresh> refresh = std::make_shared<Refresh>();
    std::unique_ptr<MivAsyncProgressViewController::Installation> installation;
    std::vector<plat::Error> errors;
    Ctl::Notifier m_previousNotifier;
};

TEST_F(BackgroundOperationListTest, ABackgroundCopyGetsARowAndLeavesTheListWhenDone)
{
    write(path(QStringLiteral("src/a.txt")), "alpha");
    write(path(QStringLiteral("src/b.txt")), "beta");
    QWidget window;
    ASSERT_TRUE(copy({item(path(QStringLiteral("src/a.txt"))), item(path(QStringLiteral("src/b.txt")))}, &window));
    // Split into one operation per source, each with its own row, at once.
    ASSERT_TRUE(list());
    ASSERT_EQ(list()->dataArray().size(), 2);
    // The link runs both ways: the row gives its record, and the record names that row as its
    // view.
    for (const Row& row : list()->dataArray()) {
        const auto record = row->data();
        ASSERT_TRUE(record);
        EXPECT_EQ(record->viewContext(), row);
        EXPECT_TRUE(Ctl::instance().itemForOperation(record)->background());
    }
    // Two stops, one for each split operation. The files are read after the list and the registry
    // have emptied, so neither copy is still writing.
    ASSERT_TRUE(mivtest::waitUntil([&] { return refresh->stops.load() == 2; }));
    ASSERT_TRUE(mivtest::waitUntil([&] { return list()->dataArray().isEmpty(); }));
    EXPECT_TRUE(mivtest::waitUntil([] { return Ctl::instance().registeredOperations().isEmpty(); }));
    EXPECT_EQ(read(path(QStringLiteral("dst/a.txt"))), QByteArray("alpha"));
    EXPECT_EQ(read(path(QStringLiteral("dst/b.txt"))), QByteArray("beta"));
    EXPECT_TRUE(errors.empty());
}

TEST_F(BackgroundOperationListTest, ARowAsksAboutATakenNameOnTheMainWindow)
{
    // The same name on both sides makes the copy stop and ask; the differing contents show later
    // which file won.
    write(path(QStringLiteral("src/c.txt")), "new");
    write(path(QStringLiteral("dst/c.txt")), "old");
    mivtest::OverwriteResponder responder;
    QWidget window;
    ASSERT_TRUE(copy({item(path(QStringLiteral("src/c.txt")))}, &window));
    ASSERT_EQ(list()->dataArray().size(), 1);
    // The question belongs on the main window, not on the plain widget that was passed as the
    // copy's window, since a row in the list has no sheet of its own.
    EXPECT_EQ(list()->dataArray().at(0)->overwriteAlertWindow(), responder.mainWindow());
    ASSERT_TRUE(mivtest::waitUntil([&] { return responder.asked().size() == 1; }));
    // The copy is held until this answer; choosing to overwrite lets it go on, and "old" becomes
    // "new".
    responder.answer(QStringLiteral("overwriteButton"));
    ASSERT_TRUE(mivtest::waitUntil([&] { return list()->dataArray().isEmpty(); }));
    EXPECT_TRUE(mivtest::waitUntil([] { return Ctl::instance().registeredOperations().isEmpty(); }));
    EXPECT_EQ(read(path(QStringLiteral("dst/c.txt"))), QByteArray("new"));
}

TEST_F(BackgroundOperationListTest, CancelFromTheListStopsTheCopyAndEndsTheOperation)
{
    write(path(QStringLiteral("src/d.txt")), "delta");
    write(path(QStringLiteral("dst/d.txt")), "old");
    // No answer is given until after the cancel, which keeps the copy waiting at a known point
    // instead of racing the test.
    mivtest::OverwriteResponder responder;
    QWidget window;
    ASSERT_TRUE(copy({item(path(QStringLiteral("src/d.txt")))}, &window));
    // Held at the question: the user cancels from the list meanwhile.
    ASSERT_TRUE(mivtest::waitUntil([&] { return responder.asked().size() == 1; }));
    // The panel has to be open for the row to have a cell, and so a cancel button to click.
    list()->showPanel();
    list()->cellForRow(0)->cancelButton()->click();
    ASSERT_TRUE(mivtest::waitUntil([&] { return list()->dataArray().isEmpty(); }));
    EXPECT_TRUE(mivtest::waitUntil([] { return Ctl::instance().registeredOperations().isEmpty(); }));
    // The answer comes late, after the operation has ended. The short wait gives it time to do
    // harm: the old file must stay as it was, and the stop count must still be 1.
    responder.answer(std::nullopt);
    mivtest::waitUntil([] { return false; }, std::chrono::milliseconds(20));
    EXPECT_EQ(read(path(QStringLiteral("dst/d.txt"))), QByteArray("old"));
    EXPECT_EQ(refresh->stops.load(), 1);
}

// What the controller does when an operation goes to the background, with
// and without a list to show it in.
TEST(BackgroundHandOverTest, ASheetHandsOverToARowOnlyWhenThereIsAList)
{
    // This test has no fixture, so it resets the shared settings itself, here and at its end. The
    // first block relies on no list being installed.
    MivContext::resetForTesting();
    // Makes a record that the controller knows but that no test step starts, so its view and
    // background flag change by the calls below alone.
    auto registered = [](const QString& name) {
        const auto record = Ctl::instance().createOperation(Ctl::Copy, {}, nullptr, nullptr, nullptr, true);
        record->setCustomOperationName(name);
        return record;
    };
    // Ends a record the way it is shown: through its view if it has one, which closes the record
    // too, or else directly. Without this the registry would never empty.
    auto finish = [](const std::shared_ptr<MivFileOperationData>& record) {
        if (const auto view = record->viewContext())
            view->closeView();
        else
            record->close();
    };

    // No list: a sheet keeps its operation; one without a view goes on
    // unseen, with no stand-in view that nothing would ever close.
    {
        const auto withSheet = registered(QStringLiteral("Sheet"));
        const auto sheet = MivProgressWindowController::initWithOperation(withSheet);
        withSheet->setViewContext(sheet);
        Ctl::instance().doOperationInBackground(withSheet);
        // With no list to move to, the sheet stays the view and the operation does not count as a
        // background one.
        EXPECT_EQ(withSheet->viewContext(), sheet);
        EXPECT_FALSE(Ctl::instance().itemForOperation(withSheet)->background());

        // With no view at all there is nothing to hand over, so this one is marked as background
        // although it stays unseen.
        const auto bare = registered(QStringLiteral("Bare"));
        Ctl::instance().doOperationInBackground(bare);
        EXPECT_FALSE(bare->viewContext());
        EXPECT_TRUE(Ctl::instance().itemForOperation(bare)->background());
        finish(withSheet);
        finish(bare);
    }

    // With the list: the row takes over what the sheet showed.
    {
        // Lives to the end of this block, so the row must be finished and gone before the closing
        // brace.
        MivAsyncProgressViewController::Installation installation;
        const auto record = registered(QStringLiteral("Handed"));
        const auto sheet = MivProgressWindowController::initWithOperation(record);
        record->setViewContext(sheet);
        // Set on the sheet before the move: the row must start with subject and progress 3 of 4,
        // not empty until the next report.
        sheet->setSubjectString(QStringLiteral("/from/sheet.bin"));
        sheet->updateProgress(3, 4);
        Ctl::instance().doOperationInBackground(record);
        auto* list = installation.list();
        ASSERT_TRUE(list);
        ASSERT_EQ(list->dataArray().size(), 1);
        const Row row = list->dataArray().at(0);
        EXPECT_EQ(record->viewContext(), row);
        EXPECT_TRUE(Ctl::instance().itemForOperation(record)->background());
        EXPECT_EQ(row->currentValue(), 3.0);
        EXPECT_EQ(row->totalValue(), 4.0);
        // The path's last part is joined to the record's own custom name, here "Handed".
        EXPECT_EQ(row->subject(), QStringLiteral("Handed sheet.bin"));

        // A row stays the view: a second move changes nothing.
        Ctl::instance().doOperationInBackground(record);
        EXPECT_EQ(list->dataArray().size(), 1);
        finish(record);
        EXPECT_TRUE(mivtest::waitUntil([&] { return list->dataArray().isEmpty(); }));
    }
    EXPECT_TRUE(mivtest::waitUntil([] { return Ctl::instance().registeredOperations().isEmpty(); }));
    MivContext::resetForTesting();
}

// The window's ways to the list: the toolbar's progress item and the menu.
class WindowProgressItemTest : public AsyncProgressListTest
{
protected:
    // The list is installed before the window and its menu are made, so both find it when they
    // open it.
    void SetUp() override
    {
        AsyncProgressListTest::SetUp();
        window = std::make_unique<MivWinController>();
        menu = std::make_unique<MivMainMenu>(window->window()->menuBar(), window.get());
    }
    void TearDown() override
    {
        // Taken down in reverse: the menu uses the window's menu bar and controller, and the list
        // goes last.
        menu.reset();
        window.reset();
        AsyncProgressListTest::TearDown();
    }

    std::unique_ptr<MivWinController> window;
    std::unique_ptr<MivMainMenu> menu;
};

TEST_F(WindowProgressItemTest, TheProgressItemOpensThePopoverAndTheMenuThePanel)
{
    MivOperationProgressSegmentedCell* item = window->progressToolbarItem();
    ASSERT_TRUE(item);
    EXPECT_EQ(item->parentWidget(), window->mainToolbar());

    // The click stands for the user pressing the toolbar item; the popover has to be there without
    // a further event turn.
    item->click();
    ASSERT_TRUE(list->popover());
    EXPECT_TRUE(list->popover()->isVisible());

    // The command is looked up by its action name. Triggering it must open the panel and drop the
    // popover that the toolbar item had just opened.
    QAction* command = menu->action(QStringLiteral("showOperationsPanel:"));
    ASSERT_TRUE(command);
    EXPECT_TRUE(command->isEnabled());
    command->trigger();
    ASSERT_TRUE(list->panel());
    EXPECT_TRUE(list->panel()->isVisible());
    EXPECT_FALSE(list->popover());

    // The item's ring follows the background operations' progress.
    plat::NotificationBus::defaultBus().post(QString::fromLatin1(ksProgressChangedNotification), nullptr,
                                             {{QStringLiteral("progress"), 0.5}});
    // The posted value is shown unchanged and at once, although no operation is running: the item
    // listens to the bus, not to the list's rows.
    EXPECT_EQ(item->progress(), 0.5);
}

} // namespace
