/*
 * Writes a new archive beside the old one and puts it in place on commit. Bytes run from the
 * archive library through the write callback to the replacing file, by way of a gzip pipe when the
 * format is gzip. Each entry is a header, its data and finishEntry(), with m_expected and m_sent
 * checking that the promised size arrived. Callers add new entries first, then copyFrom() for the
 * old ones, which skips names in m_names, then commit() once. An entry that stops short makes
 * commit() refuse the whole archive.
 */
#include "app/archives/MivLibArchiveWriter.h"

#include "app/archives/MivGzipPipe.h"
#include "app/archives/MivLibArchiveFormat.h"
#include "app/archives/MivLibArchiveReader.h"

#include "platform/Log.h"
#include "platform/Path.h"
#include "platform/PosixError.h"
#include "platform/ReplacingFile.h"

#include <QCoreApplication>

#include <archive.h>
#include <archive_entry.h>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString tr(const char* text) { return QCoreApplication::translate("MivLibArchiveWriter", text); }

// What a flat format cannot hold (EPERM: the format forbids it).
constexpr qint64 kRefusedByFormat = EPERM;

// zlib's default, which the library's gzip filter and gzip itself take.
constexpr int kGzipLevel = 6;

} // namespace

// The library takes the count returned as bytes consumed and -1 as failure. The cause stays in
// m_fileError, where lastError() finds it.
struct MivLibArchiveWriterCallbacks
{
    static la_ssize_t write(archive*, void* data, const void* buffer, size_t length)
    {
        auto* self = static_cast<MivLibArchiveWriter*>(data);
        if (self->m_gzip) {
            if (!self->m_gzip->write(static_cast<const char*>(buffer), qint64(length), &self->m_fileError))
                return -1;
            return la_ssize_t(length);
        }
        if (!self->m_file->write(static_cast<const char*>(buffer), qint64(length), &self->m_fileError))
            return -1;
        return la_ssize_t(length);
    }
};

MivLibArchiveWriter::MivLibArchiveWriter(const QString& path, int format)
    : m_path(path)
    , m_format(format)
    , m_file(std::make_unique<plat::ReplacingFile>(path))
{
}

MivLibArchiveWriter::~MivLibArchiveWriter()
{
    // Freeing the handle can still flush through the callback, so the pipe and the file must both
    // be there until it is done.
    if (m_archive)
        archive_write_free(m_archive);
    // The compression under way writes into the file: it ends first.
    m_gzip.reset();
    // Without a commit the temporary goes and the archive stays as it was.
    m_file->discard();
}

plat::Error MivLibArchiveWriter::lastError(const QString& what) const
{
    // A failed file write comes first: the library itself knows just that its callback returned
    // -1, while this error says why.
    if (m_fileError)
        return MivLibArchiveReader::makeError(m_fileError.code(),
                                              QStringLiteral("%1: %2").arg(what, m_fileError.localizedDescription()));
    const char* reason = m_archive ? archive_error_string(m_archive) : nullptr;
    return MivLibArchiveReader::makeError(
        MivLibArchiveReader::kFailed, reason ? QStringLiteral("%1: %2").arg(what, QString::fromUtf8(reason)) : what);
}

