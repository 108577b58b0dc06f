#pragma once

#include "platform/Error.h"
#include "platform/Mutex.h"
#include "platform/RecursiveMutex.h"

#include <QByteArray>
#include <QMetaType>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <atomic>
#include <chrono>
#include <functional>
#include <initializer_list>
#include <memory>

typedef struct _LIBSSH2_SESSION LIBSSH2_SESSION;
typedef struct _LIBSSH2_SFTP LIBSSH2_SFTP;
typedef struct _LIBSSH2_SFTP_HANDLE LIBSSH2_SFTP_HANDLE;
typedef struct _LIBSSH2_SFTP_ATTRIBUTES LIBSSH2_SFTP_ATTRIBUTES;
typedef struct _LIBSSH2_SFTP_STATVFS LIBSSH2_SFTP_STATVFS;
typedef struct _LIBSSH2_KNOWNHOSTS LIBSSH2_KNOWNHOSTS;

namespace plat {
class EventLoop;
}

// Key of an error's user information under which the SFTP status travels.
inline constexpr const char* MivSshFileErrorDomain = "com.quorvex.MivSshFileErrorDomain";
// The buffer a link's text or a canonical path is read into, its end
// included: a longer answer is an error, never a shortened path.
inline constexpr int kSftpPathBufferSize = 1024;

// One SSH session with its SFTP channel over a TCP socket of its own, driven
// through libssh2 in non-blocking mode. Shared by the items below one root
// (and per copy operation by its transfers), so every libssh2 call on the
// session is made under lock(); waits for the socket happen outside it, so
// other threads may use the session between two attempts of a call, except
// during a request on the SFTP channel by path (attributes, links, names,
// changes), which holds it until its answer came: libssh2 keeps one request
// of a kind in flight per channel, whose answer the next caller of that
// kind would otherwise take. The
// lock is recursive because disconnect and the whole-lock operations hold it
// around loops whose every step takes it again.
//
// Set-ups are serialised on setUpLock(), which reconnectForUrl holds from
// start to end: the items of one root may all find the connection down at
// once, and a second set-up would tear down the session the first is still
// building. Closing a connection that may be setting up holds it too; it is
// always taken before lock(), never while holding it.
//
// A call that gives up waiting (the time-out passed, or the socket failed)
// leaves libssh2 halfway through a request whose answer the next call of the
// same kind would take for its own; a session whose socket failed is dead.
// Either way the session is broken from then on: it no longer counts as
// connected, the SFTP operations refuse it, and the next reconnectForUrl sets
// it up anew.
class MivSshConnection : public std::enable_shared_from_this<MivSshConnection>
{
public:
    MivSshConnection();
    ~MivSshConnection();
    MivSshConnection(const MivSshConnection&) = delete;
    MivSshConnection& operator=(const MivSshConnection&) = delete;

    plat::RecursiveMutex& lock() const MIV_RETURN_CAPABILITY(m_lock) { return m_lock; }
    plat::Mutex& setUpLock() const MIV_RETURN_CAPABILITY(m_setUpLock) { return m_setUpLock; }

    // --- Session ---
    // Sets up socket, session, host-key trust, log-in and SFTP channel unless
    // a socket exists already (then true at once). *reconnected is true only
    // when a new session was set up. A session that the server dropped
    // (time-out, reset, closed socket) is torn down and set up anew.
    // Waits while another thread sets the connection up, then answers true
    // at once when that one succeeded.
    bool reconnectForUrl(const QUrl& url, double timeout, const QString& keysPath, bool* reconnected,
                         plat::Error* error) MIV_EXCLUDES(m_setUpLock);
    // Seconds above this are taken as this many (the time-out in
    // milliseconds must fit an int).
    static constexpr double kMaxTimeOut = 2147483;
    // Session and TCP connection (IPv4 addresses first, then IPv6).
    bool createSocketForUrl(const QUrl& url, double timeOut, plat::Error* error);
    // The libssh2 time-out in milliseconds and the socket's send and receive
    // time-outs in whole seconds (rounded up); also bounds every wait of a
    // call that would block. 0 waits without limit.
    void setTimeOut(double seconds);
    // 0 when rc is not LIBSSH2_ERROR_EAGAIN; else waits up to 5 s for the
    // socket in the direction libssh2 is blocked on: positive when ready,
    // 0 on time-out, -1 on error.
    int handleSocketWaitOnAgainRc(int rc);
    int handleSocketWaitOnAgain();
    // Replaces the keep-alive timer on the calling thread's event loop.
    void installKeepAliveSender(double interval);
    // One keep-alive step: skipped while another thread uses the session;
    // stops the timer once the connection is closed.
    void sendKeepAlive();
    bool keepAliveRunning() const;
    // Takes no lock: the GUI thread asks while a worker may hold it for a
    // whole request.
    bool connected() const;
    // true when closed; false when users still block the connection (then only
    // shouldClose is set).
    bool disconnect();
    bool isSessionAuthenticated();
    LIBSSH2_SESSION* session() const;
    LIBSSH2_SFTP* sftp() const;
    int nativeSocket() const;

