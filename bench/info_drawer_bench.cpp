// The info drawer open while the highlight moves over 1,000 rows, one row
// every 20 ms, then the preview of a 50-megapixel image, while a 1 ms
// precise timer on the GUI thread records the longest gap between its
// ticks. Prints the slow-section loads (aim: one, for the last row), the
// preview time and the worst gap (aim <= 16 ms throughout).
// Usage: info_drawer_bench [rows]   (default 1,000)
#include "support/BenchHarness.h"
#include "support/GuiGapProbe.h"
#include "support/RunConditions.h"

#include "FileData/MivFileData.h"
#include "FileData/MivFileDataManager.h"
#include "FileData/Local/MivLocalFileData.h"
#include "app/inspector/MivInfoDrawerController.h"
#include "app/inspector/MivPreviewCache.h"
#include "platform/MainDispatcher.h"
#include "platform/QtMainDispatcher.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QMainWindow>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

// Runs the GUI thread's event loop until done() holds, and gives up with false once limitMs has
// passed. done() is tested before any event is handled, so a condition that already holds returns
// true at once. The stepper and other timers on this thread fire only inside these calls.
bool waitFor(const std::function<bool()>& done, int limitMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        // Without a wait flag this returns as soon as nothing is pending, so the loop polls rather
        // than sleeps; 5 ms bounds one round of event handling, not a single slow handler.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (clock.elapsed() > limitMs)
            return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    bench::printRunConditions(argc, argv);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    // Static, because install() is given its address: it outlives the window, the drawer and the
    // application object, which are destroyed when main returns.
    static plat::QtMainDispatcher mainThread;
    plat::MainDispatcher::install(&mainThread);
    MivFileDataManager::registerHooks();
    // atoi gives 0 for text that is no number; the floor of 1 keeps items.last() below valid.
    const int rows = std::max(1, argc > 1 ? std::atoi(argv[1]) : 1000);

    bench::ScratchFolder scratch(QDir::tempPath(), QStringLiteral("info-drawer"));
    bench::printLoad("before");
    QList<MivFileDataPtr> items;
    for (int i = 0; i < rows; ++i) {
        const QString path = scratch.at(QStringLiteral("row%1.txt").arg(i));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(QByteArray(100 + i, 'x')) < 0) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            return 1;
        }
        file.close();
        items.append(bench::localItem(path));
    }
    const QString imagePath = scratch.at(QStringLiteral("big.png"));
    {
        // 8660 x 5774 is 50,002,840 pixels, about 200 MB at 4 bytes each; the enclosing block
        // frees them before anything is timed.
        QImage image(8660, 5774, QImage::Format_RGB32); // 50 megapixels
        image.fill(QColor(40, 120, 200));
        if (!image.save(imagePath)) {
            std::fprintf(stderr, "cannot write the image\n");
            return 1;
        }
    }
    const MivFileDataPtr imageItem = bench::localItem(imagePath);

    QMainWindow window;
    window.resize(1000, 700);
    MivFileDataPtr selected;
    // The closure reads the variable at the time of the call, so selected has to be declared
    // before the drawer and set before each update.
    MivInfoDrawerController drawer(nullptr, &window, [&selected] { return selected; });
    window.show();
    drawer.setInfoShowed(true);

    bench::GuiGapProbe gap;
    gap.start();
    int next = 0;
    QTimer stepper;
    stepper.setTimerType(Qt::PreciseTimer);
    // Each tick moves on one row. The tick after the last row only stops the timer, and it comes
    // during the later wait, as the first wait ends once next reaches rows.
    QObject::connect(&stepper, &QTimer::timeout, [&] {
        if (next >= rows) {
            stepper.stop();
            return;
        }
        selected = items[next++];
        drawer.updateFileInfo(selected);
    });
    QElapsedTimer walk;
    walk.start();
    stepper.start(20);
    const bool walked = waitFor([&] { return next >= rows; }, 600000);
    // Taken before the wait for the load, so it is the walk alone: 1,000 rows at 20 ms should give
    // about 20 s, and more means late ticks.
    const double walkSeconds = bench::seconds(walk);
    const bool loaded = walked && waitFor([&] { return drawer.metadataLoads() >= 1; }, 60000);
    const double walkGap = gap.worstMs();
    if (!loaded) {
        std::fprintf(stderr, "the last row's sections did not load\n");
        return 1;
    }
    // Read before the image is selected, so that its load is not counted with the walk's.
    const int walkLoads = drawer.slowLoads();
    // The count does not say which row was loaded, so the item itself is compared.
    const bool lastRow = drawer.lastLoaded() == items.last();

    // From here the worst gap belongs to the preview alone; the walk's figure is already kept in
    // walkGap.
    gap.restart();
    QElapsedTimer preview;
    preview.start();
    selected = imageItem;
    drawer.updateFileInfo(imageItem);
    const int shownBefore = drawer.previewsShown();
    if (!waitFor([&] { return drawer.previewsShown() > shownBefore; }, 600000)) {
        std::fprintf(stderr, "the image preview did not arrive\n");
        return 1;
    }
    const double previewSeconds = bench::seconds(preview);
    const double previewGap = gap.worstMs();
    gap.stop();
    bench::printLoad("after");

    std::printf("info drawer over %d rows at 20 ms steps (%.2f s)\n", rows, walkSeconds);
    std::printf("  slow-section loads:  %6d     (aim 1, the last row: %s)\n", walkLoads, lastRow ? "yes" : "no");
    std::printf("  worst GUI gap:       %8.1f ms (aim <= 16 ms)\n", walkGap);
    std::printf("50-megapixel image preview\n");
    // The time runs from the selection and so includes the drawer's delay, which is printed in
    // seconds beside it; the difference is the time the work took.
    std::printf("  highlight to shown:  %8.3f s (of it %.3f s the delay)\n", previewSeconds,
                double(MivInfoDrawerController::kSlowDelay.count()) / 1000.0);
    std::printf("  worst GUI gap:       %8.1f ms (aim <= 16 ms)\n", previewGap);
    std::printf("  previews made:       %6d\n", MivPreviewCache::shared().madeCount());
    return 0;
}
