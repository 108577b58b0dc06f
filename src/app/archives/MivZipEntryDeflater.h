#pragma once

#include "platform/BoundedQueue.h"
#include "platform/ByteArena.h"
#include "platform/Group.h"

#include <QByteArray>

#include <memory>
#include <vector>

// Deflates a zip writer's entries on a sequence of its own as they come,
// so the copy engine reads the next files while the last ones are
// compressed (libzip compressed every entry only when the archive was
// written, one after the other, after the whole operation). The bytes come
// out as libzip's own deflate makes them (a raw stream, the largest window
// and memory level), so the archive holds what it held; libzip copies them
// as they are.
//
// Small entries go to the sequence in batches (kBatchBytes, or kBatchEntries
// entries): a hand-off for each file of a few KiB cost more than deflating
// it, and on a busy or single processor every one was a switch between
// threads. What they deflate to is kept in an arena of large blocks, one
// output buffer serving every entry, rather than in a fresh block of the
// heap for each (which grew the heap at every file).
//
// start() and waitForAll() are called by one owner at a time (the writer,
// under its lock).
class MivZipEntryDeflater
{
public:
    static constexpr qint64 kBatchBytes = 256 * 1024;
    static constexpr int kBatchEntries = 64;

    struct Job
    {
        // Set on the sequence; read once waitForAll() returned. The bytes
        // live as long as the deflater.
        QByteArray deflated;
        // The bytes as given, until they are deflated: what libzip deflates
        // itself for an entry that was not.
        QByteArray bytes;
        quint32 crc = 0;
        qint64 size = 0;
        int level = 9;
        bool ok = false;
    };
    using JobPtr = std::shared_ptr<const Job>;

    MivZipEntryDeflater();
    // Waits for the compression under way.
    ~MivZipEntryDeflater();
    MivZipEntryDeflater(const MivZipEntryDeflater&) = delete;
    MivZipEntryDeflater& operator=(const MivZipEntryDeflater&) = delete;

    // Deflates bytes at level (1-9) after the entries started before; the
    // deflater holds them until then.
    JobPtr start(QByteArray bytes, int level);
    // Every job started is done (ok tells whether it succeeded).
    void waitForAll();

private:
    struct Stream;
    struct Pending
    {
        std::shared_ptr<Job> job;
        int level;
    };
    // Hands the batch gathered so far to the sequence.
    void post();
    void run(Job& job, int level);

    const plat::BoundedQueuePtr m_sequence;
    // Touched on the sequence only.
    std::unique_ptr<Stream> m_stream;
    plat::ByteArena m_deflated;
    QByteArray m_out;
    // The owner's: entries not yet handed to the sequence.
    std::vector<Pending> m_batch;
    qint64 m_batchBytes = 0;
    // The batches started and not yet done, also one that threw.
    const plat::GroupPtr m_started;
};
