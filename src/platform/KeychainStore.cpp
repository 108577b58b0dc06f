/*
 * Keeps the process's one default keychain store in a slot guarded by a mutex, making it on first
 * request unless one was set before. It also turns status codes into text, with a numbered
 * fallback for codes that have no message.
 */
#include "platform/KeychainStore.h"

#include "platform/KeychainFileStore.h"
#include "platform/KeychainSecretServiceStore.h"
#include "platform/Log.h"
#include "platform/Mutex.h"
#include "platform/NoDestructor.h"
#include "platform/PosixError.h"

namespace plat {

namespace {

Mutex& storeMutex()
{
    static NoDestructor<Mutex> mutex;
    return *mutex;
}

std::shared_ptr<KeychainStore>& storeSlot()
{
    static NoDestructor<std::shared_ptr<KeychainStore>> store;
    return *store;
}

std::shared_ptr<KeychainStore> makeDefaultStore()
{
    if (qEnvironmentVariable("MIVO_KEYCHAIN") == QLatin1String("secret-service")) {
        if (auto store = KeychainSecretServiceStore::create())
            return store;
        MIV_LOG_WARN(QStringLiteral("MIVO_KEYCHAIN asks for the Secret Service, which this build cannot use; "
                                    "passwords go to the file store"));
    }
    return std::make_shared<KeychainFileStore>(KeychainFileStore::defaultFolder());
}

} // namespace

QString KeychainStore::statusMessage(qint32 status)
{
    const QString message = securityStatusMessage(status);
    return message.isEmpty() ? QStringLiteral("Unknown keychain status %1.").arg(status) : message;
}

std::shared_ptr<KeychainStore> KeychainStore::defaultStore()
{
    MutexLock lock(storeMutex());
    // The environment is consulted only when the slot is empty, so later changes to it have no
    // effect on a store already made. Setting a null store empties the slot, and the next call
    // makes a new default.
    if (!storeSlot())
        storeSlot() = makeDefaultStore();
    return storeSlot();
}

void KeychainStore::setDefaultStore(std::shared_ptr<KeychainStore> store)
{
    // Declared before the lock so that it is destroyed after the unlock: if this was the last
    // reference, the old store's destructor runs without the mutex held.
    std::shared_ptr<KeychainStore> previous;
    MutexLock lock(storeMutex());
    previous = std::exchange(storeSlot(), std::move(store));
}

} // namespace plat
