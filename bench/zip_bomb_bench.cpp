// Zip bombs through Unpack (the windowless run that the probe's extract
// uses), each timed from the call until the unpacking has ended, written
// nothing and said why:
//   - one entry of 1 GiB of zeros (about 1 MB deflated) unpacked onto a
//     64 MiB tmpfs: the room is asked about before anything is written, and
//     the answer is no;
//   - 1,024 entries whose central records all point at one deflated MiB of
//     zeros (1 GiB unpacked): refused as overlapping.
// Usage: zip_bomb_bench [runs] (default 3). Aim: each refused in under a
// second. The tmpfs needs root; without it the first figure is left out.
#include "support/BenchHarness.h"
#include "support/RunConditions.h"

#include "FileData/Local/MivLocalFileData.h"
#include "FileData/MivErrorPresenter.h"
#include "FileData/MivFileData.h"
#include "FileData/MivFileDataManager.h"
#include "app/alerts/MivAlert.h"
#include "app/alerts/MivAlertResponder.h"
#include "app/operations/MivFileManager.h"
#include "app/operations/MivOperationsController.h"
#include "app/plugins/MivPluginSource.h"
#include "app/settings/MivContext.h"
#include "platform/MainDispatcher.h"
#include "platform/QtMainDispatcher.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QMetaObject>
#include <QPointer>
#include <QPushButton>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <future>

namespace {

// Runs the call on a second thread and turns this thread's events until it is done. A plain wait
// here would leave queued work undelivered, such as the answers AnswerNo posts to dialogs. An
// exception from the call comes out again at get().
template <class Call>
auto onWorker(Call call)
{
    // The async policy matters: a deferred future would never report ready, and the loop below
    // would not end.
    auto future = std::async(std::launch::async, std::move(call));
    while (future.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    return future.get();
}

// Answers every question no, as the probe does, and counts them.
class AnswerNo final : public MivAlertResponder
{
public:
    // Counted over all runs of one archive: main sets it to 0 before each series and divides it by
    // the number of runs.
    std::atomic<int> asked{0};

    // The answer is posted, not given here, so this call returns before the dialog is closed and
    // the click comes when events are next turned.
    void dialogShown(QDialog* dialog) override
    {
        ++asked;
        auto* alert = qobject_cast<MivAlert*>(dialog);
        const QPointer<QDialog> shown(dialog);
        QMetaObject::invokeMethod(
            dialog,
            [shown, alert] {
                // The dialog may be gone by the time the posted call runs. This test also covers
                // alert, a raw pointer to the same object.
                if (!shown)
                    return;
                // With two or more buttons, the second one is pressed as the refusal; any other
                // dialog is rejected.
                if (alert && alert->buttons().size() >= 2)
                    alert->buttons().at(1)->click();
                else
                    shown->reject();
            },
            Qt::QueuedConnection);
    }
};

// 1,024 blocks of 1 MiB make 1 GiB without holding it all in memory. The raw literal leaves the
// backslash escape for Python to read; in a plain literal it would become a NUL and cut the script
// short.
const char* const kOneLargeEntry = R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED) as z:
    with z.open("zeros.bin", "w", force_zip64=True) as f:
        block = b"\0" * (1 << 20)
        for _ in range(1024):
            f.write(block)
)";

// One deflated MiB of zeros, then 1,024 central records that all point at
// its local record.
const char* const kOverlapping = R"(
import struct, sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("e0000", b"\0" * (1 << 20))
data = open(sys.argv[1], "rb").read()
end = data.rfind(b"PK\x05\x06")
start = struct.unpack_from("<I", data, end + 16)[0]
record = data[start:end]
name_length = struct.unpack_from("<H", record, 28)[0]
records = [record[:46] + b"e%04d" % i + record[46 + name_length:] for i in range(1024)]
directory = b"".join(records)
tail = bytearray(data[end:])
struct.pack_into("<HHII", tail, 8, 1024, 1024, len(directory), start)
open(sys.argv[1], "wb").write(data[:start] + directory + bytes(tail))
)";

// The starting values stand for no run yet: negative seconds let the first real figure replace
// them, and written begins at the bad outcome.
struct Figure
{
    double seconds = -1;
    bool written = true;
    int shown = 0;
};

