/*
 * Drives one dialog window through a run, either inside a nested QEventLoop or without a loop, and
 * feeds the ending into the hooks. These runs sit on a stack shared by all controllers: a stop
 * records its response on the newest run of its window, and the run finishes when its loop returns
 * or, without a loop, once it is on top. Buttons, Escape and closing the window lead to endWith(),
 * which hands the ending to the GUI thread. Sheets from showModalSheetForWindow() stay off the
 * stack and end in didEndModalSheet().
 */
#include "app/dialogs/MivModalWindowController.h"

#include "FileData/MivExec.h"
#include "app/alerts/MivAlertResponder.h"
#include "app/dialogs/MivDialogWindow.h"
#include "app/views/MivWindowPlacement.h"
#include "platform/Log.h"
#include "platform/NoDestructor.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QList>
#include <QScopeGuard>
#include <QWindow>

#include <optional>

namespace {

// How often the polled run calls processInLoop().
constexpr std::chrono::milliseconds kPolledTurn{2};

// For log lines: an object of class QWidget named panel at address 1f reads as QWidget: 0x1f
// panel, in angle brackets; without a name the last part is dropped.
QString describeObject(const QObject* object)
{
    if (!object)
        return QStringLiteral("(null)");
    const QString name = object->objectName();
    return QStringLiteral("<%1: 0x%2%3>")
        .arg(QLatin1String(object->metaObject()->className()))
        .arg(quintptr(object), 0, 16)
        .arg(name.isEmpty() ? QString() : QStringLiteral(" ") + name);
}

} // namespace

// One modal run of the application: a modal loop, or a run without a loop of
// its own that its controller ends. The innermost run's window is the
// application's modal window. GUI thread only.
struct MivModalWindowController::Run
{
    QPointer<QWidget> window;
    QEventLoop* loop = nullptr;                // a modal loop
    QPointer<MivModalWindowController> owner;  // a run without a loop
    // Empty until a stop arrives, which tells a run that was answered from one whose loop was
    // ended from outside.
    std::optional<int> response;
};

namespace {

// The innermost run is last. The list does not own its entries: showWindow() keeps its Run as a
// local and m_asyncRun holds the others, so each has to leave through removeRun() before it dies.
QList<MivModalWindowController::Run*>& modalRuns()
{
    static plat::NoDestructor<QList<MivModalWindowController::Run*>> runs;
    return *runs;
}

} // namespace

MivModalWindowController::MivModalWindowController(QObject* parent) : QObject(parent) {}

MivModalWindowController::~MivModalWindowController()
{
    // Comes first, while the window still exists, so that the shared stack keeps no pointer to a
    // Run that dies with this object.
    dropRun();
    if (!m_window)
        return;
    m_window->removeEventFilter(this);
    // A widget may be deleted directly only on the GUI thread; from elsewhere the deletion is left
    // to the event loop of the window's thread.
    if (MivExec::isMainThread())
        delete m_window.data();
    else
        m_window->deleteLater();
}

MivDialogWindow* MivModalWindowController::window()
{
    if (m_window)
        return m_window;
    auto* window = new MivDialogWindow;
    // The window can outlive the controller when its deletion is deferred, so the callbacks hold a
    // guarded pointer.
    QPointer<MivModalWindowController> self(this);
    window->setActions(
        [self] {
            if (self)
                self->okAction();
        },
        [self] {
            if (self)
                self->cancelAction();
        });
    // Set before loadWindow(), so a call of window() from inside it returns this window instead of
    // building a second one.
    m_window = window;
    m_window->setObjectName(QLatin1String(metaObject()->className()));
    m_window->installEventFilter(this);
    loadWindow(m_window);
    didBuildControls();
    return m_window;
}

QWidget* MivModalWindowController::modalWindow()
{
    const auto& runs = modalRuns();
    return runs.isEmpty() ? nullptr : runs.last()->window.data();
}

