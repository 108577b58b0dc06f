#pragma once

#include <QString>

#include <functional>
#include <optional>

// Changes to the mode, owner, group and modification time of local entries
// that never reach through a symbolic link: an entry is changed by its name
// in its folder without following it (fchownat and utimensat with
// AT_SYMLINK_NOFOLLOW; the mode with fchmodat2 and AT_SYMLINK_NOFOLLOW, or,
// on kernels without it, through an O_PATH | O_NOFOLLOW handle checked
// first), so a link is changed itself (its owner and time; a link has no
// mode of its own on Linux, so a mode leaves it alone) and a name swapped
// for a link after it was looked at cannot send the change elsewhere. The walk opens
// each folder it enters relative to the one above it, never through a
// link, so a folder swapped for a link mid-walk is not entered. Answers are
// 0 or an errno. Any thread.
class MivLocalAttributes
{
public:
    MivLocalAttributes() = delete;

    struct Change
    {
        // The permission bits (07777); applied only when one of the nine
        // read, write and execute bits is set.
        std::optional<quint32> mode;
        std::optional<quint32> owner;
        std::optional<quint32> group;
        // Nanoseconds since the epoch.
        std::optional<qint64> modified;

        bool isEmpty() const { return !mode && !owner && !group && !modified; }
    };

    // Which entries of a walk change (the permission dialog's options).
    enum class Scope {
        Items = 0,      // the given entry only
        Files = 1,      // a file or link, or every file and link below a folder
        Folders = 2,    // a folder and every folder below it
        Everything = 3, // the entry and everything below it
    };

    // The entry at the path; the folders above it are taken as the path names them.
    static int change(const QString& path, const Change& change);
    // The entry of that name in the open folder.
    static int changeAt(int folderFd, const char* name, const Change& change);

    struct WalkFailure
    {
        int error = 0;
        QString path;
    };
    // Changes the entry at the path and, by the scope, what is below it,
    // depth first in the order the folders list their entries (hidden ones
    // included). Links count as files and are never entered. The first
    // failure ends the walk; a cancel check answering true stops it before
    // the next entry (ECANCELED). The visitor hears each entry's path before
    // it is looked at.
    static WalkFailure walk(const QString& path, Scope scope, const Change& change,
                            const std::function<bool()>& cancelled = {},
                            const std::function<void(const QString&)>& visitor = {});
};
