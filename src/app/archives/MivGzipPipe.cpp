/*
 * Cuts the incoming stream into blocks of 256 KiB and compresses them one after another on a
 * queue, passing the output to the sink. write fills m_block and post queues it; compress runs
 * there, and recycle returns the emptied block for freshBlock to hand out again. m_lock guards
 * what both sides share: the number of blocks under way, the first error and the spare blocks.
 * write and finish belong to one writer, and only finish ends the gzip stream, so it must come
 * after the last write.
 */
#include "app/archives/MivGzipPipe.h"

#include "app/archives/MivLibArchiveReader.h"

#include "platform/TaskGuard.h"
#include "platform/Wait.h"

#include <QCoreApplication>

#include <zlib.h>

#include <utility>

namespace {

QString tr(const char* text) { return QCoreApplication::translate("MivGzipPipe", text); }

} // namespace

struct MivGzipPipe::Deflater
{
    z_stream stream{};
    bool ready = false;
    QByteArray out = QByteArray(kBlock, Qt::Uninitialized);

    explicit Deflater(int level)
    {
        // 16 + the largest window: a gzip wrapper, as gzip writes it.
        ready = deflateInit2(&stream, level, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) == Z_OK;
    }
    ~Deflater()
    {
        // deflateEnd is due only for a stream that deflateInit2 set up.
        if (ready)
            deflateEnd(&stream);
    }
};

MivGzipPipe::MivGzipPipe(int level, Sink sink)
    : m_sink(std::move(sink))
    , m_sequence(plat::BoundedQueue::create(QStringLiteral("com.quorvex.mivo.archive-gzip"), 1))
    , m_deflater(std::make_unique<Deflater>(level))
{
    m_block.reserve(kBlock);
    if (!m_deflater->ready) {
        // A constructor cannot answer false, so the failure is stored for the first write or
        // finish to report.
        plat::MutexLock lock(m_lock);
        m_error = MivLibArchiveReader::makeError(MivLibArchiveReader::kFailed, tr("the compressor cannot start"));
    }
}

MivGzipPipe::~MivGzipPipe()
{
    // Queued tasks use this object's members, so they must be done before it goes. Bytes still in
    // m_block are not posted here.
    plat::MutexLock lock(m_lock);
    plat::waitUntil(lock.uniqueLock(), m_changed, [this]() MIV_NO_THREAD_SAFETY_ANALYSIS { return m_waiting == 0; });
}

bool MivGzipPipe::failed(plat::Error* error)
{
    plat::MutexLock lock(m_lock);
    if (!m_error)
        return false;
    plat::Error::assign(error, m_error);
    return true;
}

void MivGzipPipe::post(QByteArray block, bool last)
{
    {
        plat::MutexLock lock(m_lock);
        // With four blocks under way the writer waits until one is done. An error also ends the
        // wait; the block is then still queued, but compress returns at once for it.
        plat::waitUntil(lock.uniqueLock(), m_changed,
                        [this]() MIV_NO_THREAD_SAFETY_ANALYSIS { return m_waiting < kWaitingBlocks || m_error; });
        ++m_waiting;
    }
    // Counted down also when compressing throws, or the writer and the
    // destructor would wait for it for ever.
    m_sequence->async(plat::detail::withCompletion(
        [this, block = std::move(block), last]() mutable {
            compress(block, last);
            recycle(std::move(block));
        },
        [this] {
            // Held through the notification: a destructor waiting for zero cannot go on until this
            // lock is released, so m_changed still exists when it is signalled.
            plat::MutexLock lock(m_lock);
            --m_waiting;
            m_changed.notify_all();
            plat::wakeMainWaiters();
        }));
}

void MivGzipPipe::recycle(QByteArray block)
{
    // Emptied, its room kept.
    block.truncate(0);
    plat::MutexLock lock(m_lock);
    // Keeps at most four spare blocks; one beyond that is freed.
    if (qsizetype(m_spare.size()) < kWaitingBlocks)
        m_spare.push_back(std::move(block));
}

QByteArray MivGzipPipe::freshBlock()
{
    {
        plat::MutexLock lock(m_lock);
        if (!m_spare.empty()) {
            QByteArray block = std::move(m_spare.back());
            m_spare.pop_back();
            return block;
        }
    }
    // Allocated after the lock is released, so the compressing side is not held up by it.
    QByteArray block;
    block.reserve(kBlock);
    return block;
}

void MivGzipPipe::compress(const QByteArray& block, bool last)
{
    {
        plat::MutexLock lock(m_lock);
        // After a failure the blocks still queued are skipped, and the sink is not called again.
        if (m_error)
            return;
    }
    z_stream& stream = m_deflater->stream;
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(block.constData()));
    stream.avail_in = uInt(block.size());
    // Z_FINISH makes deflate write what it holds back and the gzip trailer, even when the last
    // block is empty.
    const int flush = last ? Z_FINISH : Z_NO_FLUSH;
    plat::Error error;
    for (;;) {
        stream.next_out = reinterpret_cast<Bytef*>(m_deflater->out.data());
        stream.avail_out = uInt(m_deflater->out.size());
        const int result = deflate(&stream, flush);
        // Z_BUF_ERROR is no failure here: it comes when the previous round filled the output
        // exactly and nothing is left to do. The output then has room, and the loop ends below.
        if (result == Z_STREAM_ERROR) {
            error = MivLibArchiveReader::makeError(MivLibArchiveReader::kFailed, tr("the compressor failed"));
            break;
        }
        const qint64 made = m_deflater->out.size() - qint64(stream.avail_out);
        if (made > 0 && !m_sink(m_deflater->out.constData(), made, &error))
            break;
        // Done when the input is taken and the output had room to spare,
        // or, at the end, when the stream ended.
        if (last ? result == Z_STREAM_END : stream.avail_out != 0)
            break;
    }
    if (error) {
        plat::MutexLock lock(m_lock);
        // The first error stays, as later ones may only follow from it.
        if (!m_error)
            m_error = error;
    }
}

bool MivGzipPipe::write(const char* bytes, qint64 count, plat::Error* error)
{
    if (failed(error))
        return false;
    while (count > 0) {
        // Takes no more than the block has room for. Of 300,000 bytes written to an empty block,
        // 262,144 are posted and 37,856 wait in the next one. A full block is posted at once, so
        // there is room in each round.
        const qsizetype take = qsizetype(std::min<qint64>(count, kBlock - m_block.size()));
        m_block.append(bytes, take);
        bytes += take;
        count -= take;
        if (m_block.size() == kBlock)
            post(std::exchange(m_block, freshBlock()), false);
    }
    // Compression runs behind the writer, so an error answered here may come from a block of an
    // earlier call.
    return !failed(error);
}

bool MivGzipPipe::finish(plat::Error* error)
{
    // The stream may be ended only once; a second call just waits and gives the same answer.
    if (!m_finished) {
        m_finished = true;
        post(std::exchange(m_block, QByteArray()), true);
    }
    {
        plat::MutexLock lock(m_lock);
        plat::waitUntil(lock.uniqueLock(), m_changed,
                        [this]() MIV_NO_THREAD_SAFETY_ANALYSIS { return m_waiting == 0; });
    }
    return !failed(error);
}
