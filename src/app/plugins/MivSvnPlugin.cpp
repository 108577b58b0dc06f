/*
 * Connects the file panels to a Subversion client: it badges icons from a folder status cache and
 * turns menu commands into client calls. performCommand takes a command's name and either opens a
 * sheet, the log browser or a tick list first, or goes straight to a run on the selected paths.
 * Runs with a progress window all pass through runReportingOnPaths, which makes that window's
 * state the client's delegate and clears it when the call ends. The delegate doubles as the busy
 * mark that log, update and checkout test before they start. Callbacks hold the plug-in weakly and
 * workers share the manager, so a run can outlast the plug-in.
 */
#include "app/plugins/MivSvnPlugin.h"

#include "FileData/Local/MivLocalFileData.h"
#include "FileData/MivExec.h"
#include "app/panel/MivFilesViewController.h"
#include "app/plugins/MivSvnDataManager.h"
#include "app/plugins/svn/MivSvnNotificationRecord.h"
#include "app/plugins/vcs/MivFolderStatusCache.h"
#include "app/plugins/vcs/MivSvnActionState.h"
#include "app/plugins/vcs/MivSvnActionWindowController.h"
#include "app/plugins/vcs/MivSvnAuthPrompts.h"
#include "app/plugins/vcs/MivSvnCheckoutWindowController.h"
#include "app/plugins/vcs/MivSvnLogsWindowController.h"
#include "app/plugins/vcs/MivSvnSelectFilesWindowController.h"
#include "app/plugins/vcs/MivVcsPanelSupport.h"
#include "platform/ConcurrentQueue.h"
#include "platform/Log.h"
#include "platform/Qos.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QHash>
#include <QMenu>
#include <QScopeGuard>

namespace {

// Info rows are no action of the client's: they take the plain text colour.
constexpr int kInfoActionType = -1;

// The context has to equal the one in the QT_TRANSLATE_NOOP marks below, or the row titles would
// not find their translations.
QString tr(const char* text) { return QCoreApplication::translate("MivSvnPlugin", text); }

// An info record as rows of a progress window: one per field that has a value.
QList<ISvnNotificationPtr> infoRows(const MivSvnInfo& info)
{
    // A negative number means no value: -1 becomes an empty text, for which the loop below makes
    // no row, while 0 still shows as "0".
    const auto number = [](qint64 value) { return value < 0 ? QString() : QString::number(value); };
    // The titles are only marked for translation here; the lookup happens when a row is made, so
    // it follows the language set at that time.
    const std::pair<const char*, QString> fields[] = {
        {QT_TRANSLATE_NOOP("MivSvnPlugin", "Path"), info.path},
        {QT_TRANSLATE_NOOP("MivSvnPlugin", "Working Copy Root"), info.workingCopyRoot},
        {QT_TRANSLATE_NOOP("MivSvnPlugin", "URL"), info.url},
        {QT_TRANSLATE_NOOP("MivSvnPlugin", "Repository Root"), info.repositoryRoot},
        {QT_TRANSLATE_NOOP("MivSvnPlugin", "Repository UUID"), info.repositoryUuid},
        {QT_TRANSLATE_NOOP("MivSvnPlugin", "Revision"), number(info.revision)},
        {QT_TRANSLATE_NOOP("MivSvnPlugin", "Node Kind"), info.kind},
        {QT_TRANSLATE_NOOP("MivSvnPlugin", "Last Changed Author"), info.lastChangedAuthor},
        {QT_TRANSLATE_NOOP("MivSvnPlugin", "Last Changed Rev"), number(info.lastChangedRevision)},
        {QT_TRANSLATE_NOOP("MivSvnPlugin", "Last Changed Date"), info.lastChangedDate},
    };
    QList<ISvnNotificationPtr> rows;
    for (const auto& [title, value] : fields) {
        if (!value.isEmpty())
            rows.append(
                std::make_shared<MivSvnNotificationRecord>(kInfoActionType, QString(), tr(title), value, info.path));
    }
    return rows;
}

// What an update or checkout sheet was set to.
struct SheetParams
{
    qint64 revision = -1;
    qint64 depth = -1;
    bool externals = false;
    bool lastCommitDate = false;

    // Copies the settings out while the sheet still exists, so that a worker gets plain values and
    // never touches the window.
    static SheetParams of(const MivSvnUpdateParamsWindowController& sheet)
    {
        // Values meet the fields by position. Revision and depth have the same type, so the
        // compiler would not notice if the two were swapped.
        return {sheet.revision(), sheet.depth(), sheet.externals(), sheet.lastCommitDate()};
    }
};

} // namespace

