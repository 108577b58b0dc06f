#pragma once

#include <cstddef>
#include <cstdint>

namespace plat {

// A fixed table of locks chosen by an object's address, for objects too
// numerous for a lock each. Two objects may share a stripe, so a holder
// never takes another lock of the same table. Each table is a set of locks
// of its own: objects whose holders must never wait behind another kind's
// keep a table apart (archive nodes do).
template <class Lock, std::size_t Count>
class LockStripes
{
public:
    // Constant-initialised where Lock is (plat::Mutex is: std::mutex is), so a
    // table may be used from any static initialiser.
    constexpr LockStripes() = default;
    LockStripes(const LockStripes&) = delete;
    LockStripes& operator=(const LockStripes&) = delete;

    Lock& forAddress(const void* address) { return m_stripes[indexFor(address)].lock; }

    static std::size_t indexFor(const void* address)
    {
        // Heap objects are aligned to 16 bytes; mixing the higher bits
        // spreads objects allocated in sequence across the table.
        auto value = reinterpret_cast<std::uintptr_t>(address) >> 4;
        value ^= value >> 17;
        value *= 0x9E3779B97F4A7C15ULL;
        value ^= value >> 29;
        return value % Count;
    }

private:
    // One lock per cache line, so neighbouring stripes do not slow each other.
    struct alignas(64) Stripe
    {
        Lock lock;
    };

    Stripe m_stripes[Count]{};
};

} // namespace plat
