/*
 * Decides whether someone other than this user and root could change a file or folder, or redirect
 * the path to it. An open descriptor is judged by itself; a path is walked name by name from the
 * root, links included, and each folder passed through is judged by the same rule as the last
 * entry. The walk stops at the first refusal, or at the first name it cannot examine, and reports
 * the place reached with links resolved. makeFolder walks once before it makes anything and again
 * afterwards.
 */
#include "platform/TrustedPlace.h"

#include "platform/Mutex.h"
#include "platform/Path.h"
#include "platform/PosixError.h"

#include <QStringList>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <functional>
#include <grp.h>
#include <optional>
#include <pwd.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

namespace plat {

namespace {

constexpr int kMaxLinks = 40;

// Root counts as trusted because it can change everything anyway, so refusing its files would
// protect nothing.
bool isTrustedOwner(uid_t owner) { return owner == ::geteuid() || owner == 0; }

// The user named, as the database has them now; one that cannot be looked
// up is nobody we know.
std::optional<uid_t> uidOfName(const char* name)
{
    std::vector<char> buffer(4096);
    for (;;) {
        struct passwd entry
        {};
        struct passwd* found = nullptr;
        const int failure = ::getpwnam_r(name, &entry, buffer.data(), buffer.size(), &found);
        // The buffer doubles from 4096 bytes up to 1 MiB, eight times at most; an entry that still
        // does not fit counts as not found.
        if (failure == ERANGE && buffer.size() < (1u << 20)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        if (failure != 0 || !found)
            return std::nullopt;
        return found->pw_uid;
    }
}

// No one but this user and root is in the group: neither as a listed
// member nor by having it as their own group.
bool groupHoldsNoOneElse(gid_t gid)
{
    // The group's name and member list point into this buffer, so it has to outlive the loop over
    // the members below.
    std::vector<char> buffer(4096);
    struct group entry
    {};
    struct group* found = nullptr;
    for (;;) {
        const int failure = ::getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found);
        if (failure == ERANGE && buffer.size() < (1u << 20)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        // A group that cannot be looked up counts as holding others, and so does a listed member
        // whose name has no user.
        if (failure != 0 || !found)
            return false;
        break;
    }
    for (char** member = found->gr_mem; member && *member; ++member) {
        const auto uid = uidOfName(*member);
        if (!uid || !isTrustedOwner(*uid))
            return false;
    }
    // The enumeration's position is one per process.
    static Mutex enumeration;
    MutexLock lock(enumeration);
    std::vector<char> userBuffer(16384);
    bool alone = true;
    ::setpwent();
    for (;;) {
        struct passwd user
        {};
        struct passwd* next = nullptr;
        if (::getpwent_r(&user, userBuffer.data(), userBuffer.size(), &next) != 0 || !next)
            break;
        if (next->pw_gid == gid && !isTrustedOwner(next->pw_uid)) {
            alone = false;
            break;
        }
    }
    ::endpwent();
    return alone;
}

// entry's status; hasAccessList answers whether an access list with more
// than the owner, group and others is set on it.
QString whyNotTrusted(const struct stat& entry, const std::function<bool()>& hasAccessList)
{
    if (!isTrustedOwner(entry.st_uid))
        return QStringLiteral("belongs to another user (user ID %1)").arg(entry.st_uid);
    // In a sticky folder others may add entries but not remove or rename those of this user or
    // root, so a root-owned folder with mode 1777 passes. What lies in it is still judged by
    // itself.
    if (S_ISDIR(entry.st_mode) && (entry.st_mode & S_ISVTX))
        return QString();
    if (entry.st_mode & S_IWOTH)
        return QStringLiteral("may be written by every user");
    // With an access list set, the group bits of the mode hold its mask. A clear write bit
    // therefore also rules out writing by the users and groups the list names, and neither the
    // list nor the group needs a lookup.
    if (!(entry.st_mode & S_IWGRP))
        return QString();
    if (hasAccessList())
        return QStringLiteral("may be written by the users and groups its access list names");
    if (!groupHoldsNoOneElse(entry.st_gid))
        return QStringLiteral("may be written by the other members of its group (group ID %1)").arg(entry.st_gid);
    return QString();
}

// A minimal access list is the mode bits and is stored as nothing.
bool answersAccessList(ssize_t size) { return size > 0 || (size < 0 && errno == ERANGE); }

QString joined(const QString& folder, const QString& name)
{
    return folder == QLatin1String("/") ? u'/' + name : folder + u'/' + name;
}

// "/a/b" gives "/a"; "/a" and "/" both give "/", so ".." at the root stays there.
QString parentOf(const QString& place)
{
    const qsizetype slash = place.lastIndexOf(u'/');
    return slash <= 0 ? QStringLiteral("/") : place.left(slash);
}

// The names of a path, last first, so the next is taken from the back.
QStringList namesBackwards(const QString& path)
{
    // Skipping empty parts drops doubled and trailing slashes: "/a//b/" becomes "b", "a".
    QStringList names = path.split(u'/', Qt::SkipEmptyParts);
    std::reverse(names.begin(), names.end());
    return names;
}

// Puts the names not yet walked back in reading order: "/a" with "c", "b" gives "/a/b/c".
QString withRest(QString place, const QStringList& backwards)
{
    for (auto it = backwards.crbegin(); it != backwards.crend(); ++it)
        place = joined(place, *it);
    return place;
}

QString quoted(const QString& path) { return u'\u201C' + path + u'\u201D'; }

} // namespace

QString TrustedPlace::whyNotTrusted(int fd)
{
    struct stat entry
    {};
    if (::fstat(fd, &entry) != 0)
        return QStringLiteral("cannot be examined");
    // The empty buffer asks only for the attribute's length. The call is made only when the group
    // may write.
    return plat::whyNotTrusted(
        entry, [fd] { return answersAccessList(::fgetxattr(fd, "system.posix_acl_access", nullptr, 0)); });
}

// Keeps "at" as a path without links whose folders have all been examined, "folder" as its status,
// and "pending" as the names still to walk. Following links here rather than leaving it to the
// kernel is what lets each folder on the way be judged.
TrustedPlace::Walk TrustedPlace::walk(const QString& path)
{
    Walk result;
    const auto refuse = [&result](const QString& at, const QString& why, bool atEnd) {
        result.place = at;
        result.whyNot = quoted(at) + u' ' + why;
        result.refusedAtEnd = atEnd;
        return result;
    };
    const auto examine = [](const QString& at, const struct stat& entry) {
        return plat::whyNotTrusted(entry, [&at] {
            return answersAccessList(
                ::lgetxattr(Path::toNative(at).constData(), "system.posix_acl_access", nullptr, 0));
        });
    };

    QString at = QStringLiteral("/");
    struct stat folder
    {};
    if (Path::lstat(at, &folder) != 0) {
        result.place = path;
        return result;
    }
    QStringList pending = namesBackwards(path);
    if (!path.startsWith(u'/')) {
        char* current = ::getcwd(nullptr, 0);
        // The current folder's names go to the back and so are walked first: "b/c" in "/a" leaves
        // "c", "b", "a". The folders above a relative path are judged too.
        pending.append(namesBackwards(current ? Path::fromNative(current) : QString()));
        std::free(current);
    }
    // The root is no name in the path, so it is judged before the loop.
    if (const QString why = examine(at, folder); !why.isEmpty())
        return refuse(at, why, pending.isEmpty());
    int links = 0;
    while (!pending.isEmpty()) {
        const QString name = pending.takeLast();
        if (name == QLatin1String("."))
            continue;
        if (name == QLatin1String("..")) {
            // Cutting the text is right because "at" holds no links, and the parent was already
            // examined on the way down.
            at = parentOf(at);
            Path::lstat(at, &folder);
            continue;
        }
        const QString next = joined(at, name);
        struct stat entry
        {};
        // Missing, or beyond what may be searched: the read, write or
        // making that follows meets it.
        if (Path::lstat(next, &entry) != 0) {
            // The rest of the path is kept unresolved: stopping at "/a/b" with "c" pending reports
            // "/a/b/c".
            result.place = withRest(next, pending);
            return result;
        }
        // Taken before a link's target adds names, so it tells whether this name is the last one
        // still to walk.
        const bool atEnd = pending.isEmpty();
        if (S_ISLNK(entry.st_mode)) {
            // Such a link can turn up in a sticky folder, which passes although others may add to
            // it. Following it would let its owner choose where the path leads.
            if (!isTrustedOwner(entry.st_uid) && entry.st_uid != folder.st_uid)
                return refuse(next,
                              QStringLiteral("is a link of another user (user ID %1) in a folder not theirs; it is "
                                             "not followed")
                                  .arg(entry.st_uid),
                              atEnd);
            // Forty links are followed; the next one ends the walk with an empty place. This also
            // ends links that lead in a circle.
            if (++links > kMaxLinks) {
                result.place = QString();
                return result;
            }
            const QByteArray target = Path::readLink(next);
            if (target.isEmpty()) {
                result.place = withRest(next, pending);
                return result;
            }
            const QString text = Path::fromNative(target);
            if (text.startsWith(u'/')) {
                at = QStringLiteral("/");
                Path::lstat(at, &folder);
            }
            // A relative target goes on from the folder holding the link, as "at" has not moved.
            // For "/a/l/x" with l leading to "../b", the names left are "x", "b", "..", and the
            // walk ends at "/b/x". The target's names get the same checks as the others.
            pending.append(namesBackwards(text));
            continue;
        }
        if (const QString why = examine(next, entry); !why.isEmpty())
            return refuse(next, why, atEnd);
        at = next;
        folder = entry;
    }
    result.place = at;
    result.exists = true;
    return result;
}

bool TrustedPlace::makeFolder(const QString& path, Error* error)
{
    const auto refused = [&](const Walk& walk) {
        Error::assign(error,
                      walk.tooManyLinks()
                          ? errorFromErrno(ELOOP, FileAccess::Writing, path)
                          : Error(kFileErrorDomain, fileerr::FileWriteNoPermissionError,
                                  QStringLiteral("%1, so nothing is kept in \u201C%2\u201D.").arg(walk.whyNot, path)));
        return false;
    };
    // Walking first keeps anything from being made below a folder that others can change. A folder
    // already there is judged as it stands, and its mode is not touched.
    Walk walk = TrustedPlace::walk(path);
    if (!walk.isTrusted())
        return refused(walk);
    if (walk.exists)
        return true;
    if (!Path::makePath(path, 0700)) {
        Error::assign(error, errorFromErrno(errno, FileAccess::Writing, path));
        return false;
    }
    // What another user may have put in its place meanwhile.
    walk = TrustedPlace::walk(path);
    if (!walk.isTrusted())
        return refused(walk);
    Error::clear(error);
    return true;
}

} // namespace plat
