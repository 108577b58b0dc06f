/*
 * Declares the service that reads, updates, adds and removes passwords by service and account
 * name, working on a store handed in or on the process's default one.
 */
#pragma once

#include <QString>

#include <memory>

namespace plat {
class KeyringStore;
}

// The generic operations over item-dictionary queries; kept beside
// Keyring, which every caller uses.
class MivGenericPasswordKeyringService
{
public:
    explicit MivGenericPasswordKeyringService(std::shared_ptr<plat::KeyringStore> store = nullptr);

    QString genericPasswordForService(const QString& service, const QString& account) const;
    bool updateGenericPassword(const QString& password, const QString& service, const QString& account) const;
    bool addGenericPassword(const QString& password, const QString& service, const QString& account) const;
    bool removeGenericPasswordForService(const QString& service, const QString& account) const;

private:
    std::shared_ptr<plat::KeyringStore> store() const;

    // Null when none was handed in; go through store(), which then supplies the default.
    std::shared_ptr<plat::KeyringStore> m_store;
};
