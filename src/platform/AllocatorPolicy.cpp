#include "platform/AllocatorPolicy.h"

#include <malloc.h>

namespace plat {

void fixLargeBlockThreshold()
{
    // Setting either threshold turns glibc's dynamic adjustment off; the
    // trim threshold keeps its default meaning (freed heap tops above
    // 1 MiB go back to the kernel).
    ::mallopt(M_MMAP_THRESHOLD, 256 * 1024);
    ::mallopt(M_TRIM_THRESHOLD, 1024 * 1024);
}

} // namespace plat
