/*
 * Reads one zip entry at a time from the file and hands its plain bytes to a sink, checking length
 * and CRC-32. open() comes first; read() then finds the data behind the entry's local header,
 * fetches it through bytesAt() and gives it out as stored or inflated. The window, the inflate
 * state and the output buffer are kept from one entry to the next. Bytes reach the sink before the
 * last checks, so after any result but Done what it took may be incomplete or wrong.
 */
#include "app/archives/MivZipDataReader.h"

#include "platform/Path.h"

#include <zlib.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace {

constexpr qsizetype kWindow = 1 << 20;
constexpr qsizetype kOutput = 256 * 1024;
constexpr qsizetype kLocalHeaderSize = 30;
constexpr quint16 kStored = 0;
constexpr quint16 kDeflated = 8;
constexpr quint16 kEncryptedFlag = 0x0001;

// Zip numbers are little-endian; building them byte by byte needs neither an aligned address nor a
// little-endian host.
quint16 u16(const char* at) { return quint16(quint8(at[0]) | quint8(at[1]) << 8); }
quint32 u32(const char* at) { return quint32(u16(at)) | quint32(u16(at + 2)) << 16; }

} // namespace

MivZipDataReader::MivZipDataReader() = default;

MivZipDataReader::~MivZipDataReader()
{
    if (m_inflate) {
        inflateEnd(m_inflate);
        delete m_inflate;
    }
    if (m_fd >= 0)
        ::close(m_fd);
}

int MivZipDataReader::open(const QString& path)
{
    m_fd = plat::Path::open(path, O_RDONLY | O_CLOEXEC);
    return m_fd < 0 ? errno : 0;
}

bool MivZipDataReader::reads(const MivZipLayout::Record& record)
{
    return !record.aes && !(record.flags & kEncryptedFlag) && (record.method == kStored || record.method == kDeflated);
}

const char* MivZipDataReader::bytesAt(quint64 at, qsizetype length)
{
    // The distance is compared while still unsigned, before it is narrowed to qsizetype. The
    // pointer answered holds only until a later call refills the window.
    if (at >= m_windowAt && at - m_windowAt <= quint64(m_windowLength)
        && qsizetype(at - m_windowAt) + length <= m_windowLength)
        return m_window.constData() + (at - m_windowAt);
    const qsizetype size = std::max(kWindow, length);
    if (m_window.size() < size)
        m_window.resize(size);
    m_windowAt = at;
    m_windowLength = 0;
    // pread() may give less than asked, so it is repeated until the window is full or nothing more
    // comes. Near the end of the file a partly filled window will do, as long as it covers length.
    while (m_windowLength < size) {
        const ssize_t got = ::pread(m_fd, m_window.data() + m_windowLength, size_t(size - m_windowLength),
                                    off_t(at + quint64(m_windowLength)));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        m_windowLength += got;
    }
    return m_windowLength >= length ? m_window.constData() : nullptr;
}

