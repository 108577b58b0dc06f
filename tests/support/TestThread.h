#pragma once

#include <chrono>
#include <functional>
#include <future>
#include <thread>

namespace mivtest {

// A thread of a test whose join has a deadline. A thread that never ends (a
// wake-up that was lost, a lock that was never released) ends the test
// binary with a message naming the test, instead of holding it until
// ctest's time limit. It cannot be left running instead: it uses the
// test's own objects. Joined when it goes, as std::jthread is.
//
// The limit only bounds a broken test; a passing one never waits for it,
// so it is generous (runs under ThreadSanitizer on a loaded machine).
class TestThread
{
public:
    static constexpr std::chrono::milliseconds kDefaultLimit{std::chrono::seconds(120)};

    TestThread() = default;
    explicit TestThread(std::function<void()> body, std::chrono::milliseconds limit = kDefaultLimit);
    ~TestThread() { join(); }
    TestThread(TestThread&&) noexcept = default;
    TestThread& operator=(TestThread&& other) noexcept;

    bool joinable() const { return m_thread.joinable(); }
    // Waits for the body to end, at most the limit; past it the process
    // ends (see above).
    void join();

private:
    std::thread m_thread;
    std::future<void> m_ended;
    std::chrono::milliseconds m_limit = kDefaultLimit;
};

// Ends the process with a message naming the running test and what did not
// end within the limit.
[[noreturn]] void endStuckTest(const char* what, std::chrono::milliseconds limit);

// Answers a future a test's other thread fulfils, waiting at most the limit;
// past it the process ends, as a TestThread's join does.
template <class T>
T getBounded(std::future<T>& future, std::chrono::milliseconds limit = TestThread::kDefaultLimit)
{
    if (future.wait_for(limit) != std::future_status::ready)
        endStuckTest("a result the test waits for", limit);
    return future.get();
}
template <class T>
T getBounded(std::future<T>&& future, std::chrono::milliseconds limit = TestThread::kDefaultLimit)
{
    return getBounded(future, limit);
}

} // namespace mivtest
