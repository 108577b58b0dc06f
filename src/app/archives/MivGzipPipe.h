#pragma once

#include "platform/BoundedQueue.h"
#include "platform/Error.h"
#include "platform/Mutex.h"

#include <QByteArray>

#include <condition_variable>
#include <functional>
#include <memory>
#include <vector>

// Gzip-compresses a stream on a sequence of its own, so the writer that
// makes the stream goes on with the next bytes (reading the next file)
// while the last ones are compressed, as `tar czf` hands its stream to a
// gzip process. The compressed bytes go to the sink in order, on that
// sequence. A failure of the sink stops the pipe: the writes after it and
// finish() answer it. At most a few blocks wait, so a fast writer waits for
// the compression rather than filling the memory.
class MivGzipPipe
{
public:
    // Answers false with the error when the compressed bytes cannot be kept.
    using Sink = std::function<bool(const char* bytes, qint64 count, plat::Error* error)>;

    MivGzipPipe(int level, Sink sink);
    // Waits for the compression under way; what was not finished is dropped.
    ~MivGzipPipe();
    MivGzipPipe(const MivGzipPipe&) = delete;
    MivGzipPipe& operator=(const MivGzipPipe&) = delete;

    // False with the error once the pipe failed.
    bool write(const char* bytes, qint64 count, plat::Error* error);
    // Compresses what is left, ends the gzip stream and waits until the sink
    // took all of it; false with the first error.
    bool finish(plat::Error* error);

private:
    static constexpr qsizetype kBlock = 256 * 1024;
    static constexpr int kWaitingBlocks = 4;

    struct Deflater;
    void post(QByteArray block, bool last);
    void compress(const QByteArray& block, bool last);
    // The blocks go round: one compressed is filled again, rather than a
    // block of fresh pages mapped for every 256 KiB of the stream.
    void recycle(QByteArray block);
    QByteArray freshBlock();
    bool failed(plat::Error* error);

    const Sink m_sink;
    const plat::BoundedQueuePtr m_sequence;
    // Touched on the sequence only.
    std::unique_ptr<Deflater> m_deflater;
    // Bytes not yet posted; the writer's only.
    QByteArray m_block;
    bool m_finished = false;
    plat::Mutex m_lock;
    std::condition_variable m_changed;
    int m_waiting MIV_GUARDED_BY(m_lock) = 0;
    plat::Error m_error MIV_GUARDED_BY(m_lock);
    std::vector<QByteArray> m_spare MIV_GUARDED_BY(m_lock);
};
