/*
 * Moves one chunk per process() call from the read end of the pair to the upload delegate. A chunk
 * is offered again from the new offset until the delegate has taken all of it, and answers that
 * take nothing are retried until the handler counts as stalled. The lengths advance only after the
 * whole chunk is taken.
 */
#include "FileData/Transfer/MivFileInputStreamHandler.h"

#include "FileData/MivErrorPresenter.h"
#include "FileData/Transfer/IMivStreamHandlerDelegate.h"
#include "FileData/Transfer/MivFileInputStream.h"
#include "platform/InputStream.h"

#include <QCoreApplication>

std::shared_ptr<MivFileInputStreamHandler> MivFileInputStreamHandler::create(
    const std::shared_ptr<plat::InputStream>& stream, std::shared_ptr<IMivStreamHandlerDelegate> delegate,
    quint64 bufferSize)
{
    std::shared_ptr<MivFileInputStreamHandler> handler(new MivFileInputStreamHandler(std::move(delegate)));
    handler->initWithStream(stream, bufferSize);
    return handler;
}

std::shared_ptr<MivStream> MivFileInputStreamHandler::createStream(const std::shared_ptr<plat::Stream>& stream)
{
    return std::make_shared<MivFileInputStream>(std::dynamic_pointer_cast<plat::InputStream>(stream));
}

int MivFileInputStreamHandler::process()
{
    auto* input = static_cast<MivFileInputStream*>(m_stream.get());
    if (input->closed())
        return kStatusFailed;
    char* chunk = buffer();
    const qint64 count = input->readBytes(chunk, m_transferBufferSize);
    if (count == 0)
        return kStatusFinished;
    if (count < 0) {
        // A digest or cipher failure need not leave an error on the stream, so a general one
        // stands in.
        plat::Error error = input->streamError();
        if (!error)
            error = MivErrorPresenter::makeFileOperationErrorWithCode(
                -1, QCoreApplication::translate("MivFileStreamHandler", "Failed reading from input stream"));
        setLastError(error);
        return kStatusFailed;
    }
    qint64 offset = 0;
    while (offset < count) {
        // The last argument is the chunk's full size, not what remains. At offset 400 of 1000 a
        // delegate may thus answer 1000, which the std::min below counts as 600.
        const qint64 taken = m_delegate->handleDataBuffer(chunk, offset, count);
        m_time = now();
        // A transient answer takes nothing, whatever its value; an answer of
        // 0 is no progress either, so it keeps the stall clock running.
        if (m_delegate->checkResult(taken)) {
            if (stalled())
                return kStatusFailed;
            continue;
        }
        // Transient answers, which may be negative too, were dealt with above; a negative one here
        // is final.
        if (taken < 0)
            return kStatusFailed;
        if (taken == 0) {
            if (stalled())
                return kStatusFailed;
            continue;
        }
        m_lastTime = m_time;
        offset += std::min(taken, count - offset);
    }
    // count is what readBytes() placed in the buffer, so with a cipher this length is in encrypted
    // bytes.
    m_length += quint64(count);
    input->setCurrentLength(m_length.load());
    return kStatusContinue;
}
