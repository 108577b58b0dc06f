/*
 * Sets up, keeps alive and closes one SSH session with its SFTP channel over a non-blocking
 * socket. reconnectForUrl() runs the sequence: session, socket, handshake, host key, log-in,
 * channel; a failed step ends in disconnect(). m_setUpLock serialises set-ups, the recursive
 * m_lock guards session, socket and channel, and m_timerLock guards the keep-alive timer. Blocked
 * libssh2 calls wait in slices, and one that runs out of time marks the connection broken, so the
 * next reconnectForUrl() replaces it. m_usable mirrors the state, so connected() needs no lock.
 */
#include "FileData/NetFileData/MivSshConnection.h"

#include "FileData/Extensions/UrlParameters.h"
#include "FileData/MivExec.h"
#include "FileData/MivRemoteFileData.h"
#include "FileData/NetFileData/MivSshConnection_Private.h"
#include "platform/EventLoop.h"
#include "platform/Log.h"

#include <QCoreApplication>

#include <libssh2.h>
#include <libssh2_sftp.h>

#include <utility>

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace MivSshPrivate {

QString tr(const char* text) { return QCoreApplication::translate("MivSshConnection", text); }

// For log lines: the password is removed, the user name stays.
QString redacted(const QUrl& url) { return url.toString(QUrl::RemovePassword); }

} // namespace MivSshPrivate

using namespace MivSshPrivate;

