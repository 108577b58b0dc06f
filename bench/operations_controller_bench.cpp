// Copying a folder of many small files through the operations controller,
// started from the GUI thread with a progress view that renders its texts
// (labels and a bar, offscreen), beside the same copy as one engine step
// alone (MivExecFileOperation, as `local_file_operation_bench --exec` runs
// it) and `cp -r`, while a 1 ms precise timer on the GUI thread records the
// longest gap between its ticks. Then the same copy as a foreground
// operation with its progress sheet, sent to the background list once
// bytes move. Aims: within 1.1x the engine alone; the sheet run within
// 1.05x the run with the plain view; gaps <= 16 ms.
// Usage: operations_controller_bench [files]   (default 100,000)
#include "support/BenchHarness.h"
#include "support/GuiGapProbe.h"
#include "support/OperationStep.h"
#include "support/RunConditions.h"

#include "FileData/Local/MivLocalFileData.h"
#include "FileData/MivFileDataManager.h"
#include "app/operations/IMivFileOperationCallback.h"
#include "app/operations/IMivFileOperationRefreshDelegate.h"
#include "app/operations/IMivOperationDelegate.h"
#include "app/operations/IMivOperationViewContext.h"
#include "app/operations/MivAsyncProgressViewController.h"
#include "app/operations/MivExecFileOperation.h"
#include "app/operations/MivFileOperationData.h"
#include "app/operations/MivOperationsController.h"
#include "app/operations/MivProgressWindowController.h"
#include "app/settings/MivContext.h"
#include "platform/EventLoop.h"
#include "platform/MainDispatcher.h"
#include "platform/Path.h"
#include "platform/QtMainDispatcher.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace {

// Makes f0 to f(count-1) in the folder, each of 64 bytes, and ends the whole program on the first
// failure, so callers need no check. The sync at the end gets these writes to disk before the
// first timed copy, which would otherwise share the disk with them.
void makeFiles(const QString& folder, int count)
{
    QDir().mkpath(folder);
    const QByteArray base = plat::Path::toNative(folder) + "/f";
    // The report in main prints "64 bytes" as fixed text, so a new size must be changed there too.
    const QByteArray bytes(64, 'x');
    for (int i = 0; i < count; ++i) {
        const QByteArray name = base + QByteArray::number(i);
        const int fd = ::open(name.constData(), O_CREAT | O_WRONLY | O_TRUNC | O_CLOEXEC, 0644);
        // When open fails, the || stops before write sees the bad descriptor. A short write counts
        // as a failure as well.
        if (fd < 0 || ::write(fd, bytes.constData(), size_t(bytes.size())) != bytes.size()) {
            std::perror("write");
            std::exit(1);
        }
        ::close(fd);
    }
    ::sync();
}

// A progress view that draws what it is told.
class RenderingView : public IMivOperationViewContext
{
public:
    RenderingView()
    {
        auto* layout = new QVBoxLayout(&m_widget);
        layout->addWidget(&m_subject);
        layout->addWidget(&m_bar);
        layout->addWidget(&m_time);
        layout->addWidget(&m_size);
        m_bar.setRange(0, 1000);
        m_widget.show();
    }
    // Weak, so the view does not keep the operation alive. It has to be set before the operation
    // opens its view: with an empty record openView starts nothing, and the wait in main would not
    // end.
    std::weak_ptr<MivFileOperationData> record;
    int updates = 0;

    void openView() override
    {
        // The copy begins from here: the view, once opened, tells the operation to start.
        if (const auto r = record.lock())
            r->start();
    }
    void setSubjectString(const QString& subject) override { m_subject.setText(subject); }
    void closeView() override
    {
        // The close is put off to the next turn of the event loop, after the call that asked for
        // it has returned. The lambda holds a strong reference, so the record lives until then.
        if (const auto r = record.lock())
            QTimer::singleShot(0, [r] { r->close(); });
    }
    void updateProgress(quint64 value, quint64 total) override
    {
        ++updates;
        // The bar counts thousandths: 1,600,000 of 6,400,000 gives 250. A total of zero shows 0
        // instead of dividing by it.
        m_bar.setValue(total ? int(value * 1000 / total) : 0);
    }
    void updateProgressTime(const QString& time, const QString& size) override
    {
        m_time.setText(time);
        m_size.setText(size);
    }
    // update() only asks for a paint, so several calls in one turn of the event loop end in a
    // single repaint.
    void redisplayProgress() override { m_widget.update(); }

private:
    // Declared first and so destroyed last. The layout makes the labels and the bar children of
    // this widget; were it destroyed before them, it would delete members that were never on the
    // heap.
    QWidget m_widget;
    QLabel m_subject;
    QProgressBar m_bar;
    QLabel m_time;
    QLabel m_size;
};

