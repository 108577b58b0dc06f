#pragma once

#include "platform/Error.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

namespace plat {

// Writes a file that replaces another only once it is complete. The bytes go
// to an unnamed file (O_TMPFILE) in the target's folder, so a process killed
// while writing leaves nothing behind; where the file system has no unnamed
// files, or the file is known to replace one (it would be named before the
// rename anyway), to a hidden temporary name that records its owner
// (OwnedTemporary), which the next writer into that folder removes once
// its owner has ended. Either way the file lives in the target's folder, so
// the final rename never crosses volumes, and it takes the mode of an
// existing target. commit() flushes as asked, names the file and puts it in
// place; anything else (a failed write, a cancel, an object dropped without
// commit) removes it and leaves the target exactly as it was.
//
// This is the one routine that writes local bytes: the stream copier's
// local end, the loader, and the local file operations' copies all go
// through it (copyBytes for files inside a folder copy that is itself
// still temporary).
class ReplacingFile
{
public:
    static constexpr const char* kTemporaryPrefix = "mivo-tmp";

    // Called after each chunk with the bytes copied so far; false stops the
    // copy with ECANCELED.
    using Progress = std::function<bool(qint64 copied)>;

    enum class Replacement {
        Replace,   // rename(2): an existing target goes, atomically
        NoReplace, // renameat2(RENAME_NOREPLACE): EEXIST when a target exists
    };

    // When the bytes reach the disk (see Durability).
    enum class Flush {
        Always,          // fsync before the file takes its name
        BeforeReplacing, // fdatasync only when it replaces an existing file
        Deferred,        // none; a file that replaces one is handed over
                         // (takeDeferred) for a flush of many together
    };

    // What copies on one thread keep from one file to the next: the buffer
    // for bytes the kernel cannot copy itself, and the pairs of devices
    // between which it could not (no second try for every file). Belongs
    // to one thread at a time.
    struct CopyState
    {
        std::unique_ptr<char[]> buffer;
        std::vector<std::pair<dev_t, dev_t>> userSpacePairs;
    };

    explicit ReplacingFile(QString targetPath);
    // The file name inside the open folder folderFd, which must stay open
    // while this object lives: nothing longer than one name is given to the
    // kernel, so the folder may lie at any depth. displayPath names the
    // target in errors.
    ReplacingFile(int folderFd, QByteArray name, QString displayPath);
    ~ReplacingFile();

    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;

    // Appends the rest of sourceFd from its offset to targetFd: in the
    // kernel (copy_file_range) where the two file systems allow it, else by
    // read and write. The holes of a sparse regular source stay holes (only
    // its data ranges are copied, SEEK_DATA/SEEK_HOLE). Progress counts the
    // source's bytes passed, holes included. false with the reason in
    // *error (errno kept in errno), targetPath naming the file in that error.
    // state carries the buffer and what was learnt from file to file; none
    // gives a fresh one. sourceInfo, where given, is the source's fstat
    // just taken.
    static bool copyBytes(int sourceFd, int targetFd, const QString& targetPath, const Progress& progress, Error* error,
                          CopyState* state = nullptr, const struct stat* sourceInfo = nullptr);

    // What the caller knows of the target before open.
    enum class Target {
        MayExist, // an existing file's mode and owner are kept (a mode given
                  // by setMode wins)
        New,      // known to be missing: not looked for
        Exists,   // known to be a file there (a merge replacing it): an
                  // unnamed file's link to that name could only fail, so
                  // the file is written under a temporary name from the
                  // start, unreadable to others until commit gives it the
                  // target's owner and mode (or the one setMode gave)
    };

