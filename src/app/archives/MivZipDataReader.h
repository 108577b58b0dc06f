#pragma once

#include "app/archives/MivZipLayout.h"

#include <QByteArray>
#include <QString>

#include <functional>

typedef struct z_stream_s z_stream;

// Reads the data of a sound zip's entries (MivZipLayout::soundDirectory)
// straight from the file through zlib, for an unpacking of many entries:
// libzip turns every entry's date into local time as it opens an archive, a
// look at the zone file each, which cost more than the entries' own data.
// Stored and deflated entries only, without encryption; each is checked
// against its recorded length and CRC-32 as libzip checks it. The file is
// read forward in large blocks, so entries in the archive's order cost few
// reads between them.
class MivZipDataReader
{
public:
    enum class Result {
        Done,
        // Its data does not agree with its record: cut short, longer, or
        // another CRC-32.
        Damaged,
        // Stored in a way not read here (another method, encryption).
        NotRead,
        // The sink refused the bytes; its errno is answered.
        NotWritten,
    };
    // Takes the bytes as they come: 0, or the errno that stops the read.
    using Sink = std::function<int(const char* data, qint64 length)>;

    MivZipDataReader();
    ~MivZipDataReader();
    MivZipDataReader(const MivZipDataReader&) = delete;
    MivZipDataReader& operator=(const MivZipDataReader&) = delete;

    // 0, or the errno of opening the file.
    int open(const QString& path);
    static bool reads(const MivZipLayout::Record& record);
    Result read(const MivZipLayout::Record& record, const Sink& sink, int* sinkError);

private:
    // The length bytes at the offset, read into the window; null when the
    // file ends before them.
    const char* bytesAt(quint64 at, qsizetype length);

    int m_fd = -1;
    QByteArray m_window;
    quint64 m_windowAt = 0;
    qsizetype m_windowLength = 0;
    z_stream* m_inflate = nullptr;
    QByteArray m_out;
};
