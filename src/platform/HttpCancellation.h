#pragma once

#include <atomic>

namespace plat {

// Cancels a running HTTP request from another thread: the transfer stops at
// its next progress check (libcurl makes one at least once a second) and the
// request fails with MivUrlErrorDomain -999.
class HttpCancellation
{
public:
    void cancel() { m_cancelled.store(true); }
    bool isCancelled() const { return m_cancelled.load(); }

private:
    std::atomic<bool> m_cancelled{false};
};

} // namespace plat
