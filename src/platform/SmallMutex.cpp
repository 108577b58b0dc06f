#include "platform/SmallMutex.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace plat {

namespace {

static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t)
                  && std::atomic<std::uint32_t>::is_always_lock_free,
              "the kernel's futex calls need the word itself");

// Holders keep a stripe for a few instructions: a short spin usually sees
// it free without a system call each way.
constexpr int kSpins = 100;

void relaxProcessor()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield" ::: "memory");
#endif
}

std::uint32_t* word(std::atomic<std::uint32_t>& state) { return reinterpret_cast<std::uint32_t*>(&state); }

} // namespace

void SmallMutex::lockContended()
{
    for (int spin = 0; spin < kSpins; ++spin) {
        relaxProcessor();
        std::uint32_t expected = kFree;
        if (m_state.load(std::memory_order_relaxed) == kFree
            && m_state.compare_exchange_weak(expected, kLocked, std::memory_order_acquire, std::memory_order_relaxed))
            return;
    }
    // From here the word says a taker may sleep, so the holder's unlock
    // wakes one. Taking it this way leaves that mark even when nobody else
    // waits: one needless wake-up at most, never a lost one.
    while (m_state.exchange(kLockedWithSleepers, std::memory_order_acquire) != kFree)
        ::syscall(SYS_futex, word(m_state), FUTEX_WAIT_PRIVATE, kLockedWithSleepers, nullptr, nullptr, 0);
}

void SmallMutex::wakeOne() { ::syscall(SYS_futex, word(m_state), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0); }

} // namespace plat