// Turns the end of an operation into a flag that main polls. The flag is atomic, so the notice may
// come from another thread than the one that waits.
class StopWatcher : public IMivFileOperationRefreshDelegate
{
public:
    std::atomic<bool> stopped{false};
    void notifyStart(QObject*) override {}
    void notifyStop(QObject*) override { stopped.store(true); }
    void refreshDataAfterOperation(const std::shared_ptr<MivFileOperationData>&) override {}
    void refreshDataAfterOperationItem(const std::shared_ptr<MivFileOperationData>&) override {}
};

// Keeps the GUI thread serving events, and the gap probe's timer with them, until done() holds. It
// polls without sleeping and has no time limit, so a condition that never comes true hangs the
// run.
void turnUntil(const std::function<bool()>& done)
{
    while (!done())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// The engine alone: the folder as one operation step.
bool engineCopy(const QString& source, const QString& folder)
{
    // A null report means the step did not start. Otherwise status is read only after done is set,
    // and 0 is success.
    const auto report =
        bench::startOperationStep(MivFileOperationData::kCopy, source, folder, QString(), false, nullptr);
    if (!report)
        return false;
    turnUntil([&] { return report->done.load(); });
    return report->status.load() == 0;
}

} // namespace

// Copies one source four ways in turn, each into a folder of its own, then prints times, ratios
// and gaps. A missed aim is only printed; a failed or incomplete copy makes the exit code 1.
int main(int argc, char** argv)
{
    bench::printRunConditions(argc, argv);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    static plat::QtMainDispatcher mainThread;
    plat::MainDispatcher::install(&mainThread);
    MivFileDataManager::registerHooks();
    // QApplication has already taken its own options out of argv, so argv[1] is the first one
    // left. Text that is no number reads as 0 and becomes 1 file.
    const int count = std::max(1, argc > 1 ? std::atoi(argv[1]) : 100000);
    MivContext::context()->setDoInBackground(false);

    bench::ScratchFolder scratch(QDir::tempPath(), QStringLiteral("operations-controller"));
    const QString source = scratch.at(QStringLiteral("src"));
    bench::printLoad("before");
    makeFiles(source, count);

    // The engine alone.
    QDir().mkpath(scratch.at(QStringLiteral("engine")));
    QElapsedTimer engineClock;
    engineClock.start();
    if (!engineCopy(source, scratch.at(QStringLiteral("engine")))) {
        std::fprintf(stderr, "the engine copy failed\n");
        return 1;
    }
    const double engineSeconds = bench::seconds(engineClock);

    // The controller, from the GUI thread, with a rendering view.
    const QString target = scratch.at(QStringLiteral("controller"));
    QDir().mkpath(target);
    bench::GuiGapProbe gap;
    const auto watcher = std::make_shared<StopWatcher>();
    // Built before the clock starts, so making and showing the widgets is not counted as copying.
    const auto view = std::make_shared<RenderingView>();
    auto& controller = MivOperationsController::instance();
    QElapsedTimer controllerClock;
    gap.start();
    controllerClock.start();
    {
        const auto record = controller.createOperation(MivOperationsController::Copy, {bench::localItem(source)},
                                                       bench::localItem(scratch.path()), bench::localItem(target),
                                                       watcher, true);
        view->record = record;
        record->setViewContext(view);
        controller.startAsyncOperation(record, MivOperationsController::Overwrite, nullptr, QString(), nullptr);
    }
    turnUntil([&] { return watcher->stopped.load(); });
    const double controllerSeconds = bench::seconds(controllerClock);
    // Read before the probe restarts for the sheet run, so each run reports its own worst gap.
    const qint64 controllerGapNs = gap.worstNs();

    // The controller with the progress sheet, which goes to the background
    // list once bytes move.
    MivAsyncProgressViewController::Installation list;
    const QString sheetTarget = scratch.at(QStringLiteral("sheet"));
    QDir().mkpath(sheetTarget);
    const auto sheetWatcher = std::make_shared<StopWatcher>();
    bool sentToList = false;
    QElapsedTimer sheetClock;
    gap.restart();
    sheetClock.start();
    {
        const auto record = controller.createOperation(MivOperationsController::Copy, {bench::localItem(source)},
                                                       bench::localItem(scratch.path()),
                                                       bench::localItem(sheetTarget), sheetWatcher, true);
        controller.startAsyncOperation(record, MivOperationsController::Overwrite, nullptr, QString(), nullptr);
        // No view is set on this record, so the one found here came from the controller. The cast
        // gives null if there is none or it is of another type.
        const auto sheet = std::dynamic_pointer_cast<MivProgressWindowController>(record->viewContext());
        if (!sheet) {
            std::fprintf(stderr, "the operation has no progress sheet\n");
            return 1;
        }
        turnUntil([&] { return sheetWatcher->stopped.load() || sheet->progressValue() > 0; });
        // The wait ends on either condition. A copy that has already stopped is not sent to the
        // list, and the report then says so.
        if (!sheetWatcher->stopped.load()) {
            sheet->backgroundButton()->click();
            sentToList = true;
        }
    }
    turnUntil([&] { return sheetWatcher->stopped.load(); });
    const double sheetSeconds = bench::seconds(sheetClock);
    const qint64 sheetGapNs = gap.worstNs();
    gap.stop();

    QElapsedTimer cpClock;
    cpClock.start();
    // The folder "cp" does not exist yet, so cp makes it the copy itself instead of putting src
    // inside it.
    if (!bench::run(QStringLiteral("cp -r ") + bench::quoted(source) + QLatin1Char(' ')
                    + bench::quoted(scratch.at(QStringLiteral("cp"))))) {
        std::fprintf(stderr, "cp -r failed\n");
        return 1;
    }
    const double cpSeconds = bench::seconds(cpClock);
    bench::printLoad("after");

    // QDir counts "." and ".." too, hence the 2: 100,000 files give 100,002. Only the number of
    // entries in the two controller copies is checked, not their contents.
    const bool complete = QDir(target + QStringLiteral("/src")).count() == uint(count) + 2
                          && QDir(sheetTarget + QStringLiteral("/src")).count() == uint(count) + 2;
    std::printf("copy a folder of %d files of 64 bytes%s\n", count, complete ? "" : " (INCOMPLETE)");
    std::printf("  controller + view: %8.3f s  (%d view updates)\n", controllerSeconds, view->updates);
    std::printf("  sheet, then list:  %8.3f s  (%s)\n", sheetSeconds,
                sentToList ? "sent to the list while copying" : "ended before bytes were reported");
    std::printf("  engine alone:      %8.3f s\n", engineSeconds);
    std::printf("  cp -r:             %8.3f s\n", cpSeconds);
    // Time over time, so lower is better: 5.5 s against 5.0 s for the engine gives 1.10x, just
    // within the aim.
    std::printf("  ratio:             %8.2fx  (aim <= 1.1x the engine)\n",
                engineSeconds > 0 ? controllerSeconds / engineSeconds : 0.0);
    std::printf("  sheet ratio:       %8.2fx  (aim <= 1.05x controller + view)\n",
                controllerSeconds > 0 ? sheetSeconds / controllerSeconds : 0.0);
    std::printf("  worst GUI gap:     %8.1f ms (aim <= 16 ms)\n", double(controllerGapNs) / 1e6);
    std::printf("  worst gap, sheet:  %8.1f ms (aim <= 16 ms)\n", double(sheetGapNs) / 1e6);
    return complete ? 0 : 1;
}
