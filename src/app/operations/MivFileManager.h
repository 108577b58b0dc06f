#pragma once

#include "FileData/MivFileDataTypes.h"
#include "platform/Error.h"
#include "platform/Mutex.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>

#include <map>
#include <memory>
#include <optional>

class IMivFileWatcherContextDelegate;
class Notifier;
namespace plat {
template <class T>
class NoDestructor;
struct MountEntry;
class Operation;
}

// The file-operation front end. This part holds the watch services the
// panels use while they show a folder, and the checks that decide whether a
// command has anything to work on.
//
// Watches are kept per watcher (one panel watches one folder at a time): a
// local folder gets a file-system event stream whose changes reach the
// watcher as contextContentChanged, on the stream's event queue: the
// renamed or modified entry, read afresh, or an empty list when the folder
// must be listed again (a removal, a creation, a rescan; collapsed to one
// a batch). Any other item keeps the watcher in its watchedDelegates and
// tells it itself. Callable from any thread; watchers are held weakly.
//
// It also holds the waiting copy, pack and unpack calls that features use
// when they must have the result before going on. Packing and unpacking work
// here on local items, as zip archives (libzip); other archive kinds and
// remote items answer as the archive plug-ins do when they have nothing for
// the name: no.
class MivFileManager
{
public:
    static MivFileManager& sharedInstance();

    void addWatchedFileContext(const MivFileDataPtr& folder,
                               const std::shared_ptr<IMivFileWatcherContextDelegate>& delegate);
    void removeWatchedFileContext(const MivFileDataPtr& folder,
                                  const std::shared_ptr<IMivFileWatcherContextDelegate>& delegate);
    // true stops the watcher's event stream (a file operation works in the
    // folder), false starts it again.
    void setWatchingState(bool disabled, const std::shared_ptr<IMivFileWatcherContextDelegate>& delegate);

    // false for no items, or for only the ".." row.
    static bool checkContextForOperation(const QList<MivFileDataPtr>& items);

    // --- Checks of a command's items (change nothing; any thread) ---

    // The destination (a root's own root item) takes copies, is none of the
    // items, and at least one item can be copied.
    static bool checkCopy(const QList<MivFileDataPtr>& items, const MivFileDataPtr& dest);
    // As checkCopy, with at least one item that can be copied and removed.
    static bool checkMove(const QList<MivFileDataPtr>& items, const MivFileDataPtr& dest);
    static bool checkRemoveFile(const MivFileDataPtr& item);

    // --- Small commands. They touch the file system (a remote folder, a
    // large tree), so the GUI thread hands them to a worker. Failures go to
    // the error when one is given, else they are shown. ---

    // "." and ".." become "__"; the nine characters a name may not hold
    // (/ \ ? % * | " < >) are dropped. May be empty.
    static QString validFileName(const QString& name);
    // The new item; null on failure: -32 for an empty name, -31 when the
    // name is taken, -34 (files) or the back-end's error (folders).
    static MivFileDataPtr makeFolderWithName(const QString& name, const MivFileDataPtr& folder,
                                             plat::Error* error = nullptr);
    static MivFileDataPtr makeFileWithName(const QString& name, const MivFileDataPtr& folder,
                                           plat::Error* error = nullptr);
    // Gives the item its cleaned new name; true when it was renamed at
    // once. Touches the file system, so never on the GUI thread. An empty
    // name fails with -32 unless the item's kind allows it; a name the item
    // already has answers false and shows nothing. A name another entry
    // holds is no conflict only when it is this very entry under another
    // spelling (a change of letter case where the volume ignores case);
    // otherwise kinds that can replace an entry put the question to the user
    // and answer false (a Yes renames over it on a worker and refreshes the
    // folder's view), and the other kinds fail with -31. Failures go to the
    // error when one is given, else they are shown.
    static bool renameFile(const MivFileDataPtr& item, const QString& newName, bool withRefresh,
                           plat::Error* error = nullptr);
    // What a rename does when another entry holds the name.
    enum class RenameConflict {
        Ask,    // kinds that can replace it ask the user, as above
        Refuse, // never replaced: -31 (a batch rename, which must not
                // overwrite its own files)
    };
    static bool renameFile(const MivFileDataPtr& item, const QString& newName, bool withRefresh, plat::Error* error,
                           RenameConflict conflict);
    // Deletes the items permanently, two at a time (four from eight items
    // on), and returns when all are done: never call it on the GUI thread.
    // The first failure (-33 for an item that cannot be removed) stops the
    // items not yet started. A cancel check answering true skips an item.
    // True when nothing failed.
    static bool removeFiles(const QList<MivFileDataPtr>& items, const std::function<bool()>& cancelCheck = {},
                            plat::Error* error = nullptr);
    static int removeConcurrency(qsizetype itemCount) { return itemCount / 4 >= 2 ? 4 : 2; }

