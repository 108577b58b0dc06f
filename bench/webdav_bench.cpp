// Listing a WebDAV folder: webdav_bench list [count] (default 10,000) makes a
// folder of that many files on Apache (mod_dav) on 127.0.0.1 and lists it
// through the item layer (one PROPFIND of depth 1, reading the multistatus,
// building the children), beside `curl -s -X PROPFIND -H 'Depth: 1'` of the
// same folder with the same body, in the same run. Best of three each. Aim:
// at most 1.3 times curl. Also printed: the multistatus reader alone in
// MB/s over the same reply repeated to about 64 MB. Needs root (Apache's
// workers run as www-data).
//
// Transfers: webdav_bench transfer [MiB] (default 1024) copies a file of
// random bytes through the stream copier: a GET from Apache beside
// `curl -s -o`, a PUT to Apache beside `curl -s -T`, in the same run, best of
// two each (curl's process start included), every copy checked with cmp
// outside the timing. Aim: at least 0.9 times curl's speed each way.
#include "FileData/Local/MivLocalFileData.h"
#include "FileData/MivFileDataManager.h"
#include "FileData/MivListFilesParams.h"
#include "FileData/NetFileData/MivWebDAVFileData.h"
#include "FileData/NetFileData/WebDAV/DavListingRequest.h"
#include "FileData/NetFileData/WebDAV/DavMultistatus.h"
#include "platform/Log.h"
#include "platform/Process.h"
#include "support/BenchHarness.h"
#include "support/RunConditions.h"
#include "support/TransferTiming.h"
#include "support/WebDavTestServer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <curl/curl.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <random>

