// The Shortcuts pane over a main menu grown to 1,000 items: its first show
// beside the main window's in the same run, then 1,000 strokes recorded on
// a row through real key events (each one through the menu conflict check),
// with the worst gap of the GUI thread, and the conflict check alone over
// the whole menu. No other program records shortcuts, so the frame budget
// is the yardstick. Usage: shortcuts_bench [items] (default 1,000).
//
// Aims: worst gap <= 16 ms; each conflict check under 0.1 ms; the pane's
// first show under the main window's.
#include "support/BenchHarness.h"
#include "support/GuiGapProbe.h"
#include "support/PanelBenchSide.h"
#include "support/RunConditions.h"

#include "FileData/MivFileDataManager.h"
#include "app/menu/MivMainMenu.h"
#include "app/preferences/MivPrefShortcutsViewController.h"
#include "app/preferences/MivPreferencesWindow.h"
#include "app/preferences/MivShortcutRecorder.h"
#include "app/preferences/MivShortcutTable.h"
#include "app/preferences/MivShortcutView.h"
#include "app/settings/MivContext.h"
#include "app/window/MivMainWindow.h"
#include "app/window/MivWinController.h"
#include "platform/KeyCodeAdapter.h"
#include "platform/MainDispatcher.h"
#include "platform/QtMainDispatcher.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QWindow>

#include <cstdio>
#include <cstdlib>

namespace {

constexpr int kStrokes = 1000;

// Seconds from making a window to its first paint being possible.
double showSeconds(const std::function<QWidget*()>& show)
{
    QElapsedTimer clock;
    clock.start();
    QWidget* window = show();
    while (bench::seconds(clock) < 10 && !(window->windowHandle() && window->windowHandle()->isExposed()))
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QCoreApplication::processEvents();
    return bench::seconds(clock);
}

const Qt::Key kKeys[] = {Qt::Key_A, Qt::Key_B, Qt::Key_C, Qt::Key_D, Qt::Key_E, Qt::Key_F, Qt::Key_G, Qt::Key_H,
                         Qt::Key_I, Qt::Key_J, Qt::Key_K, Qt::Key_L, Qt::Key_M, Qt::Key_N, Qt::Key_O, Qt::Key_P,
                         Qt::Key_R, Qt::Key_S, Qt::Key_T, Qt::Key_U, Qt::Key_V, Qt::Key_X, Qt::Key_Y, Qt::Key_Z,
                         Qt::Key_1, Qt::Key_2, Qt::Key_3, Qt::Key_4, Qt::Key_5, Qt::Key_6, Qt::Key_7, Qt::Key_8};

// A stroke as the window system gives it: the shortcut override first.
void press(QWidget* widget, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QKeyEvent override(QEvent::ShortcutOverride, key, modifiers);
    override.ignore();
    QApplication::sendEvent(widget, &override);
    QKeyEvent down(QEvent::KeyPress, key, modifiers);
    QApplication::sendEvent(widget, &down);
    QKeyEvent up(QEvent::KeyRelease, key, modifiers);
    QApplication::sendEvent(widget, &up);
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
    const int count = std::max(1, argc > 1 ? std::atoi(argv[1]) : 1000);
    bench::ScratchFolder scratch(QDir::tempPath(), QStringLiteral("shortcuts"));
    scratch.holdUserData();
    MivContext::initialize();
    MivContext::loadContext();
    bench::printLoad("before");

    std::shared_ptr<MivWinController> window;
    const double mainShow = showSeconds([&]() -> QWidget* {
        window = std::make_shared<MivWinController>([](QWidget* parent) { return new bench::PanelBenchSide(parent); });
        window->showWindow();
        return window->window();
    });
    MivMainMenu menu(window->window()->menuBar(), window.get());
    // The grown menu: items with keys the strokes never use (Ctrl+Alt+Shift).
    QMenu* grown = window->window()->menuBar()->addMenu(QStringLiteral("Grown"));
    for (int i = 0; i < count; ++i) {
        QAction* item = grown->addAction(QStringLiteral("Item %1").arg(i));
        item->setObjectName(QStringLiteral("benchItem:"));
        item->setData(i);
        item->setShortcut(QKeySequence(Qt::CTRL | Qt::ALT | Qt::SHIFT | kKeys[i % std::size(kKeys)]));
    }
    int menuItems = 0;
    for (QAction* action : window->window()->menuBar()->findChildren<QAction*>())
        menuItems += action->isSeparator() ? 0 : 1;

    MivPreferencesWindow* preferences = nullptr;
    MivPrefShortcutsViewController* pane = nullptr;
    const double paneShow = showSeconds([&]() -> QWidget* {
        preferences = new MivPreferencesWindow;
        pane = new MivPrefShortcutsViewController(&menu);
        preferences->addPane(pane);
        preferences->showWindow();
        return preferences;
    });
    preferences->activateWindow();
    QElapsedTimer activation;
    activation.start();
    while (!preferences->isActiveWindow() && bench::seconds(activation) < 5)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);

