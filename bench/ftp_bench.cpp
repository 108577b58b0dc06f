// Connecting to an FTP server: 200 connects of an FTP root item (log-in,
// the header-only probe, FEAT, SYST) to a vsftpd on 127.0.0.1, beside 200
// runs of `curl -s -I ftp://127.0.0.1:PORT/` against the same server in the
// same run. Usage: ftp_bench connect [count] (default 200). Aim: at most
// 1.5 times the curl figure (one more round trip for FEAT).
//
// Listing: ftp_bench list [count] [rounds] [mivo-fsop] (defaults 10,000, 5,
// the tool beside the benchmark's folder) lists a folder of that many files
// on vsftpd (LIST; MLSD refused) and on pyftpdlib (LIST and MLSD) four ways
// in interleaved rounds: `curl -s ftp://127.0.0.1:PORT/dir/` fetching the
// LIST, `mivo-fsop ls` and this benchmark listing once in a process of its
// own (all three with their process start), and the item layer in this
// process (the listing alone). Wall and processor time, medians. Where the
// server answers MLSD, curl also asks LIST and then MLSD in two runs, the
// replies the listing asks for, and the tool's ratio to that is printed too.
// Aim: at most 1.5 times curl. Run it under `taskset -c N` (the servers
// share the processors given) for one or two processors. In the same rounds
// the tool and curl are also run against a port that refuses the connection:
// their process start and end alone, the part of the ratio that no listing
// work changes; the ratios are printed again net of it (each side's start
// taken from its listing, curl's twice where it runs twice). Also printed: the
// parser alone in MB/s, and for 100,000 entries on each server, in a
// process of its own, the time and the peak memory beyond the listing text
// (aim: at most 400 bytes an item).
//
// Deleting: ftp_bench delete [count] (default 1,000) deletes a folder of that
// many files on pyftpdlib through the item's remove (the listing pass, then
// one request with every DELE and the RMD) beside one `curl -s -I` sending
// the same commands with -Q, in the same run. Best of three each. Aim: at
// most 1.5 times curl.
//
// Transfers: ftp_bench transfer [MiB] (default 1024) copies a file of random
// bytes through the stream copier: down from vsftpd beside `curl -s -o`, up
// to pyftpdlib beside `curl -s -T`, in the same run, best of two each (curl's
// process start included), every copy checked with cmp outside the timing.
// Aim: at least 0.9 times curl's speed each way.
#include "FileData/Local/MivLocalFileData.h"
#include "FileData/MivListFilesParams.h"
#include "FileData/NetFileData/FtpListParser.h"
#include "FileData/NetFileData/MivFtpFileData.h"
#include "platform/AllocatorPolicy.h"
#include "platform/Log.h"
#include "platform/Process.h"
#include "support/BenchHarness.h"
#include "support/FtpTestItems.h"
#include "support/FtpTestServer.h"
#include "support/RefusingPort.h"
#include "support/RunConditions.h"
#include "support/TransferTiming.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <curl/curl.h>

#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

void printLine(const char* what, int count, double seconds)
{
    std::printf("%-40s %5d connects %8.3f s  %8.2f ms each\n", what, count, seconds, seconds * 1e3 / count);
    std::fflush(stdout);
}

std::shared_ptr<MivFtpFileData> connectedRoot(const QUrl& url)
{
    const auto item = MivUrlFileData::createWithURL<MivFtpFileData>(url, false);
    item->setLogEnabled(false);
    item->openRootForOwner(item);
    plat::Error error;
    if (item->connect(false, &error) != 0) {
        std::fprintf(stderr, "connect failed: %s\n", error.description().toUtf8().constData());
        return nullptr;
    }
    return item;
}

