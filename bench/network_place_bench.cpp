// Opening a saved network place in a panel (its view offscreen), as the
// program does after a start: the place read from its archived form, the
// listing on the panel's loading queue, the rows put into the table on the
// GUI thread.
//
// 1. vsftpd, a folder of 10,000 entries: from the request to the last row,
//    best of three (each a new place, so each logs in), beside
//    `curl -s ftp://127.0.0.1:PORT/dir/` of the same folder in the same run.
//    Aim: at most 1.5 times curl.
// 2. pyftpdlib answering the password 2 s late, the password in the
//    keyring: the worst gap between the ticks of a 1 ms precise timer on
//    the GUI thread from the request to the rows. Aim: at most 16 ms.
//
// Usage: network_place_bench [entries]   (default 10,000)
#include "support/BenchHarness.h"
#include "support/FtpTestServer.h"
#include "support/GuiGapProbe.h"
#include "support/RunConditions.h"

#include "FileData/MivFileDataManager.h"
#include "FileData/MivListFilesParams.h"
#include "FileData/NetFileData/MivNetworkFileData.h"
#include "FileData/NetFileData/MivServiceData.h"
#include "FileData/RootFileData/MivNetworkRootData.h"
#include "FileData/keyring/Keyring.h"
#include "app/panel/MivFilesTableDataController.h"
#include "app/panel/MivFilesViewController.h"
#include "app/settings/MivContextEntry.h"
#include "platform/Log.h"
#include "platform/MainDispatcher.h"
#include "platform/Process.h"
#include "platform/QtMainDispatcher.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QWidget>

#include <curl/curl.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace {

double curlListing(const QUrl& url)
{
    return bench::bestCurlSeconds({QStringLiteral("-s"), url.toString(QUrl::FullyEncoded)});
}

// A place as the Network root reads it from the settings: archived, read
// back, its root built. The transcript stays off, as in ftp_bench.
std::shared_ptr<MivNetworkFileData> savedPlace(const QUrl& url)
{
    const auto record = MivServiceData::serviceDataForURL(url, QStringLiteral(""));
    record->setDescriptor(std::make_shared<MivConnectionDescriptor>(QVariantMap{{QStringLiteral("log_info"), false}}));
    const auto made = record->createNetworkFileData();
    const auto places = MivNetworkRootData::placesFromSettings(QVariantList{QVariant::fromValue(made->archived())});
    if (places.isEmpty())
        return nullptr;
    places.first()->setParent(MivNetworkRootData::sharedInstance());
    places.first()->updateServiceData(places.first()->serviceData());
    return places.first();
}

// Seconds from the request to the rows in the table; -1 when the rows did
// not all come.
double openInPanel(MivFilesViewController* panel, const std::shared_ptr<MivNetworkFileData>& place, int expected)
{
    bool listed = false;
    QElapsedTimer clock;
    clock.start();
    panel->populateTableData(place, true, {}, false,
                             [&listed](const auto&, bool, const plat::Error&) { listed = true; });
    while ((!listed || panel->arrayController()->hasPendingArrangement()) && clock.elapsed() < 120000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    const double took = bench::seconds(clock);
    if (panel->dataObjectsCount() < expected) {
        std::fprintf(stderr, "%d rows of %d\n", int(panel->dataObjectsCount()), expected);
        return -1;
    }
    place->close();
    return took;
}

} // namespace