namespace {

std::shared_ptr<MivWebDAVFileData> connectedRoot(const QUrl& url)
{
    const auto item =
        std::dynamic_pointer_cast<MivWebDAVFileData>(MivFileDataManager::remoteFileDataForURL(url, false));
    if (!item)
        return nullptr;
    item->openRootForOwner(item);
    plat::Error error;
    if (item->connect(false, &error) != 0) {
        std::fprintf(stderr, "connect failed: %s\n", error.description().toUtf8().constData());
        return nullptr;
    }
    return item;
}

double ourListing(const QUrl& url, int expected)
{
    double best = -1;
    for (int run = 0; run < 3; ++run) {
        const auto root = connectedRoot(url);
        if (!root)
            return -1;
        QList<MivFileDataPtr> children;
        QElapsedTimer timer;
        timer.start();
        plat::Error error;
        root->listElementsToArray(children, MivListFilesParams(std::nullopt, false), MivFileCallback(), &error);
        const double took = bench::seconds(timer);
        if (children.size() != expected) {
            std::fprintf(stderr, "listed %lld of %d entries: %s\n", static_cast<long long>(children.size()), expected,
                         error.description().toUtf8().constData());
            return -1;
        }
        best = best < 0 ? took : std::min(best, took);
        root->close();
    }
    return best;
}

double curlListing(const QUrl& url, QByteArray* reply)
{
    return bench::bestCurlSeconds({QStringLiteral("-s"), QStringLiteral("-X"), QStringLiteral("PROPFIND"),
                                   QStringLiteral("-H"), QStringLiteral("Depth: 1"), QStringLiteral("-H"),
                                   QStringLiteral("Content-Type: application/xml"), QStringLiteral("--data-binary"),
                                   QString::fromUtf8(DavListingRequest::propfindBody()), url.toString(QUrl::FullyEncoded)},
                                  reply);
}

int listBench(int count)
{
    QString why;
    mivtest::WebDavTestServer::Options options;
    const auto server = mivtest::WebDavTestServer::startApache(options, &why);
    if (!server) {
        std::fprintf(stderr, "Apache did not start: %s\n", why.toUtf8().constData());
        return 1;
    }
    if (!server->makeFolder(QStringLiteral("dav/dir")))
        return 1;
    for (int i = 0; i < count; ++i) {
        if (!server->makeFile(QStringLiteral("dav/dir/entry-%1.dat").arg(i, 6, 10, QLatin1Char('0')), "x"))
            return 1;
    }
    const QUrl dir = server->url(QStringLiteral("/dav/dir/"), options.user, options.password);
    bench::printLoad("before");
    QByteArray reply;
    const double curl = curlListing(dir, &reply);
    const double ours = ourListing(dir, count);
    if (curl < 0 || ours < 0)
        return 1;
    std::printf("%-52s %6d entries %8.3f s\n", "curl -s -X PROPFIND (process start included)", count, curl);
    std::printf("%-52s %6d entries %8.3f s\n", "WebDAV folder listed through the item layer", count, ours);
    std::printf("ratio %.2f (aim: at most 1.30)\n", ours / curl);

    // The reader alone, over the same reply's responses repeated to about
    // 64 MB in one document.
    const qsizetype first = reply.indexOf("<D:response");
    const qsizetype last = reply.lastIndexOf("</D:multistatus>");
    if (first < 0 || last < first) {
        std::fprintf(stderr, "the reply is no multistatus\n");
        return 1;
    }
    const QByteArray responses = reply.mid(first, last - first);
    QByteArray big = reply.left(first);
    while (big.size() < 64 * 1024 * 1024)
        big += responses;
    big += "</D:multistatus>\n";
    QElapsedTimer timer;
    timer.start();
    plat::Error error;
    const auto entries = DavMultistatus::parse(big, dir, &error);
    const double parse = bench::seconds(timer);
    std::printf("multistatus reader alone: %.1f MB in %.3f s, %.0f MB/s (%lld entries)\n", big.size() / 1e6, parse,
                big.size() / 1e6 / parse, static_cast<long long>(entries ? entries->size() : -1));
    bench::printLoad("after");
    return 0;
}

int transferBench(const bench::ScratchFolder& scratch, qint64 size)
{
    QString why;
    mivtest::WebDavTestServer::Options options;
    const auto server = mivtest::WebDavTestServer::startApache(options, &why);
    if (!server) {
        std::fprintf(stderr, "Apache did not start: %s\n", why.toUtf8().constData());
        return 1;
    }
    const QString big = server->documentRoot() + QStringLiteral("/dav/big.bin");
    std::mt19937_64 random(20240601);
    bench::writeRandomFile(big, size, random);
    bench::run(QStringLiteral("cat %1 > /dev/null").arg(bench::quoted(big)));
    const QUrl folder = server->url(QStringLiteral("/dav/"), options.user, options.password);
    const auto root = connectedRoot(folder);
    if (!root)
        return 1;
    bench::printLoad("before");

    bench::RoundTrip trip;
    trip.size = size;
    trip.served = big;
    trip.local = scratch.at(QStringLiteral("local.bin"));
    trip.uploaded = server->documentRoot() + QStringLiteral("/dav/up.bin");
    trip.curlDownload = QStringLiteral("curl -s -o %1 %2")
                            .arg(bench::quoted(trip.local),
                                 bench::quoted(folder.toString(QUrl::FullyEncoded) + QStringLiteral("big.bin")));
    trip.curlUpload = QStringLiteral("curl -s -f -o /dev/null -T %1 %2")
                          .arg(bench::quoted(trip.local),
                               bench::quoted(folder.toString(QUrl::FullyEncoded) + QStringLiteral("up.bin")));
    trip.curlDownloadLabel = "curl -s -o (GET from Apache)";
    trip.curlUploadLabel = "curl -s -T (PUT to Apache)";
    trip.ourDownload = [&] {
        // As a listed item comes: with its size, which sets the copier's chunks.
        const auto remote =
            std::dynamic_pointer_cast<MivWebDAVFileData>(root->createChild(QStringLiteral("big.bin"), false));
        remote->reload();
        return bench::copyThroughCopier(remote, bench::localItem(trip.local, false));
    };
    trip.ourUpload = [&] {
        return bench::copyThroughCopier(bench::localItem(trip.local, true),
                                        root->createChild(QStringLiteral("up.bin"), false));
    };
    if (!bench::compareRoundTrip(trip))
        return 1;
    QFile::remove(big);
    bench::printLoad("after");
    root->close();
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    bench::printRunConditions(argc, argv);
    std::signal(SIGPIPE, SIG_IGN);
    curl_global_init(CURL_GLOBAL_ALL);
    const bool list = argc >= 2 && std::strcmp(argv[1], "list") == 0;
    const bool transfer = argc >= 2 && std::strcmp(argv[1], "transfer") == 0;
    if (!list && !transfer) {
        std::fputs("usage: webdav_bench list [count] | transfer [MiB]\n", stderr);
        return 2;
    }
    bench::ScratchFolder scratch(QDir::tempPath(), QStringLiteral("webdav-bench"));
    plat::LogSetup logs;
    logs.folder = scratch.at(QStringLiteral("logs"));
    plat::setupLogging(logs);
    const int status =
        list ? listBench(argc > 2 ? std::max(1, std::atoi(argv[2])) : 10000)
             : transferBench(scratch, qint64(argc > 2 ? std::max(1, std::atoi(argv[2])) : 1024) * 1024 * 1024);
    plat::shutdownLogging();
    return status;
}
