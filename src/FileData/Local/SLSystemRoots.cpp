/*
 * Holds one process-wide set of roots behind a mutex; current returns a copy, so a later
 * setCurrent does not alter what a caller already has.
 */
#include "FileData/Local/SLSystemRoots.h"
#include "platform/Mutex.h"

namespace {

plat::Mutex& rootsMutex()
{
    static plat::Mutex mutex;
    return mutex;
}

SLSystemRoots& storedRoots() MIV_REQUIRES(rootsMutex())
{
    static SLSystemRoots roots;
    return roots;
}

} // namespace

SLSystemRoots SLSystemRoots::current()
{
    plat::MutexLock lock(rootsMutex());
    return storedRoots();
}

void SLSystemRoots::setCurrent(const SLSystemRoots& roots)
{
    plat::MutexLock lock(rootsMutex());
    storedRoots() = roots;
}
