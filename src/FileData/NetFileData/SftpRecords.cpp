/*
 * Converts libssh2's attribute and file system records into optional values. Small helpers test
 * the range of each number and answer nothing where it does not fit, so one bad field leaves the
 * others usable.
 */
#include "FileData/NetFileData/SftpRecords.h"

#include <limits>

namespace SftpRecords {

namespace {

// 9999-12-31T23:59:59Z: later dates are no dates the program can show.
constexpr quint64 kLastSecond = 253402300799ULL;
// The low 16 bits, which hold the file type and the permissions; 0100644 passes unchanged.
constexpr unsigned long kModeBits = 0177777;

Kind kindOf(unsigned long mode)
{
    switch (mode & LIBSSH2_SFTP_S_IFMT) {
    case LIBSSH2_SFTP_S_IFDIR:
        return Kind::Folder;
    case LIBSSH2_SFTP_S_IFREG:
        return Kind::File;
    case LIBSSH2_SFTP_S_IFLNK:
        return Kind::Link;
    // No type bits were sent, which differs from a type that is known but not handled, such as a
    // socket.
    case 0:
        return Kind::Unknown;
    default:
        return Kind::Other;
    }
}

std::optional<qint64> date(unsigned long seconds)
{
    if (quint64(seconds) > kLastSecond)
        return std::nullopt;
    return qint64(seconds);
}

std::optional<quint32> id(unsigned long value)
{
    // unsigned long has 64 bits on some platforms, so a plain cast could turn a large value into
    // another user's id.
    if (quint64(value) > std::numeric_limits<quint32>::max())
        return std::nullopt;
    return quint32(value);
}

std::optional<quint64> bytes(libssh2_uint64_t blocks, libssh2_uint64_t blockSize)
{
    quint64 product = 0;
    if (__builtin_mul_overflow(quint64(blocks), quint64(blockSize), &product))
        return std::nullopt;
    return product;
}

} // namespace

Attributes fromAttributes(const LIBSSH2_SFTP_ATTRIBUTES& record)
{
    Attributes result;
    // Fields count only when their flag is set; without it the number in the record means nothing.
    if ((record.flags & LIBSSH2_SFTP_ATTR_SIZE) && record.filesize <= quint64(std::numeric_limits<qint64>::max()))
        result.size = qint64(record.filesize);
    if (record.flags & LIBSSH2_SFTP_ATTR_UIDGID) {
        result.uid = id(record.uid);
        result.gid = id(record.gid);
    }
    if (record.flags & LIBSSH2_SFTP_ATTR_PERMISSIONS) {
        result.mode = quint32(record.permissions & kModeBits);
        result.kind = kindOf(record.permissions);
    }
    if (record.flags & LIBSSH2_SFTP_ATTR_ACMODTIME) {
        result.accessTime = date(record.atime);
        result.modificationTime = date(record.mtime);
    }
    return result;
}

VolumeSizes fromStatistics(const LIBSSH2_SFTP_STATVFS& statistics)
{
    // With a fragment size of 4096 and 1000 blocks the size is 4096000 bytes, whatever the
    // preferred block size is.
    const quint64 unit = statistics.f_frsize ? statistics.f_frsize : statistics.f_bsize;
    if (unit == 0)
        return {};
    return {bytes(statistics.f_blocks, unit), bytes(statistics.f_bfree, unit), bytes(statistics.f_bavail, unit)};
}

qint64 volumeFigure(const std::optional<quint64>& bytes)
{
    if (!bytes || *bytes > quint64(std::numeric_limits<qint64>::max()))
        return -1;
    return qint64(*bytes);
}

} // namespace SftpRecords
