// The service browser.
//
//   bonjour_bench scripted [reports]   the manager over the scripted
//       discovery: 10,000 found services (by default) in bursts of 100, then
//       as a flood of single reports; the time until the table holds them
//       and the notifications the GUI thread got, for each.
//   bonjour_bench network [services]   500 (by default) SMB services
//       published by an Avahi daemon in a network namespace of its own: the
//       time until every one is in the table, resolved, beside
//       `avahi-browse -a -r -t -p` in the same namespace; best of three
//       rounds each. Needs root and avahi-daemon. Aim: at most 1.2x.
//
// Without arguments both run.
#include "FileData/MivExec.h"
#include "FileData/NetFileData/MivAvahiServiceDiscovery.h"
#include "FileData/NetFileData/MivDnsSdManager.h"
#include "platform/Log.h"
#include "platform/LoopThreadMainDispatcher.h"
#include "platform/NoDestructor.h"
#include "platform/NotificationBus.h"
#include "platform/Process.h"
#include "platform/Shutdown.h"
#include "support/AvahiNamespace.h"
#include "support/BenchHarness.h"
#include "support/ManualTimerSource.h"
#include "support/RunConditions.h"
#include "support/ScriptedServiceDiscovery.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

namespace {

using mivtest::ScriptedServiceDiscovery;

// Result of one scripted run. Time and count belong together: bestScriptedRun() copies the whole
// pair from its fastest run, so the printed notification count is the one that went with the
// printed time.
struct ScriptedFigures
{
    double seconds = 0;
    int notifications = 0;
};

// Builds a fresh manager over a scripted discovery and times `reports` service reports. The flag
// passed with each report is false at the end of a burst and true otherwise: with burst 100,
// reports 0 to 98 pass true and report 99 passes false; with burst 1, (i + 1) % 1 is 0, so each
// report passes false.
ScriptedFigures scriptedRun(int reports, int burst)
{
    mivtest::ManualTimerSource timers;
    const auto discovery = std::make_shared<ScriptedServiceDiscovery>();
    const auto manager = MivDnsSdManager::create(discovery, &timers);
    // Atomic because the callback counts on whichever thread delivers the notification while this
    // function reads the total. Declared before the token, so it is destroyed after it; the
    // callback holds a reference to it.
    std::atomic<int> notifications = 0;
    const auto token =
        plat::NotificationBus::defaultBus().observe(QString::fromLatin1(ksDnsSdChangedNotification), manager.get(),
                                                    [&](const plat::Notification&) { ++notifications; });
    // Starting the manager and reporting the type are flushed through before the timer starts, so
    // this setup is not part of the figure.
    manager->start();
    manager->flush();
    discovery->reportType(QStringLiteral("_smb._tcp"));
    manager->flush();

    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < reports; ++i)
        discovery->reportService(QStringLiteral("Share %1").arg(i), QStringLiteral("_smb._tcp"), (i + 1) % burst != 0);
    // The figure must cover the work the reports queued, not just the queuing. The empty
    // main-thread call after the flush lets notifications already handed to that thread run before
    // the counter is read.
    manager->flush();
    MivExec::runOnMainThread([] {});
    // Braced initializers are evaluated left to right, so the clock is read before the counter.
    ScriptedFigures figures{bench::seconds(timer), notifications.load()};
    // The names "Share 0", "Share 1" and so on are distinct, so a complete table has exactly one
    // entry per report. A wrong size is reported on stderr, but the figures are still returned.
    if (manager->services().size() != reports)
        std::fprintf(stderr, "the table holds %lld services, not %d\n",
                     static_cast<long long>(manager->services().size()), reports);
    manager->stop(false);
    manager->flush();
    return figures;
}

// The fastest of three runs (each with a manager of its own), with its
// notification count.
ScriptedFigures bestScriptedRun(int reports, int burst)
{
    // The starting time of 1e9 s is larger than a real run, so the first round replaces it. On a
    // tie the earlier round stays.
    ScriptedFigures best{1e9, 0};
    for (int round = 0; round < 3; ++round) {
        const ScriptedFigures figures = scriptedRun(reports, burst);
        if (figures.seconds < best.seconds)
            best = figures;
    }
    return best;
}

