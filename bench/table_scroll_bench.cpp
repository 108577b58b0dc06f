// Scrolling a panel's list view through 100,000 rows, a page at a time,
// rendering the viewport at each step (offscreen platform). Prints the median
// and the worst time per viewport beside the aim of 16 ms (one frame at
// 60 Hz). Usage:
//   table_scroll_bench [rows]                  (default 100,000)
//   table_scroll_bench --marks [rows]          (a panel's table: the default
//                                               colouring rules, labels as
//                                               bands, then as dots with tags,
//                                               and lazy row data)
//   table_scroll_bench --picture FOLDER PNG    (a picture of FOLDER's table)
#include "FileData/Local/MivLocalFileData.h"
#include "FileData/MivIconDescriptor.h"
#include "FileData/MivListFilesParams.h"
#include "FileData/MivSimpleFileData.h"
#include "app/files-table/MivFilesTableView.h"
#include "app/panel/MivFilesTableDataController.h"
#include "app/panel/MivFilesViewController.h"
#include "app/search/MivTagQueryResolver.h"
#include "app/settings/MivContext.h"
#include "app/views/MivIconRenderer.h"
#include "platform/Error.h"
#include "platform/MainDispatcher.h"
#include "platform/Path.h"
#include "platform/QtMainDispatcher.h"
#include "support/RunConditions.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QImage>
#include <QScrollBar>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

// Runs the event loop until the model holds exactly the given number of rows and has no
// arrangement pending. There is no time limit, so the count must be one the model will reach; a
// wrong count keeps the loop running for ever.
void waitForRows(MivFilesTableDataController& model, int rows)
{
    while (model.rowCount() != rows || model.hasPendingArrangement())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// Builds the rows in memory, so no file on disk is read for them. The two icon descriptors are
// made once and shared by all the items.
QList<MivFileDataPtr> syntheticItems(int count)
{
    const auto folderIcon = MivIconDescriptor::make(QStringLiteral("folder"));
    const auto fileIcon = MivIconDescriptor::make(QStringLiteral("text-x-generic"));
    QList<MivFileDataPtr> items;
    items.reserve(count);
    for (int i = 0; i < count; ++i) {
        auto item = std::make_shared<MivSimpleFileData>();
        // The number is padded to six digits (42 gives file-000042.txt), so sorting by name and by
        // index agree up to a million rows.
        item->setName(QStringLiteral("file-%1.txt").arg(i, 6, 10, QLatin1Char('0')));
        item->setIcon(i % 10 == 0 ? folderIcon : fileIcon);
        items.append(item);
    }
    return items;
}

// Lists a real folder, shows it in a table and saves what the table draws. Returns 1 when the
// picture cannot be written, otherwise 0.
int picture(const QString& folderPath, const QString& pngPath)
{
    MivContext::context()->setAlternate(true);
    MivContext::context()->setBoldFolders(true);
    const auto folder = MivUrlFileData::createWithURL<MivLocalFileData>(plat::Path::toFileQUrl(folderPath), true);
    QList<MivFileDataPtr> items;
    plat::Error error;
    MivListFilesParams params(std::nullopt, false);
    folder->listElementsToArray(items, params, {}, &error);
    MivFilesTableDataController model;
    MivFilesTableView view;
    view.setDataController(&model);
    view.updatePreferences();
    view.resize(760, 420);
    view.show();
    model.setFiles(items);
    waitForRows(model, int(items.size()));
    view.setFocus();
    view.gotoElement(1);
    // Events still queued after the focus and selection calls are handled before the picture is
    // taken.
    QCoreApplication::processEvents();
    // No format is passed, so Qt picks it from the suffix of the path.
    if (!view.grab().save(pngPath)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(pngPath));
        return 1;
    }
    std::printf("%d rows of %s in %s\n", int(items.size()), qPrintable(folderPath), qPrintable(pngPath));
    return 0;
}

// Times are in milliseconds. The first render has its own field and is not among the samples
// behind the median and the worst.
struct Figures
{
    size_t viewports = 0;
    double resetMs = 0, median = 0, worst = 0, firstMs = 0;
};

