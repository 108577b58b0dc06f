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
// folder, stopped at the end, or by the test folder's guard when the run is
// killed (the daemon detaches from the run). running() is false where no daemon could be
// started; such tests skip.
//
// With Services::Installed the bus starts the desktop's installed services
// on demand, as a desktop's session bus does (they end with the bus); with
// Services::None only what the test itself puts on the bus answers.
class PrivateSessionBus
{
public:
    enum class Services { Installed, None };

    explicit PrivateSessionBus(const QString& name = QStringLiteral("bus"), Services services = Services::Installed)
    {
        const QString folder = TestEnvironment::root() + QLatin1Char('/') + name;
        QDir().mkpath(folder);
        const QString socket = folder + QStringLiteral("/socket");
        QFile::remove(socket);
        m_address = QStringLiteral("unix:path=") + socket;
        QString config = QStringLiteral("--session");
        if (services == Services::None) {
            const QString file = folder + QStringLiteral("/session.conf");
            QFile out(file);
            if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
                return;
            out.write("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                      " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                      "<busconfig><type>session</type><listen>unix:tmpdir=/tmp</listen>"
                      "<auth>EXTERNAL</auth><policy context=\"default\"><allow send_destination=\"*\" "
                      "eavesdrop=\"true\"/><allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n");
            out.close();
            config = QStringLiteral("--config-file=") + file;
        }
        plat::Process daemon(QStringLiteral("/usr/bin/dbus-daemon"),
                             {config, QStringLiteral("--fork"), QStringLiteral("--print-pid=1"),
                              QStringLiteral("--address=") + m_address});
        daemon.setOutputMode(plat::Process::OutputMode::Combined);
        if (!daemon.start())
            return;
        m_pid = daemon.readAllOutput().trimmed().toInt();
        daemon.waitForExit();
        if (m_pid > 0)
            m_cleanUp = TestEnvironment::stopIfKilled(m_pid);
    }
    ~PrivateSessionBus()
    {
        if (m_pid > 0)
            ::kill(m_pid, SIGTERM);
        TestEnvironment::withdrawCleanUp(m_cleanUp);
    }
    PrivateSessionBus(const PrivateSessionBus&) = delete;
    PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

    bool running() const { return m_pid > 0; }
    const QString& address() const { return m_address; }

private:
    QString m_address;
    pid_t m_pid = 0;
    QString m_cleanUp;
};

} // namespace mivtest
