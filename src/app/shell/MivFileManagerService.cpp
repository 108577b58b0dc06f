/*
 * Offers the desktop's file manager interface on D-Bus and passes the local files that callers
 * name to one callback. The three slots differ only in the log name and folder flag they give to
 * handle(), which filters the URIs through localPathForUri() and calls the callback at most once
 * per call. Registration is a separate state, kept in m_registered together with the connection it
 * was made on, so that unregister() can undo it from registerOn() or the destructor.
 */
#include "app/shell/MivFileManagerService.h"

#include "platform/Log.h"
#include "platform/Path.h"
#include "platform/PathString.h"

#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QUrl>

namespace {

// Counted in UTF-16 units, as QString::size() does: 16384 pass, 16385 are refused.
constexpr qsizetype kMaxUriLength = 16 * 1024;

} // namespace

// QDBusConnection has no default constructor, so a connection name that is not connected stands in
// until registerOn() puts a real one in its place.
MivFileManagerService::MivFileManagerService(Reveal reveal, QObject* parent)
    : QObject(parent)
    , m_reveal(std::move(reveal))
    , m_connection(QStringLiteral("mivo-no-bus"))
{
}

MivFileManagerService::~MivFileManagerService() { unregister(); }

bool MivFileManagerService::registerOn(const QDBusConnection& connection)
{
    // Gives up a name held from an earlier call first; otherwise the check below would find our
    // own registration and report another program.
    unregister();
    if (!connection.isConnected()) {
        MIV_LOG_INFO(QStringLiteral("No session bus: the file manager service is not offered"));
        return false;
    }
    QDBusConnectionInterface* bus = connection.interface();
    // Never queued for the name: a file manager the user runs keeps it.
    if (!bus || bus->isServiceRegistered(QLatin1String(kService))) {
        MIV_LOG_INFO(QStringLiteral("Another program serves %1").arg(QLatin1String(kService)));
        return false;
    }
    m_connection = connection;
    // The object goes up before the name, so a caller that sees the name finds the object behind
    // it.
    if (!m_connection.registerObject(QLatin1String(kPath), this, QDBusConnection::ExportAllSlots)) {
        MIV_LOG_WARN(QStringLiteral("The file manager object could not be registered: %1")
                         .arg(m_connection.lastError().message()));
        return false;
    }
    const auto reply = bus->registerService(QLatin1String(kService), QDBusConnectionInterface::DontQueueService,
                                            QDBusConnectionInterface::DontAllowReplacement);
    // The name can be taken between the check above and this request. The object is then withdrawn
    // by hand, because unregister() does nothing while m_registered is false.
    if (!reply.isValid() || reply.value() != QDBusConnectionInterface::ServiceRegistered) {
        MIV_LOG_INFO(QStringLiteral("%1 was taken meanwhile").arg(QLatin1String(kService)));
        m_connection.unregisterObject(QLatin1String(kPath));
        return false;
    }
    m_registered = true;
    MIV_LOG_INFO(QStringLiteral("Serving %1").arg(QLatin1String(kService)));
    return true;
}

void MivFileManagerService::unregister()
{
    if (!m_registered)
        return;
    m_registered = false;
    m_connection.unregisterService(QLatin1String(kService));
    m_connection.unregisterObject(QLatin1String(kPath));
}

QString MivFileManagerService::localPathForUri(const QString& uri)
{
    if (uri.isEmpty() || uri.size() > kMaxUriLength)
        return QString();
    const QUrl url(uri, QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QLatin1String("file") || url.hasQuery() || url.hasFragment())
        return QString();
    const QString host = url.host();
    if (!host.isEmpty() && host != QLatin1String("localhost"))
        return QString();
    const QString path = plat::Path::fromFileUrl(url);
    if (path.isEmpty() || !path.startsWith(QLatin1Char('/')) || path.contains(QChar(0)))
        return QString();
    return plat::PathString::standardizingPath(path);
}

void MivFileManagerService::handle(const char* method, const QStringList& uris, bool asFolders)
{
    QStringList paths;
    // Refused URIs count towards the limit too: of 70, the last 6 are not looked at even when the
    // first 64 are all refused.
    for (const QString& uri : uris.mid(0, kMaxUris)) {
        const QString path = localPathForUri(uri);
        if (path.isNull()) {
            // Only the start: a hostile caller may send anything.
            MIV_LOG_INFO(QStringLiteral("%1: refused %2").arg(QLatin1String(method), uri.left(200)));
            continue;
        }
        paths.append(path);
    }
    if (paths.isEmpty()) {
        if (calledFromDBus())
            sendErrorReply(QDBusError::InvalidArgs, QStringLiteral("No local file URL was given"));
        return;
    }
    MIV_LOG_INFO(QStringLiteral("%1: %2").arg(QLatin1String(method), paths.join(QStringLiteral(", "))));
    if (m_reveal)
        m_reveal(paths, asFolders);
}

// ExportAllSlots publishes the slots under their C++ names and parameter types, so renaming one
// changes the D-Bus interface.
void MivFileManagerService::ShowFolders(const QStringList& uris, const QString&) { handle("ShowFolders", uris, true); }

void MivFileManagerService::ShowItems(const QStringList& uris, const QString&) { handle("ShowItems", uris, false); }

void MivFileManagerService::ShowItemProperties(const QStringList& uris, const QString&)
{
    // There is no properties window: the item is shown as ShowItems does.
    handle("ShowItemProperties", uris, false);
}
