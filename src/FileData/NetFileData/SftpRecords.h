#pragma once

#include <QtGlobal>

#include <libssh2.h>
#include <libssh2_sftp.h>

#include <optional>

// What the program takes from the records an SFTP server answers. A server
// may send any flags and numbers: a value comes out exactly as sent or not
// at all, never wrapped, cut or made up.
namespace SftpRecords {

enum class Kind { Unknown, File, Folder, Link, Other };

// One attribute record. Each value is present only when its flag was set
// and it fits what the program keeps (sizes and dates as signed 64-bit
// numbers, dates up to the end of the year 9999).
struct Attributes
{
    Kind kind = Kind::Unknown;
    std::optional<qint64> size;
    std::optional<quint32> uid;
    std::optional<quint32> gid;
    // The POSIX mode with its file-type bits.
    std::optional<quint32> mode;
    // Seconds since 1970.
    std::optional<qint64> accessTime;
    std::optional<qint64> modificationTime;
};

Attributes fromAttributes(const LIBSSH2_SFTP_ATTRIBUTES& record);

// Total, free and available bytes of the file system a statistics record
// describes: block counts times the fragment size (the unit POSIX gives the
// counts in; the preferred block size when the server sent no fragment
// size). None without a block size, and each product that does not fit 64
// bits is none.
struct VolumeSizes
{
    std::optional<quint64> size;
    std::optional<quint64> free;
    std::optional<quint64> available;
};

VolumeSizes fromStatistics(const LIBSSH2_SFTP_STATVFS& statistics);

// A size as the volume interface answers it: the bytes, or -1 for none and
// for a figure beyond the signed 64-bit range.
qint64 volumeFigure(const std::optional<quint64>& bytes);

} // namespace SftpRecords
