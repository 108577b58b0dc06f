// Setting up an SSH session: 100 set-ups of a connection (handshake, host
// key check against known_hosts, key log-in, SFTP channel) to an sshd on
// 127.0.0.1, beside 100 runs of `sftp -b /dev/null -i KEY -P PORT` against
// the same server in the same run. Usage: sftp_bench connect [count]
// (default 100). Aim: at most 1.2 times the sftp figure. Needs root (sshd).
#include "FileData/IMivFileDataGuiHandler.h"
#include "FileData/MivFileDataHelpers.h"
#include "FileData/NetFileData/MivSshConnection.h"
#include "platform/Log.h"
#include "platform/Process.h"
#include "support/BenchHarness.h"
#include "support/SshTestServer.h"

#include <QDir>
#include <QElapsedTimer>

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

double sftpSetUps(quint16 port, const QString& key, const QString& knownHosts, int count)
{
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < count; ++i) {
        plat::Process sftp(QStringLiteral("/usr/bin/sftp"),
                           {QStringLiteral("-b"), QStringLiteral("/dev/null"), QStringLiteral("-i"), key, QStringLiteral("-P"),
                            QString::number(port), QStringLiteral("-o"), QStringLiteral("StrictHostKeyChecking=accept-new"),
                            QStringLiteral("-o"), QStringLiteral("UserKnownHostsFile=") + knownHosts,
                            QStringLiteral("root@127.0.0.1")});
        sftp.setOutputMode(plat::Process::OutputMode::Discard);
        if (!sftp.start() || !sftp.waitForExit() || sftp.exitStatus() != 0) {
            std::fprintf(stderr, "sftp failed\n");
            return -1;
        }
    }
    return bench::seconds(timer);
}

} // namespace

int main(int argc, char** argv)
{
    std::signal(SIGPIPE, SIG_IGN);
    if (argc < 2 || std::strcmp(argv[1], "connect") != 0) {
        std::fputs("usage: sftp_bench connect [count]\n", stderr);
        return 2;
    }
    const int count = argc > 2 ? std::max(1, std::atoi(argv[2])) : 100;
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
