// A panel of the window (offscreen) lists a very large folder while the
// user presses keys: every 20 ms a Down key goes to the panel's table from
// a timer on the GUI thread. A key answers when the table has handled it;
// its latency runs from when it was due (the timer's schedule) to then, so
// a GUI thread held up by the listing shows as late keys. Also the time
// from the request to the rows on show and the resident memory the rows
// added, for the large folder and, in the same run, for one a tenth of its
// size: the large one should cost at most 10.5 times as much of each.
// The processor time of the whole process (every thread, user and system)
// during each listing is printed beside its wall time.
// Aims: every key answered within 50 ms; time and memory at most 10.5x.
// Usage: large_folder_keys_bench [files] [kept-folder]   (default
// 1,000,000; the small folder holds a tenth). With a kept folder the two
// folders are made inside it once, by a plain openat loop, and left there
// for the next run: making a million files is most of a run's time.
#include "support/BenchHarness.h"
#include "support/GuiGapProbe.h"
#include "support/PanelBenchSide.h"
#include "support/RunConditions.h"

#include "FileData/Local/MivLocalFileDataCache.h"
#include "FileData/MivFileDataManager.h"
#include "app/files-table/MivFilesTableView.h"
#include "app/panel/MivFilesTableDataController.h"
#include "app/panel/MivFilesViewController.h"
#include "app/settings/MivContext.h"
#include "app/window/MivWinController.h"
#include "platform/AllocatorPolicy.h"
#include "platform/MainDispatcher.h"
#include "platform/QtMainDispatcher.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QTimer>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <utility>
#include <vector>

namespace {

constexpr qint64 kKeyEveryNs = 20'000'000;

struct Load
{
    int rows = 0;
    double seconds = 0;
    double userSeconds = 0;
    double systemSeconds = 0;
    long residentGrowth = 0;
    int keys = 0;
    double worstKeyMs = 0;
    double medianKeyMs = 0;
    double worstGapMs = 0;
    double worstGapOwnMs = 0;
    double worstGapWaitMs = 0;
    double worstOwnMs = 0;
};

// User and system processor time of this process so far, all threads.
std::pair<double, double> processorSeconds()
{
    struct rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const struct timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return {seconds(usage.ru_utime), seconds(usage.ru_stime)};
}

QByteArray fileName(int i)
{
    return (i % 3 == 0 ? "Report-" + QByteArray::number(i) + ".txt" : "file-" + QByteArray::number(i) + ".dat");
}

// A folder of `count` files named as the bench's, kept inside `base`: made
// once (the ".done" mark beside it is written last), reused afterwards.
QString keptFolder(const QString& base, int count)
{
    const QByteArray folder = QFile::encodeName(base) + "/files-" + QByteArray::number(count);
    const QByteArray mark = folder + ".done";
    if (::access(mark.constData(), F_OK) == 0)
        return QFile::decodeName(folder);
    QElapsedTimer took;
    took.start();
    ::mkdir(QFile::encodeName(base).constData(), 0755);
    ::mkdir(folder.constData(), 0755);
    const int dir = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) {
        std::perror(folder.constData());
        std::exit(1);
    }
    for (int i = 0; i < count; ++i) {
        const int fd = ::openat(dir, fileName(i).constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0) {
            std::perror("openat");
            std::exit(1);
        }
        const QByteArray bytes = bench::FileFolder::digits(i);
        if (!bytes.isEmpty() && ::write(fd, bytes.constData(), size_t(bytes.size())) < 0)
            std::perror("write");
        ::close(fd);
    }
    ::syncfs(dir);
    ::close(dir);
    const int done = ::open(mark.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (done >= 0)
        ::close(done);
    std::printf("made %d files in %s in %.1f s (kept for the next run)\n", count, folder.constData(),
                bench::seconds(took));
    return QFile::decodeName(folder);
}

Load listWithKeys(MivWinController& window, const QString& folder, int count)
{
    Load load;
    MivFilesViewController* panel = window.leftController()->activePanel();
    MivFilesTableView* table = panel->filesTable();
    MivFilesTableDataController* model = panel->arrayController();
    const long before = bench::residentBytes();

    std::vector<double> latencies;
    QElapsedTimer clock;
    qint64 nextDue = kKeyEveryNs;
    QTimer keys;
    keys.setTimerType(Qt::PreciseTimer);
    keys.setInterval(1);
    QObject::connect(&keys, &QTimer::timeout, [&] {
        if (clock.nsecsElapsed() < nextDue)
            return;
        const qint64 due = nextDue;
        nextDue += kKeyEveryNs;
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
        QCoreApplication::sendEvent(table, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_Down, Qt::NoModifier);
        QCoreApplication::sendEvent(table, &release);
        latencies.push_back(double(clock.nsecsElapsed() - due) / 1e6);
        // A key every 20 ms from when it was due, none skipped: a late one
        // is followed at once by those that fell due meanwhile.
    });
    bench::GuiGapProbe gap;
    bool done = false;
    const auto [userBefore, systemBefore] = processorSeconds();
    gap.start();
    clock.start();
    keys.start();
    panel->populateTableData(MivFileDataManager::makeInstanceForString(folder, true), true, {}, false,
                             [&done](const auto&, bool, const plat::Error&) { done = true; });
    while (!done || model->rowCount() < count || model->hasPendingArrangement())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    load.seconds = bench::seconds(clock);
    const auto [userAfter, systemAfter] = processorSeconds();
    load.userSeconds = userAfter - userBefore;
    load.systemSeconds = systemAfter - systemBefore;
    keys.stop();
    gap.stop();
    load.rows = model->rowCount();
    load.residentGrowth = bench::residentBytes() - before;
    load.keys = int(latencies.size());
    if (!latencies.empty()) {
        std::sort(latencies.begin(), latencies.end());
        load.worstKeyMs = latencies.back();
        load.medianKeyMs = latencies[latencies.size() / 2];
    }
    load.worstGapMs = gap.worstMs();
    load.worstGapOwnMs = gap.worstGapOwnMs();
    load.worstGapWaitMs = gap.worstGapWaitMs();
    load.worstOwnMs = gap.worstOwnMs();
    return load;
}

} // namespace