std::unique_ptr<MivLibArchiveWriter> MivLibArchiveWriter::create(const QString& path, int format, plat::Error* error)
{
    std::unique_ptr<MivLibArchiveWriter> writer(new MivLibArchiveWriter(path, format));
    archive* handle = archive_write_new();
    writer->m_archive = handle;
    // Stays fatal for a format the switch does not know, which then ends in the same error as a
    // format the library refuses.
    int set = ARCHIVE_FATAL;
    switch (format) {
    case MivLibArchiveFormat::kGzip:
        // The library's gzip filter compresses in the writer's thread, so
        // every file waited for the compression of the one before: the pipe
        // does it beside the writer, as gzip beside tar.
        set = archive_write_set_format_pax_restricted(handle);
        if (set == ARCHIVE_OK) {
            MivLibArchiveWriter* self = writer.get();
            // The raw pointer stays good when the unique_ptr is returned, because the writer
            // itself does not move. The pipe is a member, and the destructor ends it before the
            // file is discarded.
            writer->m_gzip = std::make_unique<MivGzipPipe>(
                kGzipLevel, [self](const char* bytes, qint64 count, plat::Error* failure) {
                    return self->m_file->write(bytes, count, failure);
                });
        }
        break;
    case MivLibArchiveFormat::kBzip2:
        set = archive_write_set_format_ustar(handle);
        if (set == ARCHIVE_OK)
            set = archive_write_add_filter_bzip2(handle);
        break;
    case MivLibArchiveFormat::k7z:
        set = archive_write_set_format_7zip(handle);
        break;
    case MivLibArchiveFormat::kAr:
        set = archive_write_set_format_ar_svr4(handle);
        break;
    case MivLibArchiveFormat::kIso:
        set = archive_write_set_format_iso9660(handle);
        break;
    default:
        break;
    }
    if (set != ARCHIVE_OK) {
        plat::Error::assign(error, writer->lastError(tr("“%1” cannot be written in this format").arg(path)));
        // Returning null here or below destroys the writer, which frees the handle and discards
        // the temporary file.
        return nullptr;
    }
    // Whole blocks only for the formats that have them: the compressed and
    // the 7z streams end where their data ends.
    archive_write_set_bytes_in_last_block(handle, 1);
    // Opened before the library is, since the library may write through the callback from its
    // opening on.
    if (!writer->m_file->open(&writer->m_fileError)) {
        plat::Error::assign(error, writer->lastError(tr("“%1” cannot be written").arg(path)));
        return nullptr;
    }
    if (archive_write_open2(handle, writer.get(), nullptr, &MivLibArchiveWriterCallbacks::write, nullptr, nullptr)
        != ARCHIVE_OK) {
        plat::Error::assign(error, writer->lastError(tr("“%1” cannot be written").arg(path)));
        return nullptr;
    }
    writer->m_open = true;
    return writer;
}

// Callers ask this about something a flat format lacks, so for ar the answer is always no, with
// the reason; other formats take it. A null what means the name lies inside a folder.
bool MivLibArchiveWriter::flatFormatTakes(const QString& name, const char* what, plat::Error* error) const
{
    if (m_format != MivLibArchiveFormat::kAr)
        return true;
    QString shown = name;
    while (shown.endsWith(QLatin1Char('/')))
        shown.chop(1);
    const QString reason =
        what ? tr("“%1” is a %2, and an AR archive holds files only").arg(shown, tr(what))
             : tr("“%1” is inside a folder, and an AR archive holds files only, all at its top").arg(shown);
    plat::Error::assign(error, MivLibArchiveReader::makeError(kRefusedByFormat, reason));
    return false;
}

bool MivLibArchiveWriter::takes(const QString& name, plat::Error* error) const
{
    return !name.contains(QLatin1Char('/')) || flatFormatTakes(name, nullptr, error);
}

bool MivLibArchiveWriter::header(archive_entry* entry, const QString& name, plat::Error* error)
{
    // The library would pad the entry before with zeros and go on.
    if (m_sent != m_expected)
        m_cutShort = true;
    // The counts start again for this entry; callers with data set m_expected after this returns.
    m_expected = m_sent = 0;
    // A name below a folder would lose its folder in ar: refused, not
    // flattened onto another of the same name.
    if (name.contains(QLatin1Char('/')) && !flatFormatTakes(name, nullptr, error))
        return false;
    archive_entry_set_pathname_utf8(entry, name.toUtf8().constData());
    const int result = archive_write_header(m_archive, entry);
    // The library's results fall as they get worse: OK is 0, WARN -20, FAILED -25 and FATAL -30.
    // Below WARN the entry was not added; at WARN it was, and the message is just logged.
    if (result < ARCHIVE_WARN) {
        plat::Error::assign(error, lastError(tr("“%1” cannot be added").arg(name)));
        return false;
    }
    if (result == ARCHIVE_WARN)
        MIV_LOG_WARN(QStringLiteral("%1: %2").arg(name, QString::fromUtf8(archive_error_string(m_archive))));
    // Recorded once the header is in, so copyFrom() leaves out an old entry of this name. Folders
    // are recorded with their slash, which keeps "a/" apart from "a".
    m_names.insert(name);
    return true;
}

