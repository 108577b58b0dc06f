// Local copies and write-backs of remote files, as editing a remote file
// makes them, through the GUI thread's forms (the copy runs on a worker,
// the answer comes to the GUI thread). Needs root (sshd).
//
//   remote_edit_bench sftp [MiB]  a file of MiB (default 100) copied from
//       the SFTP fixture into a local folder and written back (the old file
//       to its temporary name, the copy in, the old one removed), beside
//       OpenSSH `sftp -b` running get, put and rename of the same file in
//       the same run (its set-up taken off). Aim: at most 1.2 times the
//       sftp figure.
//   remote_edit_bench gap [MiB]   the GUI thread's worst gap (a 1 ms precise
//       timer) while a GUI-thread form waits for a copy of MiB (default
//       1,024) from the pyftpdlib fixture. Aim: at most 16 ms.
#include "FileData/IMivFileDataGuiHandler.h"
#include "FileData/Local/MivLocalFileData.h"
#include "FileData/MivFileDataHelpers.h"
#include "FileData/MivFileDataManager.h"
#include "FileData/NetFileData/MivSshFileData.h"
#include "FileData/RootFileData/MivNetworkRootData.h"
#include "app/operations/MivFileManager.h"
#include "app/operations/MivOperationsController.h"
#include "platform/Log.h"
#include "platform/Path.h"
#include "platform/PathString.h"
#include "platform/Process.h"
#include "platform/QtMainDispatcher.h"
#include "support/BenchHarness.h"
#include "support/FtpTestItems.h"
#include "support/FtpTestServer.h"
#include "support/GuiGapProbe.h"
#include "support/RunConditions.h"
#include "support/SftpBaseline.h"
#include "support/SshTestServer.h"
#include "support/TrustingGuiHandler.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>

#include <curl/curl.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <random>

