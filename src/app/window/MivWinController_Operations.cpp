/*
 * Starts file operations for the window and brings its panels up to date when they end. Menu
 * commands and drops are turned into a kind, sources and a destination for the shared operations
 * controller, which gets a forwarder as its refresh delegate. The forwarder carries the engine's
 * calls to the GUI thread, where they drive the busy indicators, deselect finished items and
 * finally unblock folders, resume watching and refresh panels. Panels and the window may vanish
 * while an operation runs, so posted work holds them by QPointer and checks again when it runs.
 */
#include "app/window/MivWinController.h"

#include "FileData/IMivRootFile.h"
#include "FileData/MivExec.h"
#include "FileData/MivFileData.h"
#include "app/operations/MivFileManager.h"
#include "app/operations/MivFileOperationData.h"
#include "app/operations/MivOperationsController.h"
#include "app/panel/MivFilesTableNotifications.h"
#include "app/panel/MivFilesViewController.h"
#include "app/tabs/MivFileTabViewItem.h"
#include "app/tabs/MivFilesTabViewController.h"
#include "app/window/MivMainWindow.h"
#include "platform/Log.h"

#include <QProgressBar>

namespace {

QString describe(const MivFileDataPtr& item) { return item ? item->description() : QStringLiteral("(null)"); }

// Gives class name and address in hex, so two panels of one class can be told apart in the log:
// one at 0x7f10 reads "MivFilesViewController(7f10)".
QString describe(const QObject* object)
{
    return object ? QStringLiteral("%1(%2)")
                        .arg(QString::fromLatin1(object->metaObject()->className()))
                        .arg(quintptr(object), 0, 16)
                  : QStringLiteral("(null)");
}

// Swaps a root entry for the file it stands for and hands back other folders as they are. Null
// passes through, since dynamic_cast of a null pointer yields null.
MivFileDataPtr rootResolved(const MivFileDataPtr& folder)
{
    if (auto* root = dynamic_cast<IMivRootFile*>(folder.get()))
        return root->rootFile();
    return folder;
}

// Two nulls do not count as the same, so a missing folder never matches a panel that has no
// context. Equal pointers are settled before isEqual is asked.
bool same(const MivFileDataPtr& a, const MivFileDataPtr& b) { return a && b && (a == b || a->isEqual(b.get())); }

// Hands the engine's refresh calls, from whatever thread runs the
// operation, to the window on the GUI thread, while the window lives.
class RefreshForwarder final : public IMivFileOperationRefreshDelegate
{
public:
    explicit RefreshForwarder(MivWinController* window)
        : m_window(window)
    {
    }

    void notifyStart(QObject* notification) override
    {
        // By the time the call runs, a destroyed object's QPointer reads null, just like an
        // argument that was null from the start. "had" keeps the two apart: null from the start
        // means the window's own spinner, while a destroyed object's call is dropped.
        forward([notification = QPointer<QObject>(notification), had = notification != nullptr](MivWinController& w) {
            if (!had || notification)
                w.notifyStart(notification);
        });
    }
    void notifyStop(QObject* notification) override
    {
        forward([notification = QPointer<QObject>(notification), had = notification != nullptr](MivWinController& w) {
            if (!had || notification)
                w.notifyStop(notification);
        });
    }
    void refreshDataAfterOperation(const std::shared_ptr<MivFileOperationData>& operation) override
    {
        // The captured shared pointer keeps the operation alive until the GUI thread gets to it,
        // even if the engine has let go of it.
        forward([operation](MivWinController& w) { w.refreshDataAfterOperation(operation); });
    }
    void refreshDataAfterOperationItem(const std::shared_ptr<MivFileOperationData>& operation) override
    {
        forward([operation](MivWinController& w) { w.refreshDataAfterOperationItem(operation); });
    }

private:
    void forward(std::function<void(MivWinController&)> call)
    {
        // The window is tested inside the posted call, on the GUI thread, because it may be
        // destroyed between posting and running.
        MivExec::runOnMainThreadAsync([window = m_window, call = std::move(call)] {
            if (window)
                call(*window);
        });
    }