bool MivLibArchiveWriter::addFolder(const QString& name, quint32 mode, const QDateTime& date, plat::Error* error)
{
    const QString folder = name.endsWith(QLatin1Char('/')) ? name : name + QLatin1Char('/');
    if (!flatFormatTakes(folder, QT_TRANSLATE_NOOP("MivLibArchiveWriter", "folder"), error))
        return false;
    // Adding a folder twice succeeds without a second entry.
    if (m_names.contains(folder))
        return true;
    archive_entry* entry = archive_entry_new();
    archive_entry_set_filetype(entry, AE_IFDIR);
    // Takes the nine permission bits alone, so a status mode of 040750 gives 0750. A mode without
    // any of them becomes 0755, since a folder nobody may enter would be of no use when unpacked.
    archive_entry_set_perm(entry, (mode & 0777) ? (mode & 0777) : 0755);
    archive_entry_set_mtime(entry, date.isValid() ? date.toSecsSinceEpoch() : QDateTime::currentSecsSinceEpoch(), 0);
    const bool done = header(entry, folder, error);
    archive_entry_free(entry);
    return done && finishEntry(error);
}

bool MivLibArchiveWriter::beginFile(const QString& name, qint64 size, quint32 mode, const QDateTime& date,
                                    plat::Error* error)
{
    archive_entry* entry = archive_entry_new();
    archive_entry_set_filetype(entry, AE_IFREG);
    archive_entry_set_perm(entry, (mode & 0777) ? (mode & 0777) : 0644);
    // The size is promised before any data is written, and writeData() and finishEntry() hold the
    // caller to it. A negative size counts as 0.
    archive_entry_set_size(entry, qMax<qint64>(size, 0));
    archive_entry_set_mtime(entry, date.isValid() ? date.toSecsSinceEpoch() : QDateTime::currentSecsSinceEpoch(), 0);
    const bool done = header(entry, name, error);
    archive_entry_free(entry);
    // Set after header(), which has just zeroed both counts.
    m_expected = qMax<qint64>(size, 0);
    m_sent = 0;
    return done;
}

bool MivLibArchiveWriter::writeData(const char* bytes, qint64 length, plat::Error* error)
{
    // With 100 bytes promised and 90 sent, a block of 20 exceeds the 10 left and is refused whole,
    // before any of it is written.
    if (length > m_expected - m_sent) {
        plat::Error::assign(error, MivLibArchiveReader::makeError(MivLibArchiveReader::kFailed,
                                                                  tr("more bytes than the entry's size")));
        return false;
    }
    for (qint64 done = 0; done < length;) {
        // The library may take less than it is offered, so the rest is offered again. A count of 0
        // is treated as failure, or the loop would never end.
        const la_ssize_t count = archive_write_data(m_archive, bytes + done, size_t(length - done));
        if (count <= 0) {
            plat::Error::assign(error, lastError(tr("“%1” cannot be written").arg(m_path)));
            return false;
        }
        done += count;
    }
    // Counted once the whole block is in. After a failed block m_sent stays below m_expected, and
    // that gap is what makes commit() refuse.
    m_sent += length;
    return true;
}

bool MivLibArchiveWriter::finishEntry(plat::Error* error)
{
    // An entry that got 40 of 100 bytes ends here. m_cutShort is never cleared again, so even if
    // the caller goes on with other entries, this writer cannot commit.
    if (m_sent != m_expected) {
        plat::Error::assign(
            error, MivLibArchiveReader::makeError(MivLibArchiveReader::kFailed,
                                                  tr("an entry got %1 of its %2 bytes").arg(m_sent).arg(m_expected)));
        m_cutShort = true;
        m_expected = m_sent = 0;
        return false;
    }
    // Zeroed before the library is asked, so that the next header() sees no unfinished entry.
    m_expected = m_sent = 0;
    if (archive_write_finish_entry(m_archive) < ARCHIVE_WARN) {
        plat::Error::assign(error, lastError(tr("“%1” cannot be written").arg(m_path)));
        return false;
    }
    return true;
}

