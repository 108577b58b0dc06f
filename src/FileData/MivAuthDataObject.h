#pragma once

#include "platform/Mutex.h"

#include <QString>

#include <memory>

// The credentials record that travels between a remote back-end that needs a
// log-in and the application's credentials dialog: the realm it is asked for
// (a server URL without user and password), the user, the password and
// whether the user wants the password kept. The dialog fills it on the main
// thread while the asking thread waits, so each field is read and written
// under the record's lock.
class MivAuthDataObject
{
public:
    MivAuthDataObject() = default;

    // The record as one consistent copy, for a reader of several fields
    // (a user and the password given with it).
    struct Credentials
    {
        QString realm;
        QString user;
        QString password;
        bool rememberPassword = false;
        // Why the prompt asks (again): a line shown above the fields;
        // empty when nothing was refused.
        QString message;
    };
    Credentials credentials() const;

    // The line of a prompt that follows a refused log-in: the server turned
    // credentials down when the user had answered a prompt before or a
    // password was tried (the URL's, the keyring's); a log-in without one
    // asks with no line.
    static QString messageAfterRefusal(bool answeredBefore, const QString& triedPassword);
    // The line of a key's passphrase prompt after a passphrase (the user's
    // or the keyring's) did not unlock the key; empty when none was tried.
    static QString messageAfterRefusedPassphrase(const QString& triedPassphrase);

    QString realm() const;
    void setRealm(const QString& realm);
    QString user() const;
    void setUser(const QString& user);
    QString password() const;
    void setPassword(const QString& password);
    bool rememberPassword() const;
    void setRememberPassword(bool rememberPassword);
    QString message() const;
    void setMessage(const QString& message);

private:
    mutable plat::Mutex m_mutex;
    Credentials m_credentials MIV_GUARDED_BY(m_mutex);
};

using MivAuthDataObjectPtr = std::shared_ptr<MivAuthDataObject>;
