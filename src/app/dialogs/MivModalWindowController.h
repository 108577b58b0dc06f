#pragma once

#include "app/dialogs/MivDialogWindow.h"
#include "platform/TimerSource.h"

#include <QObject>
#include <QPointer>

#include <atomic>
#include <functional>
#include <memory>

// The base of the program's dialogs. Runs a dialog window in one of six
// ways and ends every run through the same hooks: processResult() with the
// response code, the window ordered out, then closeData() (or
// movedToBackground() for a run that ended because the dialog went to the
// background and its work goes on).
//
//  - application-modal in a modal loop: showModal(), showModalFor(),
//    showModalOnMainThread();
//  - a window-modal sheet run by the same loop: showModalSheet();
//  - application-modal without a loop of its own, ended by a completion:
//    showModalAsync();
//  - a polled run that calls processInLoop() on every turn and may be sent
//    to the background, ended by a completion: showWindowForSheet();
//  - the same polled run, application-modal over a parent, for a dialog
//    that shows work going on rather than asking: showModalPolledFor();
//  - an asynchronous sheet ended by a completion: showModalSheetForWindow().
//
// The runs with a completion return at once: the GUI thread goes on with its
// own loop and the run ends in a task on it. A run of a dialog that another
// dialog's run covers ends once that one finished.
//
// Runs take place on the GUI thread; stopModal() and abortModal() may be
// called from any thread. Subclasses build their window in loadWindow().
class MivModalWindowController : public QObject
{
    Q_OBJECT

public:
    // Response codes.
    static constexpr int kResponseStop = -1000;     // ended with OK
    static constexpr int kResponseAbort = -1001;    // Cancel, window closed, or aborted for the background
    static constexpr int kResponseContinue = -1002; // the polled run ended: the dialog went to the background

    using CompletionHandler = std::function<void(int response)>;
    // One modal run of the application; internal to the runs.
    struct Run;

    explicit MivModalWindowController(QObject* parent = nullptr);
    ~MivModalWindowController() override;

    // The dialog's window, built on first use.
    MivDialogWindow* window();
    bool isWindowLoaded() const { return m_window != nullptr; }

    // The window of the innermost modal run of the application, if any.
    static QWidget* modalWindow();

    // --- Hooks ---
    // When a modal run starts (the modal-loop and asynchronous modal runs get
    // it once, on the first turn after the window was built; the polled run on
    // every run).
    virtual void initData() {}
    // Once the dialog ends; not when it goes to the background.
    virtual void processResult(int response) { Q_UNUSED(response); }
    // Releases the dialog's data at the very end.
    virtual void closeData() {}
    // May the OK button end the dialog.
    virtual bool validate() { return true; }
    // On every turn of the polled run.
    virtual void processInLoop() {}
    // Instead of closeData() when the run ended because the dialog went to the background.
    virtual void movedToBackground() {}

    // --- Ending; any thread ---
    virtual void stopModal();
    virtual void abortModal();
    // Sends the dialog to the background: its modal run ends, its work goes on.
    void backgroundProcess();

    // --- Running; GUI thread ---
    int showModal();
    int showModalFor(QWidget* parent);
    // From a worker thread: runs showModal() on the GUI thread and waits.
    // The result comes back through processResult().
    void showModalOnMainThread();
    int showModalSheet();
    // The core of the modal-loop runs.
    int showWindow(bool sheet, QWidget* parent);

    // The runs below return at once; the completion gets the response after
    // processResult() and closeData() (after movedToBackground() for a run
    // that went to the background). No parent means the active window. A
    // dialog destroyed during such a run drops the run and its completion.
    // kResponseAbort when the dialog went to the background, as for the modal loops.
    void showModalAsync(QWidget* parent, CompletionHandler completionHandler);
    // The polled run: kResponseContinue when the dialog went to the background.
    // Its turns come from plat::TimerSource, so tests drive them.
    void showWindowForSheet(bool sheet, CompletionHandler completionHandler);
    // The polled run, application-modal and placed relative to the parent
    // (modalRelative) as the modal loops are. It waits for no answer, so
    // alert responders are not told of it: a test answers the dialogs that
    // come up while it runs, not the run itself.
    void showModalPolledFor(QWidget* parent, CompletionHandler completionHandler);
    void showModalSheetForWindow(QWidget* parent, CompletionHandler completionHandler);

    // --- Actions of the dialogs' buttons ---
    void okAction();
    virtual void cancelAction();

    bool modalRelative() const { return m_modalRelative; }
    void setModalRelative(bool relative) { m_modalRelative = relative; }

    bool isStopped() const { return m_stop; }
    bool isBackground() const { return m_background; }
    bool isSheet() const { return m_sheet; }
    bool isRunModal() const { return m_runModal; }
    bool isAsyncSheet() const { return m_asyncSheet; }

protected:
    // Builds the window's content; called once, by window().
    virtual void loadWindow(QWidget* window) { Q_UNUSED(window); }
    // After loadWindow(); subclasses call the base first.
    virtual void didBuildControls();

    // Closes the window and runs the block, when this dialog is the running
    // modal one (or, without any, the active window); otherwise nothing.
    void closeWithBlock(const std::function<void()>& block);
    void closeModalDialog();
    void abortModalDialog();
    // For a dialog in the background: processResult(), windowOut(), closeData().
    void processBackground(int response);
    void windowOut();
    void windowOutInternal();
    // Drops the run without a loop that is under way, as destroying the
    // dialog does: its window goes, no hook or completion runs.
    void dropRun();

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void endWith(int response);
    // Starts a run: resets the state and shows the window on top of the parent.
    QWidget* openWindow(bool sheet, bool runModal, QWidget* parent);
    // The hooks at the end of a run.
    void endRun(int response);
    struct AsyncRunKind
    {
        bool sheet = false;
        bool polled = false;
        // Placed relative to the parent; the modal loops and the
        // asynchronous modal run are, the polled run for sheets is not.
        bool placed = false;
        // Waits for the user's answer: responders are told when it shows.
        bool asks = true;
    };
    void beginAsyncRun(const AsyncRunKind& kind, QWidget* parent, CompletionHandler completionHandler);
    void scheduleTurn();
    // Ends the asynchronous run once it has an answer and no run covers it,
    // or at once when the dialog went to the background.
    void endAsyncRunIfDue();
    void turn();
    // Takes a finished run off the application's stack; a run it covered
    // that was asked to end meanwhile ends now.
    static void removeRun(Run* run);
    // Ends the innermost run of this window only.
    static void endRunOf(QWidget* window, int response);
    void placeRelativeTo(QWidget* parent);
    void didEndModalSheet(int response);
    void attachToParent(QWidget* parent, Qt::WindowModality modality);
    QString describe() const;

    QPointer<MivDialogWindow> m_window;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_background{false};
    std::atomic<bool> m_sheet{false};
    std::atomic<bool> m_runModal{false};
    std::atomic<bool> m_asyncSheet{false};
    std::atomic<bool> m_runModalForWindow{false};
    bool m_modalRelative = false;
    // The asynchronous sheet's completion; empty once it ended.
    CompletionHandler m_sheetCompletion;
    bool m_sheetRunning = false;
    // The asynchronous or polled run under way, its completion and turns.
    std::unique_ptr<Run> m_asyncRun;
    CompletionHandler m_runCompletion;
    bool m_polled = false;
    bool m_inTurn = false;
    // The next turn of the polled run; one at a time, scheduled after the
    // last one returned, so a turn that runs a dialog of its own gets no
    // turn inside it.
    plat::SingleShotTimer m_turnTimer;
};
