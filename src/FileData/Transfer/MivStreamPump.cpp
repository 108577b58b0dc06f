#include "FileData/Transfer/MivStreamPump.h"

#include "FileData/Transfer/IMivStreamHandlerDelegate.h"
#include "FileData/Transfer/IMivStreamHandlerDelegateDescriptor.h"
#include "FileData/Transfer/MivFileInputStreamHandler.h"
#include "FileData/Transfer/MivFileOutputStreamHandler.h"
#include "FileData/Transfer/MivStream.h"

#include <algorithm>

std::shared_ptr<MivStreamPump> MivStreamPump::create(std::shared_ptr<MivFileOutputStreamHandler> output,
                                                     std::shared_ptr<MivFileInputStreamHandler> input)
{
    return std::shared_ptr<MivStreamPump>(new MivStreamPump(std::move(output), std::move(input)));
}

MivStreamPump::MivStreamPump(std::shared_ptr<MivFileOutputStreamHandler> output,
                             std::shared_ptr<MivFileInputStreamHandler> input)
    : m_output(std::move(output))
    , m_input(std::move(input))
{
}

bool MivStreamPump::drain()
{
    const bool drained = m_input->handle();
    if (m_chunkObserver && !m_chunkObserver(drained))
        return false;
    return drained;
}

bool MivStreamPump::run()
{
    m_output->setOperationDelegate(shared_from_this());
    bool ran = false;
    if (const bool copied = runInKernel(&ran); ran)
        return copied;
    const bool pumped = m_output->handle();
    // The last chunk may still wait in the pair when the source's notices
    // stopped early; draining an empty pair costs one read.
    const bool drained = drain();
    return pumped && drained;
}

bool MivStreamPump::runInKernel(bool* ran)
{
    *ran = false;
    const auto source = m_output->delegate();
    const auto target = m_input->delegate();
    const auto* from = source ? source->descriptorPart() : nullptr;
    auto* to = target ? target->descriptorPart() : nullptr;
    const int fd = from ? from->sourceDescriptor() : -1;
    if (fd < 0 || !to || !to->takesDescriptor() || !m_output->stream()->passesBytesUnchanged()
        || !m_input->stream()->passesBytesUnchanged())
        return false;
    *ran = true;
    m_inKernel = true;
    bool copied = false;
    const bool ok = m_output->handleCopy([&](const MivFileStreamHandler::Progress& progress) {
        copied = to->copyFromDescriptor(fd, [&](qint64 moved) {
            // Each report's bytes are in the target before they are told.
            m_input->countMoved(quint64(std::max<qint64>(moved, 0)));
            return progress(moved);
        });
        return copied;
    });
    m_inKernel = false;
    // The target side's failure is the input handler's, as if a step of
    // its own had met it.
    return m_input->finishRun(copied) && ok;
}

bool MivStreamPump::finish(const MivFileDataPtr& source, bool result)
{
    if (auto upload = m_input->delegate()) {
        upload->processFinishWithSource(source, result);
        // The target side may still fail at the end, when it puts what it
        // wrote in place.
        plat::Error error;
        if (result && !m_input->lastError() && !upload->fillLastError(&error) && error) {
            m_finishError = error;
            result = false;
        }
    }
    m_output->close();
    m_input->close();
    return result;
}

plat::Error MivStreamPump::lastError() const
{
    if (const plat::Error error = m_output->lastError())
        return error;
    const plat::Error error = m_input->lastError();
    return error ? error : m_finishError;
}

std::shared_ptr<IOperationProgressProvider> MivStreamPump::progressProvider()
{
    const auto observer = m_observer.lock();
    return observer ? observer->progressProvider() : nullptr;
}

bool MivStreamPump::handler(const std::shared_ptr<MivFileStreamHandler>& handler, int didChunkProcessed)
{
    if (!m_inKernel && !drain())
        return false;
    const auto observer = m_observer.lock();
    return !observer || observer->handler(handler, didChunkProcessed);
}
