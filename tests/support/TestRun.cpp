#include "support/TestRun.h"

#include "support/LeftBehindCheck.h"
#include "support/QtThreadFaults.h"
#include "support/RunningTestReport.h"
#include "support/TestEnvironment.h"

#include "FileData/MivLogSetup.h"
#include "platform/Log.h"
#include "platform/Shutdown.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <chrono>

namespace mivtest {

int runTests(int argc, char** argv, const MainThreadInstaller& makeMainThread)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (GTEST_FLAG_GET(list_tests))
        return RUN_ALL_TESTS();
    // Before any thread starts: libcurl's global set-up is not thread-safe.
    curl_global_init(CURL_GLOBAL_ALL);
    TestEnvironment environment;

    // The program's log layout into the isolated state folder; errors that
    // tests provoke on purpose stay out of the machine's system log.
    plat::LogSetup logSetup;
    logSetup.systemLog = [](plat::LogLevel, const QString&) {};
    MivLogging::setupLogging(logSetup);

    installQtThreadFaultCheck();
    makeMainThread(argc, argv);
    reportRunningTestOnTermination();
    checkWhatTestsLeaveBehind();
    const int result = RUN_ALL_TESTS();
    plat::shutdownExecutors(plat::WaitClock::now() + std::chrono::seconds(5));
    plat::shutdownLogging();
    return result;
}

} // namespace mivtest
