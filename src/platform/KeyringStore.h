#pragma once

#include <QByteArray>
#include <QString>

#include <memory>

namespace plat {

// The attributes that address an internet password. Texts are compared as
// UTF-8 bytes, exactly (no case folding): the caller trims the path.
struct KeyringInternetKey
{
    QString server;
    QString account;
    QString path;
    quint16 port = 0;     // 0: the URL had none
    quint32 protocol = 0; // four-character code; 0 on a search matches any protocol
};

struct KeyringGenericKey
{
    QString service;
    QString account;
};

// The user's password store: internet passwords by server, account, path,
// port and protocol; generic passwords by service and account. Every call
// goes to the backing store (no cache), so a change made by another process
// is seen on the next call. Answers are the platform's keyring statuses
// (osstatus::errSecSuccess, errSecItemNotFound, errSecDuplicateItem, ...),
// which the callers log and branch on; passwords are bytes and never appear
// in a status text or a log line of a store.
//
// Thread-safe: a store may be called from any thread at once.
class KeyringStore
{
public:
    virtual ~KeyringStore() = default;

    // Searches ignore the protocol when the key's protocol is 0; a found
    // item's secret goes to *password when given.
    virtual qint32 findInternetPassword(const KeyringInternetKey& key, QByteArray* password) = 0;
    // errSecDuplicateItem when an item with exactly these attributes exists;
    // it keeps its password.
    virtual qint32 addInternetPassword(const KeyringInternetKey& key, const QByteArray& password) = 0;
    // Replaces the secret of the first item the search finds.
    virtual qint32 modifyInternetPassword(const KeyringInternetKey& key, const QByteArray& password) = 0;
    // Deletes the first item the search finds.
    virtual qint32 deleteInternetPassword(const KeyringInternetKey& key) = 0;

    virtual qint32 findGenericPassword(const KeyringGenericKey& key, QByteArray* password) = 0;
    virtual qint32 addGenericPassword(const KeyringGenericKey& key, const QByteArray& password) = 0;
    virtual qint32 modifyGenericPassword(const KeyringGenericKey& key, const QByteArray& password) = 0;
    virtual qint32 deleteGenericPassword(const KeyringGenericKey& key) = 0;

    // Where the items live, for the log ("Default keyring path"); empty
    // when the store cannot be had.
    virtual QString location() const = 0;

    // The text of a status for the log; never holds a secret.
    static QString statusMessage(qint32 status);

    // The process's store, made on first use: the desktop's Secret Service
    // when one answers on the session bus, else the file store under
    // $XDG_DATA_HOME/mivo-keyring, whose key lies beside its items (it
    // protects by file permissions only). MIVO_KEYRING "file" or
    // "secret-service" decides instead. When the Secret Service is taken,
    // what the file store holds moves into it.
    static std::shared_ptr<KeyringStore> defaultStore();
    // Test seam: replaces the process's store (null: made afresh on next use).
    static void setDefaultStore(std::shared_ptr<KeyringStore> store);
};

// The four-character code as a number: big-endian bytes, so "ftp " is
// 0x66747020.
constexpr quint32 keyringFourCharCode(const char (&code)[5])
{
    return (quint32(quint8(code[0])) << 24) | (quint32(quint8(code[1])) << 16) | (quint32(quint8(code[2])) << 8)
           | quint32(quint8(code[3]));
}

} // namespace plat
