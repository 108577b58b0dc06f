#include "FileData/NetFileData/SftpRecords.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

using SftpRecords::Kind;

constexpr unsigned long kAll =
    LIBSSH2_SFTP_ATTR_SIZE | LIBSSH2_SFTP_ATTR_UIDGID | LIBSSH2_SFTP_ATTR_PERMISSIONS | LIBSSH2_SFTP_ATTR_ACMODTIME;

LIBSSH2_SFTP_ATTRIBUTES record(unsigned long flags, quint64 size, unsigned long mode, unsigned long mtime)
{
    LIBSSH2_SFTP_ATTRIBUTES attrs{};
    attrs.flags = flags;
    attrs.filesize = size;
    attrs.uid = 1000;
    attrs.gid = 100;
    attrs.permissions = mode;
    attrs.atime = mtime;
    attrs.mtime = mtime;
    return attrs;
}

// What a server's flags and numbers become: values only under their flag,
// and none that would wrap when the program keeps them as signed numbers.
TEST(SftpRecordsAttributes, ValuesComeOnlyWithTheirFlagAndExactly)
{
    const quint64 maxSigned = quint64(std::numeric_limits<qint64>::max());
    const struct
    {
        const char* what;
        LIBSSH2_SFTP_ATTRIBUTES attrs;
        Kind kind;
        std::optional<qint64> size;
        std::optional<quint32> mode;
        std::optional<qint64> mtime;
    } cases[] = {
        {"a file", record(kAll, 12, 0100644, 1700000000), Kind::File, 12, 0100644, 1700000000},
        {"a folder", record(kAll, 4096, 040755, 0), Kind::Folder, 4096, 040755, 0},
        {"a link", record(kAll, 7, 0120777, 1), Kind::Link, 7, 0120777, 1},
        {"a fifo", record(kAll, 0, 010600, 1), Kind::Other, 0, 010600, 1},
        {"no type bits", record(kAll, 0, 0644, 1), Kind::Unknown, 0, 0644, 1},
        {"no flags at all", record(0, 12, 0100644, 1700000000), Kind::Unknown, {}, {}, {}},
        {"only the size", record(LIBSSH2_SFTP_ATTR_SIZE, 12, 0100644, 5), Kind::Unknown, 12, {}, {}},
        {"the largest signed size", record(kAll, maxSigned, 0100644, 5), Kind::File, qint64(maxSigned), 0100644, 5},
        {"a size of 2^63", record(kAll, maxSigned + 1, 0100644, 5), Kind::File, {}, 0100644, 5},
        {"a size of 2^64-1", record(kAll, ~quint64(0), 0100644, 5), Kind::File, {}, 0100644, 5},
        {"bits above the mode", record(kAll, 1, 0xFFFF0000UL | 0100600, 5), Kind::File, 1, 0100600, 5},
        {"the last second of 9999", record(kAll, 1, 0100600, 253402300799UL), Kind::File, 1, 0100600, 253402300799LL},
        {"a date past 9999", record(kAll, 1, 0100600, 253402300800UL), Kind::File, 1, 0100600, {}},
        {"a date of 2^64-1", record(kAll, 1, 0100600, ~0UL), Kind::File, 1, 0100600, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const SftpRecords::Attributes mapped = SftpRecords::fromAttributes(c.attrs);
        EXPECT_EQ(mapped.kind, c.kind);
        EXPECT_EQ(mapped.size, c.size);
        EXPECT_EQ(mapped.mode, c.mode);
        EXPECT_EQ(mapped.modificationTime, c.mtime);
        EXPECT_EQ(mapped.accessTime, c.mtime);
        const bool ids = c.attrs.flags & LIBSSH2_SFTP_ATTR_UIDGID;
        EXPECT_EQ(mapped.uid, ids ? std::optional<quint32>(1000) : std::nullopt);
        EXPECT_EQ(mapped.gid, ids ? std::optional<quint32>(100) : std::nullopt);
    }
}

LIBSSH2_SFTP_STATVFS statistics(quint64 bsize, quint64 frsize, quint64 blocks, quint64 bfree, quint64 bavail)
{
    LIBSSH2_SFTP_STATVFS st{};
    st.f_bsize = bsize;
    st.f_frsize = frsize;
    st.f_blocks = blocks;
    st.f_bfree = bfree;
    st.f_bavail = bavail;
    return st;
}

TEST(SftpRecordsVolume, SizesAreExactProductsOrNone)
{
    using Bytes = std::optional<quint64>;
    const quint64 huge = ~quint64(0);
    const struct
    {
        const char* what;
        LIBSSH2_SFTP_STATVFS st;
        Bytes size;
        Bytes free;
        Bytes available;
    } cases[] = {
        {"a tmpfs of 8 MiB", statistics(4096, 4096, 2048, 2000, 2000), 8388608, 8192000, 8192000},
        // The counts are in fragments: a large preferred I/O size (1 MiB is
        // common on network and pooled file systems) must not multiply them.
        {"fragments smaller than blocks", statistics(1048576, 4096, 2048, 1024, 512), 8388608, 4194304, 2097152},
        {"no fragment size", statistics(512, 0, 4, 2, 1), 2048, 1024, 512},
        {"no block size at all", statistics(0, 0, 4, 2, 1), {}, {}, {}},
        {"an empty file system", statistics(4096, 4096, 0, 0, 0), 0, 0, 0},
        {"a product just fitting", statistics(2, 2, huge / 2, 1, 0), huge - 1, 2, 0},
        {"a total that overflows", statistics(4096, 4096, huge, 1, 1), {}, 4096, 4096},
        {"a huge block size", statistics(huge, huge, 2, 1, 0), {}, huge, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const SftpRecords::VolumeSizes sizes = SftpRecords::fromStatistics(c.st);
        EXPECT_EQ(sizes.size, c.size);
        EXPECT_EQ(sizes.free, c.free);
        EXPECT_EQ(sizes.available, c.available);
    }
    // The volume interface answers signed figures: what does not fit is none.
    EXPECT_EQ(SftpRecords::volumeFigure(std::nullopt), -1);
    EXPECT_EQ(SftpRecords::volumeFigure(0), 0);
    EXPECT_EQ(SftpRecords::volumeFigure(quint64(std::numeric_limits<qint64>::max())),
              std::numeric_limits<qint64>::max());
    EXPECT_EQ(SftpRecords::volumeFigure(quint64(std::numeric_limits<qint64>::max()) + 1), -1);
}

} // namespace
