/*
 * Turns the client's status records and error texts into badge kinds, file selections and
 * plat::Error values. Status queries first pass isPathManaged, which is false without a client;
 * the records are then reduced to one kind by reduceStatus or filtered by lists of kinds. Commands
 * pass the client's answer to failed, where a null text means success and any other text, even an
 * empty one, becomes a logged error. The provider slot is shared by the whole process behind its
 * own mutex, while the client belongs to the instance and has no lock.
 */
#include "app/plugins/MivSvnDataManager.h"

#include "FileData/MivIconDescriptor.h"
#include "app/plugins/svn/ISvnClientFactory.h"
#include "app/plugins/svn/MivSvnClientRegistry.h"
#include "app/plugins/svn/MivSvnStatusKind.h"
#include "app/settings/MivContext.h"
#include "platform/Log.h"
#include "platform/Mutex.h"

#include <QCoreApplication>

#include <syslog.h>

namespace {

struct ProviderSlot
{
    plat::Mutex lock;
    std::function<QStringList()> provider MIV_GUARDED_BY(lock);
};

ProviderSlot& providerSlot()
{
    static ProviderSlot slot;
    return slot;
}

QVariant storedValue(const QString& key) { return MivContext::context()->dict().value(key); }

// A missing key and a value that does not convert to an integer both give the fallback. A stored
// string "12" reads as 12, while "abc" gives absent.
qint64 storedInteger(const char* key, qint64 absent)
{
    const QVariant value = storedValue(QLatin1String(key));
    bool ok = false;
    const qint64 number = value.toLongLong(&ok);
    return value.isValid() && ok ? number : absent;
}

} // namespace

QStringList MivSvnDataManager::availablePlugins()
{
    std::function<QStringList()> current;
    {
        ProviderSlot& slot = providerSlot();
        plat::MutexLock guard(slot.lock);
        // The function is copied so that it runs after the lock is released; a provider that
        // itself calls setAvailablePluginsProvider would otherwise block on the mutex.
        current = slot.provider;
    }
    return current ? current() : MivSvnClientRegistry::shared().availablePlugins();
}

void MivSvnDataManager::setAvailablePluginsProvider(std::function<QStringList()> newProvider)
{
    ProviderSlot& slot = providerSlot();
    plat::MutexLock guard(slot.lock);
    slot.provider = std::move(newProvider);
}

QString MivSvnDataManager::statusImageName(int kind)
{
    using namespace MivSvnStatusKind;
    switch (kind) {
    case None:
    case Unversioned:
    case Missing:
    case Obstructed:
        return QStringLiteral("UnversionedIcon.png");
    case Normal:
        return QStringLiteral("NormalIcon.png");
    case Added:
        return QStringLiteral("AddedIcon.png");
    case Deleted:
        return QStringLiteral("DeletedIcon.png");
    case Modified:
        return QStringLiteral("ModifiedIcon.png");
    case Conflicted:
        return QStringLiteral("ConflictIcon.png");
    case Ignored:
        return QStringLiteral("IgnoredIcon.png");
    case External:
        return QStringLiteral("ReadOnlyIcon.png");
    case Locked:
        return QStringLiteral("LockedIcon.png");
    // Kinds without a picture of their own share this one, so a number unknown here still yields a
    // badge.
    default:
        return QStringLiteral("ResIcon.png");
    }
}

MivIconDescriptorPtr MivSvnDataManager::statusImage(int kind)
{
    auto icon = std::make_shared<MivIconDescriptor>();
    QString name = statusImageName(kind);
    // Cuts ".png", so "ModifiedIcon.png" becomes "ModifiedIcon". Each name in statusImageName must
    // therefore end in a dot and three letters.
    name.chop(4); // resources are named without their extension
    icon->setResourceName(name);
    return icon;
}

MivSvnDataManager::MivSvnDataManager()
    : m_registry(&MivSvnClientRegistry::shared())
{
    // The setting is read only here; a later change reaches this manager only through another
    // loadPluginBundle call.
    loadPluginBundle(MivContext::context()->svnVersion());
}

MivSvnDataManager::MivSvnDataManager(const MivSvnClientRegistry& registry, const QString& description)
    : m_registry(&registry)
{
    loadPluginBundle(description);
}

