/*
 * Presents a path on an SFTP server as a file item and manages the connection it is reached
 * through. Items share one MivSshConnection by pointer: the root creates it, and parents or copy
 * contexts take it over. activate(), doOpen() and exists() connect when needed through the
 * reconnect family, which moves the password that worked into the item's URL. Network work belongs
 * on workers, so close() and the volume refresh queue themselves when called on the GUI thread.
 * Fields go through readField, writeField or FieldLock because several threads use them.
 */
#include "FileData/NetFileData/MivSshFileData.h"

#include "FileData/Extensions/UrlParameters.h"
#include "FileData/MivErrorPresenter.h"
#include "FileData/MivExec.h"
#include "FileData/MivRemoteTypes.h"
#include "FileData/NetFileData/MivServerCalls.h"
#include "FileData/NetFileData/SftpRecords.h"
#include "FileData/Transfer/MivCopyContext.h"
#include "platform/ConcurrentQueue.h"
#include "platform/Log.h"
#include "platform/ObjectArchiveReader.h"
#include "platform/Qos.h"

#include <QCoreApplication>

#include <libssh2.h>
#include <libssh2_sftp.h>

#include <limits>

namespace {

const QString kTimeoutKey = QStringLiteral("timeout");
const QString kKeysPathKey = QStringLiteral("keys_path");
const QString kConnectionKey = QStringLiteral("connection");
const QString kObjectKey = QStringLiteral("object");

// Connecting waits for the network and for questions shown on the GUI
// thread; the GUI thread must never be the one that waits.
void requireWorker(const char* operation)
{
    // Q_ASSERT_X vanishes in builds without assertions; there the operation carries on after
    // noteRequest.
    if (MivServerCalls::noteRequest("SFTP", operation))
        Q_ASSERT_X(false, operation, "an SFTP item connects on workers only");
}

// The integer value of a descriptor entry: a number, or the whole number a
// text begins with ("60", " 60 s" and "60.5" give 60); 0 for a text without
// one, as the connection sheet's numeric fields are read.
qint64 integerValue(const QVariant& value)
{
    if (const auto number = plat::ObjectArchiveReader::integerValue(value))
        return *number;
    const QString text = value.toString().trimmed();
    qsizetype at = 0;
    bool negative = false;
    if (at < text.size() && (text[at] == QLatin1Char('+') || text[at] == QLatin1Char('-')))
        negative = text[at++] == QLatin1Char('-');
    qint64 result = 0;
    for (; at < text.size() && text[at].isDigit() && text[at].unicode() < 128; ++at) {
        const int digit = text[at].unicode() - '0';
        // Tested before multiplying, because signed overflow is undefined. A number too large for
        // qint64 gives the largest value, or the smallest after a minus sign.
        if (result > (std::numeric_limits<qint64>::max() - digit) / 10)
            return negative ? std::numeric_limits<qint64>::min() : std::numeric_limits<qint64>::max();
        result = result * 10 + digit;
    }
    return negative ? -result : result;
}

} // namespace

MivSshFileData::MivSshFileData(const QUrl& url)
    : MivRemoteFileData(url)
{
}

MivSshFileData::~MivSshFileData() = default;

QString MivSshFileData::remoteType() { return QString::fromLatin1(ksSshRemoteType); }

// --- Capabilities ---

bool MivSshFileData::writable() const { return true; }
bool MivSshFileData::canSetModDate() const { return true; }
bool MivSshFileData::canSetPermissions() const { return true; }
bool MivSshFileData::copyAllowed() const { return true; }
bool MivSshFileData::shouldRename() const { return true; }
// OpenSSH (protocol version 3) never replaces an existing name on rename.
bool MivSshFileData::renameOverwriteEnabled() const { return false; }
bool MivSshFileData::isPasswordRequired() const { return false; }

// --- Connection ---

bool MivSshFileData::openRootForOwner(const MivFileDataPtr& owner)
{
    // Set before the base class opens the root, so that the opening finds a connection object,
    // though one not connected yet.
    if (owner)
        setConnection(std::make_shared<MivSshConnection>());
    return MivRemoteFileData::openRootForOwner(owner);
}

// Returns an owning pointer. Callers keep it in a local, so the connection outlives a close() on
// another thread that empties the field meanwhile.
MivSshConnectionPtr MivSshFileData::con() const { return readField(&MivSshFileData::_con); }
void MivSshFileData::setConnection(const MivSshConnectionPtr& connection)
{
    writeField(&MivSshFileData::_con, connection);
}

