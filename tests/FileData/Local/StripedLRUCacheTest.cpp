/*
 * Checks a cache split into 8 stripes through its public calls: storing, finding and removing by
 * key, with a total size that must never pass the capacity. The single-threaded tests pin down
 * eviction, repeated keys and null values; the last one lets four threads work on the same keys.
 */
#include "FileData/Local/StripedLRUCache.h"
#include "support/TestThread.h"

#include <QByteArray>

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

namespace {

using Cache = StripedLRUCache<std::shared_ptr<int>, 8>;

std::shared_ptr<int> value(int v) { return std::make_shared<int>(v); }

TEST(StripedLRUCacheTest, FindsWhatItHoldsAndNeverExceedsItsCapacity)
{
    // Capacities that do and do not divide among the stripes.
    for (const std::size_t capacity : {std::size_t(0), std::size_t(5), std::size_t(64), std::size_t(1000)}) {
        SCOPED_TRACE(capacity);
        Cache cache(capacity);
        for (int i = 0; i < 5000; ++i) {
            const QByteArray key = QByteArray::number(i);
            cache.setObject(value(i), key);
            ASSERT_LE(cache.size(), capacity);
            // The entry just stored is the most recent of its stripe.
            if (capacity >= 8) {
                // With 8 stripes, a capacity below 8 may leave a stripe without room, so the
                // lookup is checked only from 8 up.
                const auto found = cache.objectForKey(key);
                ASSERT_TRUE(found);
                EXPECT_EQ(*found, i);
            }
        }
        if (capacity >= 1000) {
            // 5000 different keys compete for 1000 places; more than 500 must stay, which leaves
            // slack for keys spread unevenly.
            EXPECT_GT(cache.size(), capacity / 2) << "stripes must fill, not evict early";
        }
        cache.removeAllObjects();
        EXPECT_EQ(cache.size(), 0u);
    }
}

TEST(StripedLRUCacheTest, KeepsTheFirstValueAndRemovesByKey)
{
    Cache cache(100);
    cache.setObject(value(1), "A");
    cache.setObject(value(2), "A");
    EXPECT_EQ(*cache.objectForKey("A"), 1);
    EXPECT_EQ(*cache.removeObjectForKey("A"), 1);
    EXPECT_FALSE(cache.objectForKey("A"));
    EXPECT_FALSE(cache.removeObjectForKey("A"));
    // A null value is not stored at all, so it takes no place.
    cache.setObject(nullptr, "B");
    EXPECT_EQ(cache.size(), 0u);
}

TEST(StripedLRUCacheTest, ConcurrentUseNeverOverflows)
{
    Cache cache(256);
    std::vector<mivtest::TestThread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&cache, t] {
            for (int i = 0; i < 5000; ++i) {
                // 7 and 1000 share no factor, so each thread passes through all 1000 keys, far
                // more than the 256 places: storing, evicting and removing collide.
                const QByteArray key = QByteArray::number((i * 7 + t) % 1000);
                cache.setObject(value(i), key);
                cache.objectForKey(key);
                if (i % 5 == 0)
                    cache.removeObjectForKey(QByteArray::number(i % 1000));
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_LE(cache.size(), 256u);
}

} // namespace
