// Dropbox against the in-memory stand-in server on 127.0.0.1.
//
// dropbox_bench list [n] (default 2000): a folder of n entries listed
// through the item layer (one list request, every entry made an item) beside
// `curl` sending the same list request in the same run; the fastest of
// several runs each. Printed: both times and their ratio (aim: ours at most
// 1.5 times curl's, whose time includes starting the process).
//
// dropbox_bench [transfer] [MiB] (default 1024) uploads a file of that size of random
// data through the upload request operation and downloads it again through
// the download request operation, each beside `curl` sending the same
// request (one upload with its Dropbox-API-Arg, one download) to the same
// server in the same run. The single-upload limit is raised on both sides so
// that the requests are the same ones; the session path costs one request
// per 8 MiB on top. Printed: both throughputs (aim: ours at least 0.9 times
// curl's) and both peak memory figures (aim: ours at most 64 MiB above
// idle; curl's is its own maximum resident size).
#include "FileData/MivListFilesParams.h"
#include "FileData/Transfer/MivLoaderInputStream.h"
#include "app/dropbox/MivDropboxArguments.h"
#include "app/dropbox/MivDropboxAuthFlow.h"
#include "app/dropbox/MivDropboxClient.h"
#include "app/dropbox/MivDropboxDownloadOperation.h"
#include "app/dropbox/MivDropboxFileData.h"
#include "app/dropbox/MivDropboxUploadOperation.h"
#include "platform/HttpClient.h"
#include "platform/OperationQueue.h"
#include "platform/Process.h"
#include "support/BenchHarness.h"
#include "support/DropboxFakeServer.h"
#include "support/LocalFileStreams.h"
#include "support/RunConditions.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <curl/curl.h>
#include <sys/resource.h>

#include <csignal>
#include <cstdio>

namespace {

void runOperation(const std::shared_ptr<MivDropboxV2Operation>& operation)
{
    static const auto queue = plat::OperationQueue::create(QStringLiteral("dropbox-bench"));
    queue->addOperation(operation);
    operation->waitUntilFinished();
}

// One curl run, timed, with its own peak resident size.
double curlSeconds(const QStringList& arguments, long* peak)
{
    plat::Process curl(QStringLiteral("/usr/bin/curl"), arguments);
    curl.setOutputMode(plat::Process::OutputMode::Discard);
    QElapsedTimer timer;
    timer.start();
    if (!curl.start() || !curl.waitForExit() || curl.exitStatus() != 0)
        return -1;
    const double took = bench::seconds(timer);
    struct rusage usage
    {};
    getrusage(RUSAGE_CHILDREN, &usage);
    *peak = usage.ru_maxrss * 1024;
    return took;
}

void printFigures(const char* what, qint64 bytes, double ours, long ourPeak, double curl, long curlPeak)
{
    const double mb = double(bytes) / 1e6;
    std::printf("%s: ours %.1f MB/s, curl %.1f MB/s (%.2fx curl; aim >= 0.90x)\n", what, mb / ours, mb / curl,
                curl / ours);
    std::printf("%s: peak memory ours %.1f MiB above idle (aim <= 64), curl %.1f MiB resident\n", what,
                ourPeak / 1048576.0, curlPeak / 1048576.0);
}

} // namespace