void MivSshFileData::updateParentData(const MivFileDataPtr& parent)
{
    MivRemoteFileData::updateParentData(parent);
    // The parent then uses the same session as this item instead of logging in anew; a parent of
    // another type is left alone.
    if (const auto sshParent = std::dynamic_pointer_cast<MivSshFileData>(parent))
        sshParent->setConnection(con());
}

bool MivSshFileData::checkSameConnectionAs(const MivRemoteFileData& other) const
{
    const auto* ssh = dynamic_cast<const MivSshFileData*>(&other);
    const MivSshConnectionPtr mine = con();
    // Identity of the connection object decides, not equal URLs. Two items that both have no
    // connection do not count as the same.
    return ssh && mine && mine == ssh->con();
}

void MivSshFileData::setDescriptor(const MivConnectionDescriptorPtr& descriptor)
{
    if (descriptor) {
        const QVariant timeout = descriptor->value(kTimeoutKey);
        // A descriptor without a time-out keeps the current one, whereas one without a keys path
        // clears the path below.
        if (timeout.isValid()) {
            const qint64 seconds = integerValue(timeout);
            setTimeoutValue(seconds);
            // A connection already in use takes the new time-out at once; otherwise reconnect()
            // applies the stored value after the set-up.
            if (const auto connection = con())
                connection->setTimeOut(double(seconds));
        }
        const QVariant keys = descriptor->value(kKeysPathKey);
        setKeysPath(keys.isValid() ? keys.toString() : QString());
    }
    MivRemoteFileData::setDescriptor(descriptor);
}

// Returns 0 when connected, 1 when an interactive attempt was refused for its credentials, and 2
// for everything else. With 1 the failure is neither stored in error nor shown, so the caller has
// to act on the code.
int MivSshFileData::connect(bool interactive, plat::Error* error)
{
    MIV_LOG_INFO(QStringLiteral("--- SSH CONNECT interactive - %1: %2").arg(int(interactive)).arg(description()));
    plat::Error failure;
    if (reconnectWithTimeout(kConnectTimeout, &failure))
        return 0;
    // No error: the user abandoned the host-key question, and was told
    // enough by abandoning it.
    if (failure.isNull())
        return 2;
    MIV_LOG_WARN(QStringLiteral("SFTP reconnect failed: %1").arg(failure.description()));
    // The domain is compared first, because the same number in another domain means a different
    // error.
    const bool refused =
        failure.domain() == QLatin1String(MivRemoteFileErrorDomain)
        && (failure.code() == LIBSSH2_ERROR_AUTHENTICATION_FAILED || failure.code() == LIBSSH2_ERROR_PASSWORD_EXPIRED);
    if (interactive && refused)
        return 1;
    MIV_LOG_ERROR(QStringLiteral("SSH Connect error: %1").arg(failure.description()));
    if (error)
        *error = failure;
    else
        MivErrorPresenter::presentError(failure);
    return 2;
}

// Connects the given connection, which may be the item's own or another one, with timeout limiting
// the set-up. Without a connection it returns false and leaves error unset, so the callers here
// show nothing.
bool MivSshFileData::reconnect(const MivSshConnectionPtr& connection, qint64 timeout, plat::Error* error)
{
    if (!connection)
        return false;
    bool reconnected = false;
    if (!connection->reconnectForUrl(fileURL(), double(timeout), keysPath(), &reconnected, error))
        return false;
    // The set-up ran with the connect step's time-out; from now on the
    // item's own applies (0: none).
    const qint64 own = timeoutValue();
    if (own != timeout)
        connection->setTimeOut(double(own));
    // The password and the notification concern the item's own connection only; for another one
    // the item's URL stays as it is.
    if (connection != con())
        return true;
    const QString password = connection->loggedPassword();
    if (password.isEmpty())
        return true;
    // Escaped, so that a "%" in the password is taken as itself.
    const QUrl withPassword =
        UrlParameters::URLByAddingPassword(fileURL(), QString::fromLatin1(QUrl::toPercentEncoding(password)));
    if (withPassword.isValid())
        setFileURL(withPassword);
    // Cleared once it has been taken over, so a later call without a new login returns at the
    // isEmpty() test above and neither rewrites the URL nor notifies again.
    connection->setLoggedPassword(QString());
    if (reconnected)
        pushReconnectNotification();
    return true;
}

bool MivSshFileData::reconnectWithTimeout(qint64 timeout, plat::Error* error)
{
    return reconnect(con(), timeout, error);
}

// Gives the failure to error, or shows it when error is null. A false result with no failure set,
// as after an abandoned host-key question, passes silently.
bool MivSshFileData::reconnectWithError(plat::Error* error)
{
    plat::Error failure;
    const bool connected = reconnectWithTimeout(kConnectTimeout, &failure);
    if (!connected && !failure.isNull()) {
        if (error)
            *error = failure;
        else
            MivErrorPresenter::presentError(failure);
    }
    return connected;
}