    // Copied on the engine's threads, read on the GUI thread only.
    const QPointer<MivWinController> m_window;
};

} // namespace

std::shared_ptr<IMivFileOperationRefreshDelegate> MivWinController::makeRefreshForwarder(MivWinController* window)
{
    return std::make_shared<RefreshForwarder>(window);
}

MivFileDataPtr MivWinController::activeContext() const
{
    MivFilesViewController* panel = activePanel();
    return panel ? rootResolved(panel->context()) : nullptr;
}

// --- Dispatch ---

std::optional<qint32> MivWinController::kindForDragOperation(quint64 dragOperation)
{
    // Only the three operations a drop names map to a kind: a drag offering
    // anything else (a link, a generic or private operation) starts nothing,
    // rather than moving the user's files.
    switch (dragOperation) {
    case kDragOperationCopy:
        return MivOperationsController::Copy;
    case kDragOperationMove:
        return MivOperationsController::Move;
    // A drop that deletes goes to the trash.
    case kDragOperationDelete:
        return MivOperationsController::MoveToTrash;
    default:
        return std::nullopt;
    }
}

// Null means the operation runs without a window: moving to the trash, and unpacking in place.
// Unpacking to the opposite panel still gets the window.
QWidget* MivWinController::windowForOperation(qint32 kind, bool toOpposite) const
{
    if (kind == MivOperationsController::MoveToTrash || (kind == MivOperationsController::Decompress && !toOpposite))
        return nullptr;
    return m_window.get();
}

void MivWinController::performFileOperation(qint32 kind, bool toOpposite)
{
    performFileOperation(kind, activePanel(), toOpposite);
}

void MivWinController::performFileOperation(qint32 kind, MivFilesViewController* sourcePanel, bool toOpposite)
{
    // Without toOpposite the source panel is its own destination, so both contexts passed on are
    // the same folder.
    MivFilesViewController* destPanel = toOpposite ? oppositePanelFor(sourcePanel) : sourcePanel;
    if (!sourcePanel || !destPanel)
        return;
    const QList<MivFileDataPtr> selected = sourcePanel->selectedContext();
    if (!MivFileManager::checkContextForOperation(selected))
        return;
    QList<MivFileDataPtr> sources = selected;
    // A link is made to the item under the cursor only.
    if (kind == MivOperationsController::SymLink)
        sources = {sourcePanel->selectedFile()};
    // Unpacking in place runs without a dialog, but never over existing
    // files unasked: its conflicts are asked about like any other.
    std::optional<qint64> windowlessOption;
    if (kind == MivOperationsController::Decompress && !toOpposite)
        windowlessOption = MivOperationsController::Ask;
    MivOperationsController::instance().executeOperation(
        kind, windowForOperation(kind, toOpposite), sources, sourcePanel->context(), destPanel->context(), QString(),
        m_refreshForwarder, nullptr, true, sourcePanel, destPanel, windowlessOption);
}

// Passes the caller's choices straight on, without looking at panels or selection. Mind the order:
// here the destination comes before the source context, while executeOperation takes the source
// context first.
void MivWinController::performFileOperation(qint32 kind, const QList<MivFileDataPtr>& sources,
                                            const MivFileDataPtr& dest, const MivFileDataPtr& sourceContext,
                                            bool useWindow,
                                            const std::shared_ptr<IMivFileOperationRefreshDelegate>& refreshDelegate,
                                            const std::shared_ptr<IMivAsyncActionDelegate>& actionDelegate,
                                            const QString& destName, bool recursive, QObject* sourcePanel,
                                            QObject* destPanel)
{
    MivOperationsController::instance().executeOperation(kind, useWindow ? m_window.get() : nullptr, sources,
                                                         sourceContext, dest, destName, refreshDelegate, actionDelegate,
                                                         recursive, sourcePanel, destPanel);
}

