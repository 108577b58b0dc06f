/*
 * Stores the account's tokens as one compact JSON object in a single keyring item, so the three
 * values are written and removed together. The keys "access", "refresh" and "account" must match
 * between load and save, or kept tokens read back empty.
 */
#include "app/dropbox/MivDropboxTokenStore.h"

#include "FileData/keyring/Keyring.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace {

const QString kServiceName = QString::fromLatin1(MivDropboxTokenStore::kService);
const QString kAccountName = QString::fromLatin1(MivDropboxTokenStore::kAccount);

} // namespace

MivDropboxTokenStore::MivDropboxTokenStore(std::shared_ptr<Keyring> keyring)
    : m_keyring(keyring ? std::move(keyring) : Keyring::sharedKeyring())
{
}

MivDropboxTokens MivDropboxTokenStore::load() const
{
    const QString secret = m_keyring->genericPasswordForService(kServiceName, kAccountName);
    if (secret.isEmpty())
        return {};
    // Text that is not a JSON object yields an empty object here, and so three empty strings
    // rather than an error.
    const QJsonObject object = QJsonDocument::fromJson(secret.toUtf8()).object();
    return {object.value(QLatin1String("access")).toString(), object.value(QLatin1String("refresh")).toString(),
            object.value(QLatin1String("account")).toString()};
}

bool MivDropboxTokenStore::save(const MivDropboxTokens& tokens) const
{
    // An account id alone counts as empty, so saving {"", "", "id"} removes the item.
    if (tokens.isEmpty())
        return clear();
    const QJsonObject object{{QStringLiteral("access"), tokens.accessToken},
                             {QStringLiteral("refresh"), tokens.refreshToken},
                             {QStringLiteral("account"), tokens.accountId}};
    const QString secret = QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
    return m_keyring->updateGenericPassword(secret, kServiceName, kAccountName);
}

bool MivDropboxTokenStore::clear() const
{
    return m_keyring->removeGenericPasswordForService(kServiceName, kAccountName);
}
