/*
 * Keeps passwords under a service and account name in the keyring store. Each operation makes one
 * store call and turns its status into a string or a bool; only an update of a missing item goes
 * on to a second call, through addGenericPassword. Text crosses into the store as UTF-8 and is
 * decoded the same way on reading.
 */
#include "FileData/keyring/MivGenericPasswordKeyringService.h"

#include "platform/KeyringStore.h"
#include "platform/Log.h"
#include "platform/PosixError.h"

namespace {

using plat::osstatus::errSecItemNotFound;
using plat::osstatus::errSecSuccess;

// The password is not among the parameters, so callers have no way to put it into the message.
void logFailure(const char* function, const char* what, const QString& service, const QString& account, qint32 status)
{
    MIV_LOG_DEBUG(QStringLiteral("%1: Failed %2 generic password for \"%3\" @ \"%4\" (error %5: \"%6\")")
                      .arg(QString::fromLatin1(function), QString::fromLatin1(what), service, account)
                      .arg(status)
                      .arg(plat::KeyringStore::statusMessage(status)));
}

} // namespace

MivGenericPasswordKeyringService::MivGenericPasswordKeyringService(std::shared_ptr<plat::KeyringStore> store)
    : m_store(std::move(store))
{
}

std::shared_ptr<plat::KeyringStore> MivGenericPasswordKeyringService::store() const
{
    // The default store is asked for on each call and not kept in m_store, which stays null.
    return m_store ? m_store : plat::KeyringStore::defaultStore();
}

QString MivGenericPasswordKeyringService::genericPasswordForService(const QString& service,
                                                                    const QString& account) const
{
    QByteArray password;
    const qint32 status = store()->findGenericPassword({service, account}, &password);
    if (status == errSecSuccess)
        return QString::fromUtf8(password);
    // An absent item is logged here like any other failure, and both give a null string.
    logFailure(__func__, "retrieving", service, account, status);
    return QString();
}

bool MivGenericPasswordKeyringService::updateGenericPassword(const QString& password, const QString& service,
                                                             const QString& account) const
{
    // Modify goes first so that an existing item gets the new password; adding first would end at
    // the duplicate status, which counts as success.
    const qint32 status = store()->modifyGenericPassword({service, account}, password.toUtf8());
    // With no item to modify, the add decides the result: an empty password then ends in false.
    if (status == errSecItemNotFound)
        return addGenericPassword(password, service, account);
    return status == errSecSuccess;
}

bool MivGenericPasswordKeyringService::addGenericPassword(const QString& password, const QString& service,
                                                          const QString& account) const
{
    const QByteArray bytes = password.toUtf8();
    // Checked before the store is reached, so an empty password creates no item.
    if (bytes.isEmpty())
        return false;
    const qint32 status = store()->addGenericPassword({service, account}, bytes);
    // A duplicate counts as success because an item for this service and account exists, though no
    // modify follows here.
    if (status == errSecSuccess || status == plat::osstatus::errSecDuplicateItem)
        return true;
    logFailure(__func__, "adding", service, account, status);
    return false;
}

bool MivGenericPasswordKeyringService::removeGenericPasswordForService(const QString& service,
                                                                       const QString& account) const
{
    const qint32 status = store()->deleteGenericPassword({service, account});
    // The wanted end state is that no item exists, so a missing one is success too.
    if (status == errSecSuccess || status == errSecItemNotFound)
        return true;
    logFailure(__func__, "deleting", service, account, status);
    return false;
}
