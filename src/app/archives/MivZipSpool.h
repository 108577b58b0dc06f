#pragma once

#include "platform/Error.h"

#include <QByteArray>

struct zip;
struct zip_source;

// The bytes of one entry on their way into a zip archive. libzip pulls an
// entry's bytes when the archive is written, long after the copy engine
// pushed them, so they wait here: in memory up to kMemoryLimit, beyond it
// in a temporary file that has no name (it goes with its descriptor, even
// when the program is killed).
class MivZipSpool
{
public:
    static constexpr qint64 kMemoryLimit = 1024 * 1024;

    MivZipSpool() = default;
    ~MivZipSpool();
    MivZipSpool(MivZipSpool&& other) noexcept;
    MivZipSpool& operator=(MivZipSpool&& other) noexcept;
    MivZipSpool(const MivZipSpool&) = delete;
    MivZipSpool& operator=(const MivZipSpool&) = delete;

    // False with the error when the temporary file cannot take them.
    bool append(const char* bytes, qint64 count, plat::Error* error);
    qint64 size() const { return m_size; }
    bool inFile() const { return m_fd >= 0; }

    // A libzip source of the bytes for the archive; the spool gives them up
    // to it. Null with the error when libzip refuses.
    zip_source* takeSource(zip* archive, plat::Error* error);

private:
    bool spill(plat::Error* error);
    void reset();

    QByteArray m_memory;
    int m_fd = -1;
    qint64 m_size = 0;
};
