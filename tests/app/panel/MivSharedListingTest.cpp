/*
 * Checks when a second thread asking for the same folder may take over the answer of a listing
 * already running, and when it has to list for itself. HeldListing keeps one listing open on its
 * own thread while joinFrom starts a rival under the same key; a test then releases the first and
 * compares what both got. Item counts tell whose answer came back. The last test covers the keys
 * alone.
 */
#include "app/panel/MivSharedListing.h"

#include "FileData/MivSimpleFileData.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <stdexcept>
#include <thread>

namespace {

using Outcome = MivSharedListing::Outcome;

const QString kKey = MivSharedListing::keyFor("folder", QStringLiteral("/tmp/shared"), false, false, QString());

Outcome listedWith(int items)
{
    Outcome outcome;
    outcome.listed = true;
    for (int i = 0; i < items; ++i)
        outcome.items.append(MivFileData::makeItem<MivSimpleFileData>());
    return outcome;
}

// A listing that runs on its own thread until the test lets it end.
class HeldListing
{
public:
    explicit HeldListing(std::function<Outcome()> answer)
    {
        m_done = std::async(std::launch::async, [this, answer = std::move(answer)] {
            return MivSharedListing::run(kKey, false, [&] {
                m_entered = true;
                m_release.get_future().wait();
                return answer();
            });
        });
        // Returns once the listing is inside its work, so a later run under the same key meets it
        // still running. EXPECT is used because ASSERT returns from the function, which a
        // constructor does not allow.
        EXPECT_TRUE(mivtest::waitUntil([&] { return m_entered.load(); }));
    }
    ~HeldListing()
    {
        release();
        // A test that called get() through done() has left the future invalid, and waiting on it
        // then would be undefined.
        if (m_done.valid())
            m_done.wait();
    }
    void release()
    {
        // A promise takes its value once; a second set_value would throw, and the destructor calls
        // release() again after the test did.
        if (!m_released.exchange(true))
            m_release.set_value();
    }
    std::future<Outcome>& done() { return m_done; }

private:
    std::atomic<bool> m_entered{false};
    std::atomic<bool> m_released{false};
    std::promise<void> m_release;
    std::future<Outcome> m_done;
};

// Joins on its own thread; records whether it had to list for itself.
std::future<Outcome> joinFrom(std::atomic<bool>& listedItself, bool* joined, bool join = true)
{
    // The plain bool behind joined is written on the other thread, so read it after get() on the
    // returned future.
    return std::async(std::launch::async, [&listedItself, joined, join] {
        return MivSharedListing::run(kKey, join, [&] {
            listedItself = true;
            return listedWith(1);
        }, joined);
    });
}

TEST(MivSharedListingTest, AJoinerTakesTheRunningListingsAnswer)
{
    const Outcome answer = listedWith(3);
    HeldListing leader([&] { return answer; });
    std::atomic<bool> listedItself{false};
    bool joined = false;
    auto joiner = joinFrom(listedItself, &joined);
    // Without this wait the leader could end before the joiner arrives, and the joiner would then
    // list for itself.
    ASSERT_TRUE(mivtest::waitUntil([] { return MivSharedListing::waitingForTesting() == 1; }));
    leader.release();
    const Outcome taken = joiner.get();
    EXPECT_TRUE(joined);
    EXPECT_FALSE(listedItself);
    EXPECT_EQ(taken.items, answer.items) << "the very items of the running listing";
    EXPECT_EQ(leader.done().get().items, answer.items);
    EXPECT_EQ(MivSharedListing::waitingForTesting(), 0);
}

TEST(MivSharedListingTest, WhoDoesNotJoinOrFindsAFailureListsForItself)
{
    struct Case
    {
        const char* name;
        bool join;
        std::function<Outcome()> leaderAnswer;
    };
    const Case cases[] = {
        {"a refresh never joins", false, [] { return listedWith(2); }},
        {"a listing that failed is not handed on", true, [] { return Outcome(); }},
        {"nor one that ended with an error", true,
         [] {
             Outcome partial = listedWith(2);
             partial.error = plat::Error(QStringLiteral("test"), 1);
             return partial;
         }},
        {"nor one that threw", true, []() -> Outcome { throw std::runtime_error("listing failed"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HeldListing leader(c.leaderAnswer);
        std::atomic<bool> listedItself{false};
        // Starts as true, so the false expected below must have been written by run.
        bool joined = true;
        auto joiner = joinFrom(listedItself, &joined, c.join);
        // A refresh has to finish while the leader is still held; a joiner can't, so its answer is
        // fetched after the release. One item marks its own listing, as the leaders give two or
        // none.
        if (c.join)
            ASSERT_TRUE(mivtest::waitUntil([] { return MivSharedListing::waitingForTesting() == 1; }));
        else
            EXPECT_EQ(joiner.get().items.size(), 1);
        leader.release();
        if (c.join) {
            EXPECT_EQ(joiner.get().items.size(), 1);
        }
        EXPECT_TRUE(listedItself);
        EXPECT_FALSE(joined);
        try {
            // Waits for the leader to end before the next case reuses the key; in the throwing
            // case get() rethrows its error here.
            leader.done().get();
        } catch (const std::runtime_error&) {
        }
    }
    // Every listing has left the registry: the next one leads.
    bool joined = true;
    EXPECT_EQ(MivSharedListing::run(kKey, true, [] { return listedWith(4); }, &joined).items.size(), 4);
    EXPECT_FALSE(joined);
}

TEST(MivSharedListingTest, KeysTellFoldersKindsAndOptionsApart)
{
    const QString base = MivSharedListing::keyFor("local", QStringLiteral("/a"), false, false, QStringLiteral("name"));
    EXPECT_EQ(base, MivSharedListing::keyFor("local", QStringLiteral("/a"), false, false, QStringLiteral("name")));
    // Each variant differs from base in one argument, so an argument left out of the key would
    // show up as an equal pair.
    for (const QString& other :
         {MivSharedListing::keyFor("search", QStringLiteral("/a"), false, false, QStringLiteral("name")),
          MivSharedListing::keyFor("local", QStringLiteral("/b"), false, false, QStringLiteral("name")),
          MivSharedListing::keyFor("local", QStringLiteral("/a"), true, false, QStringLiteral("name")),
          MivSharedListing::keyFor("local", QStringLiteral("/a"), false, true, QStringLiteral("name")),
          MivSharedListing::keyFor("local", QStringLiteral("/a"), false, false, QStringLiteral("size"))})
        EXPECT_NE(base, other);
    EXPECT_TRUE(MivSharedListing::keyFor("local", QString(), false, false, QString()).isEmpty())
        << "an item without a path key shares nothing";
}

} // namespace
