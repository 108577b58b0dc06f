#pragma once

#include <QString>
#include <QUrl>

#include <memory>

namespace plat {
class KeyringStore;
}

// The password store every caller uses: internet passwords addressed by a
// connection URL (server, account, trimmed path, port, protocol code) and
// generic passwords by service and account, over the user's keyring store
// (plat::KeyringStore). Absence is no error; every other failure is logged
// (never with a password) and answered false, nil or the unchanged URL.
// Thread-safe, no state of its own: every call goes to the store.
class Keyring
{
public:
    // Without a store, each call uses the process's default store.
    explicit Keyring(std::shared_ptr<plat::KeyringStore> store = nullptr);

    static std::shared_ptr<Keyring> sharedKeyring();
    // Plugs the shared keyring into the item hooks, so connecting keeps a
    // password the user asked to remember.
    static void registerHooks();

    // The URL with the stored password filled in; unchanged without a user,
    // with a password already there (an empty one too) or when none is kept.
    QUrl URLWithPasswordForURL(const QUrl& url) const;
    // Stores the URL's password over an existing item's, or adds one.
    bool updatePasswordForURL(const QUrl& url) const;
    // true also when an item exists already: that item keeps its password.
    bool addPasswordForURL(const QUrl& url) const;
    // true when deleted or when there was none.
    bool removePasswordForURL(const QUrl& url) const;
    // Adds with a password, removes without one.
    bool setPasswordForURL(const QUrl& url) const;
    // Without one trailing "/" when at least two characters long.
    static QString trimmedPath(const QString& path);

    QString genericPasswordForService(const QString& service, const QString& account) const;
    bool updateGenericPassword(const QString& password, const QString& service, const QString& account) const;
    // false for an empty password: nothing is stored.
    bool addGenericPassword(const QString& password, const QString& service, const QString& account) const;
    bool removeGenericPasswordForService(const QString& service, const QString& account) const;

private:
    std::shared_ptr<plat::KeyringStore> store() const;

    std::shared_ptr<plat::KeyringStore> m_store;
};
