/*
 * Packs files and folder trees into a zip archive and unpacks one into a folder, using libzip.
 * Packing walks each source, hands libzip entries whose content is already in memory, and has the
 * archive written on close under a temporary name. Unpacking first checks the archive's layout and
 * gets a plan of its entries, and only then writes: folders and files in plan order, links at the
 * end. The helpers pass failure text up through a string, and the two public methods turn it into
 * a logged error with an archive code.
 */
#include "app/operations/MivFileManager.h"

#include "FileData/IMivLocalFile.h"
#include "FileData/Local/MivDirectoryEnumerator.h"
#include "FileData/Local/MivLocalEntries.h"
#include "FileData/MivErrorPresenter.h"
#include "FileData/MivFileData.h"
#include "FileData/MivFileDataManager.h"
#include "app/archives/MivZipLayout.h"
#include "app/archives/MivZipUnpackPlan.h"
#include "platform/Log.h"
#include "platform/Path.h"
#include "platform/PathString.h"
#include "platform/PosixError.h"

#include <QCoreApplication>
#include <QScopeGuard>
#include <QUuid>

#include <zip.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

// The codes of archive failures in the program's file-operation domain.
constexpr qint64 kArchiveUnreadable = -301;
constexpr qint64 kArchiveNotWritten = -302;
constexpr qint64 kArchiveEntryRefused = -303;

QString tr(const char* text) { return QCoreApplication::translate("MivFileManager", text); }

// The log gets the text even when the caller passed no error to fill, so a failure leaves a trace
// either way.
void fail(plat::Error* error, qint64 code, const QString& description)
{
    MIV_LOG_ERROR(description);
    if (error)
        *error = MivErrorPresenter::makeFileOperationErrorWithCode(code, description);
}

QString zipErrorText(zip_t* archive)
{
    return QString::fromUtf8(zip_strerror(archive));
}

// A failed zip_open leaves only a code and no archive to ask. The text belongs to the temporary
// zip_error_t, so it is copied into a QString before zip_error_fini frees it.
QString zipOpenErrorText(int code)
{
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    const QString text = QString::fromUtf8(zip_error_strerror(&error));
    zip_error_fini(&error);
    return text;
}

// --- Packing ---

class ZipWriter
{
public:
    explicit ZipWriter(zip_t* archive) : m_archive(archive) {}

    bool addTree(const QString& entryName, const QString& path, QString* failure);
    bool addFolderEntry(const QByteArray& name, mode_t mode, QString* failure);

private:
    bool addEntry(const QByteArray& name, const QByteArray& nativePath, const struct stat& info, QString* failure);
    void setMode(zip_int64_t index, mode_t mode);

    zip_t* m_archive;
};

void ZipWriter::setMode(zip_int64_t index, mode_t mode)
{
    // For Unix entries the mode sits in the upper 16 bits of the external attributes: a plain file
    // with mode 0100644 (0x81A4) is stored as 0x81A40000.
    zip_file_set_external_attributes(m_archive, zip_uint64_t(index), 0, ZIP_OPSYS_UNIX, zip_uint32_t(mode) << 16);
}

bool ZipWriter::addFolderEntry(const QByteArray& name, mode_t mode, QString* failure)
{
    // Without an overwrite flag, a folder name the archive already holds makes this fail, whereas
    // addEntry lets a later file replace an earlier one.
    const zip_int64_t index = zip_dir_add(m_archive, name.constData(), ZIP_FL_ENC_GUESS);
    if (index < 0) {
        *failure = zipErrorText(m_archive);
        return false;
    }
    // The folder type is put in here, so callers may pass bare permissions such as 0755 as well as
    // a full st_mode. The mask 07777 keeps the set-id and sticky bits.
    setMode(index, S_IFDIR | (mode & 07777));
    return true;
}

