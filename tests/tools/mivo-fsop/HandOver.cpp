/*
 * Finds the folder of the running executable through /proc and replaces the process with a sibling
 * program.
 */
#include "HandOver.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

namespace fsop {

int handOver(char** argv, const char* program)
{
    char self[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
    // readlink writes no terminating zero, so the path is used only together with its length.
    if (length <= 0) {
        std::fprintf(stderr, "error: cannot find the tool's own folder: %s\n", std::strerror(errno));
        return 1;
    }
    // The folder, its last "/" kept, then the program's name.
    size_t folder = size_t(length);
    // "/opt/t/front" is cut to "/opt/t/", giving "/opt/t/NAME" below.
    while (folder > 0 && self[folder - 1] != '/')
        --folder;
    char tool[PATH_MAX];
    if (std::snprintf(tool, sizeof tool, "%.*s%s", int(folder), self, program) >= int(sizeof tool)) {
        std::fprintf(stderr, "error: cannot run %s: %s\n", program, std::strerror(ENAMETOOLONG));
        return 1;
    }
    ::execv(tool, argv);
    std::fprintf(stderr, "error: cannot run %s: %s\n", tool, std::strerror(errno));
    return 1;
}

} // namespace fsop
