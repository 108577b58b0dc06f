/*
 * Keeps one path for the whole process, created on first use; setter and getter both take its
 * mutex, and the getter returns a copy made under it.
 */
#include "platform/CertificateAuthority.h"

#include "platform/Mutex.h"
#include "platform/NoDestructor.h"

namespace plat {

namespace {

struct Setting
{
    Mutex mutex;
    QString file MIV_GUARDED_BY(mutex);
};

Setting& setting()
{
    static NoDestructor<Setting> instance;
    return *instance;
}

} // namespace

void CertificateAuthority::setFile(const QString& path)
{
    Setting& s = setting();
    MutexLock lock(s.mutex);
    s.file = path;
}

QString CertificateAuthority::file()
{
    Setting& s = setting();
    MutexLock lock(s.mutex);
    return s.file;
}

} // namespace plat
