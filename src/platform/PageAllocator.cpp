#include "platform/PageAllocator.h"

#include <sys/mman.h>

#include <new>

namespace plat::detail {

void* mapPages(std::size_t bytes)
{
    void* address = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (address == MAP_FAILED)
        throw std::bad_alloc();
    return address;
}

void unmapPages(void* address, std::size_t bytes)
{
    if (address)
        ::munmap(address, bytes);
}

} // namespace plat::detail
