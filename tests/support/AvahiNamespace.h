#pragma once

#include "platform/Process.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <sys/types.h>

namespace mivtest {

// An Avahi daemon on a network of its own, for the discovery tests and
// benchmark: a network namespace holding a veth pair, a private system bus
// (a copy of the system bus configuration listening in the fixture's
// folder) and avahi-daemon on one end of the pair, IPv4 only, its /run
// and its service folder private to it. Programs under test run inside
// through wrapper(). Never in the machine's own namespace: the daemon would
// announce on the machine's network.
//
// Needs the right to make namespaces (root) and avahi-daemon; start() says
// why it cannot run. Everything is stopped by its pid and the namespace
// removed when the fixture goes.
class AvahiNamespace
{
public:
    // A service the daemon publishes from its service folder from the start.
    struct Service
    {
        QString name;
        QString type; // "_smb._tcp"
        quint16 port = 0;
        QStringList txt;
    };

    // The daemon's address, on the end of the pair it serves.
    static constexpr const char* kAddress = "169.254.62.1";

    // Null with the reason in *why when it cannot run here. A new folder
    // inside `folder` holds the bus, the configurations and the logs.
    // `announced` are published as publish() does, answered once the daemon
    // took them: asked for while the daemon starts, they are probed on the
    // network together with its own services rather than a second later.
    static std::unique_ptr<AvahiNamespace> start(const QString& folder, const QList<Service>& services, QString* why,
                                                 const QList<Service>& announced = {});

    ~AvahiNamespace();
    AvahiNamespace(const AvahiNamespace&) = delete;
    AvahiNamespace& operator=(const AvahiNamespace&) = delete;

    // true in a process whose network namespace is not the machine's (the
    // one the fixture started from, as its wrapper tells).
    static bool insideOwnNamespace();

    const QString& name() const { return m_name; }
    // NAME=VALUE settings programs inside need (the private system bus).
    QStringList environment() const;
    // The command that runs its arguments inside, with environment().
    QStringList wrapper() const;

    // Publishes a service with avahi-publish for as long as the fixture
    // lives; answers once the daemon took it.
    bool publish(const Service& service, QString* why);
    // Waits until the daemon has logged the line `count` times.
    bool waitForLog(const QByteArray& line, int count, int seconds) const;
    QByteArray logText() const;

private:
    static constexpr const char* kOuterVariable = "MIVO_OUTER_NETWORK_NAMESPACE";
    static QString networkNamespace(const char* process);
    AvahiNamespace() = default;
    bool setUp(const QList<Service>& services, const QList<Service>& announced, QString* why);
    // avahi-publish, which waits for the daemon if it is not up yet; its
    // output goes to the file *output.
    std::shared_ptr<plat::Process> startPublisher(const Service& service, QString* output, QString* why);
    bool waitPublished(const Service& service, const plat::Process& publisher, const QString& output,
                       QString* why) const;
    std::unique_ptr<plat::Process> startInside(const QStringList& command, QString* why) const;

    QString m_folder;
    QString m_name;
    QString m_ip;
    QString m_outerNamespace;
    bool m_namespaceMade = false;
    pid_t m_busPid = 0;
    // What the test folder's guard undoes if the run is killed.
    QStringList m_cleanUps;
    std::unique_ptr<plat::Process> m_daemon;
    QList<std::shared_ptr<plat::Process>> m_publishers;
};

} // namespace mivtest