    // Seconds a folder's changes are collected before the watcher hears of
    // them; applies to watches made afterwards.
    void setWatchLatency(double seconds);
    // The folder a watcher's event stream follows; null when it has none.
    MivFileDataPtr watchedFolderFor(const IMivFileWatcherContextDelegate* delegate) const;
    // Whether the watcher's event stream runs (not stopped for an operation).
    bool isWatching(const IMivFileWatcherContextDelegate* delegate) const;
    // The watcher's event stream; null when it has none.
    std::shared_ptr<Notifier> notifierFor(const IMivFileWatcherContextDelegate* delegate) const;

    // Packs the item (a folder with everything in it, the folder itself
    // being the archive's top entry) into a new archive of that name in the
    // destination folder. False when no archive can be made for the name.
    static bool compressFile(const MivFileDataPtr& file, const MivFileDataPtr& dest, const QString& name);
    // Unpacks the archive into the destination folder; the unpacked top
    // folder of the archive (or the child named as the archive without its
    // extension), refreshed; null when nothing was unpacked.
    static MivFileDataPtr decompressFile(const MivFileDataPtr& file, const MivFileDataPtr& dest);

    // --- Waiting copies, local copies and the write-back of edited copies
    // (MivFileManager_LocalCopies.cpp). They start an ordinary operation
    // without a window (no dialogs, existing files replaced) and wait for
    // it, turning the worker's event loop in 50 ms steps; a worker whose
    // operation is cancelled cancels the copy. A copy may take minutes, so
    // the GUI thread never waits: there these forms refuse (null, logged)
    // and the forms with a completion serve instead. ---

    // Copies the item into the folder (under the name, when one is given);
    // the new item, null when nothing was copied (the engine has told the
    // user why).
    static MivFileDataPtr copyFile(const MivFileDataPtr& file, const MivFileDataPtr& dest, const QString& name,
                                   bool recursive = true, const QString& operationName = QString());
    // A local item with the item's content: the item itself when it is a
    // local file, else a copy in a new temporary folder. A remote file over
    // kLocalCopyQuestionSize bytes asks first; a No throws
    // MivRemoteFileTooLargeException. Null when the copy failed. Waits for
    // the copy: call it on a worker, or accept the GUI loop turning meanwhile.
    static MivFileDataPtr localFileFor(const MivFileDataPtr& file, bool recursive);
    // The same, null instead of the exception.
    static MivFileDataPtr safeLocalFileFor(const MivFileDataPtr& file, bool recursive);
    static constexpr qint64 kLocalCopyQuestionSize = 10485760;
    // Writes the local copy at the URL back over the remote item (its
    // folder, its name, its permissions). The copy goes through the engine,
    // whose target is replaced only by a complete upload, so a failed one
    // leaves the remote file as it was. Answers the item now standing for
    // the remote file: the new one after a save, else the remote item (also
    // when the save failed). remove deletes the local copy afterwards.
    static MivFileDataPtr synchronizeRemoteFile(const MivFileDataPtr& remote, const QUrl& localURL, bool remove,
                                                bool save);
    // As synchronizeRemoteFile, with the SHA-256 of what was sent once the
    // remote file is read back holding it; null when the save did not
    // happen or failed (the copier tells the user of a failed upload, not
    // its caller).
    static MivFileDataPtr synchronizeRemoteFile(const MivFileDataPtr& remote, const QUrl& localURL, bool remove,
                                                bool save, QString* savedChecksum);
    // The forms for the GUI thread: the same call runs on a worker and
    // `done` receives its answer on the GUI thread, exactly once, whatever
    // happened (null for a failure, a declined question or a cancel).
    // Cancelling the answered operation cancels the copy. Callable from any
    // thread.
    using Completion = std::function<void(const MivFileDataPtr&)>;
    static std::shared_ptr<plat::Operation> copyFile(const MivFileDataPtr& file, const MivFileDataPtr& dest,
                                                     const QString& name, bool recursive, const QString& operationName,
                                                     Completion done);
    // A declined size question gives null, as safeLocalFileFor.
    static std::shared_ptr<plat::Operation> localFileFor(const MivFileDataPtr& file, bool recursive, Completion done);
    static std::shared_ptr<plat::Operation> synchronizeRemoteFile(const MivFileDataPtr& remote, const QUrl& localURL,
                                                                  bool remove, bool save, Completion done);

