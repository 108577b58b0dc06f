/*
 * Exercises the ways a modal dialog can run: in a blocking loop, as a sheet, asynchronously and
 * polled by turns. A run that is stopped or cancelled has to pass through processResult() and
 * closeData(), with the completion, where there is one, coming last. The recording dialog and the
 * completion handler write to the same list, so one comparison checks both the calls and their
 * order. Blocking runs are ended by blocks queued before they start, the others while the test
 * turns the loop itself. Checks of modalWindow() show that an ended run leaves the stack of modal
 * dialogs.
 */
#include "app/dialogs/MivModalWindowController.h"

#include "FileData/MivExec.h"
#include "support/ManualTimerSource.h"
#include "support/WaitUntil.h"
#include "support/widgets/PresetAlertResponder.h"

#include <QDialogButtonBox>
#include <QMainWindow>
#include <QVBoxLayout>
#include <QWindow>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <optional>
#include <thread>

namespace {

// A dialog with OK and Cancel that records its hooks in order.
class RecordingDialog : public MivModalWindowController
{
public:
    // Has no lock: it relies on the hooks running on the GUI thread even when a worker thread asks
    // for the end.
    QStringList calls;
    // Set to false, it makes validate() refuse, and with it the OK.
    bool valid = true;
    // Counted apart from calls, because the number of turns depends on timing and would spoil
    // exact comparisons of the list.
    int turns = 0;
    // Called after the count went up, so it sees 1 on the first turn. It may end the run or open
    // another dialog from inside the turn.
    std::function<void()> onTurn;

    void initData() override { calls << QStringLiteral("initData"); }
    void processResult(int response) override { calls << QStringLiteral("processResult %1").arg(response); }
    void closeData() override { calls << QStringLiteral("closeData"); }
    void movedToBackground() override { calls << QStringLiteral("movedToBackground"); }
    bool validate() override { return valid; }
    void processInLoop() override
    {
        ++turns;
        if (onTurn)
            onTurn();
    }

protected:
    void loadWindow(QWidget* window) override
    {
        auto* layout = new QVBoxLayout(window);
        // The buttons are real ones, so a responder can press them by title and reach the same
        // actions that tests call directly. Layout and box have the window as parent and are
        // deleted with it.
        auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, window);
        connect(buttons, &QDialogButtonBox::accepted, this, &MivModalWindowController::okAction);
        connect(buttons, &QDialogButtonBox::rejected, this, &MivModalWindowController::cancelAction);
        layout->addWidget(buttons);
    }
};

// Runs the block on a later turn of the loop, from inside the dialog's run.
void later(std::function<void()> block)
{
    // For a blocking run this has to be queued before showModal(), since the statement after that
    // call is reached only when the run is over. Whatever the block captures by reference must
    // still exist on that later turn.
    MivExec::runAsyncOnMainThread(std::move(block));
}

// Written out as numbers, so a changed value of a response constant fails here as well: -1000 goes
// with kResponseStop and -1001 with kResponseAbort.
const QStringList kEndedWithOk{"initData", "processResult -1000", "closeData"};
const QStringList kEndedWithCancel{"initData", "processResult -1001", "closeData"};

// The answer of a run that ends with a completion; the completion comes last.
struct Answer
{
    // Empty until the completion ran, which keeps "no answer yet" apart from any response code.
    std::optional<int> response;
    MivModalWindowController::CompletionHandler handler(RecordingDialog& dialog)
    {
        // Keeps references to this Answer and to the dialog, so both must outlive the run. The
        // list entry is written before the response, so once arrived() sees a response the entry
        // is there too.
        return [this, &dialog](int value) {
            dialog.calls << QStringLiteral("completion");
            response = value;
        };
    }
    bool arrived()
    {
        // False when the wait timed out; callers assert on it before they read the response, which
        // would be empty then.
        return mivtest::waitUntil([this] { return response.has_value(); });
    }
};

