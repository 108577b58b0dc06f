/*
 * Checks an LRU cache that is keyed by byte strings and holds shared integers: what it evicts,
 * what counts as a use, and whether its size and key order still agree after inserts, removals and
 * clearing. Several tests fill a small cache and compare keysByRecency() with a literal list, so a
 * badly linked entry shows up as a wrong order. The last two go further, with 256 entries that
 * have to share buckets and with four threads working on one cache.
 */
#include "FileData/Local/LRUCache.h"
#include "support/TestThread.h"

#include <QByteArray>

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

namespace {

using Cache = LRUCache<std::shared_ptr<int>>;

std::shared_ptr<int> value(int v) { return std::make_shared<int>(v); }

// Builds an expected key list. Names are given from most to least recently used, the order in
// which keysByRecency() returns them.
std::vector<QByteArray> keys(std::initializer_list<const char*> names)
{
    std::vector<QByteArray> out;
    for (const char* name : names)
        out.push_back(QByteArray(name));
    return out;
}

TEST(LRUCacheTest, EvictsTheLeastRecentlyUsed)
{
    Cache plain(2);
    plain.setObject(value(1), "A");
    plain.setObject(value(2), "B");
    plain.setObject(value(3), "C");
    EXPECT_EQ(plain.keysByRecency(), keys({"C", "B"}));
    EXPECT_FALSE(plain.objectForKey("A"));
    EXPECT_EQ(plain.size(), 2u);

    Cache touched(2);
    touched.setObject(value(1), "A");
    touched.setObject(value(2), "B");
    // The lookup is itself a use: it moves A ahead of B, so the insert of C below evicts B, where
    // the untouched cache above lost A.
    ASSERT_TRUE(touched.objectForKey("A"));
    touched.setObject(value(3), "C");
    EXPECT_EQ(touched.keysByRecency(), keys({"C", "A"}));
    EXPECT_EQ(*touched.objectForKey("A"), 1);
}

TEST(LRUCacheTest, InsertingAnExistingKeyKeepsTheFirstValueAndTouchesIt)
{
    Cache cache(3);
    cache.setObject(value(1), "A");
    cache.setObject(value(2), "B");
    // The 9 is dropped and A keeps its 1. With three places, C then fills the last one and D
    // pushes out B.
    cache.setObject(value(9), "A");
    EXPECT_EQ(*cache.objectForKey("A"), 1);
    EXPECT_EQ(cache.size(), 2u);
    cache.setObject(value(3), "C");
    cache.setObject(value(4), "D");
    EXPECT_EQ(cache.keysByRecency(), keys({"D", "C", "A"})) << "B was the least recently used";
}

TEST(LRUCacheTest, RemovalKeepsTheListLinked)
{
    Cache cache(5);
    // Each value is the character code of its key, so the value handed back by a removal can be
    // compared with 'B' directly.
    for (const char* name : {"A", "B", "C", "D"})
        cache.setObject(value(name[0]), QByteArray(name));
    EXPECT_EQ(*cache.removeObjectForKey("B"), 'B');  // middle
    EXPECT_EQ(cache.keysByRecency(), keys({"D", "C", "A"}));
    cache.removeObjectForKey("D");  // root
    cache.removeObjectForKey("A");  // tail
    EXPECT_EQ(cache.keysByRecency(), keys({"C"}));
    EXPECT_FALSE(cache.removeObjectForKey("A"));
    // Both ends of the list were just removed and C alone is left; a stale root or tail would show
    // here as a wrong order.
    cache.setObject(value(5), "E");
    EXPECT_EQ(cache.keysByRecency(), keys({"E", "C"}));
    EXPECT_EQ(cache.size(), 2u);
}

TEST(LRUCacheTest, ClearingStartsAFreshList)
{
    Cache cache(2);
    cache.setObject(value(1), "A");
    cache.setObject(value(2), "B");
    cache.removeAllObjects();
    EXPECT_EQ(cache.size(), 0u);
    EXPECT_TRUE(cache.keysByRecency().empty());
    // Three inserts into two places: eviction has to work on the new list as well, so C goes and
    // neither cleared key comes back.
    cache.setObject(value(3), "C");
    cache.setObject(value(4), "D");
    cache.setObject(value(5), "E");
    EXPECT_EQ(cache.keysByRecency(), keys({"E", "D"}));
}

TEST(LRUCacheTest, NullValuesAndZeroCapacityStoreNothing)
{
    Cache cache(0);
    cache.setObject(value(1), "A");
    EXPECT_EQ(cache.size(), 0u);
    Cache other(2);
    // This cache has room for two, so the null value alone is the reason that nothing is stored.
    other.setObject(nullptr, "A");
    EXPECT_EQ(other.size(), 0u);
}

// Its table is made by the first insert: every call must work before it.
TEST(LRUCacheTest, AnUntouchedCacheAnswersEveryCall)
{
    Cache cache(4);
    EXPECT_FALSE(cache.objectForKey("/a/b"));
    EXPECT_FALSE(cache.removeObjectForKey("/a/b"));
    cache.removeAllObjects();
    EXPECT_EQ(cache.size(), 0u);
    EXPECT_TRUE(cache.keysByRecency().empty());
    cache.setObject(value(1), "/a/b");
    cache.setObject(value(2), "/a/c");
    EXPECT_EQ(*cache.objectForKey("/a/b"), 1);
    EXPECT_EQ(*cache.removeObjectForKey("/a/c"), 2);
    EXPECT_EQ(cache.keysByRecency(), keys({"/a/b"}));
}

// A full cache holds more entries than it has buckets: entries that share
// a bucket must each be found, removed from within the bucket's chain and
// evicted in their turn.
TEST(LRUCacheTest, EntriesSharingBucketsAreFoundRemovedAndEvicted)
{
    constexpr int kCapacity = 256;
    Cache cache(kCapacity);
    const auto key = [](int i) { return QByteArray("/folder/") + QByteArray::number(i); };
    for (int i = 0; i < kCapacity; ++i)
        cache.setObject(value(i), key(i));
    // These lookups also reorder the cache: after the loop 0 is the least recently used key and
    // 255 the most.
    for (int i = 0; i < kCapacity; ++i) {
        const auto found = cache.objectForKey(key(i));
        ASSERT_TRUE(found) << i;
        EXPECT_EQ(*found, i);
    }
    for (int i = 0; i < kCapacity; i += 2) {
        const auto removed = cache.removeObjectForKey(key(i));
        ASSERT_TRUE(removed) << i;
        EXPECT_EQ(*removed, i);
    }
    for (int i = 0; i < kCapacity; ++i)
        EXPECT_EQ(bool(cache.objectForKey(key(i))), i % 2 == 1) << i;
    // Half empty, then filled past the capacity: the remaining first half
    // goes, least recently used first, and every new entry is found.
    for (int i = kCapacity; i < 2 * kCapacity; ++i)
        cache.setObject(value(i), key(i));
    // The 128 odd entries and 256 new ones make 384, so 128 evictions bring the count back to 256.
    EXPECT_EQ(cache.size(), std::size_t(kCapacity));
    for (int i = 0; i < 2 * kCapacity; ++i)
        EXPECT_EQ(bool(cache.objectForKey(key(i))), i >= kCapacity) << i;
}

TEST(LRUCacheTest, ConcurrentUseNeverOverflows)
{
    Cache cache(64);
    std::vector<mivtest::TestThread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&cache, t] {
            for (int i = 0; i < 5000; ++i) {
                // 7 and 200 share no factor, so each thread steps through all 200 keys, far more
                // than the 64 places, and evictions go on throughout.
                const QByteArray key = QByteArray::number((i * 7 + t) % 200);
                cache.setObject(value(i), key);
                // Seen by the same thread right after its insert, unless
                // 64 newer inserts of other threads pushed it out.
                cache.objectForKey(key);
                if (i % 5 == 0)
                    cache.removeObjectForKey(QByteArray::number(i % 200));
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    // Read after the joins, when nothing changes between the two calls; an entry lost from the
    // list or counted twice would make them differ.
    EXPECT_LE(cache.size(), 64u);
    EXPECT_EQ(cache.keysByRecency().size(), cache.size());
}

} // namespace
