/*
 * Moves one chunk per step from the download delegate into the output stream and turns the
 * delegate's answer into a step status. Positive answers are bytes to write, zero is the end of
 * the data, and answers that checkResult accepts mean to try again until the stall limit. The base
 * class calls process() repeatedly with the monitor held.
 */
#include "FileData/Transfer/MivFileOutputStreamHandler.h"

#include "FileData/MivErrorPresenter.h"
#include "FileData/Transfer/IMivStreamHandlerDelegate.h"
#include "FileData/Transfer/MivFileOutputStream.h"
#include "platform/Log.h"
#include "platform/OutputStream.h"

#include <QCoreApplication>

std::shared_ptr<MivFileOutputStreamHandler> MivFileOutputStreamHandler::create(
    const std::shared_ptr<plat::OutputStream>& stream, std::shared_ptr<IMivStreamHandlerDelegate> delegate,
    quint64 bufferSize)
{
    std::shared_ptr<MivFileOutputStreamHandler> handler(new MivFileOutputStreamHandler(std::move(delegate)));
    // A second phase is needed because createStream is virtual: called from the base constructor,
    // it would reach the base version, which throws.
    handler->initWithStream(stream, bufferSize);
    return handler;
}

std::shared_ptr<MivStream> MivFileOutputStreamHandler::createStream(const std::shared_ptr<plat::Stream>& stream)
{
    return std::make_shared<MivFileOutputStream>(std::dynamic_pointer_cast<plat::OutputStream>(stream));
}

namespace {

// The stream's own error, or one of ours when the stream has none (a full
// pair reports no error of its own).
plat::Error streamFailure(const MivStream& stream, const char* what)
{
    const plat::Error error = stream.streamError();
    if (error)
        return error;
    return MivErrorPresenter::makeFileOperationErrorWithCode(-1,
                                                             QCoreApplication::translate("MivFileStreamHandler", what));
}

} // namespace

int MivFileOutputStreamHandler::process()
{
    auto* output = static_cast<MivFileOutputStream*>(m_stream.get());
    // This is where a cancel or close from another thread takes effect: the stream is closed
    // between steps and the next step fails.
    if (output->closed())
        return kStatusFailed;
    m_time = now();
    char* chunk = buffer();
    const qint64 n = m_delegate->handleDataBuffer(chunk, 0, qint64(m_transferBufferSize));
    // m_lastTime stays put on a transient answer, so the gap grows: with a last real answer at 100
    // s and a timeout of 10 s, a step begun at 109 s continues and one begun at 110 s fails.
    if (m_delegate->checkResult(n))
        return stalled() ? kStatusFailed : kStatusContinue;
    m_lastTime = m_time;
    if (n > 0) {
        if (!output->writeBytes(chunk, quint64(n))) {
            setLastError(streamFailure(*output, "Failed writing to output stream"));
            MIV_LOG_ERROR(
                QStringLiteral("Failed writing to output stream (status = %1)").arg(int(output->streamStatus())));
            return kStatusFailed;
        }
        m_length += quint64(n);
        output->setCurrentLength(m_length.load());
        return kStatusContinue;
    }
    if (n == 0) {
        // The end of the data is not yet success: the cipher's last block and the digest must also
        // come out right.
        if (output->flush())
            return kStatusFinished;
        setLastError(streamFailure(*output, "Failed flushing output stream"));
        MIV_LOG_ERROR(QStringLiteral("Failed flushing output stream (status = %1)").arg(int(output->streamStatus())));
        return kStatusFailed;
    }
    // No error is set here for a negative answer; handleFinish asks the delegate for it after the
    // loop.
    return kStatusFailed;
}