void MivSvnDataManager::loadPluginBundle(const QString& description)
{
    // Only a null description is turned away here. An empty one goes on to the search and has to
    // match a factory's description like any other.
    if (description.isNull())
        return;
    // Asking again for the current description keeps the existing client, including one put in
    // place by setSvnClient, instead of creating a new one.
    if (m_currentFactory && m_currentFactory->clientDescription() == description)
        return;
    // Every match in turn, so of equal descriptions the last one found serves.
    for (const MivSvnClientRegistry::Entry& entry : m_registry->entries()) {
        if (entry.factory->clientDescription() != description)
            continue;
        m_currentFactory = entry.factory;
        m_currentBundle = entry.path;
        m_svnClient = entry.factory->createClient();
    }
}

bool MivSvnDataManager::isPathManaged(const QString& path) const { return m_svnClient && m_svnClient->isManaged(path); }

void MivSvnDataManager::logStatusError(const QString& error)
{
    // E155036: a working copy of an older format, which says nothing about the path.
    if (error.contains(QLatin1String("E155036")))
        MIV_LOG_DEBUG(QStringLiteral("DEBUG: %1").arg(error));
    else
        MIV_LOG_WARN(QStringLiteral("WARN: %1").arg(error));
}

// The order of the records matters: the first must be the path's own, since it can decide the
// result alone, while the others only tell what lies below it. For example, Normal followed by
// Added gives Modified, but Added followed by Modified gives Added.
int MivSvnDataManager::reduceStatus(const QList<ISvnStatusPtr>& records)
{
    using namespace MivSvnStatusKind;
    if (records.isEmpty())
        return Normal;
    // A lone record gives its kind unchanged, so kinds such as Ignored or Locked reach the badge
    // only by this way or through an unmanaged first record.
    if (records.size() == 1)
        return records.first()->textStatus();
    if (records.first()->treeConflict())
        return Conflicted;
    for (qsizetype i = 0; i < records.size(); ++i) {
        const ISvnStatus& record = *records[i];
        const int kind = record.textStatus();
        // An unmanaged, added or deleted item shows its own state whatever its contents are, so
        // this test comes before the general one, which would turn Added into Modified.
        if (i == 0) {
            if (!record.isManaged())
                return kind;
            if (kind == Added || kind == Deleted)
                return kind;
        }
        // From here on a change at any level counts as a modification of the whole. The first
        // record that decides ends the scan.
        if (kind == Added || kind == Deleted || kind == Modified)
            return Modified;
        if (kind == Conflicted)
            return Conflicted;
    }
    return Normal;
}

int MivSvnDataManager::textStatus(const QString& path) const
{
    if (!isPathManaged(path))
        return MivSvnStatusKind::NoStatus;
    QList<ISvnStatusPtr> records;
    const QString error = m_svnClient->status(path, MivContext::context()->svnStatusRecursive(), false, records);
    // The client reports success as a null string, so the test is isNull and not isEmpty; a
    // failure without text must not pass for success.
    if (!error.isNull()) {
        logStatusError(error);
        return MivSvnStatusKind::NoStatus;
    }
    return reduceStatus(records);
}

QHash<QString, int> MivSvnDataManager::textStatusesInFolder(const QString& folder) const
{
    if (!isPathManaged(folder))
        return {};
    QString base = folder;
    // Trailing slashes would shift the prefix computed below. The size test keeps "/" itself from
    // being cut to an empty path.
    while (base.size() > 1 && base.endsWith(QLatin1Char('/')))
        base.chop(1);
    // One run over the whole tree answers every member: a member's records
    // are those under it, cut to its direct members unless status recurses.
    const bool recursive = MivContext::context()->svnStatusRecursive();
    QList<ISvnStatusPtr> records;
    const QString error = m_svnClient->status(base, true, false, records);
    if (!error.isNull()) {
        logStatusError(error);
        return {};
    }
    // Length of the folder's path with its slash: 4 for "/wc", so "/wc/a/b.txt" leaves "a/b.txt"
    // and belongs to member "a". The root already ends in its slash, hence 1.
    const qsizetype prefix = base == QLatin1String("/") ? 1 : base.size() + 1;
    QHash<QString, QList<ISvnStatusPtr>> byMember;
    QStringList order;
    for (const ISvnStatusPtr& record : records) {
        const QString path = record->path();
        if (path.size() <= prefix)
            continue; // the folder's own record
        const QString relative = path.mid(prefix);
        const qsizetype slash = relative.indexOf(QLatin1Char('/'));
        const QString name = slash < 0 ? relative : relative.left(slash);
        // Without recursion a member sees only its direct children. For member "a", "a/b.txt" has
        // one slash and stays, while "a/b/c.txt" has a second one and is dropped.
        if (!recursive && slash >= 0 && relative.indexOf(QLatin1Char('/'), slash + 1) >= 0)
            continue;
        auto& list = byMember[name];
        // An empty list means that operator[] has just created it, so each name enters order once.
        if (list.isEmpty())
            order.append(name);
        // No slash means the record is the member's own. It goes to the front whatever order the
        // client reported, because reduceStatus expects it there.
        if (slash < 0)
            list.prepend(record);
        else
            list.append(record);
    }
    QHash<QString, int> result;
    for (const QString& name : order) {
        const QList<ISvnStatusPtr>& list = byMember[name];
        // Without its own record a member is left to textStatus.
        if (list.first()->path().size() - prefix == name.size())
            result.insert(name, reduceStatus(list));
    }
    return result;
}

