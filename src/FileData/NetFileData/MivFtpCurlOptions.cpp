/*
 * Forwards each libcurl option to curl_easy_setopt and picks the sink a request writes through:
 * the one installed for the calling thread, or else a single default shared by the whole process.
 */
#include "FileData/NetFileData/MivFtpCurlOptions.h"

namespace {
// Not owned: whoever installs a sink keeps it alive until the same thread installs null or another
// one. Other threads are not affected.
thread_local MivFtpCurlOptions* t_options = nullptr;
} // namespace

void MivFtpCurlOptions::reset(CURL* handle) { curl_easy_reset(handle); }

void MivFtpCurlOptions::setLong(CURL* handle, CURLoption option, long value) { curl_easy_setopt(handle, option, value); }

void MivFtpCurlOptions::setString(CURL* handle, CURLoption option, const char* value)
{
    curl_easy_setopt(handle, option, value);
}

void MivFtpCurlOptions::setPointer(CURL* handle, CURLoption option, void* value) { curl_easy_setopt(handle, option, value); }

void MivFtpCurlOptions::setDebugFunction(CURL* handle, curl_debug_callback callback)
{
    curl_easy_setopt(handle, CURLOPT_DEBUGFUNCTION, callback);
}

void MivFtpCurlOptions::setWriteFunction(CURL* handle, curl_write_callback callback)
{
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, callback);
}

MivFtpCurlOptions& MivFtpCurlOptions::current()
{
    static MivFtpCurlOptions real;
    return t_options ? *t_options : real;
}

void MivFtpCurlOptions::setCurrentForThread(MivFtpCurlOptions* options) { t_options = options; }
