/*
 * Hands out bytes by advancing a pointer through the newest block and maps a further block when
 * the rest is too short. Single allocations are never freed; the blocks are unmapped together when
 * the arena is destroyed or assigned over.
 */
#include "platform/ByteArena.h"

#include "platform/PageAllocator.h"

#include <unistd.h>

#include <algorithm>
#include <new>
#include <utility>

namespace plat {

namespace {

constexpr std::size_t kLargestBlock = 1024 * 1024;

std::size_t pageRounded(std::size_t bytes)
{
    static const std::size_t page = std::size_t(::sysconf(_SC_PAGESIZE));
    // With pages of 4096 bytes, 5000 becomes 8192 and 4096 stays as it is.
    return (bytes + page - 1) / page * page;
}

} // namespace

ByteArena::~ByteArena() { release(); }

ByteArena::ByteArena(ByteArena&& other) noexcept
    : _blocks(std::move(other._blocks))
    , _next(other._next)
    , _end(other._end)
    , _nextBlockBytes(other._nextBlockBytes)
    , _pages(other._pages)
{
    other._blocks.clear();
    // Without this the source would go on storing into a block that now belongs to this arena.
    other._next = nullptr;
    other._end = nullptr;
}

ByteArena& ByteArena::operator=(ByteArena&& other) noexcept
{
    if (this != &other) {
        release();
        _blocks = std::move(other._blocks);
        _next = other._next;
        _end = other._end;
        _nextBlockBytes = other._nextBlockBytes;
        _pages = other._pages;
        other._blocks.clear();
        other._next = nullptr;
        other._end = nullptr;
    }
    return *this;
}

void ByteArena::release() noexcept
{
    for (const Block& block : _blocks)
        detail::unmapPages(block.base, block.size);
    _blocks.clear();
    _next = nullptr;
    _end = nullptr;
}

uchar* ByteArena::allocate(std::size_t size)
{
    // The null check matters for a size of 0 in an empty arena: 0 < 0 is false, yet the caller
    // needs a real address.
    if (std::size_t(_end - _next) < size || !_next) {
        // Pages are mapped lazily by the kernel unless asked at once: the
        // unused end of the last block costs address space, not memory.
        const std::size_t bytes = pageRounded(std::max(size, _nextBlockBytes));
        // Reserved before mapping, so that push_back cannot throw and lose the fresh pages.
        _blocks.reserve(_blocks.size() + 1);
        void* base = detail::mapPages(bytes, _pages == Pages::AtOnce);
        _blocks.push_back(Block{base, bytes});
        _next = static_cast<uchar*>(base);
        _end = _next + bytes;
        // Blocks grow from 16 KiB to 32, 64 and so on up to 1 MiB; a larger request still gets a
        // block that holds it.
        _nextBlockBytes = std::min(kLargestBlock, _nextBlockBytes * 2);
    }
    uchar* at = _next;
    _next += size;
    return at;
}

void ByteArena::adopt(ByteArena&& other)
{
    if (&other == this)
        return;
    // Only ownership moves: _next and _end stay in this arena's own block, so the free end of an
    // adopted block is not filled.
    _blocks.insert(_blocks.end(), other._blocks.begin(), other._blocks.end());
    other._blocks.clear();
    other._next = nullptr;
    other._end = nullptr;
}

std::size_t ByteArena::reservedBytes() const
{
    std::size_t total = 0;
    for (const Block& block : _blocks)
        total += block.size;
    return total;
}

} // namespace plat
