// The network transfer log under a flood: transcript lines from four
// threads at once (TranscriptCallback on FTP items of four hosts, as four
// connections would post them), the log's window shown. Prints the worst
// gap between the ticks of a 1 ms precise timer on the GUI thread from the
// first line until the last one is in the view, beside the idle GUI
// thread's worst gap in the same run. Aim: at most 16 ms.
//
// Usage: transfer_log_bench [lines]   (default 100,000)
#include "support/BenchHarness.h"
#include "support/GuiGapProbe.h"
#include "support/RunConditions.h"

#include "FileData/MivUrlFileData.h"
#include "FileData/NetFileData/MivFtpFileData.h"
#include "FileData/NetFileData/MivFtpTranscript.h"
#include "app/connection/MivFtpTransWindowController.h"
#include "app/settings/MivContext.h"
#include "platform/MainDispatcher.h"
#include "platform/QtMainDispatcher.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QTextDocument>

#include <curl/curl.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

namespace {

void turnUntil(const std::function<bool()>& done, int limitMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < limitMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

} // namespace

int main(int argc, char** argv)
{
    bench::printRunConditions(argc, argv);
    std::signal(SIGPIPE, SIG_IGN);
    curl_global_init(CURL_GLOBAL_ALL);
    const int total = std::max(4, argc > 1 ? std::atoi(argv[1]) : 100000);
    constexpr int kThreads = 4;
    bench::ScratchFolder scratch(QDir::tempPath(), QStringLiteral("transfer-log-bench"));
    scratch.holdUserData();
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    static plat::QtMainDispatcher mainThread;
    plat::MainDispatcher::install(&mainThread);
    MivContext::context();
    MivFtpTransWindowController::Installation installation;
    auto* log = qobject_cast<MivFtpTransWindowController*>(MivContext::context()->ftpTranscript());
    if (!log)
        return 1;
    log->showPanel();
    log->window()->resize(900, 600);

    std::vector<std::shared_ptr<MivFtpFileData>> items;
    for (int i = 0; i < kThreads; ++i)
        items.push_back(MivUrlFileData::createWithURL<MivFtpFileData>(
            QUrl(QStringLiteral("ftp://tester:secret@host%1.test/").arg(i)), false));
    bench::printLoad("before");
    const long memoryBefore = bench::residentBytes();

    bench::GuiGapProbe gap;
    gap.start();
    turnUntil([] { return false; }, 1000);
    const double idleGap = gap.worstMs();
    const double idleGapOwn = gap.worstGapOwnMs();
    const double idleGapWait = gap.worstGapWaitMs();

    std::atomic<int> producersDone{0};
    QElapsedTimer clock;
    clock.start();
    gap.restart();
    std::vector<std::thread> producers;
    for (int t = 0; t < kThreads; ++t) {
        producers.emplace_back([&, t] {
            MivFtpFileData* item = items[size_t(t)].get();
            for (int i = t; i < total; i += kThreads) {
                // A command, a reply and libcurl's own text, in turn.
                QByteArray line;
                curl_infotype type = CURLINFO_HEADER_IN;
                switch (i % 3) {
                case 0:
                    line = "RETR /pub/releases/file-" + QByteArray::number(i) + ".tar.gz\r\n";
                    type = CURLINFO_HEADER_OUT;
                    break;
                case 1:
                    line = "226 Transfer complete (" + QByteArray::number(i) + ")\r\n";
                    break;
                default:
                    line = "Connection #" + QByteArray::number(i) + " to host left intact\n";
                    type = CURLINFO_TEXT;
                    break;
                }
                TranscriptCallback(nullptr, type, line.data(), size_t(line.size()), item);
            }
            ++producersDone;
        });
    }
    QTextDocument* document = log->textView()->document();
    double producedAt = -1;
    turnUntil(
        [&] {
            if (producedAt < 0 && producersDone == kThreads)
                producedAt = bench::seconds(clock);
            return document->blockCount() >= total;
        },
        600000);
    const double shownAt = bench::seconds(clock);
    gap.stop();
    for (std::thread& producer : producers)
        producer.join();
    if (document->blockCount() != total) {
        std::fprintf(stderr, "%d lines shown of %d\n", document->blockCount(), total);
        return 1;
    }
    std::printf("%d lines from %d threads: posted in %.3f s, all in the view after %.3f s (%.0f lines/s)\n", total,
                kThreads, producedAt, shownAt, total / shownAt);
    std::printf(
        "worst GUI gap %.1f ms (before: 33-48 ms; aim: at most 16 ms; idle GUI thread in the same run: %.1f ms)\n",
        gap.worstMs(), idleGap);
    // Where the worst gap went, from the thread's processor clock and the
    // kernel's run-queue count: its own work is what the log can cut, the
    // wait for a processor is the machine's load.
    std::printf("  of the worst gap: own work %.1f ms, waiting for a processor %.1f ms, asleep %.1f ms"
                " (idle: own %.1f, waiting %.1f)\n",
                gap.worstGapOwnMs(), gap.worstGapWaitMs(), gap.worstGapSleptMs(), idleGapOwn, idleGapWait);
    std::printf("  the GUI thread's own longest step %.1f ms\n", gap.worstOwnMs());
    std::printf("resident memory grew by %.1f MB\n", double(bench::residentBytes() - memoryBefore) / 1e6);
    bench::printLoad("after");
    log->closeAction();
    return 0;
}
