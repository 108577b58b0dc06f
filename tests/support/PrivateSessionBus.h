#pragma once

#include "platform/Process.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QString>

#include <csignal>
#include <sys/types.h>

namespace mivtest {

// A private session bus for one test: dbus-daemon on a socket in the test
// folder, stopped at the end. running() is false where no daemon could be
// started; such tests skip.
class PrivateSessionBus
{
public:
    explicit PrivateSessionBus(const QString& name = QStringLiteral("bus"))
    {
        const QString folder = TestEnvironment::root() + QLatin1Char('/') + name;
        QDir().mkpath(folder);
        const QString socket = folder + QStringLiteral("/socket");
        QFile::remove(socket);
        m_address = QStringLiteral("unix:path=") + socket;
        plat::Process daemon(QStringLiteral("/usr/bin/dbus-daemon"),
                             {QStringLiteral("--session"), QStringLiteral("--fork"), QStringLiteral("--print-pid=1"),
                              QStringLiteral("--address=") + m_address});
        daemon.setOutputMode(plat::Process::OutputMode::Combined);
        if (!daemon.start())
            return;
        m_pid = daemon.readAllOutput().trimmed().toInt();
        daemon.waitForExit();
    }
    ~PrivateSessionBus()
    {
        if (m_pid > 0)
            ::kill(m_pid, SIGTERM);
    }
    PrivateSessionBus(const PrivateSessionBus&) = delete;
    PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

    bool running() const { return m_pid > 0; }
    const QString& address() const { return m_address; }

private:
    QString m_address;
    pid_t m_pid = 0;
};

} // namespace mivtest
