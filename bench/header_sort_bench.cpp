// Clicks on the column headers of a panel that shows a folder of many files
// (the window and its real panels, offscreen), with the other side's panel
// on the same folder, as the program starts on a large home: a sort chosen
// on one side is applied to the other on the next loop turn, as the sides
// do with their tables' configurations, so both re-sort on the same
// processors and the same GUI thread. For each click: the time from the
// click to the clicked panel's rows re-sorted on show (what the program's
// "Sorting N rows by ... took" line says), to both panels' rows re-sorted
// and drawn, the processor time all threads spent on it, and the resident
// memory after it. The header is found from the widget: each click goes to
// the middle of its section. The clicks go round Date, Size, Size, Size,
// Ext, Name: most sort by another column, as a person comparing a folder
// does, and the second and third on Size only turn its order round
// (descending, then ascending again), as a person looking for the largest
// files does. A reversal is reported apart, with how often it keyed the
// rows again or sorted them (it needs neither: the order on show, turned
// round, is the new one).
//
// Beside them, from the same run, what any re-sort does at least: the rows'
// sizes read and an index sorted by size then by the names' collation keys
// (made beforehand) on one thread. Memory must stay flat across the clicks.
// The reference is the other file manager measured on the same folder when
// the clicks took 201 ms here (0.45 of its time): 447 ms. Aim: a click on
// the Size title at most 0.15 of the reference (67 ms), a reversal at most
// 40 ms (it cost 23-39 ms in the window before the keyed rows were shared),
// memory flat.
// Usage: header_sort_bench [files] [clicks] [sides]   (default 100,000, 24
// and 2; sides 1 leaves the other side's panel empty and apart, as the
// benchmark measured before)
#include "support/BenchHarness.h"
#include "support/GuiGapProbe.h"
#include "support/PanelBenchSide.h"
#include "support/RunConditions.h"

#include "FileData/MivFileData.h"
#include "FileData/MivFileDataManager.h"
#include "app/files-table/MivFilesTableHeaderView.h"
#include "app/files-table/MivFilesTableView.h"
#include "app/panel/MivFilesKeyedRows.h"
#include "app/panel/MivFilesTableDataController.h"
#include "app/panel/MivFilesViewController.h"
#include "app/settings/MivContext.h"
#include "app/tabs/MivFilesTabViewController.h"
#include "app/window/MivWinController.h"
#include "platform/AllocatorPolicy.h"
#include "platform/Collator.h"
#include "platform/MainDispatcher.h"
#include "platform/QtMainDispatcher.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QTimer>

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <numeric>
#include <vector>

