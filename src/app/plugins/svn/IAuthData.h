#pragma once

#include <QString>

#include <memory>

// The credentials an auth delegate fills when a client asks for them.
class IAuthData
{
public:
    virtual ~IAuthData() = default;

    virtual QString user() const = 0;
    virtual void setUser(const QString& user) = 0;
    virtual QString password() const = 0;
    virtual void setPassword(const QString& password) = 0;
    virtual QString realm() const = 0;
    virtual void setRealm(const QString& realm) = 0;
    virtual bool rememberPassword() const = 0;
    virtual void setRememberPassword(bool remember) = 0;
};

using IAuthDataPtr = std::shared_ptr<IAuthData>;
