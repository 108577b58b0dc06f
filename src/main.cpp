#include "app/MivApplicationMain.h"

#include <curl/curl.h>

int main(int argc, char** argv)
{
    // libcurl's global state is not thread-safe to set up: once, before any
    // thread starts.
    curl_global_init(CURL_GLOBAL_ALL);
    return mivApplicationMain(argc, argv);
}
