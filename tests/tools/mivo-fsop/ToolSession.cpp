#include "ToolSession.h"

#include "LocalCommands.h"

#include "FileData/MivErrorPresenter.h"
#include "FileData/MivLogSetup.h"
#include "platform/AllocatorPolicy.h"
#include "platform/Log.h"
#include "platform/LoopThreadMainDispatcher.h"
#include "platform/NoDestructor.h"
#include "platform/Shutdown.h"

#include <atomic>
#include <chrono>

namespace fsop {

namespace {

std::atomic<int> g_shownErrors{0};

plat::LoopThreadMainDispatcher& mainThread()
{
    static plat::NoDestructor<plat::LoopThreadMainDispatcher> dispatcher;
    return *dispatcher.get();
}

} // namespace

ToolSession::ToolSession(int& argc, char** argv)
    : m_application(argc, argv)
{
    // The program's heap policy, as mivo sets it before its threads start:
    // a command runs the program's code, and should use memory as it does.
    plat::fixLargeBlockThreshold();
    // Log lines go to the program's log folder, not to the terminal.
    MivLogging::setupLogging();
    plat::MainDispatcher::install(&mainThread());
    MivErrorPresenter::setPresentationHandler([](const plat::Error& error) {
        ++g_shownErrors;
        printLine(QStringLiteral("error: %1").arg(error.localizedDescription()));
    });
}

ToolSession::~ToolSession()
{
    // What a command left to the main loop (a folder's refresh after a
    // write-back) may hold the last reference to a server connection: it
    // runs and lets go now, not while the libraries' exit handlers run.
    mainThread().waitForPosted();
    plat::shutdownExecutors(plat::WaitClock::now() + std::chrono::seconds(3));
    MivErrorPresenter::setPresentationHandler({});
    plat::shutdownLogging();
}

int ToolSession::shownErrors() { return g_shownErrors.load(); }

} // namespace fsop
