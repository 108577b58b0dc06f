#include "platform/AllocatorPolicy.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define MIV_TEST_OWN_ALLOCATOR 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MIV_TEST_OWN_ALLOCATOR 1
#endif
#endif

namespace {

struct Mapping
{
    std::uintptr_t begin = 0;
    std::uintptr_t end = 0;
    bool writable = false;

    std::size_t size() const { return end - begin; }
};

// The mapping of this process that holds address, as the kernel lists it.
Mapping mappingHolding(const void* address)
{
    const auto at = reinterpret_cast<std::uintptr_t>(address);
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        unsigned long begin = 0;
        unsigned long end = 0;
        char permissions[5] = {};
        if (std::sscanf(line.c_str(), "%lx-%lx %4s", &begin, &end, permissions) == 3 && begin <= at && at < end)
            return Mapping{begin, end, permissions[1] == 'w'};
    }
    return {};
}

std::size_t residentBytes(const Mapping& mapping)
{
    const std::size_t page = std::size_t(::sysconf(_SC_PAGESIZE));
    std::vector<unsigned char> pages((mapping.size() + page - 1) / page);
    if (::mincore(reinterpret_cast<void*>(mapping.begin), mapping.size(), pages.data()) != 0)
        return mapping.size();
    std::size_t resident = 0;
    for (const unsigned char flags : pages)
        resident += (flags & 1) ? page : 0;
    return resident;
}

// The writable part of the calling thread's heap once extendThreadHeap has
// run, and how much of it is resident; the process exits with what failed.
void extendAndCheck(bool expectRoom)
{
    plat::extendThreadHeap();
    void* probe = std::malloc(64);
    const Mapping heap = mappingHolding(probe);
    std::free(probe);
    constexpr std::size_t kMiB = 1024 * 1024;
    if (!heap.writable) {
        std::fprintf(stderr, "the heap is not writable\n");
        std::exit(1);
    }
    if (expectRoom && heap.size() < 3 * kMiB) {
        std::fprintf(stderr, "writable ahead: %zu bytes\n", heap.size());
        std::exit(2);
    }
    if (!expectRoom && heap.size() >= kMiB) {
        std::fprintf(stderr, "extended without the fixed thresholds: %zu bytes\n", heap.size());
        std::exit(3);
    }
    if (residentBytes(heap) >= kMiB) {
        std::fprintf(stderr, "resident: %zu of %zu bytes\n", residentBytes(heap), heap.size());
        std::exit(4);
    }
}

// A worker thread's heap is made writable megabytes ahead, so that its growth
// needs no mprotect, yet none of that room is resident; under glibc's own
// moving thresholds nothing is done. In a process of its own: the thresholds
// are the whole process's.
TEST(AllocatorPolicyDeathTest, AWorkerHeapIsWritableAheadWithoutBeingResident)
{
#ifdef MIV_TEST_OWN_ALLOCATOR
    GTEST_SKIP() << "the sanitizer's allocator keeps no heap a thread";
#else
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            std::thread([] { extendAndCheck(false); }).join();
            plat::fixLargeBlockThreshold();
            std::thread([] { extendAndCheck(true); }).join();
            std::exit(0);
        },
        testing::ExitedWithCode(0), "");
#endif
}

} // namespace
