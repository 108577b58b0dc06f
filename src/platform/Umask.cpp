/*
 * Parses the mask out of the kernel's status text, afresh on each call or once for a cached copy.
 */
#include "platform/Umask.h"

#include <cstdio>
#include <cstring>

namespace plat {

mode_t currentUmask()
{
    constexpr mode_t kUsual = 022;
    FILE* status = std::fopen("/proc/self/status", "re");
    if (!status)
        return kUsual;
    char line[256];
    mode_t mask = kUsual;
    while (std::fgets(line, sizeof line, status)) {
        unsigned value = 0;
        // %o skips the blanks after the colon and reads octal: "0022" gives 18 decimal.
        if (std::strncmp(line, "Umask:", 6) == 0 && std::sscanf(line + 6, "%o", &value) == 1) {
            mask = mode_t(value & 0777);
            break;
        }
    }
    std::fclose(status);
    return mask;
}

mode_t processUmask()
{
    // Initialised exactly once, even when several threads call first together.
    static const mode_t mask = currentUmask();
    return mask;
}

} // namespace plat
