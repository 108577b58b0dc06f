// The FTP listing of mivo-fsop: "ls URL [--hidden] [--folders] [--ca-file
// FILE]" of an ftp:// or ftps:// URL (FtpCommands.h describes the output),
// which the front hands here instead of to the whole tool. It links the FTP
// items, the item factory and the keyring (whose Secret Service library is
// opened only when there is one) but none of the windows' or the other
// servers' libraries, so it starts in a fraction of the whole tool's time.
#include "../FtpCommands.h"
#include "../HandOver.h"
#include "../StoredPassword.h"
#include "../ToolArguments.h"
#include "../ToolSession.h"

#include "FileData/MivFileDataManager.h"

#include <curl/curl.h>

#include <csignal>
#include <cstdio>

int main(int argc, char** argv)
{
    // The front reads only the scheme: a URL it cannot tell to be invalid
    // is the whole tool's to answer.
    if (!fsop::isFtpListing(argc, argv))
        return fsop::handOver(argv, "mivo-fsop-all");
    std::signal(SIGPIPE, SIG_IGN);
    // Before any thread starts: libcurl's global set-up is not thread-safe.
    curl_global_init(CURL_GLOBAL_ALL);
    fsop::ToolSession session(argc, argv);
    MivFileDataManager::registerHooks();
    // A URL that names a user without a password takes the one the keyring
    // holds, as in the whole tool: an anonymous user may have one stored too.
    return fsop::ftpCommand(argc, argv, &urlWithStoredPassword);
}
