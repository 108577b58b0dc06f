/*
 * Sends HTTP requests through pooled libcurl handles and turns the outcome into a reply and an
 * error. perform checks the request, borrows a handle and loops: each pass gets a fresh Attempt,
 * performOnce sets the handle up and runs it, and the static callbacks of Attempt collect the
 * reply. A 401 may lead to a question to the challenge handler and another pass with the answer.
 * The mutex guards the settings, the stored credentials and the pool, and it is not held while a
 * transfer or a handler runs.
 */
#include "platform/HttpClient.h"

#include "platform/CertificateAuthority.h"
#include "platform/CurlSetup.h"
#include "platform/HttpCancellation.h"
#include "platform/HttpErrors.h"
#include "platform/Path.h"

#include <QCoreApplication>
#include <QScopeGuard>

#include <curl/curl.h>

#include <cstdio>
#include <cstring>

namespace plat {

namespace {

QString tr(const char* text) { return QCoreApplication::translate("plat::HttpClient", text); }

// A failed reply's body is kept for diagnostics only.
constexpr qint64 kErrorBodyLimit = 64 * 1024;
// libcurl's read size for a body that goes to a sink.
constexpr long kStreamedReadSize = 512 * 1024;
// Heads larger than this are hostile.
constexpr qint64 kHeaderLimit = 256 * 1024;
// Handles kept for reuse (each keeps its connection alive).
constexpr size_t kPooledHandles = 32;
// Refusals of sent credentials after which a request stops asking.
constexpr int kMostRefusals = 2;
constexpr int kTranscriptLineLimit = 1000;

// Verbose libcurl writes its own lines here: kept open for the whole run.
FILE* devNull()
{
    // Initialised once even when several threads arrive together. It is shared by the handles, so
    // no single request may close it.
    static FILE* const stream = std::fopen("/dev/null", "a");
    return stream;
}

// Redirects count as failures too: performOnce does not follow them, so a 302 comes back as the
// final status.
bool isSuccess(int status) { return status >= 200 && status < 300; }

QUrl withoutCredentials(QUrl url)
{
    // Clears both the user name and the password, so neither reaches libcurl's URL nor the address
    // shown in a challenge.
    url.setUserInfo(QString());
    return url;
}

// "Basic" and "Digest" as offered by WWW-Authenticate values (several
// challenges may share one value, separated by commas).
QStringList offeredSchemes(const QList<QByteArray>& values)
{
    QStringList schemes;
    const auto offer = [&schemes](const QByteArray& token) {
        // Only the first word counts, in any case: "Digest realm=y" gives "digest". Other schemes
        // map to an empty string and are passed over, and a scheme offered twice is listed once.
        const QByteArray word = token.trimmed().split(' ').value(0).trimmed().toLower();
        const QString scheme = word == "basic"    ? QStringLiteral("Basic")
                               : word == "digest" ? QStringLiteral("Digest")
                                                  : QString();
        if (!scheme.isEmpty() && !schemes.contains(scheme))
            schemes.append(scheme);
    };
    for (const QByteArray& value : values) {
        // Covers a scheme that stands alone, such as "Basic", which has no blank and would fail
        // the test below.
        offer(value);
        // A challenge after a comma starts with its scheme and a blank
        // ("Basic realm=x, Digest realm=y"); parameters do not.
        for (const QByteArray& part : value.split(',')) {
            const QByteArray trimmed = part.trimmed();
            const qsizetype blank = trimmed.indexOf(' ');
            const qsizetype equals = trimmed.indexOf('=');
            // In "Digest realm=y" the blank at 6 comes before the equals sign at 12, so it starts
            // a challenge. A part such as nonce="b" has no blank before its equals sign and is
            // skipped.
            if (blank > 0 && (equals < 0 || blank < equals))
                offer(trimmed);
        }
    }
    return schemes;
}

QString realmOf(const QList<QByteArray>& values)
{
    for (const QByteArray& value : values) {
        // Lowering the case of a byte array keeps its length, so the position found also holds in
        // the original value, whose case the realm keeps.
        const qsizetype at = value.toLower().indexOf("realm=\"");
        if (at < 0)
            continue;
        // The 7 is the length of realm=" including the quote.
        const qsizetype start = at + 7;
        const qsizetype end = value.indexOf('"', start);
        QString realm;
        // The text comes from the server and is shown to the user, so only printable ASCII is
        // kept, up to 200 characters. Without a closing quote the rest of the value is taken.
        for (qsizetype i = start; i < (end < 0 ? value.size() : end) && realm.size() < 200; ++i) {
            const char c = value[i];
            if (c >= 0x20 && c < 0x7f)
                realm += QLatin1Char(c);
        }
        return realm;
    }
    return QString();
}

long curlScheme(const QStringList& offered)
{
    // Digest is preferred when both are offered, because Basic sends the password in a form that
    // anyone who reads the request can decode.
    return offered.contains(QStringLiteral("Digest")) ? long(CURLAUTH_DIGEST) : long(CURLAUTH_BASIC);
}

// A head line as the log may show it. The server writes what it likes: a
// control character (an escape sequence for the terminal that shows the
// log) is written as "\xNN", and the values that open a session (cookies,
// credentials) are left out, in both directions.
QString maskedLine(const QByteArray& line)
{
    const QByteArray lower = line.toLower();
    for (const char* name : {"authorization:", "proxy-authorization:", "cookie:", "set-cookie:", "set-cookie2:"}) {
        // The name is copied from the line itself, so the log keeps the case in which it was sent,
        // and only the value is replaced.
        if (lower.startsWith(name))
            return QString::fromLatin1(line.left(qsizetype(std::strlen(name)))) + QStringLiteral(" *****");
    }
    // The cut comes before the escaping, so the line shown can be longer than the limit: each
    // control character grows from one character to four, as 0x1b becomes "\x1b".
    const QString text = QString::fromUtf8(line).left(kTranscriptLineLimit);
    QString shown;
    shown.reserve(text.size());
    for (const QChar c : text) {
        if (c.category() == QChar::Other_Control)
            shown += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        else
            shown += c;
    }
    return shown;
}

} // namespace

// The state of one pass through libcurl, reached from its callbacks.
struct HttpClient::Attempt
{
    // Borrowed from the caller of perform, whose request must outlive the transfer.
    const HttpRequest* request = nullptr;
    TranscriptHandler transcript;
    // Position in a body held in memory, which onSeek may move back. A streamed body is counted in
    // bytesPulled instead, and that count never goes down.
    qint64 bodyOffset = 0;
    qint64 bytesPulled = 0;
    // Adds up the heads of all replies in this pass, interim ones included, so a server cannot get
    // past the limit with many small heads.
    qint64 headerBytes = 0;
    bool sourceFailed = false;
    bool sinkRefused = false;
    bool overLimit = false;
    bool headersTooLarge = false;
    // The reply being read (a 100 or a 401 before a retry comes first).
    int status = 0;
    QByteArray reason;
    QList<HttpHeader> headers;
    QByteArray body;

