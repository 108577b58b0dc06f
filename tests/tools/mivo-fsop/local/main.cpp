// The local copy of mivo-fsop, which the front (../front/main.cpp) hands a
// copy between local paths to. It links only what a local copy reaches:
// loading the servers', the windows' and the plug-ins' libraries was most
// of a small copy's time. A copy it cannot tell from the arguments alone to
// be local (a link copied into a folder), and any other command, goes on
// unchanged to the whole tool beside it (mivo-fsop-all).
#include "../HandOver.h"
#include "../LocalCommands.h"
#include "../ToolArguments.h"
#include "../ToolSession.h"

#include "FileData/Local/MivFolderSizeCalculator.h"
#include "FileData/MivFileDataManager.h"
#include "FileData/MivItemHooks.h"

#include <csignal>
#include <cstring>

int main(int argc, char** argv)
{
    // Ends before any set-up: what is left is loading the program and its
    // libraries, the floor under a local copy (tool_start_bench).
    if (argc == 2 && std::strcmp(argv[1], "start") == 0)
        return 0;
    if (!fsop::isLocalCopy(argc, argv))
        return fsop::handOver(argv, "mivo-fsop-all");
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
