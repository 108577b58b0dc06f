#pragma once

#include "FileData/MivFileDataTypes.h"
#include "platform/Error.h"
#include "platform/Mutex.h"

#include <atomic>
#include <functional>
#include <memory>

class IMivStreamHandlerOperationDelegate;

namespace plat {
class Stream;
class InputStream;
class OutputStream;
} // namespace plat

// Drives one transfer delegate against one end of a bound stream pair: the
// output handler asks the source's download delegate for chunks and writes
// them into the pair; the input handler reads the pair and hands the bytes
// to the target's upload delegate.
//
// Use: create, set dataLength, give the delegate its target, mark the
// stream with updateLocalForData, open(), then handle() (once for the
// source end, on every chunk notice for the target end), close().
//
// Every step runs under the handler's monitor, as do close and cancel, so a
// cancel from another thread waits for the running step and the next step
// fails. Chunk notices go out without the monitor held.
class MivFileStreamHandler : public std::enable_shared_from_this<MivFileStreamHandler>
{
public:
    // Status of one step.
    static constexpr int kStatusFinished = 0;
    static constexpr int kStatusFailed = 1;
    static constexpr int kStatusContinue = 2;

    // The largest pair the handlers make.
    static constexpr quint64 kMaxPairBufferSize = 209715200;
    // Seconds a side may go on with transient answers only.
    static constexpr double kDefaultTimeout = 10.0;

    // A bound pair of at most kMaxPairBufferSize bytes. The pair is driven
    // synchronously by its two handlers, so it needs no run-loop scheduling.
    static void createStreamPairWithBufferSize(quint64 bufferSize, std::shared_ptr<plat::OutputStream>* output,
                                               std::shared_ptr<plat::InputStream>* input);

    virtual ~MivFileStreamHandler();
    MivFileStreamHandler(const MivFileStreamHandler&) = delete;
    MivFileStreamHandler& operator=(const MivFileStreamHandler&) = delete;

    // Opens the wrapped stream, then the delegate, then the buffer.
    bool open(const MivCopyContextPtr& context);
    void close();
    void cancel();
    // Runs the transfer; true when it finished without error.
    bool handle();

    // Told the bytes moved so far; false stops the transfer.
    using Progress = std::function<bool(qint64 moved)>;
    // Runs a transfer that copy does in one call rather than in steps (the
    // kernel copying between the two sides' files): every progress report
    // counts and is told as a step of handle() would be, and the end is
    // judged as handle() judges it. Runs without the monitor, so a cancel
    // does not wait for it; copy must stop when progress says so.
    bool handleCopy(const std::function<bool(const Progress&)>& copy);
    // Counts bytes that moved through this handler's side without a step of
    // its own (the other side's handleCopy): length and stream follow them.
    void countMoved(quint64 length);
    // Ends a run that had no steps of this handler: the delegate's error,
    // when it has one, becomes the handler's. ok, unless an error came.
    bool finishRun(bool ok);

    std::shared_ptr<MivStream> stream() const { return m_stream; }
    std::shared_ptr<IMivStreamHandlerDelegate> delegate() const { return m_delegate; }
    quint64 dataLength() const { return m_dataLength; }
    // A negative size (unknown, or a size marker) counts as unknown (0).
    void setDataLength(qint64 dataLength);
    plat::Error lastError() const;
    double timeout() const { return m_timeout; }
    void setTimeout(double seconds) { m_timeout = seconds; }
    quint64 transferBufferSize() const
    {
        plat::MutexLock lock(m_monitor);
        return m_transferBufferSize;
    }
    void setTransferBufferSize(quint64 size);
    float throughput() const { return m_throughput.load(); }
    // Bytes this handler moved so far.
    quint64 length() const { return m_length.load(); }
    std::shared_ptr<IMivStreamHandlerOperationDelegate> operationDelegate() const;
    void setOperationDelegate(const std::shared_ptr<IMivStreamHandlerOperationDelegate>& operationDelegate);

protected:
    explicit MivFileStreamHandler(std::shared_ptr<IMivStreamHandlerDelegate> delegate);

    // The second phase of creation: wraps the stream through createStream.
    void initWithStream(const std::shared_ptr<plat::Stream>& stream, quint64 bufferSize);
    void initializeBufferSize(quint64 bufferSize);
    virtual std::shared_ptr<MivStream> createStream(const std::shared_ptr<plat::Stream>& stream);
    // One step under the monitor: a kStatus value.
    virtual int process() MIV_REQUIRES(m_monitor);

    // Seconds on the transfer clock.
    static double now();
    // True once transient answers went on for the stall limit.
    bool stalled() MIV_REQUIRES(m_monitor);
    void setLastError(const plat::Error& error);

    // The chunk buffer, made at the first step: a transfer the kernel does
    // (handleCopy) never needs one. Never cleared: every byte a step puts
    // in it is passed on by that step before it is read back.
    char* buffer() MIV_REQUIRES(m_monitor);

    mutable plat::Mutex m_monitor;
    double m_time MIV_GUARDED_BY(m_monitor) = 0;
    double m_lastTime MIV_GUARDED_BY(m_monitor) = 0;
    std::atomic<quint64> m_length{0};
    quint64 m_nativeBufferSize MIV_GUARDED_BY(m_monitor) = 0;
    std::atomic<float> m_throughput{0};
    // Made in the second phase of creation and never replaced; the stream
    // itself is closed under the monitor.
    std::shared_ptr<MivStream> m_stream;
    quint64 m_dataLength = 0;
    double m_timeout = kDefaultTimeout;
    quint64 m_transferBufferSize MIV_GUARDED_BY(m_monitor) = 0;
    std::shared_ptr<IMivStreamHandlerDelegate> m_delegate;
    // Until the first close: the delegate is closed once.
    std::shared_ptr<IMivStreamHandlerDelegate> m_delegateToClose MIV_GUARDED_BY(m_monitor);

private:
    std::unique_ptr<char[]> m_buffer MIV_GUARDED_BY(m_monitor);
    quint64 m_bufferSize MIV_GUARDED_BY(m_monitor) = 0;

    void processInit();
    void processClose();
    bool handleFinish(bool ok);
    // After a step or report that moved bytes: the throughput since start
    // and the observer's answer (true without an observer).
    bool notify(const std::shared_ptr<IMivStreamHandlerOperationDelegate>& observer, double start, quint64 startLength,
                int status);

    // The last error and the observer, read and set from any thread.
    mutable plat::Mutex m_fieldMutex;
    plat::Error m_lastError MIV_GUARDED_BY(m_fieldMutex);
    std::weak_ptr<IMivStreamHandlerOperationDelegate> m_operationDelegate MIV_GUARDED_BY(m_fieldMutex);
};
