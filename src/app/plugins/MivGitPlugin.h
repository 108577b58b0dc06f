#pragma once

#include "FileData/IMivIconPlugin.h"
#include "FileData/IMivPlugin.h"
#include "app/plugins/vcs/MivStatusBadgeImages.h"

#include <memory>

class MivFolderStatusCache;
class MivGitDataManager;

// The Git integration: badges local items' icons with their Git state and
// offers the "GIT" submenu in the panels.
class MivGitPlugin : public IMivPlugin, public IMivIconPlugin, public std::enable_shared_from_this<MivGitPlugin>
{
public:
    MivGitPlugin();
    ~MivGitPlugin() override;

    void installContextMenu(QObject* menu, QObject* target) override;
    bool checkMenu(QObject* panel) const;
    bool gitPathManaged(const QString& path) const;

    MivIconDescriptorPtr convertIcon(const MivIconDescriptorPtr& icon, const MivFileDataPtr& forData) override;
    void folderWillRefresh(const QString& folderPath) override;

    const std::shared_ptr<MivGitDataManager>& manager() const { return m_manager; }
    MivFolderStatusCache& statuses() const { return *m_statuses; }

private:
    const std::shared_ptr<MivGitDataManager> m_manager;
    const std::shared_ptr<MivFolderStatusCache> m_statuses;
    MivStatusBadgeImages m_badges;
};