bool MivSshFileData::reconnect() { return reconnectWithError(nullptr); }

bool MivSshFileData::active() const
{
    const MivSshConnectionPtr connection = con();
    return connection && connection->connected();
}

bool MivSshFileData::activate()
{
    requireWorker("activate");
    if (active())
        return true;
    // Only one thread activates at a time. The second active() test catches the case where another
    // thread connected while this one waited for the lock.
    plat::RecursiveMutexLock hold(m_activateLock);
    if (active())
        return true;
    const bool answer = MivRemoteFileData::activate();
    // The base class can answer true while the session is down. The answer stays true even if this
    // reconnect fails; reconnect() shows that failure itself.
    if (answer && !active()) {
        MIV_LOG_WARN(QStringLiteral("SFTP file is active but not connected - reconnecting: %1").arg(description()));
        reconnect();
    }
    return answer;
}

bool MivSshFileData::doOpen()
{
    requireWorker("doOpen");
    // The result is not used: a failure has been shown by then, and the base class decides what
    // doOpen() returns.
    reconnect();
    return MivRemoteFileData::doOpen();
}

bool MivSshFileData::exists() const
{
    requireWorker("exists");
    // Reconnecting changes the item, for instance its URL, which a const method cannot do
    // directly.
    auto* self = const_cast<MivSshFileData*>(this);
    if (const auto connection = con(); connection && !connection->connected())
        self->reconnect();
    return checkExistsForConnection(con());
}

bool MivSshFileData::checkExistsForConnection(const MivSshConnectionPtr& connection) const
{
    if (!connection || !MivRemoteFileData::exists())
        return false;
    const qint64 own = timeoutValue();
    // Only a longer time-out is cut down. One of 0, meaning none, is not greater than the limit
    // and stays.
    const bool shortened = own > kExistenceCheckTimeout;
    // Held from the shortening to the restoring, so that no other thread's request runs under the
    // shortened time-out. The lock is recursive, so checkExists() can take it again.
    plat::RecursiveMutexLock hold(connection->lock());
    if (shortened)
        connection->setTimeOut(double(kExistenceCheckTimeout));
    const bool found = connection->checkExists(serverPath());
    if (shortened)
        connection->setTimeOut(double(own));
    return found;
}

MivSshConnectionPtr MivSshFileData::contextConnection(const MivCopyContextPtr& context)
{
    return context ? context->value(kConnectionKey).value<MivSshConnectionPtr>() : nullptr;
}

bool MivSshFileData::checkExistWithContext(const MivCopyContextPtr& context)
{
    if (const auto connection = contextConnection(context))
        return checkExistsForConnection(connection);
    return exists();
}

// Closes at once on a worker; on the GUI thread with a connection it only queues the close, so the
// item may still be connected when this returns.
void MivSshFileData::close()
{
    const MivSshConnectionPtr connection = con();
    if (connection && MivExec::isMainThread()) {
        // A disconnect waits for the connection's lock, which a worker may
        // hold for a whole request: the GUI thread hands the close over.
        const auto self = std::static_pointer_cast<MivSshFileData>(selfPtr());
        // The captured pointer keeps the item alive until the worker has run the close.
        plat::ConcurrentQueue::global(plat::Qos::Utility)->async([self] { self->close(); });
        return;
    }
    if (connection) {
        MIV_LOG_INFO(QStringLiteral("Disconnecting SSH connection: 0x%1 for data: %2")
                         .arg(quintptr(connection.get()), 0, 16)
                         .arg(description()));
        // Not in the middle of another worker's set-up, which still uses
        // the session it is building.
        plat::MutexLock settingUp(connection->setUpLock());
        // Connection and volume figures are dropped only if disconnect() reports success; the base
        // class closes in either case.
        if (connection->disconnect()) {
            setConnection(nullptr);
            setFileSystemSize(std::nullopt);
            setFileSystemFreeSize(std::nullopt);
            setFileSystemAvailableSize(std::nullopt);
        }
    }
    MivRemoteFileData::close();
}

void MivSshFileData::setBlocked(bool blocked)
{
    MivRemoteFileData::setBlocked(blocked);
    const MivSshConnectionPtr connection = con();
    if (!connection)
        return;
    // The count changes without the connection's lock, which a worker may
    // hold for a whole request while the GUI thread ends an operation here.
    connection->changeBlockCount(blocked);
    // Asked after the count has changed, so that ending a block can trigger the close. On the GUI
    // thread that close is queued.
    if (connection->shouldClose())
        close();
}

