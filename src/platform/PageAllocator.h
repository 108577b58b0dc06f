#pragma once

#include <cstddef>
#include <new>

namespace plat {

namespace detail {
// Blocks of at least this many bytes are mapped from the kernel.
inline constexpr std::size_t kMappedBlockBytes = 64 * 1024;
void* mapPages(std::size_t bytes);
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

    template <class U>
    bool operator==(const PageAllocator<U>&) const noexcept
    {
        return true;
    }
};

} // namespace plat
