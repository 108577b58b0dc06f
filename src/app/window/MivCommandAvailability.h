#pragma once

#include <QString>
#include <QStringList>

// Which of the window's commands this build carries out. A menu item,
// toolbar control or key of a command that is not built is shown disabled
// (a key passes on as if it were unbound), so nothing the user can reach is
// enabled and does nothing. The part that builds a command adds its name to
// the one table behind isBuilt; every control of that command follows.
//
// A command is named as its control names it: a menu item by its action
// ("emptyTrash:"), a toolbar control by its name ("hiddenControl"), the
// window's fields by theirs ("searchField"), a panel key by the control key
// it posts (FilesTableControlKeyHiddenFiles), the in-place name editor as
// "renameInPlace".
class MivCommandAvailability
{
public:
    MivCommandAvailability() = delete;

    static bool isBuilt(const QString& command);
    static bool isBuilt(const char* command) { return isBuilt(QString::fromLatin1(command)); }
    // Every built command, sorted.
    static QStringList builtCommands();
};