MivSvnPlugin::MivSvnPlugin()
    : MivSvnPlugin(std::make_shared<MivSvnDataManager>())
{
}

// m_manager is declared before m_statuses, so it is set when the lambdas copy it; the parameter
// itself has been moved from by then. The lambdas hold the manager and not the plug-in, which
// keeps the cache free of a pointer back to this object.
MivSvnPlugin::MivSvnPlugin(std::shared_ptr<MivSvnDataManager> manager)
    : m_manager(std::move(manager))
    , m_statuses(MivFolderStatusCache::create(
          [manager = m_manager](const QString& folder) {
              MivFolderStatusCache::Answer answer;
              answer.kinds = manager->textStatusesInFolder(folder);
              // A folder with statuses is managed without a further question. Only an empty answer
              // needs the second query, as a working copy's folder may have nothing to list.
              answer.managed = !answer.kinds.isEmpty() || manager->isPathManaged(folder);
              return answer;
          },
          [manager = m_manager](const QString& path) { return manager->textStatus(path); },
          [](const QString& path) { return QFileInfo::exists(path + QStringLiteral("/.svn/wc.db")); }))
{
    m_statuses->watchChanges();
    if (const auto client = m_manager->svnClient())
        client->setAuthDelegate(std::make_shared<MivSvnAuthPrompts>());
}

// m_controller is a QPointer and owns nothing, so a finished window that was kept for controller()
// has to be deleted here.
MivSvnPlugin::~MivSvnPlugin()
{
    // A window on screen stays until the user closes it.
    if (m_controller && !m_controllerRunning)
        m_controller->deleteLater();
}

// Answers null, not the icon it was given, when there is no icon, the item is not a local one or
// there is no client; otherwise the cached status of the path picks the badge.
MivIconDescriptorPtr MivSvnPlugin::convertIcon(const MivIconDescriptorPtr& icon, const MivFileDataPtr& forData)
{
    const auto* local = dynamic_cast<const MivLocalFileData*>(forData.get());
    if (!icon || !local || local->remote() || !m_manager->svnClient())
        return nullptr;
    return m_badges.badged(icon, m_statuses->kindForPath(local->pathKey()));
}

void MivSvnPlugin::folderWillRefresh(const QString& folderPath) { m_statuses->forgetFolder(folderPath); }

MivSvnActionWindowController* MivSvnPlugin::controller() const { return m_controller.data(); }

MivSvnLogsWindowController* MivSvnPlugin::logsController() const { return m_logs.data(); }

bool MivSvnPlugin::checkMenu(QObject* panel) const { return MivVcsPanelSupport::checkMenu(panel); }

bool MivSvnPlugin::svnPathManaged(const QString& path) const
{
    // An empty path, as when no item has the focus, counts as unmanaged and never reaches the
    // manager.
    return !path.isEmpty() && m_manager->isPathManaged(path);
}

void MivSvnPlugin::installContextMenu(QObject* menuObject, QObject* target)
{
    auto* menu = qobject_cast<QMenu*>(menuObject);
    MivFilesViewController* panel = MivVcsPanelSupport::panelOf(target);
    if (!menu || !panel || !checkMenu(panel))
        return;
    // Asked once, for the focused item, and not for each selected one. Checkout and Add are shown
    // whatever the answer is, since both make sense for items that are not under version control
    // yet.
    const bool managed = svnPathManaged(MivVcsPanelSupport::focusedPath(*panel));
    auto* submenu = new QMenu(tr("SVN"), menu);
    menu->addMenu(submenu);
    // Needs the plug-in to be owned by a shared_ptr: without one this pointer is empty and the
    // menu items would do nothing. Being weak, it also lets a menu outlive the plug-in.
    const std::weak_ptr<MivSvnPlugin> weak = weak_from_this();
    // Items carry the main menu's names, under which their availability is
    // kept; the plug-in's method is the panel's to find.
    const auto add = [&](const char* title, const char* command, bool shown) {
        if (!shown)
            return;
        const QString name = QString::fromLatin1(command);
        MivVcsPanelSupport::addItem(submenu, tr(title), name, panel, [weak, name](QAction* sender) {
            if (const auto self = weak.lock())
                self->performCommand(name, sender);
        });
    };
    add("Show log", "svnShowLog:", managed);
    // Separators are added even where hidden items leave a group empty; QMenu by default collapses
    // those that end up at an edge or next to each other.
    submenu->addSeparator();
    add("Update", "svnUpdate:", managed);
    add("Commit", "svnCommitFiles:", managed);
    add("Checkout", "svnCheckout:", true);
    submenu->addSeparator();
    add("Add", "svnAddFiles:", true);
    submenu->addSeparator();
    add("Remove", "svnDelete:", managed);
    add("Revert", "svnRevert:", managed);
    add("Clean Up", "svnCleanUp:", managed);
    add("Get lock", "svnGetLock:", managed);
    add("Release lock", "svnReleaseLock:", managed);
}