// The listing figures: the item layer against curl, same request.
int listBench(const mivtest::DropboxFakeServer& fake, const MivDropboxEndpoints& endpoints,
              const std::shared_ptr<MivDropboxClient>& client, int count)
{
    const QString folder = QStringLiteral("/bench-list");
    fake.putManyFiles(folder, count);
    MivDropboxClient::setShared(client);
    const auto item = MivDropboxFileData::withPath(folder);
    item->refresh();
    int listed = 0;
    const qint64 ours = bench::fastestNs(7, [&] {
        QList<MivFileDataPtr> children;
        item->listElementsToArray(children, MivListFilesParams(std::nullopt, true), MivFileCallback(), nullptr);
        listed = int(children.size());
    });
    if (listed != count) {
        std::fprintf(stderr, "the item layer listed %d entries of %d\n", listed, count);
        return 1;
    }
    QByteArray answer;
    const double curl = bench::bestCurlSeconds(
        {QStringLiteral("-s"), QStringLiteral("-f"), QStringLiteral("-X"), QStringLiteral("POST"), QStringLiteral("-H"),
         QStringLiteral("Authorization: Bearer ") + client->tokens().accessToken, QStringLiteral("-H"),
         QStringLiteral("Content-Type: application/json"), QStringLiteral("--data-binary"),
         QString::fromUtf8(MivDropboxArguments::listFolder(folder)),
         endpoints.apiRoute(QStringLiteral("files/list_folder")).toString()},
        &answer);
    if (curl < 0 || !answer.contains("entry-")) {
        std::fprintf(stderr, "curl's list request failed\n");
        return 1;
    }
    const double oursMs = double(ours) / 1e6;
    std::printf("list of %d entries: ours %.1f ms (items made), curl %.1f ms (process start included); "
                "%.2fx curl (aim <= 1.50x)\n",
                count, oursMs, curl * 1000, oursMs / (curl * 1000));
    bench::printLoad("after");
    MivDropboxClient::setShared(nullptr);
    client->forget();
    return 0;
}

