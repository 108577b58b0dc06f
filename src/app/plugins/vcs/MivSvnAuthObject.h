#pragma once

#include "app/plugins/svn/IAuthData.h"

// The credentials a client asks for. A worker fills it through a prompt
// while it waits, so one thread touches it at a time.
class MivSvnAuthObject : public IAuthData
{
public:
    QString user() const override { return m_user; }
    void setUser(const QString& user) override { m_user = user; }
    QString password() const override { return m_password; }
    void setPassword(const QString& password) override { m_password = password; }
    QString realm() const override { return m_realm; }
    void setRealm(const QString& realm) override { m_realm = realm; }
    bool rememberPassword() const override { return m_remember; }
    void setRememberPassword(bool remember) override { m_remember = remember; }

private:
    QString m_user;
    QString m_password;
    QString m_realm;
    bool m_remember = false;
};
