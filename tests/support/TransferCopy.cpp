/*
 * Copies one item to another through a buffered stream pair: the source's handler gets the write
 * end, the target's the read end, and a pump drives both. run keeps the two handlers in members
 * while the pump works, so that cancel on another thread can reach them; a mutex guards those
 * members.
 */
#include "support/TransferCopy.h"

#include "FileData/IMivCopyFile.h"
#include "FileData/MivFileData.h"
#include "FileData/Transfer/MivFileInputStreamHandler.h"
#include "FileData/Transfer/MivFileOutputStreamHandler.h"
#include "FileData/Transfer/MivCopyContext.h"
#include "FileData/Transfer/MivStreamPump.h"
#include "platform/InputStream.h"
#include "platform/OutputStream.h"

namespace mivtest {

PumpCopy::PumpCopy(MivCopyContextPtr sourceContext, MivCopyContextPtr targetContext)
    : m_sourceContext(std::move(sourceContext))
    , m_targetContext(std::move(targetContext))
{
}

bool PumpCopy::run(const MivFileDataPtr& source, const MivFileDataPtr& target, quint64 chunkSize, plat::Error* error,
                   const std::shared_ptr<IMivStreamHandlerOperationDelegate>& observer)
{
    // Items that are null or do not implement IMivCopyFile end the copy here, with *error
    // untouched.
    auto* from = dynamic_cast<IMivCopyFile*>(source.get());
    auto* to = dynamic_cast<IMivCopyFile*>(target.get());
    if (!from || !to)
        return false;
    std::shared_ptr<plat::OutputStream> writeEnd;
    std::shared_ptr<plat::InputStream> readEnd;
    // Room for two chunks: a chunkSize of 65536 asks for a buffer of 131072.
    MivFileStreamHandler::createStreamPairWithBufferSize(chunkSize * 2, &writeEnd, &readEnd);
    auto output = std::dynamic_pointer_cast<MivFileOutputStreamHandler>(
        from->openStream(writeEnd, chunkSize, target, m_sourceContext));
    if (!output)
        return false;
    auto input = std::dynamic_pointer_cast<MivFileInputStreamHandler>(
        to->openStream(readEnd, chunkSize, source, m_targetContext));
    if (!input) {
        output->close();
        return false;
    }
    {
        // Until this block has run, cancel finds null pointers and does nothing.
        std::lock_guard lock(m_mutex);
        m_output = output;
        m_input = input;
    }
    auto pump = MivStreamPump::create(output, input);
    pump->setObserver(observer);
    // run is finish's argument, so the pump has ended before finish gets its result.
    const bool result = pump->finish(source, pump->run());
    {
        std::lock_guard lock(m_mutex);
        m_output.reset();
        m_input.reset();
    }
    plat::Error::assign(error, pump->lastError());
    return result;
}

void PumpCopy::cancel()
{
    std::shared_ptr<MivFileOutputStreamHandler> output;
    std::shared_ptr<MivFileInputStreamHandler> input;
    {
        // The lock covers only the copying of the pointers, so run is not held up by the cancels
        // below; the copies keep both handlers alive if run drops its own meanwhile.
        std::lock_guard lock(m_mutex);
        output = m_output;
        input = m_input;
    }
    if (output)
        output->cancel();
    if (input)
        input->cancel();
}

bool copyThroughPump(const MivFileDataPtr& source, const MivFileDataPtr& target, quint64 chunkSize, plat::Error* error,
                     const std::shared_ptr<IMivStreamHandlerOperationDelegate>& observer)
{
    // Both sides share one context here.
    const auto context = MivCopyContext::create();
    return PumpCopy(context, context).run(source, target, chunkSize, error, observer);
}

} // namespace mivtest