// Times one unpacking, then judges it by the folder's contents and the errors shown, not by the
// returned item. The folder has to be empty beforehand, or written comes out true.
Figure unpackOnce(const QString& archive, const QString& folder)
{
    std::atomic<int> shown{0};
    // The handler holds a reference to the local counter, so it must be taken out again before
    // this function returns.
    MivErrorPresenter::setPresentationHandler([&shown](const plat::Error& error) {
        ++shown;
        std::printf("    said: %s\n", qPrintable(error.localizedDescription()));
    });
    QElapsedTimer timer;
    timer.start();
    const MivFileDataPtr archiveItem = bench::localItem(archive);
    const MivFileDataPtr folderItem = bench::localItem(folder);
    onWorker([&] { return MivFileManager::decompressFile(archiveItem, folderItem) != nullptr; });
    Figure figure;
    figure.seconds = bench::seconds(timer);
    // Lets anything still queued by the worker arrive before the counter is read; the time is
    // already taken, so this is not measured.
    QCoreApplication::processEvents();
    // Hidden entries count as written too. The dot entries are left out, since with them the list
    // would never be empty.
    figure.written = !QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty();
    figure.shown = shown.load();
    MivErrorPresenter::setPresentationHandler(nullptr);
    return figure;
}

// asked is a whole-number average per run, so 3 questions over 3 runs print as 1, while the other
// values belong to the fastest run.
void report(const char* what, const Figure& best, int asked)
{
    std::printf("%-52s %7.3f s (aim: under 1 s)   questions %d, errors shown %d, %s\n", what, best.seconds, asked,
                best.shown, best.written ? "SOMETHING WAS WRITTEN" : "nothing written");
}

} // namespace

int main(int argc, char** argv)
{
    bench::printRunConditions(argc, argv);
    std::signal(SIGPIPE, SIG_IGN);
    // Text that is no number gives 0 and is raised to 1, which also keeps the divisions by runs
    // valid.
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    // Has to come before QApplication, which picks its platform plug-in when constructed. A value
    // already set is kept.
    if (!std::getenv("QT_QPA_PLATFORM"))
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    static plat::QtMainDispatcher mainThread;
    plat::MainDispatcher::install(&mainThread);
    bench::ScratchFolder scratch(QDir::tempPath(), QStringLiteral("zip-bomb-bench"));
    scratch.holdUserData();
    MivFileDataManager::registerHooks();
    MivPluginSource::registerWithSettings();
    MivContext::context()->plugins();
    MivOperationsController::setNotifier([](const QString&) {});
    AnswerNo answers;
    // Registers the address of a local object, so it is uninstalled again before main returns.
    MivAlertResponder::install(&answers);
    const auto python = [&](const char* script, const QString& archive) {
        bench::runOrExit(
            QStringLiteral("python3 -c %1 %2").arg(bench::quoted(QString::fromUtf8(script)), bench::quoted(archive)));
    };
    bench::printLoad("before");

    const QString large = scratch.at(QStringLiteral("large.zip"));
    python(kOneLargeEntry, large);
    const QString overlapping = scratch.at(QStringLiteral("overlapping.zip"));
    // The script repeats the single central record under the names e0000 to e1023, all five
    // characters long, so the stored name length still fits. It then patches the entry counts and
    // directory size in the end record.
    python(kOverlapping, overlapping);
    std::printf("archives: one 1 GiB entry in %.1f MB; 1,024 overlapping entries in %.1f MB\n",
                double(QFileInfo(large).size()) / 1e6, double(QFileInfo(overlapping).size()) / 1e6);

    const QString small = scratch.at(QStringLiteral("small"));
    QDir().mkpath(small);
    // Without the mount this folder would have the room of the disk below it, so the figure is
    // taken only if mounting worked.
    if (bench::run(QStringLiteral("mount -t tmpfs -o size=64M tmpfs %1 2>/dev/null").arg(bench::quoted(small)))) {
        Figure best;
        answers.asked = 0;
        for (int i = 0; i < runs; ++i) {
            const Figure figure = unpackOnce(large, small);
            if (best.seconds < 0 || figure.seconds < best.seconds)
                best = figure;
        }
        report("1 GiB entry onto 64 MiB, asked and answered no", best, answers.asked.load() / runs);
        bench::run(QStringLiteral("umount %1").arg(bench::quoted(small)));
    } else {
        std::printf("1 GiB entry onto 64 MiB: left out, no tmpfs could be mounted (needs root)\n");
    }

    // This folder lies outside the 64 MiB mount, so that small limit plays no part in the second
    // refusal.
    const QString out = scratch.at(QStringLiteral("out"));
    QDir().mkpath(out);
    Figure best;
    answers.asked = 0;
    for (int i = 0; i < runs; ++i) {
        const Figure figure = unpackOnce(overlapping, out);
        if (best.seconds < 0 || figure.seconds < best.seconds)
            best = figure;
    }
    report("1,024 overlapping entries (1 GiB), refused", best, answers.asked.load() / runs);
    MivAlertResponder::install(nullptr);
    bench::printLoad("after");
    return 0;
}
