/*
 * Lets a later launch on the same display hand its items to the program already running, over a
 * local socket. Both sides derive the same socket path from the environment; the later launch
 * sends one length-prefixed message and waits for a one-byte answer, while the running one
 * collects the bytes, answers and calls its handler. Each side checks the other's user before any
 * item is exchanged. A launch should call sendToRunning() first and listen() only when that fails,
 * since listen() may remove an existing socket file.
 */
#include "app/shell/MivSingleInstance.h"

#include "platform/Log.h"
#include "platform/Path.h"

#include <QCryptographicHash>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QtEndian>

#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr char kAck = '1';
// sun_path holds 108 bytes with the closing NUL.
constexpr qsizetype kMaxSocketPath = 107;

// The other end of a connected local socket runs as this user: the channel
// lives in a folder that others may share (the temporary folder), and items
// handed in open in this user's window.
bool peerIsThisUser(qintptr descriptor)
{
    // The kernel supplies these credentials, not the peer. A failed lookup counts as another user.
    struct ucred credentials {};
    socklen_t size = sizeof credentials;
    if (descriptor < 0 || ::getsockopt(int(descriptor), SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0)
        return false;
    return credentials.uid == ::getuid();
}

// Makes a display key usable as one file name component: "x11::0" becomes "x11%3A%3A0" and "/"
// becomes "%2F". "%" is escaped as well, so different keys stay different.
QString escapedKey(const QString& key)
{
    QString escaped;
    for (const char ch : plat::Path::toNative(key)) {
        const auto byte = static_cast<unsigned char>(ch);
        const bool plain = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9')
                           || byte == '.' || byte == '_' || byte == '-';
        if (plain)
            escaped.append(QLatin1Char(ch));
        else
            escaped.append(QStringLiteral("%%1").arg(byte, 2, 16, QLatin1Char('0')).toUpper());
    }
    return escaped;
}

} // namespace

MivSingleInstance::MivSingleInstance(QString socketPath, QObject* parent)
    : QObject(parent), m_socketPath(std::move(socketPath))
{
}

MivSingleInstance::~MivSingleInstance() = default;

QString MivSingleInstance::displayKey()
{
    return displayKey(qEnvironmentVariable("WAYLAND_DISPLAY"), qEnvironmentVariable("DISPLAY"));
}

QString MivSingleInstance::displayKey(const QString& waylandDisplay, const QString& x11Display)
{
    // Wayland goes first because a session with Xwayland sets both variables.
    if (!waylandDisplay.isEmpty())
        return QStringLiteral("wayland:") + waylandDisplay;
    QString x11 = x11Display;
    if (x11.isEmpty())
        return QString();
    // "host:display.screen": the screen is a part of the same display.
    const qsizetype colon = x11.lastIndexOf(QLatin1Char(':'));
    // Only a dot after the last colon starts a screen number: ":0.1" becomes ":0", while
    // "my.host:0" stays whole.
    const qsizetype dot = x11.lastIndexOf(QLatin1Char('.'));
    if (colon >= 0 && dot > colon)
        x11.truncate(dot);
    return QStringLiteral("x11:") + x11;
}

QString MivSingleInstance::socketPathFor(const QString& runtimeFolder, const QString& displayKey)
{
    const bool runtime = !runtimeFolder.isEmpty();
    const QString folder = runtime ? runtimeFolder : QDir::tempPath();
    // The temporary folder is shared between users, so the user id goes into the name there.
    const QString user = runtime ? QString() : QStringLiteral("-%1").arg(::getuid());
    if (displayKey.isEmpty())
        return QDir(folder).filePath(QStringLiteral("MIVO%1.instance").arg(user));
    // Both values go into one arg() call: chained calls would read the "%3" of an escaped "%3A" as
    // a place marker.
    QString path = QDir(folder).filePath(QStringLiteral("MIVO%1-%2.instance").arg(user, escapedKey(displayKey)));
    // Measured in native bytes, as the limit is. A longer path uses 32 hex digits of the key's
    // hash instead, which every launch with this key computes alike.
    if (plat::Path::toNative(path).size() > kMaxSocketPath) {
        const QByteArray digest =
            QCryptographicHash::hash(plat::Path::toNative(displayKey), QCryptographicHash::Sha256).toHex().left(32);
        path = QDir(folder).filePath(QStringLiteral("MIVO%1-%2.instance").arg(user, QString::fromLatin1(digest)));
    }
    return path;
}