void MivSshFileData::closeContext(const MivCopyContextPtr& context)
{
    if (!context)
        return;
    // Taken out of the context rather than read, so a second call finds nothing and cannot
    // disconnect again.
    const auto connection = context->take(kConnectionKey).value<MivSshConnectionPtr>();
    if (!connection)
        return;
    // Without an owner of this type in the context, nothing marks the connection as shared with
    // browsing, and it is disconnected.
    const auto owner = std::dynamic_pointer_cast<MivSshFileData>(context->value(kObjectKey).value<MivFileDataPtr>());
    // The browsing items' own connection stays open for them.
    if (!owner || owner->con() != connection)
        connection->disconnect();
}

QByteArray MivSshFileData::serverPath() const
{
    // Decodes straight to bytes instead of going through QString, so names that are not valid
    // UTF-8 keep their bytes: "/a%20b" gives "/a b", and "%E9" gives the single byte E9. The fully
    // encoded path is plain ASCII, so toLatin1() loses nothing.
    const QByteArray path = QByteArray::fromPercentEncoding(fileURL().path(QUrl::FullyEncoded).toLatin1());
    return path.isEmpty() ? QByteArrayLiteral("/") : path;
}

// --- Volume ---

std::shared_ptr<IMivVolumeInfo> MivSshFileData::resolveVolumeInfo()
{
    // A worker waits for fresh figures. The GUI thread gets the item back at once with the figures
    // of the last refresh, while a new one is queued.
    if (!MivExec::isMainThread()) {
        refreshVolumesInfo();
    } else if (!m_volumeRefreshQueued.exchange(true)) {
        // A weak pointer, so a waiting refresh does not keep a discarded item alive; it then does
        // nothing.
        const std::weak_ptr<MivFileData> weakSelf = weak_from_this();
        plat::ConcurrentQueue::global(plat::Qos::Utility)->async([weakSelf] {
            if (const auto self = std::dynamic_pointer_cast<MivSshFileData>(weakSelf.lock())) {
                // Cleared before the refresh starts, so a request arriving while it runs queues
                // another instead of being lost.
                self->m_volumeRefreshQueued.store(false);
                self->refreshVolumesInfo();
            }
        });
    }
    return std::dynamic_pointer_cast<MivSshFileData>(selfPtr());
}

void MivSshFileData::refreshVolumesInfo()
{
    const MivSshConnectionPtr connection = con();
    if (!connection)
        return;
    LIBSSH2_SFTP_STATVFS statistics{};
    SftpRecords::VolumeSizes sizes;
    // If the query fails, sizes keeps its initial state and replaces the earlier figures below;
    // without a connection they stay untouched.
    if (connection->fileSystemStatistics(&statistics, serverPath()) == 0)
        sizes = SftpRecords::fromStatistics(statistics);
    // Taken only after the server has answered, so readers of the fields do not wait for the
    // network, and the three figures change under one hold.
    FieldLock lock(this);
    _fileSystemSize = sizes.size;
    _fileSystemFreeSize = sizes.free;
    _fileSystemAvailableSize = sizes.available;
}

qint64 MivSshFileData::fileSystemSize() const
{
    // The field is optional, as no figure may be known; volumeFigure() turns both cases into the
    // plain number returned here.
    return SftpRecords::volumeFigure(readField(&MivSshFileData::_fileSystemSize));
}
qint64 MivSshFileData::fileSystemFreeSize() const
{
    return SftpRecords::volumeFigure(readField(&MivSshFileData::_fileSystemFreeSize));
}
qint64 MivSshFileData::fileSystemAvailableSize() const
{
    return SftpRecords::volumeFigure(readField(&MivSshFileData::_fileSystemAvailableSize));
}
void MivSshFileData::setFileSystemSize(std::optional<quint64> bytes)
{
    writeField(&MivSshFileData::_fileSystemSize, bytes);
}
void MivSshFileData::setFileSystemFreeSize(std::optional<quint64> bytes)
{
    writeField(&MivSshFileData::_fileSystemFreeSize, bytes);
}
void MivSshFileData::setFileSystemAvailableSize(std::optional<quint64> bytes)
{
    writeField(&MivSshFileData::_fileSystemAvailableSize, bytes);
}

qint64 MivSshFileData::timeoutValue() const { return readField(&MivSshFileData::_timeoutValue); }
void MivSshFileData::setTimeoutValue(qint64 seconds) { writeField(&MivSshFileData::_timeoutValue, seconds); }
QString MivSshFileData::keysPath() const { return readField(&MivSshFileData::_keysPath); }
void MivSshFileData::setKeysPath(const QString& keysPath) { writeField(&MivSshFileData::_keysPath, keysPath); }
