#pragma once

#include "platform/Error.h"

#include <QString>

#include <sys/stat.h>

namespace plat {

// Whether what a path names can have been put there, or changed since, by
// no one but this user and root: the one rule by which the program takes
// code (plug-ins) and its own settings and data from a place.
//
// What the kernel lets another user do decides it. They may change a file
// they may write, replace any entry of a folder they may write (of a sticky
// folder only the entries they own, unless the folder is theirs), and do
// anything to what they own. So the path is walked from "/" as the kernel
// resolves it, and every entry on it must
//   - belong to this user or root, and
//   - be closed to writing by anyone else: no write bit for others, and a
//     write bit for its group only when the group holds no one else (a
//     user's private group, as some systems give every user and a umask of
//     002 then opens every file to) and no access list names further users
//     or groups: with one, the group bits are its mask and no longer say
//     who may write. Members are read from the user and group database; a
//     group that cannot be looked up counts as holding others.
// A folder others may write that is sticky (as /tmp) is taken all the same:
// there they may add names, never take ours away or replace them, and each
// name on the way is checked itself. A link is followed only when it
// belongs to this user, to root or to the owner of its folder (as the
// kernel follows links in sticky folders when its protection is on); where
// it leads is walked by the same rule, at most 40 links deep.
//
// What does not exist ends the walk: the program makes it itself, and walks
// again before it trusts what it made. Any thread; it may block.
class TrustedPlace
{
public:
    TrustedPlace() = delete;

    struct Walk
    {
        // The path with the links on the way followed; what does not exist
        // appended as it was given. Where an entry was refused, the path up
        // to that entry (a refused link itself, not followed). Null when the
        // walk met more than 40 links.
        QString place;
        // For the log and the user: which entry was refused and why. Empty
        // when none was.
        QString whyNot;
        // The refused entry is the end of the path (the file itself), not a
        // folder on the way to it.
        bool refusedAtEnd = false;
        // Every entry of the path exists.
        bool exists = false;

        bool tooManyLinks() const { return place.isNull(); }
        bool isTrusted() const { return whyNot.isEmpty() && !tooManyLinks(); }
    };

    static Walk walk(const QString& path);

    // A folder of the program's own (its data, its logs), made 0700 with
    // any folder missing above it when the way there is trusted, and
    // trusted once made. Otherwise nothing is made there: false with the
    // error (kFileErrorDomain 513 naming the refused entry, or the errno of
    // the making).
    static bool makeFolder(const QString& path, Error* error);

    // What of the opened entry at fd (no link) lets another user change
    // it: "belongs to another user (user ID 65534)"; empty when nothing.
    // For the file a walk led to once it is open, so nothing put in its
    // place meanwhile is taken.
    static QString whyNotTrusted(int fd);
};

} // namespace plat
