/*
 * Stores, finds and removes passwords in a KeyringStore, for internet items described by a URL and
 * for generic items named by service and account. URL operations first reduce the URL to a
 * UrlParts, whose key() addresses the item, then branch on the store's status code. Updates look
 * the item up and hand over to the matching add operation when it is missing. Failures come back
 * as false, an empty string or the unchanged URL, and some are logged as well.
 */
#include "FileData/keyring/Keyring.h"

#include "FileData/Extensions/UrlParameters.h"
#include "FileData/MivItemHooks.h"
#include "FileData/keyring/KeyringFunctions.h"
#include "platform/KeyringStore.h"
#include "platform/Log.h"
#include "platform/NoDestructor.h"
#include "platform/PosixError.h"

namespace {

using plat::osstatus::errSecDuplicateItem;
using plat::osstatus::errSecItemNotFound;
using plat::osstatus::errSecSuccess;

// What a URL operation reads from its URL, once.
struct UrlParts
{
    // QUrl gives port -1 when the URL names none, and qMax turns that into 0, so the key carries 0
    // for "no port". The path is trimmed here so that "/a/" and "/a" address the same item.
    explicit UrlParts(const QUrl& url)
        : user(url.userName(QUrl::FullyDecoded))
        , host(url.host())
        , path(Keyring::trimmedPath(UrlParameters::pathByReplacingPercentEscapes(url)))
        , password(UrlParameters::passwordByReplacingPercentEscapes(url))
        , port(quint16(qMax(0, url.port())))
        , protocol(protocolFromURLScheme(url.scheme()))
    {
    }

    // The password is no part of the key, so a URL with a password and the same URL without one
    // lead to the same item.
    plat::KeyringInternetKey key() const { return {host, user, path, port, protocol}; }

    QString user;
    QString host;
    QString path;
    QString password;
    quint16 port;
    quint32 protocol;
};

// The lines name the method, the item (user, host and path) and, for a
// failure, the status and its text; never the password.
void logInternet(plat::LogLevel level, const char* function, const char* pattern, const UrlParts& parts)
{
    // The pattern needs the markers %1 to %4 for function, user, host and path. They are replaced
    // in a single pass, so a "%1" inside a path is not expanded.
    MIV_LOG(level, QString::fromLatin1(pattern).arg(QString::fromLatin1(function), parts.user, parts.host, parts.path));
}

void logInternetFailure(plat::LogLevel level, const char* function, const char* what, const UrlParts& parts,
                        qint32 status)
{
    MIV_LOG(level,
            QStringLiteral("%1: Failed %2 Internet password for \"%3@%4%5\" (error %6: \"%7\")")
                .arg(QString::fromLatin1(function), QString::fromLatin1(what), parts.user, parts.host, parts.path)
                .arg(status)
                .arg(plat::KeyringStore::statusMessage(status)));
}

// Takes only the names and the status, so the password cannot get into the line.
void logGenericFailure(const char* function, const char* what, const QString& service, const QString& account,
                       qint32 status)
{
    MIV_LOG_DEBUG(QStringLiteral("%1: Failed %2 generic password for \"%3\" @ \"%4\" (error %5: \"%6\")")
                      .arg(QString::fromLatin1(function), QString::fromLatin1(what), service, account)
                      .arg(status)
                      .arg(plat::KeyringStore::statusMessage(status)));
}

// An empty password is there when the user information holds its ":".
bool hasPassword(const QUrl& url) { return url.userInfo(QUrl::FullyEncoded).contains(QLatin1Char(':')); }

} // namespace

Keyring::Keyring(std::shared_ptr<plat::KeyringStore> store)
    : m_store(std::move(store))
{
}

std::shared_ptr<Keyring> Keyring::sharedKeyring()
{
    // Made without a store of its own, so it works on the default store.
    static plat::NoDestructor<std::shared_ptr<Keyring>> shared(std::make_shared<Keyring>());
    return *shared;
}

void Keyring::registerHooks()
{
    // The shared keyring is looked up when the hook runs, not at registration. The hook drops the
    // result, so its caller does not learn of a failed update.
    MivItemHooks::setUpdatePasswordForURL([](const QUrl& url) { sharedKeyring()->updatePasswordForURL(url); });
}

std::shared_ptr<plat::KeyringStore> Keyring::store() const
{
    // Asked again on each operation when no store was given, so the default is not cached in the
    // object.
    return m_store ? m_store : plat::KeyringStore::defaultStore();
}

QString Keyring::trimmedPath(const QString& path)
{
    // The size check keeps the root path: "/" stays "/", while "/a/" becomes "/a". Only one slash
    // is cut, so "/a//" becomes "/a/".
    if (path.size() >= 2 && path.endsWith(QLatin1Char('/')))
        return path.left(path.size() - 1);
    return path;
}

