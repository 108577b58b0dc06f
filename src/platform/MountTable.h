#pragma once

#include <QByteArrayView>
#include <QList>
#include <QString>

#include <sys/types.h>

#include <optional>

namespace plat {

class Error;

// One line of /proc/<pid>/mountinfo. Paths and the source keep every byte
// through the lossless path codec.
struct MountEntry
{
    int mountId = 0;
    int parentId = 0;
    dev_t device = 0;     // major:minor, what stat() answers as st_dev for files on it
    QString root;         // the folder of the file system that is mounted here
    QString mountPoint;
    QString options;      // per mount: "rw,nosuid,…"
    QString fsType;       // "ext4", "nfs4", "fuse.gvfsd-fuse", …
    QString source;       // "/dev/sdb1", "server:/export", "//server/share", …
    QString superOptions; // per file system
};

// The kernel's mount table. Read without touching any mounted file system,
// so a dead network server never blocks the read.
class MountTable
{
public:
    MountTable() = delete;

    // "<procRoot>/self/mountinfo"; nullopt with an error when it cannot be read.
    static std::optional<QList<MountEntry>> read(const QString& procRoot, Error* error = nullptr);
    // The entries of a mountinfo text, in order. Malformed lines are skipped,
    // never guessed at.
    static QList<MountEntry> parse(QByteArrayView text);
    // A field with the kernel's octal escapes ("\040" for a blank) undone.
    static QString unescapeField(QByteArrayView field);
    // The value of "key=value" in a comma-separated option list; null when absent.
    static QString option(const QString& options, QLatin1StringView key);

    // The entry that holds an absolute path (links resolved) on a device:
    // of the entries whose mount point is the path or a folder above it, the
    // deepest whose device is `device`, what stat answers for the path. So a
    // bind mount or a nested mount of that device is told apart from the
    // mounts around it by the path, and of mounts stacked on one folder the
    // last, which hides the others, answers. -1 when no such entry holds the
    // path.
    static qsizetype indexForPath(const QList<MountEntry>& entries, const QString& path, dev_t device);

    // The mount that holds an existing path: its links are resolved, then
    // indexForPath answers (for a file, also through its folder: an overlay
    // reports the device of the layer a file comes from). Where the table
    // does not tell, the path's own file system does: a chroot or container
    // whose "/" is no mount point of its own, or a btrfs subvolume whose
    // files report a device the table does not show. Its mount point is the
    // highest folder above the path on the path's device ("/" for the root's
    // file system); an entry mounted exactly there answers as it is, else
    // an entry is made up: mount id -1, the path's device, type, source and
    // options from another mount of that device, or the type from statfs.
    // `index` tells the entry that answered, -1 for a made-up one. nullopt
    // with an error when the path cannot be resolved or stat'ed.
    static std::optional<MountEntry> entryForPath(const QList<MountEntry>& entries, const QString& path,
                                                  qsizetype* index = nullptr, Error* error = nullptr);

    // Puts an entry for "/" in front of a table that has none, made up as
    // entryForPath makes it for "/", so lists of volumes and disks show the
    // root's file system where it is no mount point. False when there was
    // one already or "/" cannot be stat'ed.
    static bool addRootIfMissing(QList<MountEntry>* entries);
};

} // namespace plat
