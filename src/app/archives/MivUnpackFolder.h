#pragma once

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>

#include <sys/stat.h>
#include <sys/types.h>

// The folder an unpacking writes its files, folders and hard links into,
// each by its path relative to the folder. Every path is resolved from the
// folder's descriptor without following any link and without leaving it
// (openat2's RESOLVE_BENEATH and RESOLVE_NO_SYMLINKS, else component by
// component with O_NOFOLLOW), so nothing is written through a link, whoever
// made it; the paths are the unpacking's judged names. The folder the last
// entry went into stays open, so an entry costs its own calls only.
//
// Each call answers 0 or the errno of its failure.
class MivUnpackFolder
{
public:
    MivUnpackFolder() = default;
    ~MivUnpackFolder();
    MivUnpackFolder(const MivUnpackFolder&) = delete;
    MivUnpackFolder& operator=(const MivUnpackFolder&) = delete;

    int open(const QString& folder);

    // A new file at path, open for writing with the mode (under the umask);
    // its folders are made on the way. A file this run made there is
    // replaced when replace says so; anything else there is a failure.
    // The descriptor is the caller's.
    int createFile(const QByteArray& path, mode_t mode, bool replace, int* fd);
    // The folder at path (kept when it is there already). Its mode and
    // times (none when null) are given at finish(), once everything is in it.
    int makeFolder(const QByteArray& path, mode_t mode, const timespec times[2]);
    // A link at path holding the text; its folders are made on the way.
    int makeLink(const QByteArray& path, const QByteArray& text);
    // A hard link at path to the file at existing, replacing a file this
    // run made at path when replace says so.
    int hardLink(const QByteArray& existing, const QByteArray& path, bool replace);
    // Removes what was being written at path.
    void remove(const QByteArray& path);
    // Removes the empty folder this run made at path, which a later entry
    // of its name takes the place of; it gets no mode or times at finish().
    void removeEmptyFolder(const QByteArray& path);

    // Gives the folders their entries' modes (under the umask, never more
    // than 0777) and times, deepest first: a folder made read-only early
    // would refuse its contents, and every entry written into a folder
    // changes its times. Failures are logged; the folders keep what they had.
    void finish();

private:
    // The folder at path (relative; empty for the top), its folders made on
    // the way; -1 with errno.
    int folderFor(const QByteArray& path);
    int openBeneath(const QByteArray& path, int flags, mode_t mode = 0) const;
    void forgetCachedFolder();

    struct FolderFix
    {
        mode_t mode = 0;
        bool setTimes = false;
        timespec times[2]{};
    };

    int m_top = -1;
    // The folder the last entry went into.
    QByteArray m_cachedPath;
    int m_cached = -1;
    // Folders this run made or found on the way, known to be folders.
    QSet<QByteArray> m_folders;
    QHash<QByteArray, FolderFix> m_fixes;
};
