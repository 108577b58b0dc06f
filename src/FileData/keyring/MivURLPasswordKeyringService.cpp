/*
 * Finds, stores and deletes the password belonging to a connection URL. Each operation checks the
 * URL, turns it into a query map with queryParams, narrows that to the store's typed key with
 * storeKey, and translates the returned status. Updating falls back to adding when no item exists,
 * and setPasswordForURL chooses between adding and removing. All operations must build their keys
 * this same way, or an item stored by one would not be found by another.
 */
#include "FileData/keyring/MivURLPasswordKeyringService.h"

#include "FileData/Extensions/UrlParameters.h"
#include "FileData/keyring/MivKeyringQuery.h"
#include "platform/KeyringStore.h"
#include "platform/Log.h"
#include "platform/PosixError.h"

namespace {

using plat::osstatus::errSecItemNotFound;
using plat::osstatus::errSecSuccess;

QString key(const char* name) { return QString::fromLatin1(name); }

// The store's key of a query: no protocol (any), port 0 when it has none.
plat::KeyringInternetKey storeKey(const QVariantMap& query)
{
    return {query.value(key(kSecAttrServer)).toString(), query.value(key(kSecAttrAccount)).toString(),
            query.value(key(kSecAttrPath)).toString(), quint16(query.value(key(kSecAttrPort)).toInt()), 0};
}

// The level is the caller's choice, since a lookup that finds nothing matters less than a store
// that fails.
void logFailure(plat::LogLevel level, const char* function, const char* what, const QVariantMap& query, qint32 status)
{
    MIV_LOG(level, QStringLiteral("%1: Failed %2 Internet password for \"%3@%4%5\" (error %6: \"%7\")")
                       .arg(QString::fromLatin1(function), QString::fromLatin1(what),
                            query.value(key(kSecAttrAccount)).toString(), query.value(key(kSecAttrServer)).toString(),
                            query.value(key(kSecAttrPath)).toString())
                       .arg(status)
                       .arg(plat::KeyringStore::statusMessage(status)));
}

} // namespace

MivURLPasswordKeyringService::MivURLPasswordKeyringService(std::shared_ptr<plat::KeyringStore> store)
    : m_store(std::move(store))
{
}

std::shared_ptr<plat::KeyringStore> MivURLPasswordKeyringService::store() const
{
    return m_store ? m_store : plat::KeyringStore::defaultStore();
}

QString MivURLPasswordKeyringService::trimmedPath(const QString& path)
{
    // Only one slash goes, and the length test keeps the root: "/pub/" becomes "/pub", "/pub//"
    // becomes "/pub/", and "/" stays.
    if (path.size() >= 2 && path.endsWith(QLatin1Char('/')))
        return path.left(path.size() - 1);
    return path;
}

void MivURLPasswordKeyringService::safePutValue(const QVariant& value, const QString& onKey, QVariantMap& to)
{
    if (value.isValid() && !value.isNull() && !onKey.isEmpty())
        to.insert(onKey, value);
}

QVariantMap MivURLPasswordKeyringService::queryParams(const QUrl& url)
{
    QVariantMap query;
    query.insert(key(kSecClass), key(kSecClassInternetPassword));
    const QString host = url.host();
    const QString user = url.userName(QUrl::FullyDecoded);
    // Trimmed so that "/pub" and "/pub/" address the same item.
    const QString path = trimmedPath(UrlParameters::pathByReplacingPercentEscapes(url));
    // Null strings are turned into an invalid QVariant by hand because in Qt 6 a QVariant holding
    // a null QString is not itself null, and safePutValue would insert it.
    safePutValue(host.isNull() ? QVariant() : QVariant(host), key(kSecAttrServer), query);
    safePutValue(user.isNull() ? QVariant() : QVariant(user), key(kSecAttrAccount), query);
    safePutValue(path.isNull() ? QVariant() : QVariant(path), key(kSecAttrPath), query);
    safePutValue(url.port() < 0 ? QVariant() : QVariant(url.port()), key(kSecAttrPort), query);
    return query;
}