QList<ISvnStatusPtr> MivSvnDataManager::filesWithStatuses(const QList<int>& textKinds, const QList<int>& propKinds,
                                                          const QString& path, plat::Error* error) const
{
    if (!isPathManaged(path))
        return {};
    QList<ISvnStatusPtr> records;
    const QString text = m_svnClient->status(path, true, false, records);
    if (!text.isNull()) {
        // The error is written only on this path. An unmanaged path and a successful run leave it
        // untouched, so the caller should pass in a clear one to tell an empty result from a
        // failure.
        plat::Error::assign(error, makeError(text));
        return {};
    }
    QList<ISvnStatusPtr> result;
    for (const ISvnStatusPtr& record : records) {
        // One matching kind is enough: a file with unchanged text is still picked when its
        // property kind is listed.
        if (textKinds.contains(record->textStatus()) || propKinds.contains(record->propStatus()))
            result.append(record);
    }
    return result;
}

std::optional<QList<ISvnStatusPtr>> MivSvnDataManager::selectFiles(const QList<int>& textKinds,
                                                                   const QList<int>& propKinds, const QString& path,
                                                                   plat::Error* error) const
{
    if (!isPathManaged(path))
        return std::nullopt;
    // A failed query comes back as an empty list inside the optional, not as nullopt, so callers
    // must look at the error as well.
    return filesWithStatuses(textKinds, propKinds, path, error);
}

std::optional<QList<ISvnStatusPtr>> MivSvnDataManager::selectFilesToAddInPath(const QString& path,
                                                                              plat::Error* error) const
{
    // With no property kinds listed, the text kind alone decides.
    return selectFiles({0, 1, 2}, {}, path, error);
}

std::optional<QList<ISvnStatusPtr>> MivSvnDataManager::selectFilesToLockPath(const QString& path,
                                                                             plat::Error* error) const
{
    return selectFiles({3}, {3}, path, error);
}

std::optional<QList<ISvnStatusPtr>> MivSvnDataManager::selectFilesToCommitPath(const QString& path,
                                                                               plat::Error* error) const
{
    return selectFiles({8, 4, 6, 7, 10}, {8, 10}, path, error);
}

std::optional<QList<ISvnStatusPtr>> MivSvnDataManager::selectFilesToRevertPath(const QString& path,
                                                                               plat::Error* error) const
{
    // The same kinds as for a commit plus 5, so whatever can be committed can also be reverted.
    return selectFiles({8, 4, 6, 7, 5, 10}, {8, 10}, path, error);
}

plat::Error MivSvnDataManager::makeError(const QString& text)
{
    // An error needs something to show, so an empty text is replaced by a general, translatable
    // message.
    const QString description =
        text.isEmpty() ? QCoreApplication::translate("MivSvnDataManager", "SVN operation failed") : text;
    return plat::Error(QString::fromLatin1(kErrorDomain), kErrorCode, description);
}

// Shared end of the commands: a null text gives a null error and logs nothing, anything else is
// logged under the operation's name and returned as an error.
plat::Error MivSvnDataManager::failed(const char* operation, const QString& text) const
{
    if (text.isNull())
        return plat::Error();
    // Straight to the system log, as every Subversion failure is.
    const QByteArray line = QStringLiteral("(MivSvnDataManager %1) Error in %2: %3")
                                .arg(quintptr(this), 0, 16)
                                .arg(QLatin1String(operation), text)
                                .toUtf8();
    ::syslog(LOG_ERR, "%s", line.constData());
    return makeError(text);
}

