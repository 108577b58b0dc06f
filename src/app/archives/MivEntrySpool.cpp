/*
 * Collects bytes in a memory buffer until they would pass the limit, then moves them all to an
 * unnamed temporary file and goes on there. The sign of m_fd tells which of the two holds them,
 * and m_size counts them in both cases. append takes bytes from the caller, while appendFrom reads
 * a descriptor straight into the buffer; both switch over through spill. Afterwards the content is
 * read through readBack or handed over whole by takeMemory or releaseFile, whichever fits the
 * place the bytes are in.
 */
#include "app/archives/MivEntrySpool.h"

#include "FileData/MivErrorPresenter.h"
#include "platform/Path.h"
#include "platform/PosixError.h"

#include <QCoreApplication>
#include <QDir>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <utility>

namespace {

constexpr qint64 kSpoolFailed = -313;

QString tr(const char* text) { return QCoreApplication::translate("MivEntrySpool", text); }

} // namespace

MivEntrySpool::~MivEntrySpool() { reset(); }

// The source is left with descriptor -1 and size 0, so its destructor does not close the file this
// spool now owns.
MivEntrySpool::MivEntrySpool(MivEntrySpool&& other) noexcept
    : m_memory(std::move(other.m_memory))
    , m_fd(std::exchange(other.m_fd, -1))
    , m_size(std::exchange(other.m_size, 0))
{
}

MivEntrySpool& MivEntrySpool::operator=(MivEntrySpool&& other) noexcept
{
    if (this != &other) {
        // Closes the file held so far, whose descriptor would otherwise be lost when m_fd is
        // overwritten.
        reset();
        m_memory = std::move(other.m_memory);
        m_fd = std::exchange(other.m_fd, -1);
        m_size = std::exchange(other.m_size, 0);
    }
    return *this;
}

plat::Error MivEntrySpool::spoolError(const QString& description)
{
    return MivErrorPresenter::makeFileOperationErrorWithCode(kSpoolFailed, description);
}

void MivEntrySpool::reset()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_memory.clear();
    m_size = 0;
}

bool MivEntrySpool::spill(plat::Error* error)
{
    const QByteArray folder = plat::Path::toNative(QDir::tempPath());
    int fd = ::open(folder.constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0) {
        // A file system without unnamed files: a named one, unlinked at once.
        QByteArray name = folder + "/mivo-entry-XXXXXX";
        // mkostemp writes the name it chose over the six X's, so the unlink below removes the
        // right file. The descriptor stays usable without a name.
        fd = ::mkostemp(name.data(), O_CLOEXEC);
        if (fd >= 0)
            ::unlink(name.constData());
    }
    if (fd < 0) {
        plat::Error::assign(error, spoolError(tr("No temporary file for the archive's entry: %1")
                                                  .arg(QString::fromLocal8Bit(std::strerror(errno)))));
        return false;
    }
    // Set before append is called, so that append writes to the file instead of spilling again.
    // m_size goes back to 0 because append counts the held bytes anew: 1,000,000 held bytes become
    // 0 and then 1,000,000 again.
    m_fd = fd;
    const QByteArray held = std::exchange(m_memory, QByteArray());
    const qint64 size = std::exchange(m_size, 0);
    return append(held.constData(), size, error);
}

