/*
 * Builds the request URLs and keeps one optional override of the origins for the process.
 * overrideBase lets fromBase check the address first and stores it only when accepted; current()
 * then answers the override, or the service's origins when there is none. Results are copies, so a
 * later change does not alter endpoints already handed out.
 */
#include "app/dropbox/MivDropboxEndpoints.h"

#include "platform/Mutex.h"
#include "platform/NoDestructor.h"

#include <QCoreApplication>
#include <QHostAddress>

namespace {

struct Override
{
    plat::Mutex mutex;
    std::optional<MivDropboxEndpoints> endpoints MIV_GUARDED_BY(mutex);
};

Override& processOverride()
{
    static plat::NoDestructor<Override> instance;
    return *instance;
}

QUrl withPath(QUrl origin, const QString& path)
{
    origin.setPath(path);
    return origin;
}

QString tr(const char* text) { return QCoreApplication::translate("MivDropboxEndpoints", text); }

} // namespace

MivDropboxEndpoints MivDropboxEndpoints::service()
{
    return {QUrl(QStringLiteral("https://api.dropboxapi.com")), QUrl(QStringLiteral("https://content.dropboxapi.com")),
            QUrl(QStringLiteral("https://www.dropbox.com"))};
}

bool MivDropboxEndpoints::fromBase(const QUrl& base, MivDropboxEndpoints* endpoints, QString* why)
{
    const auto refuse = [why](const QString& reason) {
        if (why)
            *why = reason;
        return false;
    };
    // Callers may pass null for why and endpoints; endpoints is written only on success.
    if (!base.isValid() || base.host().isEmpty())
        return refuse(tr("The Dropbox address is not a valid URL."));
    const QString scheme = base.scheme().toLower();
    if (scheme == QLatin1String("http")) {
        if (QHostAddress(base.host()) != QHostAddress(QHostAddress::LocalHost))
            return refuse(tr("Plain http is allowed for 127.0.0.1 only."));
    } else if (scheme != QLatin1String("https")) {
        return refuse(tr("The Dropbox address must be http or https."));
    }
    if (!base.userInfo().isEmpty() || base.hasQuery() || base.hasFragment()
        || (!base.path().isEmpty() && base.path() != QLatin1String("/")))
        return refuse(tr("The Dropbox address must be an origin, without user, path or query."));
    // Drops a lone "/" but keeps the port, so the routes can set their own path.
    QUrl origin = base.adjusted(QUrl::RemovePath);
    origin.setScheme(scheme);
    if (endpoints)
        *endpoints = {origin, origin, origin};
    return true;
}

MivDropboxEndpoints MivDropboxEndpoints::current()
{
    Override& state = processOverride();
    plat::MutexLock lock(state.mutex);
    return state.endpoints.value_or(service());
}

bool MivDropboxEndpoints::overrideBase(const QUrl& base, QString* why)
{
    MivDropboxEndpoints endpoints;
    // A refused base leaves an earlier override in force.
    if (!fromBase(base, &endpoints, why))
        return false;
    Override& state = processOverride();
    plat::MutexLock lock(state.mutex);
    state.endpoints = endpoints;
    return true;
}

void MivDropboxEndpoints::resetToService()
{
    Override& state = processOverride();
    plat::MutexLock lock(state.mutex);
    state.endpoints.reset();
}

QUrl MivDropboxEndpoints::apiRoute(const QString& route) const { return withPath(api, QStringLiteral("/2/") + route); }

QUrl MivDropboxEndpoints::contentRoute(const QString& route) const
{
    return withPath(content, QStringLiteral("/2/") + route);
}

// The path must begin with "/", because QUrl treats a host followed by a relative path as invalid.
QUrl MivDropboxEndpoints::webPath(const QString& path) const { return withPath(web, path); }