void MivWinController::dropOperationComplete(const void* object, const QVariantMap& userInfo)
{
    const std::optional<qint32> kind = kindForDragOperation(userInfo.value(QStringLiteral("operation")).toULongLong());
    const QList<MivFileDataPtr> sources = userInfo.value(QStringLiteral("source")).value<QList<MivFileDataPtr>>();
    auto* draggingSource =
        qobject_cast<MivFilesViewController*>(userInfo.value(QStringLiteral("draggingSource")).value<QObject*>());
    // An unmapped drag operation or an empty source list starts nothing.
    const bool starts = kind && !sources.isEmpty();
    if (draggingSource) {
        // The drag's own folder stops watching while the operation changes
        // it; the operation's end turns watching on again. A drop that
        // starts nothing has no end, so its folder goes on watching now.
        if (starts) {
            const MivFileDataPtr folder = draggingSource->context();
            draggingSource->setFSNotifyDisabled(true, folder);
            if (folder)
                folder->setBlocked(false);
        } else {
            draggingSource->setFSNotifyDisabled(false, nullptr);
        }
    }
    if (!starts) {
        if (!kind)
            MIV_LOG_WARN(QStringLiteral("Drop with drag operation %1 ignored")
                             .arg(userInfo.value(QStringLiteral("operation")).toULongLong()));
        return;
    }
    // An explicit destination in the drop's data wins, such as a folder the items were dropped on;
    // otherwise the folder shown by the target panel is used. The panel is looked up either way,
    // as the operation needs it for the refresh at its end.
    MivFilesViewController* destPanel = panelForAnyObject(object);
    MivFileDataPtr dest = userInfo.value(QStringLiteral("dest")).value<MivFileDataPtr>();
    if (!dest && destPanel)
        dest = destPanel->context();
    QStringList names;
    for (const auto& item : sources)
        names << describe(item);
    MIV_LOG_INFO(QStringLiteral("Drop operation finished - source: %1, dest: %2, files: %3")
                     .arg(describe(draggingSource), describe(dest), names.join(QStringLiteral(", "))));
    QWidget* window = *kind == MivOperationsController::MoveToTrash ? nullptr : m_window.get();
    const bool started = MivOperationsController::instance().executeOperation(
        *kind, window, sources, draggingSource ? draggingSource->context() : nullptr, dest, QString(),
        m_refreshForwarder, nullptr, true, draggingSource, destPanel);
    // An operation that did not start brings no closing refresh, so the watching switched off
    // above is switched on again here.
    if (!started && draggingSource)
        draggingSource->setFSNotifyDisabled(false, nullptr);
}

void MivWinController::mainWindowToFront(QObject*)
{
    MivExec::runOnMainThread([this] {
        // The window is shown first, since a hidden window cannot become the active one.
        m_window->show();
        m_window->raise();
        m_window->activateWindow();
    });
}

// --- Busy state ---

MivFilesViewController* MivWinController::panelForAnyObject(const void* object) const
{
    // The pointer is only compared, not dereferenced. dynamic_cast to const void* gives the
    // address of the complete object, so the caller must pass that address and not that of a base
    // class part, which can differ under multiple inheritance. Each side's active panel is tried
    // before its other tabs.
    if (!object)
        return nullptr;
    for (MivFilesTabViewController* side : {m_left, m_right}) {
        if (MivFilesViewController* panel = side->activePanel(); panel && dynamic_cast<const void*>(panel) == object)
            return panel;
        for (const auto& tab : side->tabs()) {
            MivFilesViewController* panel = tab->panel().get();
            if (panel && dynamic_cast<const void*>(panel) == object)
                return panel;
        }
    }
    return nullptr;
}

// Null both for a panel destroyed meanwhile and for an object that is no panel.
MivFilesViewController* MivWinController::panelOf(const QPointer<QObject>& object) const
{
    return qobject_cast<MivFilesViewController*>(object.data());
}

int MivWinController::spinCount(const MivFilesViewController* panel) const
{
    // An entry whose panel was destroyed counts as zero, even if a new panel now has the same
    // address.
    const auto it = m_spinStates.find(panel);
    return it == m_spinStates.end() || !it->second.panel ? 0 : it->second.count;
}