TEST(MivModalWindowController, ApplicationModalRunsEndWithTheButtonsCode)
{
    struct Case
    {
        const char* button;
        int response;
        QStringList calls;
    };
    for (const Case& c : {Case{"OK", MivModalWindowController::kResponseStop, kEndedWithOk},
                          Case{"Cancel", MivModalWindowController::kResponseAbort, kEndedWithCancel}}) {
        SCOPED_TRACE(c.button);
        mivtest::PresetAlertResponder responder;
        // Arranged beforehand, because showModal() blocks and the press has to happen inside its
        // loop.
        responder.pressButtonTitled(QString::fromLatin1(c.button));
        // A fresh dialog for each case, since a loaded one gets no second initData and the list
        // would differ.
        RecordingDialog dialog;
        EXPECT_EQ(dialog.showModal(), c.response);
        EXPECT_EQ(dialog.calls, c.calls);
        EXPECT_FALSE(dialog.window()->isVisible());
        // No preset answer is left over, so it was the button press that ended the run.
        EXPECT_EQ(responder.unused(), 0);
        EXPECT_EQ(MivModalWindowController::modalWindow(), nullptr);
    }
}

TEST(MivModalWindowController, StopFromAWorkerThreadEndsWithOk)
{
    RecordingDialog dialog;
    // Declared outside the block so that it can be joined after the run; destroying a thread that
    // is still joinable would terminate the program.
    std::thread worker;
    // The thread starts on a turn of the dialog's own loop, so its request finds a run to end.
    later([&] { worker = std::thread([&] { dialog.stopModal(); }); });
    EXPECT_EQ(dialog.showModal(), MivModalWindowController::kResponseStop);
    worker.join();
    EXPECT_EQ(dialog.calls, kEndedWithOk);
}

TEST(MivModalWindowController, AbortFromAWorkerThreadEndsWithCancel)
{
    RecordingDialog dialog;
    std::thread worker;
    later([&] { worker = std::thread([&] { dialog.abortModal(); }); });
    // The worker's request has to come back as the abort code here and, as -1001, in
    // processResult().
    EXPECT_EQ(dialog.showModal(), MivModalWindowController::kResponseAbort);
    worker.join();
    EXPECT_EQ(dialog.calls, kEndedWithCancel);
}

TEST(MivModalWindowController, ShowModalOnMainThreadFromAWorker)
{
    mivtest::PresetAlertResponder responder;
    responder.pressButtonTitled(QStringLiteral("OK"));
    RecordingDialog dialog;
    std::atomic<bool> returned{false};
    // The worker waits for the GUI thread, so this thread turns its loop
    // until the worker is back instead of joining it.
    std::thread worker([&] {
        dialog.showModalOnMainThread();
        // Set after the call came back, so by then the hooks have run and the list is complete.
        returned = true;
    });
    // Not fatal, because leaving the test at this point would destroy a joinable thread.
    EXPECT_TRUE(mivtest::waitUntil([&] { return returned.load(); }));
    if (!returned) {
        // If the press never came, the worker still waits inside the dialog's run; ending that run
        // keeps the join below from blocking for good.
        dialog.abortModal();
        mivtest::waitUntil([&] { return returned.load(); });
    }
    worker.join();
    EXPECT_EQ(dialog.calls, kEndedWithOk);
    EXPECT_EQ(responder.unused(), 0);
    EXPECT_FALSE(dialog.window()->isVisible());
    EXPECT_EQ(MivModalWindowController::modalWindow(), nullptr);
}

TEST(MivModalWindowController, ClosingTheWindowCancels)
{
    RecordingDialog dialog;
    // Closing the window itself calls neither action of the buttons, yet it must give the same
    // code and hooks as Cancel.
    later([&] { dialog.window()->close(); });
    EXPECT_EQ(dialog.showModal(), MivModalWindowController::kResponseAbort);
    EXPECT_EQ(dialog.calls, kEndedWithCancel);
    EXPECT_FALSE(dialog.window()->isVisible());
}

TEST(MivModalWindowController, OkThatDoesNotValidateLeavesTheDialogOpen)
{
    RecordingDialog dialog;
    dialog.valid = false;
    later([&] {
        dialog.okAction();
        // Looks one turn later, so that an OK wrongly accepted would have had the time to end the
        // run.
        later([&] {
            // Still running: the invalid OK changed nothing.
            EXPECT_TRUE(dialog.window()->isVisible());
            EXPECT_EQ(MivModalWindowController::modalWindow(), dialog.window());
            // valid is still false here: validation holds back OK but not Cancel.
            dialog.cancelAction();
        });
    });
    EXPECT_EQ(dialog.showModal(), MivModalWindowController::kResponseAbort);
    EXPECT_EQ(dialog.calls, kEndedWithCancel);
}

