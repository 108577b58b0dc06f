// Connecting to an FTP server: 200 connects of an FTP root item (log-in,
// the header-only probe, FEAT, SYST) to a vsftpd on 127.0.0.1, beside 200
// runs of `curl -s -I ftp://127.0.0.1:PORT/` against the same server in the
// same run. Usage: ftp_bench connect [count] (default 200). Aim: at most
// 1.5 times the curl figure (one more round trip for FEAT).
#include "FileData/NetFileData/MivFtpFileData.h"
#include "platform/Log.h"
#include "platform/Process.h"
#include "support/BenchHarness.h"
#include "support/FtpTestServer.h"

#include <QDir>
#include <QElapsedTimer>

#include <curl/curl.h>

#include <csignal>
#include <cstdio>
#include <cstring>

namespace {

void printLine(const char* what, int count, double seconds)
{
    std::printf("%-40s %5d connects %8.3f s  %8.2f ms each\n", what, count, seconds, seconds * 1e3 / count);
    std::fflush(stdout);
}

double ourConnects(const QUrl& url, int count)
{
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < count; ++i) {
        const auto item = MivUrlFileData::createWithURL<MivFtpFileData>(url, false);
        item->setLogEnabled(false);
        item->openRootForOwner(item);
        plat::Error error;
        if (item->connect(false, &error) != 0) {
            std::fprintf(stderr, "connect failed: %s\n", error.description().toUtf8().constData());
            return -1;
        }
        item->close();
    }
    return bench::seconds(timer);
}

double curlConnects(const QUrl& url, int count)
{
    const QString target = url.toString(QUrl::FullyEncoded);
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < count; ++i) {
        plat::Process curl(QStringLiteral("/usr/bin/curl"), {QStringLiteral("-s"), QStringLiteral("-I"), target});
        curl.setOutputMode(plat::Process::OutputMode::Discard);
        if (!curl.start() || !curl.waitForExit() || curl.exitStatus() != 0) {
            std::fprintf(stderr, "curl failed\n");
            return -1;
        }
    }
    return bench::seconds(timer);
}

} // namespace

int main(int argc, char** argv)
{
    std::signal(SIGPIPE, SIG_IGN);
    curl_global_init(CURL_GLOBAL_ALL);
    if (argc < 2 || std::strcmp(argv[1], "connect") != 0) {
        std::fputs("usage: ftp_bench connect [count]\n", stderr);
        return 2;
    }
    const int count = argc > 2 ? std::max(1, std::atoi(argv[2])) : 200;
    bench::ScratchFolder scratch(QDir::tempPath(), QStringLiteral("ftp-bench"));
    plat::LogSetup logs;
    logs.folder = scratch.at(QStringLiteral("logs"));
    plat::setupLogging(logs);
    QString why;
    const auto server = mivtest::FtpTestServer::startVsftpd(scratch.at(QStringLiteral("vsftpd")), &why);
    if (!server) {
        std::fprintf(stderr, "vsftpd did not start: %s\n", why.toUtf8().constData());
        return 1;
    }
    const QUrl url = server->url(QStringLiteral("ftp"), QStringLiteral("anonymous"), QString());
    bench::printLoad("before");
    const double curl = curlConnects(url, count);
    const double ours = ourConnects(url, count);
    if (curl < 0 || ours < 0)
        return 1;
    printLine("curl -s -I (process per connect)", count, curl);
    printLine("FTP root connect (log-in, FEAT, SYST)", count, ours);
    std::printf("ratio %.2f (aim: at most 1.50)\n", ours / curl);
    bench::printLoad("after");
    plat::shutdownLogging();
    return 0;
}
