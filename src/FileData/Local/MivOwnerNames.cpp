/*
 * Answers owner and group questions from two tables, one for users and one for groups, each filled
 * by its own lookup function. A question first tries the table under a shared lock; on a miss it
 * asks the system database unlocked and then stores the bare name and the display text together.
 * Entries are not dropped, so a name changed later, or an empty one from a failed lookup, stays
 * until the process ends.
 */
#include "FileData/Local/MivOwnerNames.h"

#include "platform/SharedMutex.h"

#include <QHash>

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace {

// Names by id, asked from the databases once per id. The databases may
// block (NSS over the network), so they are asked outside the lock.
class IdTable
{
public:
    using Lookup = QString (*)(quint32);
    explicit IdTable(Lookup lookup) : _lookup(lookup) {}

    // Index 0: the bare name; index 1: "name (id)".
    std::pair<QString, QString> entry(quint32 id)
    {
        {
            plat::ReaderMutexLock lock(_mutex);
            const auto found = _entries.constFind(id);
            if (found != _entries.cend())
                return *found;
        }
        const QString name = _lookup(id);
        std::pair<QString, QString> made{name, QStringLiteral("%1 (%2)").arg(name).arg(id)};
        plat::WriterMutexLock lock(_mutex);
        // A racing thread may have stored it first: keep that one, so every
        // item shares one string.
        return *_entries.insert(id, _entries.value(id, made));
    }

private:
    Lookup _lookup;
    plat::SharedMutex _mutex;
    QHash<quint32, std::pair<QString, QString>> _entries MIV_GUARDED_BY(_mutex);
};

// sysconf gives -1 when the system states no size; the buffer then starts at 16384 bytes.
long bufferSize(int name)
{
    const long size = ::sysconf(name);
    return size > 0 ? size : 16384;
}

QString lookUpUser(quint32 uid)
{
    std::vector<char> buffer(size_t(bufferSize(_SC_GETPW_R_SIZE_MAX)));
    for (;;) {
        struct passwd entry {};
        struct passwd* found = nullptr;
        const int rc = ::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found);
        // ERANGE means the buffer was too small. Starting from 16384, six doublings reach 1048576;
        // if that is still too small, the id counts as unknown.
        if (rc == ERANGE && buffer.size() < (1u << 20)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        // An id without an entry gives rc 0 and a null result. The name points into the buffer, so
        // it is converted before the buffer goes away.
        return rc == 0 && found ? QString::fromUtf8(found->pw_name) : QString(QLatin1String(""));
    }
}

QString lookUpGroup(quint32 gid)
{
    std::vector<char> buffer(size_t(bufferSize(_SC_GETGR_R_SIZE_MAX)));
    for (;;) {
        struct group entry {};
        struct group* found = nullptr;
        const int rc = ::getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found);
        if (rc == ERANGE && buffer.size() < (1u << 20)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        return rc == 0 && found ? QString::fromUtf8(found->gr_name) : QString(QLatin1String(""));
    }
}

// The table is built on first use, which C++ makes thread-safe. Groups have their own, because
// user 100 and group 100 are unrelated.
IdTable& users()
{
    static IdTable table(&lookUpUser);
    return table;
}

IdTable& groups()
{
    static IdTable table(&lookUpGroup);
    return table;
}

} // namespace

QString MivOwnerNames::userText(quint32 uid) { return users().entry(uid).second; }
QString MivOwnerNames::groupText(quint32 gid) { return groups().entry(gid).second; }
QString MivOwnerNames::userName(quint32 uid) { return users().entry(uid).first; }
QString MivOwnerNames::groupName(quint32 gid) { return groups().entry(gid).first; }
