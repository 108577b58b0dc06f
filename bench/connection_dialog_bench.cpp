// The connection sheet while it connects, as the user drives it: the FTP
// tab filled in, Connect pressed, the place opened on a worker and
// announced; the main window's answer (a panel listing the place) stands in
// as a panel of our own.
//
// 1. A server that never answers (a socket that listens and never
//    accepts): the worst gap between the ticks of a 1 ms precise timer on
//    the GUI thread from Connect until the connect gives up (its 10 s
//    time-out, tried twice). Aim: at most 16 ms.
// 2. vsftpd, a folder of 10,000 entries: from Connect to the first rows in
//    the panel, best of three (each a new sheet and log-in), beside
//    `curl -s ftp://127.0.0.1:PORT/dir/` of the same folder in the same run.
//    Aim: at most 1.5 times curl.
//
// Usage: connection_dialog_bench [entries]   (default 10,000)
#include "support/BenchHarness.h"
#include "support/FtpTestServer.h"
#include "support/GuiGapProbe.h"
#include "support/RunConditions.h"
#include "support/SilentServer.h"

#include "FileData/MivErrorPresenter.h"
#include "FileData/MivFileDataManager.h"
#include "FileData/MivFileDataTypes.h"
#include "FileData/NetFileData/MivNetworkFileData.h"
#include "FileData/NetFileData/MivNetworkNotifications.h"
#include "app/connection/MivConnectionTabViewItem.h"
#include "app/connection/MivConnectionWindowController.h"
#include "app/connection/MivFtpViewController.h"
#include "app/panel/MivFilesTableDataController.h"
#include "app/panel/MivFilesViewController.h"
#include "app/settings/MivContext.h"
#include "app/settings/MivContextEntry.h"
#include "platform/Log.h"
#include "platform/MainDispatcher.h"
#include "platform/NotificationBus.h"
#include "platform/Process.h"
#include "platform/QtMainDispatcher.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QWidget>

#include <curl/curl.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>