// Adds a single item without descending into it. It also returns true for what it leaves out, such
// as a vanished file or a socket, so that these do not end the export; false means that `failure`
// is set.
bool ZipWriter::addEntry(const QByteArray& name, const QByteArray& nativePath, const struct stat& info, QString* failure)
{
    if (S_ISDIR(info.st_mode))
        return addFolderEntry(name + '/', info.st_mode, failure);
    zip_source_t* source = nullptr;
    if (S_ISLNK(info.st_mode)) {
        QByteArray target(qsizetype(info.st_size) + 1, '\0');
        const ssize_t length = ::readlink(nativePath.constData(), target.data(), size_t(target.size()));
        if (length < 0) {
            *failure = QString::fromLocal8Bit(strerror(errno));
            return false;
        }
        // libzip frees the copy when the archive is written.
        void* copy = malloc(size_t(length) + 1);
        // The target's text becomes the entry's content. readlink writes no terminating null, so
        // the length it returned is used, not the buffer's size.
        memcpy(copy, target.constData(), size_t(length));
        // The last argument hands the buffer over to libzip. When no source comes back the buffer
        // is still ours, hence the free below.
        source = zip_source_buffer(m_archive, copy, zip_uint64_t(length), 1);
        if (!source)
            free(copy);
    } else if (S_ISREG(info.st_mode)) {
        // Read now rather than when the archive is closed: the program keeps
        // writing its folder (databases with their passing journals), and a
        // file gone by then would fail the whole export.
        const int fd = ::open(nativePath.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
        // A path that became a link after the lstat fails to open because of O_NOFOLLOW, and that
        // ends the export; just a missing file is passed over.
        if (fd < 0) {
            if (errno == ENOENT)
                return true; // gone since it was listed: nothing to keep
            *failure = QString::fromLocal8Bit(strerror(errno));
            return false;
        }
        const auto closeFile = qScopeGuard([fd] { ::close(fd); });
        struct stat opened {};
        // The path may name something else by now than it did at the lstat, so the open descriptor
        // itself is asked. O_NONBLOCK kept the open from waiting for a writer if a pipe had taken
        // the file's place.
        if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode))
            return true; // replaced by something with no content to keep
        // The content stays in memory until the archive is closed, so packing needs about as much
        // memory as all the files it adds together.
        QByteArray bytes;
        char block[65536];
        for (;;) {
            const ssize_t got = ::read(fd, block, sizeof block);
            if (got == 0)
                break;
            if (got < 0) {
                if (errno == EINTR)
                    continue;
                *failure = QString::fromLocal8Bit(strerror(errno));
                return false;
            }
            bytes.append(block, got);
        }
        // libzip frees the copy when the archive is written.
        void* copy = malloc(size_t(std::max<qsizetype>(bytes.size(), 1)));
        // One byte is the least asked for above, because malloc(0) may return null; an empty file
        // still gets its source, of length 0.
        memcpy(copy, bytes.constData(), size_t(bytes.size()));
        source = zip_source_buffer(m_archive, copy, zip_uint64_t(bytes.size()), 1);
        if (!source)
            free(copy);
    } else {
        // Sockets, pipes and devices have no content to keep.
        return true;
    }
    if (!source) {
        *failure = zipErrorText(m_archive);
        return false;
    }
    // With ZIP_FL_OVERWRITE a second item of the same name replaces the first instead of failing.
    const zip_int64_t index = zip_file_add(m_archive, name.constData(), source, ZIP_FL_ENC_GUESS | ZIP_FL_OVERWRITE);
    if (index < 0) {
        // libzip takes over the source only when the add succeeds, so after a failure it has to be
        // freed here.
        zip_source_free(source);
        *failure = zipErrorText(m_archive);
        return false;
    }
    // The type bits are stored along with the permissions: they tell a link from a plain file that
    // holds the same text.
    setMode(index, info.st_mode);
    return true;
}

// Adds the item at `path` under `entryName`, followed by everything beneath it if it is a folder.
// A null path stands for an empty folder of that name. lstat is used throughout, so a link is
// stored as a link and not as what it points to.
bool ZipWriter::addTree(const QString& entryName, const QString& path, QString* failure)
{
    const QByteArray name = plat::Path::toNative(entryName);
    if (path.isNull())
        return addFolderEntry(name + '/', 0755, failure);
    const QByteArray root = plat::Path::toNative(path);
    struct stat info {};
    if (::lstat(root.constData(), &info) != 0) {
        *failure = plat::errorFromErrno(errno, plat::FileAccess::Reading, path).localizedDescription();
        return false;
    }
    if (!addEntry(name, root, info, failure))
        return false;
    if (!S_ISDIR(info.st_mode))
        return true;
    // The loop below can end because a folder could not be read as well as because all is done.
    // This flag tells the two apart; without it an incomplete tree would pass as packed.
    bool listed = true;
    MivDirectoryEnumerator enumerator({root}, 0, [&listed, failure](const QByteArray& folder, const plat::Error& err) {
        *failure = err.localizedDescription();
        listed = false;
        Q_UNUSED(folder);
        return false;
    });
    MivDirectoryEntry entry;
    while (enumerator.nextObject(entry)) {
        if (::lstat(entry.path.constData(), &info) != 0) {
            if (errno == ENOENT)
                continue; // gone since the folder was listed
            *failure = plat::errorFromErrno(errno, plat::FileAccess::Reading, plat::Path::fromNative(entry.path))
                           .localizedDescription();
            return false;
        }
        // Swaps the root's path for the entry name: with root /data and name export,
        // /data/sub/a.txt has its first 5 characters cut and becomes export/sub/a.txt.
        if (!addEntry(name + entry.path.mid(root.size()), entry.path, info, failure))
            return false;
    }
    return listed;
}

// --- Unpacking ---