QUrl Keyring::URLWithPasswordForURL(const QUrl& url) const
{
    if (url.userName().isEmpty() || hasPassword(url))
        return url;
    const UrlParts parts(url);
    QByteArray password;
    const qint32 status = store()->findInternetPassword(parts.key(), &password);
    // A missing item is an ordinary outcome and is not logged, unlike the failures below.
    if (status == errSecItemNotFound)
        return url;
    if (status != errSecSuccess) {
        logInternetFailure(plat::LogLevel::Info, __func__, "retrieving", parts, status);
        return url;
    }
    logInternet(plat::LogLevel::Info, __func__, "%1: Internet password retrieved from the keyring for \"%2@%3%4\"",
                parts);
    // Passes the path untrimmed: a lookup for "/a/" uses the key path "/a", but the resulting URL
    // is built with "/a/".
    return UrlParameters::URLWithScheme(url.scheme(), parts.user, QString::fromUtf8(password), parts.host, parts.port,
                                        UrlParameters::pathByReplacingPercentEscapes(url));
}

bool Keyring::updatePasswordForURL(const QUrl& url) const
{
    const UrlParts parts(url);
    // An empty password is refused before the store is touched; it does not delete the item, as it
    // does in setPasswordForURL().
    if (parts.user.isEmpty() || parts.password.isEmpty())
        return false;
    const auto keyring = store();
    // Only the status matters here: it decides between adding and modifying, so the old password
    // is not requested.
    const qint32 found = keyring->findInternetPassword(parts.key(), nullptr);
    if (found == errSecItemNotFound)
        return addPasswordForURL(url);
    if (found != errSecSuccess)
        return false;
    if (keyring->modifyInternetPassword(parts.key(), parts.password.toUtf8()) != errSecSuccess)
        return false;
    logInternet(plat::LogLevel::Info, __func__, "%1: Internet password updated in the keyring for \"%2@%3%4\"", parts);
    return true;
}

bool Keyring::addPasswordForURL(const QUrl& url) const
{
    const UrlParts parts(url);
    if (parts.user.isEmpty() || parts.password.isEmpty())
        return false;
    const qint32 status = store()->addInternetPassword(parts.key(), parts.password.toUtf8());
    if (status == errSecSuccess || status == errSecDuplicateItem) {
        logInternet(plat::LogLevel::Info, __func__, "%1: Internet password added to the keyring for \"%2@%3%4\"",
                    parts);
        return true;
    }
    logInternetFailure(plat::LogLevel::Info, __func__, "adding", parts, status);
    return false;
}

bool Keyring::removePasswordForURL(const QUrl& url) const
{
    const UrlParts parts(url);
    if (parts.user.isEmpty())
        return false;
    // One store pointer serves both lookup and deletion, so the two steps cannot end up on
    // different stores.
    const auto keyring = store();
    qint32 status = keyring->findInternetPassword(parts.key(), nullptr);
    if (status == errSecSuccess) {
        logInternet(plat::LogLevel::Info, __func__, "%1: Internet password removed from the keyring for \"%2@%3%4\"",
                    parts);
        status = keyring->deleteInternetPassword(parts.key());
    }
    // The status is the lookup's when that did not succeed, else the deletion's. An item that is
    // already gone counts as removed, so a repeated removal still gives true.
    if (status == errSecSuccess || status == errSecItemNotFound)
        return true;
    logInternetFailure(plat::LogLevel::Info, __func__, "deleting", parts, status);
    return false;
}

bool Keyring::setPasswordForURL(const QUrl& url) const
{
    if (!UrlParameters::passwordByReplacingPercentEscapes(url).isEmpty())
        return addPasswordForURL(url);
    return removePasswordForURL(url);
}

QString Keyring::genericPasswordForService(const QString& service, const QString& account) const
{
    QByteArray password;
    const qint32 status = store()->findGenericPassword({service, account}, &password);
    if (status == errSecSuccess)
        return QString::fromUtf8(password);
    if (status != errSecItemNotFound)
        logGenericFailure(__func__, "retrieving", service, account, status);
    // An empty result does not tell a missing item from a failed lookup; only the latter is
    // logged.
    return QString();
}

bool Keyring::updateGenericPassword(const QString& password, const QString& service, const QString& account) const
{
    const auto keyring = store();
    const plat::KeyringGenericKey key{service, account};
    const qint32 found = keyring->findGenericPassword(key, nullptr);
    // The add step refuses an empty password, so updating a missing item with one gives false.
    if (found == errSecItemNotFound)
        return addGenericPassword(password, service, account);
    if (found != errSecSuccess)
        return false;
    return keyring->modifyGenericPassword(key, password.toUtf8()) == errSecSuccess;
}

bool Keyring::addGenericPassword(const QString& password, const QString& service, const QString& account) const
{
    // The check is on the UTF-8 bytes, the same form that is stored and that
    // genericPasswordForService() decodes.
    const QByteArray bytes = password.toUtf8();
    if (bytes.isEmpty())
        return false;
    const qint32 status = store()->addGenericPassword({service, account}, bytes);
    if (status == errSecSuccess || status == errSecDuplicateItem)
        return true;
    logGenericFailure(__func__, "adding", service, account, status);
    return false;
}

bool Keyring::removeGenericPasswordForService(const QString& service, const QString& account) const
{
    // Deletes without a lookup first, since a missing item is told by the status and counts as
    // success.
    const qint32 status = store()->deleteGenericPassword({service, account});
    if (status == errSecSuccess || status == errSecItemNotFound)
        return true;
    logGenericFailure(__func__, "deleting", service, account, status);
    return false;
}
