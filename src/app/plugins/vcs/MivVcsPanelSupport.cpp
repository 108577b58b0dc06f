/*
 * Holds the steps that version-control commands on a file panel share: checking the panel, adding
 * menu items, choosing entries and running the work. selectThenRun() lists on a worker, asks in a
 * sheet on the GUI thread and calls back with the ticked records. runWithProgress() does the work
 * on another worker, which reports through a state object shared with the progress window. Panels
 * and dialogs can vanish while a worker runs, so they are held in guarded pointers and tested back
 * on the GUI thread before use. Exceptions derived from std::exception are caught on the worker
 * and turned into a log line or an error row.
 */
#include "app/plugins/vcs/MivVcsPanelSupport.h"

#include "FileData/IMivUrlFile.h"
#include "FileData/Local/MivLocalFileData.h"
#include "FileData/Local/MivLocalFileDataCache.h"
#include "FileData/MivExec.h"
#include "FileData/MivUpFolderData.h"
#include "app/panel/MivFilesViewController.h"
#include "app/plugins/MivSvnDataManager.h"
#include "app/plugins/git/MivGitDataManager.h"
#include "app/plugins/vcs/MivErrorNotif.h"
#include "app/plugins/vcs/MivSvnActionState.h"
#include "app/plugins/vcs/MivSvnActionWindowController.h"
#include "app/plugins/vcs/MivSvnSelectFilesWindowController.h"
#include "app/window/MivCommandAvailability.h"
#include "app/window/MivWindowControlKeys.h"
#include "platform/ConcurrentQueue.h"
#include "platform/Log.h"
#include "platform/NotificationBus.h"
#include "platform/Path.h"
#include "platform/Qos.h"

#include <QAction>
#include <QMenu>
#include <QPointer>

MivFilesViewController* MivVcsPanelSupport::panelOf(QObject* object)
{
    return qobject_cast<MivFilesViewController*>(object);
}

MivFilesViewController* MivVcsPanelSupport::panelOf(const QAction* sender)
{
    // Reads back the panel that addItem() stored in the action. An action without data, or with an
    // object that is no panel, gives null.
    return sender ? panelOf(sender->data().value<QObject*>()) : nullptr;
}

bool MivVcsPanelSupport::checkMenu(QObject* object)
{
    const MivFilesViewController* panel = panelOf(object);
    if (!panel)
        return false;
    const MivFileDataPtr folder = panel->context();
    // A null folder also fails this cast, so the one test covers a missing folder and one that is
    // not local.
    const auto* local = dynamic_cast<const MivLocalFileData*>(folder.get());
    if (!local || local->remote())
        return false;
    const QList<MivFileDataPtr> selected = panel->selectedContext();
    if (selected.isEmpty())
        return false;
    // Refuses a selection made up of the parent-folder entry alone. That entry plus one file
    // passes, and selection() then leaves the entry out.
    return !(selected.size() == 1 && dynamic_cast<const MivUpFolderData*>(selected.constFirst().get()));
}

QString MivVcsPanelSupport::focusedPath(const MivFilesViewController& panel)
{
    const MivFileDataPtr focused = panel.selectedFile();
    // The cast gives null both for no focused item and for one without a URL; these end as an
    // empty path, like a URL that is not a local file.
    const auto* addressed = dynamic_cast<const IMivUrlFile*>(focused.get());
    if (!addressed || !addressed->fileURL().isLocalFile())
        return QString();
    return plat::Path::fromFileUrl(addressed->fileURL());
}

// The items a command may act on: null entries and the parent-folder entry are dropped, so the
// list can be empty even though something is selected.
QList<MivFileDataPtr> MivVcsPanelSupport::selection(const MivFilesViewController& panel)
{
    QList<MivFileDataPtr> items;
    for (const MivFileDataPtr& item : panel.selectedContext()) {
        if (item && !dynamic_cast<const MivUpFolderData*>(item.get()))
            items.append(item);
    }
    return items;
}

QAction* MivVcsPanelSupport::addItem(QMenu* submenu, const QString& title, const QString& command,
                                     MivFilesViewController* panel, std::function<void(QAction*)> perform)
{
    QAction* action = submenu->addAction(title);
    action->setObjectName(command);
    // Stored as a plain QObject pointer, the type that panelOf() asks for when the action is
    // triggered.
    action->setData(QVariant::fromValue<QObject*>(panel));
    action->setEnabled(MivCommandAvailability::isBuilt(command));
    // The action is also the connection's context, so the captured pointer cannot outlive it: when
    // the action is destroyed, the connection goes too.
    QObject::connect(action, &QAction::triggered, action, [action, perform = std::move(perform)] { perform(action); });
    return action;
}