struct ZipCloser
{
    // Frees the archive and drops changes not yet written, which is what an early return from
    // packing needs; for an archive opened to read it simply closes it.
    void operator()(zip_t* archive) const { zip_discard(archive); }
};

using PlannedEntry = MivZipUnpackPlan::Entry;
using EntryKind = MivZipUnpackPlan::Kind;

bool writeEntryFile(zip_t* archive, const PlannedEntry& entry, const QString& path, QString* failure)
{
    zip_file_t* file = zip_fopen_index(archive, entry.index, 0);
    if (!file) {
        *failure = zipErrorText(archive);
        return false;
    }
    const auto closeFile = qScopeGuard([file] { zip_fclose(file); });
    // O_EXCL makes a name already taken an error, even when a link holds it, so nothing is
    // overwritten. An entry mode of 0 falls back to 0644, and the umask applies to either.
    const int fd = plat::Path::open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, entry.mode ? entry.mode : 0644);
    if (fd < 0) {
        *failure = plat::errorFromErrno(errno, plat::FileAccess::Writing, path).localizedDescription();
        return false;
    }
    const auto closeFd = qScopeGuard([fd] { ::close(fd); });
    char buffer[65536];
    for (;;) {
        const zip_int64_t read = zip_fread(file, buffer, sizeof buffer);
        if (read < 0) {
            *failure = QString::fromUtf8(zip_file_strerror(file));
            return false;
        }
        // libzip compares the checksum when it reaches the end of the data, so a damaged entry
        // shows up as a negative read and not as this 0.
        if (read == 0)
            return true;
        // write may take less than it is offered: if 40000 of 65536 bytes go out, the next turn
        // offers the remaining 25536 from offset 40000.
        for (zip_int64_t done = 0; done < read;) {
            const ssize_t written = ::write(fd, buffer + done, size_t(read - done));
            if (written < 0 && errno == EINTR)
                continue;
            if (written < 0) {
                *failure = plat::errorFromErrno(errno, plat::FileAccess::Writing, path).localizedDescription();
                return false;
            }
            done += written;
        }
    }
}

// Every folder on the way is made by us, so no write ever goes through a
// link: links are made last.
bool makeFolders(const QString& root, const QList<QByteArray>& components, qsizetype count, mode_t mode, QString* failure)
{
    QString path = root;
    for (qsizetype c = 0; c < count; ++c) {
        path = plat::PathString::appendingPathComponent(path, plat::Path::fromNative(components[c]));
        struct stat info {};
        if (plat::Path::lstat(path, &info) == 0) {
            // An existing folder is used as it is and keeps its mode. lstat does not follow links,
            // so a link to a folder is not accepted here and ends in EEXIST.
            if (S_ISDIR(info.st_mode))
                continue;
            *failure = plat::errorFromErrno(EEXIST, plat::FileAccess::Writing, path).localizedDescription();
            return false;
        }
        // The entry's own mode goes to the last folder alone, with 0700 added so that its contents
        // can still be written: 0555 becomes 0755. Parents, and a mode of 0, get 0755.
        if (plat::Path::mkdir(path, c + 1 == count && mode ? (mode | 0700) : 0755) != 0) {
            *failure = plat::errorFromErrno(errno, plat::FileAccess::Writing, path).localizedDescription();
            return false;
        }
    }
    return true;
}

bool unpackEntry(zip_t* archive, const PlannedEntry& entry, const QString& folder, QString* failure)
{
    // For a/b/c.txt there are three components: the first two are made as folders with the default
    // mode, and the third is the entry itself.
    const qsizetype parents = entry.components.size() - 1;
    if (entry.kind == EntryKind::Folder)
        return makeFolders(folder, entry.components, entry.components.size(), entry.mode, failure);
    if (!makeFolders(folder, entry.components, parents, 0, failure))
        return false;
    QString path = folder;
    for (const QByteArray& component : entry.components)
        path = plat::PathString::appendingPathComponent(path, plat::Path::fromNative(component));
    if (entry.kind == EntryKind::File)
        return writeEntryFile(archive, entry, path, failure);
    zip_file_t* file = zip_fopen_index(archive, entry.index, 0);
    QByteArray target(4096, '\0');
    const zip_int64_t read = file ? zip_fread(file, target.data(), zip_uint64_t(target.size())) : -1;
    if (file)
        zip_fclose(file);
    if (read < 0) {
        *failure = zipErrorText(archive);
        return false;
    }
    // After the resize the array ends where the target's text ends, and QByteArray keeps a
    // terminating null behind it, which symlink relies on.
    target.resize(qsizetype(read));
    if (::symlink(target.constData(), plat::Path::toNative(path).constData()) != 0) {
        *failure = plat::errorFromErrno(errno, plat::FileAccess::Writing, path).localizedDescription();
        return false;
    }
    return true;
}

