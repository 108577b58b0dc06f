#pragma once

#include "FileData/IMivIconPlugin.h"
#include "FileData/IMivPlugin.h"
#include "app/plugins/vcs/MivStatusBadgeImages.h"

#include "platform/Error.h"

#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>

#include <memory>

class MivFilesViewController;
class MivFolderStatusCache;
class MivSvnActionState;
class MivSvnActionWindowController;
class MivSvnDataManager;
class MivSvnLogsWindowController;
class QAction;
class QObject;

// The Subversion integration: badges local items' icons with their
// working-copy status and offers the "SVN" submenu in the panels. Commands
// run their client calls on a worker; the menus, and the end of each
// command, run on the GUI thread.
class MivSvnPlugin : public IMivPlugin, public IMivIconPlugin, public std::enable_shared_from_this<MivSvnPlugin>
{
public:
    MivSvnPlugin();
    // With a manager of the caller's (tests).
    explicit MivSvnPlugin(std::shared_ptr<MivSvnDataManager> manager);
    ~MivSvnPlugin() override;

    MivIconDescriptorPtr convertIcon(const MivIconDescriptorPtr& icon, const MivFileDataPtr& forData) override;
    void folderWillRefresh(const QString& folderPath) override;

    void installContextMenu(QObject* menu, QObject* target) override;

    // Whether the panel's Subversion commands may be offered, and whether a
    // path lies in a working copy.
    virtual bool checkMenu(QObject* panel) const;
    virtual bool svnPathManaged(const QString& path) const;
    // Carries out a command ("svnShowLog:", "svnInfo:", ...) on the panel the
    // sender's data names.
    virtual void performCommand(const QString& method, QAction* sender);

    const std::shared_ptr<MivSvnDataManager>& manager() const { return m_manager; }
    MivFolderStatusCache& statuses() const { return *m_statuses; }
    // The progress window of the command started last.
    MivSvnActionWindowController* controller() const;
    // The log browser opened last, while it is open.
    MivSvnLogsWindowController* logsController() const;
    // How many times a command's candidates came back from the working copy
    // (with or without any), on the GUI thread.
    int selectionsListed() const { return m_selectionsListed; }

private:
    struct SelectionCommand;
    // Lets the user tick the candidates under the selected items, then runs
    // the command on the ticked ones.
    void selectAndRun(MivFilesViewController* panel, const SelectionCommand& command);
    // Update and checkout ask for their parameters in a sheet first; they
    // do not start while another command or the log browser has the client.
    void svnUpdate(MivFilesViewController& panel);
    void svnCheckout(MivFilesViewController& panel);
    bool clientBusy() const;
    // The focused item's log, once its status record came from a worker.
    void showLog(MivFilesViewController& panel);
    // The focused item's info records as rows of a progress window.
    void showInfo(MivFilesViewController& panel);
    // A new progress window for the next command, the client's delegate.
    MivSvnActionWindowController* startProgress();
    // Runs the call on a worker for the paths while the progress window
    // shows; its OK drops the cached items of the paths and reloads the
    // panel when refresh is set.
    void runOnPaths(const QStringList& paths, std::function<plat::Error(const MivSvnDataManager&)> call,
                    bool refresh = true);
    // The same for a call that reports rows of its own.
    using ReportingCall = std::function<plat::Error(const MivSvnDataManager&, MivSvnActionState&)>;
    void runReportingOnPaths(const QStringList& paths, ReportingCall call, bool refresh);

    const std::shared_ptr<MivSvnDataManager> m_manager;
    const std::shared_ptr<MivFolderStatusCache> m_statuses;
    MivStatusBadgeImages m_badges;
    QPointer<MivSvnActionWindowController> m_controller;
    QPointer<MivSvnLogsWindowController> m_logs;
    // The progress window is on screen; it deletes itself when closed if
    // the plug-in is gone by then.
    bool m_controllerRunning = false;
    int m_selectionsListed = 0;
};