void MivModalWindowController::didBuildControls()
{
    // The modal runs get their initData on the first turn after the window was built.
    QPointer<MivModalWindowController> self(this);
    // m_runModal is read when the task runs, not now. It is false for the polled run, which calls
    // initData() itself, and for the asynchronous sheet, which gets none.
    MivExec::runAsyncOnMainThread([self] {
        if (self && self->m_runModal)
            self->initData();
    });
}

QString MivModalWindowController::describe() const
{
    return describeObject(this);
}

// --- Ending ---------------------------------------------------------------

void MivModalWindowController::stopModal()
{
    endWith(kResponseStop);
}

void MivModalWindowController::abortModal()
{
    endWith(kResponseAbort);
}

// Chooses the ending by the state at the time of the call: background work first, then the runs on
// the stack, then the asynchronous sheet. The tasks hold guarded pointers because the dialog may
// be gone when they run.
void MivModalWindowController::endWith(int response)
{
    QPointer<MivModalWindowController> self(this);
    if (m_background) {
        // Widgets are touched only on the GUI thread.
        MivExec::runOnMainThreadAsync([self, response] {
            if (self)
                self->processBackground(response);
        });
        return;
    }
    if (!m_asyncSheet) {
        MivExec::runAsyncOnMainThread([self, response] {
            if (!self)
                return;
            if (response == kResponseStop)
                self->closeModalDialog();
            else
                self->abortModalDialog();
        });
        return;
    }
    MivExec::runOnMainThreadAsync([self, response] {
        if (self)
            self->didEndModalSheet(response);
    });
}

void MivModalWindowController::closeWithBlock(const std::function<void()>& block)
{
    QWidget* modal = modalWindow();
    QWidget* key = QApplication::activeWindow();
    const bool ours = m_window != nullptr;
    // m_runModalForWindow is set by the runs on the stack, so their stop is accepted even while
    // another dialog covers them. Without it the window has to be the modal one, or the active one
    // when nothing is modal.
    if (!ours || !(m_runModalForWindow || modal == m_window || (!modal && key == m_window)))
        return;
    // Has to be set before the close below, because eventFilter() holds back the Close event of a
    // visible window while it is false.
    m_stop = true;
    QPointer<QWidget> window(m_window.data());
    MivExec::runAsyncOnMainThread([window] {
        if (window) {
            window->hide();
            window->close();
        }
    });
    if (block)
        block();
}

// A stop that arrives after its run ended, or while another dialog runs above
// it, must not end someone else's run.
void MivModalWindowController::endRunOf(QWidget* window, int response)
{
    const auto& runs = modalRuns();
    // Searched from the top, so a window with several entries ends its innermost run.
    for (qsizetype i = runs.size() - 1; i >= 0; --i) {
        Run* run = runs[i];
        if (run->window != window)
            continue;
        // The first response wins: Cancel arriving after OK, before the run is over, leaves
        // kResponseStop in place.
        if (!run->response)
            run->response = response;
        // exit() only marks the loop. When other loops run inside it, it returns after they have,
        // and showWindow() then reads the response.
        if (run->loop)
            run->loop->exit(0);
        else if (run->owner)
            run->owner->endAsyncRunIfDue();
        return;
    }
}

void MivModalWindowController::removeRun(Run* run)
{
    auto& runs = modalRuns();
    const bool wasTop = !runs.isEmpty() && runs.last() == run;
    runs.removeOne(run);
    // Only taking off the top uncovers another run. One with a loop needs no push, since its loop
    // already knows whether it has to exit.
    if (!wasTop || runs.isEmpty() || !runs.last()->owner)
        return;
    // The run below may have been asked to end while this one covered it.
    QPointer<MivModalWindowController> below = runs.last()->owner;
    // Posted, so the lower dialog's hooks and completion do not run in the middle of this one's
    // ending.
    MivExec::runAsyncOnMainThread([below] {
        if (below)
            below->endAsyncRunIfDue();
    });
}

void MivModalWindowController::closeModalDialog()
{
    closeWithBlock([this] { endRunOf(m_window, kResponseStop); });
}

void MivModalWindowController::abortModalDialog()
{
    closeWithBlock([this] { endRunOf(m_window, kResponseAbort); });
}

