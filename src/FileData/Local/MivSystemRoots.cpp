/*
 * Keeps one set of roots for the process behind a mutex and hands out copies.
 */
#include "FileData/Local/MivSystemRoots.h"
#include "platform/Mutex.h"

namespace {

plat::Mutex& rootsMutex()
{
    // Built on first use, so it is ready for static initialisers too.
    static plat::Mutex mutex;
    return mutex;
}

MivSystemRoots& storedRoots() MIV_REQUIRES(rootsMutex())
{
    static MivSystemRoots roots;
    return roots;
}

} // namespace

MivSystemRoots MivSystemRoots::current()
{
    plat::MutexLock lock(rootsMutex());
    return storedRoots();
}

void MivSystemRoots::setCurrent(const MivSystemRoots& roots)
{
    plat::MutexLock lock(rootsMutex());
    storedRoots() = roots;
}
