#pragma once

#include <QByteArray>

#include <sys/stat.h>

namespace plat {

// What a copy carries over from one entry to another besides the bytes, as
// cp -a does: extended attributes (those the target's file system takes),
// the owner (as root; otherwise the group where we may give it), the mode
// and the access and modification times with nanoseconds. Failures are left
// out quietly: none of them is a reason to fail a copy.
//
// One routine for every copy path (whole entries, trees, and the stream
// copier's local files), so they all copy the same.
class EntryMetadata
{
public:
    enum Part : unsigned {
        ExtendedAttributes = 0x1,
        Owner = 0x2,
        Mode = 0x4,
        Times = 0x8,
        All = 0xF,
    };

    EntryMetadata() = delete;

    // from: the source entry, described by info (its lstat, or its fstat
    // when fromFd is open); to: the target. With open descriptors the work
    // goes through them; with -1 through the paths, never following a
    // symbolic link (a link gets its owner and times only: neither a mode
    // nor user attributes can be set on one). Owner, then mode (chown
    // clears set-id bits), then times last (every other change would touch
    // them).
    static void copy(const QByteArray& from, int fromFd, const QByteArray& to, int toFd, const struct stat& info,
                     unsigned parts = All);
    // The same for entries named inside open folders (a link, a pipe or a
    // device met deep in a tree), never following a link and never naming
    // more than one entry below a descriptor.
    static void copyAt(int fromFolder, const QByteArray& fromName, int toFolder, const QByteArray& toName,
                       const struct stat& info, unsigned parts = All);

    // The permission bits a copy of source may carry while it has the owner
    // and group copy describes: set-user-ID only with its source's owner,
    // set-group-ID only with its source's group. A program one user made
    // set-ID must never run as another: a copy given its target's owner (a
    // replaced file), or made by someone who could not give the source's,
    // loses those bits, as cp drops them when it cannot keep the owner.
    // Every copy that gives an owner and then a mode asks here.
    static mode_t modeFor(const struct stat& source, const struct stat& copy);
    // modeFor for a copy that look describes (its fstat or fstatat), asked
    // only when the source has set-ID bits; a copy that cannot be looked at
    // gets none.
    template <typename Look>
    static mode_t modeForCopy(const struct stat& source, Look look)
    {
        if (!(source.st_mode & (S_ISUID | S_ISGID)))
            return source.st_mode & 07777;
        struct stat now;
        return look(&now) == 0 ? modeFor(source, now) : source.st_mode & 07777 & ~(S_ISUID | S_ISGID);
    }
};

} // namespace plat
