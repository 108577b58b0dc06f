/*
 * Declares lookup, update, add and removal of a password named by a service and an account, over a
 * KeychainStore held by shared pointer. The operations are const because they leave the object's
 * own members unchanged, not because the stored items stay the same.
 */
#pragma once

#include <QString>

#include <memory>

namespace plat {
// A forward declaration is enough, as shared_ptr can hold an incomplete type.
class KeychainStore;
}

// The generic operations over item-dictionary queries; kept beside
// Keychain, which every caller uses.
class MivGenericPasswordKeychainService
{
public:
    explicit MivGenericPasswordKeychainService(std::shared_ptr<plat::KeychainStore> store = nullptr);

    QString genericPasswordForService(const QString& service, const QString& account) const;
    bool updateGenericPassword(const QString& password, const QString& service, const QString& account) const;
    bool addGenericPassword(const QString& password, const QString& service, const QString& account) const;
    bool removeGenericPasswordForService(const QString& service, const QString& account) const;

private:
    std::shared_ptr<plat::KeychainStore> store() const;

    std::shared_ptr<plat::KeychainStore> m_store;
};
