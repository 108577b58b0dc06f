#include "app/plugins/MivGitPlugin.h"

#include "FileData/Local/MivOsxFileData.h"
#include "app/panel/MivFilesViewController.h"
#include "app/plugins/git/MivGitDataManager.h"
#include "app/plugins/vcs/MivFolderStatusCache.h"
#include "app/plugins/vcs/MivVcsPanelSupport.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMenu>

namespace {

QString tr(const char* text) { return QCoreApplication::translate("MivGitPlugin", text); }

} // namespace

MivGitPlugin::MivGitPlugin()
    : m_manager(std::make_shared<MivGitDataManager>())
    , m_statuses(MivFolderStatusCache::create(
          [manager = m_manager](const QString& folder) {
              MivFolderStatusCache::Answer answer;
              answer.kinds = manager->fileStatusesInFolder(folder, nullptr);
              answer.managed = !answer.kinds.isEmpty() || manager->isPathManaged(folder);
              return answer;
          },
          [manager = m_manager](const QString& path) { return manager->fileStatusForPath(path, nullptr); },
          [](const QString& path) { return QFileInfo::exists(path + QStringLiteral("/.git")); }))
{
    m_statuses->watchChanges();
}

MivGitPlugin::~MivGitPlugin() = default;

MivIconDescriptorPtr MivGitPlugin::convertIcon(const MivIconDescriptorPtr& icon, const MivFileDataPtr& forData)
{
    const auto* local = dynamic_cast<const MivOsxFileData*>(forData.get());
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
    MivVcsPanelSupport::addItem(submenu, tr("Add"), QStringLiteral("gitAddFiles:"), panel, [](QAction*) {});
    submenu->addSeparator();
}
