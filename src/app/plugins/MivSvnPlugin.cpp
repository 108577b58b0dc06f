#include "app/plugins/MivSvnPlugin.h"

#include "FileData/Local/MivOsxFileData.h"
#include "FileData/MivExec.h"
#include "app/panel/MivFilesViewController.h"
#include "app/plugins/MivSvnDataManager.h"
#include "app/plugins/vcs/MivErrorNotif.h"
#include "app/plugins/vcs/MivFolderStatusCache.h"
#include "app/plugins/vcs/MivSvnActionState.h"
#include "app/plugins/vcs/MivSvnActionWindowController.h"
#include "app/plugins/vcs/MivSvnAuthPrompts.h"
#include "app/plugins/vcs/MivVcsPanelSupport.h"
#include "platform/ConcurrentQueue.h"
#include "platform/Log.h"
#include "platform/Qos.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMenu>

namespace {

QString tr(const char* text) { return QCoreApplication::translate("MivSvnPlugin", text); }

} // namespace

MivSvnPlugin::MivSvnPlugin()
    : MivSvnPlugin(std::make_shared<MivSvnDataManager>())
{
}

MivSvnPlugin::MivSvnPlugin(std::shared_ptr<MivSvnDataManager> manager)
    : m_manager(std::move(manager))
    , m_statuses(MivFolderStatusCache::create(
          [manager = m_manager](const QString& folder) {
              MivFolderStatusCache::Answer answer;
              answer.kinds = manager->textStatusesInFolder(folder);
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

MivSvnPlugin::~MivSvnPlugin()
{
    if (m_controller)
        m_controller->deleteLater();
}

MivIconDescriptorPtr MivSvnPlugin::convertIcon(const MivIconDescriptorPtr& icon, const MivFileDataPtr& forData)
{
    const auto* local = dynamic_cast<const MivOsxFileData*>(forData.get());
    if (!icon || !local || local->remote() || !m_manager->svnClient())
        return nullptr;
    return m_badges.badged(icon, m_statuses->kindForPath(local->pathKey()));
}

void MivSvnPlugin::folderWillRefresh(const QString& folderPath) { m_statuses->forgetFolder(folderPath); }

MivSvnActionWindowController* MivSvnPlugin::controller() const { return m_controller.data(); }

bool MivSvnPlugin::checkMenu(QObject* panel) const { return MivVcsPanelSupport::checkMenu(panel); }

bool MivSvnPlugin::svnPathManaged(const QString& path) const
{
    return !path.isEmpty() && m_manager->isPathManaged(path);
}

void MivSvnPlugin::installContextMenu(QObject* menuObject, QObject* target)
{
    auto* menu = qobject_cast<QMenu*>(menuObject);
    MivFilesViewController* panel = MivVcsPanelSupport::panelOf(target);
    if (!menu || !panel || !checkMenu(panel))
        return;
    const bool managed = svnPathManaged(MivVcsPanelSupport::focusedPath(*panel));
    auto* submenu = new QMenu(tr("SVN"), menu);
    menu->addMenu(submenu);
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

void MivSvnPlugin::performCommand(const QString& method, QAction* sender)
{
    MivFilesViewController* panel = MivVcsPanelSupport::panelOf(sender);
    if (!panel)
        return;
    QStringList paths;
    for (const MivFileDataPtr& item : MivVcsPanelSupport::selection(*panel))
        paths.append(item->pathKey());
    if (paths.isEmpty())
        return;
    if (method == QLatin1String("svnUnlock:") || method == QLatin1String("svnReleaseLock:"))
        runOnPaths(paths, [paths](const MivSvnDataManager& manager) { return manager.unlockFilesInPath(paths); });
    else if (method == QLatin1String("svnDelete:"))
        runOnPaths(paths, [paths](const MivSvnDataManager& manager) { return manager.removeFilesInPath(paths); });
    else if (method == QLatin1String("svnCleanUp:"))
        runOnPaths(paths, [paths](const MivSvnDataManager& manager) { return manager.cleanUpPaths(paths); });
}

void MivSvnPlugin::runOnPaths(const QStringList& paths, std::function<plat::Error(const MivSvnDataManager&)> call)
{
    MIV_LOG_DEBUG(QStringLiteral("SVN command on paths: %1").arg(paths.join(QStringLiteral(", "))));
    if (m_controller)
        m_controller->deleteLater();
    m_controller = new MivSvnActionWindowController(m_manager);
    const std::shared_ptr<MivSvnActionState> state = m_controller->state();
    if (const auto client = m_manager->svnClient())
        client->setDelegate(state);
    // The worker holds the manager, the paths and the progress state itself:
    // the plug-in may be dropped (Subversion switched off) while it runs.
    plat::ConcurrentQueue::global(plat::Qos::Default)->async([manager = m_manager, call = std::move(call), state] {
        plat::Error error;
        try {
            error = call(*manager);
        } catch (const std::exception& e) {
            error = MivSvnDataManager::makeError(QString::fromUtf8(e.what()));
        }
        if (!error.isNull())
            state->addNotification(std::make_shared<MivErrorNotif>(error));
        MIV_LOG_DEBUG(QStringLiteral("SVN command done: %1")
                          .arg(error.isNull() ? QStringLiteral("ok") : error.localizedDescription()));
        if (const auto client = manager->svnClient())
            client->setDelegate(nullptr);
        state->done();
    });
    // Modal until the user closes it with OK, after the worker has ended.
    const void* sender = this;
    m_controller->showModalAsync(nullptr,
                                 [paths, sender](int) { MivVcsPanelSupport::finishOperationForPaths(paths, sender); });
}
