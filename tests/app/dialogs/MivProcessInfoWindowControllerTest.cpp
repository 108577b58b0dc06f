/*
 * Tests a dialog that runs its work away from the GUI thread and shows a window only if the work
 * outlasts a delay. The work is held at a gate that the test opens, and the delay passes on a
 * manual clock, so either one can be made to come first. The completion stores the response, which
 * tests wait for by turning the loop. The owner lets go through a deleter that calls
 * deleteLater(), and the dialog then stays until its work has ended. The data source therefore has
 * to outlive the dialog.
 */
#include "app/dialogs/MivProcessInfoWindowController.h"

#include "FileData/MivExec.h"
#include "app/dialogs/MivProcessInfoDataSource.h"
#include "support/ManualTimerSource.h"
#include "support/WaitUntil.h"

#include "DialogRelease.h"

#include <QLabel>
#include <QPointer>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>
#include <thread>

using namespace std::chrono_literals;

namespace {

// Work that runs until the test releases it, and a fixed say on cancelling.
class GatedWork : public MivProcessInfoDataSource
{
public:
    // Atomic because the test writes it on the GUI thread while the work polls it on its own.
    std::atomic<bool> released{false};
    std::atomic<bool> started{false};
    // Goes up after the gate opened, so 0 together with started means that the work is still
    // inside.
    std::atomic<int> runs{0};
    bool allowCancel = true;
    int cancelAsked = 0;
    // Written on the work's thread without a lock; the test reads it after the answer arrived.
    QVariant seenData;

    void processWithData(const QVariant& data) override
    {
        seenData = data;
        started = true;
        // Holds the work's thread for as long as the test likes. A test that ends early relies on
        // the fixture's destructor to open the gate.
        while (!released)
            std::this_thread::sleep_for(1ms);
        ++runs;
    }
    bool processCancel(const QVariant&) override
    {
        ++cancelAsked;
        // Decides whether the cancel goes through: true lets the dialog end with the abort code,
        // false leaves it running.
        return allowCancel;
    }
};

class ProcessInfo : public ::testing::Test
{
protected:
    ProcessInfo() : owned(new MivProcessInfoWindowController(QStringLiteral("test"))), dialog(*owned)
    {
        dialog.setDataSource(&work);
        dialog.setContextData(QStringLiteral("upload"));
        // In seconds: passShowDelay() moves the clock by the matching 2000 ms.
        dialog.setShowTime(2.0);
        dialog.setMessageText(QStringLiteral("Synchronizing changes with remote file ..."));
    }

    // The work reads the data source: the dialog and its work end first.
    ~ProcessInfo() override
    {
        // Opened before waiting, because the dialog does not go while its work runs and the wait
        // could only time out.
        work.released = true;
        // Empty when the test has already let go of the dialog itself.
        if (owned) {
            EXPECT_TRUE(mivtest::releaseDialog(owned));
        }
    }

    // Starts the dialog; the answer arrives in `answer`. start() never waits.
    void start(bool whenKeyWindow = false)
    {
        dialog.startWhenKeyWindow(whenKeyWindow, [this](int response) {
            // result() must hold the final code by the time the completion runs.
            EXPECT_EQ(response, dialog.result());
            answer = response;
        });
    }
    bool answered()
    {
        return mivtest::waitUntil([this] { return answer.has_value(); });
    }
    // Asks for the window only when it is loaded, so the check also works for a dialog that was
    // never shown.
    bool windowShown() const { return dialog.isWindowLoaded() && dialog.window()->isVisible(); }
    // Moves time past the show delay; the window is on screen after it.
    void passShowDelay()
    {
        timers.advance(2000ms);
        ASSERT_TRUE(windowShown());
        EXPECT_EQ(MivModalWindowController::modalWindow(), dialog.window());
        EXPECT_EQ(dialog.window()->windowModality(), Qt::ApplicationModal);
    }

