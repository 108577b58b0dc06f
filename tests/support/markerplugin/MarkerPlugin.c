// A plug-in that only tells that it was loaded: loading it makes the file
// "<its own path>.loaded" beside it. Tests put copies where another user
// could have put code and look for the file.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <unistd.h>

static void anchor(void) {}

__attribute__((constructor)) static void markLoaded(void)
{
    Dl_info info;
    if (!dladdr((void*)&anchor, &info) || !info.dli_fname)
        return;
    char marker[PATH_MAX];
    if (snprintf(marker, sizeof marker, "%s.loaded", info.dli_fname) >= (int)sizeof marker)
        return;
    const int fd = open(marker, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0)
        close(fd);
}