namespace {

// Turns the GUI loop until a form's answer came.
MivFileDataPtr awaitAnswer(const std::function<void(MivFileManager::Completion)>& start)
{
    QEventLoop loop;
    MivFileDataPtr answer;
    bool answered = false;
    start([&](const MivFileDataPtr& item) {
        answer = item;
        answered = true;
        loop.quit();
    });
    if (!answered)
        loop.exec();
    return answer;
}

int sftpMode(bench::ScratchFolder& scratch, int mebibytes)
{
    QString why;
    const auto server = mivtest::SshTestServer::start(scratch.at(QStringLiteral("sshd")), {}, &why);
    if (!server) {
        std::fprintf(stderr, "sshd did not start: %s\n", why.toUtf8().constData());
        return 1;
    }
    const QString served = scratch.at(QStringLiteral("served"));
    const QString local = scratch.at(QStringLiteral("local"));
    QDir().mkpath(served);
    QDir().mkpath(local);
    const qint64 bytes = qint64(mebibytes) * 1024 * 1024;
    std::mt19937_64 random(58);
    bench::writeRandomFile(served + QStringLiteral("/sftp.bin"), bytes, random);
    bench::writeRandomFile(served + QStringLiteral("/doc.bin"), bytes, random);
    bench::printLoad("before");

    const QString key = server->clientKey();
    const QByteArray s = served.toUtf8();
    const QByteArray l = local.toUtf8();
    const double sftp = bench::sftpBatchSeconds(
        server->port(), key, scratch.at(QStringLiteral("sftp_known_hosts")), scratch.at(QStringLiteral("batch")),
        "get " + s + "/sftp.bin " + l + "/sftp.bin\n" + "rename " + s + "/sftp.bin " + s + "/sftp.bin_ctp\n" + "put "
            + l + "/sftp.bin " + s + "/sftp.bin\n" + "rm " + s + "/sftp.bin_ctp\n");

    QUrl url = server->url(QStringLiteral("root"));
    url.setPath(plat::PathString::deletingLastPathComponent(served) + QLatin1Char('/'));
    const auto folder = std::dynamic_pointer_cast<MivSshFileData>(MivFileDataManager::remoteFileDataForURL(url, false));
    folder->setDescriptor(std::make_shared<MivConnectionDescriptor>(QVariantMap{{QStringLiteral("keys_path"), key}}));
    folder->openRootForOwner(MivNetworkRootData::sharedInstance());
    plat::Error error;
    // Connecting is never done on the GUI thread.
    auto connecting = std::async(std::launch::async, [&] { return folder->connect(false, &error); });
    while (connecting.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready)
        QCoreApplication::processEvents();
    if (connecting.get() != 0) {
        std::fprintf(stderr, "set-up failed: %s\n", error.description().toUtf8().constData());
        return 1;
    }
    // The file's folder is browsed into, as a panel does: an entry at the
    // top of a server opened by its address has no folder to write into.
    const MivFileDataPtr remote =
        folder->createChild(QStringLiteral("served"), true)->createChild(QStringLiteral("doc.bin"), false);
    remote->refresh();
    const MivFileDataPtr into = MivLocalFileData::createWithPath<MivLocalFileData>(local);
    QElapsedTimer timer;
    timer.start();
    const MivFileDataPtr copy = awaitAnswer([&](MivFileManager::Completion done) {
        MivFileManager::copyFile(remote, into, QString(), false, QString(), std::move(done));
    });
    const double get = bench::seconds(timer);
    timer.restart();
    const MivFileDataPtr after = copy ? awaitAnswer([&](MivFileManager::Completion done) {
        MivFileManager::synchronizeRemoteFile(remote, plat::Path::toFileQUrl(copy->realPath()), false, true,
                                              std::move(done));
    })
                                      : nullptr;
    const double put = bench::seconds(timer);
    folder->close();
    QFile written(served + QStringLiteral("/doc.bin"));
    QFile sent(copy ? copy->realPath() : QString());
    const bool same = written.open(QIODevice::ReadOnly) && sent.open(QIODevice::ReadOnly) && written.size() == bytes
                      && written.readAll() == sent.readAll();
    if (!copy || !after || !same || sftp <= 0 || QFile::exists(served + QStringLiteral("/doc.bin_ctp"))) {
        std::fprintf(stderr, "a run failed\n");
        return 1;
    }
    std::printf("%-52s %6d MiB %8.3f s\n", "sftp -b get, rename, put, rm (less its set-up)", mebibytes, sftp);
    std::printf("%-52s %6d MiB %8.3f s\n", "local copy (GUI-thread form)", mebibytes, get);
    std::printf("%-52s %6d MiB %8.3f s\n", "write-back with rename (GUI-thread form)", mebibytes, put);
    std::printf("ratio %.2f (aim: at most 1.20)\n", (get + put) / sftp);
    bench::printLoad("after");
    return 0;
}

int gapMode(bench::ScratchFolder& scratch, int mebibytes)
{
    QString why;
    const auto server = mivtest::FtpTestServer::startPyftpdlib(scratch.at(QStringLiteral("pyftpdlib")), {}, &why);
    if (!server) {
        std::fprintf(stderr, "pyftpdlib did not start: %s\n", why.toUtf8().constData());
        return 1;
    }
    const qint64 bytes = qint64(mebibytes) * 1024 * 1024;
    std::mt19937_64 random(1058);
    bench::writeRandomFile(server->root() + QStringLiteral("/big.bin"), bytes, random);
    const QString local = scratch.at(QStringLiteral("local"));
    QDir().mkpath(local);
    const auto root = mivtest::ftpitems::connectedRoot(*server);
    if (!root)
        return 1;
    const MivFileDataPtr remote = mivtest::ftpitems::entry(root, QStringLiteral("big.bin"));
    remote->refresh();
    bench::printLoad("before");
    bench::GuiGapProbe gap;
    gap.start();
    QElapsedTimer timer;
    timer.start();
    const MivFileDataPtr copy = awaitAnswer([&](MivFileManager::Completion done) {
        MivFileManager::copyFile(remote, MivLocalFileData::createWithPath<MivLocalFileData>(local), QString(), false,
                                 QString(), std::move(done));
    });
    const double took = bench::seconds(timer);
    gap.stop();
    if (!copy) {
        std::fprintf(stderr, "the copy failed\n");
        return 1;
    }
    std::printf("%-52s %6d MiB %8.3f s %8.1f MiB/s\n", "FTP copy through the GUI-thread form", mebibytes, took,
                mebibytes / took);
    std::printf("GUI thread's worst gap %.1f ms (aim: at most 16 ms)\n", gap.worstMs());
    bench::printLoad("after");
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    bench::printRunConditions(argc, argv);
    std::signal(SIGPIPE, SIG_IGN);
    curl_global_init(CURL_GLOBAL_ALL);
    const bool sftp = argc >= 2 && std::strcmp(argv[1], "sftp") == 0;
    const bool gap = argc >= 2 && std::strcmp(argv[1], "gap") == 0;
    if (!sftp && !gap) {
        std::fputs("usage: remote_edit_bench sftp|gap [MiB]\n", stderr);
        return 2;
    }
    const int mebibytes = argc > 2 ? std::max(1, std::atoi(argv[2])) : (sftp ? 100 : 1024);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    static plat::QtMainDispatcher mainThread;
    plat::MainDispatcher::install(&mainThread);
    bench::ScratchFolder scratch(QDir::tempPath(), QStringLiteral("remote-edit-bench"));
    // known_hosts goes into the scratch folder, never the real home.
    qputenv("HOME", scratch.at(QStringLiteral("home")).toUtf8());
    QDir().mkpath(scratch.at(QStringLiteral("home")));
    plat::LogSetup logs;
    logs.folder = scratch.at(QStringLiteral("logs"));
    plat::setupLogging(logs);
    // Registered weakly: kept alive here.
    const auto handler = std::make_shared<bench::TrustingGuiHandler>();
    MivFileDataHelpers::registerFileDataGuiHandler(handler);
    MivFileDataManager::registerHooks();
    MivOperationsController::setNotifier([](const QString&) {});
    const int status = sftp ? sftpMode(scratch, mebibytes) : gapMode(scratch, mebibytes);
    plat::shutdownLogging();
    return status;
}
