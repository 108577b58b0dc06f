/*
 * Lists the machine's user and group accounts and tells system ids from ordinary ones. Both
 * listings rewind a database, walk it to the end and close it under one shared mutex, because libc
 * keeps the cursor in process-wide state. The id tests leave the databases alone: they compare
 * with ranges read from /etc/login.defs at first use and kept from then on.
 */
#include "platform/Accounts.h"

#include "platform/Mutex.h"
#include "platform/Path.h"

#include <QFile>

#include <grp.h>
#include <pwd.h>

namespace plat {

namespace {

// The databases' iteration state is process-wide: one walk at a time.
Mutex& walkMutex()
{
    static Mutex mutex;
    return mutex;
}

struct IdRange
{
    quint32 min = 1000;
    quint32 max = 60000;
};

// UID_MIN/UID_MAX (or GID_MIN/GID_MAX) of login.defs, read once.
IdRange readRange(const QByteArray& minKey, const QByteArray& maxKey)
{
    IdRange range;
    QFile defs(QStringLiteral("/etc/login.defs"));
    if (!defs.open(QIODevice::ReadOnly))
        return range;
    for (const QByteArray& raw : defs.readAll().split('\n')) {
        // simplified() turns tabs and runs of blanks into single spaces, so a key and its number
        // become two fields. A commented-out line starts with "#" and matches neither key.
        const QList<QByteArray> fields = raw.simplified().split(' ');
        if (fields.size() < 2)
            continue;
        bool ok = false;
        const quint32 value = fields.at(1).toUInt(&ok);
        if (ok && fields.at(0) == minKey)
            range.min = value;
        else if (ok && fields.at(0) == maxKey)
            range.max = value;
    }
    return range;
}

// Both bounds belong to the ordinary accounts: with 1000 to 60000, ids 999 and 60001 are system
// ids, 1000 and 60000 are not.
bool isSystemId(quint32 id, const IdRange& range) { return id != 0 && (id < range.min || id > range.max); }

} // namespace

QList<Accounts::Account> Accounts::users()
{
    QList<Account> accounts;
    MutexLock lock(walkMutex());
    ::setpwent();
    while (const struct passwd* entry = ::getpwent()) {
        const QString gecos = Path::fromNative(entry->pw_gecos ? entry->pw_gecos : "");
        accounts.append({Path::fromNative(entry->pw_name), quint32(entry->pw_uid), gecos.section(QLatin1Char(','), 0, 0)});
    }
    ::endpwent();
    return accounts;
}

QList<Accounts::Account> Accounts::groups()
{
    QList<Account> accounts;
    MutexLock lock(walkMutex());
    ::setgrent();
    while (const struct group* entry = ::getgrent())
        accounts.append({Path::fromNative(entry->gr_name), quint32(entry->gr_gid), QString()});
    ::endgrent();
    return accounts;
}

bool Accounts::isSystemUser(quint32 uid)
{
    static const IdRange range = readRange("UID_MIN", "UID_MAX");
    return isSystemId(uid, range);
}

bool Accounts::isSystemGroup(quint32 gid)
{
    static const IdRange range = readRange("GID_MIN", "GID_MAX");
    return isSystemId(gid, range);
}

} // namespace plat
