#pragma once

#include <cstddef>
#include <new>
#include <utility>

namespace plat {

namespace detail {
// Blocks of at least this many bytes are mapped from the kernel.
inline constexpr std::size_t kMappedBlockBytes = 64 * 1024;
// populate: the kernel gives every page now, in one call, rather than a
// fault at each page's first touch (dear in a guest whose page tables the
// host shadows), for a block its user fills whole.
void* mapPages(std::size_t bytes, bool populate = false);
void unmapPages(void* address, std::size_t bytes);
} // namespace detail

// An allocator for the large arrays of a listing (rows, orders, index
// tables): a block of 64 KiB or more is mapped from the kernel and unmapped
// when freed, so it never stays with malloc. glibc raises its own mmap
// threshold to the size of every mapped block it frees, after which blocks
// of that size come from the heap of whichever thread asks; arrays of a
// hundred thousand rows, made on pool threads and freed on others, then
// stayed resident in those threads' pools after every re-sort. Smaller
// blocks go to operator new.
//
// Blocks given back are kept mapped for a short while (at most 64 MiB,
// about a second and a half) and handed out again for the next arrays of
// their size: a re-sort makes the same arrays as the one before, and fresh
// pages cost the kernel's zeroing, a fault per page and a TLB flush on every
// processor when unmapped. Elements are default-initialised, not zeroed:
// an array of numbers holds whatever it is given before it is read.
template <class T>
struct PageAllocator
{
    using value_type = T;

    PageAllocator() noexcept = default;
    template <class U>
    PageAllocator(const PageAllocator<U>&) noexcept
    {
    }

    T* allocate(std::size_t count)
    {
        const std::size_t bytes = count * sizeof(T);
        if (bytes >= detail::kMappedBlockBytes)
            return static_cast<T*>(detail::mapPages(bytes));
        return static_cast<T*>(::operator new(bytes, std::align_val_t(alignof(T))));
    }
    void deallocate(T* pointer, std::size_t count) noexcept
    {
        const std::size_t bytes = count * sizeof(T);
        if (bytes >= detail::kMappedBlockBytes)
            detail::unmapPages(pointer, bytes);
        else
            ::operator delete(pointer, std::align_val_t(alignof(T)));
    }

    // A value given is constructed from it; none leaves a trivial type as
    // the memory was (a vector of n numbers is not zeroed first).
    template <class U, class... Args>
    void construct(U* pointer, Args&&... args)
    {
        if constexpr (sizeof...(Args) == 0)
            ::new (static_cast<void*>(pointer)) U;
        else
            ::new (static_cast<void*>(pointer)) U(std::forward<Args>(args)...);
    }

    template <class U>
    bool operator==(const PageAllocator<U>&) const noexcept
    {
        return true;
    }
};

// Gives every kept block back to the kernel now (benchmarks that measure
// what a process holds, tests).
void releaseKeptPages();

} // namespace plat
