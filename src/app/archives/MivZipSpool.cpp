/*
 * Collects an entry's bytes through append and hands them to libzip as a source, from memory or
 * from a temporary file once they outgrow the limit. A descriptor of -1 means that the bytes are
 * in memory; append, spill and takeSource all branch on it or change it. takeSource comes after
 * the last append, since it empties the spool. From then on libzip drives fileSourceCallback,
 * which reads the file and closes it when the source is freed.
 */
#include "app/archives/MivZipSpool.h"

#include "FileData/MivErrorPresenter.h"
#include "platform/Path.h"
#include "platform/PosixError.h"

#include <QCoreApplication>
#include <QDir>

#include <zip.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace {

constexpr qint64 kSpoolFailed = -313;

QString tr(const char* text) { return QCoreApplication::translate("MivZipSpool", text); }

// The bytes of a spool file for libzip, read at their offsets; the source
// owns the descriptor and closes it when libzip frees the source.
struct FileSource
{
    int fd = -1;
    qint64 size = 0;
    // The read position is kept here and passed to pread, so the descriptor's own position, left
    // at the end by the writes, does not matter.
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
        // A request is cut to what is left: with size 100 and offset 90, a length of 64 reads 10
        // bytes. At the end this is 0, which tells libzip that the data is over. The inner cap
        // keeps a huge unsigned length from turning negative in the cast.
        const qint64 want =
            std::min<qint64>(qint64(std::min<zip_uint64_t>(length, 1u << 30)), source->size - source->offset);
        qint64 done = 0;
        while (done < want) {
            const ssize_t n =
                ::pread(source->fd, static_cast<char*>(data) + done, size_t(want - done), off_t(source->offset + done));
            if (n < 0 && errno == EINTR)
                continue;
            // The loop stays within the recorded size, so a read of 0 means that the file is
            // shorter than that. It sets no errno, hence EIO.
            if (n <= 0) {
                zip_error_set(&source->error, ZIP_ER_READ, n < 0 ? errno : EIO);
                return -1;
            }
            done += n;
        }
        source->offset += done;
        return done;
    }
    // The descriptor stays open, since libzip may open the source again; ZIP_SOURCE_FREE releases
    // it.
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

} // namespace

MivZipSpool::~MivZipSpool() { reset(); }

// The moved-from spool is left with -1, or its destructor would close the descriptor that now
// belongs to this one.
MivZipSpool::MivZipSpool(MivZipSpool&& other) noexcept
    : m_memory(std::move(other.m_memory))
    , m_fd(std::exchange(other.m_fd, -1))
    , m_size(std::exchange(other.m_size, 0))
{
}

MivZipSpool& MivZipSpool::operator=(MivZipSpool&& other) noexcept
{
    // Moving a spool onto itself must skip reset(), which would throw away its own bytes.
    if (this != &other) {
        reset();
        m_memory = std::move(other.m_memory);
        m_fd = std::exchange(other.m_fd, -1);
        m_size = std::exchange(other.m_size, 0);
    }
    return *this;
}

void MivZipSpool::reset()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_memory.clear();
    m_size = 0;
}

bool MivZipSpool::spill(plat::Error* error)
{
    const QByteArray folder = plat::Path::toNative(QDir::tempPath());
    int fd = ::open(folder.constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0) {
        // A file system without unnamed files: a named one, unlinked at once.
        QByteArray name = folder + "/mivo-zip-XXXXXX";
        fd = ::mkostemp(name.data(), O_CLOEXEC);
        if (fd >= 0)
            ::unlink(name.constData());
    }
    if (fd < 0) {
        plat::Error::assign(
            error,
            MivErrorPresenter::makeFileOperationErrorWithCode(
                kSpoolFailed,
                tr("No temporary file for the archive's entry: %1").arg(QString::fromLocal8Bit(std::strerror(errno)))));
        return false;
    }
    // The descriptor is set before the held bytes are appended again, so append takes its file
    // branch and does not come back here. The size restarts at 0 because append counts those bytes
    // anew.
    m_fd = fd;
    const QByteArray held = std::exchange(m_memory, QByteArray());
    const qint64 size = std::exchange(m_size, 0);
    return append(held.constData(), size, error);
}

bool MivZipSpool::append(const char* bytes, qint64 count, plat::Error* error)
{
    if (count <= 0)
        return true;
    // The limit itself still fits in memory: 1,000,000 bytes held plus 48,576 make exactly
    // 1,048,576 and stay, and one byte more moves everything to the file. Once there, the bytes
    // are not moved back.
    if (m_fd < 0 && m_size + count > kMemoryLimit && !spill(error))
        return false;
    if (m_fd < 0) {
        m_memory.append(bytes, qsizetype(count));
        m_size += count;
        return true;
    }
    qint64 done = 0;
    while (done < count) {
        // write may take only part of the bytes, so the loop goes on from where it stopped.
        const ssize_t n = ::write(m_fd, bytes + done, size_t(count - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            plat::Error::assign(
                error,
                MivErrorPresenter::makeFileOperationErrorWithCode(
                    kSpoolFailed,
                    tr("The archive's entry cannot be held: %1").arg(QString::fromLocal8Bit(std::strerror(errno)))));
            return false;
        }
        done += n;
    }
    m_size += count;
    return true;
}

zip_source* MivZipSpool::takeSource(zip* archive, plat::Error* error)
{
    zip_source_t* source = nullptr;
    if (m_fd >= 0) {
        auto* state = new FileSource;
        state->fd = m_fd;
        state->size = m_size;
        zip_error_init(&state->error);
        source = zip_source_function(archive, fileSourceCallback, state);
        if (!source) {
            zip_error_fini(&state->error);
            delete state;
        } else {
            // The source owns the descriptor now; without this the reset() below would close it
            // before libzip reads it. When libzip refuses, the spool keeps it.
            m_fd = -1;
        }
    } else {
        // libzip frees its copy when the source goes.
        void* copy = std::malloc(size_t(std::max<qint64>(m_size, 1)));
        // An empty entry still asks for one byte, because malloc(0) may return null and would then
        // pass for a failure.
        if (copy) {
            if (m_size > 0)
                std::memcpy(copy, m_memory.constData(), size_t(m_size));
            source = zip_source_buffer(archive, copy, zip_uint64_t(m_size), 1);
            if (!source)
                std::free(copy);
        }
    }
    if (!source) {
        plat::Error::assign(
            error, MivErrorPresenter::makeFileOperationErrorWithCode(
                       kSpoolFailed,
                       tr("The archive's entry cannot be written: %1").arg(QString::fromUtf8(zip_strerror(archive)))));
        return nullptr;
    }
    reset();
    return source;
}