    // The conflict check alone, over the whole menu, for a stroke no item
    // holds (so every item is looked at).
    const plat::VirtualKeyStroke free{0, plat::KeyCodeAdapter::kControlKeyMask | plat::KeyCodeAdapter::kOptionKeyMask};
    qint64 worstCheckNs = 0;
    QElapsedTimer checks;
    checks.start();
    for (int i = 0; i < kStrokes; ++i) {
        QElapsedTimer one;
        one.start();
        if (MivShortcutRecorder::conflictingMenuItem(window->window()->menuBar(), free))
            std::fprintf(stderr, "unexpected conflict\n");
        worstCheckNs = std::max(worstCheckNs, one.nsecsElapsed());
    }
    const double checkMeanMs = double(checks.nsecsElapsed()) / 1e6 / kStrokes;

    // Strokes on the first menu row: Return, then a combination with Meta
    // (which no default key uses), a new one each time.
    MivShortcutTable* table = pane->tableView();
    int row = 0;
    while (row < table->rowCount() && !table->shortcutViewAt(row))
        ++row;
    table->selectRow(row);
    MivShortcutView* recorder = table->shortcutViewAt(row);
    const Qt::KeyboardModifiers modifierSets[] = {Qt::MetaModifier,
                                                  Qt::MetaModifier | Qt::AltModifier,
                                                  Qt::MetaModifier | Qt::ShiftModifier,
                                                  Qt::MetaModifier | Qt::AltModifier | Qt::ShiftModifier,
                                                  Qt::MetaModifier | Qt::ControlModifier,
                                                  Qt::MetaModifier | Qt::ControlModifier | Qt::AltModifier};
    bench::GuiGapProbe probe;
    probe.start();
    QElapsedTimer strokes;
    strokes.start();
    int recorded = 0;
    for (int i = 0; i < kStrokes; ++i) {
        press(table, Qt::Key_Return);
        const Qt::Key key = kKeys[i % std::size(kKeys)];
        const Qt::KeyboardModifiers modifiers = modifierSets[(i / std::size(kKeys)) % std::size(modifierSets)];
        press(table, key, modifiers);
        recorded += recorder->isRecording() ? 0 : 1;
        recorder->stopRecording();
        QCoreApplication::processEvents();
    }
    const double strokeSeconds = bench::seconds(strokes);
    probe.stop();
    bench::printLoad("after");

    std::printf("Shortcuts pane over a main menu of %d items (%lld rows)\n", menuItems,
                static_cast<long long>(pane->dataArray().size()));
    std::printf("first show\n");
    std::printf("  main window:              %8.3f s\n", mainShow);
    std::printf("  Shortcuts pane:           %8.3f s  (aim under the main window's)\n", paneShow);
    std::printf("%d strokes recorded through the conflict check (%d taken)\n", kStrokes, recorded);
    std::printf("  total:                    %8.3f s\n", strokeSeconds);
    std::printf("  worst GUI-thread gap:     %8.3f ms (own %.3f ms; aim <= 16 ms)\n", probe.worstMs(),
                probe.worstOwnMs());
    std::printf("conflict check over the whole menu\n");
    std::printf("  mean:                     %8.4f ms (aim < 0.1 ms)\n", checkMeanMs);
    std::printf("  worst:                    %8.4f ms\n", double(worstCheckNs) / 1e6);
    delete preferences;
    return 0;
}
