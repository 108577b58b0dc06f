#pragma once

#include "FileData/MivFileDataTypes.h"
#include "FileData/Transfer/IMivStreamHandlerOperationDelegate.h"
#include "platform/Mutex.h"

#include <QString>
#include <QVariantMap>

#include <atomic>
#include <memory>

class ICopyFileProcessorCallback;
class IMivCopyFile;
class MivFileInputStreamHandler;
class MivFileOutputStreamHandler;
class MivStreamPump;

namespace plat {
class Error;
}

// Copies the bytes of one item to one destination item of any kind: the
// source's download handler and the destination's upload handler over one
// bound pair, driven by the transfer layer's pump, then the attributes.
//
// Threads: copy() runs wholly on the calling thread (the processor's
// worker). cancel() may come from any thread: it only sets the flag and
// cancels both handlers, which stop at their next step.
class MivCopyFileStreamProcessor : public IMivStreamHandlerOperationDelegate,
                                   public std::enable_shared_from_this<MivCopyFileStreamProcessor>
{
public:
    // Copy flags.
    static constexpr quint64 kCopyAttributesFlag = 1;
    static constexpr quint64 kCopyPermissionsFlag = 2;

    // Results besides the copied length (0 or more).
    static constexpr qint64 kResultFailed = -1;
    static constexpr qint64 kResultCancelled = -2;

    // Buffer sizes.
    static constexpr quint64 kMinBufferSize = 2048;
    static constexpr quint64 kMaxBufferSize = 65536;
    static constexpr quint64 kSmallFileBufferSlack = 20;

    static std::shared_ptr<MivCopyFileStreamProcessor> create(const std::weak_ptr<ICopyFileProcessorCallback>& callback);

    // Copies one file. Answers the bytes copied, kResultFailed (with *error
    // set, or the error shown when error is null; a side that could not open
    // gives its reason to that error, a source gone since it was listed is
    // said to be missing) or kResultCancelled when cancelled before the
    // transfer. A cancel fails without an error.
    // A source that ends before the length it announced fails: the
    // destination side is told to abandon what it wrote.
    qint64 copy(const MivFileDataPtr& source, const MivFileDataPtr& to, const MivCopyContextPtr& srcContext,
                const MivCopyContextPtr& destContext, quint64 flags, plat::Error* error);
    void cancel();

    // The throughput, this file's size and the bytes done (length: bytes of
    // the earlier files of this run) with the message, under the status keys.
    QVariantMap statusDictionaryForLength(quint64 length, const QString& message) const;

    // Buffer size n for one copy; the pair holds 2 × n.
    static quint64 calculateBufferSizeFor(const MivFileDataPtr& item);

    bool cancelled() const { return m_cancelled.load(); }
    std::shared_ptr<ICopyFileProcessorCallback> callback() const { return m_callback.lock(); }
    std::shared_ptr<MivFileOutputStreamHandler> downloader() const;
    std::shared_ptr<MivFileInputStreamHandler> uploader() const;

    std::shared_ptr<IOperationProgressProvider> progressProvider() override;
    bool handler(const std::shared_ptr<MivFileStreamHandler>& handler, int didChunkProcessed) override;

private:
    explicit MivCopyFileStreamProcessor(const std::weak_ptr<ICopyFileProcessorCallback>& callback);

    // The parts of the two files a copy asks for, taken once a copy: a cast
    // across the items' virtual bases walks their whole class graph.
    struct Sides
    {
        IMivCopyFile* source = nullptr;
        IMivCopyFile* dest = nullptr;
        bool localSource = false;
    };

    // Opens both sides; answers why they could not be opened (null when
    // they were).
    plat::Error initializeForSource(const MivFileDataPtr& source, const MivFileDataPtr& dest, const Sides& sides,
                                    const MivCopyContextPtr& srcContext, const MivCopyContextPtr& destContext);
    qint64 transfer(const MivFileDataPtr& source, plat::Error* error);
    void closeResources();
    void report(quint64 stage, qint64 status);
    std::shared_ptr<MivStreamPump> currentPump() const;

    std::weak_ptr<ICopyFileProcessorCallback> m_callback;
    std::atomic<bool> m_cancelled{false};
    // Guards the handler pointers only: cancel() reads them from another
    // thread while copy() sets and drops them.
    mutable plat::Mutex m_mutex;
    std::shared_ptr<MivFileOutputStreamHandler> m_downloader MIV_GUARDED_BY(m_mutex);
    std::shared_ptr<MivFileInputStreamHandler> m_uploader MIV_GUARDED_BY(m_mutex);
    std::shared_ptr<MivStreamPump> m_pump MIV_GUARDED_BY(m_mutex);
};
