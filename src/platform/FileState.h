#pragma once

#include <sys/stat.h>

namespace plat {

// Whether two looks at a file saw the same entry in the same state: a write
// of the same size in place keeps the size but moves the modification and
// change times, which only a look at the bytes would otherwise tell. A copy
// that read a file compares its look when it opened the file with one after
// the last byte, so a change made meanwhile is never taken for a whole copy.
inline bool sameFileState(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size
           && a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec
           && a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

} // namespace plat