bool MivLibArchiveWriter::addLink(const QString& name, const QString& target, const QDateTime& date, plat::Error* error)
{
    return writeLink(name, plat::Path::toNative(target),
                     date.isValid() ? date.toSecsSinceEpoch() : QDateTime::currentSecsSinceEpoch(), error);
}

// Takes the target as raw bytes, so a link copied from disk keeps a target that is not valid text.
// addLink() converts its string to such bytes first.
bool MivLibArchiveWriter::writeLink(const QString& name, const QByteArray& target, qint64 seconds, plat::Error* error)
{
    if (!flatFormatTakes(name, QT_TRANSLATE_NOOP("MivLibArchiveWriter", "link"), error))
        return false;
    // The library reads the target up to the first zero byte, so one inside it would silently
    // shorten the link.
    if (target.isEmpty() || target.contains('\0')) {
        plat::Error::assign(error, MivLibArchiveReader::makeError(MivLibArchiveReader::kFailed,
                                                                  tr("“%1” is a link without a target").arg(name)));
        return false;
    }
    archive_entry* entry = archive_entry_new();
    archive_entry_set_filetype(entry, AE_IFLNK);
    archive_entry_set_perm(entry, 0777);
    archive_entry_set_symlink(entry, target.constData());
    archive_entry_set_mtime(entry, seconds, 0);
    const bool done = header(entry, name, error);
    archive_entry_free(entry);
    return done && finishEntry(error);
}

bool MivLibArchiveWriter::addLocal(const QString& name, const QString& localPath, plat::Error* error)
{
    struct stat info
    {};
    // The status is that of the path itself, so a link is stored as a link and not as the file it
    // leads to.
    if (plat::Path::lstat(localPath, &info) != 0) {
        plat::Error::assign(error, plat::errorFromErrno(errno, plat::FileAccess::Reading, localPath));
        return false;
    }
    const QDateTime date = QDateTime::fromSecsSinceEpoch(info.st_mtim.tv_sec, Qt::UTC);
    if (S_ISDIR(info.st_mode))
        return addFolder(name, info.st_mode, date, error);
    if (S_ISLNK(info.st_mode)) {
        const QByteArray target = plat::Path::readLink(localPath);
        if (target.isEmpty()) {
            plat::Error::assign(error, plat::errorFromErrno(errno, plat::FileAccess::Reading, localPath));
            return false;
        }
        return writeLink(name, target, info.st_mtim.tv_sec, error);
    }
    // Never through a link: one put in its place since the status read is
    // not followed.
    const int fd = plat::Path::open(localPath, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        plat::Error::assign(error, plat::errorFromErrno(errno, plat::FileAccess::Reading, localPath));
        return false;
    }
    struct stat opened
    {};
    ::fstat(fd, &opened);
    // Type, size and mode come from the open descriptor, not from the earlier status, so the
    // header describes the very file being read even if the path was replaced in between.
    bool done = S_ISREG(opened.st_mode) && beginFile(name, opened.st_size, opened.st_mode, date, error);
    char buffer[65536];
    // Counts down from the size in the header: 100000 bytes are read as 65536 and then 34464.
    // Bytes appended to the file meanwhile are not read, as the entry has no room for them.
    qint64 left = opened.st_size;
    while (done && left > 0) {
        const ssize_t count = ::read(fd, buffer, size_t(qMin<qint64>(left, sizeof buffer)));
        if (count < 0 && errno == EINTR)
            continue;
        // A count of 0 while bytes are still due means the file was cut. The entry is left short,
        // which also keeps commit() from replacing the archive.
        if (count <= 0) {
            plat::Error::assign(error, count < 0 ? plat::errorFromErrno(errno, plat::FileAccess::Reading, localPath)
                                                 : MivLibArchiveReader::makeError(
                                                     MivLibArchiveReader::kFailed,
                                                     tr("“%1” got shorter while it was read").arg(localPath)));
            done = false;
            break;
        }
        done = writeData(buffer, count, error);
        left -= count;
    }
    ::close(fd);
    return done && finishEntry(error);
}