// What sets the commands with a tick list apart: how candidates are listed, which options the
// dialog gets and what is done with the ticked ones. selectAndRun supplies the steps they share.
struct MivSvnPlugin::SelectionCommand
{
    // Add lists what lies under an item's source, the others under its key.
    bool sourcePath = false;
    // An empty optional stands for a root that could not be listed, an empty list for one without
    // candidates; selectAndRun treats both alike.
    std::optional<QList<ISvnStatusPtr>> (MivSvnDataManager::*select)(const QString&, plat::Error*) const = nullptr;
    quint64 options = 0;
    std::function<plat::Error(const MivSvnDataManager&, const QStringList&, const QString&)> run;
};

// Commands with a flow of their own are tried first, then the table of tick list commands, then
// those that run on the selection directly. A name that matches none of them ends without effect.
void MivSvnPlugin::performCommand(const QString& method, QAction* sender)
{
    MivFilesViewController* panel = MivVcsPanelSupport::panelOf(sender);
    if (!panel)
        return;
    using Manager = MivSvnDataManager;
    // Built on the first command and shared by all instances, which works because the functions
    // capture nothing and get the manager as an argument. Add and revert ask for no message, so
    // they ignore the third argument.
    static const QHash<QString, SelectionCommand> withSelection = {
        {QStringLiteral("svnCommitFiles:"),
         {false, &Manager::selectFilesToCommitPath, MivSvnSelectFilesWindowController::kOptionMessage,
          [](const Manager& manager, const QStringList& paths, const QString& message) {
              return manager.commitFilesInPath(paths, message);
          }}},
        {QStringLiteral("svnAddFiles:"),
         {true, &Manager::selectFilesToAddInPath, 0,
          [](const Manager& manager, const QStringList& paths, const QString&) {
              return manager.addFilesInPath(paths);
          }}},
        {QStringLiteral("svnRevert:"),
         {false, &Manager::selectFilesToRevertPath, 0,
          [](const Manager& manager, const QStringList& paths, const QString&) {
              return manager.revertFilesInPath(paths);
          }}},
        {QStringLiteral("svnLockFiles:"),
         {false, &Manager::selectFilesToLockPath, MivSvnSelectFilesWindowController::kOptionMessage,
          [](const Manager& manager, const QStringList& paths, const QString& message) {
              return manager.lockFilesInPath(paths, message);
          }}},
    };
    if (method == QLatin1String("svnUpdate:")) {
        svnUpdate(*panel);
        return;
    }
    if (method == QLatin1String("svnCheckout:")) {
        svnCheckout(*panel);
        return;
    }
    if (method == QLatin1String("svnShowLog:")) {
        showLog(*panel);
        return;
    }
    if (method == QLatin1String("svnInfo:") || method == QLatin1String("svnGetInfo:")) {
        showInfo(*panel);
        return;
    }
    // The menus' name of the lock command.
    const QString name = method == QLatin1String("svnGetLock:") ? QStringLiteral("svnLockFiles:") : method;
    // "svnGetLock:" has become "svnLockFiles:" by now, so both names find the same entry.
    if (const auto command = withSelection.constFind(name); command != withSelection.cend()) {
        selectAndRun(panel, *command);
        return;
    }
    // The remaining commands act on the whole selection at once, without a dialog in between.
    QStringList paths;
    for (const MivFileDataPtr& item : MivVcsPanelSupport::selection(*panel))
        paths.append(item->pathKey());
    // Stops before a progress window would open for nothing.
    if (paths.isEmpty())
        return;
    // Each call captures its own copy of the paths, as it runs on a worker after this method has
    // returned. All three leave refresh at its default, so the panel is brought up to date
    // afterwards.
    if (method == QLatin1String("svnUnlock:") || method == QLatin1String("svnReleaseLock:"))
        runOnPaths(paths, [paths](const MivSvnDataManager& manager) { return manager.unlockFilesInPath(paths); });
    else if (method == QLatin1String("svnDelete:"))
        runOnPaths(paths, [paths](const MivSvnDataManager& manager) { return manager.removeFilesInPath(paths); });
    else if (method == QLatin1String("svnCleanUp:"))
        runOnPaths(paths, [paths](const MivSvnDataManager& manager) { return manager.cleanUpPaths(paths); });
}

