#pragma once

#include <cstdint>

namespace plat {

// Fixes malloc's mmap threshold for the whole process, once, before any
// thread starts. glibc raises the threshold to the size of every mapped
// block it frees; after that, blocks of that size (a list of a panel's
// 100,000 items is 1.6 MB) come from the heap of whichever thread asks,
// and every worker thread's pool kept one after each re-sort: the process
// grew by megabytes per click on a column header. With the threshold
// fixed, a block of 256 KiB or more is always mapped and given back to the
// kernel when freed.
void fixLargeBlockThreshold();

// Gives the heap's free pages back to the kernel (malloc_trim) once no
// further request has come for a second, on a thread of its own. glibc
// returns only the top of a heap by itself, so the holes a large listing
// leaves between the items it keeps stay resident. A trim walks every
// thread's heap and gives each free run of pages back with its own
// madvise, and each of those interrupts every processor running one of
// the process's threads: done at the end of each listing it would cost
// each listing again, and a burst of listings (a panel entering folder
// after folder) would pay it each time.
void trimHeapWhenQuiet();

// Holds any trim back while it lives: work that makes and frees many blocks
// (a listing, a panel arranging and showing its rows) holds one, and a trim
// asked for meanwhile runs a quiet period after the last hold ends. A trim
// locks each heap in turn while it walks it, and gives back pages the work
// would fault in again: one falling due in the middle of the next listing,
// or of the arranging of its rows, held their threads up.
class HeapTrimHold
{
public:
    HeapTrimHold();
    ~HeapTrimHold();
    HeapTrimHold(const HeapTrimHold&) = delete;
    HeapTrimHold& operator=(const HeapTrimHold&) = delete;
};

// How many trims trimHeapWhenQuiet has run in this process (tests).
std::uint64_t heapTrimsRun();

} // namespace plat