namespace {

constexpr double kBeforeMs = 201;
constexpr double kReferenceMs = kBeforeMs / 0.45;
constexpr double kAimShare = 0.15;
constexpr double kReversalAimMs = 40;

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double processCpuMs()
{
    timespec now{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// Turns the loop for a while, waiting for events rather than spinning.
void turnFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// A press and a release in the middle of a column's header section.
bool clickHeader(MivFilesTableView* table, const QString& columnId)
{
    MivFilesTableHeaderView* header = table->filesHeader();
    const int column = MivFilesTableDataController::columnForId(columnId);
    if (!header || column < 0 || header->isSectionHidden(column))
        return false;
    const QPoint at(header->sectionViewportPosition(column) + header->sectionSize(column) / 2,
                    header->viewport()->height() / 2);
    const QPointF global = header->viewport()->mapToGlobal(QPointF(at));
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(at), global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(at), global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(header->viewport(), &press);
    QCoreApplication::sendEvent(header->viewport(), &release);
    return true;
}

// The least a re-sort does: each row's size read, an index sorted by size,
// then by the name's collation key, on one thread.
double plainSortMs(const QList<MivFileDataPtr>& items)
{
    const plat::Collator& collator = plat::Collator::localizedStandard();
    std::vector<QByteArray> names(std::size_t(items.size()));
    for (qsizetype i = 0; i < items.size(); ++i)
        names[std::size_t(i)] = collator.sortKey(items.at(i)->name());
    return double(bench::fastestNs(5,
                                   [&] {
                                       std::vector<qint64> sizes(names.size());
                                       for (qsizetype i = 0; i < items.size(); ++i)
                                           sizes[std::size_t(i)] = items.at(i)->size();
                                       std::vector<quint32> order(names.size());
                                       std::iota(order.begin(), order.end(), 0u);
                                       std::stable_sort(order.begin(), order.end(), [&](quint32 a, quint32 b) {
                                           return sizes[a] != sizes[b] ? sizes[a] < sizes[b] : names[a] < names[b];
                                       });
                                   }))
           / 1e6;
}

} // namespace

int main(int argc, char** argv)
{
    bench::printRunConditions(argc, argv);
    plat::fixLargeBlockThreshold();
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    const int count = std::max(10, argc > 1 ? std::atoi(argv[1]) : 100000);
    const int clicks = std::max(6, argc > 2 ? std::atoi(argv[2]) : 24);
    const bool bothSides = argc <= 3 || std::atoi(argv[3]) != 1;
    bench::ScratchFolder settings(QDir::tempPath(), QStringLiteral("header-sort-bench"));
    settings.holdUserData();
    QApplication app(argc, argv);
    static plat::QtMainDispatcher mainThread;
    plat::MainDispatcher::install(&mainThread);
    MivFileDataManager::registerHooks();

    // Sizes 0–9 bytes: many rows tie on the size and the names decide.
    bench::FileFolder files(count, [](int i) {
        return (i % 3 == 0 ? QStringLiteral("Report-%1.txt") : QStringLiteral("file-%1.dat")).arg(i);
    });

    auto context = MivContext::context();
    auto window = std::make_shared<MivWinController>([](QWidget* parent) { return new bench::PanelBenchSide(parent); });
    context->setFileOperationContext(window);
    window->showWindow();
    MivFilesViewController* panel = window->leftController()->activePanel();
    MivFilesViewController* other = window->rightController()->activePanel();
    // The bench's sides do not place their panels: each panel's view is
    // shown as a window of its own, as large as a side of the program's
    // window.
    for (MivFilesViewController* each : {panel, other}) {
        if (each == other && !bothSides)
            break;
        QWidget* shownPanel = each->panelView();
        shownPanel->resize(650, 700);
        shownPanel->show();
    }
    // Both sides list the folder at once, as at the start on a large home
    // (the second joins the first's listing and shares its keyed rows).
    const MivFileDataPtr folder = MivFileDataManager::makeInstanceForString(files.path(), true);
    int listings = bothSides ? 2 : 1;
    const auto listed = [&listings](const auto&, bool, const plat::Error&) { --listings; };
    panel->populateTableData(folder, true, {}, false, listed);
    if (bothSides)
        other->populateTableData(folder, true, {}, false, listed);
    QElapsedTimer limit;
    limit.start();
    while (listings > 0 && limit.elapsed() < 120000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    if (listings > 0) {
        std::fprintf(stderr, "the folder did not list\n");
        return 1;
    }
    window->filesComponentActivated(panel);
    MivFilesTableDataController* model = panel->arrayController();
    MivFilesTableDataController* otherModel = other->arrayController();
    MivFilesTableView* table = panel->filesTable();
    const auto busy = [&] {
        return model->rowCount() < count || model->hasPendingArrangement()
               || (bothSides && (otherModel->rowCount() < count || otherModel->hasPendingArrangement()));
    };
    while (busy())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    if (bothSides) {
        // The sides' reaction to a table's new sort: the other side applies
        // the table's configuration on a later loop turn.
        QObject::connect(table, &MivFilesTableView::sortCriteriaChanged, table, [panel, other] {
            QTimer::singleShot(
                0, [panel, other] { other->applyColumnConfiguration(panel->filesTable()->columnConfiguration()); });
        });
    }
    turnFor(300);

    const double plainMs = plainSortMs(model->files());
    bench::printLoad("before");

    // When each panel last showed rows in the click's new order.
    const auto inOrder = [](MivFilesTableDataController* m) {
        return m->arrangement()->sorter().sortCriteria() == m->sortCriteria();
    };
    QElapsedTimer clock;
    double clickedShownMs = -1;
    double otherShownMs = -1;
    QObject::connect(model, &MivFilesTableDataController::arrangementChanged, [&] {
        if (inOrder(model))
            clickedShownMs = double(clock.nsecsElapsed()) / 1e6;
    });
    QObject::connect(otherModel, &MivFilesTableDataController::arrangementChanged, [&] {
        if (bothSides && inOrder(otherModel) && otherModel->sortCriteria() == model->sortCriteria())
            otherShownMs = double(clock.nsecsElapsed()) / 1e6;
    });
    bench::GuiGapProbe gap;
    gap.start();
    const char* columns[] = {"kol_date", "kol_size", "kol_size", "kol_size", "kol_ext", "kol_name"};
    constexpr int kRound = int(std::size(columns));
    const long baseline = bench::residentBytes();
    std::vector<double> tookMs;
    std::vector<double> bothMs;
    std::vector<double> sizeMs;
    std::vector<double> sizeBothMs;
    std::vector<double> reversalMs;
    std::vector<double> reversalBothMs;
    std::vector<double> reversalCpuMs;
    int reversalsKeyed = 0;
    int reversalsSorted = 0;
    std::vector<double> cpuMs;
    std::vector<long> resident;
    for (int click = 0; click < clicks; ++click) {
        clickedShownMs = -1;
        otherShownMs = -1;
        const char* column = columns[click % kRound];
        const bool reversal = click % kRound == 2 || click % kRound == 3;
        // What the rows on show were keyed and sorted with, on both sides.
        const MivFilesKeyedRowsPtr keyedBefore[] = {model->arrangement()->keyedRows(),
                                                    otherModel->arrangement()->keyedRows()};
        const quint64 sortedBefore[] = {keyedBefore[0]->ordersSorted(), keyedBefore[1]->ordersSorted()};
        const double cpuBefore = processCpuMs();
        clock.start();
        if (!clickHeader(table, QString::fromLatin1(column))) {
            std::fprintf(stderr, "no header section for %s\n", column);
            return 1;
        }
        while (clickedShownMs < 0 || (bothSides && otherShownMs < 0) || busy())
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        // The rows drawn as they now stand.
        table->viewport()->repaint();
        if (bothSides)
            other->filesTable()->viewport()->repaint();
        tookMs.push_back(clickedShownMs);
        bothMs.push_back(double(clock.nsecsElapsed()) / 1e6);
        if (click % kRound == 1) {
            sizeMs.push_back(tookMs.back());
            sizeBothMs.push_back(bothMs.back());
        }
        cpuMs.push_back(processCpuMs() - cpuBefore);
        if (reversal) {
            reversalMs.push_back(tookMs.back());
            reversalBothMs.push_back(bothMs.back());
            reversalCpuMs.push_back(cpuMs.back());
            bool keyed = false;
            bool sorted = false;
            for (int side = 0; side < (bothSides ? 2 : 1); ++side) {
                const MivFilesKeyedRowsPtr after = (side == 0 ? model : otherModel)->arrangement()->keyedRows();
                keyed = keyed || after != keyedBefore[side];
                sorted = sorted || after->ordersSorted() != sortedBefore[side];
            }
            reversalsKeyed += keyed;
            reversalsSorted += sorted;
        }
        // The arrangement replaced is let go on a worker meanwhile.
        turnFor(250);
        resident.push_back(bench::residentBytes());
    }
    gap.stop();
    bench::printLoad("after");

    std::vector<double> sorted = tookMs;
    std::sort(sorted.begin(), sorted.end());
    std::vector<double> sortedCpu = cpuMs;
    std::sort(sortedCpu.begin(), sortedCpu.end());
    const auto mib = [](long bytes) { return double(bytes) / (1024.0 * 1024.0); };
    std::printf("header clicks on a panel of %d files: %d clicks round Date, Size, Size, Size, Ext, Name; %s\n", count,
                clicks, bothSides ? "the other side on the same folder follows the sort" : "the other side empty");
    std::printf(
        "  click to rows re-sorted:  median %7.1f ms, fastest %.1f, slowest %.1f (the panel clicked, on show)\n",
        sorted[sorted.size() / 2], sorted.front(), sorted.back());
    if (bothSides) {
        std::vector<double> sortedBoth = bothMs;
        std::sort(sortedBoth.begin(), sortedBoth.end());
        std::printf(
            "  click to both sides drawn: median %6.1f ms, fastest %.1f, slowest %.1f; clicks on Size %.1f ms\n",
            sortedBoth[sortedBoth.size() / 2], sortedBoth.front(), sortedBoth.back(), median(sizeBothMs));
    }
    std::printf("  processor time per click: median %7.1f ms (all threads)\n", sortedCpu[sortedCpu.size() / 2]);
    std::printf("  least a re-sort does:            %7.1f ms (sizes read, an index sorted on one thread)\n", plainMs);
    std::printf("  ratio median / least             %7.2fx\n", sorted[sorted.size() / 2] / plainMs);
    const double sizeMedian = median(sizeMs);
    std::printf("  clicks on Size:           median %7.1f ms = %.2fx the reference's %.0f ms (before %.0f ms = 0.45x; "
                "aim at most %.2fx = %.0f ms, memory flat)\n",
                sizeMedian, sizeMedian / kReferenceMs, kReferenceMs, kBeforeMs, kAimShare, kAimShare * kReferenceMs);
    std::printf("  reversals (Size ascending to descending and back, %zu clicks): median %.1f ms, fastest %.1f, "
                "slowest %.1f (aim at most %.0f ms); to both sides drawn median %.1f ms; processor time median %.1f "
                "ms; rows keyed again at %d, sorted again at %d of them\n",
                reversalMs.size(), median(reversalMs), *std::min_element(reversalMs.begin(), reversalMs.end()),
                *std::max_element(reversalMs.begin(), reversalMs.end()), kReversalAimMs, median(reversalBothMs),
                median(reversalCpuMs), reversalsKeyed, reversalsSorted);
    std::printf("  worst GUI gap during the clicks: %.1f ms; the GUI thread's own longest step %.1f ms\n",
                gap.worstMs(), gap.worstOwnMs());
    std::printf(
        "  resident memory over the start: %.1f MiB after the 1st click, %.1f after the 2nd, %.1f after the last\n",
        mib(resident[0] - baseline), mib(resident[1] - baseline), mib(resident.back() - baseline));
    std::printf("  after each click (MiB):");
    for (const long bytes : resident)
        std::printf(" %.1f", mib(bytes - baseline));
    std::printf("\n  each click (ms):");
    for (const double ms : tookMs)
        std::printf(" %.0f", ms);
    if (bothSides) {
        std::printf("\n  each click to both sides drawn (ms):");
        for (const double ms : bothMs)
            std::printf(" %.0f", ms);
    }
    std::printf("\n");
    context->setFileOperationContext(nullptr);
    window.reset();
    return 0;
}
