#include "app/shell/MivDisplayLoss.h"

#include "platform/Log.h"
#include "platform/Shutdown.h"

#include <QString>
#include <QtGlobal>

#include <atomic>
#include <chrono>
#include <cstdlib>

namespace {

// As long as quitting waits for running work.
constexpr std::chrono::seconds kDrainTime{3};

// Set once before any thread starts, read by every thread that logs.
QtMessageHandler g_qtHandler = nullptr;
std::atomic<bool> g_makingApplication{false};
std::atomic<bool> g_exitPrepared{false};

// The first of the exit's handlers: registered when Qt announces the exit,
// after every other one.
void endWithoutDisplay()
{
    MIV_LOG_ERROR(QStringLiteral("The display went away: the program ends"));
    if (!plat::shutdownExecutorsWithoutMainLoop(plat::WaitClock::now() + kDrainTime))
        plat::exitWithoutTeardown(EXIT_FAILURE);
}

void onQtMessage(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    g_qtHandler(type, context, message);
    // Both of Qt's X11 paths (its own event reading and Xlib's I/O error
    // handler) say this on the thread that calls exit() right after.
    const bool lostDisplay = message.startsWith(QLatin1String("The X11 connection broke"));
    // Qt ends the process after either. No thread of ours runs yet, and the
    // half-made application object must not meet the exit-time teardown.
    if (g_makingApplication.load() && (type == QtFatalMsg || lostDisplay))
        plat::exitWithoutTeardown(EXIT_FAILURE);
    if (lostDisplay && !g_exitPrepared.exchange(true))
        std::atexit(endWithoutDisplay);
}

} // namespace

void MivDisplayLoss::install()
{
    g_makingApplication = true;
    g_qtHandler = qInstallMessageHandler(onQtMessage);
}

void MivDisplayLoss::applicationMade() { g_makingApplication = false; }
