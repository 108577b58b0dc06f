// The FTP listing of mivo-fsop: "ls URL [--hidden] [--folders] [--ca-file
// FILE]" of an ftp:// or ftps:// URL that needs nothing from the keyring
// (FtpCommands.h describes the output), which the front hands here instead
// of to the whole tool. It links the FTP items and the item factory but
// none of the windows' libraries and no keyring, so it starts in a fraction
// of the whole tool's time.
#include "../FtpCommands.h"
#include "../ToolArguments.h"
#include "../ToolSession.h"

#include "FileData/MivFileDataManager.h"

#include <curl/curl.h>

#include <csignal>
#include <cstdio>

int main(int argc, char** argv)
{
    if (!fsop::isPlainFtpListing(argc, argv)) {
        std::fputs("usage: mivo-fsop ls ftp://URL [--hidden] [--folders] [--ca-file FILE]\n"
                   "       (a URL with its password, or without a user)\n",
                   stderr);
        return 2;
    }
    std::signal(SIGPIPE, SIG_IGN);
    // Before any thread starts: libcurl's global set-up is not thread-safe.
    curl_global_init(CURL_GLOBAL_ALL);
    fsop::ToolSession session(argc, argv);
    MivFileDataManager::registerHooks();
    return fsop::ftpCommand(argc, argv, nullptr);
}