MivZipDataReader::Result MivZipDataReader::read(const MivZipLayout::Record& record, const Sink& sink, int* sinkError)
{
    *sinkError = 0;
    if (m_fd < 0 || !reads(record))
        return Result::NotRead;
    const char* header = bytesAt(record.localOffset, kLocalHeaderSize);
    // The bytes P, K, 3, 4 read low byte first make 0x04034b50.
    if (!header || u32(header) != 0x04034b50)
        return Result::Damaged;
    // Both lengths are taken from the local header, as its extra field may differ from the
    // directory's. With the header at 100, a name of 5 bytes and an extra field of 28, the data
    // begins at 163.
    quint64 at = record.localOffset + kLocalHeaderSize + u16(header + 26) + u16(header + 28);
    quint64 left = record.compressedSize;
    if (record.method == kStored && record.compressedSize != record.size)
        return Result::Damaged;
    if (record.method == kDeflated) {
        if (!m_inflate) {
            m_inflate = new z_stream{};
            // Negative window bits mean a raw deflate stream, as zip keeps it, without zlib's own
            // header and trailer.
            if (inflateInit2(m_inflate, -MAX_WBITS) != Z_OK) {
                // A state that failed to start is dropped, so the destructor does not end it and a
                // later entry tries anew.
                delete m_inflate;
                m_inflate = nullptr;
                return Result::NotRead;
            }
        } else if (inflateReset(m_inflate) != Z_OK) {
            return Result::NotRead;
        }
        if (m_out.size() < kOutput)
            m_out.resize(kOutput);
    }
    uLong crc = crc32(0, nullptr, 0);
    quint64 produced = 0;
    // Stored data has no end mark; its length alone ends it, and the draining loop is skipped.
    bool ended = record.method == kStored;
    const auto give = [&](const char* data, qint64 length) {
        // Counted before the sink is called, so bytes past the recorded size never reach it. After
        // a false, a sinkError of 0 means damage, any other value the sink's refusal.
        produced += quint64(length);
        if (produced > record.size)
            return false;
        crc = crc32_z(crc, reinterpret_cast<const Bytef*>(data), z_size_t(length));
        *sinkError = sink(data, length);
        return *sinkError == 0;
    };
    while (left > 0) {
        const qsizetype chunk = qsizetype(std::min<quint64>(left, quint64(kWindow)));
        const char* data = bytesAt(at, chunk);
        if (!data)
            return Result::Damaged;
        at += quint64(chunk);
        left -= quint64(chunk);
        if (record.method == kStored) {
            if (!give(data, chunk))
                return *sinkError ? Result::NotWritten : Result::Damaged;
            continue;
        }
        if (ended)
            return Result::Damaged;
        m_inflate->next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
        m_inflate->avail_in = uInt(chunk);
        // One chunk may inflate to many times the size of m_out, so it is worked off in as many
        // rounds as it needs.
        while (m_inflate->avail_in > 0 && !ended) {
            m_inflate->next_out = reinterpret_cast<Bytef*>(m_out.data());
            m_inflate->avail_out = uInt(m_out.size());
            const uInt before = m_inflate->avail_in;
            const int status = inflate(m_inflate, Z_NO_FLUSH);
            if (status != Z_OK && status != Z_STREAM_END)
                return Result::Damaged;
            const qint64 made = m_out.size() - qint64(m_inflate->avail_out);
            if (made > 0 && !give(m_out.constData(), made))
                return *sinkError ? Result::NotWritten : Result::Damaged;
            ended = status == Z_STREAM_END;
            // A round that neither takes input nor gives output would repeat for ever.
            if (!ended && made == 0 && m_inflate->avail_in == before)
                return Result::Damaged;
        }
        // Data after the end of the deflated stream is no part of it.
        if (ended && (m_inflate->avail_in > 0 || left > 0))
            return Result::Damaged;
    }
    // A deflated stream whose last bytes are held back by zlib: drain it.
    while (record.method == kDeflated && !ended) {
        m_inflate->next_in = nullptr;
        m_inflate->avail_in = 0;
        m_inflate->next_out = reinterpret_cast<Bytef*>(m_out.data());
        m_inflate->avail_out = uInt(m_out.size());
        // Z_FINISH may answer Z_BUF_ERROR merely because m_out is full, so the loop goes on while
        // bytes come. A stream cut short ends up giving none and counts as damaged.
        const int status = inflate(m_inflate, Z_FINISH);
        const qint64 made = m_out.size() - qint64(m_inflate->avail_out);
        if (made > 0 && !give(m_out.constData(), made))
            return *sinkError ? Result::NotWritten : Result::Damaged;
        if (status == Z_STREAM_END)
            ended = true;
        else if (made == 0)
            return Result::Damaged;
    }
    // Too many bytes were stopped in give(); this catches too few, and the right number with wrong
    // content.
    if (produced != record.size || quint32(crc) != record.crc)
        return Result::Damaged;
    return Result::Done;
}
