/*
 * Runs a private SMB server and session bus below one folder named after the process id. The
 * constructor checks what the machine offers, then start() makes the folders, configuration and
 * account, launches smbd and the bus, and waits until the port accepts connections. A step that
 * fails leaves its reason in m_why, the same string running() tests for emptiness, and stop() then
 * clears away whatever had been begun. stop() also serves the destructor, so it copes with a
 * server that is half started or already stopped.
 */
#include "support/SambaShareServer.h"

#include "platform/MountTable.h"
#include "platform/Path.h"
#include "platform/RemoveTree.h"
#include "support/TestEnvironment.h"
#include "support/TestServerTools.h"

#include <QDir>
#include <QFile>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <unistd.h>

namespace mivtest {

namespace {

constexpr auto kStartTimeout = std::chrono::seconds(15);

QString missingProgram()
{
    for (const char* program : {"/usr/sbin/smbd", "/usr/bin/smbpasswd", "/usr/libexec/gvfsd", "/usr/libexec/gvfsd-fuse",
                                "/usr/libexec/gvfsd-smb", "/usr/bin/fusermount3", "/usr/bin/dbus-daemon"}) {
        if (!plat::Process::isExecutableFile(QString::fromLatin1(program)))
            return QString::fromLatin1(program);
    }
    // Null means nothing is missing; otherwise the first absent program is named.
    return QString();
}

} // namespace

SambaShareServer::SambaShareServer()
{
    // The checks that return early do so before m_root is set, which leaves stop() nothing to
    // unmount or remove.
    if (::geteuid() != 0) {
        m_why = QStringLiteral("smbd and the GVfs FUSE folder need root here");
        return;
    }
    if (const QString missing = missingProgram(); !missing.isEmpty()) {
        m_why = missing + QStringLiteral(" is missing (scripts/install-deps --with-smb installs Samba and GVfs)");
        return;
    }
    if (::access("/dev/fuse", R_OK | W_OK) != 0) {
        m_why = QStringLiteral("/dev/fuse cannot be opened");
        return;
    }
    m_root = TestEnvironment::root() + QStringLiteral("/samba-") + QString::number(::getpid());
    if (!start()) {
        // Keeps running() from answering true when a step failed without giving a reason.
        if (m_why.isEmpty())
            m_why = QStringLiteral("the share did not start");
        stop();
    }
}

SambaShareServer::~SambaShareServer() { stop(); }

bool SambaShareServer::start()
{
    for (const char* folder : {"samba/private", "samba/lock", "samba/state", "samba/cache", "samba/pid",
                               "samba/ncalrpc", "samba/log", "share", "run"}) {
        if (!QDir().mkpath(m_root + QLatin1Char('/') + QLatin1String(folder))) {
            m_why = QStringLiteral("no folder for the server");
            return false;
        }
    }
    QFile::setPermissions(m_root + QStringLiteral("/samba/private"),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // The XDG base directory specification wants a runtime folder that only its owner can enter.
    QFile::setPermissions(runtimeDir(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    m_port = freeLoopbackPort();
    const QString samba = m_root + QStringLiteral("/samba");
    const QString config = samba + QStringLiteral("/smb.conf");
    // The port fills %1 first, then the two-argument arg() fills %2 and %3 in one pass, so a path
    // that itself holds something like %3 is not expanded again. arg() replaces only numbered
    // markers, which leaves %m in the log file name for Samba to expand.
    const QString text = QStringLiteral(R"([global]
    server role = standalone server
    workgroup = MIVOTEST
    netbios name = MIVOTEST
    smb ports = %1
    interfaces = lo
    bind interfaces only = yes
    disable netbios = yes
    private dir = %2/private
    lock directory = %2/lock
    state directory = %2/state
    cache directory = %2/cache
    pid directory = %2/pid
    ncalrpc dir = %2/ncalrpc
    passdb backend = tdbsam:%2/private/passdb.tdb
    log file = %2/log/log.%m
    load printers = no
    printing = bsd
    printcap name = /dev/null
    disable spoolss = yes
    map to guest = Bad User
[share]
    path = %3
    read only = no
    guest ok = no
    valid users = root
)")
                             .arg(m_port)
                             .arg(samba, shareFolder());
    if (!writeTestFile(config, text.toUtf8())) {
        m_why = QStringLiteral("cannot write smb.conf");
        return false;
    }
    // The password goes on standard input, never on a command line.
    const QByteArray secret = QByteArray(kPassword) + '\n' + QByteArray(kPassword) + '\n';
    // With -s smbpasswd reads the new password and its repetition from standard input, hence the
    // two equal lines. The -c file directs the account to the passdb.tdb below this server's own
    // folder, not the system's.
    if (!runTool(QStringLiteral("/usr/bin/smbpasswd"),
                 {QStringLiteral("-c"), config, QStringLiteral("-s"), QStringLiteral("-a"), QString::fromLatin1(kUser)},
                 &m_why, secret))
        return false;
    // In the foreground smbd stays the process that m_smbd started; if it went into the
    // background, isRunning() below would see it end.
    m_smbd = std::make_unique<ServerProcess>(QStringLiteral("/usr/sbin/smbd"),
                                             QStringList{QStringLiteral("--foreground"),
                                                         QStringLiteral("--no-process-group"),
                                                         QStringLiteral("--configfile=") + config});
    m_smbd->process().setOutputMode(plat::Process::OutputMode::Discard);
    // smbd ends by signalling its whole process group: a group of its own
    // keeps that from reaching the test.
    m_smbd->process().setOwnProcessGroup(true);
    if (!m_smbd->start()) {
        m_why = QStringLiteral("smbd did not start");
        return false;
    }
    // The bus hands its environment to the GVfs daemons it starts: their
    // FUSE folder goes below this runtime folder, and only the SMB
    // back-end matters (no disk, phone or camera monitors).
    plat::Process bus(QStringLiteral("/usr/bin/env"),
                      {QStringLiteral("XDG_RUNTIME_DIR=") + runtimeDir(),
                       QStringLiteral("GVFS_REMOTE_VOLUME_MONITOR_IGNORE=1"), QStringLiteral("/usr/bin/dbus-daemon"),
                       QStringLiteral("--session"), QStringLiteral("--fork"), QStringLiteral("--print-pid=1"),
                       QStringLiteral("--address=") + busAddress()});
    bus.setOutputMode(plat::Process::OutputMode::Combined);
    if (!bus.start()) {
        m_why = QStringLiteral("dbus-daemon did not start");
        return false;
    }
    // With --fork the launched process prints the daemon's pid and exits, so this reads the output
    // to its end before collecting the exit.
    const QByteArray output = bus.readAllOutput();
    bus.waitForExit();
    // Output "4711\n" gives 4711; an error message is no number and gives 0, and its text then
    // goes into m_why.
    m_busPid = output.trimmed().toInt();
    // The forked bus is not the process that the local object started, so this pid is the only
    // hold on it. It is registered as soon as it is known, before any later step can fail.
    if (m_busPid > 0)
        m_busCleanUp = TestEnvironment::stopIfKilled(m_busPid);
    if (m_busPid <= 0) {
        m_why = QStringLiteral("dbus-daemon did not start: ") + QString::fromLocal8Bit(output);
        return false;
    }
    const auto deadline = std::chrono::steady_clock::now() + kStartTimeout;
    while (!loopbackAccepts(m_port)) {
        // A dead smbd ends the wait at once; a live one has 15 seconds, polled with pauses of 20
        // ms.
        if (!m_smbd->isRunning() || std::chrono::steady_clock::now() > deadline) {
            m_why = QStringLiteral("smbd did not listen on port %1").arg(m_port);
            return false;
        }
        QThread::msleep(20);
    }
    return true;
}

void SambaShareServer::stop()
{
    // Passing 0 to kill() would signal the test's own process group, so only a real pid gets
    // through.
    if (m_busPid > 0) {
        ::kill(m_busPid, SIGTERM);
        // Cleared so that a second stop() cannot signal an unrelated process that has since been
        // given the pid.
        m_busPid = 0;
    }
    TestEnvironment::withdrawCleanUp(m_busCleanUp);
    m_busCleanUp.clear();
    // The GVfs daemons end with their bus; a FUSE folder still mounted
    // would keep the test folder from going.
    const QString gvfs = runtimeDir() + QStringLiteral("/gvfs");
    // Up to 50 rounds of 20 ms, about one second. With m_root empty, runtimeDir() would read
    // "/run", the system's own folder, so the loop must not run then.
    for (int attempt = 0; attempt < 50 && !m_root.isEmpty(); ++attempt) {
        // A mount table that cannot be read counts as empty and ends the wait.
        const auto entries = plat::MountTable::read(QStringLiteral("/proc")).value_or(QList<plat::MountEntry>());
        const bool mounted = std::any_of(entries.begin(), entries.end(),
                                         [&](const plat::MountEntry& entry) { return entry.mountPoint == gvfs; });
        if (!mounted)
            break;
        // The daemons get 10 pauses, about 200 ms, to unmount by themselves. Then the folder is
        // detached lazily, once, and the remaining rounds watch for it to leave the table; the
        // tool's own result is not needed.
        if (attempt == 10) {
            QString ignored;
            runTool(QStringLiteral("/usr/bin/fusermount3"), {QStringLiteral("-u"), QStringLiteral("-z"), gvfs},
                    &ignored);
        }
        QThread::msleep(20);
    }
    // smbd goes before its folder is removed, since its state, locks and logs live there.
    m_smbd.reset();
    if (!m_root.isEmpty())
        plat::removeTree(plat::Path::toNative(m_root));
    // An empty root makes a later stop() skip both the mount wait and the removal, as when the
    // destructor follows a failed start.
    m_root.clear();
}

} // namespace mivtest
