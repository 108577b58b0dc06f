/*
 * Runs a transfer for one end of a stream pair, either in steps through handle() or in one call
 * through handleCopy(). Both count the moved bytes in m_length, work out the throughput, ask the
 * observer whether to go on and end in handleFinish, which picks up the delegate's error.
 * Subclasses supply createStream and process. m_monitor guards the steps, the buffer and the
 * closing of the stream, while m_fieldMutex guards the error and the observer, so those can be
 * read while a step is running.
 */
#include "FileData/Transfer/MivFileStreamHandler.h"

#include "FileData/MivErrorPresenter.h"
#include "FileData/Transfer/IMivStreamHandlerDelegate.h"
#include "FileData/Transfer/IMivStreamHandlerDelegateCancel.h"
#include "FileData/Transfer/IMivStreamHandlerDelegateProgress.h"
#include "FileData/Transfer/IMivStreamHandlerOperationDelegate.h"
#include "FileData/Transfer/MivStream.h"
#include "FileData/Transfer/MivTransferClock.h"
#include "platform/BoundStreamPair.h"

#include <QCoreApplication>

#include <algorithm>
#include <stdexcept>

namespace {
// Chunk size when a caller asks for none.
constexpr quint64 kFallbackBufferSize = 65536;
} // namespace

void MivFileStreamHandler::createStreamPairWithBufferSize(quint64 bufferSize,
                                                          std::shared_ptr<plat::OutputStream>* output,
                                                          std::shared_ptr<plat::InputStream>* input)
{
    plat::BoundStreamPair::create(std::min(bufferSize, kMaxPairBufferSize), output, input);
}

// Both members hold the same delegate: m_delegateToClose is emptied by the first close, while
// m_delegate stays valid for delegate() and for the error query at the end.
MivFileStreamHandler::MivFileStreamHandler(std::shared_ptr<IMivStreamHandlerDelegate> delegate)
    : m_delegate(std::move(delegate))
    , m_delegateToClose(m_delegate)
{
}

MivFileStreamHandler::~MivFileStreamHandler() = default;

void MivFileStreamHandler::initWithStream(const std::shared_ptr<plat::Stream>& stream, quint64 bufferSize)
{
    m_stream = createStream(stream);
    m_timeout = kDefaultTimeout;
    {
        plat::MutexLock lock(m_monitor);
        m_time = 0;
        m_lastTime = 0;
    }
    m_length = 0;
    initializeBufferSize(bufferSize);
}

void MivFileStreamHandler::initializeBufferSize(quint64 bufferSize)
{
    if (bufferSize == 0)
        bufferSize = kFallbackBufferSize;
    // A preference of 0 would make every download step look like the end of
    // the data, so only a positive preference narrows the chunk.
    const qint64 preferred = m_delegate ? m_delegate->bufferSize() : -1;
    plat::MutexLock lock(m_monitor);
    // A request of 0 with a preference of 16384 gives a native size of 65536 and a chunk of 16384;
    // a preference of 100000 would leave both at 65536.
    m_nativeBufferSize = bufferSize;
    m_transferBufferSize = bufferSize;
    if (preferred > 0 && quint64(preferred) < bufferSize)
        m_transferBufferSize = quint64(preferred);
}

std::shared_ptr<MivStream> MivFileStreamHandler::createStream(const std::shared_ptr<plat::Stream>&)
{
    throw std::logic_error("You must override createStream in a subclass");
}

int MivFileStreamHandler::process() { throw std::logic_error("You must override process in a subclass"); }

void MivFileStreamHandler::setDataLength(qint64 dataLength) { m_dataLength = dataLength > 0 ? quint64(dataLength) : 0; }

void MivFileStreamHandler::setTransferBufferSize(quint64 size)
{
    plat::MutexLock lock(m_monitor);
    // 0 goes back to the native size, not to the delegate's preference.
    m_transferBufferSize = size > 0 ? size : m_nativeBufferSize;
}

char* MivFileStreamHandler::buffer()
{
    // Large enough for the chunk, also when a caller widened it after open.
    const quint64 size = m_nativeBufferSize + m_transferBufferSize;
    // With a native size of 65536 and a chunk of 16384 the buffer has 81920 bytes. Widening the
    // chunk to 131072 raises the need to 196608, so the next step allocates anew; a narrower chunk
    // keeps the old buffer.
    if (!m_buffer || m_bufferSize < size) {
        m_buffer.reset(new char[size]);
        m_bufferSize = size;
    }
    return m_buffer.get();
}

plat::Error MivFileStreamHandler::lastError() const
{
    plat::MutexLock lock(m_fieldMutex);
    return m_lastError;
}

void MivFileStreamHandler::setLastError(const plat::Error& error)
{
    plat::MutexLock lock(m_fieldMutex);
    m_lastError = error;
}

std::shared_ptr<IMivStreamHandlerOperationDelegate> MivFileStreamHandler::operationDelegate() const
{
    plat::MutexLock lock(m_fieldMutex);
    return m_operationDelegate.lock();
}

void MivFileStreamHandler::setOperationDelegate(
    const std::shared_ptr<IMivStreamHandlerOperationDelegate>& operationDelegate)
{
    {
        plat::MutexLock lock(m_fieldMutex);
        m_operationDelegate = operationDelegate;
    }
    // Done after the lock is released, so the delegate is not called with m_fieldMutex held.
    // Passing null clears the observer but leaves the delegate with the provider it had.
    auto* progressTaker = m_delegate ? m_delegate->progressPart() : nullptr;
    if (progressTaker && operationDelegate)
        progressTaker->setProgressProvider(operationDelegate->progressProvider());
}