// Appends the entries of an existing archive that are not in the writer yet and that keep accepts;
// an empty keep accepts all. On failure entries may already have been written, so the caller must
// not commit afterwards.
bool MivLibArchiveWriter::copyFrom(const QString& sourcePath, const std::function<bool(const QString&)>& keep,
                                   plat::Error* error)
{
    const std::unique_ptr<MivLibArchiveReader> reader = MivLibArchiveReader::open(sourcePath, error);
    if (!reader)
        return false;
    reader->readsToTheEnd();
    for (archive_entry* source = reader->currentEntry(); source;) {
        const MivArchEntryPtr record = reader->currentRecord();
        if (record && !m_names.contains(record->name()) && (!keep || keep(record->name()))) {
            // Cloned because header() sets the name on the entry, and the source record belongs to
            // the reader. The clone carries over the other details, such as dates and owner.
            archive_entry* entry = archive_entry_clone(source);
            const bool folder = record->folder();
            // A hard link names an earlier entry and brings no bytes of its own, so it is written
            // with a size to fill of 0, as folders and symbolic links are.
            const bool dataFollows =
                !folder && archive_entry_filetype(source) == AE_IFREG && !archive_entry_hardlink(source);
            // ar has no folders, and header() would refuse the name and end the whole copy, so the
            // folder is passed over.
            if (folder && m_format == MivLibArchiveFormat::kAr) {
                archive_entry_free(entry);
            } else {
                const bool written = header(entry, record->name(), error);
                archive_entry_free(entry);
                if (!written)
                    return false;
                // The record's length is the promise here. If the reader delivers fewer bytes,
                // finishEntry() fails and the copy stops rather than keeping a shortened entry.
                m_expected = dataFollows ? record->length() : 0;
                m_sent = 0;
                char buffer[65536];
                for (qint64 count = 0; dataFollows;) {
                    count = reader->read(buffer, sizeof buffer, error);
                    if (count < 0)
                        return false;
                    if (count == 0)
                        break;
                    if (!writeData(buffer, count, error))
                        return false;
                }
                if (!finishEntry(error))
                    return false;
            }
        }
        // advance() returns false both at the end and on failure, and the caller's error may be
        // null, so an error of its own tells the two apart.
        plat::Error stepError;
        if (!reader->advance(&stepError)) {
            if (stepError) {
                plat::Error::assign(error, stepError);
                return false;
            }
            break;
        }
        source = reader->currentEntry();
    }
    return true;
}

bool MivLibArchiveWriter::commit(plat::Error* error)
{
    if (!m_open) {
        plat::Error::assign(error, lastError(tr("“%1” is not open").arg(m_path)));
        return false;
    }
    // Cleared before anything can fail, so a writer gets one try: a second commit() stops at the
    // check above.
    m_open = false;
    // Checked before the library closes the archive. The second condition catches a last entry
    // begun but not finished, which no later header() has noticed.
    if (m_cutShort || m_sent != m_expected) {
        plat::Error::assign(error, MivLibArchiveReader::makeError(
                                       MivLibArchiveReader::kFailed,
                                       tr("“%1” was left as it was: an entry's bytes stopped short").arg(m_path)));
        m_file->discard();
        return false;
    }
    // Closing the library sends its last bytes through the callback into the pipe, and then the
    // pipe ends the gzip stream. The other way round, those bytes would come after the stream's
    // end.
    if (archive_write_close(m_archive) != ARCHIVE_OK || (m_gzip && !m_gzip->finish(&m_fileError))) {
        plat::Error::assign(error, lastError(tr("“%1” cannot be completed").arg(m_path)));
        // The pipe goes before the file is discarded, because it writes into that file.
        m_gzip.reset();
        m_file->discard();
        return false;
    }
    // The old archive is replaced here, after every byte of the new one has been handed to the
    // file. Until this point a failure leaves the old one in place.
    if (!m_file->commit(&m_fileError)) {
        plat::Error::assign(error, lastError(tr("“%1” cannot be put in place").arg(m_path)));
        return false;
    }
    return true;
}