namespace {

double curlListing(const QUrl& url)
{
    return bench::bestCurlSeconds({QStringLiteral("-s"), url.toString(QUrl::FullyEncoded)});
}

void turnUntil(const std::function<bool()>& done, int limitMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < limitMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// A connection sheet on the owner with its FTP tab filled in.
std::unique_ptr<MivConnectionWindowController> ftpSheet(QWidget* owner, quint16 port, const QString& user,
                                                        const QString& path)
{
    auto sheet = std::make_unique<MivConnectionWindowController>();
    sheet->showConnectionSheetForWindow(owner);
    for (int i = 0; i < int(sheet->tabItems().size()); ++i) {
        auto* ftp = dynamic_cast<MivFtpViewController*>(sheet->tabItems()[size_t(i)]->delegate());
        if (!ftp)
            continue;
        sheet->tabView()->setCurrentIndex(i);
        ftp->hostField()->setText(QStringLiteral("127.0.0.1"));
        ftp->setPortValue(port);
        ftp->userField()->setText(user);
        ftp->passwordField()->clear();
        ftp->pathField()->setText(path);
        // As ftp_bench: no transcript.
        ftp->logInfo2Transcript()->setChecked(false);
    }
    return sheet;
}

} // namespace

int main(int argc, char** argv)
{
    bench::printRunConditions(argc, argv);
    std::signal(SIGPIPE, SIG_IGN);
    curl_global_init(CURL_GLOBAL_ALL);
    bench::ScratchFolder scratch(QDir::tempPath(), QStringLiteral("connection-dialog-bench"));
    // The keyring and the settings of the run stay in its scratch folder.
    scratch.holdUserData();
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    static plat::QtMainDispatcher mainThread;
    plat::MainDispatcher::install(&mainThread);
    plat::LogSetup logs;
    logs.folder = scratch.at(QStringLiteral("logs"));
    plat::setupLogging(logs);
    MivFileDataManager::registerHooks();
    MivContext::context();
    // The errors of the given-up connects are counted, not shown.
    int errors = 0;
    MivErrorPresenter::setPresentationHandler([&errors](const plat::Error&) { ++errors; });
    const int count = std::max(1, argc > 1 ? std::atoi(argv[1]) : 10000);

    QWidget owner;
    owner.resize(900, 600);
    owner.show();
    auto panel = MivFilesViewController::create();
    auto state = std::make_shared<MivContextEntry>();
    state->setLoaded(true);
    panel->setEntry(state);
    QWidget* view = panel->panelView();
    view->resize(800, 600);
    view->show();
    std::shared_ptr<MivNetworkFileData> announced;
    const auto token = plat::NotificationBus::defaultBus().observe(
        QString::fromLatin1(ksRemoteFileAddedNotification), nullptr, [&announced](const plat::Notification& n) {
            announced = std::dynamic_pointer_cast<MivNetworkFileData>(
                n.userInfo.value(QStringLiteral("item")).value<MivFileDataPtr>());
        });
    bench::printLoad("before");

    // 1. The silent server.
    bench::GuiGapProbe gap;
    gap.start();
    QElapsedTimer idle;
    idle.start();
    turnUntil([] { return false; }, 2500);
    const double idleGap = gap.worstMs();
    mivtest::SilentServer silent;
    if (silent.port() == 0)
        return 1;
    {
        auto sheet = ftpSheet(&owner, silent.port(), QStringLiteral("tester"), QStringLiteral("/"));
        bool answered = false;
        QObject::connect(sheet.get(), &MivConnectionWindowController::connectAnswered,
                         [&answered] { answered = true; });
        QElapsedTimer clock;
        clock.start();
        gap.restart();
        sheet->connectButton()->click();
        turnUntil([&answered] { return answered; }, 120000);
        gap.stop();
        if (!answered || announced)
            return 1;
        std::printf("silent server: gave up after %.1f s (%d error told), worst GUI gap %.1f ms "
                    "(aim: at most 16 ms; idle GUI thread in the same run: %.1f ms)\n",
                    bench::seconds(clock), errors, gap.worstMs(), idleGap);
        sheet->doCancel();
        turnUntil([&sheet] { return !sheet->window()->isVisible(); }, 5000);
    }

    // 2. vsftpd with a large folder.
    QString why;
    const auto vsftpd = mivtest::FtpTestServer::startVsftpd(scratch.at(QStringLiteral("vsftpd")), &why);
    if (!vsftpd) {
        std::fprintf(stderr, "vsftpd did not start: %s\n", why.toUtf8().constData());
        return 1;
    }
    if (!bench::makeEmptyFiles(vsftpd->root() + QStringLiteral("/dir"), count))
        return 1;
    const double curl = curlListing(
        vsftpd->url(QStringLiteral("ftp"), QStringLiteral("anonymous"), QString(), QStringLiteral("/dir/")));
    double ours = -1;
    for (int run = 0; run < 3; ++run) {
        announced.reset();
        auto sheet = ftpSheet(&owner, vsftpd->port(), QStringLiteral("anonymous"), QStringLiteral("/dir/"));
        QElapsedTimer clock;
        clock.start();
        sheet->connectButton()->click();
        turnUntil([&announced] { return announced != nullptr; }, 60000);
        if (!announced)
            return 1;
        bool listed = false;
        panel->populateTableData(announced, true, {}, false,
                                 [&listed](const auto&, bool, const plat::Error&) { listed = true; });
        turnUntil([&] { return panel->dataObjectsCount() > 1; }, 120000);
        const double took = bench::seconds(clock);
        turnUntil([&] { return listed && !panel->arrayController()->hasPendingArrangement(); }, 120000);
        if (panel->dataObjectsCount() < count) {
            std::fprintf(stderr, "%d rows of %d\n", int(panel->dataObjectsCount()), count);
            return 1;
        }
        announced->close();
        ours = ours < 0 ? took : std::min(ours, took);
    }
    if (curl < 0)
        return 1;
    std::printf("%-52s %6d entries %8.3f s\n", "curl -s (LIST, process start included)", count, curl);
    std::printf("%-52s %6d entries %8.3f s\n", "Connect in the sheet to the first rows in a panel", count, ours);
    std::printf("ratio %.2f (aim: at most 1.50)\n", ours / curl);
    bench::printLoad("after");
    panel.reset();
    plat::shutdownLogging();
    return 0;
}
