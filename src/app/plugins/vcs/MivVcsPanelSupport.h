#pragma once

#include "FileData/MivFileDataTypes.h"
#include "app/plugins/svn/ISvnStatus.h"
#include "platform/Error.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class MivFilesViewController;
class MivSvnActionState;
class MivSvnActionWindowController;
class QAction;
class QMenu;
class QObject;

// What the Git and Subversion plug-ins share in the panels: when their
// commands are offered, their menu items, and the end of a command.
class MivVcsPanelSupport
{
public:
    MivVcsPanelSupport() = delete;

    // The panel the plug-in was given (as a QObject), or null.
    static MivFilesViewController* panelOf(QObject* object);
    // The panel a menu item of the plug-in names, or null.
    static MivFilesViewController* panelOf(const QAction* sender);
    // The commands are offered when the panel shows a local folder and its
    // selection is not empty and is not the ".." row alone.
    static bool checkMenu(QObject* panel);
    // The local path of the focused item; empty when none.
    static QString focusedPath(const MivFilesViewController& panel);
    // The selected items, without the ".." row.
    static QList<MivFileDataPtr> selection(const MivFilesViewController& panel);

    // An item of the submenu naming the panel. Only a command that is built
    // runs; the others are shown greyed.
    static QAction* addItem(QMenu* submenu, const QString& title, const QString& command, MivFilesViewController* panel,
                            std::function<void(QAction*)> perform);

    // After a command: the items of the paths are read again and the active
    // panel reloads.
    static void finishOperationForPaths(const QStringList& paths, const void* sender);

    // The commands that let the user tick what they act on. collect lists
    // the candidates on a worker (asking the working copy takes time);
    // listed then gets their number on the GUI thread. With candidates the
    // file selection dialog opens as a sheet over the panel's window; after
    // OK with at least one row ticked, chosen gets the ticked records and
    // the message on the GUI thread. A panel gone meanwhile ends it.
    using Collect = std::function<QList<ISvnStatusPtr>()>;
    using Chosen = std::function<void(const QList<ISvnStatusPtr>& ticked, const QString& message)>;
    static void selectThenRun(MivFilesViewController* panel, Collect collect, quint64 options, bool forGit,
                              std::function<void(int candidates)> listed, Chosen chosen);

    // Runs work on a worker while the progress window shows (modal, ended
    // by OK once the work is over). The work reports rows to the state; an
    // error it answers, or an exception, becomes a red "Error" row. The
    // window deletes itself when closed unless keep answers true; ended
    // then runs on the GUI thread.
    using Work = std::function<plat::Error(MivSvnActionState& state)>;
    static void runWithProgress(MivSvnActionWindowController* progress, Work work, std::function<bool()> keep,
                                std::function<void()> ended);
};
