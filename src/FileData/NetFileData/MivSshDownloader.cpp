/*
 * Hands a server file on in chunks cut from a larger read-ahead buffer. open() connects and opens
 * the file for reading; handleDataBuffer() then goes back to the server only when [m_begin, m_end)
 * is empty, and otherwise copies from memory.
 */
#include "FileData/NetFileData/MivSshDownloader.h"

#include "FileData/NetFileData/MivSshFileData.h"

#include <libssh2.h>
#include <libssh2_sftp.h>

#include <algorithm>
#include <cstring>

std::shared_ptr<MivSshDownloader> MivSshDownloader::create(const std::shared_ptr<MivSshFileData>& item)
{
    return std::shared_ptr<MivSshDownloader>(new MivSshDownloader(item));
}

MivSshDownloader::MivSshDownloader(const std::shared_ptr<MivSshFileData>& item)
    : MivSshLoader(item, false)
{
}

bool MivSshDownloader::open(quint64, const MivCopyContextPtr& context)
{
    return openConnection(context)
           && openHandle(m_item->serverPath(), LIBSSH2_FXF_READ, 0, "SSH Downloader - Open file error");
}

qint64 MivSshDownloader::handleDataBuffer(char* buffer, qint64, qint64 length)
{
    const MivSshConnection::Handle open = handle();
    const MivSshConnectionPtr connection = this->connection();
    if (!open || !connection || !buffer || length <= 0)
        return 0;
    // Sized once, at the first read: a size of 1,000,000 gives 1,000,001 bytes, and an unknown
    // (negative) size gives the full kReadAhead.
    if (m_begin == m_end) {
        // A small file needs no more than its size (and a byte to see it end).
        if (m_ahead.empty())
            m_ahead.resize(size_t(m_item->size() >= 0 ? std::clamp(m_item->size() + 1, kBufferSize, kReadAhead)
                                                       : kReadAhead));
        const int read = connection->read(open, m_ahead.data(), m_ahead.size());
        if (read < 0)
            keepError(read, "libssh2_sftp_read");
        // 0 (end of file) and errors leave the range empty, so the next call asks the server
        // again.
        if (read <= 0)
            return read;
        m_begin = 0;
        m_end = read;
    }
    // May be less than length even in mid-file, when the buffered rest is shorter; the caller has
    // to go by the returned count.
    const qint64 count = std::min({length, kBufferSize, m_end - m_begin});
    std::memcpy(buffer, m_ahead.data() + m_begin, size_t(count));
    m_begin += count;
    return count;
}