int main(int argc, char** argv)
{
    bench::printRunConditions(argc, argv);
    std::signal(SIGPIPE, SIG_IGN);
    curl_global_init(CURL_GLOBAL_ALL);
    QCoreApplication app(argc, argv);
    const bool list = argc > 1 && qstrcmp(argv[1], "list") == 0;
    const int firstNumber = argc > 1 && (list || qstrcmp(argv[1], "transfer") == 0) ? 2 : 1;
    const qint64 number = argc > firstNumber ? QByteArray(argv[firstNumber]).toLongLong() : 0;
    const qint64 mib = number > 0 ? number : 1024;
    const qint64 size = std::max<qint64>(1, mib) * 1024 * 1024;

    QString why;
    const auto fake = mivtest::DropboxFakeServer::start(&why);
    if (!fake) {
        std::fprintf(stderr, "the stand-in server did not start: %s\n", why.toUtf8().constData());
        return 1;
    }
    fake->configure({{QStringLiteral("upload_limit"), 4.0 * 1024 * 1024 * 1024}});
    MivDropboxEndpoints endpoints;
    MivDropboxEndpoints::fromBase(fake->base(), &endpoints, &why);
    // The bench's own keyring entry is the process's: it links anew each run.
    const auto client = std::make_shared<MivDropboxClient>(endpoints, QStringLiteral("mivobenchappkey"));
    client->setSingleUploadLimit(8 * size, MivDropboxClient::kSessionChunkSize);
    {
        MivDropboxAuthFlow flow(client);
        plat::HttpClient http;
        plat::HttpResponse response;
        plat::Error error;
        http.perform(plat::HttpRequest("GET", flow.start()), &response, &error);
        const auto result = flow.handleRedirect(QUrl(QString::fromUtf8(response.header("Location"))));
        if (!result || result->kind != MivDropboxAuthResult::Kind::Success) {
            std::fprintf(stderr, "linking failed\n");
            return 1;
        }
    }
    if (list) {
        bench::printLoad("before");
        return listBench(*fake, endpoints, client, number > 0 ? int(number) : 2000);
    }
    const QString token = client->tokens().accessToken;

    bench::ScratchFolder scratch(QDir::tempPath(), QStringLiteral("dropbox-bench"));
    std::mt19937_64 random(1);
    const QString source = scratch.path() + QStringLiteral("/source.bin");
    bench::writeRandomFile(source, size, random);
    bench::printLoad("before");

    // Upload.
    QFile input(source);
    input.open(QIODevice::ReadOnly);
    const auto loader = std::make_shared<mivtest::FileUploadSource>(&input);
    const auto upload = std::make_shared<MivDropboxUploadOperation>(client);
    upload->setPath(QStringLiteral("/bench/ours.bin"));
    upload->setOverwrite(true);
    upload->setLength(quint64(size));
    upload->setLoader(loader);
    upload->setInputStream(MivLoaderInputStream::create(loader));
    const long idle = bench::residentBytes();
    bench::resetPeakResident();
    QElapsedTimer timer;
    timer.start();
    runOperation(upload);
    const double ourUpload = bench::seconds(timer);
    const long ourUploadPeak = bench::peakResidentBytes() - idle;
    if (!upload->error().isNull()) {
        std::fprintf(stderr, "upload failed: %s\n", upload->error().description().toUtf8().constData());
        return 1;
    }
    const QString authorization = QStringLiteral("Authorization: Bearer ") + token;
    long curlUploadPeak = 0;
    const double curlUpload =
        curlSeconds({QStringLiteral("-s"), QStringLiteral("-f"), QStringLiteral("-X"), QStringLiteral("POST"),
                     QStringLiteral("-H"), authorization, QStringLiteral("-H"),
                     QStringLiteral("Content-Type: application/octet-stream"), QStringLiteral("-H"),
                     QStringLiteral("Dropbox-API-Arg: ")
                         + QString::fromUtf8(MivDropboxArguments::upload(QStringLiteral("/bench/curl.bin"), true)),
                     QStringLiteral("-T"), source, endpoints.contentRoute(QStringLiteral("files/upload")).toString()},
                    &curlUploadPeak);
    printFigures("upload", size, ourUpload, ourUploadPeak, curlUpload, curlUploadPeak);

    // Download.
    QFile output(scratch.path() + QStringLiteral("/ours.bin"));
    output.open(QIODevice::WriteOnly);
    const auto sink = std::make_shared<mivtest::FileDownloadSink>(&output);
    const auto download = std::make_shared<MivDropboxDownloadOperation>(client);
    download->setPath(QStringLiteral("/bench/ours.bin"));
    download->setLoader(sink);
    const long idleAgain = bench::residentBytes();
    bench::resetPeakResident();
    timer.restart();
    runOperation(download);
    output.close();
    const double ourDownload = bench::seconds(timer);
    const long ourDownloadPeak = bench::peakResidentBytes() - idleAgain;
    if (!download->error().isNull() || download->received() != size) {
        std::fprintf(stderr, "download failed: %s\n", download->error().description().toUtf8().constData());
        return 1;
    }
    // The round trip is byte for byte, or the figures mean nothing.
    if (!bench::run(QStringLiteral("cmp -s %1 %2").arg(bench::quoted(source), bench::quoted(output.fileName())))) {
        std::fprintf(stderr, "the downloaded file differs from the uploaded one\n");
        return 1;
    }
    std::printf("round trip of %lld bytes: identical\n", static_cast<long long>(size));
    long curlDownloadPeak = 0;
    const double curlDownload =
        curlSeconds({QStringLiteral("-s"), QStringLiteral("-f"), QStringLiteral("-X"), QStringLiteral("POST"),
                     QStringLiteral("-H"), authorization, QStringLiteral("-H"),
                     QStringLiteral("Dropbox-API-Arg: ")
                         + QString::fromUtf8(MivDropboxArguments::path(QStringLiteral("/bench/curl.bin"))),
                     QStringLiteral("-o"), scratch.path() + QStringLiteral("/curl.bin"),
                     endpoints.contentRoute(QStringLiteral("files/download")).toString()},
                    &curlDownloadPeak);
    printFigures("download", size, ourDownload, ourDownloadPeak, curlDownload, curlDownloadPeak);
    bench::printLoad("after");
    client->forget();
    return 0;
}
