#include "FileData/NetFileData/MivSshConnection.h"
#include "FileData/NetFileData/MivSshConnection_Private.h"
#include "platform/Log.h"

#include <libssh2_sftp.h>

#include <algorithm>
#include <limits>

namespace {

constexpr unsigned long kRenameFlags =
    LIBSSH2_SFTP_RENAME_OVERWRITE | LIBSSH2_SFTP_RENAME_ATOMIC | LIBSSH2_SFTP_RENAME_NATIVE;
constexpr long kFolderMode = 0755;
constexpr long kFileMode = 0644;
// Exclusive: "make a file" on a name the user just did not see (hidden, or
// made meanwhile) must not empty that file.
constexpr unsigned long kNewFileFlags = LIBSSH2_FXF_WRITE | LIBSSH2_FXF_CREAT | LIBSSH2_FXF_EXCL;
constexpr int kOpenAttempts = 3;

unsigned int lengthOf(const QByteArray& bytes) { return unsigned(bytes.size()); }

} // namespace

template <typename Call>
int MivSshConnection::onChannel(std::initializer_list<QByteArray> paths, Call call)
{
    // Held until the answer came, waits included: libssh2 keeps one request
    // of a kind in flight per channel, and another thread's request of that
    // kind made in between would take this one's answer for its own (a
    // file's attributes reading as its folder's).
    plat::RecursiveMutexLock hold(m_lock);
    if (!channelLocked())
        return LIBSSH2_ERROR_SOCKET_DISCONNECT;
    for (const QByteArray& path : paths) {
        if (path.contains('\0'))
            return refusePathLocked();
    }
    const quint64 session = m_generation;
    return repeatUntilNotBlocked([&] {
        LIBSSH2_SFTP* const channel = channelOf(session);
        return channel ? call(channel) : LIBSSH2_ERROR_SOCKET_DISCONNECT;
    });
}

LIBSSH2_SFTP* MivSshConnection::channelOf(quint64 session) const
{
    plat::RecursiveMutexLock hold(m_lock);
    return session == m_generation ? channelLocked() : nullptr;
}

int MivSshConnection::refusePathLocked()
{
    if (m_session)
        libssh2_session_set_last_error(m_session, LIBSSH2_ERROR_INVAL, "The path holds a NUL byte");
    return LIBSSH2_ERROR_INVAL;
}

int MivSshConnection::attributesOperForPath(const QByteArray& path, LIBSSH2_SFTP_ATTRIBUTES* attrs, int oper)
{
    return onChannel({path}, [&](LIBSSH2_SFTP* channel) {
        return libssh2_sftp_stat_ex(channel, path.constData(), lengthOf(path), oper, attrs);
    });
}

int MivSshConnection::attributesForPath(const QByteArray& path, LIBSSH2_SFTP_ATTRIBUTES* attrs)
{
    return attributesOperForPath(path, attrs, LIBSSH2_SFTP_LSTAT);
}

int MivSshConnection::setAttributesForPath(const QByteArray& path, LIBSSH2_SFTP_ATTRIBUTES* attrs)
{
    return attributesOperForPath(path, attrs, LIBSSH2_SFTP_SETSTAT);
}

int MivSshConnection::fileSystemStatistics(LIBSSH2_SFTP_STATVFS* statistics, const QByteArray& path)
{
    return onChannel({path}, [&](LIBSSH2_SFTP* channel) {
        return libssh2_sftp_statvfs(channel, path.constData(), lengthOf(path), statistics);
    });
}

int MivSshConnection::pathAnswer(int link, const QByteArray& path, QByteArray* target)
{
    char buffer[kSftpPathBufferSize];
    int rc = onChannel({path}, [&](LIBSSH2_SFTP* channel) {
        return libssh2_sftp_symlink_ex(channel, path.constData(), lengthOf(path), buffer, sizeof buffer, link);
    });
    // libssh2 refuses an answer that does not fit with its end; one that
    // claims to fill the buffer anyway is not trusted either.
    if (rc >= int(sizeof buffer)) {
        plat::RecursiveMutexLock hold(m_lock);
        if (m_session)
            libssh2_session_set_last_error(m_session, LIBSSH2_ERROR_BUFFER_TOO_SMALL, "The path is too long");
        rc = LIBSSH2_ERROR_BUFFER_TOO_SMALL;
    }
    if (target)
        *target = rc >= 0 ? QByteArray(buffer, rc) : QByteArray();
    return rc;
}

int MivSshConnection::symlinkPath(const QByteArray& path, QByteArray* target)
{
    return pathAnswer(LIBSSH2_SFTP_READLINK, path, target);
}

int MivSshConnection::realPath(const QByteArray& path, QByteArray* target)
{
    return pathAnswer(LIBSSH2_SFTP_REALPATH, path, target);
}

