#include "support/SshTestServer.h"

#include "platform/Process.h"
#include "support/TestServerTools.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QThread>

#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <iostream>

namespace mivtest {

namespace {

constexpr auto kStartTimeout = std::chrono::seconds(20);
const QString kAccountName = QStringLiteral("mivosshtest");

bool makeKey(const QString& file, const QString& type, const QString& passphrase, QString* why)
{
    QFile::remove(file);
    QFile::remove(file + QStringLiteral(".pub"));
    // One round of the passphrase's key derivation, not 16: the key still
    // opens only with the passphrase, and each unlock in a test took 0.3 s.
    return runTool(QStringLiteral("/usr/bin/ssh-keygen"),
                   {QStringLiteral("-q"), QStringLiteral("-t"), type, QStringLiteral("-N"), passphrase,
                    QStringLiteral("-a"), QStringLiteral("1"), QStringLiteral("-C"), QStringLiteral("test"),
                    QStringLiteral("-f"), file},
                   why);
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

std::unique_ptr<SshTestServer> SshTestServer::start(const QString& folder, const Options& options, QString* why)
{
    if (::geteuid() != 0) {
        *why = QStringLiteral("sshd needs root for its privilege separation");
        return nullptr;
    }
    if (!QFile::exists(QStringLiteral("/usr/sbin/sshd"))) {
        *why = QStringLiteral("/usr/sbin/sshd is not installed (scripts/install-deps)");
        return nullptr;
    }
    std::unique_ptr<SshTestServer> server(new SshTestServer);
    server->m_folder = folder;
    QDir().mkpath(folder);
    ::mkdir("/run/sshd", 0755);
    if (!makeKey(server->clientKey(), QStringLiteral("ed25519"), QString(), why)
        || !makeKey(server->encryptedClientKey(), QStringLiteral("ed25519"), passphrase(), why)
        || !makeKey(server->strangerKey(), QStringLiteral("ed25519"), QString(), why))
        return nullptr;
    QFile keys(folder + QStringLiteral("/authorized_keys"));
    if (!keys.open(QIODevice::WriteOnly | QIODevice::Truncate)
        || keys.write(readFile(server->clientKey() + QStringLiteral(".pub"))
                      + readFile(server->encryptedClientKey() + QStringLiteral(".pub")))
            <= 0) {
        *why = QStringLiteral("cannot write authorized_keys");
        return nullptr;
    }
    keys.close();
    server->m_port = freeLoopbackPort();
    if (!server->launch(options, why))
        return nullptr;
    return server;
}

bool SshTestServer::launch(const Options& options, QString* why)
{
    ++m_generation;
    const bool dsa = options.hostKey == HostKey::DsaOnly;
    QStringList types;
    switch (options.hostKey) {
    case HostKey::Ed25519:
        types = {QStringLiteral("ed25519")};
        break;
    case HostKey::DsaOnly:
        types = {QStringLiteral("dsa")};
        break;
    case HostKey::EcdsaOnly:
        types = {QStringLiteral("ecdsa")};
        break;
    case HostKey::RsaOnly:
        types = {QStringLiteral("rsa")};
        break;
    case HostKey::Ed25519AndEcdsa:
        types = {QStringLiteral("ed25519"), QStringLiteral("ecdsa")};
        break;
    }
    QMap<QString, QString> keys;
    QString hostKeyLines;
    for (const QString& type : types) {
        QString file = options.keepHostKeys ? m_hostKeys.value(type) : QString();
        if (file.isEmpty()) {
            file = m_folder + QStringLiteral("/host_%1_%2").arg(type).arg(m_generation);
            if (!makeKey(file, type, QString(), why))
                return false;
        }
        keys.insert(type, file);
        hostKeyLines += QStringLiteral("HostKey %1\n").arg(file);
    }
    m_hostKeys = keys;
    QString config =
        QStringLiteral("Port %1\nListenAddress 127.0.0.1\n%2PidFile %3/sshd.pid\n"
                       "AuthorizedKeysFile %3/authorized_keys\nPermitRootLogin yes\n"
                       "PasswordAuthentication %4\nKbdInteractiveAuthentication no\nUsePAM no\n"
                       "StrictModes no\nSubsystem sftp internal-sftp%5\nLogLevel VERBOSE\n")
            .arg(m_port)
            .arg(hostKeyLines, m_folder, options.passwordAuthentication ? QStringLiteral("yes") : QStringLiteral("no"),
                 options.sftpUmask.isEmpty() ? QString() : QStringLiteral(" -u ") + options.sftpUmask);
    if (dsa)
        config += QStringLiteral("HostKeyAlgorithms +ssh-dss\n");
    config += options.extraConfig;
    const QString configFile = m_folder + QStringLiteral("/sshd_config");
    QFile file(configFile);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(config.toUtf8()) <= 0) {
        *why = QStringLiteral("cannot write sshd_config");
        return false;
    }
    file.close();
    auto process = std::make_unique<ServerProcess>(
        QStringLiteral("/usr/sbin/sshd"),
        QStringList{QStringLiteral("-D"), QStringLiteral("-e"), QStringLiteral("-E"),
                    m_folder + QStringLiteral("/sshd.log"), QStringLiteral("-f"), configFile});
    process->process().setOutputMode(plat::Process::OutputMode::Discard);
    if (!process->start()) {
        *why = QStringLiteral("/usr/sbin/sshd did not start");
        return false;
    }
    m_pid = process->pid();
    m_process = std::move(process);
    const auto deadline = std::chrono::steady_clock::now() + kStartTimeout;
    while (!loopbackAccepts(m_port)) {
        if (!m_process->isRunning() || std::chrono::steady_clock::now() > deadline) {
            *why = QStringLiteral("sshd did not listen on port %1: %2").arg(m_port).arg(logText());
            return false;
        }
        QThread::msleep(10);
    }
    return true;
}

bool SshTestServer::restart(const Options& options, QString* why)
{
    stop();
    return launch(options, why);
}

void SshTestServer::stop()
{
    // Sessions first: they are found through the listener.
    for (const pid_t child : sessionProcesses())
        ::kill(child, SIGTERM);
    m_process.reset();
    m_pid = -1;
}

SshTestServer::~SshTestServer()
{
    if (::testing::Test::HasFailure())
        std::cerr << "--- sshd log (" << m_folder.toStdString() << "/sshd.log) ---\n" << logText().toStdString() << "\n";
    stop();
}

QList<pid_t> SshTestServer::sessionProcesses() const
{
    QList<pid_t> found;
    if (m_pid <= 0)
        return found;
    // Each connection has a monitor and, below it, the process that talks
    // to the client: every descendant of the listener.
    QList<pid_t> parents{m_pid};
    while (!parents.isEmpty()) {
        const pid_t parent = parents.takeFirst();
        const QByteArray text = readFile(QStringLiteral("/proc/%1/task/%1/children").arg(parent));
        for (const QByteArray& word : text.split(' '))
            if (const int pid = word.trimmed().toInt(); pid > 0) {
                found.append(pid_t(pid));
                parents.append(pid_t(pid));
            }
    }
    return found;
}

QList<QByteArray> SshTestServer::hostPublicKeys() const
{
    QList<QByteArray> keys;
    for (const QString& file : m_hostKeys)
        keys.append(readFile(file + QStringLiteral(".pub")).trimmed());
    return keys;
}

QString SshTestServer::logText() const { return QString::fromUtf8(readFile(m_folder + QStringLiteral("/sshd.log"))); }

QUrl SshTestServer::url(const QString& user, const QString& password) const
{
    QUrl result;
    result.setScheme(QStringLiteral("ssh"));
    result.setUserName(user);
    if (!password.isEmpty())
        result.setPassword(password);
    result.setHost(QStringLiteral("127.0.0.1"));
    result.setPort(m_port);
    result.setPath(QStringLiteral("/"));
    return result;
}

std::unique_ptr<SshTestAccount> SshTestAccount::acquire(QString* why)
{
    if (::geteuid() != 0) {
        *why = QStringLiteral("a throwaway account needs root");
        return nullptr;
    }
    std::unique_ptr<SshTestAccount> account(new SshTestAccount);
    account->m_lockFd = ::open("/tmp/mivo-ssh-test-account.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (account->m_lockFd < 0 || ::flock(account->m_lockFd, LOCK_EX) != 0) {
        *why = QStringLiteral("cannot lock the test account");
        return nullptr;
    }
    account->m_user = kAccountName;
    if (!runTool(QStringLiteral("/usr/bin/id"), {kAccountName}, why)
        && !runTool(QStringLiteral("/usr/sbin/useradd"),
                {QStringLiteral("-r"), QStringLiteral("-M"), QStringLiteral("-s"), QStringLiteral("/bin/sh"), kAccountName}, why))
        return nullptr;
    QString password;
    for (int i = 0; i < 20; ++i)
        password += QLatin1Char("abcdefghijkmnopqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789"[QRandomGenerator::system()->bounded(57)]);
    // The password goes through stdin, never the command line.
    if (!runTool(QStringLiteral("/usr/sbin/chpasswd"), {}, why, (kAccountName + QLatin1Char(':') + password + QLatin1Char('\n')).toUtf8()))
        return nullptr;
    account->m_password = password;
    return account;
}

SshTestAccount::~SshTestAccount()
{
    if (m_lockFd >= 0)
        ::close(m_lockFd);
}

} // namespace mivtest