    qint64 blockCount() const { return m_blockCount.load(); }
    void setBlockCount(qint64 count) { m_blockCount.store(count); }
    // One user more or less that keeps the connection open (never below 0);
    // the new count. Takes no lock: the GUI thread blocks and unblocks.
    qint64 changeBlockCount(bool blocked);
    bool shouldClose() const { return m_shouldClose.load(); }
    QString loggedPassword() const;
    void setLoggedPassword(const QString& password);

    // The time-outs as set, for callers that check them: libssh2's in ms,
    // the socket's in seconds (-1 without a socket).
    long sessionTimeoutMs() const;
    int socketSendTimeout() const;
    int socketReceiveTimeout() const;

    // --- Host key ---
    // Before the handshake: the host-key types on record for the URL's host
    // and port come first in what the session offers, so a server with keys
    // of several types shows the one the user trusted (libssh2 would pick
    // ECDSA before ED25519 and RSA).
    void preferRecordedHostKeyTypes(const QUrl& url);
    // After the handshake: a known and matching key goes on; a changed key,
    // a key of another type than the ones on record and a revoked key stop
    // the set-up with an error; an unknown key is asked about.
    bool hostKeyCheckForUrl(const QUrl& url, plat::Error* error);
    static QString hostKeyType(int type);
    static int hostKeyTypeBit(int type);
    // "ab:cd:…" for 32 bytes of digest: 95 characters.
    static QString fingerprintText(const QByteArray& digest);

    // --- Log-in ---
    // How a log-in that did not succeed ended.
    enum class LogInEnd {
        // The server refused what was tried.
        Refused,
        // The user cancelled the key's passphrase question and the server
        // offers no password log-in: the user said no, nothing is told.
        Abandoned,
        // The user cancelled the key's passphrase question, the server
        // offers a password log-in and no password is at hand: nothing was
        // sent, and the caller asks for user name and password.
        PasswordWanted,
    };
    // Logs in with the key, then with a password. A cancelled passphrase
    // goes on to the password log-in with the password at hand (the URL's or
    // the one kept for the server); none at hand ends as PasswordWanted, never
    // with an empty password sent, which the server would refuse as if the
    // user had typed it.
    bool processAuthenticateUser(const QString& user, const QString& password, const QUrl& url, const QString& keysPath,
                                 LogInEnd* end = nullptr);
    // The methods the server accepts for the user; empty when it gave none.
    QStringList authenticationListForUser(const QString& user);
    int authenticateUsingPublicKey(const QString& keysPath, const QByteArray& user, bool* cancelled = nullptr);
    // LIBSSH2_ERROR_PUBLICKEY_UNVERIFIED, with *cancelled set, when the
    // user cancelled the passphrase question. A key whose question was
    // cancelled on this connection is not asked about again while the
    // connection lives (its later set-ups, after the user gave a password
    // instead, try the keyring's passphrase only): the user's no stands.
    int publicKeyAuthUser(const QByteArray& user, const QByteArray& privateKeyFile, const QString& passphrase,
                          bool* cancelled = nullptr);
    bool authenticateUser(const QString& user, const QString& password, const QUrl& url);
    // The private key a key path names: a file as it is; in a folder or,
    // without a usable path, in ~/.ssh the first of id_ed25519, id_ecdsa and
    // id_rsa that exists (id_rsa when none does).
    static QString resolvePrivateKeyPath(const QString& keysPath);
    // true for a key file that needs a passphrase (PEM with an encryption
    // header, or an OpenSSH key with a cipher).
    static bool isEncryptedKeyFile(const QString& path);

    // --- Errors ---
    // The session's error state as an error; false, and *error untouched,
    // when neither session nor channel reports one.
    bool makeSshError(plat::Error* error);
    // The error for a session code and message and the channel's status;
    // null when there is none to report.
    // A handshake that found nothing in common with the server, naming the
    // host-key types this program checks.
    plat::Error keyExchangeError(int code);
    static plat::Error sshErrorFor(int sessionCode, const QString& sessionMessage, bool hasChannel,
                                   unsigned long sftpStatus);
    static QString sftpStatusText(unsigned long status);
    bool processResultCode(int code, const char* function, plat::Error* error);
    QString errorMessageForCode(int code, const char* function);

