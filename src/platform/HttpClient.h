#pragma once

#include "platform/Error.h"
#include "platform/HttpRequest.h"
#include "platform/HttpResponse.h"
#include "platform/Mutex.h"

#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <optional>
#include <vector>

namespace plat {

struct HttpCredential
{
    QString user;
    QString password;
};

// A server's demand for credentials (a 401 reply).
struct HttpChallenge
{
    // The request's URL without user and password.
    QUrl url;
    // The realm the server named (printable ASCII, cut at 200 characters).
    QString realm;
    // The schemes offered that the client speaks: "Basic", "Digest".
    QStringList schemes;
    // How many times credentials were sent for this request and refused.
    int previousFailureCount = 0;
};

// Our HTTP client over libcurl, shared by the WebDAV and cloud back-ends.
//
// perform() runs one request on the calling thread, which it blocks (never
// the GUI thread). Requests of one client may run on several threads at
// once; each takes a libcurl handle from the client's pool, so connections
// are kept alive between requests. Redirects are not followed; a reply
// outside 2xx is an error of "org.w3.http" whose code is the status.
//
// Authentication: Basic and Digest. A 401 asks the challenge handler; the
// credential it answers is kept for the client's later requests (Basic is
// then sent up front). The handler is asked again, with a failure count,
// when the server refuses the credential; answering nothing ends the
// request with MivUrlErrorDomain -1012, and so does a third refusal, so no
// server can keep a request asking.
//
// TLS: the peer and the host name are verified against the system store or
// the file of CertificateAuthority. A server silent for the idle time-out
// (connecting included) fails the request.
class HttpClient
{
public:
    using ChallengeHandler = std::function<std::optional<HttpCredential>(const HttpChallenge& challenge)>;
    // Each line of the conversation's heads, without its line end: sent
    // (the request line and headers) or received (the status line and
    // headers). Credential and cookie values are masked and control
    // characters written as "\xNN". Bodies are not transcribed.
    using TranscriptHandler = std::function<void(bool sent, const QString& line)>;

    static constexpr int kDefaultIdleTimeoutSeconds = 20;

    HttpClient();
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // Set before the first request.
    void setChallengeHandler(ChallengeHandler handler);
    void setTranscriptHandler(TranscriptHandler handler);
    void setIdleTimeoutSeconds(int seconds);
    int idleTimeoutSeconds() const;

    // true for a 2xx reply. The response is filled in either case when the
    // server answered; the error is set on failure.
    bool perform(const HttpRequest& request, HttpResponse* response, Error* error);

private:
    struct Auth
    {
        long scheme = 0; // a CURLAUTH_* value, 0 for none
        HttpCredential credential;
    };
    struct Attempt;

    void* takeHandle();
    void returnHandle(void* handle);
    // One pass through libcurl; false with the error when no reply came.
    bool performOnce(void* handle, const HttpRequest& request, const Auth& auth, int idleTimeoutSeconds,
                     Attempt& attempt, Error* error);

    mutable Mutex m_mutex;
    std::vector<void*> m_freeHandles MIV_GUARDED_BY(m_mutex);
    std::optional<Auth> m_auth MIV_GUARDED_BY(m_mutex);
    ChallengeHandler m_challengeHandler MIV_GUARDED_BY(m_mutex);
    TranscriptHandler m_transcriptHandler MIV_GUARDED_BY(m_mutex);
    int m_idleTimeoutSeconds MIV_GUARDED_BY(m_mutex) = kDefaultIdleTimeoutSeconds;
};

} // namespace plat
