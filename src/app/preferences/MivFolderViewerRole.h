#pragma once

#include <QString>

// Whether this program opens folders for the desktop: the default
// application of "inode/directory", read and set through xdg-mime (its
// answers and our arguments are plain arguments, never shell text). Turning
// the role on remembers the handler it replaces; turning it off gives that
// one back and changes nothing else. Each call starts xdg-mime and waits
// for it: call off the GUI thread.
class MivFolderViewerRole
{
public:
    // The desktop entry the program installs.
    static const QString kDesktopEntry;

    // The desktop entry that opens folders now; empty when none or when
    // xdg-mime cannot be run.
    static QString currentHandler();
    static bool isOurs() { return currentHandler() == kDesktopEntry; }

    // Makes this program the folder handler; answers the handler to
    // remember (the one before, or `remembered` when the program already
    // was the handler).
    static QString enable(const QString& remembered);
    // Gives the folder role back to the remembered handler when the program
    // holds it; without one remembered, nothing is changed.
    static void disable(const QString& remembered);

    // The xdg-mime to run; empty for the one along PATH. Tests put a
    // recording stand-in here (changing PATH would race the workers).
    static void setProgram(const QString& path);

private:
    static bool setHandler(const QString& desktopEntry);
};
