// An SFTP server's attribute and file-system statistics records, as bytes:
// the mapping never crashes or overflows (UBSan), and every value it gives
// is exactly what the server sent (or the exact product of its block
// counts) or none at all, never wrapped or made up.

#include "FuzzSupport.h"

#include "FileData/NetFileData/SftpRecords.h"

#include <cstring>
#include <limits>

namespace {

// Eight bytes at a time, little-endian; missing bytes are 0.
class Fields
{
public:
    Fields(const uint8_t* data, size_t size)
        : m_data(data)
        , m_size(size)
    {
    }

    // Bytes are gathered low end first, and m_at keeps moving past the end, where each read counts
    // as 0. So any input length fills every field: the two bytes 01 02 alone give 0x0201 = 513,
    // and every later call gives 0.
    quint64 next()
    {
        quint64 value = 0;
        for (int i = 0; i < 8; ++i, ++m_at)
            value |= quint64(m_at < m_size ? m_data[m_at] : 0) << (8 * i);
        return value;
    }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_at = 0;
};

// Digits are peeled off the low end and put in front. The loop tests at its end so that 0 prints
// as "0" and not as an empty string.
std::string number(unsigned __int128 value)
{
    std::string digits;
    do {
        digits.insert(digits.begin(), char('0' + int(value % 10)));
        value /= 10;
    } while (value);
    return digits;
}

// The product is worked out in 128 bits, where two 64-bit factors cannot overflow, and the mapped
// value must exist exactly when that product fits 64 bits. With 2^62 blocks, a unit of 4 gives
// 2^64 and must map to nothing, while a unit of 2 gives 2^63 and must be kept.
void checkProduct(const char* what, const std::optional<quint64>& mapped, quint64 blocks, quint64 unit)
{
    const unsigned __int128 exact = (unsigned __int128)blocks * unit;
    // A unit of 0 means the size is unknown, so it must give no value even though the product, 0,
    // would fit.
    const bool fits = unit != 0 && exact <= std::numeric_limits<quint64>::max();
    FUZZ_CHECK(mapped.has_value() == fits, what, number(blocks), number(unit));
    if (mapped)
        FUZZ_CHECK(*mapped == exact, what, number(*mapped), number(exact));
    const qint64 figure = SftpRecords::volumeFigure(mapped);
    FUZZ_CHECK(figure == -1 || (mapped && quint64(figure) == *mapped), what, std::to_string(figure));
    // The comparison above goes through an unsigned cast, so a wrapped negative figure would pass
    // it: 2^63 read as signed is one. This bound leaves -1 as the only negative answer.
    FUZZ_CHECK(figure >= -1, what, std::to_string(figure));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::initialize();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Fields fields(data, size);

    LIBSSH2_SFTP_ATTRIBUTES record{};
    // The fields below are filled whatever the flags say, so a mapping that reads a field without
    // testing its flag shows up as a made-up value.
    record.flags = (unsigned long)fields.next();
    record.filesize = fields.next();
    record.uid = (unsigned long)fields.next();
    record.gid = (unsigned long)fields.next();
    record.permissions = (unsigned long)fields.next();
    record.atime = (unsigned long)fields.next();
    record.mtime = (unsigned long)fields.next();
    const SftpRecords::Attributes attributes = SftpRecords::fromAttributes(record);

    const bool sized = record.flags & LIBSSH2_SFTP_ATTR_SIZE;
    FUZZ_CHECK(attributes.size.has_value() == (sized && record.filesize <= quint64(std::numeric_limits<qint64>::max())),
               number(record.filesize));
    if (attributes.size)
        FUZZ_CHECK(quint64(*attributes.size) == record.filesize, number(record.filesize));
    const bool moded = record.flags & LIBSSH2_SFTP_ATTR_PERMISSIONS;
    FUZZ_CHECK(attributes.mode.has_value() == moded);
    // Only the low 16 bits, file type and permissions, may come through: 0x181A4 has to give
    // 0100644.
    if (attributes.mode)
        FUZZ_CHECK(*attributes.mode == (record.permissions & 0177777), number(record.permissions));
    FUZZ_CHECK(moded || attributes.kind == SftpRecords::Kind::Unknown);
    const bool dated = record.flags & LIBSSH2_SFTP_ATTR_ACMODTIME;
    for (const auto& [date, sent] :
         {std::pair{attributes.modificationTime, record.mtime}, std::pair{attributes.accessTime, record.atime}}) {
        // The check runs one way: a date may be dropped even when its flag is set, but may not
        // appear without it.
        FUZZ_CHECK(!date || dated, number(sent));
        if (date)
            FUZZ_CHECK(*date >= 0 && quint64(*date) == quint64(sent), number(sent));
    }
    const bool ids = record.flags & LIBSSH2_SFTP_ATTR_UIDGID;
    FUZZ_CHECK(!attributes.uid || (ids && *attributes.uid == record.uid), number(record.uid));
    FUZZ_CHECK(!attributes.gid || (ids && *attributes.gid == record.gid), number(record.gid));

    LIBSSH2_SFTP_STATVFS statistics{};
    statistics.f_bsize = fields.next();
    statistics.f_frsize = fields.next();
    statistics.f_blocks = fields.next();
    statistics.f_bfree = fields.next();
    statistics.f_bavail = fields.next();
    const SftpRecords::VolumeSizes sizes = SftpRecords::fromStatistics(statistics);
    // Blocks are counted in f_frsize, with f_bsize standing in when that is 0: 10 blocks with
    // f_frsize 512 and f_bsize 4096 make 5120 bytes.
    const quint64 unit = statistics.f_frsize ? statistics.f_frsize : statistics.f_bsize;
    checkProduct("size", sizes.size, statistics.f_blocks, unit);
    checkProduct("free", sizes.free, statistics.f_bfree, unit);
    checkProduct("available", sizes.available, statistics.f_bavail, unit);
    return 0;
}
