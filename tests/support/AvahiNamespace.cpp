/*
 * Builds a private network with its own system bus and Avahi daemon, and takes it down again.
 * start() creates the object and runs setUp(), whose steps build on each other: checks, service
 * files, namespace, veth pair, bus, daemon, publishers. Programs get inside by having wrapper()
 * put before their command. The daemon and the publishers write logs in the fixture's folder, and
 * the waits poll those files for the lines that mean success. Members record what exists as soon
 * as it does, so the destructor can also undo a setup that stopped halfway.
 */
#include "support/AvahiNamespace.h"

#include "support/TestEnvironment.h"

#include "support/TestServerTools.h"

#include <QDir>
#include <QFile>

#include <atomic>
#include <chrono>
#include <csignal>
#include <thread>

#include <unistd.h>

namespace mivtest {

namespace {

// The order of the paths is the order of preference. An empty string means that none of them is an
// executable file.
QString firstExecutable(std::initializer_list<const char*> paths)
{
    for (const char* path : paths) {
        if (plat::Process::isExecutableFile(QString::fromLatin1(path)))
            return QString::fromLatin1(path);
    }
    return QString();
}

bool writeFile(const QString& path, const QByteArray& data)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(data) == data.size();
}

// Keeps an ampersand, a quote or an angle bracket in a service's name or a path from being read as
// XML.
QByteArray xmlText(const QString& text) { return text.toHtmlEscaped().toUtf8(); }

// The system bus's own configuration, listening in the folder, run by
// whoever starts it, starting no services.
QByteArray busConfiguration(const QString& socket, const QString& pidFile)
{
    QFile file(QStringLiteral("/usr/share/dbus-1/system.conf"));
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    QByteArray text = file.readAll();
    // Swaps exact text only: where the system's file words a line differently, that line stays as
    // it is and nothing is reported.
    const auto replace = [&text](const QByteArray& from, const QByteArray& to) { text.replace(from, to); };
    replace("<user>messagebus</user>", "");
    replace("<syslog/>", "");
    replace("<standard_system_servicedirs/>", "");
    replace("<servicehelper>/usr/lib/dbus-1.0/dbus-daemon-launch-helper</servicehelper>", "");
    replace("<pidfile>/run/dbus/pid</pidfile>", "<pidfile>" + xmlText(pidFile) + "</pidfile>");
    replace("<listen>unix:path=/run/dbus/system_bus_socket</listen>",
            "<listen>unix:path=" + xmlText(socket) + "</listen>");
    // Relative to the configuration's folder in the original.
    replace("<includedir>system.d</includedir>", "<includedir>/usr/share/dbus-1/system.d</includedir>");
    return text;
}

QByteArray serviceFile(const AvahiNamespace::Service& service)
{
    QByteArray text = "<?xml version=\"1.0\" standalone='no'?>\n"
                      "<!DOCTYPE service-group SYSTEM \"avahi-service.dtd\">\n<service-group>\n  <name>"
                      + xmlText(service.name) + "</name>\n  <service>\n    <type>" + xmlText(service.type)
                      + "</type>\n    <port>" + QByteArray::number(service.port) + "</port>\n";
    for (const QString& record : service.txt)
        text += "    <txt-record>" + xmlText(record) + "</txt-record>\n";
    return text + "  </service>\n</service-group>\n";
}

// Numbers the fixtures of one process, while the pid keeps processes apart: in process 812 the
// names are mivo-dnssd-812-0, then mivo-dnssd-812-1.
std::atomic<int> g_count = 0;

} // namespace

std::unique_ptr<AvahiNamespace> AvahiNamespace::start(const QString& folder, const QList<Service>& services,
                                                      QString* why, const QList<Service>& announced)
{
    // The constructor is private, so std::make_unique could not call it.
    std::unique_ptr<AvahiNamespace> fixture(new AvahiNamespace());
    fixture->m_name = QStringLiteral("mivo-dnssd-%1-%2").arg(::getpid()).arg(g_count++);
    // A folder of its own: a file of an earlier fixture (a log that says the
    // daemon is up) would mislead this one.
    fixture->m_folder = folder + u'/' + fixture->m_name;
    if (!fixture->setUp(services, announced, why))
        return nullptr;
    return fixture;
}

