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

// Whatever handled the crashes before (the address sanitizer's report, or
// nothing), which each crash goes on to once the test is named.
constexpr int kCrashes[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
struct sigaction g_before[NSIG];

void nameRunningTest(const char* how)
{
    if (g_running[0] != '\0') {
        writeAll("\n");
        writeAll(how);
        writeAll(" while running ");
        writeAll(g_running);
        writeAll("\n");
    }
}

void onTerminate(int signal)
{
    nameRunningTest("terminated");
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

void onCrash(int signal, siginfo_t* info, void*)
{
    nameRunningTest(signal == SIGABRT ? "aborted" : "crashed");
    ::sigaction(signal, &g_before[signal], nullptr);
    // A fault comes again as the instruction is retried, now to the handler
    // before; a signal that was sent is sent again.
    if (signal == SIGABRT || info->si_code <= 0)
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
    struct sigaction crash = {};
    crash.sa_sigaction = onCrash;
    crash.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&crash.sa_mask);
    for (const int signal : kCrashes)
        ::sigaction(signal, &crash, &g_before[signal]);
}

} // namespace mivtest
