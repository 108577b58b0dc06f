/*
 * Turns a drag from the archive manager into one D-Bus call that names a folder to extract into.
 * extractTo() gets the service and object from requestOf(), which reads them from the drag and
 * checks their syntax, then checks the folder and sends the call. The answer comes later, to a
 * watcher that logs an error and deletes itself. The bus is looked up for each call, so a
 * connection set beforehand takes the place of the session bus.
 */
#include "app/dragdrop/MivArchiveExtractDrop.h"

#include "platform/Log.h"
#include "platform/Path.h"

#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QMimeData>

namespace {

const QString kServiceFormat = QStringLiteral("application/x-kde-ark-dndextract-service");
const QString kPathFormat = QStringLiteral("application/x-kde-ark-dndextract-path");
const QString kInterface = QStringLiteral("org.kde.ark.DndExtract");
const QString kMethod = QStringLiteral("extractSelectedFilesTo");

// GUI thread.
std::optional<QDBusConnection>& connectionSlot()
{
    // Empty means that no other bus was set, and connection() falls back to the session bus.
    static std::optional<QDBusConnection> connection;
    return connection;
}

QDBusConnection connection()
{
    const std::optional<QDBusConnection>& set = connectionSlot();
    return set ? *set : QDBusConnection::sessionBus();
}

// A bus name as the bus itself takes it: a unique name (":1.42") or a
// well-known one of dotted elements.
bool validServiceName(const QString& name)
{
    if (name.isEmpty() || name.size() > 255)
        return false;
    // The colon is dropped so that both kinds of name go through one check: ":1.42" becomes "1.42"
    // with the elements "1" and "42". A name without a dot, such as "ark", has one element and is
    // refused.
    const QString body = name.startsWith(QLatin1Char(':')) ? name.mid(1) : name;
    const QStringList elements = body.split(QLatin1Char('.'));
    if (elements.size() < 2)
        return false;
    for (const QString& element : elements) {
        // A leading, trailing or doubled dot leaves an empty element: "org..ark" splits into
        // "org", "" and "ark".
        if (element.isEmpty())
            return false;
        // The limit of 128 is needed because isLetterOrNumber() also accepts letters and digits of
        // other scripts.
        for (const QChar c : element)
            if (!(c.unicode() < 128 && (c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('-'))))
                return false;
    }
    return true;
}

// An object path: "/" or "/"-led elements of letters, digits and "_".
bool validObjectPath(const QString& path)
{
    // The root needs its own case: split below, it would give one empty element and be refused.
    if (path == QLatin1String("/"))
        return true;
    if (!path.startsWith(QLatin1Char('/')) || path.size() > 4096)
        return false;
    const QStringList elements = path.mid(1).split(QLatin1Char('/'));
    for (const QString& element : elements) {
        // Refuses a doubled or trailing slash: "/a/" gives "a" and "".
        if (element.isEmpty())
            return false;
        for (const QChar c : element)
            if (!(c.unicode() < 128 && (c.isLetterOrNumber() || c == QLatin1Char('_'))))
                return false;
    }
    return true;
}

void logRefused(const QString& why) { MIV_LOG_WARN(QStringLiteral("Archive-extract drop refused: %1").arg(why)); }

} // namespace

bool MivArchiveExtractDrop::offers(const QMimeData* data)
{
    return data && data->hasFormat(kServiceFormat) && data->hasFormat(kPathFormat);
}

std::optional<MivArchiveExtractDrop::Request> MivArchiveExtractDrop::requestOf(const QMimeData* data)
{
    if (!offers(data))
        return std::nullopt;
    // Latin-1 turns each byte into one character, so a byte above 127 stays visible as a non-ASCII
    // character and fails the checks below.
    Request request{QString::fromLatin1(data->data(kServiceFormat).trimmed()),
                    QString::fromLatin1(data->data(kPathFormat).trimmed())};
    if (!validServiceName(request.service)) {
        logRefused(QStringLiteral("no service name: \"%1\"").arg(request.service.left(200)));
        return std::nullopt;
    }
    if (!validObjectPath(request.objectPath)) {
        logRefused(QStringLiteral("no object path: \"%1\"").arg(request.objectPath.left(200)));
        return std::nullopt;
    }
    return request;
}

bool MivArchiveExtractDrop::extractTo(const QMimeData* data, const QString& folder)
{
    const std::optional<Request> request = requestOf(data);
    if (!request)
        return false;
    // The folder travels as text: a path whose bytes are no UTF-8 would
    // reach the service as another path.
    if (!folder.startsWith(QLatin1Char('/')) || plat::Path::toNative(folder) != folder.toUtf8()) {
        logRefused(QStringLiteral("the folder %1 cannot be named on the bus").arg(folder));
        return false;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(request->service, request->objectPath, kInterface, kMethod);
    call << folder;
    // The watcher has no parent; it has to live on after this function returns, until the answer
    // arrives.
    auto* watcher = new QDBusPendingCallWatcher(connection().asyncCall(call));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [service = request->service](QDBusPendingCallWatcher* finished) {
                         if (finished->isError())
                             MIV_LOG_WARN(QStringLiteral("The archive manager %1 did not extract: %2")
                                              .arg(service, finished->error().message()));
                         // Deferred, because the watcher is still emitting the signal that runs
                         // this.
                         finished->deleteLater();
                     });
    // True says that the call was handed to the bus, not that anything was extracted.
    return true;
}

void MivArchiveExtractDrop::setConnection(const QDBusConnection& bus) { connectionSlot() = bus; }

void MivArchiveExtractDrop::resetConnection() { connectionSlot().reset(); }
