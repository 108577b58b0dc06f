/*
 * Shows Git states as icon badges and offers an "Add" command in a panel's context menu. Badges
 * come from a folder status cache that puts its questions to the Git manager. The command runs in
 * stages: the menu action collects the selected paths, the manager lists what can be added below
 * them, the user ticks records, and those are added one by one under a progress window. Callbacks
 * hold the plug-in weakly and the manager strongly, so a stage still running does not depend on
 * the plug-in's lifetime.
 */
#include "app/plugins/MivGitPlugin.h"

#include "FileData/Local/MivLocalFileData.h"
#include "app/panel/MivFilesViewController.h"
#include "app/plugins/git/MivGitDataManager.h"
#include "app/plugins/svn/MivSvnNotificationRecord.h"
#include "app/plugins/svn/MivSvnOutputLines.h"
#include "app/plugins/vcs/MivFolderStatusCache.h"
#include "app/plugins/vcs/MivSvnActionState.h"
#include "app/plugins/vcs/MivSvnActionWindowController.h"
#include "app/plugins/vcs/MivVcsPanelSupport.h"
#include "platform/Log.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMenu>

namespace {

QString tr(const char* text) { return QCoreApplication::translate("MivGitPlugin", text); }

} // namespace

// The callbacks copy the manager pointer instead of capturing this. That copy needs m_manager to
// be initialised before m_statuses, which the declaration order in the class decides. The last
// callback accepts a ".git" file as well as a folder, as linked worktrees have one.
MivGitPlugin::MivGitPlugin()
    : m_manager(std::make_shared<MivGitDataManager>())
    , m_statuses(MivFolderStatusCache::create(
          [manager = m_manager](const QString& folder) {
              MivFolderStatusCache::Answer answer;
              answer.kinds = manager->fileStatusesInFolder(folder, nullptr);
              // No statuses does not mean no repository, so an empty answer is followed by a
              // direct question; with statuses present the second call is skipped.
              answer.managed = !answer.kinds.isEmpty() || manager->isPathManaged(folder);
              return answer;
          },
          [manager = m_manager](const QString& path) { return manager->fileStatusForPath(path, nullptr); },
          [](const QString& path) { return QFileInfo::exists(path + QStringLiteral("/.git")); }))
{
    m_statuses->watchChanges();
}

MivGitPlugin::~MivGitPlugin()
{
    // A window on screen stays until the user closes it.
    if (m_controller && !m_controllerRunning)
        m_controller->deleteLater();
}

MivSvnActionWindowController* MivGitPlugin::controller() const { return m_controller.data(); }

MivIconDescriptorPtr MivGitPlugin::convertIcon(const MivIconDescriptorPtr& icon, const MivFileDataPtr& forData)
{
    // Being a MivLocalFileData is not enough: one that reports remote() is turned away too.
    const auto* local = dynamic_cast<const MivLocalFileData*>(forData.get());
    if (!icon || !local || local->remote())
        return nullptr;
    return m_badges.badged(icon, m_statuses->kindForPath(local->pathKey()));
}

void MivGitPlugin::folderWillRefresh(const QString& folderPath) { m_statuses->forgetFolder(folderPath); }

bool MivGitPlugin::checkMenu(QObject* panel) const { return MivVcsPanelSupport::checkMenu(panel); }

bool MivGitPlugin::gitPathManaged(const QString& path) const
{
    return !path.isEmpty() && m_manager->isPathManaged(path);
}

void MivGitPlugin::installContextMenu(QObject* menuObject, QObject* target)
{
    auto* menu = qobject_cast<QMenu*>(menuObject);
    MivFilesViewController* panel = MivVcsPanelSupport::panelOf(target);
    if (!menu || !panel || !checkMenu(panel))
        return;
    auto* submenu = new QMenu(tr("GIT"), menu);
    menu->addMenu(submenu);
    // Needs the plug-in to be owned by a shared_ptr; otherwise the weak pointer is empty and the
    // menu entry does nothing.
    const std::weak_ptr<MivGitPlugin> weak = weak_from_this();
    MivVcsPanelSupport::addItem(submenu, tr("Add"), QStringLiteral("gitAddFiles:"), panel, [weak](QAction* sender) {
        if (const auto self = weak.lock())
            self->gitAddFiles(sender);
    });
    submenu->addSeparator();
}

