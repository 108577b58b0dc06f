#pragma once

#include <QString>
#include <QUrl>
#include <QVariant>
#include <QVariantMap>

#include <memory>

namespace plat {
class KeyringStore;
}

// The URL operations over item-dictionary queries: server, account, trimmed
// path and, when the URL has one, port; no protocol (it matches any).
// Kept beside Keyring, which every caller uses; nothing calls this one.
// A URL without a port is looked up as port 0: the store keys items by
// port.
class MivURLPasswordKeyringService
{
public:
    explicit MivURLPasswordKeyringService(std::shared_ptr<plat::KeyringStore> store = nullptr);

    QUrl URLWithPasswordForURL(const QUrl& url) const;
    bool updatePasswordForURL(const QUrl& url) const;
    bool addPasswordForURL(const QUrl& url) const;
    bool removePasswordForURL(const QUrl& url) const;
    bool setPasswordForURL(const QUrl& url) const;
    static QString trimmedPath(const QString& path);

    // The query of a URL; keys whose value is nil are left out.
    static QVariantMap queryParams(const QUrl& url);
    static void safePutValue(const QVariant& value, const QString& key, QVariantMap& to);
    void logKeyringPath() const;

private:
    std::shared_ptr<plat::KeyringStore> store() const;

    std::shared_ptr<plat::KeyringStore> m_store;
};