    // The codes after which a session is dead: the next set-up starts anew.
    static bool isBrokenSessionCode(int code);

    // --- SFTP operations ---
    // Each runs on the calling thread. Paths are the server's bytes; one that
    // holds a NUL byte is refused with LIBSSH2_ERROR_INVAL, since the server
    // would act on the part before it. Without a usable channel (closed, or
    // broken) the numeric ones answer LIBSSH2_ERROR_SOCKET_DISCONNECT and the
    // others an error saying the connection is gone.

    // An open file or folder of one session. Closing it once that session is
    // gone does nothing, also when another session runs by then.
    struct Handle
    {
        LIBSSH2_SFTP_HANDLE* raw = nullptr;
        quint64 session = 0;
        explicit operator bool() const { return raw != nullptr; }
    };
    // Stands in for libssh2_sftp_open_ex (tests inject session errors).
    using OpenCall = std::function<LIBSSH2_SFTP_HANDLE*(LIBSSH2_SFTP* sftp, const QByteArray& path, unsigned long flags,
                                                        long mode, int type)>;

    // libssh2's answer (0 on success) of a stat of the kind oper names.
    int attributesOperForPath(const QByteArray& path, LIBSSH2_SFTP_ATTRIBUTES* attrs, int oper);
    // Without following a link.
    int attributesForPath(const QByteArray& path, LIBSSH2_SFTP_ATTRIBUTES* attrs);
    // Writes each attribute whose flag is set in the record.
    int setAttributesForPath(const QByteArray& path, LIBSSH2_SFTP_ATTRIBUTES* attrs);
    int fileSystemStatistics(LIBSSH2_SFTP_STATVFS* statistics, const QByteArray& path);
    // The link's own text, or the canonical path: its length with *target
    // holding exactly its bytes, or a negative error (also for an answer
    // that does not fit kSftpPathBufferSize).
    int symlinkPath(const QByteArray& path, QByteArray* target);
    int realPath(const QByteArray& path, QByteArray* target);
    // Asks the server to replace an existing target; servers of protocol
    // version 3 (OpenSSH) never do and answer their generic failure.
    bool rename(const QByteArray& from, const QByteArray& to, plat::Error* error);
    int unlinkFile(const QByteArray& path);
    int removeDir(const QByteArray& path);
    // A folder only when it is empty.
    bool removeForPath(const QByteArray& path, bool dir, plat::Error* error);
    // Mode 0755.
    bool makeFolderForPath(const QByteArray& path, plat::Error* error);
    // A link at linkPath whose text is pointsTo.
    bool makeSymlinkForPath(const QByteArray& pointsTo, const QByteArray& linkPath, plat::Error* error);
    // A new empty file, mode 0644; a name that exists is refused, never
    // emptied.
    bool makeFileForPath(const QByteArray& path, plat::Error* error);
    // Holds the lock throughout, waits included; up to three failed attempts.
    Handle openHandleFor(const QByteArray& path, unsigned long flags, long mode, int type);
    // A folder handle.
    Handle openPath(const QByteArray& path);
    // The server's answer to the close (0 also for a handle of an earlier
    // session, which is gone already).
    int closeHandle(const Handle& handle);
    // The handle belongs to the session that runs now.
    bool isLive(const Handle& handle) const;
    // The next entry of an open folder into a kSftpPathBufferSize buffer:
    // the name's length with *name holding its bytes, 0 at the end, or a
    // negative error (LIBSSH2_ERROR_BUFFER_TOO_SMALL for a longer name).
    // whileWaiting runs each time the server's answer is awaited, before the
    // wait: work that sends no request of its own overlaps the round trip.
    int readDirectory(const Handle& handle, QByteArray* name, LIBSSH2_SFTP_ATTRIBUTES* attrs,
                      const std::function<void()>& whileWaiting = {});
    // Up to length bytes of an open file: their count, 0 at its end, or a
    // negative error. Each attempt takes lock(), so a transfer on a shared
    // session never overlaps another request; waits happen outside it.
    int read(const Handle& handle, char* buffer, size_t length);
    // Writes from buffer: the count the server acknowledged, or a negative
    // error. Called again with the rest until all is written.
    int write(const Handle& handle, const char* buffer, size_t length);
    bool checkExists(const QByteArray& path);
    void setOpenCallForTesting(OpenCall call);

private:
    // Form A: each attempt under the lock, waits outside it, until the call
    // stops answering LIBSSH2_ERROR_EAGAIN. Gives up with
    // LIBSSH2_ERROR_TIMEOUT once the server was silent for the time-out.
    template <typename Call>
    int repeatUntilNotBlocked(Call call);
    // Form A, running whileBlocked after each blocked attempt, before the wait.
    template <typename Call, typename Idle>
    int repeatUntilNotBlocked(Call call, Idle whileBlocked);
    // Form B: until the call gives an object or a wait sees no activity.
    template <typename Call>
    auto repeatWhileNothing(Call call) -> decltype(call());
    // The wait of both forms, bounded by the time-out as well as by 5 s.
    int waitForSocket(int rc, int maxWaitMs);
    // After a call answered LIBSSH2_ERROR_EAGAIN: waits for the socket and
    // answers 0 to try again, or the code the call ends with once the
    // server was silent for the time-out or the socket failed.
    int waitAfterAgain(std::chrono::steady_clock::time_point& lastActivity);
    // Records why a call ended early and marks the session broken.
    int abandonCall(int code, const char* text);
    void markBroken();
    // Form A on the channel of the session that runs when it starts, after
    // the paths were checked; the lock is held from the request to its
    // answer.
    template <typename Call>
    int onChannel(std::initializer_list<QByteArray> paths, Call call);
    LIBSSH2_SFTP* channelLocked() const MIV_REQUIRES(m_lock);
    // The channel while the session the call began on still runs.
    LIBSSH2_SFTP* channelOf(quint64 session) const;
    int refusePathLocked() MIV_REQUIRES(m_lock);
    int pathAnswer(int link, const QByteArray& path, QByteArray* target);
    void setTimeOutLocked(double seconds) MIV_REQUIRES(m_lock);
    bool socketConnect(const QUrl& url, double timeOut, plat::Error* error);
    void stopKeepAlive();
    bool readKnownHosts(LIBSSH2_KNOWNHOSTS* hosts, const QString& file, QList<QByteArray>* revokedKeys = nullptr);
    // The key types (libssh2_session_hostkey's numbers) that hosts holds
    // for host and port, in either entry form.
    QList<int> recordedHostKeyTypes(LIBSSH2_KNOWNHOSTS* hosts, const QByteArray& host, int port);
    bool askAboutNewKey(LIBSSH2_KNOWNHOSTS* hosts, const QString& host, int port, const QByteArray& key,
                                 int typeMask, int keyType, const QString& file);