plat::Error MivSvnDataManager::addFilesInPath(const QStringList& paths) const
{
    if (!m_svnClient)
        return plat::Error();
    for (const QString& path : paths) {
        // The condition holds when there is an error. Paths handled before the failing one stay
        // added, as nothing here undoes them, and those after it are not tried.
        if (plat::Error error = failed("addFilesInPath", m_svnClient->add(path, true)))
            return error;
    }
    return plat::Error();
}

plat::Error MivSvnDataManager::cleanUpPaths(const QStringList& paths) const
{
    if (!m_svnClient)
        return plat::Error();
    for (const QString& path : paths) {
        if (plat::Error error = failed("cleanUpPaths", m_svnClient->cleanup(path)))
            return error;
    }
    return plat::Error();
}

plat::Error MivSvnDataManager::commitFilesInPath(const QStringList& paths, const QString& message) const
{
    if (!m_svnClient)
        return plat::Error();
    MIV_LOG_DEBUG(QStringLiteral("Commit files with message: %1").arg(message));
    return failed("commitFilesInPath", m_svnClient->commit(paths, message, true));
}

plat::Error MivSvnDataManager::lockFilesInPath(const QStringList& paths, const QString& message) const
{
    if (!m_svnClient)
        return plat::Error();
    MIV_LOG_DEBUG(QStringLiteral("Lock files with message: %1").arg(message));
    return failed("lockFilesInPath", m_svnClient->lock(paths, message));
}

plat::Error MivSvnDataManager::unlockFilesInPath(const QStringList& paths) const
{
    return m_svnClient ? failed("unlockFilesInPath", m_svnClient->unlock(paths)) : plat::Error();
}

plat::Error MivSvnDataManager::revertFilesInPath(const QStringList& paths) const
{
    return m_svnClient ? failed("revertFilesInPath", m_svnClient->revert(paths, true)) : plat::Error();
}

plat::Error MivSvnDataManager::removeFilesInPath(const QStringList& paths) const
{
    return m_svnClient ? failed("removeFilesInPath", m_svnClient->remove(paths, true)) : plat::Error();
}

plat::Error MivSvnDataManager::checkout(const QString& path, const QString& url, bool ignoreExternals, qint64 depth,
                                        qint64 revision) const
{
    // An already managed target returns a null error, just like a finished checkout, so the caller
    // cannot tell the two apart by the result.
    if (!m_svnClient || m_svnClient->isManaged(path))
        return plat::Error();
    return failed("checkout", m_svnClient->checkout(path, url, depth, ignoreExternals, revision));
}

plat::Error MivSvnDataManager::update(const QString& path, bool ignoreExternals, qint64 depth, qint64 revision) const
{
    if (!m_svnClient || !m_svnClient->isManaged(path))
        return plat::Error();
    return failed("update", m_svnClient->update(path, depth, ignoreExternals, revision));
}

plat::Error MivSvnDataManager::loadLogForPath(const QString& pathOrUrl, qint64 fromRev, int count) const
{
    if (!m_svnClient)
        return plat::Error();
    const bool stopOnCopy = storedInteger("SVN_LOGS_STOP_ON_COPY", 0) != 0;
    const bool includeMerged = storedInteger("SVN_LOGS_INC_MERGED", 0) != 0;
    // Any revision from 0 up is used as given. A negative one takes the stored value, and -1 goes
    // to the client when nothing usable is stored.
    const qint64 from = fromRev < 0 ? storedInteger("SVN_LOGS_FROM_REV", -1) : fromRev;
    const qint64 to = storedInteger("SVN_LOGS_TO_REV", 0);
    const int limit = count > 0 ? count : 100;
    return failed("loadLogForPath", m_svnClient->logsForPath(pathOrUrl, limit, stopOnCopy, includeMerged, from, to));
}

plat::Error MivSvnDataManager::loadInfoForPath(const QString& path, QList<MivSvnInfo>& result) const
{
    return m_svnClient ? failed("loadInfoForPath", m_svnClient->info(path, true, true, result)) : plat::Error();
}
