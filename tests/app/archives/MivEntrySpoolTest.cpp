#include "app/archives/MivEntrySpool.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace {

QByteArray patterned(qint64 size)
{
    QByteArray bytes(qsizetype(size), Qt::Uninitialized);
    quint32 seed = 7;
    for (char& byte : bytes)
        byte = char((seed = seed * 1103515245u + 12345u) >> 24);
    return bytes;
}

// Every byte the spool holds, in memory or in its file.
QByteArray held(const MivEntrySpool& spool)
{
    QByteArray all;
    plat::Error error;
    EXPECT_TRUE(spool.readBack(
        [&all](const char* bytes, qint64 count, plat::Error*) {
            all.append(bytes, qsizetype(count));
            return true;
        },
        &error));
    return all;
}

class EntrySpoolTest : public ::testing::Test
{
protected:
    // A file of bytes, opened for reading at offset.
    int openWith(const QByteArray& bytes, off_t offset = 0)
    {
        const QByteArray path = QFile::encodeName(m_dir.filePath(QStringLiteral("f%1").arg(++m_files)));
        const int out = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        EXPECT_GE(out, 0);
        EXPECT_EQ(::write(out, bytes.constData(), size_t(bytes.size())), ssize_t(bytes.size()));
        ::close(out);
        const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
        EXPECT_GE(fd, 0);
        EXPECT_EQ(::lseek(fd, offset, SEEK_SET), offset);
        m_open.push_back(fd);
        return fd;
    }

    void TearDown() override
    {
        for (const int fd : m_open)
            ::close(fd);
    }

    QTemporaryDir m_dir;
    int m_files = 0;
    std::vector<int> m_open;
};

} // namespace

// A file read into the spool holds what appending its bytes holds, in the
// same place (memory up to the limit, the file beyond), whether its size is
// what was expected, it grew or shrank since it was looked at, it is read
// from an offset, or the spool held bytes before.
TEST_F(EntrySpoolTest, AFileReadInHoldsItsBytesAsAppendingThemDoes)
{
    constexpr qint64 kLimit = MivEntrySpool::kMemoryLimit;
    struct Case
    {
        const char* name;
        qint64 size;
        qint64 expected;
        off_t offset;
        qint64 before;
    };
    const Case cases[] = {
        {"empty", 0, 0, 0, 0},
        {"one byte", 1, 1, 0, 0},
        {"small", 3000, 3000, 0, 0},
        {"grew since it was looked at", 3000, 1000, 0, 0},
        {"grew past the first growth", 200000, 10, 0, 0},
        {"shrank since it was looked at", 1000, 3000, 0, 0},
        {"expected nothing", 5000, 0, 0, 0},
        {"read from an offset", 5000, 5000, 1200, 0},
        {"after bytes already held", 4000, 4000, 0, 100},
        {"the limit exactly", kLimit, kLimit, 0, 0},
        {"one byte past the limit", kLimit + 1, kLimit + 1, 0, 0},
        {"past the limit unexpected", kLimit + 70000, 100, 0, 0},
        {"past the limit with what was held", kLimit - 50, kLimit - 50, 0, 100},
        {"well past the limit", 3 * kLimit + 12345, 3 * kLimit + 12345, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray bytes = patterned(c.size);
        const QByteArray first = patterned(c.before + 3).right(qsizetype(c.before));
        MivEntrySpool read;
        MivEntrySpool appended;
        plat::Error error;
        ASSERT_TRUE(read.append(first.constData(), first.size(), &error));
        ASSERT_TRUE(appended.append(first.constData(), first.size(), &error));
        const QByteArray rest = bytes.mid(qsizetype(c.offset));
        ASSERT_TRUE(appended.append(rest.constData(), rest.size(), &error));

        qint64 told = 0;
        int readError = 0;
        ASSERT_TRUE(read.appendFrom(
            openWith(bytes, c.offset), c.expected,
            [&told](qint64 done) {
                EXPECT_GT(done, told) << "progress only grows";
                told = done;
                return true;
            },
            &readError, &error))
            << error.description().toStdString();
        EXPECT_EQ(readError, 0);
        EXPECT_EQ(told, rest.size());
        EXPECT_EQ(read.size(), appended.size());
        EXPECT_EQ(read.inFile(), appended.inFile());
        EXPECT_TRUE(held(read) == first + rest);
        if (!read.inFile())
            EXPECT_TRUE(read.takeMemory() == first + rest);
    }
}

// Progress that answers false stops the reading without an error; a read
// that fails gives its errno and no spool error.
TEST_F(EntrySpoolTest, AStoppedOrFailedReadSaysWhich)
{
    const QByteArray bytes = patterned(3 * MivEntrySpool::kMemoryLimit);
    for (const qint64 expected : {qint64(0), qint64(bytes.size())}) {
        MivEntrySpool spool;
        int readError = 0;
        plat::Error error;
        int calls = 0;
        EXPECT_FALSE(spool.appendFrom(
            openWith(bytes), expected,
            [&calls](qint64) {
                ++calls;
                return false;
            },
            &readError, &error));
        EXPECT_EQ(calls, 1);
        EXPECT_EQ(readError, 0);
        EXPECT_FALSE(error);
    }

    // A folder opened for reading cannot be read as a file.
    const int folder = ::open(QFile::encodeName(m_dir.path()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    m_open.push_back(folder);
    MivEntrySpool spool;
    int readError = 0;
    plat::Error error;
    EXPECT_FALSE(spool.appendFrom(folder, 100, {}, &readError, &error));
    EXPECT_EQ(readError, EISDIR);
    EXPECT_FALSE(error);
}