double ourConnects(const QUrl& url, int count)
{
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < count; ++i) {
        const auto item = connectedRoot(url);
        if (!item)
            return -1;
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

// --- Listing a folder ---

// Processor time of this process (every thread) or of its reaped children,
// user and system together, in seconds.
double processorSeconds(int who)
{
    rusage usage{};
    ::getrusage(who, &usage);
    const auto toSeconds = [](const timeval& time) { return double(time.tv_sec) + double(time.tv_usec) / 1e6; };
    return toSeconds(usage.ru_utime) + toSeconds(usage.ru_stime);
}

// Wall and processor time of one run.
struct Timing
{
    double wall = -1;
    double processor = -1;
};

// A program run to its end with its output discarded; the processor time
// is its own (reaped children only grow by it). A run that is meant to
// fail (a refused connection) may end with any status.
Timing runProcess(const QString& program, const QStringList& arguments, bool mustSucceed = true)
{
    plat::Process process(program, arguments);
    process.setOutputMode(plat::Process::OutputMode::Discard);
    const double before = processorSeconds(RUSAGE_CHILDREN);
    QElapsedTimer timer;
    timer.start();
    if (!process.start() || !process.waitForExit() || (mustSucceed && process.exitStatus() != 0)) {
        std::fprintf(stderr, "%s failed\n", program.toUtf8().constData());
        return {};
    }
    return Timing{bench::seconds(timer), processorSeconds(RUSAGE_CHILDREN) - before};
}

// One listing through the item layer in this process (log-in excluded).
Timing itemListing(const QUrl& url, int expected)
{
    const auto root = connectedRoot(url);
    if (!root)
        return {};
    QList<MivFileDataPtr> children;
    const double before = processorSeconds(RUSAGE_SELF);
    QElapsedTimer timer;
    timer.start();
    root->listElementsToArray(children, MivListFilesParams(std::nullopt, false), MivFileCallback(), nullptr);
    const Timing timing{bench::seconds(timer), processorSeconds(RUSAGE_SELF) - before};
    root->close();
    if (children.size() != expected) {
        std::fprintf(stderr, "listed %lld of %d entries\n", static_cast<long long>(children.size()), expected);
        return {};
    }
    return timing;
}

// The runs of one way of listing, summed up as their median.
struct Series
{
    const char* label = "";
    std::vector<Timing> runs;

    bool failed() const
    {
        return std::any_of(runs.begin(), runs.end(), [](const Timing& timing) { return timing.wall < 0; });
    }
    double median(double Timing::*field) const
    {
        std::vector<double> values;
        for (const Timing& timing : runs)
            values.push_back(timing.*field);
        std::sort(values.begin(), values.end());
        return values.empty() ? -1 : values[values.size() / 2];
    }
    double best(double Timing::*field) const
    {
        double value = -1;
        for (const Timing& timing : runs)
            value = value < 0 ? timing.*field : std::min(value, timing.*field);
        return value;
    }
};

void printSeries(const Series& series, int count, const Series& curl)
{
    std::printf("  %-46s %6d entries  wall median %6.3f s (best %6.3f)  processor median %6.3f s", series.label, count,
                series.median(&Timing::wall), series.best(&Timing::wall), series.median(&Timing::processor));
    if (&series != &curl)
        std::printf("  ratio %.2f wall, %.2f processor", series.median(&Timing::wall) / curl.median(&Timing::wall),
                    series.median(&Timing::processor) / curl.median(&Timing::processor));
    std::printf("\n");
}

// A start alone: no entries, no ratio.
void printStart(const Series& series)
{
    std::printf("  %-46s                wall median %6.3f s (best %6.3f)  processor median %6.3f s\n", series.label,
                series.median(&Timing::wall), series.best(&Timing::wall), series.median(&Timing::processor));
}

// The ratio of two listings with each side's process start taken out: the
// start's median times the runs each listing took.
void printNetRatio(const char* label, const Series& ours, const Series& oursStart, const Series& curl,
                   const Series& curlStart, int curlRuns)
{
    const auto net = [](const Series& listing, const Series& start, int runs, double Timing::*field) {
        return listing.median(field) - runs * start.median(field);
    };
    std::printf("  %-46s ratio %.2f wall, %.2f processor (net %.3f s against %.3f s wall)\n", label,
                net(ours, oursStart, 1, &Timing::wall) / net(curl, curlStart, curlRuns, &Timing::wall),
                net(ours, oursStart, 1, &Timing::processor) / net(curl, curlStart, curlRuns, &Timing::processor),
                net(ours, oursStart, 1, &Timing::wall), net(curl, curlStart, curlRuns, &Timing::wall));
}

// Lists the folder in rounds, each round running curl, the tool (when there
// is one) and the item layer one after another, so a busy moment of the
// machine falls on all of them alike. Each round also starts curl and the
// tool against a port that refuses the connection, so that each only
// starts, fails to connect and ends: their starts, taken out of the ratio.
bool compareListings(const char* server, const QUrl& url, int count, int rounds, const QString& tool, bool answersMlsd)
{
    const mivtest::RefusingPort refusing;
    if (refusing.port() == 0) {
        std::fprintf(stderr, "no port on 127.0.0.1 to refuse the connection\n");
        return false;
    }
    const QString refused = QStringLiteral("ftp://127.0.0.1:%1/dir/").arg(refusing.port());
    const QString target = url.toString(QUrl::FullyEncoded);
    Series curl{"curl -s (LIST, process start included)", {}};
    // What the server's second reply costs: curl asking LIST, then MLSD, as
    // the listing does (two runs, their times summed).
    Series curlBoth{"curl -s, then curl -s -X MLSD (two runs)", {}};
    Series fsop{"mivo-fsop ls (process start included)", {}};
    Series own{"item layer in a process (start, log-in included)", {}};
    Series items{"item layer (LIST, MLSD, children; in process)", {}};
    Series curlStart{"curl -s (refused connection: start and end)", {}};
    Series fsopStart{"mivo-fsop ls (refused connection: start and end)", {}};
    const QString self = QFile::symLinkTarget(QStringLiteral("/proc/self/exe"));
    for (int round = 0; round < rounds; ++round) {
        curl.runs.push_back(runProcess(QStringLiteral("/usr/bin/curl"), {QStringLiteral("-s"), target}));
        curlStart.runs.push_back(runProcess(QStringLiteral("/usr/bin/curl"), {QStringLiteral("-s"), refused}, false));
        if (answersMlsd) {
            const Timing list = runProcess(QStringLiteral("/usr/bin/curl"), {QStringLiteral("-s"), target});
            const Timing mlsd = runProcess(QStringLiteral("/usr/bin/curl"), {QStringLiteral("-s"), QStringLiteral("-X"),
                                                                             QStringLiteral("MLSD"), target});
            curlBoth.runs.push_back(list.wall < 0 || mlsd.wall < 0
                                        ? Timing{}
                                        : Timing{list.wall + mlsd.wall, list.processor + mlsd.processor});
        }
        if (!tool.isEmpty()) {
            fsop.runs.push_back(runProcess(tool, {QStringLiteral("ls"), target}));
            fsopStart.runs.push_back(runProcess(tool, {QStringLiteral("ls"), refused}, false));
        }
        own.runs.push_back(runProcess(self, {QStringLiteral("list-once"), target, QString::number(count)}));
        items.runs.push_back(itemListing(url, count));
        if (curl.failed() || curlBoth.failed() || fsop.failed() || own.failed() || items.failed() || curlStart.failed()
            || fsopStart.failed())
            return false;
    }
    std::printf("%s, median of %d interleaved rounds:\n", server, rounds);
    printSeries(curl, count, curl);
    if (answersMlsd)
        printSeries(curlBoth, count, curl);
    if (!tool.isEmpty()) {
        printSeries(fsop, count, curl);
        if (answersMlsd)
            std::printf("  %-46s ratio %.2f wall, %.2f processor\n", "mivo-fsop ls against curl LIST, then MLSD",
                        fsop.median(&Timing::wall) / curlBoth.median(&Timing::wall),
                        fsop.median(&Timing::processor) / curlBoth.median(&Timing::processor));
    }
    printSeries(own, count, curl);
    printSeries(items, count, curl);
    if (!tool.isEmpty()) {
        printStart(curlStart);
        printStart(fsopStart);
        printNetRatio("net of each start: mivo-fsop ls against curl", fsop, fsopStart, curl, curlStart, 1);
        if (answersMlsd)
            printNetRatio("net of each start: against curl LIST, then MLSD", fsop, fsopStart, curlBoth, curlStart, 2);
    }
    std::printf("  aim: at most 1.50 times curl\n");
    std::fflush(stdout);
    return true;
}

// The peak memory of one listing, measured in a process of its own
// (ftp_bench list-memory URL COUNT), so what an earlier listing left in
// malloc's free lists does not hide it.
bool printListingMemory(const char* server, const QUrl& url, int count)
{
    const QString self = QFile::symLinkTarget(QStringLiteral("/proc/self/exe"));
    plat::Process child(self,
                        {QStringLiteral("list-memory"), url.toString(QUrl::FullyEncoded), QString::number(count)});
    child.setOutputMode(plat::Process::OutputMode::Separate);
    if (!child.start())
        return false;
    const QByteArray output = child.readAllOutput();
    if (!child.waitForExit() || child.exitStatus() != 0) {
        std::fprintf(stderr, "the memory run failed: %s\n", child.readAllError().constData());
        return false;
    }
    std::printf("%s: %s", server, output.constData());
    std::fflush(stdout);
    return true;
}

int listMemory(const QUrl& url, int count)
{
    QByteArray text;
    if (bench::bestCurlSeconds({QStringLiteral("-s"), url.toString(QUrl::FullyEncoded)}, &text) < 0)
        return 1;
    const auto root = connectedRoot(url);
    if (!root)
        return 1;
    QList<MivFileDataPtr> children;
    children.reserve(count);
    const long before = bench::residentBytes();
    bench::resetPeakResident();
    QElapsedTimer timer;
    timer.start();
    root->listElementsToArray(children, MivListFilesParams(std::nullopt, false), MivFileCallback(), nullptr);
    const double took = bench::seconds(timer);
    const long peak = bench::peakResidentBytes();
    const long kept = bench::heapInUseBytes();
    if (children.size() != count) {
        std::fprintf(stderr, "listed %lld of %d entries\n", static_cast<long long>(children.size()), count);
        return 1;
    }
    const double perItem = double(peak - before - text.size()) / double(count);
    std::printf("%d entries listed in %.3f s; peak %.1f MB above the start, LIST text %.1f MB, "
                "%.0f bytes an item beyond it (aim: at most 400); heap in use after %.0f bytes an item\n",
                count, took, (peak - before) / 1e6, text.size() / 1e6, perItem, double(kept) / double(count));
    root->close();
    return 0;
}

// The parser alone, over the text repeated to about 64 MB.
void printParserSpeed(const QByteArray& text)
{
    QByteArray big;
    while (big.size() < 64 * 1024 * 1024)
        big += text;
    const FtpListParser parser;
    QElapsedTimer timer;
    timer.start();
    qsizetype entries = 0;
    for (qsizetype offset = 0;;) {
        const FtpListParser::Step step = parser.parse(big, offset);
        if (step.consumed < 1)
            break;
        entries += step.entry ? 1 : 0;
        offset += step.consumed;
    }
    const double parse = bench::seconds(timer);
    std::printf("parser alone: %.1f MB in %.3f s, %.0f MB/s (%lld entries)\n", big.size() / 1e6, parse,
                big.size() / 1e6 / parse, static_cast<long long>(entries));
}

int listBench(const bench::ScratchFolder& scratch, int count, int rounds, const QString& tool)
{
    QString why;
    const auto vsftpd = mivtest::FtpTestServer::startVsftpd(scratch.at(QStringLiteral("vsftpd")), &why);
    const auto pyftpdlib = mivtest::FtpTestServer::startPyftpdlib(scratch.at(QStringLiteral("pyftpdlib")), {}, &why);
    if (!vsftpd || !pyftpdlib) {
        std::fprintf(stderr, "the servers did not start: %s\n", why.toUtf8().constData());
        return 1;
    }
    constexpr int kLarge = 100000;
    for (const auto* server : {vsftpd.get(), pyftpdlib.get()}) {
        if (!bench::makeEmptyFiles(server->root() + QStringLiteral("/dir"), count)
            || !bench::makeEmptyFiles(server->root() + QStringLiteral("/large"), kLarge))
            return 1;
    }
    const auto vsftpdURL = [&](const QString& path) {
        return vsftpd->url(QStringLiteral("ftp"), QStringLiteral("anonymous"), QString(), path);
    };
    const auto pyftpdlibURL = [&](const QString& path) {
        return pyftpdlib->url(QStringLiteral("ftp"), pyftpdlib->user(), pyftpdlib->password(), path);
    };
    if (tool.isEmpty())
        std::printf("no mivo-fsop beside the benchmark: the tool's runs are left out\n");
    bench::printLoad("before");
    if (!compareListings("vsftpd (LIST; MLSD refused)", vsftpdURL(QStringLiteral("/dir/")), count, rounds, tool, false)
        || !compareListings("pyftpdlib (LIST and MLSD)", pyftpdlibURL(QStringLiteral("/dir/")), count, rounds, tool,
                            true))
        return 1;
    bench::printLoad("after the listings");

    QByteArray text;
    bench::bestCurlSeconds({QStringLiteral("-s"), vsftpdURL(QStringLiteral("/dir/")).toString(QUrl::FullyEncoded)},
                           &text);
    printParserSpeed(text);

    if (!printListingMemory("vsftpd", vsftpdURL(QStringLiteral("/large/")), kLarge)
        || !printListingMemory("pyftpdlib", pyftpdlibURL(QStringLiteral("/large/")), kLarge))
        return 1;
    bench::printLoad("after");
    return 0;
}

int transferBench(const bench::ScratchFolder& scratch, qint64 size)
{
    QString why;
    const auto readOnly = mivtest::FtpTestServer::startVsftpd(scratch.at(QStringLiteral("vsftpd")), &why);
    mivtest::FtpTestServer::Options options;
    const auto writable =
        mivtest::FtpTestServer::startPyftpdlib(scratch.at(QStringLiteral("pyftpdlib")), options, &why);
    if (!readOnly || !writable) {
        std::fprintf(stderr, "the servers did not start: %s\n", why.toUtf8().constData());
        return 1;
    }
    const QString big = readOnly->root() + QStringLiteral("/big.bin");
    std::mt19937_64 random(20240601);
    bench::writeRandomFile(big, size, random);
    bench::run(QStringLiteral("cat %1 > /dev/null").arg(bench::quoted(big)));
    const QUrl source =
        readOnly->url(QStringLiteral("ftp"), QStringLiteral("anonymous"), QString(), QStringLiteral("/big.bin"));
    const QUrl target = writable->url(QStringLiteral("ftp"), QStringLiteral("tester"), QStringLiteral("secret"),
                                      QStringLiteral("/up.bin"));
    const auto readRoot = mivtest::ftpitems::connectedRoot(*readOnly, QStringLiteral("/"), true);
    const auto writeRoot = mivtest::ftpitems::connectedRoot(*writable);
    if (!readRoot || !writeRoot)
        return 1;
    readRoot->setLogEnabled(false);
    writeRoot->setLogEnabled(false);
    bench::printLoad("before");

    bench::RoundTrip trip;
    trip.size = size;
    trip.served = big;
    trip.local = scratch.at(QStringLiteral("local.bin"));
    trip.uploaded = writable->root() + QStringLiteral("/up.bin");
    trip.curlDownload = QStringLiteral("curl -s -o %1 %2")
                            .arg(bench::quoted(trip.local), bench::quoted(source.toString(QUrl::FullyEncoded)));
    trip.curlUpload = QStringLiteral("curl -s -T %1 %2")
                          .arg(bench::quoted(trip.local), bench::quoted(target.toString(QUrl::FullyEncoded)));
    trip.curlDownloadLabel = "curl -s -o (download from vsftpd)";
    trip.curlUploadLabel = "curl -s -T (upload to pyftpdlib)";
    trip.ourDownload = [&] {
        // As a listed item comes: with its size, which sets the copier's chunks.
        const auto remote = mivtest::ftpitems::entry(readRoot, QStringLiteral("big.bin"));
        return remote->exists() && bench::copyThroughCopier(remote, bench::localItem(trip.local, false));
    };
    trip.ourUpload = [&] {
        return bench::copyThroughCopier(bench::localItem(trip.local, true),
                                        mivtest::ftpitems::entry(writeRoot, QStringLiteral("up.bin")));
    };
    if (!bench::compareRoundTrip(trip))
        return 1;
    bench::printLoad("after");
    return 0;
}

// --- Deleting a folder ---

QUrl testerURL(const mivtest::FtpTestServer& server, const QString& path)
{
    return server.url(QStringLiteral("ftp"), QStringLiteral("tester"), QStringLiteral("secret"), path);
}

double curlDelete(const mivtest::FtpTestServer& server, int count)
{
    QStringList arguments{QStringLiteral("-s"), QStringLiteral("-I"),
                          testerURL(server, QStringLiteral("/")).toString(QUrl::FullyEncoded)};
    for (int i = 0; i < count; ++i)
        arguments << QStringLiteral("-Q") << QStringLiteral("-DELE dir/entry-%1.dat").arg(i, 6, 10, QLatin1Char('0'));
    arguments << QStringLiteral("-Q") << QStringLiteral("-RMD dir");
    plat::Process curl(QStringLiteral("/usr/bin/curl"), arguments);
    curl.setOutputMode(plat::Process::OutputMode::Discard);
    QElapsedTimer timer;
    timer.start();
    if (!curl.start() || !curl.waitForExit() || curl.exitStatus() != 0) {
        std::fprintf(stderr, "curl failed\n");
        return -1;
    }
    return bench::seconds(timer);
}

double ourDelete(const mivtest::FtpTestServer& server)
{
    const auto root = connectedRoot(testerURL(server, QStringLiteral("/")));
    if (!root)
        return -1;
    MivFileDataPtr dir;
    for (const MivFileDataPtr& child : root->listElements(true, MivFileCallback(), nullptr)) {
        if (child->name() == QLatin1String("dir"))
            dir = child;
    }
    const auto removable = std::dynamic_pointer_cast<IMivRemovable>(dir);
    if (!removable)
        return -1;
    QElapsedTimer timer;
    timer.start();
    const plat::Error error = removable->remove();
    const double took = bench::seconds(timer);
    root->close();
    if (!error.isNull()) {
        std::fprintf(stderr, "remove failed: %s\n", error.description().toUtf8().constData());
        return -1;
    }
    return took;
}

int deleteBench(const bench::ScratchFolder& scratch, int count)
{
    QString why;
    const auto server = mivtest::FtpTestServer::startPyftpdlib(scratch.at(QStringLiteral("pyftpdlib")), {}, &why);
    if (!server) {
        std::fprintf(stderr, "pyftpdlib did not start: %s\n", why.toUtf8().constData());
        return 1;
    }
    const QString dir = server->root() + QStringLiteral("/dir");
    bench::printLoad("before");
    double curl = -1;
    double ours = -1;
    for (int run = 0; run < 3; ++run) {
        if (!bench::makeEmptyFiles(dir, count))
            return 1;
        const double took = curlDelete(*server, count);
        if (took < 0 || QFileInfo::exists(dir))
            return 1;
        curl = curl < 0 ? took : std::min(curl, took);
        if (!bench::makeEmptyFiles(dir, count))
            return 1;
        const double mine = ourDelete(*server);
        if (mine < 0 || QFileInfo::exists(dir))
            return 1;
        ours = ours < 0 ? mine : std::min(ours, mine);
    }
    std::printf("%-50s %6d files %8.3f s\n", "curl -s -I with -Q DELE ... RMD (process included)", count, curl);
    std::printf("%-50s %6d files %8.3f s\n", "FTP folder removed through the item (LIST first)", count, ours);
    std::printf("ratio %.2f (aim: at most 1.50)\n", ours / curl);
    bench::printLoad("after");
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    // The program's heap policy, before any thread starts: a figure taken
    // without it is not the program's.
    plat::fixLargeBlockThreshold();
    // One listing in a process of its own (ftp_bench list-once URL COUNT):
    // the item layer's counterpart of a curl run, start and log-in included.
    if (argc >= 4 && std::strcmp(argv[1], "list-once") == 0) {
        curl_global_init(CURL_GLOBAL_ALL);
        return itemListing(QUrl(QString::fromUtf8(argv[2])), std::atoi(argv[3])).wall < 0 ? 1 : 0;
    }
    const bool listMemoryRun = argc >= 4 && std::strcmp(argv[1], "list-memory") == 0;
    // The memory run is a part of "list": its only output is its figures.
    if (!listMemoryRun)
        bench::printRunConditions(argc, argv);
    std::signal(SIGPIPE, SIG_IGN);
    curl_global_init(CURL_GLOBAL_ALL);
    const bool list = argc >= 2 && std::strcmp(argv[1], "list") == 0;
    const bool remove = argc >= 2 && std::strcmp(argv[1], "delete") == 0;
    const bool transfer = argc >= 2 && std::strcmp(argv[1], "transfer") == 0;
    if (argc < 2 || (!list && !listMemoryRun && !remove && !transfer && std::strcmp(argv[1], "connect") != 0)) {
        std::fputs("usage: ftp_bench connect [count] | list [count] [rounds] [mivo-fsop] | delete [count] | "
                   "transfer [MiB]\n",
                   stderr);
        return 2;
    }
    bench::ScratchFolder scratch(QDir::tempPath(), QStringLiteral("ftp-bench"));
    plat::LogSetup logs;
    logs.folder = scratch.at(QStringLiteral("logs"));
    plat::setupLogging(logs);
    if (listMemoryRun) {
        const int status = listMemory(QUrl(QString::fromUtf8(argv[2])), std::max(1, std::atoi(argv[3])));
        plat::shutdownLogging();
        return status;
    }
    if (list) {
        const QString here = QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/self/exe"))).absolutePath();
        QString tool = argc > 4 ? QString::fromLocal8Bit(argv[4]) : here + QStringLiteral("/../tests/tools/mivo-fsop");
        if (!plat::Process::isExecutableFile(tool))
            tool.clear();
        // The tool keeps its settings and logs in the scratch folder.
        scratch.holdUserData();
        const int status = listBench(scratch, argc > 2 ? std::max(1, std::atoi(argv[2])) : 10000,
                                     argc > 3 ? std::max(1, std::atoi(argv[3])) : 5, tool);
        plat::shutdownLogging();
        return status;
    }
    if (remove) {
        const int status = deleteBench(scratch, argc > 2 ? std::max(1, std::atoi(argv[2])) : 1000);
        plat::shutdownLogging();
        return status;
    }
    if (transfer) {
        const qint64 mebibytes = argc > 2 ? std::max(1, std::atoi(argv[2])) : 1024;
        const int status = transferBench(scratch, mebibytes * 1024 * 1024);
        plat::shutdownLogging();
        return status;
    }
    const int count = argc > 2 ? std::max(1, std::atoi(argv[2])) : 200;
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
