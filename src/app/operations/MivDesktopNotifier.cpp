/*
 * Sends each notice as one D-Bus method call. The bus is chosen anew for each call from a
 * mutex-guarded slot: the connection put there by setConnection while one is set, otherwise the
 * session bus.
 */
#include "app/operations/MivDesktopNotifier.h"

#include "platform/Mutex.h"

#include <QDBusMessage>
#include <QStringList>
#include <QVariantMap>

#include <optional>

namespace {

struct ConnectionSlot
{
    plat::Mutex mutex;
    std::optional<QDBusConnection> connection MIV_GUARDED_BY(mutex);
};

ConnectionSlot& slot()
{
    // Allocated once and not deleted, so a notice sent while statics are being destroyed at exit
    // still finds a live mutex.
    static auto* instance = new ConnectionSlot();
    return *instance;
}

// Answers a copy of the connection handle, so the lock is already released when the caller sends.
QDBusConnection connection()
{
    ConnectionSlot& s = slot();
    plat::MutexLock lock(s.mutex);
    return s.connection ? *s.connection : QDBusConnection::sessionBus();
}

} // namespace

bool MivDesktopNotifier::notify(const QString& title)
{
    QDBusConnection bus = connection();
    if (!bus.isConnected())
        return false;
    QDBusMessage message = QDBusMessage::createMethodCall(QLatin1String(kService), QLatin1String(kPath),
                                                          QLatin1String(kInterface), QStringLiteral("Notify"));
    // app_name, replaces_id, app_icon, summary, body, actions, hints,
    // expire_timeout (-1: the server's default); the hint asks for the
    // desktop's completion sound.
    message << QStringLiteral("Mivo") << quint32(0) << QString() << title << QString() << QStringList()
            << QVariantMap{{QStringLiteral("sound-name"), QStringLiteral("complete")}} << qint32(-1);
    // True means the message was queued for sending, not that a notification was shown.
    return bus.send(message);
}

void MivDesktopNotifier::setConnection(const QDBusConnection& connection)
{
    ConnectionSlot& s = slot();
    plat::MutexLock lock(s.mutex);
    s.connection = connection;
}

void MivDesktopNotifier::resetConnection()
{
    ConnectionSlot& s = slot();
    plat::MutexLock lock(s.mutex);
    s.connection.reset();
}
