#pragma once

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

} // namespace plat
