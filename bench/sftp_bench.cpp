// SFTP against an sshd on 127.0.0.1, beside OpenSSH's sftp on the same
// server in the same run. Needs root (sshd).
//
//   sftp_bench connect [count]  count set-ups of a connection (handshake,
//       host key check against known_hosts, key log-in, SFTP channel),
//       beside count runs of `sftp -b /dev/null -i KEY -P PORT` (default
//       100). Aim: at most 1.2 times the sftp figure.
//   sftp_bench ops [count]      count mkdir and count rmdir over one session,
//       beside `sftp -b` running the same commands; sftp's own set-up
//       (`-b /dev/null`) is taken off its figure (default 1,000). Aim: at
//       most 1.0 times the sftp figure: both make one round trip a command.
#include "FileData/IMivFileDataGuiHandler.h"
#include "FileData/MivFileDataHelpers.h"
#include "FileData/NetFileData/MivSshConnection.h"
#include "platform/Log.h"
#include "platform/Path.h"
#include "platform/Process.h"
#include "support/BenchHarness.h"
#include "support/SshTestServer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QStringList>

#include <csignal>
#include <cstdio>
#include <cstring>

namespace {

// Trusts the server's key on the first set-up; later ones find it stored.
class TrustingHandler : public IMivFileDataGuiHandler
{
public:
    std::shared_ptr<MivServiceData> modifyServiceData(const std::shared_ptr<MivServiceData>&) override { return nullptr; }
    std::shared_ptr<MivAuthDataObject> authenticate(const std::shared_ptr<MivAuthDataObject>&, bool) override { return nullptr; }
    HostKeyAnswer askAboutUnknownHostKey(const QString&, const QString&) override { return HostKeyAnswer::Trust; }
};

void printLine(const char* what, int count, double seconds)
{
    std::printf("%-46s %5d set-ups %8.3f s  %8.2f ms each\n", what, count, seconds, seconds * 1e3 / count);
    std::fflush(stdout);
}

double ourSetUps(const QUrl& url, const QString& key, int count)
{
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < count; ++i) {
        const auto connection = std::make_shared<MivSshConnection>();
        plat::Error error;
        if (!connection->reconnectForUrl(url, 10, key, nullptr, &error)) {
            std::fprintf(stderr, "set-up failed: %s\n", error.description().toUtf8().constData());
            return -1;
        }
        connection->disconnect();
    }
    return bench::seconds(timer);
}

bool runSftp(quint16 port, const QString& key, const QString& knownHosts, const QString& batch)
{
    plat::Process sftp(QStringLiteral("/usr/bin/sftp"),
                       {QStringLiteral("-b"), batch, QStringLiteral("-i"), key, QStringLiteral("-P"),
                        QString::number(port), QStringLiteral("-o"), QStringLiteral("StrictHostKeyChecking=accept-new"),
                        QStringLiteral("-o"), QStringLiteral("UserKnownHostsFile=") + knownHosts,
                        QStringLiteral("root@127.0.0.1")});
    sftp.setOutputMode(plat::Process::OutputMode::Discard);
    return sftp.start() && sftp.waitForExit() && sftp.exitStatus() == 0;
}

double sftpSetUps(quint16 port, const QString& key, const QString& knownHosts, int count)
{
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < count; ++i) {
        if (!runSftp(port, key, knownHosts, QStringLiteral("/dev/null"))) {
            std::fprintf(stderr, "sftp failed\n");
            return -1;
        }
    }
    return bench::seconds(timer);
}

// The folders of one pass of the ops mode.
QStringList opsFolders(const QString& under, int count)
{
    QStringList folders;
    for (int i = 0; i < count; ++i)
        folders << under + QStringLiteral("/d%1").arg(i);
    return folders;
}

// count mkdir and count rmdir over one session, the set-up untimed.
double ourOps(const QUrl& url, const QString& key, const QStringList& folders)
{
    const auto connection = std::make_shared<MivSshConnection>();
    plat::Error error;
    if (!connection->reconnectForUrl(url, 10, key, nullptr, &error)) {
        std::fprintf(stderr, "set-up failed: %s\n", error.description().toUtf8().constData());
        return -1;
    }
    QElapsedTimer timer;
    timer.start();
    for (const QString& folder : folders) {
        if (!connection->makeFolderForPath(plat::Path::toNative(folder), &error)) {
            std::fprintf(stderr, "mkdir failed: %s\n", error.description().toUtf8().constData());
            return -1;
        }
    }
    for (const QString& folder : folders) {
        if (connection->removeDir(plat::Path::toNative(folder)) != 0) {
            std::fprintf(stderr, "rmdir failed\n");
            return -1;
        }
    }
    const double elapsed = bench::seconds(timer);
    connection->disconnect();
    return elapsed;
}

