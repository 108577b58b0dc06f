/*
 * Serves an entry's download from bytes computed from its size alone, so a test can call content()
 * with the same size and compare. The downloader builds them all in memory when it is created and
 * then hands them out in order.
 */
#include "support/archives/ManifestFileData.h"

#include "FileData/Transfer/MivDefaultFileStreamHandlerDelegate.h"

#include <algorithm>
#include <cstring>

namespace mivtest {

namespace {

// Hands out the entry's made-up bytes.
class ManifestDownloader : public MivDefaultFileStreamHandlerDelegate
{
public:
    explicit ManifestDownloader(qint64 size)
        : MivDefaultFileStreamHandlerDelegate(false)
        , m_data(ManifestFileData::content(size))
    {
    }
    qint64 handleDataBuffer(char* buffer, qint64, qint64 length) override
    {
        // The last piece may be shorter than asked; once everything is handed out, n is 0.
        const qint64 n = std::min<qint64>(length, m_data.size() - m_moved);
        if (n > 0)
            std::memcpy(buffer, m_data.constData() + m_moved, size_t(n));
        m_moved += n;
        return n;
    }

private:
    QByteArray m_data;
    qint64 m_moved = 0;
};

} // namespace

QByteArray ManifestFileData::content(qint64 size)
{
    QByteArray bytes(std::max<qint64>(size, 0), Qt::Uninitialized);
    // Bytes run 7, 38, 69 and so on, wrapping from 255 at index 8 to 30 at index 9, and repeat
    // after 256.
    for (qint64 i = 0; i < bytes.size(); ++i)
        bytes[i] = char((i * 31 + 7) & 0xFF);
    return bytes;
}

std::shared_ptr<IMivStreamHandlerDelegate> ManifestFileData::createDownloadDelegate()
{
    return std::make_shared<ManifestDownloader>(folder() ? 0 : size());
}

} // namespace mivtest
