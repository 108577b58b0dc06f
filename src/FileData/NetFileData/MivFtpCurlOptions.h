#pragma once

#include <curl/curl.h>

#include <QByteArray>

// Where the request set-up writes its libcurl options. The default forwards
// each one to curl_easy_setopt; tests put a recorder in its place to read
// back what a request was given without a server.
class MivFtpCurlOptions
{
public:
    virtual ~MivFtpCurlOptions() = default;

    virtual void reset(CURL* handle);
    virtual void setLong(CURL* handle, CURLoption option, long value);
    // The text must stay alive while the handle may use it; libcurl copies
    // strings, so a temporary is fine for the real sink.
    virtual void setString(CURL* handle, CURLoption option, const char* value);
    virtual void setPointer(CURL* handle, CURLoption option, void* value);
    virtual void setDebugFunction(CURL* handle, curl_debug_callback callback);
    virtual void setWriteFunction(CURL* handle, curl_write_callback callback);

    // The sink every request uses unless a test installed another.
    static MivFtpCurlOptions& current();
    // Installs a sink for the calling thread (null restores the default).
    static void setCurrentForThread(MivFtpCurlOptions* options);
};