QString uniqueChildName(const QString& folder, const QString& prefix)
{
    return plat::PathString::appendingPathComponent(folder, prefix + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
}

} // namespace

bool MivFileManager::packZip(const QList<ZipSource>& sources, const QString& zipPath, plat::Error* error)
{
    // Written under a temporary name and renamed into place when complete,
    // so a failed export never leaves half an archive under the real name.
    const QString folder = plat::PathString::deletingLastPathComponent(zipPath);
    // The temporary file lies in the target's own folder because a rename cannot cross file
    // systems.
    const QString temporary = uniqueChildName(folder, QStringLiteral(".miv-zip-"));
    int openError = 0;
    std::unique_ptr<zip_t, ZipCloser> archive(zip_open(plat::Path::toNative(temporary).constData(), ZIP_CREATE | ZIP_EXCL, &openError));
    if (!archive) {
        fail(error, kArchiveNotWritten, tr("Cannot create archive '%1': %2").arg(zipPath, zipOpenErrorText(openError)));
        return false;
    }
    ZipWriter writer(archive.get());
    for (const ZipSource& source : sources) {
        QString failure;
        if (!writer.addTree(source.entryName, source.path, &failure)) {
            fail(error, kArchiveNotWritten, tr("Cannot add '%1' to archive '%2': %3").arg(source.entryName, zipPath, failure));
            return false;
        }
    }
    // Here libzip writes the archive; the adds before it only queued entries. If this fails the
    // archive is still open, so its text can be read and the smart pointer still has to discard
    // it.
    if (zip_close(archive.get()) != 0) {
        const QString failure = zipErrorText(archive.get());
        ::unlink(plat::Path::toNative(temporary).constData());
        fail(error, kArchiveNotWritten, tr("Cannot write archive '%1': %2").arg(zipPath, failure));
        return false;
    }
    // A successful zip_close has already freed the archive, and the deleter would free it a second
    // time.
    archive.release();
    if (plat::Path::rename(temporary, zipPath) != 0) {
        // errno is turned into an error before the unlink, which may change it.
        const plat::Error renameError = plat::errorFromErrno(errno, plat::FileAccess::Writing, zipPath);
        ::unlink(plat::Path::toNative(temporary).constData());
        fail(error, kArchiveNotWritten, renameError.localizedDescription());
        return false;
    }
    return true;
}

// Returns the distinct top-level names in the order they first appear: a/x, a/y and b give a, b.
// After a failure part way, the entries already written stay in `folder`, so clearing them is up
// to the caller.
std::optional<QStringList> MivFileManager::unpackZip(const QString& zipPath, const QString& folder, plat::Error* error)
{
    int openError = 0;
    std::unique_ptr<zip_t, ZipCloser> archive(zip_open(plat::Path::toNative(zipPath).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &openError));
    if (!archive) {
        fail(error, kArchiveUnreadable, tr("Cannot open archive '%1': %2").arg(zipPath, zipOpenErrorText(openError)));
        return std::nullopt;
    }
    // Both this check and the plan come before the first write, so an archive refused by either
    // leaves the folder untouched.
    if (const std::optional<QByteArray> overlapping = MivZipLayout::overlappingEntry(zipPath)) {
        fail(error, kArchiveEntryRefused,
             tr("Archive '%1' was refused: its entry '%2' shares its data with another entry, as in a zip bomb")
                 .arg(zipPath, QString::fromUtf8(*overlapping)));
        return std::nullopt;
    }
    MivSkippedEntries refused;
    const auto plan = MivZipUnpackPlan::plan(archive.get(), &refused);
    if (!plan) {
        fail(error, kArchiveEntryRefused,
             tr("Archive '%1' was refused: %2").arg(zipPath, refused.summary().localizedDescription()));
        return std::nullopt;
    }
    QStringList topLevel;
    // These point into `plan`, which must stay unchanged until the links are made.
    QList<const PlannedEntry*> links;
    for (const PlannedEntry& entry : *plan) {
        const QString top = plat::Path::fromNative(entry.components.first());
        if (!topLevel.contains(top))
            topLevel.append(top);
        if (entry.kind == EntryKind::Link) {
            links.append(&entry);
            continue;
        }
        QString failure;
        if (!unpackEntry(archive.get(), entry, folder, &failure)) {
            fail(error, kArchiveUnreadable, tr("Cannot unpack archive '%1': %2").arg(zipPath, failure));
            return std::nullopt;
        }
    }
    // A link cannot serve as the parent of another entry: makeFolders sees it through lstat and
    // fails.
    for (const PlannedEntry* entry : links) {
        QString failure;
        if (!unpackEntry(archive.get(), *entry, folder, &failure)) {
            fail(error, kArchiveUnreadable, tr("Cannot unpack archive '%1': %2").arg(zipPath, failure));
            return std::nullopt;
        }
    }
    return topLevel;
}
