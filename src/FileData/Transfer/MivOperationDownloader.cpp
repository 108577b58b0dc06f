#include "FileData/Transfer/MivOperationDownloader.h"

#include "FileData/MivFileData.h"
#include "FileData/Transfer/IMivDownloadOperation.h"
#include "FileData/Transfer/MivEventLoopOperation.h"
#include "platform/Mutex.h"

#include <algorithm>

MivOperationDownloader::MivOperationDownloader(MivFileDataPtr data, quint64 bufferSize)
    : MivOperationLoader(std::move(data), false, bufferSize)
{
}

void MivOperationDownloader::runAsync()
{
    const auto operation = createEventLoopOperation();
    setCurrentOperation(operation);
    plat::Error error;
    if (!m_data || !operation) {
        // Without a request no data will come: end the transfer with an error.
        error = noOperationError();
    } else {
        auto self = std::static_pointer_cast<MivOperationDownloader>(shared_from_this());
        if (auto* download = dynamic_cast<IMivDownloadOperation*>(operation.get()))
            download->setLoader(std::weak_ptr<IMivDownloaderProtocol>(self));
        m_data->performOperation(operation, &error);
    }
    {
        plat::MutexLock lock(m_mutex);
        m_error = error;
        m_done = true;
        m_running = false;
        notifyLocked();
    }
    // The error is in place before the pump learns of the end.
    if (error)
        m_ring.stop(MivTransferRing::StopReason::Failed);
    else
        m_ring.finishPutting();
}

bool MivOperationDownloader::putData(const char* data, qint64 length)
{
    while (length > 0) {
        const qint64 put = m_ring.put(data, length);
        if (put < 0)
            return false;
        data += put;
        length -= put;
    }
    return true;
}

void MivOperationDownloader::handleDataChunk(const QByteArray& data) { putData(data.constData(), data.size()); }

qint64 MivOperationDownloader::handleDataBuffer(char* buffer, qint64, qint64 length)
{
    // Waits for bytes or the end, so the pump does not spin.
    return std::max<qint64>(m_ring.take(buffer, length), 0);
}

bool MivOperationDownloader::checkResult(qint64 result) { return result == 0 && !m_ring.puttingEnded(); }

void MivOperationDownloader::close()
{
    // A request still sending is told to stop at its next chunk.
    m_ring.finishTaking();
    plat::MutexLock lock(m_mutex);
    m_done = true;
    notifyLocked();
}

void MivOperationDownloader::flush()
{
    plat::MutexLock lock(m_mutex);
    notifyLocked();
}

bool MivOperationDownloader::fillLastError(plat::Error* error)
{
    if (!error)
        return true;
    plat::MutexLock lock(m_mutex);
    *error = m_error ? m_error : remError();
    return false;
}