// Works in three steps: the candidates are listed on a worker, the user ticks some of them, and
// the ticked ones go to runOnPaths.
void MivSvnPlugin::selectAndRun(MivFilesViewController* panel, const SelectionCommand& command)
{
    // Read from the panel now, because the listing below runs on a worker and must not touch the
    // panel.
    QStringList roots;
    for (const MivFileDataPtr& item : MivVcsPanelSupport::selection(*panel))
        roots.append(command.sourcePath ? item->sourcePath() : item->pathKey());
    if (roots.isEmpty())
        return;
    const std::weak_ptr<MivSvnPlugin> weak = weak_from_this();
    // The member pointer is copied out, as run is further down, so no callback refers to the
    // command after this method returns.
    const auto select = command.select;
    MivVcsPanelSupport::selectThenRun(
        panel,
        [manager = m_manager, roots, select] {
            // A root outside a working copy, or one svn fails on, adds nothing.
            QList<ISvnStatusPtr> records;
            for (const QString& root : roots) {
                // No error is asked for, so a root that fails is simply left out and the other
                // roots still give their candidates.
                if (const auto found = ((*manager).*select)(root, nullptr))
                    records += *found;
            }
            return records;
        },
        command.options, false,
        [weak](int) {
            if (const auto self = weak.lock())
                ++self->m_selectionsListed;
        },
        [weak, run = command.run](const QList<ISvnStatusPtr>& ticked, const QString& message) {
            // The dialog may have been open for long; if the plug-in went in the meantime, the
            // ticked items are dropped and nothing runs.
            const auto self = weak.lock();
            if (!self)
                return;
            // The command gets the ticked records' paths, not the roots: a folder with three
            // candidates of which two are ticked passes on those two. The same paths are refreshed
            // at the end.
            QStringList paths;
            for (const ISvnStatusPtr& record : ticked)
                paths.append(record->path());
            MIV_LOG_DEBUG(QStringLiteral("SVN paths: %1, message: %2").arg(paths.join(QStringLiteral(", ")), message));
            // The worker keeps its own copies of the paths and the message,
            // and the manager: the dialog and the plug-in may be gone when it runs.
            self->runOnPaths(paths, [run, paths, message](const MivSvnDataManager& manager) {
                return run(manager, paths, message);
            });
        });
}

void MivSvnPlugin::showInfo(MivFilesViewController& panel)
{
    // Goes by the focused item alone, however many are selected; the ".." row has no info of its
    // own.
    const MivFileDataPtr focused = panel.selectedFile();
    if (!focused || focused->isUpFolderData())
        return;
    const QString path = focused->sourcePath();
    // Refresh is off, since reading info changes nothing in the working copy.
    runReportingOnPaths(
        {path},
        [path](const MivSvnDataManager& manager, MivSvnActionState& state) {
            QList<MivSvnInfo> records;
            const plat::Error error = manager.loadInfoForPath(path, records);
            // The rows are added before the error is returned, so records that were filled in
            // ahead of a failure still show.
            for (const MivSvnInfo& record : records) {
                for (const ISvnNotificationPtr& row : infoRows(record))
                    state.addNotification(row);
            }
            return error;
        },
        false);
}

bool MivSvnPlugin::clientBusy() const
{
    // A missing client counts as busy too. That is why showLog can call the client on the worker
    // without a null test of its own.
    const auto client = m_manager->svnClient();
    if (client && !client->delegate())
        return false;
    MIV_LOG_DEBUG(QStringLiteral("SVN: another command or the log browser is running"));
    return true;
}

