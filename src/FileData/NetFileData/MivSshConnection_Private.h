/*
 * Repeats non-blocking libssh2 calls until they answer something other than LIBSSH2_ERROR_EAGAIN
 * or the wait for the socket ends them. One form takes calls that return a code, the other calls
 * whose empty result is explained by the session's last error. Both hold m_lock for the attempt
 * and release their hold before waiting, so other threads can use the session in between unless
 * the caller holds the recursive lock itself.
 */
#pragma once

// What the sources of MivSshConnection share: the two loop forms every
// libssh2 call goes through, and the texts' translation.

#include "FileData/NetFileData/MivSshConnection.h"

#include <QString>
#include <QUrl>

#include <libssh2.h>

#include <algorithm>
#include <chrono>

namespace MivSshPrivate {

inline constexpr int kSocketWaitMs = 5000;

QString tr(const char* text);
// The URL without its password, for log lines.
QString redacted(const QUrl& url);

inline int elapsedMs(std::chrono::steady_clock::time_point since)
{
    return int(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - since).count());
}

} // namespace MivSshPrivate

template <typename Call>
int MivSshConnection::repeatUntilNotBlocked(Call call)
{
    return repeatUntilNotBlocked(call, [] {});
}

// call may run many times with the lock released in between, so it must check at each attempt that
// its session and handle still exist.
template <typename Call, typename Idle>
int MivSshConnection::repeatUntilNotBlocked(Call call, Idle whileBlocked)
{
    auto lastActivity = std::chrono::steady_clock::now();
    for (;;) {
        int rc = 0;
        {
            plat::RecursiveMutexLock hold(m_lock);
            rc = call();
        }
        if (rc != LIBSSH2_ERROR_EAGAIN) {
            if (isBrokenSessionCode(rc))
                markBroken();
            return rc;
        }
        whileBlocked();
        // 0 means try again; another value ends the loop and becomes the result.
        if (const int ended = waitAfterAgain(lastActivity))
            return ended;
    }
}

template <typename Call>
auto MivSshConnection::repeatWhileNothing(Call call) -> decltype(call())
{
    for (;;) {
        decltype(call()) result{};
        int last = 0;
        {
            plat::RecursiveMutexLock hold(m_lock);
            result = call();
            // Read under the same hold as the call, since another thread's request could replace
            // the session's last error.
            if (!result && m_session)
                last = libssh2_session_last_errno(m_session);
        }
        if (result || last != LIBSSH2_ERROR_EAGAIN)
            return result;
        // Caps each single wait, not the whole call: 2000 waits 2000 ms, 60000 waits 5000, and 0
        // (no limit set) also 5000.
        const int limit = m_timeoutMs.load();
        const int ready = waitForSocket(last, limit > 0 ? std::min(limit, MivSshPrivate::kSocketWaitMs)
                                                        : MivSshPrivate::kSocketWaitMs);
        if (ready <= 0) {
            abandonCall(ready == 0 ? LIBSSH2_ERROR_TIMEOUT : LIBSSH2_ERROR_SOCKET_RECV,
                        ready == 0 ? "Timed out waiting for the server" : "Waiting for the server failed");
            return result;
        }
    }
}