    // The order of these members matters: the clock exists before the dialog is made, and owned is
    // filled before the reference below binds to it.
    mivtest::ManualTimerSource timers;
    GatedWork work;
    std::unique_ptr<MivProcessInfoWindowController, MivProcessWindowController::Deleter> owned;
    // Dangles as soon as the dialog is deleted, so tests that reset owned look at guarded pointers
    // afterwards.
    MivProcessInfoWindowController& dialog;
    std::optional<int> answer;
};

TEST_F(ProcessInfo, WorkWithinTheShowDelayNeverShowsTheWindow)
{
    start();
    // The GUI thread goes on while the work runs.
    EXPECT_TRUE(dialog.isStarted());
    EXPECT_FALSE(answer);
    ASSERT_TRUE(mivtest::waitUntil([this] { return work.started.load(); }));
    work.released = true;
    ASSERT_TRUE(answered());
    EXPECT_EQ(*answer, MivModalWindowController::kResponseStop);
    EXPECT_FALSE(dialog.aborted());
    EXPECT_FALSE(dialog.isStarted());
    EXPECT_FALSE(dialog.hasWork());
    EXPECT_EQ(work.runs, 1);
    EXPECT_EQ(work.seenData, QVariant(QStringLiteral("upload")));
    EXPECT_FALSE(windowShown());
    // The show timer was dropped with the result.
    EXPECT_EQ(timers.pending(), 0);
    // Well past the 2 s delay, so a show timer that survived the result would fire now.
    timers.advance(5000ms);
    EXPECT_FALSE(windowShown());
}

TEST_F(ProcessInfo, LongWorkShowsTheWindowUntilItEnds)
{
    start();
    passShowDelay();
    EXPECT_EQ(dialog.messageTextField()->text(), QStringLiteral("Synchronizing changes with remote file ..."));
    // The window is up but the gate is closed, so there is nothing to answer yet.
    EXPECT_FALSE(answer);
    work.released = true;
    ASSERT_TRUE(answered());
    EXPECT_EQ(*answer, MivModalWindowController::kResponseStop);
    EXPECT_EQ(work.runs, 1);
    EXPECT_FALSE(dialog.window()->isVisible());
    EXPECT_EQ(MivModalWindowController::modalWindow(), nullptr);
}

TEST_F(ProcessInfo, RefusedCancelLeavesDialogAndWorkRunning)
{
    work.allowCancel = false;
    start();
    passShowDelay();
    dialog.cancelAction();
    EXPECT_EQ(work.cancelAsked, 1);
    // Turns on; the dialog stays.
    mivtest::waitUntil([] { return false; }, 30ms);
    EXPECT_TRUE(dialog.window()->isVisible());
    EXPECT_FALSE(answer);
    work.released = true;
    ASSERT_TRUE(answered());
    // The refused cancel leaves no trace: the run ends with the code of finished work, and
    // aborted() stays false.
    EXPECT_EQ(*answer, MivModalWindowController::kResponseStop);
    EXPECT_FALSE(dialog.aborted());
}

TEST_F(ProcessInfo, AgreedCancelEndsWithAbortWhileTheWorkGoesOn)
{
    start();
    passShowDelay();
    // Makes sure that the cancel meets work already under way, which the checks on runs and
    // hasWork() below depend on.
    ASSERT_TRUE(mivtest::waitUntil([this] { return work.started.load(); }));
    dialog.cancelAction();
    ASSERT_TRUE(answered());
    EXPECT_EQ(work.cancelAsked, 1);
    EXPECT_EQ(*answer, MivModalWindowController::kResponseAbort);
    EXPECT_TRUE(dialog.aborted());
    EXPECT_FALSE(dialog.window()->isVisible());
    EXPECT_EQ(MivModalWindowController::modalWindow(), nullptr);

    // The owner lets go now; the work still runs process() on the dialog,
    // which stays until the work ended and then goes on the GUI thread.
    EXPECT_EQ(work.runs, 0);
    EXPECT_TRUE(dialog.hasWork());
    // Turns null when the object is destroyed, so its end can be seen without touching it.
    QPointer<QObject> alive(owned.get());
    owned.reset();
    // Gives a deletion that is already due its chance, so the check below shows that the running
    // work holds it back.
    mivtest::deliverDeferredDeletes();
    mivtest::waitUntil([] { return false; }, 20ms);
    EXPECT_FALSE(alive.isNull());
    work.released = true;
    ASSERT_TRUE(mivtest::waitUntil([&] { return alive.isNull(); }));
    EXPECT_EQ(work.runs, 1);
}

TEST_F(ProcessInfo, LettingGoOfAShownDialogTakesItsWindowAndAnswerAway)
{
    start();
    passShowDelay();
    QPointer<QWidget> window(dialog.window());
    QPointer<QObject> alive(owned.get());
    owned.reset();
    mivtest::deliverDeferredDeletes();
    ASSERT_FALSE(alive.isNull());
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(MivModalWindowController::modalWindow(), nullptr);
    work.released = true;
    ASSERT_TRUE(mivtest::waitUntil([&] { return alive.isNull(); }));
    EXPECT_EQ(work.runs, 1);
    // The work did finish, but the owner had let go before, so its result must not reach the
    // completion.
    EXPECT_FALSE(answer);
}

TEST_F(ProcessInfo, WithoutTheMainWindowActiveTheWorkRunsInTheBackground)
{
    work.released = true;
    // The test has no active main window, so the work runs without a show timer, and the answer
    // still has to arrive.
    start(true);
    ASSERT_TRUE(answered());
    EXPECT_EQ(*answer, MivModalWindowController::kResponseStop);
    EXPECT_EQ(work.runs, 1);
    EXPECT_EQ(timers.pending(), 0);
    EXPECT_FALSE(windowShown());
}

// Work that throws without ending the dialog itself.
class ThrowingWork : public MivProcessWindowController
{
public:
    std::atomic<bool> released{false};
    void process() override
    {
        while (!released)
            std::this_thread::sleep_for(1ms);
        // Leaves process() on the work's thread, where an exception that nobody catches would end
        // the program.
        throw std::runtime_error("broken work");
    }
};

TEST(ProcessWindow, WorkThatThrowsStillEndsTheDialogWithOk)
{
    // Covers the exception both before the window exists and while it is on screen and modal.
    for (const bool shown : {false, true}) {
        SCOPED_TRACE(shown ? "window shown" : "within the show delay");
        mivtest::ManualTimerSource timers;
        std::unique_ptr<ThrowingWork, MivProcessWindowController::Deleter> dialog(new ThrowingWork);
        dialog->setShowTime(1.0);
        std::optional<int> answer;
        dialog->start([&](int response) { answer = response; });
        if (shown) {
            // Exactly the 1.0 s set above, which is enough to bring the window up.
            timers.advance(1000ms);
            ASSERT_TRUE(dialog->window()->isVisible());
        }
        dialog->released = true;
        ASSERT_TRUE(mivtest::waitUntil([&] { return answer.has_value(); }));
        EXPECT_EQ(*answer, MivModalWindowController::kResponseStop);
        EXPECT_FALSE(dialog->isWindowLoaded() && dialog->window()->isVisible());
        EXPECT_EQ(MivModalWindowController::modalWindow(), nullptr);
        // The deleter merely schedules the deletion, so the loop is turned until the dialog is
        // gone, while the clock it used still exists.
        EXPECT_TRUE(mivtest::releaseDialog(dialog));
    }
}

} // namespace