void MivGitPlugin::gitAddFiles(QAction* sender)
{
    MivFilesViewController* panel = MivVcsPanelSupport::panelOf(sender);
    if (!panel)
        return;
    // The paths are copied out now, so the listing below works on plain strings and needs neither
    // the panel nor its selection.
    QStringList roots;
    for (const MivFileDataPtr& item : MivVcsPanelSupport::selection(*panel))
        roots.append(item->sourcePath());
    if (roots.isEmpty())
        return;
    const std::weak_ptr<MivGitPlugin> weak = weak_from_this();
    MivVcsPanelSupport::selectThenRun(
        panel,
        [manager = m_manager, roots] {
            // An item outside a repository adds nothing.
            QList<ISvnStatusPtr> records;
            for (const QString& root : roots) {
                // Without an error object the reason for a failed root is dropped, and the
                // remaining roots are still listed.
                if (const auto found = manager->selectFilesToAddInPath(root, nullptr)) {
                    for (const auto& record : *found)
                        records.append(record);
                }
            }
            return records;
        },
        0, true,
        [weak](int) {
            if (const auto self = weak.lock())
                ++self->m_selectionsListed;
        },
        [weak](const QList<ISvnStatusPtr>& ticked, const QString&) {
            if (const auto self = weak.lock())
                self->addGitFilesUsingSelection(ticked);
        });
}

void MivGitPlugin::addGitFilesUsingSelection(const QList<ISvnStatusPtr>& selection)
{
    QList<std::shared_ptr<MivGitStatus>> records;
    QStringList paths;
    for (const ISvnStatusPtr& record : selection) {
        if (auto status = std::dynamic_pointer_cast<MivGitStatus>(record)) {
            // The path is read before the record is moved away on the next line.
            paths.append(status->path());
            records.append(std::move(status));
        }
    }
    // With nothing usable ticked, no window is opened and the current one is kept.
    if (records.isEmpty())
        return;
    MIV_LOG_DEBUG(QStringLiteral("GIT Paths to add: %1").arg(paths.join(QStringLiteral(", "))));
    // A finished window is replaced. One still running stays on screen, but the plug-in stops
    // tracking it once m_controller points to the new one.
    if (m_controller && !m_controllerRunning)
        m_controller->deleteLater();
    m_controller = MivSvnActionWindowController::initForGit();
    m_controllerRunning = true;
    const std::weak_ptr<MivGitPlugin> weak = weak_from_this();
    // Serves as an identity to pass on; it is not dereferenced here.
    const void* sender = this;
    // The window is shown, so a failure is seen: it ends the add at its
    // file, with libgit2's reason, and the files added before stay added.
    MivVcsPanelSupport::runWithProgress(
        m_controller,
        [manager = m_manager, records](MivSvnActionState& state) {
            // One record per call ties an error to its file. If the second of three fails, one
            // "Added" line has been reported, the error is returned and the third is not tried.
            for (const auto& record : records) {
                plat::Error error;
                if (!manager->addFilesInSelection({record}, &error))
                    return error;
                state.addNotification(std::make_shared<MivSvnNotificationRecord>(
                    MivSvnOutputLines::kAdd, QString(), tr("Added"), record->path(), record->path()));
            }
            MIV_LOG_DEBUG(QStringLiteral("Add GIT paths done: %1").arg(records.size()));
            // An empty error stands for success.
            return plat::Error();
        },
        [weak, window = QPointer<MivSvnActionWindowController>(m_controller)] {
            const auto self = weak.lock();
            // An older window may finish after a newer one was opened. Without this comparison it
            // would clear the running flag of the newer window, which the next add or the
            // destructor would then delete in the middle of its work.
            if (!self || self->m_controller != window)
                return false;
            self->m_controllerRunning = false;
            return true;
        },
        [paths, sender] { MivVcsPanelSupport::finishOperationForPaths(paths, sender); });
}
