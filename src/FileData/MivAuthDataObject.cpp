/*
 * Implements the credentials record shared between a log-in and its prompt, and picks the line
 * shown after a refusal. Getters return copies made under the record's one mutex, so a value in
 * the caller's hands doesn't change with a later set. Each setter locks for its own field only, so
 * two set calls in a row are two separate steps to other threads.
 */
#include "FileData/MivAuthDataObject.h"

#include <QCoreApplication>

QString MivAuthDataObject::messageAfterRefusal(bool answeredBefore, const QString& triedPassword)
{
    // Either sign of an earlier try is enough: an answered prompt with an empty password still
    // gets the line, and only an unanswered, passwordless first try gets a null string.
    if (!answeredBefore && triedPassword.isEmpty())
        return QString();
    return QCoreApplication::translate("MivAuthDataObject", "The server refused the user name or password.");
}

QString MivAuthDataObject::messageAfterRefusedPassphrase(const QString& triedPassphrase)
{
    if (triedPassphrase.isEmpty())
        return QString();
    return QCoreApplication::translate("MivAuthDataObject", "The passphrase did not unlock the key.");
}

MivAuthDataObject::Credentials MivAuthDataObject::credentials() const
{
    // The copy is finished before the lock is released, so user and password come from the same
    // moment, which separate getter calls can't promise.
    plat::MutexLock lock(m_mutex);
    return m_credentials;
}

QString MivAuthDataObject::realm() const
{
    plat::MutexLock lock(m_mutex);
    return m_credentials.realm;
}

void MivAuthDataObject::setRealm(const QString& realm)
{
    plat::MutexLock lock(m_mutex);
    m_credentials.realm = realm;
}

QString MivAuthDataObject::user() const
{
    plat::MutexLock lock(m_mutex);
    return m_credentials.user;
}

void MivAuthDataObject::setUser(const QString& user)
{
    plat::MutexLock lock(m_mutex);
    m_credentials.user = user;
}

QString MivAuthDataObject::password() const
{
    plat::MutexLock lock(m_mutex);
    return m_credentials.password;
}

void MivAuthDataObject::setPassword(const QString& password)
{
    plat::MutexLock lock(m_mutex);
    m_credentials.password = password;
}

bool MivAuthDataObject::rememberPassword() const
{
    plat::MutexLock lock(m_mutex);
    return m_credentials.rememberPassword;
}

void MivAuthDataObject::setRememberPassword(bool rememberPassword)
{
    plat::MutexLock lock(m_mutex);
    m_credentials.rememberPassword = rememberPassword;
}

QString MivAuthDataObject::message() const
{
    plat::MutexLock lock(m_mutex);
    return m_credentials.message;
}

void MivAuthDataObject::setMessage(const QString& message)
{
    plat::MutexLock lock(m_mutex);
    m_credentials.message = message;
}