bool AvahiNamespace::setUp(const QList<Service>& services, const QList<Service>& announced, QString* why)
{
    m_ip = firstExecutable({"/usr/sbin/ip", "/sbin/ip", "/usr/bin/ip", "/bin/ip"});
    if (m_ip.isEmpty()) {
        *why = QStringLiteral("no ip command (iproute2)");
        return false;
    }
    for (const char* program :
         {"/usr/sbin/avahi-daemon", "/usr/bin/avahi-publish", "/usr/bin/dbus-daemon", "/usr/bin/unshare"}) {
        if (!plat::Process::isExecutableFile(QString::fromLatin1(program))) {
            *why = QStringLiteral("%1 is not installed").arg(QString::fromLatin1(program));
            return false;
        }
    }
    if (::geteuid() != 0) {
        *why = QStringLiteral("making a network namespace needs root");
        return false;
    }
    QDir().mkpath(m_folder + QStringLiteral("/run"));
    QDir().mkpath(m_folder + QStringLiteral("/services"));
    // The files are numbered, not named after the service, whose name may hold a slash or occur
    // twice.
    for (int i = 0; i < services.size(); ++i) {
        if (!writeFile(m_folder + QStringLiteral("/services/%1.service").arg(i), serviceFile(services[i]))) {
            *why = QStringLiteral("cannot write the service files in ") + m_folder;
            return false;
        }
    }

    m_outerNamespace = networkNamespace("self");
    if (m_outerNamespace.isEmpty()) {
        *why = QStringLiteral("cannot read this process's network namespace");
        return false;
    }
    if (!runTool(m_ip, {QStringLiteral("netns"), QStringLiteral("add"), m_name}, why))
        return false;
    // Set only once the namespace exists, so the destructor never deletes one that was not made.
    // The clean-up is registered right after it, which leaves little time for a kill to strand the
    // namespace.
    m_namespaceMade = true;
    m_cleanUps << mivtest::TestEnvironment::cleanUpIfKilled({m_ip, QStringLiteral("netns"), QStringLiteral("del"), m_name});
    // The order matters: the pair must exist before its ends get addresses. Both ends stay in this
    // namespace, so what leaves veth0 arrives at veth1 and goes no further. Both must be up, as a
    // veth end has no carrier while its peer is down, and a new namespace starts with lo down too.
    const QList<QStringList> network = {
        {QStringLiteral("link"), QStringLiteral("add"), QStringLiteral("veth0"), QStringLiteral("type"),
         QStringLiteral("veth"), QStringLiteral("peer"), QStringLiteral("name"), QStringLiteral("veth1")},
        {QStringLiteral("addr"), QStringLiteral("add"), QString::fromLatin1(kAddress) + QStringLiteral("/24"),
         QStringLiteral("dev"), QStringLiteral("veth0")},
        {QStringLiteral("addr"), QStringLiteral("add"), QStringLiteral("169.254.62.2/24"), QStringLiteral("dev"),
         QStringLiteral("veth1")},
        {QStringLiteral("link"), QStringLiteral("set"), QStringLiteral("lo"), QStringLiteral("up")},
        {QStringLiteral("link"), QStringLiteral("set"), QStringLiteral("veth0"), QStringLiteral("up")},
        {QStringLiteral("link"), QStringLiteral("set"), QStringLiteral("veth1"), QStringLiteral("up")},
    };
    // With -n, ip works in the named namespace; without it the pair would be made on the machine's
    // own network.
    for (const QStringList& step : network) {
        if (!runTool(m_ip, QStringList{QStringLiteral("-n"), m_name} + step, why))
            return false;
    }

    const QString busConfig = m_folder + QStringLiteral("/system.conf");
    // The socket's path must be the one environment() hands out, or programs inside will not find
    // this bus.
    const QByteArray config =
        busConfiguration(m_folder + QStringLiteral("/system_bus_socket"), m_folder + QStringLiteral("/bus.pid"));
    if (config.isEmpty() || !writeFile(busConfig, config)) {
        *why = QStringLiteral("cannot make a bus configuration from /usr/share/dbus-1/system.conf");
        return false;
    }
    {
        // With --fork the started command ends and the bus runs on by itself, so no Process object
        // stands for it and the pid it prints is the only handle on it.
        plat::Process bus(m_ip, {QStringLiteral("netns"), QStringLiteral("exec"), m_name,
                                 QStringLiteral("/usr/bin/dbus-daemon"), QStringLiteral("--config-file=") + busConfig,
                                 QStringLiteral("--fork"), QStringLiteral("--print-pid=1")});
        bus.setOutputMode(plat::Process::OutputMode::Combined);
        if (!bus.start()) {
            *why = QStringLiteral("dbus-daemon did not start");
            return false;
        }
        const QByteArray output = bus.readAllOutput();
        bus.waitForExit();
        // Errors share the output with the pid. "4312" and a line end gives 4312, while any other
        // text gives 0 and is passed on as the reason.
        m_busPid = output.trimmed().toInt();
        if (m_busPid > 0)
            m_cleanUps << mivtest::TestEnvironment::stopIfKilled(m_busPid);
        if (m_busPid <= 0) {
            *why = QStringLiteral("the private system bus did not start: ") + QString::fromLocal8Bit(output);
            return false;
        }
    }

    // avahi-publish reaches the daemon over D-Bus, hence enable-dbus. The publish settings keep
    // the daemon from adding host information and workstation records to the services under test.
    const QString daemonConfig = m_folder + QStringLiteral("/avahi.conf");
    if (!writeFile(daemonConfig, "[server]\nhost-name=mivotest\nuse-ipv4=yes\nuse-ipv6=no\nallow-interfaces=veth0\n"
                                 "enable-dbus=yes\n[wide-area]\nenable-wide-area=no\n"
                                 "[publish]\npublish-hinfo=no\npublish-workstation=no\n")) {
        *why = QStringLiteral("cannot write the daemon's configuration");
        return false;
    }
    // The daemon keeps its pid file and socket in /run/avahi-daemon and
    // reads /etc/avahi/services: both private to it, so a daemon of the
    // machine's own neither stops it nor is disturbed.
    const QString script =
        QStringLiteral("mount --bind \"$1\" /run && mount --bind \"$2\" /etc/avahi/services && "
                       "exec /usr/sbin/avahi-daemon -f \"$3\" --no-drop-root --no-chroot --no-rlimits >\"$4\" 2>&1");
    // The argument "sh" becomes $0, so $1 to $4 are the run folder, the service folder, the
    // configuration and the log. Private propagation keeps the mounts from spreading to the
    // machine. The fixture's folder must not lie under /run, because the first mount would hide
    // the configuration and the log from the steps after it. exec puts the daemon in the shell's
    // place, so m_daemon's state is the daemon's own.
    m_daemon =
        startInside({QStringLiteral("/usr/bin/unshare"), QStringLiteral("--mount"), QStringLiteral("--propagation"),
                     QStringLiteral("private"), QStringLiteral("/bin/sh"), QStringLiteral("-c"), script,
                     QStringLiteral("sh"), m_folder + QStringLiteral("/run"), m_folder + QStringLiteral("/services"),
                     daemonConfig, m_folder + QStringLiteral("/avahi.log")},
                    why);
    if (!m_daemon)
        return false;
    QStringList outputs;
    for (const Service& service : announced) {
        QString output;
        if (!startPublisher(service, &output, why))
            return false;
        outputs << output;
    }
    // Checked before the publishers, so a daemon that failed is reported with its own log and not
    // as a publisher that got no answer.
    if (!waitForLog("Server startup complete", 1, 10)) {
        *why = QStringLiteral("avahi-daemon did not come up: ") + QString::fromLocal8Bit(logText());
        return false;
    }
    // No publisher was added before this setup, so index i means the same service in all three
    // lists.
    for (qsizetype i = 0; i < announced.size(); ++i) {
        if (!waitPublished(announced[i], *m_publishers[i], outputs[i], why))
            return false;
    }
    return true;
}

