#include "platform/ByteArena.h"
#include "platform/PageAllocator.h"

#include <QByteArray>

#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

// Records of many sizes over several blocks, then adopted and moved: each
// stays where it was stored and reads back whole.
void storedBytesStayPut(plat::ByteArena::Pages pages);

TEST(ByteArenaTest, StoredBytesStayPutThroughGrowthAdoptionAndMoves)
{
    for (const auto pages : {plat::ByteArena::Pages::OnFirstTouch, plat::ByteArena::Pages::AtOnce}) {
        SCOPED_TRACE(int(pages));
        storedBytesStayPut(pages);
    }
}

// A block asked for at once has all its pages before anything but its first
// byte is stored: the kernel gave them in one call, not a fault each.
TEST(ByteArenaTest, PagesAskedForAtOnceAreResidentAsTheBlockIsMapped)
{
    // A kept block would come with the pages its last user touched.
    plat::releaseKeptPages();
    plat::ByteArena arena(plat::ByteArena::Pages::AtOnce);
    const uchar* first = arena.store("x", 1);
    ASSERT_NE(first, nullptr);
    const auto page = std::size_t(::sysconf(_SC_PAGESIZE));
    const std::size_t bytes = arena.reservedBytes();
    ASSERT_EQ(reinterpret_cast<quintptr>(first) % page, 0u) << "the first record opens its block";
    ASSERT_GT(bytes, page);
    std::vector<unsigned char> resident(bytes / page);
    ASSERT_EQ(::mincore(const_cast<uchar*>(first), bytes, resident.data()), 0);
    for (std::size_t i = 0; i < resident.size(); ++i)
        EXPECT_TRUE(resident[i] & 1) << "page " << i;
}

void storedBytesStayPut(plat::ByteArena::Pages pages)
{
    plat::ByteArena arena(pages);
    std::vector<std::pair<const uchar*, QByteArray>> stored;
    // Many small records over several blocks, and one larger than a block.
    for (int i = 0; i < 50000; ++i) {
        const QByteArray bytes = QByteArray::number(i) + QByteArray(i % 40, char('a' + i % 26));
        stored.emplace_back(arena.store(bytes.constData(), std::size_t(bytes.size())), bytes);
    }
    const QByteArray large(3 * 1024 * 1024, 'z');
    stored.emplace_back(arena.store(large.constData(), std::size_t(large.size())), large);
    EXPECT_EQ(arena.store("x", 0), nullptr);

    plat::ByteArena joined;
    joined.store("first", 5);
    {
        plat::ByteArena other = std::move(arena);
        joined.adopt(std::move(other));
    } // the source is gone: what it stored lives on in `joined`
    plat::ByteArena moved = std::move(joined);
    for (const auto& [at, bytes] : stored)
        ASSERT_EQ(QByteArray(reinterpret_cast<const char*>(at), bytes.size()), bytes);
    EXPECT_GE(moved.reservedBytes(), std::size_t(large.size()));
    EXPECT_EQ(arena.reservedBytes(), 0u);
}

TEST(PageAllocatorTest, LargeAndSmallArraysHoldTheirValues)
{
    for (const std::size_t count : {std::size_t(10), std::size_t(1) << 20}) {
        std::vector<quint32, plat::PageAllocator<quint32>> values(count);
        for (std::size_t i = 0; i < count; ++i)
            values[i] = quint32(i * 7);
        values.push_back(1);
        ASSERT_EQ(values.size(), count + 1);
        EXPECT_EQ(values[count / 2], quint32(count / 2 * 7));
        EXPECT_EQ(values.back(), 1u);
    }
}

TEST(PageAllocatorTest, BlocksGivenBackServeLaterArraysWholeAndSmaller)
{
    using Values = std::vector<quint64, plat::PageAllocator<quint64>>;
    // A large block given back, then arrays of its size, of a little less
    // (the kept block's tail goes back to the kernel) and of more (fresh):
    // every one holds its values up to its last element.
    const std::size_t large = std::size_t(1) << 18;
    for (const std::size_t count : {large, large, large - 1000, large * 3 / 4, large + 1, large * 2}) {
        SCOPED_TRACE(count);
        {
            Values given(large);
            for (std::size_t i = 0; i < given.size(); ++i)
                given[i] = ~quint64(i);
        }
        Values values(count);
        for (std::size_t i = 0; i < count; ++i)
            values[i] = quint64(i) * 3;
        for (std::size_t i = 0; i < count; i += 4093)
            ASSERT_EQ(values[i], quint64(i) * 3);
        ASSERT_EQ(values.back(), quint64(count - 1) * 3);
    }
    plat::releaseKeptPages();
    Values after(large, 7);
    EXPECT_EQ(after.front(), 7u);
    EXPECT_EQ(after.back(), 7u);
}

} // namespace
