/*
 * Checks how a bus hands a posted notification to its observers: on the posting thread, before
 * post returns, filtered by name and sender, in the order of registration. The tests register
 * callbacks that write into locals of the test and then compare what arrived. They also cover
 * changes to the observer list while a post is under way, from inside a callback and from a second
 * thread. Registrations end either through removeObserver with an id or through a token that
 * removes its observer when it goes.
 */
#include "platform/NotificationBus.h"
#include "support/TestThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <thread>
#include <vector>

using plat::Notification;
using plat::NotificationBus;

namespace {

// The token test posts this name on the shared default bus, so any other observer of it there
// would be called too.
const QString kChanged = QStringLiteral("MivTestChanged");
const QString kOther = QStringLiteral("MivTestOther");

TEST(NotificationBusTest, DeliversSynchronouslyOnThePostingThread)
{
    NotificationBus center;
    std::optional<Notification> received;
    std::thread::id receivedOn;
    // Its address alone serves as the sender; the value is not looked at.
    const int sender = 0;
    const auto id = center.addObserver(kChanged, nullptr, [&](const Notification& n) {
        received = n;
        receivedOn = std::this_thread::get_id();
    });
    std::thread::id postedOn;
    // The join comes before the checks below, so the locals written on the other thread can be
    // read without a lock.
    mivtest::TestThread([&] {
        postedOn = std::this_thread::get_id();
        center.post(kChanged, &sender, {{QStringLiteral("path"), QStringLiteral("/tmp/a")}});
        // Delivered before post returns.
        EXPECT_TRUE(received.has_value());
    }).join();
    ASSERT_TRUE(received.has_value());
    EXPECT_EQ(receivedOn, postedOn);
    EXPECT_EQ(received->name, kChanged);
    EXPECT_EQ(received->object, &sender);
    EXPECT_EQ(received->userInfo.value(QStringLiteral("path")).toString(), QStringLiteral("/tmp/a"));
    center.removeObserver(id);
    center.removeObserver(id); // a second removal is harmless
}

TEST(NotificationBusTest, MatchesNameAndSenderInRegistrationOrder)
{
    NotificationBus center;
    // Both hold 0, so a bus that compared senders by value and not by address would fail the cases
    // below.
    const int a = 0;
    const int b = 0;
    std::vector<QString> calls;
    // The label is copied into the callback because the parameter may refer to a temporary that is
    // gone once this call returns.
    const auto observer = [&](const QString& label) {
        return [&, label](const Notification&) { calls.push_back(label); };
    };
    center.addObserver(kChanged, &a, observer("changed from a"));
    // A null name matches any name and a null sender any sender, so this observer is expected in
    // all the cases.
    center.addObserver(QString(), nullptr, observer("anything"));
    center.addObserver(kChanged, nullptr, observer("changed from anyone"));
    center.addObserver(kOther, nullptr, observer("other"));
    center.addObserver(QString(), &b, observer("anything from b"));

    struct Case
    {
        QString name;
        const void* object;
        std::vector<QString> expected;
    };
    // For example, kChanged from b skips the observer bound to a and the one for kOther, which
    // leaves the second, third and fifth registrations in that order.
    const std::vector<Case> cases{
        {kChanged, &a, {"changed from a", "anything", "changed from anyone"}},
        {kChanged, &b, {"anything", "changed from anyone", "anything from b"}},
        {kChanged, nullptr, {"anything", "changed from anyone"}},
        {kOther, &a, {"anything", "other"}},
        {QStringLiteral("MivTestUnknown"), nullptr, {"anything"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        calls.clear();
        center.post(c.name, c.object);
        EXPECT_EQ(calls, c.expected);
    }
}

// The first post runs "first", which removes "second" before its turn and adds "added" too late
// for this delivery, then "once", which removes itself. The second post finds "first" and "added"
// left.
TEST(NotificationBusTest, ObserversMayAddAndRemoveObserversDuringDelivery)
{
    NotificationBus center;
    std::vector<QString> calls;
    // Declared ahead of the callbacks, which capture the ids by reference, since an id is known
    // only after addObserver has returned.
    NotificationBus::ObserverId second = 0;
    NotificationBus::ObserverId self = 0;
    bool added = false;

    center.addObserver(kChanged, nullptr, [&](const Notification&) {
        calls.push_back("first");
        center.removeObserver(second);
        // Without the flag the second post would register another "added" observer.
        if (!added) {
            added = true;
            center.addObserver(kChanged, nullptr, [&](const Notification&) { calls.push_back("added"); });
        }
    });
    second = center.addObserver(kChanged, nullptr, [&](const Notification&) { calls.push_back("second"); });
    auto state = std::make_shared<QString>(QStringLiteral("once"));
    self = center.addObserver(kChanged, nullptr, [&, state](const Notification&) {
        center.removeObserver(self);
        // The callback and what it holds stay alive until it returns.
        calls.push_back(*state);
    });
    // Leaves the stored callback as the sole owner of the string, so reading it after the
    // self-removal proves that the bus keeps the callback alive.
    state.reset();

    center.post(kChanged);
    EXPECT_EQ(calls, (std::vector<QString>{"first", "once"}));
    calls.clear();
    center.post(kChanged);
    EXPECT_EQ(calls, (std::vector<QString>{"first", "added"}));
}

TEST(NotificationBusTest, AnObserverRemovedByAnotherThreadIsNotCalledAfterwards)
{
    NotificationBus center;
    std::atomic<int> calls{0};
    std::atomic<bool> posting{true};
    const auto id = center.addObserver(kChanged, nullptr, [&](const Notification&) { ++calls; });
    mivtest::TestThread poster([&] {
        while (posting)
            center.post(kChanged);
    });
    // Makes sure deliveries are in full flow on the other thread before the removal.
    while (calls < 100)
        std::this_thread::yield();
    center.removeObserver(id);
    const int atRemoval = calls;
    // Gives the poster time for many more posts, so an observer that was still registered would
    // push the count well past the limit.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // Must come before the join, because the poster loops until it sees this.
    posting = false;
    poster.join();
    // At most the call that had already started when removal returned.
    EXPECT_LE(calls.load(), atRemoval + 1);
}

TEST(NotificationBusTest, TokensRemoveTheirObserver)
{
    NotificationBus& center = NotificationBus::defaultBus();
    EXPECT_EQ(&center, &NotificationBus::defaultBus());
    int calls = 0;
    {
        plat::NotificationToken token = center.observe(kChanged, nullptr, [&](const Notification&) { ++calls; });
        EXPECT_TRUE(token.isActive());
        // Moving hands over the one registration: the source turns inactive, and the post below
        // still calls the observer exactly once.
        plat::NotificationToken moved = std::move(token);
        EXPECT_FALSE(token.isActive());
        center.post(kChanged);
        EXPECT_EQ(calls, 1);
    }
    // The moved token has left its scope, so the count must stay at 1.
    center.post(kChanged);
    EXPECT_EQ(calls, 1);

    // A token may outlive its bus.
    plat::NotificationToken survivor;
    {
        NotificationBus shortLived;
        survivor = shortLived.observe(kChanged, nullptr, [](const Notification&) {});
    }
    // The bus is already destroyed here, so the reset must not reach into it.
    survivor.reset();
    EXPECT_FALSE(survivor.isActive());
}

} // namespace