QWidget* MivWinController::statusSpinner() const { return m_spinner; }

void MivWinController::notifyStart(QObject* notification)
{
    notifyBusy(notification, true);
}

void MivWinController::notifyStop(QObject* notification)
{
    notifyBusy(notification, false);
}

void MivWinController::notifyBusy(QObject* notification, bool started)
{
    QPointer<MivWinController> self(this);
    QPointer<QObject> object(notification);
    // Whether an object was given is recorded now, because the QPointer cannot tell later.
    MivExec::runAsyncOnMainThread([self, object, had = notification != nullptr, started] {
        if (!self)
            return;
        // Panels are counted, so overlapping operations keep their indicator on. A null argument
        // or another living object switches the window's spinner, which has no count: the latest
        // call decides. A destroyed object changes nothing.
        if (MivFilesViewController* panel = self->panelOf(object))
            started ? self->panelStarted(panel) : self->panelStopped(panel);
        else if (!had || object)
            self->m_spinner->setVisible(started);
    });
}

void MivWinController::panelStarted(MivFilesViewController* panel)
{
    SpinState& state = m_spinStates[panel];
    // The map is keyed by address, which a new panel can inherit from a destroyed one. The
    // QPointer in the entry has then gone null, so the mismatch resets the stale count.
    if (state.panel != panel)
        state = SpinState{panel, 0, nullptr};
    if (state.count == 0) {
        // One pending indicator for the whole window: a second panel that
        // starts within the delay takes it over.
        m_spinnerTimer.start(kSpinnerDelay,
                             [this, target = QPointer<MivFilesViewController>(panel)] { runSpinner(target); });
    }
    // Two overlapping operations take the count to 1, then 2; only the first start sets the timer.
    // The stops bring it to 1, then remove the entry.
    ++state.count;
}

void MivWinController::runSpinner(const QPointer<MivFilesViewController>& panel)
{
    if (!panel)
        return;
    // The delay may have outlasted the work. panelStopped removes the entry at the last stop, so a
    // short operation finds nothing here and shows no indicator.
    const auto it = m_spinStates.find(panel.data());
    if (it == m_spinStates.end() || it->second.panel != panel || it->second.count <= 0)
        return;
    MivFilesTabViewController* side = sideHolding(panel);
    if (!side)
        return;
    side->setProcessingForPanel(panel, true);
    // Remembers which side was switched on, so that panelStopped switches off that same side even
    // if the panel is held elsewhere by then.
    it->second.control = side;
}

void MivWinController::panelStopped(MivFilesViewController* panel)
{
    // A stop without a matching start has no entry and is ignored.
    const auto it = m_spinStates.find(panel);
    if (it == m_spinStates.end() || it->second.panel != panel)
        return;
    SpinState& state = it->second;
    const int old = state.count;
    state.count = std::max(0, state.count - 1);
    // Judged by the count before this stop: from 2 or more, other work is still running and the
    // indicator stays. From 1, the work is over.
    if (old >= 2)
        return;
    // Null when the work ended before the delay ran out, as no indicator was shown.
    if (state.control)
        state.control->setProcessingForPanel(panel, false);
    m_spinStates.erase(it);
}

// --- Refresh after operations ---

void MivWinController::refreshDataAfterOperationItem(const std::shared_ptr<MivFileOperationData>& operation)
{
    if (!operation)
        return;
    MIV_LOG_INFO(QStringLiteral("[%1] refreshDataAfterOperationItem: %2")
                     .arg(QStringLiteral("MivWinController"), describe(operation->currentSource())));
    // The source as it ended: the operation goes on to the next at once.
    // One skipped after a failure, whole or in part, is not done: it stays
    // marked for the next try.
    const MivFileDataPtr finished = operation->currentSourceLeftOut() ? nullptr : operation->currentSource();
    QPointer<MivWinController> self(this);
    MivExec::runOnMainThreadAsync([self, operation, finished] {
        if (!self)
            return;
        // Items leave the selection one by one as they finish, so what stays selected is what is
        // still to be done. The panel is looked up only now, as it may have been closed since.
        MivFilesViewController* source = self->panelOf(operation->sourcePanel());
        if (source && finished)
            source->deselect(finished);
    });
}