bool MivEntrySpool::append(const char* bytes, qint64 count, plat::Error* error)
{
    if (count <= 0)
        return true;
    // Exactly the limit still fits in memory: with 1,000,000 bytes held, 48,576 more make
    // 1,048,576 and stay, while 48,577 more cause the spill.
    if (m_fd < 0 && m_size + count > kMemoryLimit && !spill(error))
        return false;
    if (m_fd < 0) {
        m_memory.append(bytes, qsizetype(count));
        m_size += count;
        return true;
    }
    qint64 done = 0;
    while (done < count) {
        // One write may take only part of the bytes, so the loop goes on from done. m_size grows
        // only after the whole piece is written.
        const ssize_t n = ::write(m_fd, bytes + done, size_t(count - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            plat::Error::assign(error, spoolError(tr("The archive's entry cannot be held: %1")
                                                      .arg(QString::fromLocal8Bit(std::strerror(errno)))));
            return false;
        }
        done += n;
    }
    m_size += count;
    return true;
}

bool MivEntrySpool::appendFrom(int fd, qint64 expected, const Progress& progress, int* readError, plat::Error* error)
{
    *readError = 0;
    // A negative size counts as unknown, which makes the first short read enough to end the loop.
    expected = std::max<qint64>(expected, 0);
    // Room for the bytes expected and one more, so that a file still of
    // that size ends with the first read, which comes back short.
    if (m_fd < 0 && m_size + expected <= kMemoryLimit)
        m_memory.reserve(qsizetype(m_size + expected + 1));
    // The reads' block once the bytes went to the temporary file.
    std::unique_ptr<char[]> block;
    constexpr qint64 kBlock = 256 * 1024;
    qint64 done = 0;
    for (;;) {
        char* into = nullptr;
        qint64 room = 0;
        if (m_fd < 0) {
            // Grows a full buffer by doubling: from empty to 65,536, then 131,072 and so on up to
            // 1,048,576. The last step asks for the limit plus one byte, since one byte past the
            // limit is what shows that the file is needed.
            if (m_memory.capacity() <= m_size)
                m_memory.reserve(qsizetype(std::min(std::max<qint64>(2 * m_size, 64 * 1024), kMemoryLimit + 1)));
            room = qint64(m_memory.capacity()) - m_size;
            // Qt leaves the bytes a resize adds as they were: nothing is
            // cleared only to be read over.
            m_memory.resize(qsizetype(m_size + room));
            into = m_memory.data() + m_size;
        } else {
            if (!block)
                block.reset(new char[kBlock]);
            room = kBlock;
            into = block.get();
        }
        const ssize_t n = ::read(fd, into, size_t(room));
        // Kept before the resize below, which may change errno.
        const int readErrno = errno;
        // Cuts the buffer back to the bytes really read, also after an interrupted or failed read,
        // so its size agrees with m_size again.
        if (m_fd < 0)
            m_memory.resize(qsizetype(m_size + std::max<ssize_t>(n, 0)));
        if (n < 0 && readErrno == EINTR)
            continue;
        if (n < 0) {
            *readError = readErrno;
            return false;
        }
        // A source that ends before the expected size also answers true; size() shows what
        // arrived.
        if (n == 0)
            return true;
        if (m_fd < 0) {
            // The bytes already lie in m_memory, so only the count is raised; going through append
            // would copy them a second time.
            m_size += n;
            // Beyond the limit the bytes go to the file, as append sends them.
            if (m_size > kMemoryLimit && !spill(error))
                return false;
        } else if (!append(into, n, error)) {
            return false;
        }
        done += n;
        // Asked after the bytes are held and counted. A stop leaves *readError at 0 and *error
        // untouched, which tells it from the two failures.
        if (progress && !progress(done))
            return false;
        // A short read once the size expected is in met the end, as the
        // reading side's own reads judge it; a file that grew since is no
        // sound copy anyway (its reader sees it changed).
        if (n < room && done >= expected)
            return true;
    }
}

QByteArray MivEntrySpool::takeMemory()
{
    if (m_fd >= 0)
        return QByteArray();
    m_size = 0;
    return std::exchange(m_memory, QByteArray());
}

int MivEntrySpool::releaseFile()
{
    // Taken out of m_fd before reset, which would close it. The file's offset stands behind the
    // last byte written, so the new owner must seek or use pread to read from the start.
    const int fd = std::exchange(m_fd, -1);
    if (fd >= 0)
        reset();
    return fd;
}

bool MivEntrySpool::readBack(const std::function<bool(const char*, qint64, plat::Error*)>& sink,
                             plat::Error* error) const
{
    // An empty spool succeeds without calling sink.
    if (m_fd < 0)
        return m_size == 0 || sink(m_memory.constData(), m_size, error);
    constexpr qint64 kBlock = 256 * 1024;
    // No larger than the content. With full reads, 600,000 bytes reach sink as 262,144, 262,144
    // and 75,712.
    QByteArray block(qsizetype(std::min(kBlock, m_size)), Qt::Uninitialized);
    for (qint64 offset = 0; offset < m_size;) {
        const qint64 want = std::min<qint64>(block.size(), m_size - offset);
        // pread leaves the descriptor's offset alone, so reading back can be repeated and does not
        // disturb later appends.
        const ssize_t n = ::pread(m_fd, block.data(), size_t(want), off_t(offset));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // An end of file before m_size sets no errno, so it is reported as EIO.
            plat::Error::assign(error, spoolError(tr("The archive's entry cannot be read back: %1")
                                                      .arg(QString::fromLocal8Bit(std::strerror(n < 0 ? errno : EIO)))));
            return false;
        }
        if (!sink(block.constData(), n, error))
            return false;
        offset += n;
    }
    return true;
}