TEST(MivModalWindowController, ASecondRunOfALoadedDialogGetsNoSecondInitData)
{
    RecordingDialog dialog;
    later([&] { dialog.stopModal(); });
    dialog.showModal();
    // Drops the first run's entries; the window stays loaded, which is why initData is missing
    // from the second list.
    dialog.calls.clear();
    later([&] { dialog.stopModal(); });
    EXPECT_EQ(dialog.showModal(), MivModalWindowController::kResponseStop);
    EXPECT_EQ(dialog.calls, (QStringList{"processResult -1000", "closeData"}));
}

TEST(MivModalWindowController, SheetOfAParentEndsWithOk)
{
    QMainWindow parent;
    parent.show();
    mivtest::PresetAlertResponder responder;
    responder.pressButtonTitled(QStringLiteral("OK"));
    RecordingDialog dialog;
    EXPECT_EQ(dialog.showWindow(true, &parent), MivModalWindowController::kResponseStop);
    EXPECT_TRUE(dialog.isSheet());
    // Fatal when nothing was seen, because front() on an empty container is undefined.
    ASSERT_EQ(responder.seen().size(), 1u);
    // The sheet blocks its parent's window, unlike the application-modal runs of the other tests.
    EXPECT_TRUE(responder.seen().front().windowModal);
    EXPECT_EQ(dialog.calls, kEndedWithOk);
    EXPECT_FALSE(dialog.window()->isVisible());
}

TEST(MivModalWindowController, PolledRunTurnsUntilStopped)
{
    RecordingDialog dialog;
    dialog.onTurn = [&] {
        // Tests for equality so that the stop is asked for once, even if further turns come before
        // the run ends.
        if (dialog.turns == 3)
            dialog.stopModal();
    };
    Answer answer;
    dialog.showWindowForSheet(false, answer.handler(dialog));
    // The run goes on in the GUI thread's own loop.
    EXPECT_FALSE(answer.response);
    EXPECT_EQ(MivModalWindowController::modalWindow(), dialog.window());
    ASSERT_TRUE(answer.arrived());
    EXPECT_EQ(*answer.response, MivModalWindowController::kResponseStop);
    // A lower bound, as turns may still happen between the request and the end.
    EXPECT_GE(dialog.turns, 3);
    // The polled run calls initData itself, every run.
    EXPECT_EQ(dialog.calls, kEndedWithOk + QStringList{"completion"});
    EXPECT_EQ(MivModalWindowController::modalWindow(), nullptr);
    EXPECT_FALSE(dialog.window()->isVisible());

    dialog.calls.clear();
    // The hook waits for exactly 3. Left at 3 or more, the count would next be at least 4 and the
    // second run would never be stopped.
    dialog.turns = 0;
    // The first Answer already holds a value, so waiting on it again would return at once.
    Answer second;
    dialog.showWindowForSheet(false, second.handler(dialog));
    ASSERT_TRUE(second.arrived());
    EXPECT_EQ(*second.response, MivModalWindowController::kResponseStop);
    EXPECT_EQ(dialog.calls, kEndedWithOk + QStringList{"completion"});
}

TEST(MivModalWindowController, DialogSentToTheBackgroundEndsLater)
{
    RecordingDialog dialog;
    dialog.onTurn = [&] {
        // Asked for on the second turn, from inside the run that it takes out of the modal state.
        if (dialog.turns == 2)
            dialog.backgroundProcess();
    };
    Answer answer;
    dialog.showWindowForSheet(false, answer.handler(dialog));
    ASSERT_TRUE(answer.arrived());
    // The completion is told that the dialog goes on; processResult() and closeData() are still to
    // come, when it really ends.
    EXPECT_EQ(*answer.response, MivModalWindowController::kResponseContinue);
    EXPECT_EQ(dialog.calls, (QStringList{"initData", "movedToBackground", "completion"}));
    // Still on screen, no longer blocking the application.
    EXPECT_TRUE(dialog.window()->isVisible());
    EXPECT_EQ(dialog.window()->windowModality(), Qt::NonModal);
    EXPECT_EQ(MivModalWindowController::modalWindow(), nullptr);
    // No more turns once it went to the background.
    const int turns = dialog.turns;
    // The condition is never true, so this turns the loop for 20 ms and gives a stray turn the
    // chance to show itself.
    mivtest::waitUntil([] { return false; }, std::chrono::milliseconds(20));
    EXPECT_EQ(dialog.turns, turns);

    // The thread is finished before the loop turns again, so the request has to be kept until the
    // GUI thread takes it up.
    std::thread([&] { dialog.stopModal(); }).join();
    // Three entries are there already and the two closing hooks make five; the completion is not
    // called a second time.
    ASSERT_TRUE(mivtest::waitUntil([&] { return dialog.calls.size() == 5; }));
    EXPECT_EQ(dialog.calls.mid(3), (QStringList{"processResult -1000", "closeData"}));
    // Waits once more, since the window may still be visible at the moment closeData is recorded.
    ASSERT_TRUE(mivtest::waitUntil([&] { return !dialog.window()->isVisible(); }));

    // Ended once: a second stop does nothing.
    dialog.stopModal();
    mivtest::waitUntil([] { return false; }, std::chrono::milliseconds(20));
    EXPECT_EQ(dialog.calls.size(), 5);
}

