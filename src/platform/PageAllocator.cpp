#include "platform/PageAllocator.h"

#include "platform/Mutex.h"
#include "platform/NoDestructor.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <new>
#include <thread>
#include <vector>

namespace plat::detail {

namespace {

using Clock = std::chrono::steady_clock;

std::size_t pageRounded(std::size_t bytes)
{
    static const std::size_t page = std::size_t(::sysconf(_SC_PAGESIZE));
    return (bytes + page - 1) / page * page;
}

void* mapFresh(std::size_t bytes, bool populate)
{
    void* address = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE,
                           MAP_PRIVATE | MAP_ANONYMOUS | (populate ? MAP_POPULATE : 0), -1, 0);
    if (address == MAP_FAILED)
        throw std::bad_alloc();
    return address;
}

// Blocks given back lately, kept mapped for a while for the next arrays of
// the same sizes. A re-sort of a large listing makes the same arrays as the
// one before it (rows, keys, orders, the sort's scratch), and fresh ones
// cost more than the sort itself: the kernel zeroes and faults in every page
// and flushes the other processors' TLBs when they are unmapped. Kept blocks
// are bounded in bytes and in time, so memory stays flat across re-sorts
// and goes back to the kernel soon after the last one.
class KeptBlocks
{
public:
    void* take(std::size_t bytes)
    {
        const std::size_t wanted = pageRounded(bytes);
        MutexLock lock(m_lock);
        // The smallest block that holds the request; its tail beyond it goes
        // back to the kernel, so a block's size is always what its user asked.
        auto best = m_blocks.end();
        for (auto it = m_blocks.begin(); it != m_blocks.end(); ++it) {
            if (it->bytes >= wanted && (best == m_blocks.end() || it->bytes < best->bytes))
                best = it;
        }
        if (best == m_blocks.end() || best->bytes > wanted * 2)
            return nullptr;
        const Block block = *best;
        m_blocks.erase(best);
        m_keptBytes -= block.bytes;
        lock.unlock();
        if (block.bytes > wanted)
            ::munmap(static_cast<char*>(block.base) + wanted, block.bytes - wanted);
        return block.base;
    }

    void give(void* base, std::size_t bytes)
    {
        const std::size_t rounded = pageRounded(bytes);
        if (rounded > kKeptBytes) {
            ::munmap(base, rounded);
            return;
        }
        std::vector<Block> released;
        {
            MutexLock lock(m_lock);
            m_blocks.push_back(Block{base, rounded, Clock::now()});
            m_keptBytes += rounded;
            // The oldest go first when the bound is passed.
            while (m_keptBytes > kKeptBytes) {
                released.push_back(m_blocks.front());
                m_keptBytes -= m_blocks.front().bytes;
                m_blocks.erase(m_blocks.begin());
            }
            if (!m_trimming) {
                m_trimming = true;
                std::thread([this] { trim(); }).detach();
            }
        }
        m_changed.notify_one();
        for (const Block& block : released)
            ::munmap(block.base, block.bytes);
    }

    void releaseAll()
    {
        std::vector<Block> released;
        {
            MutexLock lock(m_lock);
            released.swap(m_blocks);
            m_keptBytes = 0;
        }
        for (const Block& block : released)
            ::munmap(block.base, block.bytes);
    }

private:
    struct Block
    {
        void* base;
        std::size_t bytes;
        Clock::time_point given;
    };
    static constexpr std::size_t kKeptBytes = 64 * 1024 * 1024;
    static constexpr std::chrono::milliseconds kKeptFor{1500};

    // One thread for the life of the process, started with the first kept
    // block: it unmaps each block once it has been kept long enough.
    [[noreturn]] void trim()
    {
        MutexLock lock(m_lock);
        for (;;) {
            if (m_blocks.empty()) {
                m_changed.wait(lock.uniqueLock());
                continue;
            }
            const Clock::time_point due = m_blocks.front().given + kKeptFor;
            if (Clock::now() < due) {
                m_changed.wait_until(lock.uniqueLock(), due);
                continue;
            }
            std::vector<Block> released;
            const Clock::time_point now = Clock::now();
            while (!m_blocks.empty() && m_blocks.front().given + kKeptFor <= now) {
                released.push_back(m_blocks.front());
                m_keptBytes -= m_blocks.front().bytes;
                m_blocks.erase(m_blocks.begin());
            }
            lock.unlock();
            for (const Block& block : released)
                ::munmap(block.base, block.bytes);
            lock.lock();
        }
    }

    Mutex m_lock;
    std::condition_variable m_changed;
    std::vector<Block> m_blocks MIV_GUARDED_BY(m_lock); // oldest first
    std::size_t m_keptBytes MIV_GUARDED_BY(m_lock) = 0;
    bool m_trimming MIV_GUARDED_BY(m_lock) = false;
};

KeptBlocks& keptBlocks()
{
    static NoDestructor<KeptBlocks> blocks;
    return *blocks;
}

} // namespace

void* mapPages(std::size_t bytes, bool populate)
{
    // A kept block's pages were touched by its last user already.
    if (void* kept = keptBlocks().take(bytes))
        return kept;
    return mapFresh(bytes, populate);
}

void unmapPages(void* address, std::size_t bytes)
{
    if (address)
        keptBlocks().give(address, bytes);
}

} // namespace plat::detail

namespace plat {

void releaseKeptPages() { detail::keptBlocks().releaseAll(); }

} // namespace plat