void MivSvnPlugin::showLog(MivFilesViewController& panel)
{
    const MivFileDataPtr focused = panel.selectedFile();
    // The browser takes the client's delegate: not while a command has it.
    if (!focused || focused->isUpFolderData() || !focused->isLocalFile() || clientBusy())
        return;
    const QString path = focused->pathKey();
    const auto client = m_manager->svnClient();
    const std::weak_ptr<MivSvnPlugin> weak = weak_from_this();
    QPointer<MivFilesViewController> where(&panel);
    MIV_LOG_DEBUG(QStringLiteral("SVN log of %1").arg(path));
    // The status query can touch the disk, so it is kept off the GUI thread. The panel's pointer
    // is merely carried along here and looked at again on the main thread.
    plat::ConcurrentQueue::global(plat::Qos::UserInitiated)->async([client, path, weak, where] {
        ISvnStatusPtr status;
        QString error;
        // An exception must not leave the worker's task; its text ends up in the log like an
        // ordinary error.
        try {
            status = client->statusForPath(path, &error);
        } catch (const std::exception& e) {
            error = QString::fromUtf8(e.what());
        }
        // Windows may only be made on the main thread, so the answer goes back there.
        MivExec::runOnMainThreadAsync([status, error, weak, where] {
            // Time has passed since the command was chosen: the plug-in or the panel may be gone,
            // or another command may have taken the client. Each is tested again before a window
            // is made.
            const auto self = weak.lock();
            if (!status)
                MIV_LOG_DEBUG(QStringLiteral("SVN: no status for the log: %1").arg(error));
            // An unversioned item has a record but no history.
            if (!self || !where || !status || !status->isManaged() || self->clientBusy())
                return;
            // The panel owns the browser while it is open; its end lets go of it.
            auto* logs = new MivSvnLogsWindowController(status, false, where.data());
            self->m_logs = logs;
            // Guards against the panel deleting its child, the browser, before the end handler
            // runs.
            QPointer<MivSvnLogsWindowController> guard(logs);
            logs->showModalForManager(self->m_manager, where->panelView()->window(), [guard, weak](int) {
                // Another browser may have been opened since; only the entry for this one is
                // cleared.
                if (const auto plugin = weak.lock(); plugin && plugin->m_logs == guard)
                    plugin->m_logs = nullptr;
                if (guard)
                    guard->deleteLater();
            });
        });
    });
}

void MivSvnPlugin::svnUpdate(MivFilesViewController& panel)
{
    // The paths are fixed when the sheet opens, so a selection changed later does not alter what
    // gets updated.
    QStringList paths;
    for (const MivFileDataPtr& item : MivVcsPanelSupport::selection(panel))
        paths.append(item->pathKey());
    if (paths.isEmpty() || clientBusy())
        return;
    auto* sheet = new MivSvnUpdateParamsWindowController(&panel);
    // The sheet takes one path for its log, so with several selected items the first one stands
    // for them all.
    sheet->setLogSource(m_manager, paths.constFirst());
    const std::weak_ptr<MivSvnPlugin> weak = weak_from_this();
    QPointer<MivSvnUpdateParamsWindowController> guard(sheet);
    // If the sheet was destroyed together with the panel, its settings are lost and no update
    // runs.
    sheet->showModalSheetForWindow(panel.panelView()->window(), [guard, weak, paths](int response) {
        if (!guard)
            return;
        const SheetParams params = SheetParams::of(*guard);
        // Deleted later and not at once, because the sheet may still be in the middle of calling
        // this handler. The settings had to be copied before.
        guard->deleteLater();
        const auto self = weak.lock();
        // kResponseStop is the answer that goes ahead; with any other one the sheet just closes.
        if (response != MivModalWindowController::kResponseStop || !self)
            return;
        MIV_LOG_DEBUG(
            QStringLiteral("SVN update: %1 to revision %2").arg(paths.join(QStringLiteral(", "))).arg(params.revision));
        self->runReportingOnPaths(
            paths,
            [paths, params](const MivSvnDataManager& manager, MivSvnActionState&) {
                const auto client = manager.svnClient();
                // The setter returns the former value, which the guard puts back on every way out,
                // the early return on a failure included. Otherwise one update's choice would leak
                // into later commands on the same client.
                const bool old = client && client->setLastCommitProperty(params.lastCommitDate);
                const auto restored = qScopeGuard([&] {
                    if (client)
                        client->setLastCommitProperty(old);
                });
                // The first failure ends the update.
                for (const QString& path : paths) {
                    // If the second of three paths fails, the first stays updated and the third is
                    // not tried.
                    const plat::Error error = manager.update(path, params.externals, params.depth, params.revision);
                    if (!error.isNull())
                        return error;
                }
                return plat::Error();
            },
            true);
    });
}