QString MivSingleInstance::defaultSocketPath()
{
    QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    // A runtime folder that is set but does not exist counts as unset.
    if (!runtime.isEmpty() && !QDir(runtime).exists())
        runtime.clear();
    return socketPathFor(runtime, displayKey());
}

// True only once the running program has acknowledged the message. The timeout applies to each
// wait separately, so the whole call can take longer than timeoutMs.
bool MivSingleInstance::sendToRunning(const QString& socketPath, const MivLaunchArguments& arguments, int timeoutMs)
{
    QLocalSocket socket;
    socket.connectToServer(socketPath);
    if (!socket.waitForConnected(timeoutMs))
        return false;
    if (!peerIsThisUser(socket.socketDescriptor())) {
        MIV_LOG_WARN(QStringLiteral("The launch channel %1 belongs to another user").arg(socketPath));
        return false;
    }
    const QByteArray message = arguments.encode();
    char header[4];
    // Four bytes, big-endian, counting the message without the header: 300 bytes give 00 00 01 2C.
    qToBigEndian<qint32>(qint32(message.size()), header);
    socket.write(header, sizeof header);
    socket.write(message);
    if (!socket.waitForBytesWritten(timeoutMs))
        return false;
    // The answer may already have arrived during the wait for writing, so the buffer is checked
    // before waiting for more.
    while (socket.bytesAvailable() < 1) {
        if (!socket.waitForReadyRead(timeoutMs))
            return false;
    }
    char answer = 0;
    return socket.getChar(&answer) && answer == kAck;
}

bool MivSingleInstance::listen(Handler handler)
{
    m_handler = std::move(handler);
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(m_socketPath)) {
        // Nobody answered on it, so the socket file is a left-over.
        QLocalServer::removeServer(m_socketPath);
        if (!m_server->listen(m_socketPath)) {
            MIV_LOG_ERROR(QStringLiteral("Cannot listen for later launches on %1: %2")
                              .arg(m_socketPath, m_server->errorString()));
            return false;
        }
    }
    connect(m_server, &QLocalServer::newConnection, this, &MivSingleInstance::acceptConnections);
    return true;
}

void MivSingleInstance::close()
{
    if (m_server)
        m_server->close();
}

void MivSingleInstance::acceptConnections()
{
    // Takes every pending connection, as several may be waiting when the signal is handled.
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        if (!peerIsThisUser(socket->socketDescriptor())) {
            MIV_LOG_WARN(QStringLiteral("Refused a launch from another user"));
            socket->abort();
            socket->deleteLater();
            continue;
        }
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readFrom(socket); });
        // Bytes that came before readyRead was connected would raise no new signal, so what is
        // there is read now.
        readFrom(socket);
    }
}

// Runs again whenever bytes arrive and consumes nothing until the message is complete. With a size
// of 300 it returns until 304 bytes are buffered.
void MivSingleInstance::readFrom(QLocalSocket* socket)
{
    if (socket->bytesAvailable() < 4)
        return;
    char header[4];
    // Peeked, not read, so that the next call finds the header again.
    socket->peek(header, sizeof header);
    const qint32 size = qFromBigEndian<qint32>(header);
    if (size < 0 || size > kMaxMessageSize) {
        MIV_LOG_WARN(QStringLiteral("Refused a launch message of %1 bytes").arg(size));
        socket->abort();
        return;
    }
    if (socket->bytesAvailable() < 4 + size)
        return;
    socket->skip(4);
    const QByteArray message = socket->read(size);
    // Answered before the handler runs, so slow work there does not use up the sender's timeout.
    // The answer means received, not understood: decoding comes after it.
    socket->write(&kAck, 1);
    socket->flush();
    const MivLaunchArguments arguments = MivLaunchArguments::decode(message);
    // A launch without items still brings the window forward.
    if (m_handler)
        m_handler(arguments);
}
