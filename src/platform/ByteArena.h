#pragma once

#include <QtGlobal>

#include <cstddef>
#include <cstring>
#include <vector>

namespace plat {

// The bytes of many small records (the sort keys of a listing's rows) in a
// few blocks mapped from the kernel, given back whole when the arena goes.
// A key per row on the heap cost its header and malloc's rounding, and keys
// made on many pool threads stayed in those threads' malloc pools after
// they were freed: the process grew with every re-sort.
//
// Not thread-safe: one thread fills an arena at a time (a listing's
// workers fill one each and the results are joined with adopt()). Stored
// bytes never move while the arena lives.
class ByteArena
{
public:
    // When a block's pages come: at each one's first touch (what is never
    // stored costs no memory), or all as the block is mapped, for an arena
    // that is filled to its end (cheaper than a fault a page).
    enum class Pages {
        OnFirstTouch,
        AtOnce,
    };

    ByteArena() = default;
    explicit ByteArena(Pages pages)
        : _pages(pages)
    {
    }
    ~ByteArena();
    ByteArena(ByteArena&& other) noexcept;
    ByteArena& operator=(ByteArena&& other) noexcept;
    ByteArena(const ByteArena&) = delete;
    ByteArena& operator=(const ByteArena&) = delete;

    // Room for `size` bytes (unaligned), valid while the arena lives.
    uchar* allocate(std::size_t size);
    // A copy of the bytes in the arena (null for none).
    const uchar* store(const void* data, std::size_t size)
    {
        if (size == 0)
            return nullptr;
        uchar* at = allocate(size);
        std::memcpy(at, data, size);
        return at;
    }

    // Takes over the other arena's blocks; what it stored stays valid and
    // now lives as long as this arena.
    void adopt(ByteArena&& other);

    // The bytes mapped for this arena's blocks.
    std::size_t reservedBytes() const;

private:
    struct Block
    {
        void* base;
        std::size_t size;
    };
    void release() noexcept;

    std::vector<Block> _blocks;
    uchar* _next = nullptr;
    uchar* _end = nullptr;
    // Small listings take a page or two; a large one grows to 1 MiB blocks.
    std::size_t _nextBlockBytes = 16 * 1024;
    Pages _pages = Pages::OnFirstTouch;
};

} // namespace plat