void MivSvnPlugin::svnCheckout(MivFilesViewController& panel)
{
    const MivFileDataPtr focused = panel.selectedFile();
    if (!focused || focused->isUpFolderData() || clientBusy())
        return;
    const QString path = focused->pathKey();
    auto* sheet = new MivSvnCheckoutWindowController(&panel);
    // Unlike for an update, no path goes along: the sheet itself supplies the address to check
    // out.
    sheet->setLogSource(m_manager);
    const std::weak_ptr<MivSvnPlugin> weak = weak_from_this();
    QPointer<MivSvnCheckoutWindowController> guard(sheet);
    sheet->showModalSheetForWindow(panel.panelView()->window(), [guard, weak, path](int response) {
        if (!guard)
            return;
        const SheetParams params = SheetParams::of(*guard);
        // Fully encoded, so that special characters stay escaped on their way to the client: a
        // space goes out as %20.
        const QString url = guard->url().toString(QUrl::FullyEncoded);
        guard->deleteLater();
        const auto self = weak.lock();
        if (response != MivModalWindowController::kResponseStop || !self)
            return;
        MIV_LOG_DEBUG(QStringLiteral("SVN checkout of %1 into %2").arg(url, path));
        // The checkout goes into the focused folder; a working copy there
        // already is left as it is.
        self->runReportingOnPaths(
            {path},
            [path, url, params](const MivSvnDataManager& manager, MivSvnActionState&) {
                const auto client = manager.svnClient();
                // Same borrowing of the client's setting as in svnUpdate: the old value returns
                // when the call ends.
                const bool old = client && client->setLastCommitProperty(params.lastCommitDate);
                const auto restored = qScopeGuard([&] {
                    if (client)
                        client->setLastCommitProperty(old);
                });
                // The checkout is finished before the guard above runs, so the setting holds for
                // its whole length.
                return manager.checkout(path, url, params.externals, params.depth, params.revision);
            },
            true);
    });
}

MivSvnActionWindowController* MivSvnPlugin::startProgress()
{
    // A finished window is replaced; one that is still on screen is only let go of here, and its
    // own end handler deals with it.
    if (m_controller && !m_controllerRunning)
        m_controller->deleteLater();
    m_controller = new MivSvnActionWindowController(m_manager);
    // Set before the worker starts, so clientBusy answers true from this moment on and not only
    // once the call is under way.
    if (const auto client = m_manager->svnClient())
        client->setDelegate(m_controller->state());
    return m_controller;
}

void MivSvnPlugin::runOnPaths(const QStringList& paths, std::function<plat::Error(const MivSvnDataManager&)> call,
                              bool refresh)
{
    // Only drops the state argument, for calls that add no rows themselves.
    runReportingOnPaths(
        paths, [call = std::move(call)](const MivSvnDataManager& manager, MivSvnActionState&) { return call(manager); },
        refresh);
}

void MivSvnPlugin::runReportingOnPaths(const QStringList& paths, ReportingCall call, bool refresh)
{
    MIV_LOG_DEBUG(QStringLiteral("SVN command on paths: %1").arg(paths.join(QStringLiteral(", "))));
    MivSvnActionWindowController* progress = startProgress();
    // Set after startProgress, which still needs the flag's old value to decide whether the
    // previous window may be deleted.
    m_controllerRunning = true;
    const std::weak_ptr<MivSvnPlugin> weak = weak_from_this();
    // Just an address to tell the sender by; it is not dereferenced here, so it may outlive the
    // plug-in.
    const void* sender = this;
    MivVcsPanelSupport::runWithProgress(
        progress,
        [manager = m_manager, call = std::move(call)](MivSvnActionState& state) {
            // Runs on the worker however the call ends, by a return or an exception. If the
            // delegate stayed set, clientBusy would go on answering true and log, update and
            // checkout would not start again.
            const auto released = qScopeGuard([&manager] {
                if (const auto client = manager->svnClient())
                    client->setDelegate(nullptr);
            });
            return call(*manager, state);
        },
        // Kept for the plug-in until the next command.
        [weak, window = QPointer<MivSvnActionWindowController>(progress)] {
            // True means the plug-in keeps the window, false that the plug-in is gone or a later
            // command has taken its place. In the latter case the flag is left alone, as it then
            // speaks of the newer window.
            const auto self = weak.lock();
            if (!self || self->m_controller != window)
                return false;
            self->m_controllerRunning = false;
            return true;
        },
        [paths, sender, refresh] {
            if (refresh)
                MivVcsPanelSupport::finishOperationForPaths(paths, sender);
        });
}
