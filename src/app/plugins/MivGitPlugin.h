#pragma once

#include "FileData/IMivIconPlugin.h"
#include "FileData/IMivPlugin.h"
#include "app/plugins/vcs/MivStatusBadgeImages.h"

#include <QList>
#include <QPointer>
#include <QStringList>

#include <memory>

class ISvnStatus;
class MivFilesViewController;
class MivFolderStatusCache;
class MivGitDataManager;
class MivSvnActionWindowController;
class QAction;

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

    // "Add": the user ticks the untracked files under the selected items,
    // which are added to the index while the progress window shows.
    void gitAddFiles(QAction* sender);
    void addGitFilesUsingSelection(const QList<std::shared_ptr<ISvnStatus>>& selection);

    const std::shared_ptr<MivGitDataManager>& manager() const { return m_manager; }
    MivFolderStatusCache& statuses() const { return *m_statuses; }
    // The progress window of the last add.
    MivSvnActionWindowController* controller() const;
    // How many times the add's candidates came back (with or without any),
    // on the GUI thread.
    int selectionsListed() const { return m_selectionsListed; }

private:
    const std::shared_ptr<MivGitDataManager> m_manager;
    const std::shared_ptr<MivFolderStatusCache> m_statuses;
    MivStatusBadgeImages m_badges;
    QPointer<MivSvnActionWindowController> m_controller;
    // The progress window is on screen; it deletes itself when closed if
    // the plug-in is gone by then.
    bool m_controllerRunning = false;
    int m_selectionsListed = 0;
};