    mutable plat::Mutex m_setUpLock;
    mutable plat::RecursiveMutex m_lock;
    int m_socket MIV_GUARDED_BY(m_lock) = -1;
    LIBSSH2_SESSION* m_session MIV_GUARDED_BY(m_lock) = nullptr;
    LIBSSH2_SFTP* m_sftp MIV_GUARDED_BY(m_lock) = nullptr;
    QString m_loggedPassword MIV_GUARDED_BY(m_lock);
    // Key files whose passphrase question the user cancelled.
    QSet<QString> m_declinedKeys MIV_GUARDED_BY(m_lock);
    bool m_broken MIV_GUARDED_BY(m_lock) = false;
    // Whether a channel runs on an unbroken session; set under m_lock with
    // the fields it sums up, read without it.
    std::atomic<bool> m_usable{false};
    // Counts the sessions set up, so handles of an earlier one are known.
    quint64 m_generation MIV_GUARDED_BY(m_lock) = 0;
    OpenCall m_openCall MIV_GUARDED_BY(m_lock);
    // The handles of the running session not closed yet: a disconnect
    // closes them, or libssh2 would keep their memory for good.
    QSet<LIBSSH2_SFTP_HANDLE*> m_openHandles MIV_GUARDED_BY(m_lock);
    std::atomic<qint64> m_blockCount{0};
    std::atomic<bool> m_shouldClose{false};
    // Milliseconds without activity after which a blocked call gives up.
    std::atomic<int> m_timeoutMs{10000};

    // The keep-alive timer lives on the event loop of the thread that
    // installed it; only these two fields are shared with it.
    mutable plat::RecursiveMutex m_timerLock;
    std::weak_ptr<plat::EventLoop> m_keepAliveLoop MIV_GUARDED_BY(m_timerLock);
    quint64 m_keepAliveTimer MIV_GUARDED_BY(m_timerLock) = 0;
};

using MivSshConnectionPtr = std::shared_ptr<MivSshConnection>;
// A copy operation parks its connection in the copy context under
// "connection".
Q_DECLARE_METATYPE(MivSshConnectionPtr)
