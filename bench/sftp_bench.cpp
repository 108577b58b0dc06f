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
//   sftp_bench transfer [MiB]   a file of MiB (default 1,024) downloaded and
//       uploaded through the stream pump in 64 KiB chunks, beside `sftp -b`
//       get and put and scp of the same file in the same run (each side's
//       set-up, the copy of an empty file the same way, taken off). Aim: at
//       least 0.9 times the faster peer's speed.
//   sftp_bench list [count]     a folder of count files (default 10,000)
//       listed as a panel lists it, beside `sftp -b` with "ls -l" (its
//       set-up taken off). Aim: at most 1.2 times the sftp figure.
#include "FileData/IMivFileDataGuiHandler.h"
#include "FileData/Local/MivLocalFileData.h"
#include "FileData/MivFileDataHelpers.h"
#include "FileData/MivFileDataManager.h"
#include "FileData/MivListFilesParams.h"
#include "FileData/NetFileData/MivSshConnection.h"
#include "FileData/NetFileData/MivSshFileData.h"
#include "FileData/RootFileData/MivNetworkRootData.h"
#include "platform/Log.h"
#include "platform/Path.h"
#include "platform/Process.h"
#include "support/BenchHarness.h"
#include "support/RunConditions.h"
#include "support/SftpBaseline.h"
#include "support/SshTestServer.h"
#include "support/TransferCopy.h"
#include "support/TrustingGuiHandler.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QStringList>

#include <algorithm>
#include <csignal>
#include <random>
#include <cstdio>
#include <cstring>