// Fills the view, then steps down it one page at a time and times only the rendering. The model
// must already be the view's data controller.
Figures measure(MivFilesTableDataController& model, MivFilesTableView& view, const QList<MivFileDataPtr>& items)
{
    view.updatePreferences();
    view.resize(1000, 800);
    view.show();
    const int rows = int(items.size());
    QElapsedTimer reset;
    // The clock covers handing over the items and the wait until they are arranged.
    reset.start();
    model.setFiles(items);
    waitForRows(model, rows);
    Figures figures;
    figures.resetMs = double(reset.nsecsElapsed()) / 1e6;
    view.gotoElement(0);

    // One image of the viewport's size serves every render, so its allocation is in no sample.
    QImage target(view.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    QScrollBar* bar = view.verticalScrollBar();
    // The vertical bar counts rows: one step is one page of rows.
    const int page = qMax(1, view.pageSize());
    std::vector<double> times;
    // The first viewport looks its icons up; every later one draws from the cache.
    QElapsedTimer first;
    first.start();
    view.viewport()->render(&target);
    figures.firstMs = double(first.nsecsElapsed()) / 1e6;
    // The body runs at least once, even when all rows fit and the maximum is 0, so there is always
    // a sample for the median. With a maximum of 100 and a page of 30 it stops at 0, 30, 60 and
    // 90.
    for (int y = 0; y <= bar->maximum(); y += page) {
        bar->setValue(y);
        // Loaded rows arrive between frames, as they would on screen.
        QCoreApplication::processEvents();
        // Started after the scroll and the event handling, so neither counts towards the sample.
        QElapsedTimer timer;
        timer.start();
        view.viewport()->render(&target);
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    // Sorting puts the worst time last. With an even count the median is the upper of the two
    // middle values: of four samples, the third smallest.
    std::sort(times.begin(), times.end());
    figures.viewports = times.size();
    figures.median = times[times.size() / 2];
    figures.worst = times.back();
    return figures;
}

// Rows as a listing leaves them, waiting for their lazy data: every
// seventh with a label, every eleventh with two tags.
QList<MivFileDataPtr> markedItems(int count)
{
    QList<MivFileDataPtr> items = syntheticItems(count);
    for (int i = 0; i < count; ++i) {
        MivFileData& item = *items[i];
        item.setRefreshed(true);
        // Labels run from 1 to 7 and start over: row 0 gets 1, row 7 gets 2, row 42 gets 7 and row
        // 49 gets 1 again. Every 77th row, from row 0, has both a label and tags.
        if (i % 7 == 0)
            item.setLabelNumber(1 + (i / 7) % 7);
        if (i % 11 == 0)
            item.setTags({QStringLiteral("Red"), QStringLiteral("Blue")});
    }
    return items;
}

int marks(int rows)
{
    const auto settings = MivContext::context();
    settings->setAlternate(true);
    // The names match the tags that markedItems puts on its rows.
    MivTagQueryResolver::sharedInstance().setAvailableTags(
        QList<MivTagData>{{6, QStringLiteral("Red")}, {4, QStringLiteral("Blue")}});
    // The baseline figures are fixed text, not measured in this run.
    std::printf("rows %d; baseline without marks: median 0.77 ms, worst 3.1 ms\n", rows);
    std::printf("%-28s %10s %10s %10s %10s\n", "per viewport", "median", "worst", "first", "aim");
    // Each style gets its own panel and newly made items, so no row data loaded in the first pass
    // is left for the second. The setting is changed before the panel is created.
    for (const bool circles : {false, true}) {
        settings->setShowLabelAsCircle(circles);
        const auto panel = MivFilesViewController::create();
        MivFilesTableView* view = panel->filesTable();
        const Figures f = measure(*panel->arrayController(), *view, markedItems(rows));
        std::printf("%-28s %7.2f ms %7.2f ms %7.2f ms %7.2f ms\n", circles ? "labels as dots, tags" : "labels as bands",
                    f.median, f.worst, f.firstMs, 16.0);
        view->hide();
        panel->close();
    }
    return 0;
}

int scroll(int rows)
{
    MivContext::context()->setAlternate(true);
    MivFilesTableDataController model;
    // Declared after the model, so it is destroyed first and never outlives the controller it
    // points to.
    MivFilesTableView view;
    view.setDataController(&model);
    const Figures f = measure(model, view, syntheticItems(rows));
    std::printf("rows %d, viewports rendered %zu (arranging and showing the rows: %.1f ms)\n", rows, f.viewports,
                f.resetMs);
    std::printf("%-28s %10s %10s\n", "per viewport", "measured", "aim");
    std::printf("%-28s %8.2f ms %8.2f ms\n", "median", f.median, 16.0);
    std::printf("%-28s %8.2f ms %8.2f ms\n", "worst", f.worst, 16.0);
    std::printf("%-28s %8.2f ms\n", "first (icon lookups)", f.firstMs);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    bench::printRunConditions(argc, argv);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // Qt chooses its platform plugin while this object is constructed, so the variable has to be
    // set before it. A value already in the environment is kept.
    QApplication app(argc, argv);
    // Static, so it is destroyed only after main has returned and the application object is gone.
    static plat::QtMainDispatcher mainThread;
    plat::MainDispatcher::install(&mainThread);
    MivIconRenderer::installIconTheme();

    if (argc == 4 && QByteArray(argv[1]) == "--picture")
        return picture(plat::Path::fromNative(argv[2]), plat::Path::fromNative(argv[3]));
    if (argc >= 2 && QByteArray(argv[1]) == "--marks") {
        const int rows = argc > 2 ? std::atoi(argv[2]) : 100000;
        return marks(rows > 0 ? rows : 100000);
    }
    // Text that is not a number reads as 0, and zero or a negative count falls back to 100,000. A
    // --picture call without exactly two paths also ends up here and runs the default scroll.
    const int rows = argc > 1 ? std::atoi(argv[1]) : 100000;
    return scroll(rows > 0 ? rows : 100000);
}
