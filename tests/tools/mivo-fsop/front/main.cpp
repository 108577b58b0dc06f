// The front of mivo-fsop (the commands are described in ../main.cpp). It
// only decides which program beside it runs a command, and runs that one
// in its place: a listing of an FTP folder goes to mivo-fsop-ftp, a copy
// between local paths (and "start") to mivo-fsop-local, every other
// command to the whole tool, mivo-fsop-all, which links the servers', the
// windows' and the plug-ins' libraries. The front links no Qt and none of
// the program's libraries: loading them only to decide was a good part of
// a short command's time. Each program checks again what it was given and
// hands what it does not run itself to the whole tool, so every command
// keeps the whole tool's meaning.
#include "../HandOver.h"

#include <strings.h>

#include <cstddef>
#include <cstring>

namespace {

// Whether the argument's scheme (the text before its first ":") is "ftp"
// or "ftps", in any case, as a URL reads it.
bool hasFtpScheme(const char* argument)
{
    const char* colon = std::strchr(argument, ':');
    if (!colon)
        return false;
    const auto length = size_t(colon - argument);
    return (length == 3 && ::strncasecmp(argument, "ftp", 3) == 0)
           || (length == 4 && ::strncasecmp(argument, "ftps", 4) == 0);
}

// A copy whose arguments name no URL (a scheme, or a name a server
// resolves): any argument with a colon goes to the whole tool.
bool mayBeLocalCopy(int argc, char** argv)
{
    return argc == 4 && std::strcmp(argv[1], "copy") == 0 && !std::strchr(argv[2], ':') && !std::strchr(argv[3], ':');
}

} // namespace

int main(int argc, char** argv)
{
    if (argc >= 3 && std::strcmp(argv[1], "ls") == 0 && hasFtpScheme(argv[2]))
        return fsop::handOver(argv, "mivo-fsop-ftp");
    // "start" ends before any set-up: loading the local copy's program is
    // the floor under a local copy (tool_start_bench).
    const bool start = argc == 2 && std::strcmp(argv[1], "start") == 0;
    return fsop::handOver(argv, start || mayBeLocalCopy(argc, argv) ? "mivo-fsop-local" : "mivo-fsop-all");
}
