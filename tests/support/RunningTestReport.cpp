#include "support/RunningTestReport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace mivtest {

namespace {

// Written on the test thread between tests, read by the handler: a torn name
// in a report is the worst that can happen, so no lock (none is
// async-signal-safe).
char g_running[512];

class RunningTestListener final : public ::testing::EmptyTestEventListener
{
public:
    void OnTestStart(const ::testing::TestInfo& test) override
    {
        std::snprintf(g_running, sizeof g_running, "%s.%s", test.test_suite_name(), test.name());
    }
    void OnTestEnd(const ::testing::TestInfo&) override { g_running[0] = '\0'; }
};

void writeAll(const char* text)
{
    size_t left = std::strlen(text);
    while (left > 0) {
        const ssize_t written = ::write(STDERR_FILENO, text, left);
        if (written <= 0)
            return;
        text += written;
        left -= size_t(written);
    }
}

void onTerminate(int signal)
{
    if (g_running[0] != '\0') {
        writeAll("\nterminated while running ");
        writeAll(g_running);
        writeAll("\n");
    }
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

} // namespace

void reportRunningTestOnTermination()
{
    ::testing::UnitTest::GetInstance()->listeners().Append(new RunningTestListener);
    struct sigaction action = {};
    action.sa_handler = onTerminate;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGTERM, &action, nullptr);
}

} // namespace mivtest
