// Deleting a folder of many files through the action bar's delete command
// (the window, its panel and the bar, offscreen), beside `rm -rf` of the
// same folder, while a 1 ms precise timer on the GUI thread records the
// longest gap between its ticks. Aims: within 1.2x `rm -rf`; gap <= 16 ms.
// Usage: actionbar_delete_bench [files]   (default 100,000)
#include "support/BenchHarness.h"
#include "support/GuiGapProbe.h"
#include "support/PanelBenchSide.h"
#include "support/RunConditions.h"

#include "FileData/MivFileData.h"
#include "FileData/MivFileDataManager.h"
#include "app/panel/MivFilesTableDataController.h"
#include "app/panel/MivFilesViewController.h"
#include "app/settings/MivContext.h"
#include "app/window/MivActionBarViewController.h"
#include "app/window/MivActionStatusHolder.h"
#include "app/window/MivWinController.h"
#include "platform/MainDispatcher.h"
#include "platform/Path.h"
#include "platform/QtMainDispatcher.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

// Creates count empty files, f0 up to f(count-1), in folder. It runs once before each timed
// deletion, so both sides remove the same names. The closing sync() waits for the new entries to
// be written out, which keeps that writing from overlapping the deletion being timed.
void makeFiles(const QString& folder, int count)
{
    QDir().mkpath(folder);
    const QByteArray base = plat::Path::toNative(folder) + "/f";
    for (int i = 0; i < count; ++i) {
        const QByteArray name = base + QByteArray::number(i);
        const int fd = ::open(name.constData(), O_CREAT | O_WRONLY | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0) {
            std::perror("open");
            std::exit(1);
        }
        ::close(fd);
    }
    ::sync();
}

} // namespace

int main(int argc, char** argv)
{
    bench::printRunConditions(argc, argv);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    // Static, so the installed pointer stays valid until main's locals, the window among them, are
    // gone.
    static plat::QtMainDispatcher mainThread;
    plat::MainDispatcher::install(&mainThread);
    MivFileDataManager::registerHooks();
    // atoi gives 0 for text that is not a number, so "abc" and "-5" both end up as 1 file.
    const int count = std::max(1, argc > 1 ? std::atoi(argv[1]) : 100000);

    bench::ScratchFolder scratch(QDir::tempPath(), QStringLiteral("actionbar-delete"));
    const QString big = scratch.at(QStringLiteral("big"));
    auto context = MivContext::context();
    context->setUseTrash(false);
    context->setConfirmDelete(false);

    auto window = std::make_shared<MivWinController>([](QWidget* parent) { return new bench::PanelBenchSide(parent); });
    context->setFileOperationContext(window);
    window->showWindow();
    MivFilesViewController* panel = window->leftController()->activePanel();
    window->filesComponentActivated(panel);

    bench::printLoad("before");
    makeFiles(big, count);
    // Lists the parent of big, and only after big exists, since the command needs a row for that
    // folder.
    if (!bench::listInPanel(panel, MivFileDataManager::makeInstanceForString(scratch.path(), true))) {
        std::fprintf(stderr, "the scratch folder did not list\n");
        return 1;
    }
    // Taken from the panel's own rows, not made anew from the path, so that gotoRow() gets an
    // object the panel lists.
    MivFileDataPtr folder;
    for (const auto& file : panel->files()) {
        if (file->name() == QStringLiteral("big"))
            folder = file;
    }
    if (!folder) {
        std::fprintf(stderr, "the folder to delete is not listed\n");
        return 1;
    }
    panel->gotoRow(folder);
    MivActionStatusHolder::sharedInstance().onFileSelectionChanged(folder);

    bench::GuiGapProbe gap;

    bool finished = false;
    MivActionBarViewController* bar = window->actionBarController();
    // Connected before runCommand(), so a finish signalled during that call still sets the flag
    // and the loop below ends.
    QObject::connect(bar, &MivActionBarViewController::commandFinished, [&](const QString&) { finished = true; });
    QElapsedTimer clock;
    gap.start();
    clock.start();
    bar->runCommand(QStringLiteral("deleteFile:"));
    // Pumping events here keeps the GUI thread's timer ticking while the deletion runs. Without
    // WaitForMoreEvents the call returns when nothing is pending, and the flag is read again at
    // once.
    while (!finished)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    // Read before the probe stops and the disk is checked, so neither adds to the figure.
    const double barSeconds = bench::seconds(clock);
    gap.stop();
    // The signal carries no result this code looks at, so the disk decides whether the time
    // counts.
    if (QFileInfo::exists(big)) {
        std::fprintf(stderr, "the bar did not delete the folder\n");
        return 1;
    }

    makeFiles(big, count);
    QElapsedTimer rmClock;
    rmClock.start();
    if (!bench::run(QStringLiteral("rm -rf ") + bench::quoted(big))) {
        std::fprintf(stderr, "rm -rf failed\n");
        return 1;
    }
    const double rmSeconds = bench::seconds(rmClock);
    bench::printLoad("after");

    std::printf("delete a folder of %d files\n", count);
    std::printf("  action bar delete: %8.3f s\n", barSeconds);
    std::printf("  rm -rf:            %8.3f s\n", rmSeconds);
    // 1.5 s against 1.25 s prints 1.20x; a zero rm time prints 0.00x instead of dividing by zero.
    std::printf("  ratio:             %8.2fx  (aim <= 1.2x)\n", rmSeconds > 0 ? barSeconds / rmSeconds : 0.0);
    std::printf("  worst GUI gap:     %8.1f ms (aim <= 16 ms)\n", gap.worstMs());
    // Cleared before the local reference to the window is dropped.
    context->setFileOperationContext(nullptr);
    window.reset();
    return 0;
}