int scripted(int reports)
{
    bench::printLoad("before");
    // The burst length here must match the rounding in the line printed below, where (reports +
    // 99) / 100 counts a partial burst as one: 250 reports give 3 bursts.
    const ScriptedFigures bursts = bestScriptedRun(reports, 100);
    std::printf("%-48s %6d reports %8.3f s  %6.1f us each  %6d notifications (%d bursts)\n", "scripted, bursts of 100",
                reports, bursts.seconds, bursts.seconds * 1e6 / reports, bursts.notifications, (reports + 99) / 100);
    const ScriptedFigures flood = bestScriptedRun(reports, 1);
    std::printf("%-48s %6d reports %8.3f s  %6.1f us each  %6d notifications (one per report without merging)\n",
                "scripted, a flood of single reports", reports, flood.seconds, flood.seconds * 1e6 / reports,
                flood.notifications);
    bench::printLoad("after");
    return 0;
}

// Inside the namespace: the manager from its start until every service is
// in the table with an address. Prints the seconds.
int inside(int services)
{
    // The "inside" mode can also be typed by hand, so the check comes before any discovery object
    // is made.
    if (!mivtest::AvahiNamespace::insideOwnNamespace()) {
        std::fputs("refusing to browse the machine's own network\n", stderr);
        return 1;
    }
    // The manager gets a pointer to this, so it is declared first and destroyed after the local
    // manager handle.
    mivtest::ManualTimerSource timers;
    QElapsedTimer timer;
    timer.start();
    const auto manager = MivDnsSdManager::create(std::make_shared<MivAvahiServiceDiscovery>(), &timers);
    manager->start();
    // Works on a snapshot of the table taken at each call. The size test must come first: all_of()
    // is true for an empty table, which would end the wait at once.
    const auto allResolved = [&] {
        const QMap<QString, MivServiceDataPtr> table = manager->services();
        if (table.size() < services)
            return false;
        return std::all_of(table.cbegin(), table.cend(),
                           [](const MivServiceDataPtr& record) { return !record->addresses().isEmpty(); });
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!allResolved()) {
        if (std::chrono::steady_clock::now() > deadline) {
            std::fprintf(stderr, "only %lld services after 120 s\n",
                         static_cast<long long>(manager->services().size()));
            return 1;
        }
        // The poll interval bounds the precision: the time printed can be about a millisecond or
        // more later than the moment the last address arrived.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // network() searches the child's output for this exact prefix, so the two must change
    // together. Printed before stop(), which keeps the teardown out of the figure.
    std::printf("seconds: %.4f\n", bench::seconds(timer));
    manager->stop(false);
    manager->flush();
    return 0;
}

// Runs the command inside the namespace; its wall time, or -1.
double timedInside(const mivtest::AvahiNamespace& network, const QStringList& command, QByteArray* output)
{
    const QStringList all = network.wrapper() + command;
    plat::Process process(all.first(), all.mid(1));
    // Error text lands in the same buffer as normal output, which lets network() print it when the
    // child fails.
    process.setOutputMode(plat::Process::OutputMode::Combined);
    QElapsedTimer timer;
    timer.start();
    if (!process.start())
        return -1;
    *output = process.readAllOutput();
    process.waitForExit();
    const double seconds = bench::seconds(timer);
    return process.exitStatus() == 0 ? seconds : -1;
}

int network(int services)
{
    // Resolved to a real path here, because /proc/self/exe names the process that reads it, and
    // inside the namespace that could be the wrapper.
    const QString self = QFile::symLinkTarget(QStringLiteral("/proc/self/exe"));
    bench::ScratchFolder scratch(QDir::tempPath(), QStringLiteral("bonjour-bench"));
    QList<mivtest::AvahiNamespace::Service> published;
    for (int i = 0; i < services; ++i)
        published.append({QStringLiteral("Share %1").arg(i, 4, 10, QLatin1Char('0')),
                          QStringLiteral("_smb._tcp"),
                          445,
                          {QStringLiteral("path=/share%1").arg(i)}});
    QString why;
    const auto network = mivtest::AvahiNamespace::start(scratch.at(QStringLiteral("dnssd")), published, &why);
    if (!network) {
        std::fprintf(stderr, "no Avahi daemon in a namespace: %s\n", why.toUtf8().constData());
        return 1;
    }
    // Publishing must be finished before the rounds start, or the first one would time the
    // daemon's announcements as well.
    if (!network->waitForLog("successfully established", services, 120)) {
        std::fprintf(stderr, "the daemon did not publish %d services\n", services);
        return 1;
    }
    bench::printLoad("before");
    double peer = 1e9;
    double ours = 1e9;
    for (int round = 0; round < 3; ++round) {
        QByteArray output;
        const double browse = timedInside(*network,
                                          {QStringLiteral("/usr/bin/avahi-browse"), QStringLiteral("-a"),
                                           QStringLiteral("-r"), QStringLiteral("-t"), QStringLiteral("-p")},
                                          &output);
        // Resolved records start with '=' in the -p format. Counting "\n=" misses one on the very
        // first line, so the test below adds it: "=a\n=b" counts 1 here and 2 there.
        const int resolved = int(output.count("\n="));
        if (browse < 0 || resolved + (output.startsWith('=') ? 1 : 0) < services) {
            std::fprintf(stderr, "avahi-browse failed or resolved too few (%d)\n", resolved);
            return 1;
        }
        peer = std::min(peer, browse);
        // The wall time returned serves as the failure check; the figure kept is the one the child
        // prints, so process start counts for avahi-browse but not for the browser.
        const double child =
            timedInside(*network, {self, QStringLiteral("inside"), QString::number(services)}, &output);
        const qsizetype at = output.indexOf("seconds: ");
        if (child < 0 || at < 0) {
            std::fprintf(stderr, "the browser failed: %s\n", output.constData());
            return 1;
        }
        // 9 is the length of "seconds: ", so "seconds: 0.1234" yields 0.1234.
        ours = std::min(ours, output.mid(at + 9).trimmed().toDouble());
    }
    std::printf("%-48s %6d services %8.3f s\n", "avahi-browse -a -r -t -p (process)", services, peer);
    std::printf("%-48s %6d services %8.3f s\n", "Bonjour browser, from start to all resolved", services, ours);
    std::printf("ratio %.2f (aim: at most 1.20)\n", ours / peer);
    bench::printLoad("after");
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    bench::printRunConditions(argc, argv);
    static plat::NoDestructor<plat::LoopThreadMainDispatcher> mainThread;
    plat::MainDispatcher::install(mainThread.get());
    // Lives until main() returns, so the folder is still there when shutdownLogging() runs.
    bench::ScratchFolder logFolder(QDir::tempPath(), QStringLiteral("bonjour-bench-logs"));
    plat::LogSetup logs;
    logs.folder = logFolder.path();
    plat::setupLogging(logs);

    const QByteArray mode = argc >= 2 ? QByteArray(argv[1]) : QByteArray();
    // A missing argument gives the fallback; zero, negative or non-numeric text gives 1, which
    // keeps the divisions by the count valid.
    const auto count = [&](int fallback) { return argc > 2 ? std::max(1, std::atoi(argv[2])) : fallback; };
    int status = 2;
    // Started by network() through the wrapper, and therefore left out of the usage text.
    if (mode == "inside")
        status = inside(count(500));
    else if (mode == "scripted")
        status = scripted(count(10000));
    else if (mode == "network")
        status = network(count(500));
    else if (mode.isEmpty()) {
        // The scripted part needs no root, so it comes first; the exit status is then that of the
        // network part.
        status = scripted(10000);
        if (status == 0)
            status = network(500);
    } else
        std::fputs("usage: bonjour_bench [scripted [reports] | network [services]]\n", stderr);
    // Executors stop before logging does, so work that is still ending can write its log lines.
    plat::shutdownExecutors(plat::WaitClock::now() + std::chrono::seconds(3));
    plat::shutdownLogging();
    return status;
}