// Goes against the order of setup: publishers, daemon, bus, then the namespace they ran in.
AvahiNamespace::~AvahiNamespace()
{
    // Signals the whole group, which startInside() made separate from the test's. After five
    // seconds SIGKILL follows, which cannot be ignored, so the last wait has no deadline.
    const auto end = [](plat::Process& process) {
        process.signalGroup(SIGTERM);
        if (!process.waitForExit(plat::WaitClock::now() + std::chrono::seconds(5))) {
            process.signalGroup(SIGKILL);
            process.waitForExit();
        }
    };
    for (const auto& publisher : std::as_const(m_publishers))
        end(*publisher);
    if (m_daemon)
        end(*m_daemon);
    // The check matters: kill() with pid 0 would signal the test's own process group, and a
    // negative pid would address other groups.
    if (m_busPid > 0)
        ::kill(m_busPid, SIGTERM);
    if (m_namespaceMade) {
        QString ignored;
        runTool(m_ip, {QStringLiteral("netns"), QStringLiteral("del"), m_name}, &ignored);
    }
    // Withdrawn last, so a kill during the steps above still gets the rest undone. Left
    // registered, a clean-up could later hit a stranger that was given the same pid.
    for (const QString& cleanUp : std::as_const(m_cleanUps))
        mivtest::TestEnvironment::withdrawCleanUp(cleanUp);
}

QString AvahiNamespace::networkNamespace(const char* process)
{
    // The link's target carries the inode number of the process's network namespace. It is empty
    // when the link cannot be read.
    return QFile::symLinkTarget(QStringLiteral("/proc/%1/ns/net").arg(QString::fromLatin1(process)));
}

