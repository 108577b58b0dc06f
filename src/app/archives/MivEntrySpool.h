#pragma once

#include "platform/Error.h"

#include <QByteArray>

#include <functional>

// The bytes of one entry on their way into an archive. The copy engine
// pushes a file's bytes before it knows whether the copy is sound (the
// source may end short or change while it is read), so they wait here and
// go into the archive only once the whole source passed unchanged: in
// memory up to kMemoryLimit, beyond it in a temporary file that has no name
// (it goes with its descriptor, even when the program is killed).
class MivEntrySpool
{
public:
    static constexpr qint64 kMemoryLimit = 1024 * 1024;

    MivEntrySpool() = default;
    ~MivEntrySpool();
    MivEntrySpool(MivEntrySpool&& other) noexcept;
    MivEntrySpool& operator=(MivEntrySpool&& other) noexcept;
    MivEntrySpool(const MivEntrySpool&) = delete;
    MivEntrySpool& operator=(const MivEntrySpool&) = delete;

    // False with the error when the temporary file cannot take them.
    bool append(const char* bytes, qint64 count, plat::Error* error);

    // Told the bytes read so far; false stops the reading.
    using Progress = std::function<bool(qint64 read)>;
    // Reads fd from its offset to its end into the spool, held as append
    // holds it: a file of the size expected (its size when the caller
    // looked) is read with one call into memory allocated once for it,
    // rather than through buffers of each side's and a spool grown as
    // chunks come. False when progress stopped it (no error), when a read
    // failed (its errno in *readError) or when the spool cannot hold the
    // bytes (*error).
    bool appendFrom(int fd, qint64 expected, const Progress& progress, int* readError, plat::Error* error);
    qint64 size() const { return m_size; }
    bool inFile() const { return m_fd >= 0; }

    // The bytes held in memory (empty once they went to the file).
    const QByteArray& memory() const { return m_memory; }
    // The bytes held in memory, given up to the caller; the spool is empty
    // afterwards. Null when they went to the file.
    QByteArray takeMemory();
    // The temporary file's descriptor, given up to the caller, who closes
    // it; -1 when the bytes are in memory. The spool is empty afterwards.
    int releaseFile();

    // Hands every byte to sink in order, in blocks; false with the error
    // when the file cannot be read or sink answers false (its error).
    bool readBack(const std::function<bool(const char* bytes, qint64 count, plat::Error* error)>& sink,
                  plat::Error* error) const;

    // The error a spool gives when the bytes cannot be held or read back.
    static plat::Error spoolError(const QString& description);

private:
    bool spill(plat::Error* error);
    void reset();

    QByteArray m_memory;
    int m_fd = -1;
    qint64 m_size = 0;
};
