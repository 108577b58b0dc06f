// Scrolling a panel's thumbnail view through 10,000 images, a page at a
// time (offscreen platform). At each stop the viewport is rendered (the GUI
// thread's work; pictures that are not made yet show their type icon and are
// asked for), then the run waits until the stop's pictures are in and
// renders again. Prints the median and worst time per viewport beside the
// aim of 16 ms, how long a stop took to fill, and how many pictures were made
// against the items shown: only what stops on screen is made. Usage:
//   thumbnail_scroll_bench [images]            (default 10,000)
#include "FileData/Local/MivLocalFileData.h"
#include "FileData/MivListFilesParams.h"
#include "app/inspector/MivPreviewCache.h"
#include "app/panel/MivFilesTableDataController.h"
#include "app/settings/MivContext.h"
#include "app/thumbnails/MivImageBrowserView.h"
#include "app/thumbnails/MivThumbnailLoader.h"
#include "app/views/MivIconRenderer.h"
#include "platform/Error.h"
#include "platform/MainDispatcher.h"
#include "platform/Path.h"
#include "platform/QtMainDispatcher.h"
#include "support/BenchHarness.h"
#include "support/RunConditions.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QScrollBar>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

void waitForRows(MivFilesTableDataController& model, int rows)
{
    while (model.rowCount() != rows || model.hasPendingArrangement())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

double elapsedMs(const QElapsedTimer& timer) { return double(timer.nsecsElapsed()) / 1e6; }

int scroll(int images)
{
    bench::ScratchFolder folder(QDir::tempPath(), QStringLiteral("thumbnail-scroll"));
    // Small, distinct pictures: the decoding is real, the disk is not the test.
    QImage picture(320, 240, QImage::Format_RGB32);
    for (int i = 0; i < images; ++i) {
        picture.fill(QColor::fromHsv(i % 360, 200, 220));
        picture.save(folder.at(QStringLiteral("img-%1.png").arg(i, 6, 10, QLatin1Char('0'))), "PNG");
    }
    const auto root = bench::localItem(folder.path());
    QList<MivFileDataPtr> items;
    plat::Error error;
    MivListFilesParams params(std::nullopt, false);
    root->listElementsToArray(items, params, {}, &error);

    MivFilesTableDataController model;
    MivImageBrowserView view;
    view.setDataController(&model);
    view.resize(1000, 800);
    view.show();
    model.setFiles(items);
    waitForRows(model, int(items.size()));
    view.gotoElement(0);

    QImage target(view.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    QScrollBar* bar = view.verticalScrollBar();
    const int step = std::max(1, view.visibleRowCount() * view.gridSize().height());
    std::vector<double> times;
    std::vector<double> fills;
    int shown = 0;
    // The first viewport looks the type icons up; every later one draws from the cache.
    QElapsedTimer first;
    first.start();
    view.viewport()->render(&target);
    const double firstMs = elapsedMs(first);
    while (!view.loader()->idle())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    bench::printLoad("before");
    for (int y = 0; y <= bar->maximum(); y += step) {
        bar->setValue(y);
        QElapsedTimer timer;
        timer.start();
        view.viewport()->render(&target);
        times.push_back(elapsedMs(timer));
        // The stop's pictures arrive on the GUI thread; then it is drawn complete.
        QElapsedTimer fill;
        fill.start();
        while (!view.loader()->idle())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QElapsedTimer again;
        again.start();
        view.viewport()->render(&target);
        times.push_back(elapsedMs(again));
        fills.push_back(elapsedMs(fill));
        shown += view.pageSize();
    }
    std::sort(times.begin(), times.end());
    std::sort(fills.begin(), fills.end());
    std::printf("images %d, stops %zu, items fully on screen at the stops %d\n", images, fills.size(), shown);
    std::printf("%-28s %10s %10s\n", "per viewport", "measured", "aim");
    std::printf("%-28s %8.2f ms %8.2f ms\n", "median", times[times.size() / 2], 16.0);
    std::printf("%-28s %8.2f ms %8.2f ms\n", "worst", times.back(), 16.0);
    std::printf("%-28s %8.2f ms\n", "first (icon lookups)", firstMs);
    std::printf("%-28s %8.2f ms\n", "filling a stop, median", fills[fills.size() / 2]);
    std::printf("%-28s %8.2f ms\n", "filling a stop, worst", fills.back());
    std::printf("%-28s %10d (of %d images; only items drawn at the stops, part rows included)\n", "thumbnails made",
                view.loader()->madeCount(), images);
    bench::printLoad("after");
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    bench::printRunConditions(argc, argv);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    static plat::QtMainDispatcher mainThread;
    plat::MainDispatcher::install(&mainThread);
    MivIconRenderer::installIconTheme();
    const int images = argc > 1 ? std::atoi(argv[1]) : 10000;
    return scroll(images > 0 ? images : 10000);
}
