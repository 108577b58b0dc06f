// A panel on a large folder (its view offscreen) gets a generic change
// notice every 100 ms for 10 s, as a busy folder's watch sends them, then
// one quick-filter letter. Prints the re-lists the notices caused and their
// median and worst time from the notice to the rows on screen, the filter's
// time to the rows on screen, and the worst gap between the ticks of a 1 ms
// precise timer on the GUI thread over the whole run.
// Aims: a re-list within the cached listing (panel_list_model_bench, about
// 0.42 s for 100,000 files); the filter within 50 ms; gap <= 16 ms.
// Usage: change_notice_bench [files] [seconds]   (default 100,000 and 10)
#include "support/BenchHarness.h"
#include "support/GuiGapProbe.h"
#include "support/RunConditions.h"

#include "FileData/IMivFileWatcherContextDelegate.h"
#include "FileData/MivFileData.h"
#include "FileData/MivFileDataManager.h"
#include "app/operations/MivFileManager.h"
#include "app/panel/MivFilesTableDataController.h"
#include "app/panel/MivFilesViewController.h"
#include "app/panel/MivFileSearchData.h"
#include "app/settings/MivContextEntry.h"
#include "platform/MainDispatcher.h"
#include "platform/Path.h"
#include "platform/QtMainDispatcher.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

void makeFiles(const QString& folder, int files)
{
    QDir().mkpath(folder);
    const QByteArray base = plat::Path::toNative(folder) + "/file-";
    for (int i = 0; i < files; ++i) {
        const QByteArray name = base + QByteArray::number(i) + ".txt";
        const int fd = ::open(name.constData(), O_CREAT | O_WRONLY | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0) {
            std::perror("open");
            std::exit(1);
        }
        ::close(fd);
    }
}

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    bench::printRunConditions(argc, argv);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    static plat::QtMainDispatcher mainThread;
    plat::MainDispatcher::install(&mainThread);
    MivFileDataManager::registerHooks();
    // Only the notices the benchmark sends: the folder's own watch waits.
    MivFileManager::sharedInstance().setWatchLatency(3600);
    const int files = std::max(1, argc > 1 ? std::atoi(argv[1]) : 100000);
    const int runSeconds = std::max(1, argc > 2 ? std::atoi(argv[2]) : 10);

    bench::ScratchFolder scratch(QDir::tempPath(), QStringLiteral("change-notices"));
    const QString folder = scratch.at(QStringLiteral("many"));
    bench::printLoad("before");
    makeFiles(folder, files);

    auto panel = MivFilesViewController::create();
    auto state = std::make_shared<MivContextEntry>();
    state->setLoaded(true);
    panel->setEntry(state);
    QWidget* view = panel->panelView();
    view->resize(800, 600);
    view->show();
    QElapsedTimer firstListing;
    firstListing.start();
    bool listed = false;
    panel->populateTableData(MivFileDataManager::makeInstanceForString(folder, true), true, {}, false,
                             [&listed](const auto&, bool, const plat::Error&) { listed = true; });
    while (!listed || panel->arrayController()->hasPendingArrangement())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    const double firstSeconds = bench::seconds(firstListing);
    if (panel->dataObjectsCount() < files) {
        std::fprintf(stderr, "%d rows listed, %d files made\n", int(panel->dataObjectsCount()), files);
        return 1;
    }

    // A notice is served by the first listing that ends after it.
    std::vector<qint64> waiting;
    std::vector<double> relists;
    QElapsedTimer clock;
    bool filtering = false;
    qint64 filterStart = 0;
    double filterMs = -1;
    QObject::connect(panel->arrayController(), &MivFilesTableDataController::arrangementChanged, [&] {
        const qint64 now = clock.nsecsElapsed();
        if (filtering) {
            filterMs = double(now - filterStart) / 1e6;
            filtering = false;
            return;
        }
        if (waiting.empty())
            return;
        relists.push_back(double(now - waiting.front()) / 1e9);
        waiting.clear();
    });

    bench::GuiGapProbe gap;
    QTimer notices;
    notices.setTimerType(Qt::PreciseTimer);
    notices.setInterval(100);
    int sent = 0;
    QObject::connect(&notices, &QTimer::timeout, [&] {
        waiting.push_back(clock.nsecsElapsed());
        panel->watcherDelegate()->contextContentChanged({});
        ++sent;
    });
    clock.start();
    gap.start();
    notices.start();
    while (clock.elapsed() < runSeconds * 1000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    notices.stop();
    // The last notices' listing ends too.
    QElapsedTimer tail;
    tail.start();
    while (!waiting.empty() && tail.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);

    // One quick-filter letter: the rows whose name holds "7".
    filtering = true;
    filterStart = clock.nsecsElapsed();
    panel->setFilter(std::make_shared<MivFileSearchData>(QStringLiteral("7"), MivFileSearchData::Contains));
    tail.restart();
    while (filtering && tail.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    gap.stop();
    bench::printLoad("after");
    // A listing still waiting in the panel's slot ends before the folder goes.
    bool ended = false;
    panel->populateTableData(panel->context(), false, {}, false,
                             [&ended](const auto&, bool, const plat::Error&) { ended = true; });
    tail.restart();
    while (!ended && tail.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);

    std::printf("%d generic change notices over %d s to a panel of %d files\n", sent, runSeconds, files);
    std::printf("  first listing:       %8.3f s\n", firstSeconds);
    std::printf("  re-lists:            %8zu  (notices during a listing wait for its end)\n", relists.size());
    std::printf("  re-list median:      %8.3f s  (aim: within the cached listing, about 0.42 s)\n", median(relists));
    std::printf("  re-list worst:       %8.3f s\n",
                relists.empty() ? 0.0 : *std::max_element(relists.begin(), relists.end()));
    std::printf("  filter, one letter:  %8.1f ms (aim <= 50 ms), %d rows shown\n", filterMs,
                int(panel->dataObjectsCount()));
    std::printf("  worst GUI gap:       %8.1f ms (aim <= 16 ms)\n", gap.worstMs());
    panel.reset();
    return 0;
}