namespace {

// A request only: the kernel may grant another size, so socketConnect() reads the real values back
// for its log line.
constexpr int kSocketBufferSize = 2 * 1024 * 1024;
constexpr int kDefaultPort = 22;

plat::Error urlError(qint64 code, const char* text) { return plat::Error(plat::kUrlErrorDomain, code, tr(text)); }

// libssh2's own lazy set-up is not thread-safe; a function-local static is.
void initializeOnce()
{
    static const bool done = [] {
        libssh2_init(0);
        MIV_LOG_INFO(QStringLiteral("===> LIBSSH2 VERSION USED: %1").arg(QString::fromLatin1(libssh2_version(0))));
        return true;
    }();
    (void)done;
}

// A failure is only logged, because the connection works without these options.
void setSocketOption(int fd, int option, int value)
{
    if (::setsockopt(fd, SOL_SOCKET, option, &value, sizeof value) != 0)
        MIV_LOG_WARN(QStringLiteral(": setsockopt: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
}

int readSocketOption(int fd, int option)
{
    int value = 0;
    socklen_t length = sizeof value;
    if (::getsockopt(fd, SOL_SOCKET, option, &value, &length) != 0) {
        MIV_LOG_WARN(QStringLiteral(": getsockopt: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
        return -1;
    }
    return value;
}

// A non-blocking connect to one address, waiting up to timeoutMs (no limit
// at 0); the connected descriptor, or -1 with errno set.
int connectTo(const addrinfo& address, int timeoutMs)
{
    // Non-blocking from the start, so that connect() returns at once and poll() can limit the
    // wait; close-on-exec keeps the descriptor out of child processes.
    const int fd = ::socket(address.ai_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, IPPROTO_TCP);
    if (fd < 0)
        return -1;
    setSocketOption(fd, SO_KEEPALIVE, 1);
    // The buffer sizes come before connect(), since TCP settles its window scaling during the
    // connection's handshake.
    setSocketOption(fd, SO_RCVBUF, kSocketBufferSize);
    setSocketOption(fd, SO_SNDBUF, kSocketBufferSize);
    if (::connect(fd, address.ai_addr, address.ai_addrlen) == 0)
        return fd;
    if (errno != EINPROGRESS) {
        // close() may overwrite errno, which the caller reads as the reason for the failure.
        const int saved = errno;
        ::close(fd);
        errno = saved;
        return -1;
    }
    pollfd entry{fd, POLLOUT, 0};
    int polled = 0;
    do
        polled = ::poll(&entry, 1, timeoutMs > 0 ? timeoutMs : -1);
    while (polled < 0 && errno == EINTR);
    // poll() answers 0 when the time is up, and that sets no errno; a negative answer leaves its
    // reason there.
    int failure = polled == 0 ? ETIMEDOUT : errno;
    // A socket also becomes ready when its connect failed. SO_ERROR tells the two apart: 0 for
    // connected, ECONNREFUSED for a closed port.
    if (polled > 0) {
        socklen_t length = sizeof failure;
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &failure, &length) != 0)
            failure = errno;
    }
    if (polled > 0 && failure == 0)
        return fd;
    MIV_LOG_WARN(QStringLiteral("Socket system error: %1 (%2)").arg(failure).arg(QString::fromLocal8Bit(std::strerror(failure))));
    ::close(fd);
    // Set last, as both the logging and close() can change errno.
    errno = failure;
    return -1;
}

} // namespace

MivSshConnection::MivSshConnection() { initializeOnce(); }

MivSshConnection::~MivSshConnection()
{
    // With a block still counted, disconnect() would only note the request and return, and the
    // session and socket would be left open.
    m_blockCount.store(0);
    disconnect();
}

// Positive when the socket is ready, 0 when the slice passed quietly or rc was not EAGAIN,
// negative without a socket or when poll() fails. Descriptor and directions are copied under the
// lock and the wait happens after this hold ends, so other threads can get in unless the caller
// holds m_lock itself.
int MivSshConnection::waitForSocket(int rc, int maxWaitMs)
{
    if (rc != LIBSSH2_ERROR_EAGAIN)
        return 0;
    int fd = -1;
    int directions = 0;
    {
        plat::RecursiveMutexLock hold(m_lock);
        fd = m_socket;
        directions = m_session ? libssh2_session_block_directions(m_session) : 0;
    }
    if (fd < 0)
        return -1;
    pollfd entry{fd, 0, 0};
    if (directions & LIBSSH2_SESSION_BLOCK_INBOUND)
        entry.events |= POLLIN;
    if (directions & LIBSSH2_SESSION_BLOCK_OUTBOUND)
        entry.events |= POLLOUT;
    // With no direction reported, poll() would notice only errors, so input is awaited.
    if (entry.events == 0)
        entry.events = POLLIN;
    int polled = 0;
    do
        polled = ::poll(&entry, 1, maxWaitMs);
    while (polled < 0 && errno == EINTR);
    return polled;
}

int MivSshConnection::handleSocketWaitOnAgainRc(int rc) { return waitForSocket(rc, kSocketWaitMs); }

// Waits one slice for a blocked call: 0 means try again, anything else is the error to give up
// with. The limit counts from the last sign of activity, not from the start of the call, so a slow
// but steady transfer does not time out. With a limit of 10000 ms and 9900 ms of silence, at most
// 100 ms are waited; the next call finds nothing left and abandons. A limit of 0 waits slice after
// slice without end.
int MivSshConnection::waitAfterAgain(std::chrono::steady_clock::time_point& lastActivity)
{
    const int limit = m_timeoutMs.load();
    const int left = limit > 0 ? limit - elapsedMs(lastActivity) : kSocketWaitMs;
    if (left <= 0)
        return abandonCall(LIBSSH2_ERROR_TIMEOUT, "Timed out waiting for the server");
    const int ready = waitForSocket(LIBSSH2_ERROR_EAGAIN, std::min(left, kSocketWaitMs));
    if (ready > 0)
        lastActivity = std::chrono::steady_clock::now();
    else if (ready < 0)
        return abandonCall(LIBSSH2_ERROR_SOCKET_RECV, "Waiting for the server failed");
    return 0;
}

// Gives the session up without closing it: channelLocked() answers null from now on, and
// reconnectForUrl() does the closing. The text becomes the session's last error because libssh2
// knows nothing of a time-out measured here.
int MivSshConnection::abandonCall(int code, const char* text)
{
    plat::RecursiveMutexLock hold(m_lock);
    m_broken = true;
    m_usable.store(false);
    if (m_session)
        libssh2_session_set_last_error(m_session, code, text);
    return code;
}

// The same as abandonCall() for a caller with no error to record; the session's last error stays
// as it is.
void MivSshConnection::markBroken()
{
    plat::RecursiveMutexLock hold(m_lock);
    m_broken = true;
    m_usable.store(false);
}

// For libssh2 calls that return a pointer and no code: the session's last error tells whether a
// null meant "would block". Any other error, or no session, returns 0 at once.
int MivSshConnection::handleSocketWaitOnAgain()
{
    int last = 0;
    {
        plat::RecursiveMutexLock hold(m_lock);
        last = m_session ? libssh2_session_last_errno(m_session) : 0;
    }
    return handleSocketWaitOnAgainRc(last);
}

// Socket failures after which the session cannot continue. LIBSSH2_ERROR_TIMEOUT is not among
// them; the time-outs measured by waitAfterAgain() are remembered in m_broken instead.
bool MivSshConnection::isBrokenSessionCode(int code)
{
    switch (code) {
    case LIBSSH2_ERROR_SOCKET_TIMEOUT:
    case LIBSSH2_ERROR_SOCKET_DISCONNECT:
    case LIBSSH2_ERROR_SOCKET_RECV:
    case LIBSSH2_ERROR_SOCKET_SEND:
        return true;
    default:
        return false;
    }
}

// Resolves the host and tries its addresses in turn until one connects. The time-out applies to
// each address, so three silent ones at 10 seconds can take 30. m_lock is taken only to store the
// finished descriptor, so a slow connect does not hold up other threads.
bool MivSshConnection::socketConnect(const QUrl& url, double timeOut, plat::Error* error)
{
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    hints.ai_flags = AI_ADDRCONFIG;
    addrinfo* found = nullptr;
    // International names go to the resolver in their ASCII form. toAce() answers an empty array
    // for a name it cannot convert, which is treated below as an unknown host.
    const QByteArray host = QUrl::toAce(url.host());
    const int port = url.port(kDefaultPort);
    const QByteArray service = QByteArray::number(port);
    // The words name the address: they may reach the user apart from what
    // was typed (the alert of a second start), and a mistyped port reads
    // like any other failure.
    const int resolved =
        host.isEmpty() ? EAI_NONAME : ::getaddrinfo(host.constData(), service.constData(), &hints, &found);
    if (resolved != 0 || !found) {
        // EAI_SYSTEM means that the real reason is in errno; the other codes have their own texts.
        // A lookup that succeeds without an address is reported as an unknown name.
        const QString reason = resolved == EAI_SYSTEM
                                   ? QString::fromLocal8Bit(std::strerror(errno))
                                   : QString::fromLocal8Bit(::gai_strerror(resolved ? resolved : EAI_NONAME));
        if (found)
            ::freeaddrinfo(found);
        plat::Error::assign(
            error, plat::Error(plat::kUrlErrorDomain, -1003, tr("Cannot find host %1: %2").arg(url.host(), reason)));
        return false;
    }
    // Rounded up so that a tiny limit does not turn into 0, which connectTo() takes as no limit:
    // 0.0004 s becomes 1 ms.
    const int timeoutMs = timeOut > 0 ? int(std::ceil(timeOut * 1000)) : 0;
    int fd = -1;
    // Why the last address tried refused; none tried is no route to it.
    int failure = ENETUNREACH;
    // IPv4 first, as most servers that publish both answer there.
    for (const int family : {AF_INET, AF_INET6}) {
        for (const addrinfo* entry = found; entry && fd < 0; entry = entry->ai_next) {
            if (entry->ai_family != family)
                continue;
            fd = connectTo(*entry, timeoutMs);
            if (fd < 0)
                failure = errno;
        }
        if (fd >= 0)
            break;
    }
    ::freeaddrinfo(found);
    if (fd < 0) {
        plat::Error::assign(error, plat::Error(plat::kUrlErrorDomain, -1004,
                                               tr("Cannot connect to host %1 port %2: %3")
                                                   .arg(url.host())
                                                   .arg(port)
                                                   .arg(QString::fromLocal8Bit(std::strerror(failure)))));
        return false;
    }
    MIV_LOG_DEBUG(QStringLiteral("Socket buffers: receive %1, send %2, receive low-water mark %3")
                      .arg(readSocketOption(fd, SO_RCVBUF))
                      .arg(readSocketOption(fd, SO_SNDBUF))
                      .arg(readSocketOption(fd, SO_RCVLOWAT)));
    plat::RecursiveMutexLock hold(m_lock);
    // From here on disconnect() is responsible for closing the descriptor.
    m_socket = fd;
    return true;
}

// Expects a closed connection, as the new session pointer overwrites the old one. On failure the
// session may already exist without a socket; the caller clears it with disconnect().
bool MivSshConnection::createSocketForUrl(const QUrl& url, double timeOut, plat::Error* error)
{
    {
        plat::RecursiveMutexLock hold(m_lock);
        m_session = libssh2_session_init_ex(nullptr, nullptr, nullptr, nullptr);
        // Goes up with every attempt, including one that yields no session.
        ++m_generation;
        if (!m_session) {
            plat::Error::assign(error, urlError(-1, "SSH session initialization failed"));
            return false;
        }
    }
    if (!socketConnect(url, timeOut, error))
        return false;
    setTimeOut(timeOut);
    if (nativeSocket() >= 0)
        return true;
    // Setting the time-outs failed and closed the connection again.
    plat::Error::assign(error, urlError(-1004, "Cannot connect to host"));
    return false;
}

void MivSshConnection::setTimeOut(double seconds)
{
    plat::RecursiveMutexLock hold(m_lock);
    setTimeOutLocked(seconds);
}

// The caller holds m_lock. The limit is stored three times: for the waits of this class, for
// libssh2's blocking calls and for the socket itself. With 2.5 seconds the first two get 2500 ms
// and the socket 3 s; zero or a negative value means no limit for all three.
void MivSshConnection::setTimeOutLocked(double seconds)
{
    seconds = std::min(seconds, kMaxTimeOut);
    const long ms = seconds > 0 ? long(seconds * 1000) : 0;
    m_timeoutMs.store(int(ms));
    if (m_session && libssh2_session_get_timeout(m_session) != ms)
        libssh2_session_set_timeout(m_session, ms);
    // Without a socket the first two settings still hold.
    if (m_socket < 0)
        return;
    timeval value{};
    // Whole seconds, rounded up: 0.3 s cut down to 0 would switch the socket's limit off.
    value.tv_sec = seconds > 0 ? time_t(std::ceil(seconds)) : 0;
    const char* failed = nullptr;
    if (::setsockopt(m_socket, SOL_SOCKET, SO_SNDTIMEO, &value, sizeof value) != 0)
        failed = "SO_SNDTIMEO";
    else if (::setsockopt(m_socket, SOL_SOCKET, SO_RCVTIMEO, &value, sizeof value) != 0)
        failed = "SO_RCVTIMEO";
    if (failed) {
        MIV_LOG_ERROR(QStringLiteral("setTimeOut: setsockopt(%1) failed with error \"%2\"")
                          .arg(QLatin1String(failed), QString::fromLocal8Bit(std::strerror(errno))));
        // createSocketForUrl() recognises this failure by the socket being gone.
        disconnect();
        return;
    }
    MIV_LOG_DEBUG(QStringLiteral("Socket time-outs: send %1 s, receive %2 s").arg(socketSendTimeout()).arg(socketReceiveTimeout()));
}

long MivSshConnection::sessionTimeoutMs() const
{
    plat::RecursiveMutexLock hold(m_lock);
    return m_session ? libssh2_session_get_timeout(m_session) : -1;
}

namespace {

// Whole seconds, 0 for no limit, -1 without a socket or when the option cannot be read.
int readTimeout(int fd, int option)
{
    if (fd < 0)
        return -1;
    timeval value{};
    socklen_t length = sizeof value;
    if (::getsockopt(fd, SOL_SOCKET, option, &value, &length) != 0)
        return -1;
    return int(value.tv_sec);
}

} // namespace

int MivSshConnection::socketSendTimeout() const
{
    plat::RecursiveMutexLock hold(m_lock);
    return readTimeout(m_socket, SO_SNDTIMEO);
}

int MivSshConnection::socketReceiveTimeout() const
{
    plat::RecursiveMutexLock hold(m_lock);
    return readTimeout(m_socket, SO_RCVTIMEO);
}

// Makes sure a connection stands: an open one is kept and answered with true, with reconnected
// left false; otherwise a whole set-up runs. A false result with no error assigned means that the
// user turned down a question.
bool MivSshConnection::reconnectForUrl(const QUrl& url, double timeout, const QString& keysPath, bool* reconnected,
                                       plat::Error* error)
{
    MIV_LOG_INFO(QStringLiteral("SSH reconnect: '%1' with timeout: %2 and keys path: %3")
                     .arg(redacted(url))
                     .arg(timeout, 0, 'f', 6)
                     .arg(keysPath));
    if (reconnected)
        *reconnected = false;
    // Taken before m_lock and held to the end. A second thread that wants the same connection
    // waits here and then finds the socket open, instead of starting a set-up of its own.
    plat::MutexLock settingUp(m_setUpLock);
    {
        plat::RecursiveMutexLock hold(m_lock);
        // A session the server dropped answers later calls with a socket
        // error rather than a time-out; either way it cannot be used again.
        if (m_session && (m_broken || isBrokenSessionCode(libssh2_session_last_errno(m_session)))) {
            MIV_LOG_WARN(QStringLiteral("Connection was broken for session: %1")
                             .arg(quintptr(m_session), 0, 16));
            disconnect();
        }
        if (m_socket >= 0)
            return true;
    }
    // Clears a session left over without a socket, which createSocketForUrl() would otherwise
    // overwrite.
    disconnect();
    if (!createSocketForUrl(url, timeout, error)) {
        disconnect();
        return false;
    }
    // Builds the error before disconnect(), because the session that holds libssh2's last error is
    // freed there. The text passed in must have places for the code and the description.
    const auto fail = [&](const QString& what, int fallbackCode) {
        plat::Error built;
        // A step can fail without libssh2 recording anything (a server that
        // offers no log-in method); a failure without an error would read
        // as the user's own cancel.
        if (!makeSshError(&built))
            built = sshErrorFor(fallbackCode, QString(), false, 0);
        MIV_LOG_ERROR(what.arg(built.code()).arg(built.localizedDescription()));
        plat::Error::assign(error, built);
        disconnect();
        return false;
    };
    // Set-ups are serialised, and the items close only between them, so the
    // session stays for the whole of this one.
    LIBSSH2_SESSION* const s = session();
    // In non-blocking mode libssh2 returns EAGAIN instead of waiting, which leaves the waiting and
    // its limits to this class.
    libssh2_session_set_blocking(s, 0);
    // Has to come before the handshake, where the host key type is negotiated.
    preferRecordedHostKeyTypes(url);
    const int fd = nativeSocket();
    int rc = repeatUntilNotBlocked([&] { return libssh2_session_handshake(s, fd); });
    if (rc == LIBSSH2_ERROR_KEX_FAILURE) {
        // libssh2 says only "Unable to exchange encryption keys". The usual
        // cause is a server whose one host key is RSA: OpenSSH 8.8 and later
        // sign with it only as rsa-sha2-256 or rsa-sha2-512, which libssh2
        // 1.10 cannot check.
        const plat::Error built = keyExchangeError(rc);
        MIV_LOG_ERROR(QStringLiteral("Failure establishing SSH session (error %1): %2")
                          .arg(rc)
                          .arg(built.localizedDescription()));
        plat::Error::assign(error, built);
        disconnect();
        return false;
    }
    if (rc != 0) {
        return fail(QStringLiteral("Failure establishing SSH session (error %1): %2"), rc);
    }
    plat::Error hostKeyError;
    // Comes before the log-in, so that no password is sent to a host whose key was not accepted.
    // An empty error means the user declined, and none is passed on.
    if (!hostKeyCheckForUrl(url, &hostKeyError)) {
        if (!hostKeyError.isNull())
            plat::Error::assign(error, hostKeyError);
        disconnect();
        return false;
    }
    // Refused is the starting value, so a log-in that fails without giving a reason is reported as
    // an authentication error.
    LogInEnd end = LogInEnd::Refused;
    if (!processAuthenticateUser(url.userName(), UrlParameters::passwordByReplacingPercentEscapes(url), url, keysPath,
                                 &end)) {
        // The user cancelled a question: the set-up ends without an error,
        // as when the host key was turned down.
        if (end == LogInEnd::Abandoned) {
            disconnect();
            return false;
        }
        // Ends as a refused log-in does, whatever the key's attempt left as
        // the session's last error, so the item asks for the password.
        if (end == LogInEnd::PasswordWanted) {
            plat::Error::assign(error, plat::Error(QString::fromLatin1(MivRemoteFileErrorDomain),
                                                   LIBSSH2_ERROR_AUTHENTICATION_FAILED,
                                                   tr("The key was not unlocked: the server asks for a password")));
            disconnect();
            return false;
        }
        return fail(QStringLiteral("Authentication failed (error %1): %2"), LIBSSH2_ERROR_AUTHENTICATION_FAILED);
    }
    // libssh2_sftp_init() returns null both for "would block" and for a real failure, hence the
    // loop for calls that return a pointer.
    LIBSSH2_SFTP* channel = repeatWhileNothing([&] { return libssh2_sftp_init(s); });
    if (!channel) {
        plat::Error built;
        if (!makeSshError(&built))
            built = plat::Error(QString::fromLatin1(MivRemoteFileErrorDomain), 0, tr("Cannot initialize SSH session"));
        MIV_LOG_ERROR(QStringLiteral("SSH error index: %1").arg(built.code()));
        plat::Error::assign(error, built);
        disconnect();
        return false;
    }
    {
        plat::RecursiveMutexLock hold(m_lock);
        m_sftp = channel;
        // channelLocked() is null if the connection was marked broken meanwhile, so such a channel
        // is not announced as usable.
        m_usable.store(channelLocked() != nullptr);
        libssh2_session_flag(m_session, LIBSSH2_FLAG_COMPRESS, 1);
        // No reply is requested. The timer installed below ticks every 5 seconds, but libssh2
        // sends a message only when the 20 seconds are up.
        libssh2_keepalive_config(m_session, 0, 20);
    }
    if (reconnected)
        *reconnected = true;
    // The weak pointer lets the connection be destroyed while the call is still queued. The main
    // thread is used because the timer belongs to the event loop of the thread that installs it,
    // and a connection not held by a shared pointer gets no sender.
    std::weak_ptr<MivSshConnection> weak = weak_from_this();
    if (!weak.expired())
        MivExec::runOnMainThreadAsync([weak] {
            // A connection closed meanwhile needs no sender (and one that
            // closes later stops its sender at the next tick).
            if (const auto self = weak.lock(); self && self->connected())
                self->installKeepAliveSender(5.0);
        });
    MIV_LOG_INFO(QStringLiteral("SSH reconnect process DONE"));
    return true;
}

void MivSshConnection::installKeepAliveSender(double interval)
{
    // Ends an earlier timer first; its id is about to be overwritten and could not be cancelled
    // afterwards.
    stopKeepAlive();
    const auto loop = plat::EventLoop::current();
    std::weak_ptr<MivSshConnection> weak = weak_from_this();
    const auto id = loop->addTimer(std::chrono::duration<double>(interval), true, [weak] {
        if (const auto self = weak.lock())
            self->sendKeepAlive();
    });
    plat::RecursiveMutexLock hold(m_timerLock);
    m_keepAliveLoop = loop;
    m_keepAliveTimer = id;
}

// Takes loop and id out under the lock, so that of two callers only one cancels the timer, and
// releases the lock before calling into the event loop. If the loop is already gone, there is
// nothing to cancel.
void MivSshConnection::stopKeepAlive()
{
    std::shared_ptr<plat::EventLoop> loop;
    quint64 id = 0;
    {
        plat::RecursiveMutexLock hold(m_timerLock);
        loop = m_keepAliveLoop.lock();
        id = m_keepAliveTimer;
        m_keepAliveLoop.reset();
        m_keepAliveTimer = 0;
    }
    if (loop && id)
        loop->cancelTimer(id);
}

bool MivSshConnection::keepAliveRunning() const
{
    plat::RecursiveMutexLock hold(m_timerLock);
    return m_keepAliveTimer != 0 && !m_keepAliveLoop.expired();
}

void MivSshConnection::sendKeepAlive()
{
    // Stops a tick that was already under way when the timer was cancelled.
    if (!keepAliveRunning())
        return;
    // A thread in the middle of a call owns the session: never overlap it,
    // the next tick comes soon enough.
    if (!m_lock.try_lock())
        return;
    // A closed or broken connection sends nothing, and its own tick ends the timer once m_lock is
    // released.
    const bool open = channelLocked() != nullptr;
    if (open) {
        int seconds = 0;
        libssh2_keepalive_send(m_session, &seconds);
    }
    m_lock.unlock();
    if (!open)
        stopKeepAlive();
}

bool MivSshConnection::connected() const { return m_usable.load(); }

// The caller holds m_lock. Stricter than sftp(), which returns the stored pointer even when the
// connection is marked broken.
LIBSSH2_SFTP* MivSshConnection::channelLocked() const
{
    return !m_broken && m_session && m_socket >= 0 ? m_sftp : nullptr;
}

// The lock covers only the reading of the pointer; it stays valid until disconnect() frees the
// session, so the caller has to rule that out while using it. The same goes for sftp() and
// nativeSocket().
LIBSSH2_SESSION* MivSshConnection::session() const
{
    plat::RecursiveMutexLock hold(m_lock);
    return m_session;
}

LIBSSH2_SFTP* MivSshConnection::sftp() const
{
    plat::RecursiveMutexLock hold(m_lock);
    return m_sftp;
}

int MivSshConnection::nativeSocket() const
{
    plat::RecursiveMutexLock hold(m_lock);
    return m_socket;
}

QString MivSshConnection::loggedPassword() const
{
    plat::RecursiveMutexLock hold(m_lock);
    return m_loggedPassword;
}

void MivSshConnection::setLoggedPassword(const QString& password)
{
    plat::RecursiveMutexLock hold(m_lock);
    m_loggedPassword = password;
}

// Returns the new count. The loop is there for the floor at zero: a plain atomic decrement of 0
// would give -1, and the next block would then not hold off disconnect(). When another thread
// changes the count in between, the exchange fails, reloads it and computes again.
qint64 MivSshConnection::changeBlockCount(bool blocked)
{
    qint64 count = m_blockCount.load();
    qint64 changed = 0;
    do
        changed = blocked ? count + 1 : std::max<qint64>(0, count - 1);
    while (!m_blockCount.compare_exchange_weak(count, changed));
    return changed;
}

// Closes everything and returns true, also when nothing was open. While a block is counted it
// closes nothing, notes the wish in m_shouldClose and returns false. The order matters: handles,
// channel, session, socket, as each goodbye travels over the one after it.
bool MivSshConnection::disconnect()
{
    plat::RecursiveMutexLock hold(m_lock);
    if (m_blockCount.load() >= 1) {
        m_shouldClose.store(true);
        return false;
    }
    m_usable.store(false);
    stopKeepAlive();
    // A dead or silent server must not hold the close up for the whole
    // time-out: a goodbye that cannot go out at once is dropped.
    const int savedTimeout = m_timeoutMs.exchange(std::min(m_timeoutMs.load() > 0 ? m_timeoutMs.load() : 1000, 1000));
    if (LIBSSH2_SFTP* const channel = m_sftp) {
        // The list is emptied before the closing begins, so no handle can be closed twice.
        for (LIBSSH2_SFTP_HANDLE* const open : std::exchange(m_openHandles, {}))
            repeatUntilNotBlocked([&] { return libssh2_sftp_close_handle(open); });
        repeatUntilNotBlocked([&] { return libssh2_sftp_shutdown(channel); });
        m_sftp = nullptr;
    }
    if (LIBSSH2_SESSION* const s = m_session) {
        MIV_LOG_DEBUG(QStringLiteral("Close session: %1").arg(quintptr(s), 0, 16));
        // The goodbye needs a socket, but the session is freed either way, for example after a
        // failed connect.
        if (m_socket >= 0)
            repeatUntilNotBlocked([&] {
                return libssh2_session_disconnect_ex(s, SSH_DISCONNECT_BY_APPLICATION,
                                                     "Normal Shutdown, Thank you for playing", "");
            });
        repeatUntilNotBlocked([&] { return libssh2_session_free(s); });
        m_session = nullptr;
    }
    m_timeoutMs.store(savedTimeout);
    if (m_socket >= 0) {
        ::close(m_socket);
        m_socket = -1;
    }
    // Reset only after the goodbyes, as abandonCall() sets the flag when a wait runs out. Left
    // set, it would make channelLocked() refuse the channel of the next set-up.
    m_broken = false;
    return true;
}

// Asks libssh2 itself, so it is already true between the log-in and the opening of the channel,
// while connected() is still false.
bool MivSshConnection::isSessionAuthenticated()
{
    plat::RecursiveMutexLock hold(m_lock);
    return m_session && libssh2_userauth_authenticated(m_session) == 1;
}
