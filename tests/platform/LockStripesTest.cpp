#include "platform/LockStripes.h"
#include "platform/Mutex.h"
#include "platform/StripedLocks.h"

#include "support/TestThread.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace {

constexpr std::size_t kCount = 256;
using Table = plat::LockStripes<plat::Mutex, kCount>;

// Constant-initialised, so a table may serve static initialisers of other
// files: this line does not compile otherwise.
constinit Table g_table;

// A second address that shares the first one's stripe.
const char* addressSharingStripeWith(const char* first, const char* begin, const char* end)
{
    for (const char* other = begin; other < end; other += 16) {
        if (other != first && Table::indexFor(other) == Table::indexFor(first))
            return other;
    }
    return nullptr;
}

TEST(LockStripes, AnAddressAlwaysGetsTheSameLockAndEachLockHasACacheLineOfItsOwn)
{
    std::vector<char> block(64 * 1024);
    for (std::size_t offset = 0; offset < block.size(); offset += 48) {
        const char* address = block.data() + offset;
        plat::Mutex& lock = g_table.forAddress(address);
        EXPECT_EQ(&lock, &g_table.forAddress(address));
        EXPECT_LT(Table::indexFor(address), kCount);
        // Neighbouring stripes on one line would slow each other's holders.
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(&lock) % 64, 0u);
    }
}

// Objects allocated one after another (a listing's items) land on many
// stripes, so their holders rarely wait for each other. A hash that used
// the low bits of an aligned address as they are would put every object of
// a 256-byte stride on one stripe.
TEST(LockStripes, ObjectsAllocatedInSequenceSpreadOverTheStripes)
{
    struct Case
    {
        const char* name;
        std::size_t stride;
    };
    const Case cases[] = {{"16-byte objects", 16}, {"item-sized objects", 352}, {"page-aligned objects", 4096},
                          {"256-byte objects", 256}};
    constexpr std::size_t kObjects = 8 * kCount;
    for (const Case& each : cases) {
        std::vector<char> block(kObjects * each.stride + 64);
        // Aligned to 16 bytes, as the heap aligns.
        const auto start = (reinterpret_cast<std::uintptr_t>(block.data()) + 15) & ~std::uintptr_t(15);
        std::array<std::size_t, kCount> load{};
        for (std::size_t i = 0; i < kObjects; ++i)
            ++load[Table::indexFor(reinterpret_cast<const void*>(start + i * each.stride))];
        const std::size_t used = std::count_if(load.begin(), load.end(), [](std::size_t n) { return n > 0; });
        const std::size_t busiest = *std::max_element(load.begin(), load.end());
        // Eight objects a stripe on average.
        EXPECT_GE(used, kCount * 3 / 4) << each.name;
        EXPECT_LE(busiest, 32u) << each.name;
    }
}

TEST(LockStripes, TwoObjectsOnOneStripeShareItsLock)
{
    std::vector<char> block(64 * 1024);
    const char* first = block.data();
    const char* second = addressSharingStripeWith(first, block.data(), block.data() + block.size());
    ASSERT_NE(second, nullptr);
    plat::Mutex& lock = g_table.forAddress(first);
    ASSERT_EQ(&lock, &g_table.forAddress(second));
    plat::MutexLock held(lock);
    // Another thread's taking the second object's lock now would wait for
    // the first's holder: why a holder never takes a second stripe.
    bool taken = true;
    mivtest::TestThread([&] {
        plat::Mutex& other = g_table.forAddress(second);
        taken = false;
        if (other.try_lock()) {
            taken = true;
            other.unlock();
        }
    }).join();
    EXPECT_FALSE(taken);
}

// Fields of many objects, each changed under its own object's stripe by
// several threads at once: every change is kept. Under ThreadSanitizer a
// stripe that did not exclude is reported as a race on the counters.
TEST(LockStripes, FieldsChangedUnderTheirStripesFromManyThreadsKeepEveryChange)
{
    struct Counted
    {
        long value = 0;
    };
    constexpr int kObjects = 512;
    constexpr int kThreads = 4;
    constexpr int kRounds = 20;
    std::vector<std::unique_ptr<Counted>> objects;
    for (int i = 0; i < kObjects; ++i)
        objects.push_back(std::make_unique<Counted>());
    {
        std::vector<mivtest::TestThread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&objects, t] {
                for (int round = 0; round < kRounds; ++round) {
                    // Each thread walks the objects from another place.
                    for (int i = 0; i < kObjects; ++i) {
                        Counted& object = *objects[(i + t * kObjects / kThreads) % kObjects];
                        plat::MutexLock lock(plat::StripedLocks::forAddress(&object));
                        ++object.value;
                    }
                }
            });
        }
    }
    for (const auto& object : objects) {
        plat::MutexLock lock(plat::StripedLocks::forAddress(object.get()));
        EXPECT_EQ(object->value, long(kThreads) * kRounds);
    }
}

TEST(StripedLocks, AWriteKeepsTheNewValueAndReleasesTheOldOneOutsideTheLock)
{
    struct Holder
    {
        std::shared_ptr<int> field;
    };
    Holder holder;
    holder.field = std::make_shared<int>(1);
    // The old value's destructor runs after the stripe is released: a
    // destructor that takes the same stripe again (a released parent item
    // reading its own fields) must not wait for itself. Asked from another
    // thread, which a held stripe would refuse.
    bool stripeWasFree = false;
    holder.field = std::shared_ptr<int>(new int(2), [&holder, &stripeWasFree](int* value) {
        mivtest::TestThread([&] {
            plat::Mutex& stripe = plat::StripedLocks::forAddress(&holder);
            if (stripe.try_lock()) {
                stripeWasFree = true;
                stripe.unlock();
            }
        }).join();
        delete value;
    });
    plat::StripedLocks::write(&holder, &Holder::field, std::make_shared<int>(3));
    EXPECT_TRUE(stripeWasFree);
    EXPECT_EQ(*plat::StripedLocks::read(&holder, &Holder::field), 3);
}

} // namespace