bool AvahiNamespace::insideOwnNamespace()
{
    const QString own = networkNamespace("self");
    // The fixture names the namespace it started from; without it, init's.
    QString machine = qEnvironmentVariable(kOuterVariable);
    if (machine.isEmpty())
        machine = networkNamespace("1");
    // An empty value means the namespace is unknown, and the answer is then false.
    return !own.isEmpty() && !machine.isEmpty() && own != machine;
}

QStringList AvahiNamespace::environment() const
{
    return {QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS=unix:path=") + m_folder + QStringLiteral("/system_bus_socket"),
            QString::fromLatin1(kOuterVariable) + u'=' + m_outerNamespace};
}

QStringList AvahiNamespace::wrapper() const
{
    // env comes first, so ip inherits the settings and passes them to the command. No shell is
    // involved, and arguments arrive unchanged, blanks included.
    return QStringList{QStringLiteral("/usr/bin/env")} + environment()
           + QStringList{m_ip, QStringLiteral("netns"), QStringLiteral("exec"), m_name};
}

std::unique_ptr<plat::Process> AvahiNamespace::startInside(const QStringList& command, QString* why) const
{
    const QStringList all = wrapper() + command;
    auto process = std::make_unique<plat::Process>(all.first(), all.mid(1));
    // Output is dropped here, so a command whose text is needed must redirect it to a file itself,
    // as the daemon and the publishers do.
    process->setOutputMode(plat::Process::OutputMode::Discard);
    process->setOwnProcessGroup(true);
    // Success speaks for /usr/bin/env, the first program of the chain. A command that cannot run
    // inside shows up later as an early exit, which the waits look for.
    if (!process->start()) {
        *why = command.first() + QStringLiteral(" did not start inside the namespace");
        return nullptr;
    }
    return process;
}

bool AvahiNamespace::publish(const Service& service, QString* why)
{
    QString output;
    const std::shared_ptr<plat::Process> publisher = startPublisher(service, &output, why);
    return publisher && waitPublished(service, *publisher, output, why);
}

std::shared_ptr<plat::Process> AvahiNamespace::startPublisher(const Service& service, QString* output, QString* why)
{
    *output = m_folder + QStringLiteral("/publish-%1.log").arg(m_publishers.size());
    // The shell takes the log's path as $1 and shifts it away, so "$@" holds exactly
    // avahi-publish's arguments and names need no quoting. The log's number is the length of the
    // list: with two publishers running, the third writes publish-2.log.
    QStringList command{QStringLiteral("/bin/sh"),
                        QStringLiteral("-c"),
                        QStringLiteral("out=\"$1\"; shift; exec /usr/bin/avahi-publish \"$@\" >\"$out\" 2>&1"),
                        QStringLiteral("sh"),
                        *output,
                        QStringLiteral("--no-fail"),
                        QStringLiteral("-s"),
                        service.name,
                        service.type,
                        QString::number(service.port)};
    command += service.txt;
    std::unique_ptr<plat::Process> publisher = startInside(command, why);
    if (!publisher)
        return nullptr;
    const std::shared_ptr<plat::Process> running(std::move(publisher));
    // Stored before anyone waits for it, so the destructor also ends a publisher whose service was
    // never taken.
    m_publishers.append(running);
    return running;
}

bool AvahiNamespace::waitPublished(const Service& service, const plat::Process& publisher, const QString& output,
                                   QString* why) const
{
    // Published once the daemon took the name.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
        // Opened and read from the start on each pass, so a line caught half written is found
        // whole on the next. A file that is not there yet counts as empty.
        QFile file(output);
        const QByteArray said = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        if (said.contains("Established under name"))
            return true;
        // A publisher that has ended will write nothing more, so the wait stops at once. The text
        // was looked at first, so success seen on the last read still counts.
        if (!publisher.isRunning() || std::chrono::steady_clock::now() > deadline) {
            *why = QStringLiteral("avahi-publish did not publish %1: %2").arg(service.name, QString::fromLocal8Bit(said));
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

bool AvahiNamespace::waitForLog(const QByteArray& line, int count, int seconds) const
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    // Counts from the start of the log, not from this call: to wait for a second occurrence, pass
    // 2 and not 1.
    while (logText().count(line) < count) {
        if (std::chrono::steady_clock::now() > deadline || (m_daemon && !m_daemon->isRunning()))
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

QByteArray AvahiNamespace::logText() const
{
    // A log the shell has not created yet reads as empty, so callers can poll from the start.
    QFile file(m_folder + QStringLiteral("/avahi.log"));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace mivtest
