#include "app/archives/MivZipWriter.h"

#include "FileData/MivErrorPresenter.h"
#include "FileData/Transfer/MivCopyContext.h"
#include "platform/Log.h"
#include "platform/Path.h"
#include "platform/PosixError.h"
#include "platform/ReplacingFile.h"

#include <QCoreApplication>
#include <QHash>
#include <QSet>

#include <zip.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>

namespace {

QString tr(const char* text) { return QCoreApplication::translate("MivZipWriter", text); }

constexpr zip_uint32_t kHiddenAttribute = 0x02;
// An entry's level once its bytes were deflated beforehand.
constexpr int kDeflatedAlready = -1;

// Commits of one archive by two writers at once would each rewrite the old
// archive and the later rename would drop the other's entries.
plat::Mutex& commitLock()
{
    static plat::Mutex lock;
    return lock;
}

plat::Error makeError(const QString& description)
{
    MIV_LOG_ERROR(description);
    return MivErrorPresenter::makeFileOperationErrorWithCode(MivZipWriter::kNotWritten, description);
}

// The end-of-directory record of an archive without entries: libzip
// removes an archive that it leaves empty.
const QByteArray& emptyArchive()
{
    static const QByteArray bytes = QByteArray("PK\x05\x06", 4) + QByteArray(18, '\0');
    return bytes;
}

// The indexes of every entry stored under each of the raw names. An
// archive may give a name twice; the listing shows the last entry of it,
// and libzip's lookup answers the first (and none at all once one of them
// is deleted), so a name removed or replaced is found here, all its
// entries, in one pass over the directory.
QHash<QByteArray, QList<quint64>> entriesNamed(zip_t* archive, const QSet<QByteArray>& names)
{
    QHash<QByteArray, QList<quint64>> found;
    if (names.isEmpty())
        return found;
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const char* name = zip_get_name(archive, zip_uint64_t(i), ZIP_FL_ENC_RAW);
        if (!name)
            continue;
        const QByteArray raw = QByteArray::fromRawData(name, qsizetype(std::strlen(name)));
        if (names.contains(raw))
            found[QByteArray(name)].append(quint64(i));
    }
    return found;
}

zip_int64_t liveEntries(zip_t* archive)
{
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    zip_int64_t live = 0;
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t info;
        if (zip_stat_index(archive, zip_uint64_t(i), 0, &info) == 0)
            ++live;
    }
    return live;
}

// The bytes of a spool file for libzip, read at their offsets; the source
// owns the descriptor and closes it when libzip frees the source.
struct FileSource
{
    int fd = -1;
    qint64 size = 0;
    qint64 offset = 0;
    zip_error_t error;
};

