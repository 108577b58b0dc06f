#include "app/archives/MivZipEntryDeflater.h"

#include <zlib.h>

#include <algorithm>
#include <utility>

struct MivZipEntryDeflater::Stream
{
    z_stream stream{};
    int level = -1;

    ~Stream() { end(); }
    void end()
    {
        if (level >= 0)
            deflateEnd(&stream);
        level = -1;
    }
    // A stream of the level, made again only when the level changes: a
    // reset keeps the memory (libzip allocated it again for every entry).
    bool readyFor(int wanted)
    {
        if (level == wanted)
            return deflateReset(&stream) == Z_OK;
        end();
        stream = z_stream{};
        // As libzip deflates: a raw stream, the largest window and memory.
        if (deflateInit2(&stream, wanted, Z_DEFLATED, -MAX_WBITS, MAX_MEM_LEVEL, Z_DEFAULT_STRATEGY) != Z_OK)
            return false;
        level = wanted;
        return true;
    }
};

MivZipEntryDeflater::MivZipEntryDeflater()
    : m_sequence(plat::BoundedQueue::create(QStringLiteral("com.quorvex.mivo.zip-deflate"), 1))
    , m_stream(std::make_unique<Stream>())
    // Filled to its end with what the entries deflate to, which waits for
    // the commit: a block's pages are asked for at once, not a fault each.
    , m_deflated(plat::ByteArena::Pages::AtOnce)
    , m_started(plat::Group::create())
{
}

MivZipEntryDeflater::~MivZipEntryDeflater() { waitForAll(); }

MivZipEntryDeflater::JobPtr MivZipEntryDeflater::start(QByteArray bytes, int level)
{
    auto job = std::make_shared<Job>();
    job->size = bytes.size();
    job->bytes = std::move(bytes);
    m_batchBytes += job->size;
    m_batch.push_back(Pending{job, level});
    if (m_batchBytes >= kBatchBytes || qsizetype(m_batch.size()) >= kBatchEntries)
        post();
    return job;
}

void MivZipEntryDeflater::post()
{
    if (m_batch.empty())
        return;
    m_started->async(*m_sequence, [this, batch = std::exchange(m_batch, {})] {
        for (const Pending& pending : batch)
            run(*pending.job, pending.level);
    });
    m_batchBytes = 0;
}

void MivZipEntryDeflater::waitForAll()
{
    post();
    m_started->wait();
}

void MivZipEntryDeflater::run(Job& job, int level)
{
    const QByteArray& bytes = job.bytes;
    job.level = std::clamp(level, 1, 9);
    job.crc = quint32(
        crc32_z(crc32_z(0, nullptr, 0), reinterpret_cast<const Bytef*>(bytes.constData()), size_t(bytes.size())));
    if (!m_stream->readyFor(job.level))
        return;
    z_stream& stream = m_stream->stream;
    const auto bound = qsizetype(deflateBound(&stream, uLong(bytes.size())));
    if (m_out.size() < bound)
        m_out.resize(bound);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.constData()));
    stream.avail_in = uInt(bytes.size());
    stream.next_out = reinterpret_cast<Bytef*>(m_out.data());
    stream.avail_out = uInt(bound);
    // The bound holds the whole stream: one call ends it.
    if (deflate(&stream, Z_FINISH) != Z_STREAM_END)
        return;
    const auto made = qsizetype(stream.total_out);
    job.deflated = QByteArray::fromRawData(
        reinterpret_cast<const char*>(m_deflated.store(m_out.constData(), std::size_t(made))), made);
    job.ok = true;
    // Deflated: the entry's bytes go now, not with the commit.
    job.bytes = QByteArray();
}
