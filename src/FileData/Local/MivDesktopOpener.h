#pragma once

#include <QString>

#include <functional>

// Opens a local file with the application the desktop binds to its type
// (xdg-open), and tells the user when that fails: xdg-open missing, no
// application for the type, or an application that could not open it.
// Never waits: the exit is watched on a worker and the alert shows on the
// GUI thread.
class MivDesktopOpener
{
public:
    MivDesktopOpener() = delete;

    // How long a running xdg-open is watched; one still running then has
    // handed the file to its application (some desktops run it in the
    // foreground until it is closed).
    static constexpr int kWatchSeconds = 10;

    // Any thread. False when xdg-open could not be started (already told).
    static bool open(const QString& path);

    // The program that stands for xdg-open; tests put a script there.
    // Empty: /usr/bin/xdg-open.
    static void setProgram(const QString& program);
    static QString program();

    // Asked on a worker when no application is set for a file's type: a
    // sentence the message adds (another way into the file), or empty. The
    // application sets it; none adds nothing.
    using UnopenedHint = std::function<QString(const QString& path)>;
    static void setUnopenedHint(UnopenedHint hint);
};