int main(int argc, char** argv)
{
    bench::printRunConditions(argc, argv);
    std::signal(SIGPIPE, SIG_IGN);
    curl_global_init(CURL_GLOBAL_ALL);
    bench::ScratchFolder scratch(QDir::tempPath(), QStringLiteral("network-place-bench"));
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
    const int count = std::max(1, argc > 1 ? std::atoi(argv[1]) : 10000);

    auto panel = MivFilesViewController::create();
    auto state = std::make_shared<MivContextEntry>();
    state->setLoaded(true);
    panel->setEntry(state);
    QWidget* view = panel->panelView();
    view->resize(800, 600);
    view->show();

    QString why;
    const auto vsftpd = mivtest::FtpTestServer::startVsftpd(scratch.at(QStringLiteral("vsftpd")), &why);
    if (!vsftpd) {
        std::fprintf(stderr, "vsftpd did not start: %s\n", why.toUtf8().constData());
        return 1;
    }
    if (!bench::makeEmptyFiles(vsftpd->root() + QStringLiteral("/dir"), count))
        return 1;
    bench::printLoad("before");
    const QUrl folder =
        vsftpd->url(QStringLiteral("ftp"), QStringLiteral("anonymous"), QString(), QStringLiteral("/dir/"));
    const double curl = curlListing(folder);
    double ours = -1;
    for (int run = 0; run < 3; ++run) {
        const auto place = savedPlace(folder);
        const double took = place ? openInPanel(panel.get(), place, count) : -1;
        if (took < 0)
            return 1;
        ours = ours < 0 ? took : std::min(ours, took);
    }
    // The same place listed without a panel (on this thread, which is not
    // the GUI thread): what the panel adds shows as the difference.
    double placeOnly = -1;
    for (int run = 0; run < 3; ++run) {
        const auto place = savedPlace(folder);
        QList<MivFileDataPtr> children;
        QElapsedTimer clock;
        clock.start();
        std::thread([&] { place->listElementsToArray(children, MivListFilesParams(std::nullopt, false), {}, nullptr); }).join();
        const double took = bench::seconds(clock);
        place->close();
        if (children.size() != count)
            return 1;
        placeOnly = placeOnly < 0 ? took : std::min(placeOnly, took);
    }
    if (curl < 0)
        return 1;
    std::printf("%-52s %6d entries %8.3f s\n", "curl -s (LIST, process start included)", count, curl);
    std::printf("%-52s %6d entries %8.3f s\n", "saved place listed on a worker (no panel)", count, placeOnly);
    std::printf("%-52s %6d entries %8.3f s\n", "saved place opened in a panel (log-in to last row)", count, ours);
    std::printf("ratio %.2f (aim: at most 1.50)\n", ours / curl);

    mivtest::FtpTestServer::Options slow;
    slow.password = QStringLiteral("slow-Pa55");
    slow.loginDelaySeconds = 2;
    const auto pyftpdlib = mivtest::FtpTestServer::startPyftpdlib(scratch.at(QStringLiteral("pyftpdlib")), slow, &why);
    if (!pyftpdlib) {
        std::fprintf(stderr, "pyftpdlib did not start: %s\n", why.toUtf8().constData());
        return 1;
    }
    if (!bench::makeEmptyFiles(pyftpdlib->root() + QStringLiteral("/pub"), 100))
        return 1;
    const QUrl slowFolder =
        pyftpdlib->url(QStringLiteral("ftp"), QStringLiteral("tester"), QString(), QStringLiteral("/pub"));
    Keyring::sharedKeyring()->addPasswordForURL(
        pyftpdlib->url(QStringLiteral("ftp"), QStringLiteral("tester"), slow.password, QStringLiteral("/pub")));
    const auto place = savedPlace(slowFolder);
    bench::GuiGapProbe gap;
    // The machine's own share: the worst gap while the GUI thread does
    // nothing at all for 2.5 s.
    gap.start();
    QElapsedTimer idle;
    idle.start();
    while (idle.elapsed() < 2500)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    const double idleGap = gap.worstMs();
    gap.restart();
    const double slowOpen = place ? openInPanel(panel.get(), place, 100) : -1;
    gap.stop();
    if (slowOpen < 0)
        return 1;
    std::printf("log-in answered 2 s late: rows after %.3f s, worst GUI gap %.1f ms (aim: at most 16 ms; "
                "idle GUI thread in the same run: %.1f ms)\n",
                slowOpen, gap.worstMs(), idleGap);
    bench::printLoad("after");
    panel.reset();
    plat::shutdownLogging();
    return 0;
}