double MivFileStreamHandler::now() { return MivTransferClock::shared()->now(); }

bool MivFileStreamHandler::stalled()
{
    // A timeout of 0 or less turns the stall check off.
    if (m_timeout <= 0 || m_time - m_lastTime < m_timeout)
        return false;
    setLastError(MivErrorPresenter::makeFileOperationErrorWithCode(
        -1, QCoreApplication::translate("MivFileStreamHandler", "The transfer stopped responding.")));
    return true;
}

bool MivFileStreamHandler::open(const MivCopyContextPtr& context)
{
    // Stops at the first failure and undoes nothing: a stream that did open stays open until
    // close(). The monitor is not held here, as transferBufferSize() and processInit() each take
    // it themselves.
    if (!m_stream || !m_stream->openToFileTransfer(true))
        return false;
    if (!m_delegate || !m_delegate->open(transferBufferSize(), context))
        return false;
    processInit();
    return true;
}

void MivFileStreamHandler::processInit()
{
    plat::MutexLock lock(m_monitor);
    // The stream learns the length only here, so a setDataLength after open() does not reach it.
    m_stream->setMaxLength(m_dataLength);
    // The stall clock starts now, so a first transient answer is not a stall.
    m_lastTime = now();
}

void MivFileStreamHandler::close()
{
    {
        plat::MutexLock lock(m_monitor);
        if (m_stream)
            m_stream->close();
    }
    processClose();
}

void MivFileStreamHandler::processClose()
{
    std::shared_ptr<IMivStreamHandlerDelegate> delegate;
    {
        plat::MutexLock lock(m_monitor);
        m_buffer.reset();
        m_bufferSize = 0;
        // The delegate is closed once, however often the handler is.
        delegate = std::exchange(m_delegateToClose, nullptr);
    }
    // Called outside the monitor, so a slow delegate does not block other threads that need it.
    if (delegate)
        delegate->close();
}

void MivFileStreamHandler::cancel()
{
    // The delegate is told before the monitor is taken. A running step holds the monitor, perhaps
    // while waiting inside the delegate, and the notice could not get to it if this call queued
    // for the lock first.
    if (auto* cancellable = dynamic_cast<IMivStreamHandlerDelegateCancel*>(m_delegate.get()))
        cancellable->processCancelOperation();
    plat::MutexLock lock(m_monitor);
    if (m_stream)
        m_stream->close();
}

bool MivFileStreamHandler::handle()
{
    // One strong reference serves the whole run: the observer cannot vanish midway, and one set
    // during the run is used from the next run on.
    const auto observer = operationDelegate();
    const double start = now();
    const quint64 startLength = m_length.load();
    quint64 previous = startLength;
    {
        // Time spent waiting for this run (the target side waits for the
        // source between runs) is no stall of this side.
        plat::MutexLock lock(m_monitor);
        m_lastTime = start;
    }
    int status = kStatusContinue;
    while (status == kStatusContinue) {
        {
            // Locked anew for each step, which gives close() and cancel() their chance to get in
            // between.
            plat::MutexLock lock(m_monitor);
            status = process();
        }
        // Notices follow the bytes this handler moved, not the stream's
        // current length, which stands still while the size is unknown.
        const quint64 current = m_length.load();
        // A step that moved nothing, such as a transient answer or the final flush, is not
        // reported. The loop condition still sees its status, so a finished or failed step ends
        // the run here too.
        if (current == previous)
            continue;
        previous = current;
        // A refusal by the observer fails the run even if this step had finished it.
        if (!notify(observer, start, startLength, status))
            status = kStatusFailed;
    }
    return handleFinish(status == kStatusFinished);
}

bool MivFileStreamHandler::handleCopy(const std::function<bool(const Progress&)>& copy)
{
    const auto observer = operationDelegate();
    const double start = now();
    const quint64 startLength = m_length.load();
    bool stopped = false;
    const bool copied = copy([&](qint64 moved) {
        // moved is the total since this call began, not an increment: with 1000 bytes counted
        // before, reports of 500 and 800 give lengths of 1500 and 1800. Negative reports count as
        // 0, and a repeated total is not told to the observer.
        const quint64 current = startLength + quint64(std::max<qint64>(moved, 0));
        if (current == m_length.load())
            return true;
        countMoved(current);
        stopped = !notify(observer, start, startLength, kStatusContinue);
        return !stopped;
    });
    // The refusal is remembered separately, so the run fails even when copy returns true after
    // being told to stop.
    return handleFinish(copied && !stopped);
}

void MivFileStreamHandler::countMoved(quint64 length)
{
    // length is the new total and replaces the old one.
    m_length.store(length);
    m_stream->setCurrentLength(length);
}

bool MivFileStreamHandler::finishRun(bool ok) { return handleFinish(ok); }

bool MivFileStreamHandler::notify(const std::shared_ptr<IMivStreamHandlerOperationDelegate>& observer, double start,
                                  quint64 startLength, int status)
{
    double elapsed = now() - start;
    // Avoids dividing by zero when the clock has not advanced: 4096 bytes then count as 409600 per
    // second.
    if (elapsed <= 0)
        elapsed = 0.01;
    m_throughput.store(float(double(m_length.load() - startLength) / elapsed));
    return !observer || observer->handler(shared_from_this(), status);
}

bool MivFileStreamHandler::handleFinish(bool ok)
{
    // The first error wins: one set during a step is not overwritten by the delegate's.
    if (lastError())
        return ok;
    plat::Error error;
    // An error from the delegate turns even a successful run into a failure, since a back-end may
    // learn of it only after the last byte.
    if (m_delegate && !m_delegate->fillLastError(&error) && error) {
        setLastError(error);
        return false;
    }
    return ok;
}