void MivModalWindowController::processBackground(int response)
{
    // Ends once: a second stop of a dialog that already ended does nothing.
    if (!m_background.exchange(false))
        return;
    // The background flag is already cleared here, so isBackground() is false inside
    // processResult().
    m_stop = true;
    processResult(response);
    windowOut();
    closeData();
}

void MivModalWindowController::windowOut()
{
    QPointer<MivModalWindowController> self(this);
    MivExec::runOnMainThreadAsync([self] {
        if (self)
            self->windowOutInternal();
    });
}

void MivModalWindowController::windowOutInternal()
{
    if (!m_window)
        return;
    m_window->hide();
    // attachToParent() sets the modality anew for the next run.
    m_window->setWindowModality(Qt::NonModal);
}

void MivModalWindowController::dropRun()
{
    // The timer goes first, so no turn comes for a dropped run. The destructor relies on this too,
    // as the timer's callback holds a plain this.
    m_turnTimer.stop();
    m_runCompletion = {};
    m_sheetCompletion = {};
    m_sheetRunning = false;
    if (std::unique_ptr<Run> run = std::move(m_asyncRun))
        removeRun(run.get());
    if (m_window && m_window->isVisible() && MivExec::isMainThread())
        windowOutInternal();
}

void MivModalWindowController::backgroundProcess()
{
    // Set at once, so a stop from any thread now takes the processBackground() way, and endRun()
    // will call movedToBackground() in place of the closing hooks.
    m_background = true;
    // On a later turn, never inside whatever sent the dialog away.
    QPointer<MivModalWindowController> self(this);
    MivExec::runAsyncOnMainThread([self] {
        if (!self)
            return;
        if (self->m_asyncRun)
            self->endAsyncRunIfDue();
        else if (self->m_runModal)
            endRunOf(self->m_window, kResponseAbort);
    });
}

// --- Running --------------------------------------------------------------

int MivModalWindowController::showModal()
{
    return showWindow(false, nullptr);
}

int MivModalWindowController::showModalFor(QWidget* parent)
{
    return showWindow(false, parent);
}

void MivModalWindowController::showModalOnMainThread()
{
    MivExec::runOnMainThread([this] { showModal(); });
}

int MivModalWindowController::showModalSheet()
{
    return showWindow(true, nullptr);
}

void MivModalWindowController::attachToParent(QWidget* parent, Qt::WindowModality modality)
{
    QWidget* win = window();
    // Qt applies a new modality only to a hidden window, which then has to be shown again.
    if (win->isVisible())
        win->hide();
    win->setWindowModality(modality);
    // Forces the native window into being; windowHandle() is null before that.
    win->winId();
    if (QWindow* handle = win->windowHandle()) {
        // A null parent handle clears the transient parent left by an earlier run.
        QWindow* parentHandle = parent ? parent->window()->windowHandle() : nullptr;
        handle->setTransientParent(parentHandle);
    }
}

QWidget* MivModalWindowController::openWindow(bool sheet, bool runModal, QWidget* parent)
{
    // State of the previous run is cleared before window() is called. With m_asyncSheet false,
    // endWith() takes the way through the stack.
    m_stop = false;
    m_background = false;
    m_runModalForWindow = false;
    m_asyncSheet = false;
    m_sheet = sheet;
    m_runModal = runModal;

    QWidget* win = window();
    if (!parent)
        parent = QApplication::activeWindow();
    // When the dialog is shown again it may itself be the active window, and it cannot be its own
    // parent.
    if (parent == win)
        parent = nullptr;
    MIV_LOG_INFO(QStringLiteral("parent window: %1 for controller: %2, is sheet: %3")
                     .arg(describeObject(parent), describe(), QString::number(sheet ? 1 : 0, 16)));
    attachToParent(parent, sheet ? Qt::WindowModal : Qt::ApplicationModal);
    return parent;
}

void MivModalWindowController::placeRelativeTo(QWidget* parent)
{
    if (m_modalRelative && parent) {
        MIV_LOG_INFO(QStringLiteral("show modal: %1 relative to: %2").arg(describe(), describeObject(parent)));
        // The size has to be final before the place is worked out from it.
        m_window->adjustSize();
        MivWindowPlacement::place(m_window, parent->window());
    } else {
        MIV_LOG_INFO(QStringLiteral("show modal: %1").arg(describe()));
    }
}

