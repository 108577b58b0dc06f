#pragma once

#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <type_traits>

namespace mivtest {

// Runs the call on a thread of its own and answers its result. The calling
// thread turns its event loop meanwhile (the GUI thread of the application's
// tests must: the call may hand work to it and wait). The timeout only
// bounds a broken test; a call still running then fails the test and is
// waited for. It is long: pinned to two processors at a load of 30, packing
// archives on a worker took more than two minutes.
template <class Call>
auto onWorker(Call call, std::chrono::milliseconds timeout = std::chrono::seconds(600))
{
    auto future = std::async(std::launch::async, std::move(call));
    const bool done =
        waitUntil([&] { return future.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, timeout);
    EXPECT_TRUE(done) << "the worker did not finish in time";
    return future.get();
}

} // namespace mivtest
