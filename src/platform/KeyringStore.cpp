/*
 * Chooses, creates and holds the one password store that the process shares. The first request
 * reads MIVO_KEYRING, probes the Secret Service if the variable leaves the choice open, and falls
 * back to the file store. Taking the Secret Service first moves the file store's items into it, so
 * callers never get the store before that attempt is over. The chosen store sits in a slot guarded
 * by a mutex, which stays locked during the whole selection.
 */
#include "platform/KeyringStore.h"

#include "platform/KeyringFileStore.h"
#include "platform/KeyringSecretServiceStore.h"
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

// Callers must hold storeMutex for as long as they use the returned reference.
std::shared_ptr<KeyringStore>& storeSlot()
{
    static NoDestructor<std::shared_ptr<KeyringStore>> store;
    return *store;
}

// Moves what the file store holds into the Secret Service, so the
// passwords kept before stay at hand and no longer lie beside their key.
// An item the service already has keeps the service's password. Items that
// did not move stay in the file, for the next start.
void moveFileStoreItems(KeyringFileStore& files, KeyringStore& target)
{
    std::vector<KeyringRecord> records;
    if (files.allItems(&records) != osstatus::errSecSuccess || records.empty())
        return;
    std::vector<KeyringRecord> moved;
    for (const KeyringRecord& record : records) {
        qint32 status = osstatus::errSecSuccess;
        if (record.kind == KeyringRecord::Kind::Internet) {
            const KeyringInternetKey key{QString::fromUtf8(record.serverOrService), QString::fromUtf8(record.account),
                                         QString::fromUtf8(record.path), record.port, record.protocol};
            status = target.addInternetPassword(key, record.secret);
        } else {
            const KeyringGenericKey key{QString::fromUtf8(record.serverOrService), QString::fromUtf8(record.account)};
            status = target.addGenericPassword(key, record.secret);
        }
        // A duplicate counts as moved, so its file copy goes too. This also lets a later start
        // finish after a failed removal: the items are then duplicates and are removed again. With
        // three records, one added, one duplicate and one refused, the log says 2 of 3 and the
        // third stays in the file.
        if (status == osstatus::errSecSuccess || status == osstatus::errSecDuplicateItem)
            moved.push_back(record);
    }
    const qint32 removed = moved.empty() ? osstatus::errSecSuccess : files.removeItems(moved);
    MIV_LOG_INFO(QStringLiteral("Keyring: %1 of %2 passwords moved from '%3' to the Secret Service%4")
                     .arg(moved.size())
                     .arg(records.size())
                     .arg(files.location(), removed == osstatus::errSecSuccess
                                                ? QString()
                                                : QStringLiteral(" (the file store keeps its copies)")));
    for (KeyringRecord& record : records)
        KeyringFileFormat::wipe(record.secret);
    // These are separate QByteArray objects from those in records, so both lists are wiped.
    for (KeyringRecord& record : moved)
        KeyringFileFormat::wipe(record.secret);
}

std::shared_ptr<KeyringStore> secretServiceStore()
{
    auto store = KeyringSecretServiceStore::create();
    if (!store)
        return nullptr;
    KeyringFileStore files(KeyringFileStore::defaultFolder());
    moveFileStoreItems(files, *store);
    return store;
}

// Runs with storeMutex held, so nothing called from here may ask for the default store.
std::shared_ptr<KeyringStore> makeDefaultStore()
{
    const QString asked = qEnvironmentVariable("MIVO_KEYRING");
    // An explicit request skips the answers() probe; only a null store leads to the file store
    // here. An unset or unrecognised value takes the probing branch below.
    if (asked == QLatin1String("secret-service")) {
        if (auto store = secretServiceStore())
            return store;
        MIV_LOG_WARN(QStringLiteral("MIVO_KEYRING asks for the Secret Service, which this build cannot use; "
                                    "passwords go to the file store"));
    } else if (asked != QLatin1String("file") && KeyringSecretServiceStore::isAvailable()
               && KeyringSecretServiceStore::answers()) {
        if (auto store = secretServiceStore()) {
            MIV_LOG_INFO(QStringLiteral("Keyring: passwords are kept by the Secret Service"));
            return store;
        }
    }
    auto files = std::make_shared<KeyringFileStore>(KeyringFileStore::defaultFolder());
    MIV_LOG_INFO(QStringLiteral("Keyring: passwords are kept in '%1', protected by its file permissions only")
                     .arg(files->location()));
    return files;
}

} // namespace

QString KeyringStore::statusMessage(qint32 status)
{
    const QString message = securityStatusMessage(status);
    return message.isEmpty() ? QStringLiteral("Unknown keyring status %1.").arg(status) : message;
}

std::shared_ptr<KeyringStore> KeyringStore::defaultStore()
{
    // Held across creation, so simultaneous first callers get the same store and the move runs
    // once.
    MutexLock lock(storeMutex());
    if (!storeSlot())
        storeSlot() = makeDefaultStore();
    return storeSlot();
}

void KeyringStore::setDefaultStore(std::shared_ptr<KeyringStore> store)
{
    // Declared before the lock, so it is destroyed after the unlock: if this was the last
    // reference, the old store's destructor runs outside the mutex.
    std::shared_ptr<KeyringStore> previous;
    MutexLock lock(storeMutex());
    previous = std::exchange(storeSlot(), std::move(store));
}

} // namespace plat