int MivModalWindowController::showWindow(bool sheet, QWidget* parent)
{
    parent = openWindow(sheet, true, parent);
    m_runModalForWindow = true;
    placeRelativeTo(parent);

    Run run;
    run.window = m_window;
    modalRuns().append(&run);
    // The stack holds the address of a local, which must be taken off however this function is
    // left.
    auto popRun = qScopeGuard([&run] { removeRun(&run); });
    QEventLoop loop;
    run.loop = &loop;
    m_window->show();
    MivAlertResponder::notifyShown(m_window);
    // exec() forgets an earlier exit(), so a response recorded before this point would leave the
    // loop waiting without end.
    if (!run.response)
        loop.exec();
    run.loop = nullptr;
    // A loop ended from outside (the application quits) counts as Cancel.
    const int response = run.response.value_or(kResponseAbort);
    // Taken off before the hooks run, so a dialog opened by processResult() does not sit above a
    // finished run.
    popRun.dismiss();
    removeRun(&run);

    endRun(response);
    return response;
}

void MivModalWindowController::endRun(int response)
{
    if (!m_background)
        processResult(response);
    // Tested again because processResult() may itself have sent the dialog to the background; the
    // window then stays and closeData() is not called.
    if (!m_background)
        windowOut();
    if (m_background && m_window && m_window->isVisible()) {
        // The work goes on in front of the user, but the dialog no longer blocks.
        m_window->hide();
        m_window->setWindowModality(Qt::NonModal);
        m_window->show();
    }
    if (m_background)
        movedToBackground();
    else
        closeData();
}

void MivModalWindowController::showModalAsync(QWidget* parent, CompletionHandler completionHandler)
{
    beginAsyncRun({.sheet = false, .polled = false, .placed = true, .asks = true}, parent,
                  std::move(completionHandler));
}

void MivModalWindowController::showWindowForSheet(bool sheet, CompletionHandler completionHandler)
{
    beginAsyncRun({.sheet = sheet, .polled = true, .placed = false, .asks = true}, nullptr,
                  std::move(completionHandler));
}

void MivModalWindowController::showModalPolledFor(QWidget* parent, CompletionHandler completionHandler)
{
    beginAsyncRun({.sheet = false, .polled = true, .placed = true, .asks = false}, parent,
                  std::move(completionHandler));
}

void MivModalWindowController::beginAsyncRun(const AsyncRunKind& kind, QWidget* parent,
                                             CompletionHandler completionHandler)
{
    if (std::unique_ptr<Run> previous = std::move(m_asyncRun)) {
        MIV_LOG_WARN(QStringLiteral("%1 started a run while its last one was under way").arg(describe()));
        // The earlier run ends without its hooks, and its completion is replaced below without
        // being called.
        removeRun(previous.get());
    }
    // The polled run gets initData below, on every run; the other one as the
    // modal loops get it.
    parent = openWindow(kind.sheet, !kind.polled, parent);
    // Its stop is kept while another run covers it, and ends it afterwards.
    m_runModalForWindow = true;
    m_polled = kind.polled;
    m_runCompletion = std::move(completionHandler);
    if (kind.placed)
        placeRelativeTo(parent);

    // Registered before the window shows, so modalWindow() and an early stop already find the run.
    m_asyncRun = std::make_unique<Run>();
    m_asyncRun->window = m_window;
    m_asyncRun->owner = this;
    modalRuns().append(m_asyncRun.get());
    m_window->show();
    if (kind.asks)
        MivAlertResponder::notifyShown(m_window);
    if (!kind.polled)
        return;
    // Runs before the first turn, so processInLoop() can count on its data. If the run ends in
    // here, the turn scheduled next finds no m_asyncRun and returns.
    initData();
    scheduleTurn();
}

void MivModalWindowController::scheduleTurn()
{
    m_turnTimer.start(kPolledTurn, [this] { turn(); });
}