bool MivSshConnection::rename(const QByteArray& from, const QByteArray& to, plat::Error* error)
{
    plat::RecursiveMutexLock hold(m_lock);
    const int rc = onChannel({from, to}, [&](LIBSSH2_SFTP* channel) {
        return libssh2_sftp_rename_ex(channel, from.constData(), lengthOf(from), to.constData(), lengthOf(to),
                                      kRenameFlags);
    });
    return processResultCode(rc, "libssh2_sftp_rename", error);
}

int MivSshConnection::unlinkFile(const QByteArray& path)
{
    plat::RecursiveMutexLock hold(m_lock);
    return onChannel({path}, [&](LIBSSH2_SFTP* channel) {
        return libssh2_sftp_unlink_ex(channel, path.constData(), lengthOf(path));
    });
}

int MivSshConnection::removeDir(const QByteArray& path)
{
    plat::RecursiveMutexLock hold(m_lock);
    return onChannel({path}, [&](LIBSSH2_SFTP* channel) {
        return libssh2_sftp_rmdir_ex(channel, path.constData(), lengthOf(path));
    });
}

bool MivSshConnection::removeForPath(const QByteArray& path, bool dir, plat::Error* error)
{
    MIV_LOG_INFO(QStringLiteral("Remove SSH path: %1").arg(QString::fromUtf8(path)));
    LIBSSH2_SFTP_ATTRIBUTES attrs{};
    const int found = attributesForPath(path, &attrs);
    if (found != 0)
        return processResultCode(found, "attributesForPath", error);
    if (dir)
        return processResultCode(removeDir(path), "libssh2_sftp_rmdir", error);
    return processResultCode(unlinkFile(path), "libssh2_sftp_unlink", error);
}

bool MivSshConnection::makeFolderForPath(const QByteArray& path, plat::Error* error)
{
    plat::RecursiveMutexLock hold(m_lock);
    const int rc = onChannel({path}, [&](LIBSSH2_SFTP* channel) {
        return libssh2_sftp_mkdir_ex(channel, path.constData(), lengthOf(path), kFolderMode);
    });
    return processResultCode(rc, "libssh2_sftp_mkdir_ex", error);
}

bool MivSshConnection::makeSymlinkForPath(const QByteArray& pointsTo, const QByteArray& linkPath, plat::Error* error)
{
    plat::RecursiveMutexLock hold(m_lock);
    // libssh2 before 1.11 answers the number of a link request for its
    // status: a link made after any other request reads as refused, and a
    // refused first one as made. So the outcome is read from the server: a
    // name that is taken fails as the server fails it (its generic failure),
    // and the link counts as made when it is there with its text.
    static const bool statusReliable = libssh2_version(0x010b00) != nullptr;
    LIBSSH2_SFTP_ATTRIBUTES before{};
    if (!statusReliable && attributesForPath(linkPath, &before) == 0) {
        plat::Error::assign(error, sshErrorFor(LIBSSH2_ERROR_SFTP_PROTOCOL, QString(), true, LIBSSH2_FX_FAILURE));
        return false;
    }
    // OpenSSH reads the two paths of its request the other way round from
    // the protocol's draft; libssh2 sends them in its argument order, so the
    // text of the link goes first.
    const int rc = onChannel({pointsTo, linkPath}, [&](LIBSSH2_SFTP* channel) {
        return libssh2_sftp_symlink_ex(channel, pointsTo.constData(), lengthOf(pointsTo),
                                       const_cast<char*>(linkPath.constData()), lengthOf(linkPath),
                                       LIBSSH2_SFTP_SYMLINK);
    });
    if (statusReliable || (rc != 0 && rc != LIBSSH2_ERROR_SFTP_PROTOCOL))
        return processResultCode(rc, "libssh2_sftp_symlink_ex", error);
    QByteArray made;
    const int found = symlinkPath(linkPath, &made);
    if (found >= 0 && made == pointsTo)
        return true;
    MIV_LOG_WARN(QStringLiteral("libssh2_sftp_symlink_ex() made no link (error %1)").arg(found));
    if (found != LIBSSH2_ERROR_SFTP_PROTOCOL && found < 0)
        return processResultCode(found, "libssh2_sftp_symlink_ex", error);
    plat::Error::assign(error, sshErrorFor(LIBSSH2_ERROR_SFTP_PROTOCOL, QString(), true, LIBSSH2_FX_FAILURE));
    return false;
}

bool MivSshConnection::makeFileForPath(const QByteArray& path, plat::Error* error)
{
    plat::RecursiveMutexLock hold(m_lock);
    const Handle handle = openHandleFor(path, kNewFileFlags, kFileMode, LIBSSH2_SFTP_OPENFILE);
    if (handle) {
        closeHandle(handle);
        return true;
    }
    processResultCode(channelLocked() ? -1 : LIBSSH2_ERROR_SOCKET_DISCONNECT, "libssh2_sftp_open_ex", error);
    return false;
}