// The same commands through `sftp -b`, less sftp's own set-up.
double sftpOps(quint16 port, const QString& key, const QString& knownHosts, const QStringList& folders,
               const QString& batchFile)
{
    QFile batch(batchFile);
    if (!batch.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return -1;
    for (const QString& folder : folders)
        batch.write("mkdir " + folder.toUtf8() + '\n');
    for (const QString& folder : folders)
        batch.write("rmdir " + folder.toUtf8() + '\n');
    batch.close();
    // Once untimed, so both runs find the host key stored.
    if (!runSftp(port, key, knownHosts, QStringLiteral("/dev/null")))
        return -1;
    QElapsedTimer timer;
    timer.start();
    if (!runSftp(port, key, knownHosts, QStringLiteral("/dev/null")))
        return -1;
    const double setUp = bench::seconds(timer);
    timer.restart();
    if (!runSftp(port, key, knownHosts, batchFile))
        return -1;
    return bench::seconds(timer) - setUp;
}

int opsMode(const mivtest::SshTestServer& server, bench::ScratchFolder& scratch, int count)
{
    const QString under = scratch.at(QStringLiteral("served"));
    QDir().mkpath(under);
    const QStringList folders = opsFolders(under, count);
    const double sftp = sftpOps(server.port(), server.clientKey(), scratch.at(QStringLiteral("sftp_known_hosts")),
                                folders, scratch.at(QStringLiteral("batch")));
    const double ours = ourOps(server.url(QStringLiteral("root")), server.clientKey(), folders);
    if (sftp <= 0 || ours < 0)
        return 1;
    std::printf("%-46s %5d commands %8.3f s  %8.3f ms each\n", "sftp -b (less its set-up)", 2 * count, sftp,
                sftp * 1e3 / (2 * count));
    std::printf("%-46s %5d commands %8.3f s  %8.3f ms each\n", "mkdir and rmdir over one session", 2 * count, ours,
                ours * 1e3 / (2 * count));
    std::printf("ratio %.2f (aim: at most 1.00)\n", ours / sftp);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    std::signal(SIGPIPE, SIG_IGN);
    const bool ops = argc >= 2 && std::strcmp(argv[1], "ops") == 0;
    if (argc < 2 || (!ops && std::strcmp(argv[1], "connect") != 0)) {
        std::fputs("usage: sftp_bench connect|ops [count]\n", stderr);
        return 2;
    }
    const int count = argc > 2 ? std::max(1, std::atoi(argv[2])) : (ops ? 1000 : 100);
    bench::ScratchFolder scratch(QDir::tempPath(), QStringLiteral("sftp-bench"));
    // Our known_hosts goes into the scratch folder, never the real home.
    qputenv("HOME", scratch.at(QStringLiteral("home")).toUtf8());
    QDir().mkpath(scratch.at(QStringLiteral("home")));
    plat::LogSetup logs;
    logs.folder = scratch.at(QStringLiteral("logs"));
    plat::setupLogging(logs);
    const auto handler = std::make_shared<TrustingHandler>();
    MivFileDataHelpers::registerFileDataGuiHandler(handler);
    QString why;
    const auto server = mivtest::SshTestServer::start(scratch.at(QStringLiteral("sshd")), {}, &why);
    if (!server) {
        std::fprintf(stderr, "sshd did not start: %s\n", why.toUtf8().constData());
        return 1;
    }
    bench::printLoad("before");
    if (ops) {
        const int status = opsMode(*server, scratch, count);
        bench::printLoad("after");
        plat::shutdownLogging();
        return status;
    }
    const double sftp = sftpSetUps(server->port(), server->clientKey(), scratch.at(QStringLiteral("sftp_known_hosts")), count);
    const double ours = ourSetUps(server->url(QStringLiteral("root")), server->clientKey(), count);
    if (sftp < 0 || ours < 0)
        return 1;
    printLine("sftp -b /dev/null (process per set-up)", count, sftp);
    printLine("SSH set-up (handshake, key log-in, SFTP)", count, ours);
    std::printf("ratio %.2f (aim: at most 1.20)\n", ours / sftp);
    bench::printLoad("after");
    plat::shutdownLogging();
    return 0;
}
