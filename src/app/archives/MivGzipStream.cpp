/*
 * Inflates a gzip file piece by piece and verifies it on the way. open prepares the buffers, then
 * read starts members, calls fill when input runs out and hands out a pointer into m_out. One
 * inflater serves all members in turn. The first failure is kept in m_failure and makes later
 * reads answer -1. check and readToEnd use the same read loop and throw the bytes away, so they
 * verify without keeping the content.
 */
#include "app/archives/MivGzipStream.h"

#include "platform/Path.h"
#include "platform/PathString.h"
#include "platform/PosixError.h"

#include <QCoreApplication>

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstring>

namespace {

QString tr(const char* text) { return QCoreApplication::translate("MivGzipStream", text); }

constexpr qsizetype kBlockSize = 65536;

} // namespace

struct MivGzipStream::Inflater
{
    Inflater()
    {
        // 16 + the largest window: the gzip wrapper only, whose trailer
        // zlib checks.
        ready = inflateInit2(&stream, 16 + MAX_WBITS) == Z_OK;
    }
    ~Inflater()
    {
        if (ready)
            inflateEnd(&stream);
    }
    z_stream stream{};
    bool ready = false;
};

bool MivGzipStream::startsAsGzip(const QString& path)
{
    const int fd = plat::Path::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    unsigned char head[3] = {};
    ssize_t count = 0;
    do {
        // A file of fewer than three bytes fails the count test below and is not taken for gzip.
        count = ::read(fd, head, sizeof head);
    } while (count < 0 && errno == EINTR);
    ::close(fd);
    // The magic and deflate, the only method gzip has.
    return count == 3 && head[0] == 0x1f && head[1] == 0x8b && head[2] == 8;
}

bool MivGzipStream::check(const QString& path, QString* why)
{
    MivGzipStream stream(path);
    // readToEnd runs only after a successful open; either one leaves its reason in failure(). A
    // null why is allowed.
    const bool sound = stream.open() && stream.readToEnd();
    if (!sound && why)
        *why = stream.failure();
    return sound;
}

MivGzipStream::MivGzipStream(QString path)
    : m_path(std::move(path))
    , m_inflater(std::make_unique<Inflater>())
{
}

MivGzipStream::~MivGzipStream()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

// Returns -1 so that read can return the call itself. An earlier failure is kept, since it is the
// nearer cause.
qint64 MivGzipStream::fail(const QString& why)
{
    if (m_failure.isEmpty())
        m_failure = tr("“%1” is damaged: %2").arg(plat::PathString::lastPathComponent(m_path), why);
    return -1;
}

bool MivGzipStream::open()
{
    if (!m_inflater->ready) {
        fail(tr("out of memory"));
        return false;
    }
    m_fd = plat::Path::open(m_path, O_RDONLY | O_CLOEXEC);
    if (m_fd < 0) {
        m_failure = tr("“%1” cannot be read: %2").arg(m_path, plat::errnoText(errno));
        return false;
    }
    m_in.resize(kBlockSize);
    m_out.resize(kBlockSize);
    m_inflater->stream.next_in = reinterpret_cast<Bytef*>(m_in.data());
    // No input yet, which makes the first read go to the file.
    m_inflater->stream.avail_in = 0;
    return true;
}

// Reads more of the file after what is left unread, which moves to the
// front: false at the end of the file or on failure (then m_failure says
// why).
bool MivGzipStream::fill()
{
    z_stream& stream = m_inflater->stream;
    if (m_fileEnded)
        return false;
    const qsizetype left = stream.avail_in;
    // The unread bytes move to the front so that new ones follow them directly: with 1 byte left,
    // the read below asks for 65,535 more. The ranges may overlap, hence memmove.
    if (left > 0 && reinterpret_cast<char*>(stream.next_in) != m_in.data())
        std::memmove(m_in.data(), stream.next_in, size_t(left));
    ssize_t count = 0;
    do {
        // There must be room behind the unread bytes, as a read of length 0 would look like the
        // end of the file. The callers see to that by filling only with fewer than two bytes left.
        count = ::read(m_fd, m_in.data() + left, size_t(m_in.size() - left));
    } while (count < 0 && errno == EINTR);
    if (count < 0) {
        m_failure = tr("“%1” cannot be read: %2").arg(m_path, plat::errnoText(errno));
        return false;
    }
    if (count == 0)
        m_fileEnded = true;
    stream.next_in = reinterpret_cast<Bytef*>(m_in.data());
    stream.avail_in = uInt(left + count);
    return count > 0;
}