void MivModalWindowController::turn()
{
    // A turn that runs a dialog of its own gets no turn inside it.
    if (m_inTurn || !m_asyncRun)
        return;
    // The turn may come before the task posted by backgroundProcess(); whichever is first ends the
    // run, and the other finds nothing left to end.
    if (m_background) {
        endAsyncRunIfDue();
        return;
    }
    m_inTurn = true;
    // processInLoop() may delete the dialog, so the guard below must not touch it through this.
    QPointer<MivModalWindowController> self(this);
    const auto turned = qScopeGuard([self] {
        if (!self)
            return;
        self->m_inTurn = false;
        // The next turn, unless the turn ended the run or one is due already.
        if (self->m_asyncRun && self->m_polled && !self->m_turnTimer.isActive())
            self->scheduleTurn();
    });
    processInLoop();
}

void MivModalWindowController::endAsyncRunIfDue()
{
    Run* run = m_asyncRun.get();
    if (!run)
        return;
    const bool background = m_background;
    // A dialog above this one finishes first; its end brings this one back.
    if (!background && (!run->response || modalRuns().isEmpty() || modalRuns().last() != run))
        return;
    // A polled run sent to the background gives kResponseContinue, a showModalAsync() run in the
    // same case kResponseAbort, and a run ended by OK its recorded kResponseStop.
    const int response = background ? (m_polled ? kResponseContinue : kResponseAbort) : *run->response;
    m_turnTimer.stop();
    // Run and completion move into locals before the hooks, so the completion, called last, may
    // start the next run of this dialog or delete it.
    const std::unique_ptr<Run> ended = std::move(m_asyncRun);
    CompletionHandler completion = std::move(m_runCompletion);
    m_runCompletion = {};
    removeRun(ended.get());
    endRun(response);
    if (completion)
        completion(response);
}

void MivModalWindowController::showModalSheetForWindow(QWidget* parent, CompletionHandler completionHandler)
{
    // Sends a later stop to didEndModalSheet(), since this sheet has no entry on the stack and
    // modalWindow() does not report it.
    m_asyncSheet = true;
    m_sheet = true;
    m_stop = false;
    m_background = false;
    m_runModal = false;

    QWidget* win = window();
    if (!parent)
        parent = QApplication::activeWindow();
    if (parent == win)
        parent = nullptr;
    MIV_LOG_INFO(QStringLiteral("parent window: %1 for controller: %2, is sheet: %3")
                     .arg(describeObject(parent), describe(), QString::number(1, 16)));
    attachToParent(parent, Qt::WindowModal);
    m_sheetCompletion = std::move(completionHandler);
    m_sheetRunning = true;
    win->show();
    MivAlertResponder::notifyShown(m_window);
}

void MivModalWindowController::didEndModalSheet(int response)
{
    // A second stop, or one that arrives after dropRun(), ends nothing.
    if (!m_sheetRunning)
        return;
    m_sheetRunning = false;
    m_stop = true;
    // Moved out first, so the completion may show the sheet again with a new one; it is called
    // last, when no member is needed any more.
    CompletionHandler completion = std::move(m_sheetCompletion);
    m_sheetCompletion = {};
    processResult(response);
    windowOut();
    closeData();
    if (completion)
        completion(response);
}

// --- Actions ---------------------------------------------------------------

void MivModalWindowController::okAction()
{
    // A refusal by validate() leaves the run going and the dialog open.
    if (validate())
        stopModal();
}

void MivModalWindowController::cancelAction()
{
    abortModal();
}

bool MivModalWindowController::eventFilter(QObject* watched, QEvent* event)
{
    // With m_stop set or the window hidden, the close belongs to an ending under way and passes
    // through.
    if (watched != m_window || event->type() != QEvent::Close || m_stop || !m_window->isVisible())
        return QObject::eventFilter(watched, event);
    // The window closes when the dialog ends, not before: a sheet ends through
    // its buttons only, any other dialog is cancelled by closing it.
    if (!m_sheet)
        abortModal();
    // The window stays up for now; the ending asked for above hides it in a later task.
    event->ignore();
    return true;
}