void MivWinController::refreshDataAfterOperation(const std::shared_ptr<MivFileOperationData>& operation)
{
    if (!operation)
        return;
    QPointer<MivWinController> self(this);
    MivExec::runOnMainThreadAsync([self, operation] {
        if (self)
            self->doRefreshDataAfterOperation(operation);
    });
}

// Runs on the GUI thread once the operation has ended. Folders are unblocked first, whether or not
// their panels still exist; then each surviving panel resumes watching and, if it still shows the
// folder concerned, is refreshed.
void MivWinController::doRefreshDataAfterOperation(const std::shared_ptr<MivFileOperationData>& operation)
{
    const QString me = QStringLiteral("MivWinController");
    const MivFileDataPtr sourceCtx = operation->sourceCtx();
    const MivFileDataPtr dest = operation->dest();
    // The operation may carry a destination context apart from its destination; without one, the
    // destination itself is compared with what the panel shows.
    const MivFileDataPtr destCtx = operation->destCtx() ? operation->destCtx() : dest;
    MIV_LOG_INFO(QStringLiteral("[%1] refreshDataAfterOperation").arg(me));
    MIV_LOG_INFO(
        QStringLiteral("[%1] SOURCE CONTEXT: %2, DEST CONTEXT: %3").arg(me, describe(sourceCtx), describe(destCtx)));
    if (sourceCtx)
        sourceCtx->setBlocked(false);
    if (dest)
        dest->setBlocked(false);
    // Unblocked separately, as it can be another object than the destination above.
    if (const MivFileDataPtr resolved = operation->destCtx())
        resolved->setBlocked(false);

    MivFilesViewController* sourcePanel = panelOf(operation->sourcePanel());
    MivFilesViewController* destPanel = panelOf(operation->destPanel());
    // A panel that has moved to another folder meanwhile is not refreshed.
    const auto shows = [](MivFilesViewController* panel, const MivFileDataPtr& folder) {
        // The folder is compared with the panel's context both as it stands and with a root
        // resolved, because the operation may hold either form. A panel without a context shows
        // nothing.
        const MivFileDataPtr context = panel->context();
        return context && (same(context, folder) || same(rootResolved(context), folder));
    };
    if (sourcePanel) {
        MIV_LOG_INFO(QStringLiteral("[%1] SOURCE PANEL: %2, DEST PANEL: %3")
                         .arg(me, describe(sourcePanel), describe(destPanel)));
        MIV_LOG_INFO(QStringLiteral("[%1] REFRESHING SOURCE PANEL: %2").arg(me, describe(sourcePanel)));
        // Watching resumes even when the panel has moved on; only the refresh depends on the
        // folder shown. This is the counterpart of the switch-off in dropOperationComplete.
        sourcePanel->setFSNotifyDisabled(false, sourceCtx);
        if (shows(sourcePanel, sourceCtx))
            sourcePanel->refreshPanel(true);
    }
    // An operation within one panel has the same source and destination panel, which was already
    // handled above and need not be refreshed twice.
    if (destPanel && destPanel != sourcePanel) {
        MIV_LOG_INFO(QStringLiteral("[%1] REFRESHING DEST PANEL: %2 in context: %3")
                         .arg(me, describe(destPanel), describe(destCtx)));
        destPanel->setFSNotifyDisabled(false, destCtx);
        MIV_LOG_INFO(QStringLiteral("[%1] Resolving dest panel context: %2").arg(me, describe(destPanel->context())));
        MIV_LOG_INFO(
            QStringLiteral("[%1] DEST PANEL CONTEXT: %2").arg(me, describe(rootResolved(destPanel->context()))));
        if (shows(destPanel, destCtx))
            destPanel->refreshPanel(true);
    }
    MIV_LOG_INFO(QStringLiteral("[%1] REFRESHING DONE").arg(me));
}
