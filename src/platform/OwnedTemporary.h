#pragma once

#include <QString>

#include <optional>

#include <sys/types.h>

namespace plat {

// Names for the temporary entries that writes put beside their target (a
// file before its rename, a folder copy before it takes its name), so that
// what a killed process leaves behind can be told from what a running one is
// still writing, and removed.
//
// A name is hidden and records its owner:
//   ".mivo-tmp-<host>-<pid>-<start>-<UUID>"
// host is a key of the host name and the process-id namespace (a pid means
// nothing on another machine sharing the folder, or in another container),
// start the owner's start time in clock ticks since boot from
// /proc/<pid>/stat, so a process that later got the same pid is not taken
// for the owner.
//
// sweep() removes, in one folder, the temporary entries of this user whose
// owner has ended. It never removes an entry whose owner runs, nor one it
// cannot judge (another host or namespace, /proc unreadable): when in doubt
// an entry stays. Every writer into a folder (the replacing file, the local
// copy's folder copies, the settings save) sweeps it first, through
// sweepIfDue, which lists one folder at most once within a short while.
class OwnedTemporary
{
public:
    static constexpr const char* kPrefix = ".mivo-tmp-";

    struct Owner
    {
        quint32 hostKey = 0;
        qint64 pid = 0;
        quint64 startTime = 0;
        bool operator==(const Owner&) const = default;
    };

    enum class Liveness { Running, Ended, Unknown };

    OwnedTemporary() = delete;

    // This process.
    static Owner currentOwner();
    // A running process of this host and namespace, read from /proc; none
    // when it cannot be read.
    static std::optional<Owner> ownerOfProcess(pid_t pid);

    // A fresh name for this process, or for the given owner.
    static QString freshName();
    static QString freshName(const Owner& owner);
    // folder joined with a fresh name.
    static QString freshPathIn(const QString& folder);
    // The owner a name records; none for any other name.
    static std::optional<Owner> ownerOfName(const QString& name);

    static Liveness liveness(const Owner& owner);

    // Removes this user's entries of ended owners from the folder (links
    // never followed, whole trees); answers how many went.
    static int sweep(const QString& folder);
    // The same for an open folder, folder naming it in the log.
    static int sweep(int folderFd, const QString& folder);
    // sweep, unless this folder was swept within the last few seconds.
    static void sweepIfDue(const QString& folder);
    static void sweepIfDue(int folderFd, const QString& folder);
};

} // namespace plat
