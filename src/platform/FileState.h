#pragma once

#include <sys/stat.h>

namespace plat {

// One look at a file, as much of it as tells a change: its identity, its
// size, and its modification and change times. A write of the same size in
// place keeps the size but moves the times, which only a look at the bytes
// would otherwise tell. Small enough to keep one for every file of a large
// move.
struct FileState
{
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    struct timespec modified
    {};
    struct timespec changed
    {};

    static FileState of(const struct stat& info)
    {
        return FileState{info.st_dev, info.st_ino, info.st_size, info.st_mtim, info.st_ctim};
    }

    friend bool operator==(const FileState& a, const FileState& b)
    {
        return a.device == b.device && a.inode == b.inode && a.size == b.size && a.modified.tv_sec == b.modified.tv_sec
               && a.modified.tv_nsec == b.modified.tv_nsec && a.changed.tv_sec == b.changed.tv_sec
               && a.changed.tv_nsec == b.changed.tv_nsec;
    }
};

// Whether two looks at a file saw the same entry in the same state. A copy
// that read a file compares its look when it opened the file with one after
// the last byte, so a change made meanwhile is never taken for a whole copy;
// a move compares the look after the last byte with one just before it
// removes the source, so a change made after the copy is never lost.
inline bool sameFileState(const struct stat& a, const struct stat& b) { return FileState::of(a) == FileState::of(b); }

} // namespace plat
