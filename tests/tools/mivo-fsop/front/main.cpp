// The light front of mivo-fsop (the commands are described in ../main.cpp).
// A copy between local paths runs here; the listing of an FTP folder is
// handed to the FTP listing beside it (mivo-fsop-ftp); every other command, and a copy with an argument that
// may be a URL, is handed unchanged to the whole tool beside it
// (mivo-fsop-all), which links the servers', the windows' and the plug-ins'
// libraries. Loading those is most of a small command's time, so the front
// links only what a local copy reaches.
#include "../LocalCommands.h"
#include "../ToolArguments.h"
#include "../ToolSession.h"

#include "FileData/Local/MivFolderSizeCalculator.h"
#include "FileData/MivFileDataManager.h"
#include "FileData/MivItemHooks.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Replaces this process with the program beside it, same arguments, same
// standard streams and process id (a test that stops the tool by its id
// stops the command). Returns only when that failed.
int handOver(char** argv, const char* program)
{
    char self[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0) {
        std::fprintf(stderr, "error: cannot find the tool's own folder: %s\n", std::strerror(errno));
        return 1;
    }
    std::string tool(self, size_t(length));
    tool.resize(tool.rfind('/') + 1);
    tool += program;
    ::execv(tool.c_str(), argv);
    std::fprintf(stderr, "error: cannot run %s: %s\n", tool.c_str(), std::strerror(errno));
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    // Ends before any set-up: what is left is loading the front and its
    // libraries, the floor under a local copy (tool_start_bench).
    if (argc == 2 && std::strcmp(argv[1], "start") == 0)
        return 0;
    if (fsop::isFtpListing(argc, argv))
        return handOver(argv, "mivo-fsop-ftp");
    if (!fsop::isLocalCopy(argc, argv))
        return handOver(argv, "mivo-fsop-all");
    std::signal(SIGPIPE, SIG_IGN);
    fsop::ToolSession session(argc, argv);
    // The factory's hooks for local items alone: the whole factory would
    // bring every kind of server's items and their libraries. No item here
    // lies inside a network place, the one root the root hook looks for.
    MivItemHooks::setMakeInstanceForURL([](const QUrl& url, bool withRefresh) {
        return MivFileDataManager::makeLocalInstanceForURL(url, withRefresh, true);
    });
    MivItemHooks::setFastFolderSizeAtURL(&MivFolderSizeCalculator::fastFolderSizeAtURL);
    return fsop::localCopyCommand(fsop::fromArgument(argv[2]), fsop::fromArgument(argv[3]));
}