    // Makes the temporary file; false with the reason in *error. Removes
    // first what ended writers left in the folder (OwnedTemporary).
    bool open(Error* error, Target target = Target::MayExist);
    // The temporary file's descriptor while open, else -1.
    int fd() const { return m_fd; }
    // The temporary file's name while open (its path for a target given by
    // path); empty for an unnamed one.
    QString temporaryPath() const;
    QString targetPath() const { return m_target; }
    // The permission bits the file gets, instead of the replaced file's (a
    // copy takes its source's): the read and write bits at once, before any
    // byte is written (a settings file is never readable by others, not
    // even while it is written), set-id and sticky bits at commit. A file
    // told its target exists stays shut to others until commit.
    void setMode(mode_t mode);
    // The mode of the file the bytes come from, as setMode gives one, but
    // with its set-ID bits only while this file has that file's owner and
    // group when commit gives the mode (EntryMetadata::modeFor): a copy
    // that takes the owner of the file it replaces does not carry them.
    void setModeOf(const struct stat& source);
    // The caller removed what ended writers left in the target's folder (a
    // walk through many files of one folder does once, on entering it):
    // open does not look at the folder for it again.
    void setFolderSwept() { m_folderSwept = true; }
    // Whole blocks of zeros given to write() become holes instead of data,
    // as a copy of a sparse file keeps its holes. Off by default.
    void setSparse(bool sparse) { m_sparse = sparse; }
    // All of length bytes, or false with the reason.
    bool write(const char* bytes, qint64 length, Error* error);
    // copyBytes from an open file into this one.
    bool copyFrom(int sourceFd, Error* error, const Progress& progress = {}, CopyState* state = nullptr);
    // Flushes as asked, closes, and puts the file in place: a file that
    // replaces nothing is linked straight to the target's name (it appears
    // whole or not at all), one that replaces a file is renamed over it. On
    // failure the temporary file is removed and the target untouched.
    bool commit(Error* error, Replacement replacement = Replacement::Replace, Flush flush = Flush::Always);
    // After a commit with Flush::Deferred that met an existing file: the
    // temporary name (relative to the folder) the file lies under, closed
    // and unflushed, whose flush and rename over the target, or removal,
    // are now the caller's. Empty when the file took its name at once.
    QByteArray takeDeferred();
    // Removes the temporary file; harmless when nothing is open.
    void discard();

private:
    bool link(Error* error);
    // Gives the file the owner and (unless setMode gave one) the mode of the
    // regular file at the target's name, where there is one.
    // known is what a look at that name already found.
    void adoptTarget(const struct stat* known = nullptr);
    // Links the unnamed file to the target itself: 0, or the errno.
    int linkToTarget();
    // The whole mode commit gives, for the owner the file has now.
    mode_t modeToGive() const;

    // A fresh temporary name beside the target, relative to m_dirFd.
    QByteArray freshTemporary() const;

    const QString m_target;
    // Where the target lies: its folder's descriptor (AT_FDCWD for a target
    // given by path), the target relative to it, and its folder relative
    // to it.
    const int m_dirFd = AT_FDCWD;
    const QByteArray m_name;
    const QByteArray m_folder;
    const bool m_nameable = true;
    // The temporary file's name relative to m_dirFd once it has one.
    QByteArray m_temporary;
    int m_fd = -1;
    bool m_sparse = false;
    bool m_folderSwept = false;
    // Where write() puts the next byte; the size to give the file when it
    // ends in a hole.
    qint64 m_offset = 0;
    // The replaced file's permission bits, applied after the last write:
    // writing by anyone but root clears set-user-ID and set-group-ID.
    std::optional<mode_t> m_keptMode;
    bool m_modeGiven = false;
    // setModeOf's source, whose owner and group its set-ID bits belong to.
    std::optional<struct stat> m_modeSource;
    // An unnamed file that may replace a file, or a named one known to:
    // it adopts the target at commit.
    bool m_adoptAtCommit = false;
    // Made unreadable to others (Target::Exists) and given no mode yet.
    bool m_shut = false;
    // Committed with Flush::Deferred: m_temporary waits for takeDeferred.
    bool m_deferred = false;
};

} // namespace plat
