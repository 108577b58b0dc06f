#include "FileData/NetFileData/MivFtpDownloader.h"

#include "FileData/NetFileData/MivFtpFileData.h"
#include "platform/Log.h"

std::shared_ptr<MivFtpDownloader> MivFtpDownloader::create(const std::shared_ptr<MivFtpFileData>& item,
                                                           QByteArray urlPath)
{
    return std::shared_ptr<MivFtpDownloader>(new MivFtpDownloader(item, std::move(urlPath), false));
}

void MivFtpDownloader::runAsync()
{
    MIV_LOG_INFO(QStringLiteral("Downloading on connection: %1").arg(item()->description()));
    char errorBuffer[CURL_ERROR_SIZE] = {};
    bool ran = false;
    const CURLcode code = performTransfer(
        [this](CURL* handle) {
            // Every byte the server sends is the file: libcurl would
            // otherwise cut it silently at the size SIZE or the 150 reply
            // announced. A file shorter than announced is the copier's
            // short read.
            curl_easy_setopt(handle, CURLOPT_IGNORE_CONTENT_LENGTH, 1L);
            // The ring decouples libcurl's reads from the pump's chunks:
            // large reads off the socket, half a ring each.
            curl_easy_setopt(handle, CURLOPT_BUFFERSIZE, long(MivTransferRing::kCapacity / 2));
            curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &MivFtpDownloader::DownloadCallback);
            curl_easy_setopt(handle, CURLOPT_WRITEDATA, this);
        },
        errorBuffer, &ran);
    MIV_LOG_INFO(QStringLiteral("FTP DOWNLOAD result code: %1").arg(unsigned(code)));
    if (ran && code == CURLE_OK) {
        m_ring.finishPutting();
        return;
    }
    if (!stoppedByUs()) {
        const plat::Error failure = performError(ran, code, errorBuffer);
        MIV_LOG_ERROR(QStringLiteral("FTP DOWNLOAD error: %1").arg(failure.description()));
        // Kept before the pump wakes, so it finds the error.
        setError(failure);
    }
    m_ring.stop(MivTransferRing::StopReason::Failed);
}

size_t MivFtpDownloader::DownloadCallback(char* data, size_t size, size_t count, void* downloader)
{
    auto* self = static_cast<MivFtpDownloader*>(downloader);
    const qint64 length = qint64(size * count);
    for (qint64 offset = 0; offset < length;) {
        const qint64 taken = self->m_ring.put(data + offset, length - offset);
        if (taken < 0) {
            MIV_LOG_INFO(QStringLiteral("------- DOWNLOAD ABORT -------"));
            return 0;
        }
        offset += taken;
    }
    return size_t(length);
}

qint64 MivFtpDownloader::handleDataBuffer(char* buffer, qint64, qint64 length) { return m_ring.take(buffer, length); }

bool MivFtpDownloader::checkResult(qint64 result) { return result == 0 && !m_ring.puttingEnded(); }

void MivFtpDownloader::close()
{
    MIV_LOG_DEBUG(QStringLiteral("Closing MivFtpDownloader ..."));
    m_ring.stop(MivTransferRing::StopReason::Abandoned);
    m_ring.waitForWorker();
    MIV_LOG_DEBUG(QStringLiteral("Closing MivFtpDownloader ... done"));
}
