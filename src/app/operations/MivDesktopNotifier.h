#pragma once

#include <QDBusConnection>
#include <QString>

// The "operation finished" notice on the desktop: the freedesktop.org
// notification service on the session bus, when one answers; without a
// bus the notice goes nowhere. Sent without waiting for the reply. Any
// thread.
class MivDesktopNotifier
{
public:
    MivDesktopNotifier() = delete;

    static constexpr const char* kService = "org.freedesktop.Notifications";
    static constexpr const char* kPath = "/org/freedesktop/Notifications";
    static constexpr const char* kInterface = "org.freedesktop.Notifications";

    // False when no bus took the notice.
    static bool notify(const QString& title);

    // Tests send over a bus of their own; reset goes back to the session bus.
    static void setConnection(const QDBusConnection& connection);
    static void resetConnection();
};
