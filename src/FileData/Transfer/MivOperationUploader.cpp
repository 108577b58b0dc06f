/*
 * Moves bytes from the pump to an upload request through one shared buffer. The pump appends in
 * handleDataBuffer and waits while too much is pending; the request's side takes bytes in
 * handleDataChunk and waits while there are none. runAsync performs the request, then endRequest
 * stores its error and releases both sides. setTarget must come before open, because the length is
 * given to the request as it starts.
 */
#include "FileData/Transfer/MivOperationUploader.h"

#include "FileData/MivFileData.h"
#include "FileData/Transfer/IMivUploadOperation.h"
#include "FileData/Transfer/MivEventLoopOperation.h"
#include "FileData/Transfer/MivLoaderInputStream.h"
#include "platform/Mutex.h"
#include "platform/Wait.h"

#include <limits>

MivOperationUploader::MivOperationUploader(MivFileDataPtr data, quint64 bufferSize)
    : MivOperationLoader(std::move(data), true, bufferSize)
{
}

void MivOperationUploader::setTarget(const MivFileDataPtr& target)
{
    m_datalen.store(target ? std::max<qint64>(target->size(), 0) : 0);
    MivOperationLoader::setTarget(target);
}

void MivOperationUploader::runAsync()
{
    const auto operation = createEventLoopOperation();
    setCurrentOperation(operation);
    if (!m_data || !operation) {
        // Nothing will ever take the bytes: fail the transfer now rather
        // than leave the pump and close waiting.
        endRequest(noOperationError());
        return;
    }
    auto self = std::static_pointer_cast<MivOperationUploader>(shared_from_this());
    if (auto* upload = dynamic_cast<IMivUploadOperation*>(operation.get())) {
        upload->setInputStream(MivLoaderInputStream::create(self));
        upload->setLength(quint64(m_datalen.load()));
        upload->setLoader(std::weak_ptr<IMivUploaderProtocol>(self));
        upload->setFileName(m_data->name());
    }
    plat::Error error;
    m_data->performOperation(operation, &error);
    endRequest(error);
}

void MivOperationUploader::endRequest(const plat::Error& error)
{
    // The error and the flags change under one lock, so a close that sees m_running fall also
    // finds the error in place.
    plat::MutexLock lock(m_mutex);
    m_error = error;
    if (error)
        m_lastWriteLength.store(std::numeric_limits<quint64>::max());
    m_done = true;
    m_running = false;
    notifyLocked();
}

qint64 MivOperationUploader::handleDataBuffer(char* buffer, qint64 offset, qint64 length)
{
    plat::MutexLock lock(m_mutex);
    if (!m_closing && !m_done) {
        if (!m_operationBuffer)
            m_operationBuffer.emplace();
        // length is the end position in buffer, not a count from offset: offset 100 and length 500
        // append 400 bytes.
        m_operationBuffer->append(buffer + offset, length - offset);
        notifyLocked();
    }
    // Back-pressure: the pump waits while more than a chunk is in transit.
    plat::waitUntil(lock.uniqueLock(), m_cond, [this]() MIV_REQUIRES(m_mutex) {
        // With m_bufferSize 100, a pump that has appended 60 bytes twice waits at 120; once the
        // request takes 50, 70 remain and the pump goes on. The append comes before the wait, so
        // the buffer may exceed the limit by a chunk.
        return m_closing || m_done || !m_operationBuffer || quint64(m_operationBuffer->size()) <= m_bufferSize;
    });
    return length - offset;
}

std::optional<QByteArray> MivOperationUploader::handleDataChunk(const std::shared_ptr<plat::Stream>&, quint64 maxLength)
{
    m_lastWriteLength.store(0);
    plat::MutexLock lock(m_mutex);
    // Bytes go before the end: what is left after m_done is still handed out, and nullopt comes
    // back only when m_done is set and no buffer remains.
    plat::waitUntil(lock.uniqueLock(), m_cond, [this]() MIV_REQUIRES(m_mutex) { return m_operationBuffer.has_value() || m_done; });
    std::optional<QByteArray> taken;
    if (m_operationBuffer) {
        if (quint64(m_operationBuffer->size()) > maxLength) {
            taken = m_operationBuffer->left(qsizetype(maxLength));
            // A new buffer for the rest: the request keeps what it took.
            m_operationBuffer = m_operationBuffer->mid(qsizetype(maxLength));
        } else {
            taken = std::move(*m_operationBuffer);
            // Absent rather than empty, so the next call waits for new bytes instead of returning
            // an empty chunk.
            m_operationBuffer.reset();
        }
        m_lastWriteLength.store(quint64(taken->size()));
    }
    notifyLocked();
    return taken;
}

void MivOperationUploader::close()
{
    plat::MutexLock lock(m_mutex);
    m_closing = true;
    // The body stream still takes what waits in transit, then reports its
    // end, and the request ends.
    m_done = true;
    notifyLocked();
    // Returns at once when no request was started. Called from within runAsync it would wait for
    // ever, since runAsync is what clears m_running.
    plat::waitUntil(lock.uniqueLock(), m_cond, [this]() MIV_REQUIRES(m_mutex) { return !m_running; });
}

void MivOperationUploader::processFinishWithSource(const MivFileDataPtr&, bool result)
{
    if (!result)
        return;
    {
        plat::MutexLock lock(m_mutex);
        // Set before close ends the body, so a request that meets the end can already tell a
        // complete source from a broken-off one.
        m_sourceCompleted = true;
    }
    close();
}

bool MivOperationUploader::sourceCompleted() const
{
    plat::MutexLock lock(m_mutex);
    return m_sourceCompleted;
}

bool MivOperationUploader::fillLastError(plat::Error* error)
{
    if (!error)
        return true;
    plat::MutexLock lock(m_mutex);
    *error = m_error ? m_error : remError();
    return false;
}