// The progress sheet's run: application-modal over its parent, returning at
// once, turned by the timer source, and ended through the same hooks.
TEST(MivModalWindowController, PolledModalRunTurnsOnTheTimerSourceAndEndsThroughTheHooks)
{
    using namespace std::chrono_literals;
    struct Case
    {
        const char* how;
        std::function<void(RecordingDialog&)> end;
        int response;
        QStringList calls;
    };
    const Case cases[] = {
        {"stopped", [](RecordingDialog& d) { d.stopModal(); }, MivModalWindowController::kResponseStop,
         kEndedWithOk},
        {"cancelled", [](RecordingDialog& d) { d.cancelAction(); }, MivModalWindowController::kResponseAbort,
         kEndedWithCancel},
        {"sent to the background", [](RecordingDialog& d) { d.backgroundProcess(); },
         MivModalWindowController::kResponseContinue, QStringList{"initData", "movedToBackground"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        // Made before the run starts, so that its turns depend on advance() and not on real time.
        mivtest::ManualTimerSource timers;
        // It asks nothing: a responder with no answers must not hear of it.
        mivtest::PresetAlertResponder responder;
        QMainWindow parent;
        parent.show();
        RecordingDialog dialog;
        dialog.setModalRelative(true);
        Answer answer;
        dialog.showModalPolledFor(&parent, answer.handler(dialog));
        EXPECT_TRUE(dialog.window()->isVisible());
        EXPECT_EQ(dialog.window()->windowModality(), Qt::ApplicationModal);
        // The transient parent is what ties the window to the one below it, although it blocks the
        // whole application.
        EXPECT_EQ(dialog.window()->windowHandle()->transientParent(), parent.windowHandle());
        EXPECT_EQ(MivModalWindowController::modalWindow(), dialog.window());
        EXPECT_TRUE(responder.seen().empty());

        // Turns come from the timer source only, one per period.
        mivtest::waitUntil([] { return false; }, 20ms);
        // Twenty real milliseconds went by without a turn, as the manual clock did not move.
        EXPECT_EQ(dialog.turns, 0);
        timers.advance(2ms);
        EXPECT_EQ(dialog.turns, 1);
        // One turn takes 2 ms: the first step gave one turn, and 6 ms more give three, which makes
        // four.
        timers.advance(6ms);
        EXPECT_EQ(dialog.turns, 4);

        c.end(dialog);
        ASSERT_TRUE(answer.arrived());
        EXPECT_EQ(*answer.response, c.response);
        EXPECT_EQ(dialog.calls, c.calls + QStringList{"completion"});
        EXPECT_EQ(MivModalWindowController::modalWindow(), nullptr);
        // No turn after the run ended.
        EXPECT_EQ(timers.pending(), 0);
    }
}

TEST(MivModalWindowController, ModalLoopSentToTheBackgroundEndsWithAbort)
{
    RecordingDialog dialog;
    later([&] { dialog.backgroundProcess(); });
    // The blocking call has to return something although the dialog goes on, so the abort code
    // here does not mean that processResult() ran.
    EXPECT_EQ(dialog.showModal(), MivModalWindowController::kResponseAbort);
    EXPECT_EQ(dialog.calls, (QStringList{"initData", "movedToBackground"}));
    dialog.abortModal();
    // Two entries from the run and two closing hooks make four, now with the code of the abort
    // that really ended the dialog.
    ASSERT_TRUE(mivtest::waitUntil([&] { return dialog.calls.size() == 4; }));
    EXPECT_EQ(dialog.calls.mid(2), (QStringList{"processResult -1001", "closeData"}));
}

TEST(MivModalWindowController, PolledRunKeepsRunningWhileAnotherDialogIsModalAboveIt)
{
    RecordingDialog outer;
    RecordingDialog inner;
    bool innerRan = false;
    outer.onTurn = [&] {
        // Opens the inner dialog on the first turn only; a later turn must not start it again.
        if (outer.turns != 1)
            return;
        // Queued ahead of the blocking call below, so both blocks run in the inner dialog's loop.
        // The second level gives that dialog one more turn to come up before it is checked and
        // stopped.
        later([&] {
            later([&] {
                EXPECT_EQ(MivModalWindowController::modalWindow(), inner.window());
                inner.stopModal();
            });
        });
        // Blocks inside the outer dialog's turn, and the outer run is asked to end only after the
        // inner one returned.
        innerRan = inner.showModal() == MivModalWindowController::kResponseStop;
        outer.stopModal();
    };
    Answer answer;
    outer.showWindowForSheet(false, answer.handler(outer));
    ASSERT_TRUE(answer.arrived());
    EXPECT_EQ(*answer.response, MivModalWindowController::kResponseStop);
    EXPECT_TRUE(innerRan);
    EXPECT_EQ(inner.calls, kEndedWithOk);
    // No turn of the outer run started inside the inner dialog's loop.
    EXPECT_EQ(outer.calls, kEndedWithOk + QStringList{"completion"});
}

// A run is asked to end while another dialog covers it: it ends when that
// dialog finished, never under it.
TEST(MivModalWindowController, CoveredRunEndsAfterTheDialogAboveIt)
{
    struct Case
    {
        const char* name;
        bool polled;
    };
    for (const Case& c : {Case{"asynchronous modal", false}, Case{"polled", true}}) {
        SCOPED_TRACE(c.name);
        RecordingDialog outer;
        RecordingDialog inner;
        Answer answer;
        if (c.polled)
            outer.showWindowForSheet(false, answer.handler(outer));
        else
            outer.showModalAsync(nullptr, answer.handler(outer));
        // Stays empty if the inner dialog never ran, so the comparison below fails in that case
        // too.
        std::optional<int> innerResponse;
        QStringList outerCallsUnderInner;
        later([&] {
            later([&] {
                // Joined at once, so the outer run has been asked to end while the inner dialog is
                // certainly still above it.
                std::thread([&] { outer.stopModal(); }).join();
                mivtest::waitUntil([] { return false; }, std::chrono::milliseconds(20));
                // Copied here because the outer list goes on growing once the inner dialog is
                // gone.
                outerCallsUnderInner = outer.calls;
                EXPECT_EQ(MivModalWindowController::modalWindow(), inner.window());
                inner.stopModal();
            });
            innerResponse = inner.showModal();
        });
        ASSERT_TRUE(answer.arrived());
        EXPECT_EQ(innerResponse, MivModalWindowController::kResponseStop);
        // Looks for the completion alone, since initData may rightly be in the list by then.
        EXPECT_FALSE(outerCallsUnderInner.contains(QStringLiteral("completion")));
        EXPECT_EQ(*answer.response, MivModalWindowController::kResponseStop);
        EXPECT_EQ(outer.calls, kEndedWithOk + QStringList{"completion"});
        EXPECT_EQ(MivModalWindowController::modalWindow(), nullptr);
    }
}

TEST(MivModalWindowController, AsynchronousModalRunEndsWithTheButtonsCode)
{
    struct Case
    {
        const char* how;
        std::function<void(RecordingDialog&)> end;
        int response;
        QStringList calls;
    };
    // Three ways to end the same kind of run: a request from another thread, the cancel action and
    // closing the window, the last two with the same outcome.
    const Case cases[] = {
        {"OK from a worker", [](RecordingDialog& d) { std::thread([&] { d.stopModal(); }).join(); },
         MivModalWindowController::kResponseStop, kEndedWithOk},
        {"Cancel", [](RecordingDialog& d) { d.cancelAction(); }, MivModalWindowController::kResponseAbort,
         kEndedWithCancel},
        {"window closed", [](RecordingDialog& d) { d.window()->close(); }, MivModalWindowController::kResponseAbort,
         kEndedWithCancel},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        RecordingDialog dialog;
        Answer answer;
        dialog.showModalAsync(nullptr, answer.handler(dialog));
        EXPECT_TRUE(dialog.window()->isVisible());
        EXPECT_EQ(dialog.window()->windowModality(), Qt::ApplicationModal);
        EXPECT_EQ(MivModalWindowController::modalWindow(), dialog.window());
        // The call came back with the run still open, so no response can be there yet.
        EXPECT_FALSE(answer.response);
        // initData comes on a later turn, as for the modal loops.
        ASSERT_TRUE(mivtest::waitUntil([&] { return !dialog.calls.isEmpty(); }));
        // Ended only after initData was recorded, because the expected lists begin with it.
        c.end(dialog);
        ASSERT_TRUE(answer.arrived());
        EXPECT_EQ(*answer.response, c.response);
        EXPECT_EQ(dialog.calls, c.calls + QStringList{"completion"});
        EXPECT_FALSE(dialog.window()->isVisible());
        EXPECT_EQ(MivModalWindowController::modalWindow(), nullptr);
    }
}

TEST(MivModalWindowController, DestroyingADialogDuringItsRunTakesItOffTheStack)
{
    bool completed = false;
    {
        RecordingDialog dialog;
        // The flag lives outside the dialog's scope, so a completion arriving after the
        // destruction would still be noticed.
        dialog.showModalAsync(nullptr, [&](int) { completed = true; });
        EXPECT_EQ(MivModalWindowController::modalWindow(), dialog.window());
    }
    EXPECT_EQ(MivModalWindowController::modalWindow(), nullptr);
    // Turns the loop so that anything the run left queued gets its chance to call the completion.
    mivtest::waitUntil([] { return false; }, std::chrono::milliseconds(20));
    EXPECT_FALSE(completed);
}

TEST(MivModalWindowController, ADialogThatRanAsAnAsynchronousSheetRunsModallyAfterwards)
{
    QMainWindow parent;
    parent.show();
    RecordingDialog dialog;
    bool sheetEnded = false;
    dialog.showModalSheetForWindow(&parent, [&](int) { sheetEnded = true; });
    // Asked for right after the start; the end itself may come on a later turn, hence the wait.
    dialog.stopModal();
    ASSERT_TRUE(mivtest::waitUntil([&] { return sheetEnded; }));

    later([&] { dialog.stopModal(); });
    EXPECT_EQ(dialog.showModal(), MivModalWindowController::kResponseStop);
    // The blocking run must clear the mark of the earlier sheet, or the dialog would still count
    // as an asynchronous one.
    EXPECT_FALSE(dialog.isAsyncSheet());
}

TEST(MivModalWindowController, AsynchronousSheetCallsItsCompletionLast)
{
    QMainWindow parent;
    parent.show();
    RecordingDialog dialog;
    std::optional<int> answer;
    dialog.showModalSheetForWindow(&parent, [&](int response) {
        // Goes into the dialog's own list, which makes its place after closeData visible in the
        // comparison below.
        dialog.calls << QStringLiteral("completion");
        answer = response;
    });
    EXPECT_TRUE(dialog.window()->isVisible());
    // No initData on this path.
    EXPECT_TRUE(dialog.calls.isEmpty());
    std::thread([&] { dialog.stopModal(); }).join();
    ASSERT_TRUE(mivtest::waitUntil([&] { return answer.has_value(); }));
    EXPECT_EQ(*answer, MivModalWindowController::kResponseStop);
    EXPECT_EQ(dialog.calls, (QStringList{"processResult -1000", "closeData", "completion"}));
    EXPECT_FALSE(dialog.window()->isVisible());
}

TEST(MivModalWindowController, StopAfterTheRunEndedTouchesNoOtherDialog)
{
    RecordingDialog first;
    later([&] { first.stopModal(); });
    first.showModal();

    RecordingDialog second;
    later([&] {
        // A late stop of the first dialog must not end the second's run.
        first.stopModal();
        // Two more turns let a misdirected stop take effect before the second dialog is checked.
        later([&] {
            later([&] {
                EXPECT_EQ(MivModalWindowController::modalWindow(), second.window());
                second.abortModal();
            });
        });
    });
    // The code tells who ended the run: a stray stop would have given kResponseStop, while the
    // block's own abort gives this one.
    EXPECT_EQ(second.showModal(), MivModalWindowController::kResponseAbort);
}

} // namespace