MivSshConnection::Handle MivSshConnection::openHandleFor(const QByteArray& path, unsigned long flags, long mode,
                                                         int type)
{
    plat::RecursiveMutexLock hold(m_lock);
    LIBSSH2_SFTP* const channel = channelLocked();
    if (!channel || path.isEmpty())
        return {};
    if (path.contains('\0')) {
        refusePathLocked();
        return {};
    }
    auto lastActivity = std::chrono::steady_clock::now();
    int failures = 0;
    for (;;) {
        LIBSSH2_SFTP_HANDLE* const raw =
            m_openCall ? m_openCall(channel, path, flags, mode, type)
                       : libssh2_sftp_open_ex(channel, path.constData(), lengthOf(path), flags, mode, type);
        if (raw) {
            m_openHandles.insert(raw);
            return {raw, m_generation};
        }
        const int last = libssh2_session_last_errno(m_session);
        if (last == LIBSSH2_ERROR_EAGAIN) {
            // The lock stays held while waiting: nobody else may use the
            // session in the middle of an open.
            if (waitAfterAgain(lastActivity) != 0)
                return {};
            continue;
        }
        if (last == 0)
            return {};
        if (isBrokenSessionCode(last)) {
            markBroken();
            return {};
        }
        if (++failures >= kOpenAttempts)
            return {};
        MIV_LOG_WARN(QStringLiteral("SFTP open failed (error %1), trying again").arg(last));
    }
}

MivSshConnection::Handle MivSshConnection::openPath(const QByteArray& path)
{
    return openHandleFor(path, 0, 0, LIBSSH2_SFTP_OPENDIR);
}

int MivSshConnection::closeHandle(const Handle& handle)
{
    if (!handle)
        return 0;
    {
        plat::RecursiveMutexLock hold(m_lock);
        // A handle of a broken session stays for the disconnect to close;
        // one of an earlier session was closed with it.
        if (!channelOf(handle.session) || !m_openHandles.remove(handle.raw))
            return 0;
    }
    return repeatUntilNotBlocked([&] {
        // Checked again at each attempt: a disconnect in between freed it.
        return channelOf(handle.session) ? libssh2_sftp_close_handle(handle.raw) : 0;
    });
}

bool MivSshConnection::isLive(const Handle& handle) const { return handle && channelOf(handle.session) != nullptr; }

int MivSshConnection::readDirectory(const Handle& handle, QByteArray* name, LIBSSH2_SFTP_ATTRIBUTES* attrs,
                                    const std::function<void()>& whileWaiting)
{
    char buffer[kSftpPathBufferSize];
    const int rc = repeatUntilNotBlocked(
        [&] {
            if (!channelOf(handle.session))
                return int(LIBSSH2_ERROR_SOCKET_DISCONNECT);
            return libssh2_sftp_readdir_ex(handle.raw, buffer, sizeof buffer, nullptr, 0, attrs);
        },
        [&] {
            if (whileWaiting)
                whileWaiting();
        });
    // A name that fills the buffer has lost its end.
    if (rc >= int(sizeof buffer)) {
        plat::RecursiveMutexLock hold(m_lock);
        if (m_session)
            libssh2_session_set_last_error(m_session, LIBSSH2_ERROR_BUFFER_TOO_SMALL, "The name is too long");
        return LIBSSH2_ERROR_BUFFER_TOO_SMALL;
    }
    if (name)
        *name = rc > 0 ? QByteArray(buffer, rc) : QByteArray();
    return rc;
}

int MivSshConnection::read(const Handle& handle, char* buffer, size_t length)
{
    length = std::min(length, size_t(std::numeric_limits<int>::max()));
    return repeatUntilNotBlocked([&] {
        if (!channelOf(handle.session))
            return int(LIBSSH2_ERROR_SOCKET_DISCONNECT);
        return int(libssh2_sftp_read(handle.raw, buffer, length));
    });
}

int MivSshConnection::write(const Handle& handle, const char* buffer, size_t length)
{
    length = std::min(length, size_t(std::numeric_limits<int>::max()));
    return repeatUntilNotBlocked([&] {
        if (!channelOf(handle.session))
            return int(LIBSSH2_ERROR_SOCKET_DISCONNECT);
        return int(libssh2_sftp_write(handle.raw, buffer, length));
    });
}

bool MivSshConnection::checkExists(const QByteArray& path)
{
    LIBSSH2_SFTP_ATTRIBUTES attrs{};
    return attributesForPath(path, &attrs) == 0;
}

void MivSshConnection::setOpenCallForTesting(OpenCall call)
{
    plat::RecursiveMutexLock hold(m_lock);
    m_openCall = std::move(call);
}
