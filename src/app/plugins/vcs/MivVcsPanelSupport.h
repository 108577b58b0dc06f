#pragma once

#include "FileData/MivFileDataTypes.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class MivFilesViewController;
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
};