    bool cancelled() const
    {
        // A request without a cancellation object can't be cancelled.
        const auto& cancellation = request->cancellation();
        return cancellation && cancellation->isCancelled();
    }

    static size_t onHeader(char* data, size_t size, size_t count, void* user)
    {
        auto* self = static_cast<Attempt*>(user);
        const size_t total = size * count;
        self->headerBytes += qint64(total);
        // A return value other than the size handed in makes libcurl stop the transfer. The flag
        // records why, since libcurl's own code does not tell.
        if (self->headerBytes > kHeaderLimit) {
            self->headersTooLarge = true;
            return 0;
        }
        QByteArray line(data, qsizetype(total));
        while (line.endsWith('\n') || line.endsWith('\r'))
            line.chop(1);
        // A status line begins a new reply, so whatever an earlier one left behind is dropped.
        // After a 100 and then a 200, only the headers of the 200 remain.
        if (line.startsWith("HTTP/")) {
            const QList<QByteArray> parts = line.split(' ');
            self->status = parts.value(1).toInt();
            // The reason is all that follows the second blank: in "HTTP/1.1 404 Not Found" that
            // blank is at 12 and "Not Found" remains. A line without a second blank gives an empty
            // reason.
            const qsizetype second = line.indexOf(' ', line.indexOf(' ') + 1);
            self->reason = second > 0 ? line.mid(second + 1) : QByteArray();
            self->headers.clear();
            self->body.clear();
        } else if (const qsizetype colon = line.indexOf(':'); colon > 0) {
            self->headers.append(HttpHeader{line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
        }
        return total;
    }

    static size_t onBody(char* data, size_t size, size_t count, void* user)
    {
        auto* self = static_cast<Attempt*>(user);
        const qint64 total = qint64(size * count);
        if (self->cancelled())
            return 0;
        // The body of a failed reply never reaches the sink, so a download does not receive an
        // error page as its content.
        if (!isSuccess(self->status)) {
            // With 65000 bytes kept and 1000 more arriving, 536 fit and the rest is dropped. The
            // whole size is still reported as taken, so the transfer ends normally instead of with
            // an error.
            const qint64 room = kErrorBodyLimit - self->body.size();
            if (room > 0)
                self->body.append(data, qsizetype(std::min(room, total)));
            return size_t(total);
        }
        if (const HttpBodySink& sink = self->request->responseSink()) {
            if (!sink(data, total)) {
                self->sinkRefused = true;
                return 0;
            }
            return size_t(total);
        }
        // Comparing with the room that is left avoids a sum that could overflow. A chunk that
        // exactly fills the room is accepted.
        if (total > self->request->responseLimit() - self->body.size()) {
            self->overLimit = true;
            return 0;
        }
        self->body.append(data, qsizetype(total));
        return size_t(total);
    }

    static size_t onRead(char* buffer, size_t size, size_t count, void* user)
    {
        auto* self = static_cast<Attempt*>(user);
        if (self->cancelled())
            return CURL_READFUNC_ABORT;
        const qint64 room = qint64(size * count);
        if (const HttpBodySource& source = self->request->bodySource()) {
            const qint64 got = source(buffer, room);
            // A negative count is the source's failure, and a count above the room cannot be a
            // true account of what was written to the buffer. Zero is passed on and tells libcurl
            // that the body has ended.
            if (got < 0 || got > room) {
                self->sourceFailed = true;
                return CURL_READFUNC_ABORT;
            }
            self->bytesPulled += got;
            return size_t(got);
        }
        const QByteArray& body = self->request->body();
        // Once everything is sent the difference is 0, which ends the body.
        const qint64 n = std::min(room, qint64(body.size()) - self->bodyOffset);
        if (n <= 0)
            return 0;
        std::memcpy(buffer, body.constData() + self->bodyOffset, size_t(n));
        self->bodyOffset += n;
        return size_t(n);
    }

    // libcurl rewinds the body to send it again (after a redirect or an
    // authentication round): a streamed body can only go from its start
    // when nothing of it was pulled yet.
    static int onSeek(void* user, curl_off_t offset, int origin)
    {
        auto* self = static_cast<Attempt*>(user);
        if (origin != SEEK_SET || offset < 0)
            return CURL_SEEKFUNC_CANTSEEK;
        // Going to the start is granted only while the stream is untouched; otherwise libcurl is
        // told that it cannot seek and gives up if it has to send the data again.
        if (self->request->bodySource())
            return offset == 0 && self->bytesPulled == 0 ? CURL_SEEKFUNC_OK : CURL_SEEKFUNC_CANTSEEK;
        if (offset > self->request->body().size())
            return CURL_SEEKFUNC_FAIL;
        // An offset equal to the size is allowed: the next onRead then finds nothing left.
        self->bodyOffset = qint64(offset);
        return CURL_SEEKFUNC_OK;
    }

    static int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
    {
        // Any value but 0 makes libcurl abort. This is the check that notices a cancellation while
        // no data moves in either direction.
        return static_cast<Attempt*>(user)->cancelled() ? 1 : 0;
    }

    static int onDebug(CURL*, curl_infotype type, char* data, size_t size, void* user)
    {
        // libcurl also reports body data, TLS data and its own remarks here; only the heads go to
        // the transcript.
        if (type != CURLINFO_HEADER_OUT && type != CURLINFO_HEADER_IN)
            return 0;
        auto* self = static_cast<Attempt*>(user);
        const bool sent = type == CURLINFO_HEADER_OUT;
        // A sent head arrives as one block of several lines, so it is split and each line is
        // masked on its own.
        for (QByteArray line : QByteArray(data, qsizetype(size)).split('\n')) {
            if (line.endsWith('\r'))
                line.chop(1);
            if (!line.isEmpty())
                self->transcript(sent, maskedLine(line));
        }
        return 0;
    }
};

HttpClient::HttpClient() = default;

HttpClient::~HttpClient()
{
    // Frees only the handles lying in the pool. One lent to a running perform is not in the list,
    // so no request may still be running when the client is destroyed.
    MutexLock lock(m_mutex);
    for (void* handle : m_freeHandles)
        curl_easy_cleanup(static_cast<CURL*>(handle));
}

void HttpClient::setChallengeHandler(ChallengeHandler handler)
{
    MutexLock lock(m_mutex);
    m_challengeHandler = std::move(handler);
}

void HttpClient::setTranscriptHandler(TranscriptHandler handler)
{
    MutexLock lock(m_mutex);
    m_transcriptHandler = std::move(handler);
}

void HttpClient::setIdleTimeoutSeconds(int seconds)
{
    MutexLock lock(m_mutex);
    m_idleTimeoutSeconds = seconds;
}

int HttpClient::idleTimeoutSeconds() const
{
    MutexLock lock(m_mutex);
    return m_idleTimeoutSeconds;
}

void* HttpClient::takeHandle()
{
    {
        MutexLock lock(m_mutex);
        if (!m_freeHandles.empty()) {
            // The handle returned last is taken first, as its connection is the most likely to be
            // still open.
            void* handle = m_freeHandles.back();
            m_freeHandles.pop_back();
            return handle;
        }
    }
    // libcurl's global setup has to come before the first handle is made. The lock is already
    // released here, so other requests need not wait for it.
    ensureCurlReady();
    return curl_easy_init();
}

void HttpClient::returnHandle(void* handle)
{
    if (!handle)
        return;
    // Nothing of the finished request may stay reachable from the handle.
    curl_easy_reset(static_cast<CURL*>(handle));
    {
        MutexLock lock(m_mutex);
        // Handles in use are not counted: if 40 requests end together, 32 handles are kept and the
        // other 8 are freed with their connections.
        if (m_freeHandles.size() < kPooledHandles) {
            m_freeHandles.push_back(handle);
            return;
        }
    }
    curl_easy_cleanup(static_cast<CURL*>(handle));
}

bool HttpClient::perform(const HttpRequest& request, HttpResponse* response, Error* error)
{
    HttpResponse local;
    HttpResponse& reply = response ? *response : local;
    // Clears what the caller's object held before, so an early failure does not leave an older
    // reply in it.
    reply = HttpResponse();
    const QUrl& url = request.url();
    if (!url.isValid() || (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https"))
        || url.host().isEmpty()) {
        Error::assign(error, urlError(UrlErrorCode::kBadURL, tr("The address is not a valid http or https URL.")));
        return false;
    }
    // A request cancelled before it starts fails here without taking a handle or touching the
    // network.
    if (request.cancellation() && request.cancellation()->isCancelled()) {
        Error::assign(error, urlError(UrlErrorCode::kCancelled, tr("The request was cancelled.")));
        return false;
    }
    ChallengeHandler challengeHandler;
    TranscriptHandler transcript;
    int idleTimeout = kDefaultIdleTimeoutSeconds;
    {
        // Copies are taken so that the handlers run without the lock and may call back into this
        // client. A change of these settings applies from the next request on.
        MutexLock lock(m_mutex);
        challengeHandler = m_challengeHandler;
        transcript = m_transcriptHandler;
        idleTimeout = m_idleTimeoutSeconds;
    }
    void* handle = takeHandle();
    if (!handle) {
        Error::assign(error, urlError(UrlErrorCode::kUnknown, tr("The HTTP client could not be set up.")));
        return false;
    }
    // Covers each return below. The same handle serves all passes of the loop, so a retry can
    // reuse the open connection.
    const auto giveBack = qScopeGuard([this, handle] { returnHandle(handle); });

    int refusals = 0;
    for (;;) {
        Auth auth;
        {
            // Read again in each pass, so it picks up the answer stored at the end of the previous
            // one, or one that another thread stored meanwhile.
            MutexLock lock(m_mutex);
            if (m_auth)
                auth = *m_auth;
        }
        Attempt attempt;
        attempt.request = &request;
        attempt.transcript = transcript;
        const bool ok = performOnce(handle, request, auth, idleTimeout, attempt, error);
        // Copied before the result is looked at, so the caller can see the status, headers and
        // kept body of a failed request as well.
        reply.status = attempt.status;
        reply.reasonPhrase = attempt.reason;
        reply.headers = attempt.headers;
        reply.body = std::move(attempt.body);
        if (!ok)
            return false;
        // Without a handler a 401 is treated like any other failed status further down.
        if (reply.status == 401 && challengeHandler) {
            const QList<QByteArray> offers = reply.headerValues("WWW-Authenticate");
            const QStringList schemes = offeredSchemes(offers);
            if (schemes.isEmpty()) {
                Error::assign(error, httpStatusError(reply.status, reply.reasonPhrase));
                return false;
            }
            // Only a 401 to a request that carried credentials is a refusal; the first one without
            // them is merely the question.
            if (auth.scheme != 0)
                ++refusals;
            // Part of the stream is gone and another pass would send only the rest. If the server
            // refused before anything was pulled, the stream is still whole and the loop may go
            // on.
            if (request.bodySource() && attempt.bytesPulled > 0) {
                Error::assign(error, urlError(UrlErrorCode::kRequestBodyStreamExhausted,
                                              tr("The server asked for credentials after the data was sent; it "
                                                 "cannot be sent a second time.")));
                return false;
            }
            std::optional<HttpCredential> answer;
            // Starting without credentials, the handler is asked with counts 0, 1 and 2. The next
            // refusal makes it 3, so it is not asked again and the request fails, which keeps the
            // loop finite.
            if (refusals <= kMostRefusals) {
                HttpChallenge challenge;
                challenge.url = withoutCredentials(url);
                challenge.realm = realmOf(offers);
                challenge.schemes = schemes;
                challenge.previousFailureCount = refusals;
                answer = challengeHandler(challenge);
            }
            // Reached when the handler gave no answer as well as when it was no longer asked; the
            // count of refusals picks the message.
            if (!answer) {
                Error::assign(error, urlError(UrlErrorCode::kUserCancelledAuthentication,
                                              refusals > 0 ? tr("The server did not accept the user name or password.")
                                                           : tr("The server asks for a user name and password.")));
                return false;
            }
            {
                MutexLock lock(m_mutex);
                m_auth = Auth{curlScheme(schemes), *answer};
            }
            continue;
        }
        if (!isSuccess(reply.status)) {
            Error::assign(error, httpStatusError(reply.status, reply.reasonPhrase));
            return false;
        }
        return true;
    }
}

bool HttpClient::performOnce(void* rawHandle, const HttpRequest& request, const Auth& auth, int idleTimeoutSeconds,
                             Attempt& attempt, Error* error)
{
    CURL* handle = static_cast<CURL*>(rawHandle);
    // Options persist on a handle between transfers, so each pass starts from the defaults. Open
    // connections survive the reset.
    curl_easy_reset(handle);
    // libcurl keeps a pointer to this buffer instead of a copy, which is why the guard resets the
    // handle before the frame ends. It starts empty so that a missing message can be told apart
    // below.
    char errorBuffer[CURL_ERROR_SIZE] = {};
    curl_slist* headers = nullptr;
    const auto cleanUp = qScopeGuard([&] {
        // The handle goes back to the pool: nothing on this frame may stay
        // reachable from it.
        curl_easy_reset(handle);
        curl_slist_free_all(headers);
    });

    const QUrl url = withoutCredentials(request.url());
    const QByteArray urlBytes = url.toEncoded();
    curl_easy_setopt(handle, CURLOPT_URL, urlBytes.constData());
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    // Keeps libcurl from using signals for its time-outs, which would be unsuitable in a program
    // with several threads.
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(handle, CURLOPT_TCP_KEEPALIVE, 1L);

    const QByteArray& method = request.method();
    // HEAD needs its own option: changing only the method word would leave libcurl waiting for a
    // body that never comes.
    if (method == "HEAD")
        curl_easy_setopt(handle, CURLOPT_NOBODY, 1L);
    else if (method == "GET" && !request.hasBody())
        curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
    else
        curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, method.constData());
    if (request.hasBody()) {
        // Upload mode would send PUT by itself; the method word set above replaces it, so a POST
        // with a body takes this way too.
        curl_easy_setopt(handle, CURLOPT_UPLOAD, 1L);
        curl_easy_setopt(handle, CURLOPT_INFILESIZE_LARGE, curl_off_t(request.bodyLength()));
        curl_easy_setopt(handle, CURLOPT_READFUNCTION, &Attempt::onRead);
        curl_easy_setopt(handle, CURLOPT_READDATA, &attempt);
        curl_easy_setopt(handle, CURLOPT_SEEKFUNCTION, &Attempt::onSeek);
        curl_easy_setopt(handle, CURLOPT_SEEKDATA, &attempt);
    }

    for (const HttpHeader& header : request.headers()) {
        // libcurl reads "Name:" as an order to remove that header, and "Name;" as one to send it
        // with an empty value.
        const QByteArray line = header.value.isEmpty() ? header.name + ';' : header.name + ": " + header.value;
        headers = curl_slist_append(headers, line.constData());
    }
    if (request.hasBody()) {
        // A streamed body is pulled once: the server may refuse (401) before
        // a byte of it goes. A body in memory is sent again at no cost.
        const bool streamed = request.bodySource() && request.bodyLength() != 0;
        // The bare "Expect:" uses that removal: it stops libcurl from adding the header on its own
        // and then waiting for a 100 before a body that could go at once.
        headers = curl_slist_append(headers, streamed ? "Expect: 100-continue" : "Expect:");
    }
    // The list is not copied, so it must live until the transfer is over; the guard frees it after
    // the reset.
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers);

    curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, &Attempt::onHeader);
    curl_easy_setopt(handle, CURLOPT_HEADERDATA, &attempt);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &Attempt::onBody);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &attempt);
    // A body streamed to a sink (a download) is read in large steps: each
    // chunk is a hand-off to another thread, and libcurl's 16 KiB made a
    // GET half as fast as curl's own.
    if (request.responseSink())
        curl_easy_setopt(handle, CURLOPT_BUFFERSIZE, kStreamedReadSize);
    // Progress calls are off by default, and without this line onProgress would never run.
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, &Attempt::onProgress);
    curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &attempt);

    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    // The value 2 requires the certificate to carry the name of the host; the option above checks
    // its chain of issuers.
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    // When no file is named, the option stays unset and libcurl uses the certificates it was built
    // to look for.
    const QByteArray caFile = Path::toNative(CertificateAuthority::file());
    if (!caFile.isEmpty())
        curl_easy_setopt(handle, CURLOPT_CAINFO, caFile.constData());

    // A server silent for the idle time-out fails the request: while
    // connecting, and during the transfer (less than a byte a second for
    // that long).
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, long(idleTimeoutSeconds));
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, long(idleTimeoutSeconds));

    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, errorBuffer);
    // Takes the lines libcurl would otherwise write to the program's standard error.
    curl_easy_setopt(handle, CURLOPT_STDERR, devNull());
    if (attempt.transcript) {
        curl_easy_setopt(handle, CURLOPT_VERBOSE, 1L);
        curl_easy_setopt(handle, CURLOPT_DEBUGFUNCTION, &Attempt::onDebug);
        curl_easy_setopt(handle, CURLOPT_DEBUGDATA, &attempt);
    }

    const QByteArray user = auth.credential.user.toUtf8();
    const QByteArray password = auth.credential.password.toUtf8();
    // Scheme 0 stands for no credentials. With Basic they go out with the request at once; Digest
    // needs a value from the server's 401 first, and libcurl handles that round within this one
    // call.
    if (auth.scheme != 0) {
        curl_easy_setopt(handle, CURLOPT_HTTPAUTH, auth.scheme);
        curl_easy_setopt(handle, CURLOPT_USERNAME, user.constData());
        curl_easy_setopt(handle, CURLOPT_PASSWORD, password.constData());
    }

    const CURLcode code = curl_easy_perform(handle);
    if (code == CURLE_OK)
        return true;

    const QString host = url.host();
    // The buffer holds the more exact message when libcurl wrote one; otherwise the general text
    // for the code is used.
    const QString detail = QString::fromUtf8(*errorBuffer ? errorBuffer : curl_easy_strerror(code)).trimmed();
    // Cancellation is looked up in its own object because the code alone may not show it: onBody
    // answers it with a count of 0, which libcurl reports as a write error.
    Error failure;
    if (attempt.cancelled() || code == CURLE_ABORTED_BY_CALLBACK)
        failure = urlError(UrlErrorCode::kCancelled, tr("The request was cancelled."));
    else if (attempt.overLimit)
        failure =
            urlError(UrlErrorCode::kDataLengthExceedsMaximum, tr("The reply of the server \"%1\" is larger than %2 MB.")
                                                                  .arg(host)
                                                                  .arg(request.responseLimit() / (1024 * 1024)));
    else if (attempt.sinkRefused)
        failure = urlError(UrlErrorCode::kCancelled, tr("The transfer from the server \"%1\" was stopped.").arg(host));
    else if (attempt.sourceFailed)
        failure = urlError(UrlErrorCode::kRequestBodyStreamExhausted, tr("The data to send could not be read."));
    else if (attempt.headersTooLarge)
        failure = urlError(UrlErrorCode::kBadServerResponse,
                           tr("The server \"%1\" sent a reply that cannot be read.").arg(host));
    else {
        // What is left are failures libcurl found itself. An oversized head, a body over the limit
        // and a refusing sink would all look like the same write error, so their flags had to be
        // asked before.
        switch (code) {
        case CURLE_COULDNT_RESOLVE_HOST:
            failure = urlError(UrlErrorCode::kCannotFindHost, tr("The server \"%1\" could not be found.").arg(host));
            break;
        case CURLE_COULDNT_CONNECT:
            failure =
                urlError(UrlErrorCode::kCannotConnectToHost, tr("Could not connect to the server \"%1\".").arg(host));
            break;
        case CURLE_OPERATION_TIMEDOUT:
            failure = urlError(UrlErrorCode::kTimedOut, tr("The server \"%1\" did not answer in time.").arg(host));
            break;
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_ISSUER_ERROR:
            failure = urlError(UrlErrorCode::kServerCertificateUntrusted,
                               tr("The certificate of the server \"%1\" could not be verified: %2").arg(host, detail));
            break;
        case CURLE_SSL_CONNECT_ERROR:
            failure = urlError(UrlErrorCode::kSecureConnectionFailed,
                               tr("A secure connection to the server \"%1\" could not be made: %2").arg(host, detail));
            break;
        // Follows from onSeek, when libcurl has to rewind a stream that was already pulled from.
        case CURLE_SEND_FAIL_REWIND:
            failure = urlError(UrlErrorCode::kRequestBodyStreamExhausted,
                               tr("The data would have to be sent a second time, which is not possible."));
            break;
        // Covers a connection that broke before, during or after the head, including a body
        // shorter than the announced length.
        case CURLE_PARTIAL_FILE:
        case CURLE_RECV_ERROR:
        case CURLE_SEND_ERROR:
        case CURLE_GOT_NOTHING:
            failure = urlError(UrlErrorCode::kNetworkConnectionLost,
                               tr("The connection to the server \"%1\" was lost: %2").arg(host, detail));
            break;
        case CURLE_WEIRD_SERVER_REPLY:
        case CURLE_BAD_CONTENT_ENCODING:
        case CURLE_HTTP2:
            failure = urlError(UrlErrorCode::kBadServerResponse,
                               tr("The server \"%1\" sent a reply that cannot be read: %2").arg(host, detail));
            break;
        case CURLE_URL_MALFORMAT:
        case CURLE_UNSUPPORTED_PROTOCOL:
            failure = urlError(UrlErrorCode::kBadURL, tr("The address is not a valid http or https URL."));
            break;
        default:
            failure =
                urlError(UrlErrorCode::kUnknown, tr("The request to the server \"%1\" failed: %2").arg(host, detail));
            break;
        }
    }
    Error::assign(error, failure);
    return false;
}

} // namespace plat
