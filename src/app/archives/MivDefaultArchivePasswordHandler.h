/*
 * Keeps one password behind a mutex and returns it for every question, whatever the question
 * holds, so one thread may set it while another asks.
 */
#pragma once

#include "app/archives/IMivArchivePasswordDelegate.h"
#include "platform/Mutex.h"

// Answers one fixed password.
class MivDefaultArchivePasswordHandler : public IMivArchivePasswordDelegate
{
public:
    QString password(const Question&) override
    {
        plat::MutexLock lock(m_lock);
        return m_password;
    }
    void setPassword(const QString& password)
    {
        plat::MutexLock lock(m_lock);
        m_password = password;
    }

private:
    plat::Mutex m_lock;
    QString m_password MIV_GUARDED_BY(m_lock);
};