    // Walks the relative path below the folder, making each level that
    // does not exist yet; the deepest folder. Null when the folder is
    // missing, the path names no level, or (with an error given) a level
    // cannot be made; without an error the walk goes on with what came
    // back. A ".." level is refused: the path stays below the folder.
    static MivFileDataPtr createRelativePath(const QString& path, const MivFileDataPtr& folder,
                                             plat::Error* error = nullptr);

    // The name format applied to the name until the folder has no child of
    // that name ("report.txt" and "%1_ctp" give "report.txt_ctp", then
    // "report.txt_ctp_ctp"); null for no name or folder.
    static QString validTemporaryFileNameFor(const QString& name, const QString& format, const MivFileDataPtr& parent);

    // --- Zip archives of local files ---

    // One entry tree of an archive: `path` (a file, a link or a folder with
    // everything in it) stored under `entryName`; a null path stores an
    // empty folder entry.
    struct ZipSource
    {
        QString entryName;
        QString path;
    };
    // Writes a new archive (an existing file of that name is replaced only
    // once the archive is complete). Links are stored as links, modes kept.
    static bool packZip(const QList<ZipSource>& sources, const QString& zipPath, plat::Error* error);

    // Unpacks every entry into the folder, which should be empty. Archives
    // come from shared folders: an entry with an absolute name, a "." or
    // ".." component, an empty component, or a link that points outside the
    // folder (or an entry reached through such a link) refuses the whole
    // archive before anything is written. Answers the top-level names.
    static std::optional<QStringList> unpackZip(const QString& zipPath, const QString& folder, plat::Error* error);

    // --- Questions about the system (MivFileManager_System.cpp); any
    // thread but the GUI thread for the ones that read /proc ---

    // The program never runs with administrator rights of its own.
    static bool isAdminMode() { return false; }
    // The kind of file system that holds the path, by the names the program
    // knows: "hfs", "nfs", "ufs", "msdos", "afpfs", "webdav", "cddafs",
    // "smbfs", "cifs", "cd9660", "udf", "ncp". "" for any other kind, an
    // empty path or a failed query.
    static QString volumeType(const QString& path);
    // The same answer for the mount that holds the path; a GVfs share is
    // told by its folder's kind ("smb-share" -> "smbfs").
    static QString volumeTypeForMount(const plat::MountEntry& mount, const QString& path);
    // The processes that have the path open or as their working folder
    // (compared by device and inode, so any name of the file counts).
    // Processes that end or cannot be read meanwhile are left out. nullopt
    // for an empty path, a path that cannot be stat'ed, or an unreadable
    // /proc.
    static std::optional<QSet<qint64>> pidsAccessingPath(const QString& path);
    // The index of the first item whose path key is the path, ignoring case
    // and diacritics; kNotFound when none is.
    static constexpr qsizetype kNotFound = -1;
    static qsizetype searchIndexForPath(const QString& path, const QList<MivFileDataPtr>& items);
    static MivFileDataPtr searchForPath(const QString& path, const QList<MivFileDataPtr>& items);
    // Paths are the program's file references here: passed through.
    static QString prepareFilePath(const QString& path) { return path; }
    // No script language runs here: always null.
    static QString executeAppleScript(const QString& source);

private:
    struct Watch;

    static MivFileDataPtr synchronizeWithRenameFile(const MivFileDataPtr& remote, const MivFileDataPtr& local,
                                                    const QString& name, const MivFileDataPtr& parent);

    MivFileManager() = default;
    template <class T>
    friend class plat::NoDestructor;

    mutable plat::Mutex m_lock;
    double m_latency MIV_GUARDED_BY(m_lock) = 1.0;
    std::map<const IMivFileWatcherContextDelegate*, std::shared_ptr<Watch>> m_watches MIV_GUARDED_BY(m_lock);
};