void MivURLPasswordKeyringService::logKeyringPath() const
{
    const QString location = store()->location();
    // location() returns no status, so an empty path is reported with the fixed "no such keyring"
    // code.
    if (location.isEmpty())
        MIV_LOG_INFO(
            QStringLiteral("Unable to retrieve default keyring (status: %1)").arg(plat::osstatus::errSecNoSuchKeyring));
    else
        MIV_LOG_INFO(QStringLiteral("Default keyring path: %1").arg(location));
}

QUrl MivURLPasswordKeyringService::URLWithPasswordForURL(const QUrl& url) const
{
    // A URL without a user, or with a password already in it, comes back unchanged before the
    // store is asked.
    if (url.userName().isEmpty() || !UrlParameters::passwordByReplacingPercentEscapes(url).isEmpty())
        return url;
    logKeyringPath();
    const QVariantMap query = queryParams(url);
    QByteArray password;
    const qint32 status = store()->findInternetPassword(storeKey(query), &password);
    if (status != errSecSuccess) {
        // A missing item is ordinary for a server whose password was never kept, so only other
        // failures are raised to a warning.
        logFailure(status == errSecItemNotFound ? plat::LogLevel::Debug : plat::LogLevel::Warning, __func__,
                   "retrieving", query, status);
        return url;
    }
    // The URL is rebuilt from these parts alone. The path comes from the URL, not from the query,
    // so a trailing slash trimmed for the lookup is still there in the result.
    return UrlParameters::URLWithScheme(url.scheme(), url.userName(QUrl::FullyDecoded), QString::fromUtf8(password),
                                        url.host(), quint16(query.value(key(kSecAttrPort)).toInt()),
                                        UrlParameters::pathByReplacingPercentEscapes(url));
}

bool MivURLPasswordKeyringService::updatePasswordForURL(const QUrl& url) const
{
    const QString password = UrlParameters::passwordByReplacingPercentEscapes(url);
    // Refusing an empty password here means an update cannot blank a stored one;
    // removePasswordForURL is the way to drop it.
    if (url.userName().isEmpty() || password.isEmpty())
        return false;
    const QVariantMap query = queryParams(url);
    const qint32 status = store()->modifyInternetPassword(storeKey(query), password.toUtf8());
    // The add builds the same key again from the URL, and its answer becomes the result of the
    // update.
    if (status == errSecItemNotFound)
        return addPasswordForURL(url);
    return status == errSecSuccess;
}

bool MivURLPasswordKeyringService::addPasswordForURL(const QUrl& url) const
{
    const QString password = UrlParameters::passwordByReplacingPercentEscapes(url);
    if (url.userName().isEmpty() || password.isEmpty())
        return false;
    logKeyringPath();
    const QVariantMap query = queryParams(url);
    const qint32 status = store()->addInternetPassword(storeKey(query), password.toUtf8());
    // An item already under this key counts as success; replacing its password is the job of
    // updatePasswordForURL.
    if (status == errSecSuccess || status == plat::osstatus::errSecDuplicateItem)
        return true;
    logFailure(plat::LogLevel::Debug, __func__, "adding", query, status);
    return false;
}

bool MivURLPasswordKeyringService::removePasswordForURL(const QUrl& url) const
{
    // Without a user the key would have no account, so nothing is deleted and the answer is false.
    if (url.userName().isEmpty())
        return false;
    const QVariantMap query = queryParams(url);
    const qint32 status = store()->deleteInternetPassword(storeKey(query));
    // Removing twice gives true both times, as the second call finds nothing left to delete.
    if (status == errSecSuccess || status == errSecItemNotFound)
        return true;
    logFailure(plat::LogLevel::Debug, __func__, "deleting", query, status);
    return false;
}

bool MivURLPasswordKeyringService::setPasswordForURL(const QUrl& url) const
{
    // The password alone decides the branch; a URL without a user gets false from either one.
    if (!UrlParameters::passwordByReplacingPercentEscapes(url).isEmpty())
        return addPasswordForURL(url);
    return removePasswordForURL(url);
}