namespace {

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
        if (!bench::runSftp(port, key, knownHosts, QStringLiteral("/dev/null"))) {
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
    QByteArray commands;
    for (const QString& folder : folders)
        commands += "mkdir " + folder.toUtf8() + '\n';
    for (const QString& folder : folders)
        commands += "rmdir " + folder.toUtf8() + '\n';
    return bench::sftpBatchSeconds(port, key, knownHosts, batchFile, commands);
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

// A process's run time, set-up included; negative when it failed.
double timedProcess(const QString& program, const QStringList& arguments)
{
    plat::Process process(program, arguments);
    process.setOutputMode(plat::Process::OutputMode::Discard);
    QElapsedTimer timer;
    timer.start();
    if (!process.start() || !process.waitForExit() || process.exitStatus() != 0) {
        std::fprintf(stderr, "%s failed\n", program.toUtf8().constData());
        return -1;
    }
    return bench::seconds(timer);
}

std::shared_ptr<MivSshFileData> connectedItem(const QUrl& url, const QString& key)
{
    const auto item = std::dynamic_pointer_cast<MivSshFileData>(MivFileDataManager::remoteFileDataForURL(url, false));
    item->setDescriptor(std::make_shared<MivConnectionDescriptor>(QVariantMap{{QStringLiteral("keys_path"), key}}));
    item->openRootForOwner(MivNetworkRootData::sharedInstance());
    plat::Error error;
    if (item->connect(false, &error) != 0) {
        std::fprintf(stderr, "set-up failed: %s\n", error.description().toUtf8().constData());
        return nullptr;
    }
    return item;
}

// One copy through the pump in 64 KiB chunks, as the copier runs it.
double ourCopy(const MivFileDataPtr& from, const MivFileDataPtr& to)
{
    QElapsedTimer timer;
    timer.start();
    plat::Error error;
    if (!mivtest::copyThroughPump(from, to, 65536, &error)) {
        std::fprintf(stderr, "copy failed: %s\n", error.description().toUtf8().constData());
        return -1;
    }
    return bench::seconds(timer);
}

void speedLine(const char* what, qint64 bytes, double seconds)
{
    std::printf("%-46s %8.3f s  %8.1f MiB/s\n", what, seconds, double(bytes) / (1024.0 * 1024.0) / seconds);
}

int transferMode(const mivtest::SshTestServer& server, bench::ScratchFolder& scratch, int mebibytes)
{
    const QString served = scratch.at(QStringLiteral("served"));
    const QString local = scratch.at(QStringLiteral("local"));
    QDir().mkpath(served);
    QDir().mkpath(local);
    const qint64 bytes = qint64(mebibytes) * 1024 * 1024;
    const QString original = served + QStringLiteral("/original");
    std::mt19937_64 random(57);
    bench::writeRandomFile(original, bytes, random);
    const QString key = server.clientKey();
    const QString knownHosts = scratch.at(QStringLiteral("sftp_known_hosts"));
    const QString batch = scratch.at(QStringLiteral("batch"));
    const double sftpGet = bench::sftpBatchSeconds(server.port(), key, knownHosts, batch,
                                                   "get " + original.toUtf8() + ' ' + local.toUtf8() + "/sftp-got\n");
    const double sftpPut =
        bench::sftpBatchSeconds(server.port(), key, knownHosts, batch,
                                "put " + local.toUtf8() + "/sftp-got " + served.toUtf8() + "/sftp-put\n");
    const QStringList scpOptions{QStringLiteral("-q"),
                                 QStringLiteral("-i"),
                                 key,
                                 QStringLiteral("-P"),
                                 QString::number(server.port()),
                                 QStringLiteral("-o"),
                                 QStringLiteral("UserKnownHostsFile=") + knownHosts};
    const QString remote = QStringLiteral("root@127.0.0.1:");
    // Each side's set-up is the copy of an empty file the same way: for scp
    // a whole run, for us a log-in, an open and a close.
    const QString empty = served + QStringLiteral("/empty");
    bench::writeRandomFile(empty, 0, random);
    const double scpSetUp = timedProcess(QStringLiteral("/usr/bin/scp"),
                                         scpOptions + QStringList{remote + empty, local + QStringLiteral("/scp-empty")});
    const double scpGet =
        timedProcess(QStringLiteral("/usr/bin/scp"), scpOptions + QStringList{remote + original, local + QStringLiteral("/scp-got")})
        - scpSetUp;
    const double scpPut =
        timedProcess(QStringLiteral("/usr/bin/scp"), scpOptions + QStringList{local + QStringLiteral("/scp-got"), remote + served + QStringLiteral("/scp-put")})
        - scpSetUp;

    QUrl folderUrl = server.url(QStringLiteral("root"));
    folderUrl.setPath(served + QLatin1Char('/'));
    const auto folder = connectedItem(folderUrl, key);
    if (!folder)
        return 1;
    const double ourSetUp =
        ourCopy(folder->createChild(QStringLiteral("empty"), false),
                MivLocalFileData::createWithPath<MivLocalFileData>(local + QStringLiteral("/ours-empty")));
    const double ourGet = ourCopy(folder->createChild(QStringLiteral("original"), false),
                                  MivLocalFileData::createWithPath<MivLocalFileData>(local + QStringLiteral("/ours-got")))
                          - ourSetUp;
    const double ourPut = ourCopy(MivLocalFileData::createWithPath<MivLocalFileData>(local + QStringLiteral("/ours-got")),
                                  folder->createChild(QStringLiteral("ours-put"), false))
                          - ourSetUp;
    folder->close();
    if (sftpGet <= 0 || sftpPut <= 0 || scpGet <= 0 || scpPut <= 0 || ourGet <= 0 || ourPut <= 0) {
        std::fprintf(stderr, "a run failed or was shorter than its set-up: %.3f %.3f %.3f %.3f %.3f %.3f\n", sftpGet,
                     sftpPut, scpGet, scpPut, ourGet, ourPut);
        return 1;
    }
    speedLine("download: sftp -b get (less its set-up)", bytes, sftpGet);
    speedLine("download: scp (less its set-up)", bytes, scpGet);
    speedLine("download: pump from the SFTP item (less set-up)", bytes, ourGet);
    std::printf("download speed %.2f of the faster peer (aim: at least 0.90)\n", std::min(sftpGet, scpGet) / ourGet);
    speedLine("upload: sftp -b put (less its set-up)", bytes, sftpPut);
    speedLine("upload: scp (less its set-up)", bytes, scpPut);
    speedLine("upload: pump to the SFTP item (less set-up)", bytes, ourPut);
    std::printf("upload speed %.2f of the faster peer (aim: at least 0.90)\n", std::min(sftpPut, scpPut) / ourPut);
    return 0;
}

int listMode(const mivtest::SshTestServer& server, bench::ScratchFolder& scratch, int count)
{
    const QString served = scratch.at(QStringLiteral("listed"));
    if (!bench::makeEmptyFiles(served, count))
        return 1;
    const double sftp =
        bench::sftpBatchSeconds(server.port(), server.clientKey(), scratch.at(QStringLiteral("sftp_known_hosts")),
                                scratch.at(QStringLiteral("batch")), "ls -l " + served.toUtf8() + '\n');
    QUrl url = server.url(QStringLiteral("root"));
    url.setPath(served);
    const auto folder = connectedItem(url, server.clientKey());
    if (!folder || sftp <= 0)
        return 1;
    QElapsedTimer timer;
    timer.start();
    QList<MivFileDataPtr> children;
    plat::Error error;
    if (!folder->listElementsToArray(children, MivListFilesParams(std::nullopt, true), MivFileCallback(), &error)) {
        std::fprintf(stderr, "listing failed: %s\n", error.description().toUtf8().constData());
        return 1;
    }
    const double ours = bench::seconds(timer);
    folder->close();
    std::printf("%-46s %6d entries %8.3f s\n", "sftp -b ls -l (less its set-up)", count, sftp);
    std::printf("%-46s %6lld entries %8.3f s\n", "listing of the SFTP item", qlonglong(children.size()), ours);
    std::printf("ratio %.2f (aim: at most 1.20)\n", ours / sftp);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    bench::printRunConditions(argc, argv);
    std::signal(SIGPIPE, SIG_IGN);
    const bool ops = argc >= 2 && std::strcmp(argv[1], "ops") == 0;
    const bool transfer = argc >= 2 && std::strcmp(argv[1], "transfer") == 0;
    const bool list = argc >= 2 && std::strcmp(argv[1], "list") == 0;
    if (argc < 2 || (!ops && !transfer && !list && std::strcmp(argv[1], "connect") != 0)) {
        std::fputs("usage: sftp_bench connect|ops|list [count] | transfer [MiB]\n", stderr);
        return 2;
    }
    const int count = argc > 2 ? std::max(1, std::atoi(argv[2]))
                               : (ops ? 1000 : transfer ? 1024 : list ? 10000 : 100);
    bench::ScratchFolder scratch(QDir::tempPath(), QStringLiteral("sftp-bench"));
    // Our known_hosts goes into the scratch folder, never the real home.
    qputenv("HOME", scratch.at(QStringLiteral("home")).toUtf8());
    QDir().mkpath(scratch.at(QStringLiteral("home")));
    plat::LogSetup logs;
    logs.folder = scratch.at(QStringLiteral("logs"));
    plat::setupLogging(logs);
    const auto handler = std::make_shared<bench::TrustingGuiHandler>();
    MivFileDataHelpers::registerFileDataGuiHandler(handler);
    QString why;
    const auto server = mivtest::SshTestServer::start(scratch.at(QStringLiteral("sshd")), {}, &why);
    if (!server) {
        std::fprintf(stderr, "sshd did not start: %s\n", why.toUtf8().constData());
        return 1;
    }
    bench::printLoad("before");
    if (ops || transfer || list) {
        MivFileDataManager::registerHooks();
        const int status = ops        ? opsMode(*server, scratch, count)
                           : transfer ? transferMode(*server, scratch, count)
                                      : listMode(*server, scratch, count);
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
