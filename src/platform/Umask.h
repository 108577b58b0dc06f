#pragma once

#include <sys/types.h>

namespace plat {

// The process's file-mode creation mask, read without changing it:
// umask(2) reads only by setting, and another thread could create a file
// under the mask set meanwhile. From /proc/self/status; 022 where the
// kernel does not tell.
mode_t currentUmask();

// The mask as first read in this process. The program never sets its own
// umask, so it is the mask files are made under, and work that applies it
// to every entry it writes (an unpacking of many files) reads no status
// file each time.
mode_t processUmask();

} // namespace plat
