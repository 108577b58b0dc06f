#include "platform/CurlSetup.h"

#include <curl/curl.h>

#include <mutex>

// From 7.84 libcurl guards its global set-up itself (the "threadsafe"
// feature), so it may first run on a worker while other threads run.
static_assert(LIBCURL_VERSION_NUM >= 0x075400, "libcurl's global set-up must be thread-safe");

namespace plat {

void ensureCurlReady()
{
    static std::once_flag once;
    // Never cleaned up: handles may live in workers until the process ends.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_ALL); });
}

} // namespace plat