zip_int64_t fileSourceCallback(void* state, void* data, zip_uint64_t length, zip_source_cmd_t command)
{
    auto* source = static_cast<FileSource*>(state);
    switch (command) {
    case ZIP_SOURCE_OPEN:
        source->offset = 0;
        return 0;
    case ZIP_SOURCE_READ: {
        const qint64 want =
            std::min<qint64>(qint64(std::min<zip_uint64_t>(length, 1u << 30)), source->size - source->offset);
        qint64 done = 0;
        while (done < want) {
            const ssize_t n =
                ::pread(source->fd, static_cast<char*>(data) + done, size_t(want - done), off_t(source->offset + done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                zip_error_set(&source->error, ZIP_ER_READ, n < 0 ? errno : EIO);
                return -1;
            }
            done += n;
        }
        source->offset += done;
        return done;
    }
    case ZIP_SOURCE_CLOSE:
        return 0;
    case ZIP_SOURCE_STAT: {
        auto* info = static_cast<zip_stat_t*>(data);
        zip_stat_init(info);
        info->size = zip_uint64_t(source->size);
        info->valid |= ZIP_STAT_SIZE;
        return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&source->error, data, length);
    case ZIP_SOURCE_FREE:
        ::close(source->fd);
        zip_error_fini(&source->error);
        delete source;
        return 0;
    case ZIP_SOURCE_SUPPORTS:
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                              ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
    default:
        zip_error_set(&source->error, ZIP_ER_OPNOTSUPP, 0);
        return -1;
    }
}

// The bytes of an entry deflated beforehand, which libzip copies as they
// are: its stat says they are deflated, with their length and CRC-32.
struct DeflatedSource
{
    MivZipEntryDeflater::JobPtr job;
    qint64 offset = 0;
};

zip_int64_t deflatedSourceCallback(void* state, void* data, zip_uint64_t length, zip_source_cmd_t command)
{
    auto* source = static_cast<DeflatedSource*>(state);
    const QByteArray& bytes = source->job->deflated;
    switch (command) {
    case ZIP_SOURCE_OPEN:
        source->offset = 0;
        return 0;
    case ZIP_SOURCE_READ: {
        const qint64 count =
            std::min<qint64>(qint64(std::min<zip_uint64_t>(length, 1u << 30)), bytes.size() - source->offset);
        std::memcpy(data, bytes.constData() + source->offset, size_t(count));
        source->offset += count;
        return count;
    }
    case ZIP_SOURCE_CLOSE:
        return 0;
    case ZIP_SOURCE_STAT: {
        auto* info = static_cast<zip_stat_t*>(data);
        zip_stat_init(info);
        info->size = zip_uint64_t(source->job->size);
        info->comp_size = zip_uint64_t(bytes.size());
        info->comp_method = ZIP_CM_DEFLATE;
        info->crc = source->job->crc;
        info->valid |= ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_COMP_METHOD | ZIP_STAT_CRC;
        return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_GET_FILE_ATTRIBUTES: {
        if (length < sizeof(zip_file_attributes_t))
            return -1;
        // The level's hint in the general-purpose flags, as libzip's own
        // deflate writes it.
        auto* attributes = static_cast<zip_file_attributes_t*>(data);
        const int level = source->job->level;
        attributes->valid |= ZIP_FILE_ATTRIBUTES_GENERAL_PURPOSE_BIT_FLAGS;
        attributes->general_purpose_bit_flags = level > 7 ? 0x2 : level < 3 ? 0x4 : 0;
        attributes->general_purpose_bit_mask = 0x6;
        return 0;
    }
    case ZIP_SOURCE_ERROR:
        return 0;
    case ZIP_SOURCE_FREE:
        delete source;
        return 0;
    case ZIP_SOURCE_SUPPORTS:
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                              ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, ZIP_SOURCE_GET_FILE_ATTRIBUTES, -1);
    default:
        return -1;
    }
}

// The archive as libzip reads and writes it in a commit: it reads the
// archive the commit changes (none for a new one) from the file at the
// path, and writes the new archive through a block of memory into a file
// that takes the path's name once the archive is whole. libzip goes back to
// each entry's local header once the entry's data is out and writes it
// again; that header still lies in the block unless the data outgrew it,
// and is then written in place in the file. (Written to the path, libzip
// read the block back through stdio at each such seek; written into
// memory, the whole archive was held, the largest block of a packing's
// heap, and copied once more into the file.) Every new or rewritten archive
// is written this one way.
class ArchiveFileOutput
{
public:
    explicit ArchiveFileOutput(const QString& path)
        : m_file(path)
    {
        zip_error_init(&m_error);
    }
    ~ArchiveFileOutput()
    {
        if (m_old >= 0)
            ::close(m_old);
        zip_error_fini(&m_error);
    }
    ArchiveFileOutput(const ArchiveFileOutput&) = delete;
    ArchiveFileOutput& operator=(const ArchiveFileOutput&) = delete;

    // A source for zip_open_from_source (which owns it once it opened);
    // this object must outlive the archive. fresh: the archive is new, and
    // reads as empty whatever is at the path; else the file there is read.
    // Null when libzip refuses or the file cannot be read.
    zip_source_t* makeSource(bool fresh, zip_error_t* error)
    {
        if (!fresh) {
            m_old = plat::Path::open(m_file.targetPath(), O_RDONLY | O_CLOEXEC);
            struct stat info {};
            if (m_old < 0 || ::fstat(m_old, &info) != 0) {
                zip_error_set(error, errno == ENOENT ? ZIP_ER_NOENT : ZIP_ER_OPEN, errno);
                return nullptr;
            }
            m_oldSize = info.st_size;
        }
        return zip_source_function_create(&callback, this, error);
    }
    // Puts the file libzip wrote in place of what is at the path.
    bool commit()
    {
        // As libzip left a new archive: flushed only where it takes the
        // place of a file that was there.
        return m_file.commit(&m_writeError, plat::ReplacingFile::Replacement::Replace,
                             plat::ReplacingFile::Flush::BeforeReplacing);
    }
    // Why the file could not be written or put in place; none when libzip
    // failed on its own.
    const plat::Error& writeError() const { return m_writeError; }

private:
    static constexpr qint64 kBlock = 256 * 1024;

    static zip_int64_t callback(void* state, void* data, zip_uint64_t length, zip_source_cmd_t command)
    {
        return static_cast<ArchiveFileOutput*>(state)->handle(data, length, command);
    }

    zip_int64_t handle(void* data, zip_uint64_t length, zip_source_cmd_t command)
    {
        switch (command) {
        case ZIP_SOURCE_OPEN:
            m_read = 0;
            return 0;
        case ZIP_SOURCE_CLOSE:
        case ZIP_SOURCE_REMOVE:
        case ZIP_SOURCE_ROLLBACK_WRITE:
        case ZIP_SOURCE_FREE:
            return 0;
        case ZIP_SOURCE_READ:
            return read(static_cast<char*>(data), qint64(std::min<zip_uint64_t>(length, 1u << 30)));
        case ZIP_SOURCE_SEEK: {
            const zip_int64_t to =
                zip_source_seek_compute_offset(zip_uint64_t(m_read), zip_uint64_t(m_oldSize), data, length, &m_error);
            if (to < 0)
                return -1;
            m_read = to;
            return 0;
        }
        case ZIP_SOURCE_TELL:
            return m_read;
        case ZIP_SOURCE_STAT: {
            auto* info = static_cast<zip_stat_t*>(data);
            zip_stat_init(info);
            info->size = zip_uint64_t(m_oldSize);
            info->valid |= ZIP_STAT_SIZE;
            return sizeof(zip_stat_t);
        }
        case ZIP_SOURCE_BEGIN_WRITE:
            if (!m_file.open(&m_writeError))
                return failed(ZIP_ER_OPEN);
            m_block = std::make_unique<char[]>(size_t(kBlock));
            m_position = m_end = m_blockStart = m_blockLength = 0;
            return 0;
        case ZIP_SOURCE_WRITE:
            return write(static_cast<const char*>(data), qint64(std::min<zip_uint64_t>(length, 1u << 30)))
                       ? zip_int64_t(std::min<zip_uint64_t>(length, 1u << 30))
                       : failed(ZIP_ER_WRITE);
        case ZIP_SOURCE_SEEK_WRITE: {
            const zip_int64_t to =
                zip_source_seek_compute_offset(zip_uint64_t(m_position), zip_uint64_t(m_end), data, length, &m_error);
            if (to < 0)
                return -1;
            m_position = to;
            return 0;
        }
        case ZIP_SOURCE_TELL_WRITE:
            return m_position;
        case ZIP_SOURCE_COMMIT_WRITE:
            return flush() ? 0 : failed(ZIP_ER_WRITE);
        case ZIP_SOURCE_ERROR:
            return zip_error_to_data(&m_error, data, length);
        case ZIP_SOURCE_SUPPORTS:
            return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                                  ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL,
                                                  ZIP_SOURCE_SUPPORTS, ZIP_SOURCE_BEGIN_WRITE, ZIP_SOURCE_WRITE,
                                                  ZIP_SOURCE_COMMIT_WRITE, ZIP_SOURCE_ROLLBACK_WRITE,
                                                  ZIP_SOURCE_SEEK_WRITE, ZIP_SOURCE_TELL_WRITE, ZIP_SOURCE_REMOVE, -1);
        default:
            zip_error_set(&m_error, ZIP_ER_OPNOTSUPP, 0);
            return -1;
        }
    }

    zip_int64_t failed(int code)
    {
        zip_error_set(&m_error, code, 0);
        return -1;
    }

    // From the archive the commit changes, at libzip's place in it.
    zip_int64_t read(char* into, qint64 length)
    {
        const qint64 want = std::min(length, m_oldSize - m_read);
        qint64 done = 0;
        while (done < want) {
            const ssize_t n = ::pread(m_old, into + done, size_t(want - done), off_t(m_read + done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                zip_error_set(&m_error, ZIP_ER_READ, n < 0 ? errno : EIO);
                return -1;
            }
            done += n;
        }
        m_read += done;
        return done;
    }

    // The block holds the bytes from m_blockStart on, m_blockLength of
    // them, newer than the file's: a write that continues it, or rewrites
    // part of it, stays in it while it fits; any other goes after the block
    // was written out, starting the block again where it goes.
    bool write(const char* bytes, qint64 length)
    {
        const qint64 blockEnd = m_blockStart + m_blockLength;
        if (m_position < m_blockStart || m_position > blockEnd || m_position + length > m_blockStart + kBlock) {
            if (!flush())
                return false;
            m_blockStart = m_position;
            if (length >= kBlock) {
                if (!writeAt(bytes, length, m_position))
                    return false;
                m_blockStart = m_position + length;
                return advance(length);
            }
        }
        std::memcpy(m_block.get() + (m_position - m_blockStart), bytes, size_t(length));
        m_blockLength = std::max(m_blockLength, m_position + length - m_blockStart);
        return advance(length);
    }

    bool advance(qint64 length)
    {
        m_position += length;
        m_end = std::max(m_end, m_position);
        return true;
    }

    bool flush()
    {
        if (m_blockLength > 0 && !writeAt(m_block.get(), m_blockLength, m_blockStart))
            return false;
        m_blockStart += m_blockLength;
        m_blockLength = 0;
        return true;
    }

    bool writeAt(const char* bytes, qint64 length, qint64 at)
    {
        for (qint64 done = 0; done < length;) {
            const ssize_t n = ::pwrite(m_file.fd(), bytes + done, size_t(length - done), off_t(at + done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                m_writeError = plat::errorFromErrno(errno, plat::FileAccess::Writing, m_file.targetPath());
                return false;
            }
            done += n;
        }
        return true;
    }

    plat::ReplacingFile m_file;
    plat::Error m_writeError;
    zip_error_t m_error;
    // The archive the commit changes; none for a new one.
    int m_old = -1;
    qint64 m_oldSize = 0;
    qint64 m_read = 0;
    std::unique_ptr<char[]> m_block;
    // Where libzip writes next, and how far the archive reaches.
    qint64 m_position = 0;
    qint64 m_end = 0;
    qint64 m_blockStart = 0;
    qint64 m_blockLength = 0;
};

// A libzip source of the spool's bytes: libzip reads them when it writes
// the archive, from the spool (which outlives the commit) or from its file,
// which the spool gives up to it. Null with the error when libzip refuses.
zip_source_t* sourceOf(zip_t* archive, MivEntrySpool& spool, plat::Error* error)
{
    zip_source_t* source = nullptr;
    if (spool.inFile()) {
        auto* state = new FileSource;
        state->size = spool.size();
        state->fd = spool.releaseFile();
        zip_error_init(&state->error);
        source = zip_source_function(archive, fileSourceCallback, state);
        if (!source) {
            // The state owns the descriptor now.
            ::close(state->fd);
            zip_error_fini(&state->error);
            delete state;
        }
    } else {
        // Read in place: the entry, and its spool, outlive the commit.
        source = zip_source_buffer(archive, spool.size() > 0 ? spool.memory().constData() : nullptr,
                                   zip_uint64_t(spool.size()), 0);
    }
    if (!source) {
        plat::Error::assign(
            error, MivEntrySpool::spoolError(
                       tr("The archive's entry cannot be written: %1").arg(QString::fromUtf8(zip_strerror(archive)))));
        return nullptr;
    }
    return source;
}

// Opens the archive for the commit, read from the file unless fresh.
zip_t* openForCommit(const QString& path, bool fresh, ArchiveFileOutput& output, plat::Error* error)
{
    zip_error_t openError;
    zip_error_init(&openError);
    zip_source_t* source = output.makeSource(fresh, &openError);
    zip_t* archive = source ? zip_open_from_source(source, fresh ? (ZIP_CREATE | ZIP_TRUNCATE) : 0, &openError)
                            : nullptr;
    if (source && !archive)
        zip_source_free(source);
    if (!archive) {
        plat::Error::assign(error, makeError(tr("The zip archive “%1” cannot be opened for writing: %2")
                                                 .arg(path, QString::fromUtf8(zip_error_strerror(&openError)))));
    }
    zip_error_fini(&openError);
    return archive;
}

// The archive's entries of the names a commit removes or replaces, every
// entry of each name, found in one pass over its directory.
class NamedEntries
{
public:
    NamedEntries(zip_t* archive, const QList<QByteArray>& removals, const QList<QByteArray>& hiddenRemovals,
                 const std::deque<MivZipWriter::Entry>& entries);
    // Deletes every entry of the name; false when one cannot be deleted,
    // or, with mustExist, when the name has none (and had none).
    bool remove(const QByteArray& raw, bool mustExist);

private:
    zip_t* const m_archive;
    QHash<QByteArray, QList<quint64>> m_named;
    QSet<QByteArray> m_gone;
};

NamedEntries::NamedEntries(zip_t* archive, const QList<QByteArray>& removals, const QList<QByteArray>& hiddenRemovals,
                           const std::deque<MivZipWriter::Entry>& entries)
    : m_archive(archive)
{
    // A name removed or replaced goes with every entry of it: one left
    // would come back into the listing, or hide the new one.
    QSet<QByteArray> going(removals.cbegin(), removals.cend());
    going.unite(QSet<QByteArray>(hiddenRemovals.cbegin(), hiddenRemovals.cend()));
    for (const MivZipWriter::Entry& entry : entries) {
        if (!entry.replaces.isEmpty())
            going << entry.replaces << entry.name.toUtf8();
    }
    going.remove(QByteArray());
    m_named = entriesNamed(archive, going);
}

bool NamedEntries::remove(const QByteArray& raw, bool mustExist)
{
    if (mustExist && !m_named.contains(raw) && !m_gone.contains(raw))
        return false;
    const QList<quint64> indexes = m_named.take(raw);
    for (const quint64 index : indexes) {
        if (zip_delete(m_archive, index) != 0)
            return false;
    }
    if (!indexes.isEmpty())
        m_gone.insert(raw);
    return true;
}

// Adds the entry; its index, or nullopt when libzip refused it (with
// sourceError set when its bytes could not be handed over).
std::optional<quint64> addEntry(zip_t* archive, MivZipWriter::Entry& entry, plat::Error* sourceError)
{
    const QByteArray name = entry.name.toUtf8();
    zip_int64_t index = -1;
    if (S_ISDIR(entry.mode)) {
        index = zip_name_locate(archive, name.constData(), 0);
        // A folder holds no bytes, and libzip stores it whatever its method
        // says; left to deflate, it set up a stream for each folder (half a
        // MiB mapped and its tables cleared) only to store it. The
        // archive's bytes are the same.
        if (index < 0) {
            index = zip_dir_add(archive, name.constData(), ZIP_FL_ENC_UTF_8);
            if (index >= 0 && zip_set_file_compression(archive, zip_uint64_t(index), ZIP_CM_STORE, 0) != 0)
                return std::nullopt;
        }
        return index < 0 ? std::nullopt : std::optional<quint64>(quint64(index));
    }
    zip_source_t* source = nullptr;
    if (entry.deflated && entry.deflated->ok) {
        auto* state = new DeflatedSource{entry.deflated, 0};
        source = zip_source_function(archive, deflatedSourceCallback, state);
        if (!source)
            delete state;
        else
            entry.level = kDeflatedAlready;
    }
    if (!source && entry.deflated) {
        // Not deflated beside: libzip deflates the bytes the job kept.
        const QByteArray& bytes = entry.deflated->bytes;
        source = zip_source_buffer(archive, bytes.isEmpty() ? nullptr : bytes.constData(), zip_uint64_t(bytes.size()),
                                   0);
        if (!source)
            *sourceError = MivEntrySpool::spoolError(
                tr("The archive's entry cannot be written: %1").arg(QString::fromUtf8(zip_strerror(archive))));
    } else if (!source) {
        source = sourceOf(archive, entry.data, sourceError);
    }
    if (!source)
        return std::nullopt;
    index = zip_file_add(archive, name.constData(), source, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
    if (index < 0) {
        zip_source_free(source);
        return std::nullopt;
    }
    return quint64(index);
}

// Its mode, date and method.
bool describe(zip_t* archive, quint64 index, const MivZipWriter::Entry& entry)
{
    const zip_uint32_t attributes = (zip_uint32_t(entry.mode) << 16) | (entry.hidden ? kHiddenAttribute : 0);
    bool set = zip_file_set_external_attributes(archive, index, 0, ZIP_OPSYS_UNIX, attributes) == 0;
    if (entry.date.isValid())
        set = set && zip_file_set_mtime(archive, index, time_t(entry.date.toSecsSinceEpoch()), 0) == 0;
    // Deflated already: libzip takes the method from the source.
    if (!S_ISDIR(entry.mode) && entry.level != kDeflatedAlready) {
        set = set
              && (entry.level <= 0 ? zip_set_file_compression(archive, index, ZIP_CM_STORE, 0)
                                   : zip_set_file_compression(archive, index, ZIP_CM_DEFLATE,
                                                              zip_uint32_t(std::min(entry.level, 9))))
                     == 0;
    }
    return set;
}

// Writes the archive and puts it in place; an archive left without entries
// is written as an empty one (libzip would remove the file).
bool finishCommit(const QString& path, zip_t* archive, ArchiveFileOutput& output, plat::Error* error)
{
    if (liveEntries(archive) == 0) {
        // The user asked for an archive, empty or not: it stays one.
        zip_discard(archive);
        return MivZipWriter::writeEmpty(path, error);
    }
    if (zip_close(archive) != 0) {
        if (!output.writeError()) {
            plat::Error::assign(error, makeError(tr("The zip archive “%1” was not changed: %2: %3")
                                                     .arg(path, tr("writing failed"),
                                                          QString::fromUtf8(zip_strerror(archive)))));
            zip_discard(archive);
            return false;
        }
        zip_discard(archive);
    }
    if (output.writeError() || !output.commit()) {
        plat::Error::assign(error, makeError(tr("The zip archive “%1” cannot be written: %2")
                                                 .arg(path, output.writeError().localizedDescription())));
        return false;
    }
    return true;
}

} // namespace

std::atomic<int> MivZipWriter::s_commits{0};

MivZipWriter::MivZipWriter(QString path, bool fresh)
    : m_path(std::move(path))
    , m_fresh(fresh)
{
}

MivZipWriter::~MivZipWriter() = default;

QString MivZipWriter::key(const QString& path) { return QStringLiteral("zipwriter:") + path; }

std::shared_ptr<MivZipWriter> MivZipWriter::forContext(const MivCopyContextPtr& context, const QString& path,
                                                       const std::function<std::shared_ptr<MivZipWriter>()>& make)
{
    if (!context)
        return make();
    // Transfers of one operation may start together: one of them makes it.
    static plat::Mutex making;
    plat::MutexLock lock(making);
    if (auto writer = context->value(key(path)).value<MivZipWriterPtr>())
        return writer;
    auto writer = make();
    if (writer)
        context->setValue(key(path), QVariant::fromValue(writer));
    return writer;
}

std::shared_ptr<MivZipWriter> MivZipWriter::takeFromContext(const MivCopyContextPtr& context, const QString& path)
{
    return context ? context->take(key(path)).value<MivZipWriterPtr>() : nullptr;
}

bool MivZipWriter::writeEmpty(const QString& path, plat::Error* error)
{
    plat::ReplacingFile file(path);
    plat::Error writeError;
    if (!file.open(&writeError) || !file.write(emptyArchive().constData(), emptyArchive().size(), &writeError)
        || !file.commit(&writeError)) {
        plat::Error::assign(
            error,
            makeError(tr("The zip archive “%1” cannot be written: %2").arg(path, writeError.localizedDescription())));
        return false;
    }
    return true;
}

bool MivZipWriter::add(Entry entry, plat::Error* error)
{
    plat::MutexLock lock(m_lock);
    if (entry.data.inFile())
        ++m_files;
    else
        m_memory += entry.data.size();
    // A file held in memory is deflated now, beside the operation; a larger
    // one, in its file, by libzip as it writes the archive.
    if (S_ISREG(entry.mode) && entry.level > 0 && !entry.data.inFile()) {
        if (!m_deflater)
            m_deflater = std::make_unique<MivZipEntryDeflater>();
        // The deflater holds the bytes until they are deflated, and only
        // what they deflate to waits for the commit.
        entry.deflated = m_deflater->start(entry.data.takeMemory(), entry.level);
    }
    m_entries.push_back(std::move(entry));
    if (m_memory < kPendingMemory && m_files < kPendingFiles)
        return true;
    MIV_LOG_INFO(QStringLiteral("Zip %1: %2 entries wait, committed early").arg(m_path).arg(m_entries.size()));
    return commitLocked(error);
}

bool MivZipWriter::amend(const QString& name, quint32 permissions, const QDateTime& date)
{
    plat::MutexLock lock(m_lock);
    for (auto entry = m_entries.rbegin(); entry != m_entries.rend(); ++entry) {
        if (entry->name != name)
            continue;
        if (permissions & 07777)
            entry->mode = (entry->mode & S_IFMT) | (permissions & 07777);
        if (date.isValid())
            entry->date = date;
        return true;
    }
    return false;
}

void MivZipWriter::remove(const QByteArray& rawName)
{
    plat::MutexLock lock(m_lock);
    m_removals.append(rawName);
}

void MivZipWriter::removeIfStored(const QByteArray& rawName)
{
    plat::MutexLock lock(m_lock);
    m_hiddenRemovals.append(rawName);
}

bool MivZipWriter::hasChanges() const
{
    plat::MutexLock lock(m_lock);
    return !m_entries.empty() || !m_removals.isEmpty() || !m_hiddenRemovals.isEmpty();
}

bool MivZipWriter::commit(plat::Error* error)
{
    plat::MutexLock lock(m_lock);
    return commitLocked(error);
}

bool MivZipWriter::commitLocked(plat::Error* error)
{
    Batch batch = takeBatch();
    if (batch.entries.empty() && batch.removals.isEmpty() && batch.hiddenRemovals.isEmpty())
        return true;
    if (batch.deflater)
        batch.deflater->waitForAll();
    plat::MutexLock commitGuard(commitLock());
    s_commits.fetch_add(1);
    ArchiveFileOutput output(m_path);
    zip_t* archive = openForCommit(m_path, m_fresh, output, error);
    if (!archive)
        return false;
    const auto fail = [&](const QString& what) {
        plat::Error::assign(error, makeError(tr("The zip archive “%1” was not changed: %2: %3")
                                                 .arg(m_path, what, QString::fromUtf8(zip_strerror(archive)))));
        zip_discard(archive);
        return false;
    };
    NamedEntries named(archive, batch.removals, batch.hiddenRemovals, batch.entries);
    for (const QByteArray& raw : batch.removals) {
        if (!named.remove(raw, true))
            return fail(tr("“%1” cannot be removed").arg(QString::fromUtf8(raw)));
    }
    for (const QByteArray& raw : batch.hiddenRemovals) {
        if (!named.remove(raw, false))
            return fail(tr("“%1” cannot be removed").arg(QString::fromUtf8(raw)));
    }
    for (Entry& entry : batch.entries) {
        // The replaced entry goes in the same commit: until it succeeds the
        // old one stays.
        if (!entry.replaces.isEmpty()
            && (!named.remove(entry.replaces, false) || !named.remove(entry.name.toUtf8(), false)))
            return fail(tr("“%1” cannot be removed").arg(QString::fromUtf8(entry.replaces)));
        plat::Error sourceError;
        const std::optional<zip_uint64_t> index = addEntry(archive, entry, &sourceError);
        if (sourceError) {
            plat::Error::assign(error, sourceError);
            zip_discard(archive);
            return false;
        }
        if (!index)
            return fail(tr("“%1” cannot be added").arg(entry.name));
        if (!describe(archive, *index, entry))
            return fail(tr("“%1” cannot be described").arg(entry.name));
    }
    if (!finishCommit(m_path, archive, output, error))
        return false;
    m_fresh = false;
    return true;
}

MivZipWriter::Batch MivZipWriter::takeBatch()
{
    Batch batch;
    // Holds what this commit's entries were deflated to: it goes after them,
    // and the next entries start a deflater of their own.
    batch.deflater = std::move(m_deflater);
    batch.entries = std::exchange(m_entries, {});
    batch.removals = std::exchange(m_removals, {});
    batch.hiddenRemovals = std::exchange(m_hiddenRemovals, {});
    m_memory = 0;
    m_files = 0;
    return batch;
}

