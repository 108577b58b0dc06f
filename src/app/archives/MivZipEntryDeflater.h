#pragma once

#include "platform/BoundedQueue.h"
#include "platform/Group.h"

#include <QByteArray>

#include <memory>

// Deflates a zip writer's entries on a sequence of its own as they come,
// so the copy engine reads the next file while the last one is compressed
// (libzip compressed every entry only when the archive was written, one
// after the other, after the whole operation). The bytes come out as
// libzip's own deflate makes them (a raw stream, the largest window and
// memory level), so the archive holds what it held; libzip copies them as
// they are.
class MivZipEntryDeflater
{
public:
    struct Job
    {
        // Set on the sequence; read once waitForAll() returned.
        QByteArray deflated;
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

    // Deflates bytes at level (1-9) after the entries started before.
    JobPtr start(QByteArray bytes, int level);
    // Every job started is done (ok tells whether it succeeded).
    void waitForAll();

private:
    struct Stream;
    void run(Job& job, const QByteArray& bytes, int level);

    const plat::BoundedQueuePtr m_sequence;
    // Touched on the sequence only.
    std::unique_ptr<Stream> m_stream;
    // The jobs started and not yet done, also one that threw.
    const plat::GroupPtr m_started;
};