qint64 MivGzipStream::read(const char** data)
{
    // A false answer from fill can mean the end or a failure, so m_failure is what tells them
    // apart, here and below.
    if (!m_failure.isEmpty())
        return -1;
    if (m_ended || m_fd < 0)
        return m_fd < 0 ? fail(tr("it is not open")) : 0;
    z_stream& stream = m_inflater->stream;
    for (;;) {
        if (!m_inMember) {
            // A member starts here, or the stream ends: what follows the
            // last member is no part of it.
            while (stream.avail_in < 2 && fill()) {}
            if (!m_failure.isEmpty())
                return -1;
            const auto* at = reinterpret_cast<const unsigned char*>(stream.next_in);
            const bool first = m_members == 0;
            // Fewer than two bytes or a different start is an error only before the first member;
            // after one it ends the stream, and further calls answer 0.
            if (stream.avail_in < 2 || at[0] != 0x1f || at[1] != 0x8b) {
                if (first)
                    return fail(tr("it is no gzip data"));
                m_ended = true;
                return 0;
            }
            // Makes the inflater ready for another header while keeping its memory. The first
            // member needs no reset, as inflateInit2 has just prepared it.
            if (!first && inflateReset(&stream) != Z_OK)
                return fail(tr("out of memory"));
            m_inMember = true;
            ++m_members;
        }
        // The file ended inside a member, before its trailer was complete, so the data was cut
        // off.
        if (stream.avail_in == 0 && !fill()) {
            if (!m_failure.isEmpty())
                return -1;
            return fail(tr("its compressed data ends early"));
        }
        stream.next_out = reinterpret_cast<Bytef*>(m_out.data());
        stream.avail_out = uInt(m_out.size());
        const int result = inflate(&stream, Z_NO_FLUSH);
        const qint64 produced = m_out.size() - qint64(stream.avail_out);
        // zlib reports this only after the trailer matched. Bytes produced by this call are still
        // handed out below, and input left over stays for the next member.
        if (result == Z_STREAM_END) {
            m_inMember = false;
        } else if (result == Z_DATA_ERROR) {
            const QString reason = QString::fromLatin1(stream.msg ? stream.msg : "");
            // zlib reports a wrong CRC or length as "incorrect data check" or "incorrect length
            // check", so this word selects the message about the checksum.
            if (reason.contains(QLatin1String("check")))
                return fail(tr("its data does not match its checksum"));
            return fail(tr("its compressed data is damaged (%1)").arg(reason));
        } else if (result == Z_MEM_ERROR) {
            return fail(tr("out of memory"));
        } else if (result != Z_OK && (result != Z_BUF_ERROR || stream.avail_in > 0)) {
            return fail(tr("its compressed data is damaged"));
        }
        // A call may use up input, such as a header, and produce nothing. Returning 0 then would
        // look like the end, so the loop goes on.
        if (produced > 0) {
            *data = m_out.constData();
            return produced;
        }
    }
}

// Starts from wherever earlier reads stopped, so a caller may use part of the data and still
// verify the rest.
bool MivGzipStream::readToEnd()
{
    const char* data = nullptr;
    for (;;) {
        const qint64 count = read(&data);
        if (count < 0)
            return false;
        if (count == 0)
            return true;
    }
}
