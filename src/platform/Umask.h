#pragma once

#include <sys/types.h>

namespace plat {

// The process's file-mode creation mask, read without changing it:
// umask(2) reads only by setting, and another thread could create a file
// under the mask set meanwhile. From /proc/self/status; 022 where the
// kernel does not tell.
mode_t currentUmask();

} // namespace plat
