// The bounded test thread and waits: a stuck wait ends the test binary with
// a message instead of hanging it.
#include "support/TestThread.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <utility>

namespace mivtest {

TestThread::TestThread(std::function<void()> body, std::chrono::milliseconds limit)
    : m_limit(limit)
{
    std::promise<void> ended;
    m_ended = ended.get_future();
    m_thread = std::thread([body = std::move(body), ended = std::move(ended)]() mutable {
        // Told however the body ends; an exception still ends the process,
        // as it does out of a std::thread.
        struct Tell
        {
            std::promise<void>& ended;
            ~Tell() { ended.set_value(); }
        } tell{ended};
        body();
    });
}

TestThread& TestThread::operator=(TestThread&& other) noexcept
{
    join();
    m_thread = std::move(other.m_thread);
    m_ended = std::move(other.m_ended);
    m_limit = other.m_limit;
    return *this;
}

void TestThread::join()
{
    if (!m_thread.joinable())
        return;
    if (m_ended.wait_for(m_limit) != std::future_status::ready)
        endStuckTest("a thread of the test", m_limit);
    m_thread.join();
}

void endStuckTest(const char* what, std::chrono::milliseconds limit)
{
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::fprintf(stderr, "%s.%s: %s did not end within %lld ms (a lost wake-up or a lock never released)\n",
                 test ? test->test_suite_name() : "?", test ? test->name() : "?", what,
                 static_cast<long long>(limit.count()));
    std::fflush(stderr);
    std::abort();
}

} // namespace mivtest