void MivVcsPanelSupport::finishOperationForPaths(const QStringList& paths, const void* sender)
{
    // The cache is invalidated before the refresh is posted, so that tables reloading on the
    // notification do not get the old entries. The post itself is moved to the main thread,
    // whichever thread called.
    MivLocalFileDataCache::sharedInstance()->invalidatePaths(paths);
    MivExec::runOnMainThreadAsync(
        [sender] { plat::NotificationBus::defaultBus().post(QString::fromLatin1(ksFilesTableNeedRefresh), sender); });
}

void MivVcsPanelSupport::selectThenRun(MivFilesViewController* panel, Collect collect, quint64 options, bool forGit,
                                       std::function<void(int)> listed, Chosen chosen)
{
    // Listing can take a while and the panel may be closed meanwhile; the guarded pointer then
    // reads as null.
    QPointer<MivFilesViewController> where(panel);
    plat::ConcurrentQueue::global(plat::Qos::Default)
        ->async([where, collect = std::move(collect), options, forGit, listed = std::move(listed),
                 chosen = std::move(chosen)]() mutable {
            QList<ISvnStatusPtr> records;
            try {
                // If this throws, the list stays empty: the caller is told 0 and no dialog opens.
                records = collect();
            } catch (const std::exception& e) {
                MIV_LOG_ERROR(
                    QStringLiteral("Listing the entries to select failed: %1").arg(QString::fromUtf8(e.what())));
            }
            MivExec::runOnMainThreadAsync([where, records, options, forGit, listed = std::move(listed),
                                           chosen = std::move(chosen)] {
                // Called before the checks below, so the caller learns the count even when it is 0
                // or the panel has gone.
                if (listed)
                    listed(int(records.size()));
                if (records.isEmpty() || !where)
                    return;
                // The panel owns the dialog while it is open; the dialog's end lets go of it.
                auto* dialog = new MivSvnSelectFilesWindowController(records, options, forGit, where.data());
                QPointer<MivSvnSelectFilesWindowController> guard(dialog);
                dialog->showModalSheetForWindow(where->panelView()->window(), [guard, options, chosen](int response) {
                    if (!guard)
                        return;
                    // Ticks and message are copied out before the dialog is released, so the
                    // callback no longer depends on it.
                    const QList<ISvnStatusPtr> ticked = guard->selectedData();
                    const QString message =
                        (options & MivSvnSelectFilesWindowController::kOptionMessage) ? guard->message() : QString();
                    guard->deleteLater();
                    // Cancel and OK with nothing ticked end the same way, without a call to
                    // chosen.
                    if (response != MivModalWindowController::kResponseStop || ticked.isEmpty()) {
                        MIV_LOG_DEBUG(QStringLiteral("Nothing selected, the command ends"));
                        return;
                    }
                    chosen(ticked, message);
                });
            });
        });
}

void MivVcsPanelSupport::runWithProgress(MivSvnActionWindowController* progress, Work work, std::function<bool()> keep,
                                         std::function<void()> ended)
{
    // Worker and window share the state, so the worker never touches the window, which may be
    // closed first.
    const std::shared_ptr<MivSvnActionState> state = progress->state();
    // Worked out here because the window must not be asked from the worker. It labels errors made
    // from an exception, so they belong to the right system.
    const QString domain =
        QString::fromLatin1(progress->isGit() ? MivGitDataManager::kErrorDomain : MivSvnDataManager::kErrorDomain);
    // The worker holds everything it uses: the plug-in that started it may
    // be dropped (its switch turned off) while it runs.
    plat::ConcurrentQueue::global(plat::Qos::Default)->async([state, domain, work = std::move(work)] {
        plat::Error error;
        try {
            error = work(*state);
        } catch (const std::exception& e) {
            // An exception becomes an ordinary error, so it takes the same path as one the work
            // returned.
            error = plat::Error(domain, -100, QString::fromUtf8(e.what()));
        }
        // The error is added before done(), so it is already among the records when the end is
        // announced.
        if (!error.isNull())
            state->addNotification(std::make_shared<MivErrorNotif>(error));
        MIV_LOG_DEBUG(QStringLiteral("Version-control command done: %1")
                          .arg(error.isNull() ? QStringLiteral("ok") : error.localizedDescription()));
        // Reached after success, a returned error and a caught exception alike; without it the
        // state would never be told that the work is over.
        state->done();
    });
    QPointer<MivSvnActionWindowController> guard(progress);
    progress->showModalAsync(nullptr, [guard, keep = std::move(keep), ended = std::move(ended)](int) {
        // The window is released unless keep is given and returns true; in that case whoever asked
        // to keep it has to dispose of it.
        if (guard && !(keep && keep()))
            guard->deleteLater();
        // Depends on the window's end, not on the result of the work, and runs even if the window
        // object has already gone.
        if (ended)
            ended();
    });
}
