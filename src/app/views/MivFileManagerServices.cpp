/*
 * Turns an item into a D-Bus request to the desktop's file manager. Both public requests first
 * narrow the item to a usable URL and return silently when it has none, then pass it to call(),
 * which picks the bus, builds the message and sends it. A bus stored by setConnection() serves
 * later calls until resetConnection().
 */
#include "app/views/MivFileManagerServices.h"

#include "FileData/IMivUrlFile.h"
#include "FileData/MivFileData.h"
#include "platform/Log.h"

#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>

#include <optional>

namespace {

// Empty means no bus was set, and connection() then falls back to the session bus.
std::optional<QDBusConnection>& chosenConnection()
{
    static std::optional<QDBusConnection> connection;
    return connection;
}

QDBusConnection connection()
{
    if (chosenConnection())
        return *chosenConnection();
    return QDBusConnection::sessionBus();
}

bool isFileUrl(const QUrl& url)
{
    return url.isValid() && url.scheme() == QLatin1String("file");
}

} // namespace

void MivFileManagerServices::setConnection(const QDBusConnection& bus)
{
    chosenConnection() = bus;
}

void MivFileManagerServices::resetConnection()
{
    chosenConnection().reset();
}

void MivFileManagerServices::showItemPropertiesFor(const MivFileDataPtr& item)
{
    // A null item ends here too, since dynamic_cast turns a null pointer into null.
    auto* urlFile = dynamic_cast<IMivUrlFile*>(item.get());
    if (!urlFile)
        return;
    const QUrl url = urlFile->fileURL();
    if (!url.isValid())
        return;
    call("ShowItemProperties", {url});
}

void MivFileManagerServices::revealDataFileInFileManager(const MivFileDataPtr& item)
{
    if (!item || !item->isLocalFile())
        return;
    auto* urlFile = dynamic_cast<IMivUrlFile*>(item.get());
    if (!urlFile)
        return;
    const QUrl url = urlFile->realURL();
    if (!isFileUrl(url))
        return;
    call("ShowItems", {url});
}

bool MivFileManagerServices::call(const char* method, const QList<QUrl>& urls)
{
    QDBusConnection bus = connection();
    if (!bus.isConnected()) {
        MIV_LOG_INFO(QStringLiteral("No session bus: %1 is not available").arg(QLatin1String(method)));
        return false;
    }
    QStringList uris;
    // toEncoded() percent-encodes everything outside ASCII, so the Latin-1 conversion loses
    // nothing.
    for (const QUrl& url : urls)
        uris << QString::fromLatin1(url.toEncoded());
    QDBusMessage message = QDBusMessage::createMethodCall(QLatin1String(kService), QLatin1String(kPath),
                                                          QLatin1String(kInterface), QLatin1String(method));
    // The interface's methods take the URIs and a startup ID; without the second argument the
    // signature would not match.
    message << uris << QString();
    // Never waited for: a file manager that takes its time must not stall
    // the window. Failures (no file manager on the bus) are only logged.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(message));
    const QString name = QLatin1String(method);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, [watcher, name] {
        if (watcher->isError())
            MIV_LOG_INFO(QStringLiteral("%1 failed: %2").arg(name, watcher->error().message()));
        // The watcher has no parent, so it must free itself, and only later because its own signal
        // is still running.
        watcher->deleteLater();
    });
    // True means the request was sent, not that a file manager acted on it.
    return true;
}
