#include "support/FtpTestServer.h"

#include "platform/Process.h"
#include "support/TestPaths.h"
#include "support/TestServerTools.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QThread>

#include <unistd.h>

#include <chrono>
#include <iostream>

namespace mivtest {

namespace {

constexpr auto kStartTimeout = std::chrono::seconds(20);

QString serverScript() { return testSourcePath(QStringLiteral("support/servers/ftp_server.py")); }

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// Passive ports apart per process, so servers of parallel test binaries
// rarely meet (both servers fall back to another port when one is taken).
QString passiveRange()
{
    const int first = 40000 + int((::getpid() * 16) % 20000);
    return QStringLiteral("%1-%2").arg(first).arg(first + 15);
}

} // namespace

std::unique_ptr<FtpTestServer> FtpTestServer::startPyftpdlib(const QString& folder, const Options& options, QString* why)
{
    std::unique_ptr<FtpTestServer> server(new FtpTestServer);
    server->m_root = folder + QStringLiteral("/root");
    server->m_logFile = folder + QStringLiteral("/server.log");
    server->m_portFile = folder + QStringLiteral("/server.port");
    server->m_user = options.user;
    server->m_password = options.password;
    QDir().mkpath(server->m_root);
    QStringList arguments{serverScript(),           QStringLiteral("--root"),      server->m_root,
                          QStringLiteral("--log"),  server->m_logFile,             QStringLiteral("--port-file"),
                          server->m_portFile,       QStringLiteral("--passive-ports"), passiveRange()};
    if (options.tls) {
        if (!makeTestCertificates(folder, why))
            return nullptr;
        server->m_caFile = folder + QStringLiteral("/ca.pem");
        arguments << QStringLiteral("--tls") << QStringLiteral("--cert") << folder + QStringLiteral("/server.pem")
                  << QStringLiteral("--key") << folder + QStringLiteral("/server.key");
    }
    if (!options.featReply.isNull()) {
        const QString featFile = folder + QStringLiteral("/feat.reply");
        writeFile(featFile, options.featReply);
        arguments << QStringLiteral("--feat") << featFile;
    }
    if (!options.listing.isNull()) {
        const QString listingFile = folder + QStringLiteral("/listing.reply");
        writeFile(listingFile, options.listing);
        arguments << QStringLiteral("--listing") << listingFile;
    }
    if (!options.mlsd.isNull()) {
        const QString mlsdFile = folder + QStringLiteral("/mlsd.reply");
        writeFile(mlsdFile, options.mlsd);
        arguments << QStringLiteral("--mlsd") << mlsdFile;
    }
    if (options.endlessListing)
        arguments << QStringLiteral("--endless-listing");
    if (options.failFirstList)
        arguments << QStringLiteral("--fail-first-list");
    if (options.breakFirstList)
        arguments << QStringLiteral("--break-first-list");
    if (options.throttleBytesPerSecond > 0)
        arguments << QStringLiteral("--throttle") << QString::number(options.throttleBytesPerSecond);
    if (options.refuseRenameTo)
        arguments << QStringLiteral("--refuse-rnto");
    if (options.refuseRenameOverFile)
        arguments << QStringLiteral("--refuse-rnto-over");
    if (!options.refuseRenameToName.isEmpty())
        arguments << QStringLiteral("--refuse-rnto-name") << options.refuseRenameToName;
    if (options.stallRetrieve)
        arguments << QStringLiteral("--stall-retr");
    if (options.sizeOffset != 0)
        arguments << QStringLiteral("--size-offset") << QString::number(options.sizeOffset);
    if (!options.refuseDelete.isEmpty())
        arguments << QStringLiteral("--refuse-delete") << options.refuseDelete;
    if (!options.fakeDelete.isEmpty())
        arguments << QStringLiteral("--fake-delete") << options.fakeDelete;
    if (options.acceptSrft)
        arguments << QStringLiteral("--srft");
    if (options.loginDelaySeconds > 0)
        arguments << QStringLiteral("--login-delay") << QString::number(options.loginDelaySeconds);
    int replyNumber = 0;
    for (auto reply = options.cwdReplies.cbegin(); reply != options.cwdReplies.cend(); ++reply) {
        const QString replyFile = folder + QStringLiteral("/cwd-%1.reply").arg(++replyNumber);
        writeFile(replyFile, reply.value());
        arguments << QStringLiteral("--cwd-reply") << reply.key() << replyFile;
    }
    server->m_arguments = arguments;
    // The credentials go through stdin, never the command line.
    server->m_input = (options.user + QLatin1Char('\n') + options.password + QLatin1Char('\n')).toUtf8();
    if (!server->startPython(why))
        return nullptr;
    return server;
}

bool FtpTestServer::startPython(QString* why)
{
    QFile::remove(m_portFile);
    auto process = std::make_unique<ServerProcess>(QStringLiteral("/usr/bin/python3"), m_arguments);
    process->process().setInputData(m_input);
    process->process().setOutputMode(plat::Process::OutputMode::Discard);
    if (!process->start()) {
        *why = QStringLiteral("/usr/bin/python3 did not start");
        return false;
    }
    m_process = std::move(process);
    return waitForPort(why);
}

bool FtpTestServer::restart(QString* why)
{
    if (m_arguments.isEmpty() || (m_process && m_process->isRunning())) {
        *why = QStringLiteral("only a pyftpdlib server that was killed starts again");
        return false;
    }
    if (!m_arguments.contains(QStringLiteral("--port")))
        m_arguments << QStringLiteral("--port") << QString::number(m_port);
    return startPython(why);
}

std::unique_ptr<FtpTestServer> FtpTestServer::startVsftpd(const QString& folder, QString* why)
{
    std::unique_ptr<FtpTestServer> server(new FtpTestServer);
    server->m_root = folder + QStringLiteral("/anon");
    server->m_logFile = folder + QStringLiteral("/vsftpd.log");
    const QString empty = folder + QStringLiteral("/empty");
    QDir().mkpath(server->m_root);
    QDir().mkpath(empty);
    // vsftpd refuses a writable anonymous root.
    const auto mode = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup
        | QFile::ReadOther | QFile::ExeOther;
    QFile::setPermissions(server->m_root, mode);
    QFile::setPermissions(empty, mode);
    QFile::setPermissions(folder, mode);
    const quint16 port = freeLoopbackPort();
    const QStringList range = passiveRange().split(QLatin1Char('-'));
    const QString config = QStringLiteral(
                               "listen=YES\nlisten_ipv6=NO\nlisten_address=127.0.0.1\nlisten_port=%1\nbackground=NO\n"
                               "anonymous_enable=YES\nno_anon_password=YES\nanon_root=%2\nlocal_enable=NO\nwrite_enable=NO\n"
                               "pasv_enable=YES\npasv_address=127.0.0.1\npasv_min_port=%3\npasv_max_port=%4\n"
                               "secure_chroot_dir=%5\nxferlog_enable=YES\nlog_ftp_protocol=YES\nvsftpd_log_file=%6\n"
                               "dual_log_enable=YES\nxferlog_file=%6\nsyslog_enable=NO\n")
                               .arg(port)
                               .arg(server->m_root, range.value(0), range.value(1), empty, server->m_logFile);
    const QString configFile = folder + QStringLiteral("/vsftpd.conf");
    writeFile(configFile, config.toUtf8());
    auto process = std::make_unique<ServerProcess>(QStringLiteral("/usr/sbin/vsftpd"), QStringList{configFile});
    process->process().setOutputMode(plat::Process::OutputMode::Discard);
    if (!process->start()) {
        *why = QStringLiteral("/usr/sbin/vsftpd did not start");
        return nullptr;
    }
    server->m_process = std::move(process);
    const auto deadline = std::chrono::steady_clock::now() + kStartTimeout;
    while (!loopbackAccepts(port)) {
        if (!server->m_process->isRunning() || std::chrono::steady_clock::now() > deadline) {
            *why = QStringLiteral("vsftpd did not listen on port %1").arg(port);
            return nullptr;
        }
        QThread::msleep(10);
    }
    server->m_port = port;
    return server;
}

bool FtpTestServer::waitForPort(QString* why)
{
    const ServerProcess* process = m_process.get();
    const auto deadline = std::chrono::steady_clock::now() + kStartTimeout;
    QFile file(m_portFile);
    while (!file.exists()) {
        if (!process->isRunning() || std::chrono::steady_clock::now() > deadline) {
            *why = QStringLiteral("the FTP server reported no port: ") + logText();
            return false;
        }
        QThread::msleep(10);
    }
    if (!file.open(QIODevice::ReadOnly))
        return false;
    m_port = quint16(file.readAll().trimmed().toUInt());
    return m_port != 0;
}

FtpTestServer::~FtpTestServer()
{
    if (::testing::Test::HasFailure())
        std::cerr << "--- FTP server log (" << m_logFile.toStdString() << ") ---\n" << logText().toStdString() << "\n";
    m_process.reset();
}

void FtpTestServer::kill()
{
    if (m_process)
        m_process->kill();
}

int FtpTestServer::countInLog(const QString& command) const
{
    int count = 0;
    for (const QString& line : commandLog()) {
        if (line == command || line.startsWith(command + QLatin1Char(' ')))
            ++count;
    }
    return count;
}

QString FtpTestServer::logText() const
{
    QFile file(m_logFile);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

QStringList FtpTestServer::commandLog() const
{
    // pyftpdlib: "<peer>-[user] <- COMMAND"; vsftpd: "FTP command: Client
    // "<peer>", "COMMAND"".
    QStringList commands;
    for (const QString& line : logText().split(QLatin1Char('\n'))) {
        const qsizetype arrow = line.indexOf(QLatin1String("] <- "));
        if (arrow >= 0) {
            commands << line.mid(arrow + 5);
            continue;
        }
        const qsizetype marker = line.indexOf(QLatin1String("FTP command: Client "));
        if (marker < 0)
            continue;
        const qsizetype open = line.indexOf(QLatin1String(", \""), marker);
        if (open >= 0 && line.endsWith(QLatin1Char('"')))
            commands << line.mid(open + 3, line.size() - open - 4);
    }
    return commands;
}

QUrl FtpTestServer::url(const QString& scheme, const QString& user, const QString& password, const QString& path) const
{
    QUrl result;
    result.setScheme(scheme);
    result.setUserName(user);
    result.setPassword(password);
    result.setHost(QStringLiteral("127.0.0.1"));
    result.setPort(m_port);
    result.setPath(path);
    return result;
}

} // namespace mivtest