int main(int argc, char** argv)
{
    bench::printRunConditions(argc, argv);
    plat::fixLargeBlockThreshold();
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    const int count = std::max(100, argc > 1 ? std::atoi(argv[1]) : 1000000);
    bench::ScratchFolder settings(QDir::tempPath(), QStringLiteral("large-folder-keys-bench"));
    settings.holdUserData();
    QApplication app(argc, argv);
    static plat::QtMainDispatcher mainThread;
    plat::MainDispatcher::install(&mainThread);
    MivFileDataManager::registerHooks();

    const auto name = [](int i) { return QString::fromLatin1(fileName(i)); };
    const QString kept = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();
    std::unique_ptr<bench::FileFolder> made[2];
    QString paths[2];
    if (kept.isEmpty()) {
        std::printf("making %d + %d files...\n", count / 10, count);
        std::fflush(stdout);
        made[0] = std::make_unique<bench::FileFolder>(count / 10, name);
        made[1] = std::make_unique<bench::FileFolder>(count, name);
        ::sync();
        paths[0] = made[0]->path();
        paths[1] = made[1]->path();
    } else {
        paths[0] = keptFolder(kept, count / 10);
        paths[1] = keptFolder(kept, count);
    }

    auto context = MivContext::context();
    const auto windowFor = [&] {
        auto window =
            std::make_shared<MivWinController>([](QWidget* parent) { return new bench::PanelBenchSide(parent); });
        context->setFileOperationContext(window);
        window->showWindow();
        window->filesComponentActivated(window->leftController()->activePanel());
        return window;
    };
    bench::printLoad("before");
    // Each folder in a window of its own, the item cache emptied between.
    Load loads[2];
    const int counts[2] = {count / 10, count};
    for (int i = 0; i < 2; ++i) {
        auto window = windowFor();
        QElapsedTimer settle;
        settle.start();
        while (settle.elapsed() < 300)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // The ".." row comes on top of the folder's own.
        loads[i] = listWithKeys(*window, paths[i], counts[i] + 1);
        context->setFileOperationContext(nullptr);
        window.reset();
        QCoreApplication::processEvents();
        MivLocalFileDataCache::resetForTesting();
    }
    bench::printLoad("after");
    std::printf("a panel listing a folder while a Down key comes every 20 ms\n");
    std::printf("  %-12s %9s %10s %9s %12s %12s %10s\n", "files", "rows", "to rows", "MiB", "keys", "worst key",
                "worst gap");
    for (const Load& load : loads) {
        std::printf("  %-12d %9d %8.3f s %9.1f %5d (med %4.1f) %9.1f ms %7.1f ms\n", load.rows - 1, load.rows,
                    load.seconds, double(load.residentGrowth) / (1024.0 * 1024.0), load.keys, load.medianKeyMs,
                    load.worstKeyMs, load.worstGapMs);
    }
    for (const Load& load : loads) {
        std::printf("  %-12d processor time %.3f s (user %.3f, system %.3f), %.2f processors busy on average\n",
                    load.rows - 1, load.userSeconds + load.systemSeconds, load.userSeconds, load.systemSeconds,
                    (load.userSeconds + load.systemSeconds) / load.seconds);
    }
    // Where each worst gap went: the GUI thread's own work (what the panel
    // can cut) and its wait for a processor (the machine's load).
    for (const Load& load : loads) {
        std::printf("  %-12d worst gap: own work %.1f ms, waiting for a processor %.1f ms; longest own step %.1f ms\n",
                    load.rows - 1, load.worstGapOwnMs, load.worstGapWaitMs, load.worstOwnMs);
    }
    std::printf("  large / small: time %.1fx, memory %.1fx (aim: at most 10.5x each); worst key %.1f ms (aim: 50)\n",
                loads[1].seconds / loads[0].seconds,
                double(loads[1].residentGrowth) / double(std::max<long>(1, loads[0].residentGrowth)),
                loads[1].worstKeyMs);
    // Out before the folders go: removing a million files takes minutes.
    std::fflush(stdout);
    return 0;
}
