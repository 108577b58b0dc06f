#include "support/CapturedLog.h"
#include "support/QtPrinters.h"
#include "support/ScopedLogState.h"

#include "platform/Log.h"

#include <gtest/gtest.h>

namespace {

plat::LogMessage message(plat::LogLevel level, const QString& text)
{
    plat::LogMessage result;
    result.flag = int(level);
    result.text = text;
    return result;
}

// The layout a test main installs, told apart from the plain text.
QString earlierLayout(const plat::LogMessage& message) { return QStringLiteral("earlier: ") + message.text; }

// The formatter is called directly, as the logger does on whichever thread
// writes: the readers and the chaining are checked without waiting on it.
TEST(CapturedLog, ReadsTheLinesAndKeepsTheEarlierLayoutsOutput)
{
    const mivtest::ScopedLogState outer;
    struct Case
    {
        const char* name;
        plat::LogLineFormatter earlier;
        QString expectedOutput;
    };
    const Case cases[] = {
        {"an earlier layout", earlierLayout, QStringLiteral("earlier: disk full")},
        {"no earlier layout", {}, QStringLiteral("disk full")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        plat::setLogLineFormatter(c.earlier);
        {
            const mivtest::CapturedLog log;
            const plat::LogLineFormatter layout = plat::logLineFormatter();
            ASSERT_TRUE(layout);
            EXPECT_EQ(layout(message(plat::LogLevel::Error, QStringLiteral("disk full"))), c.expectedOutput);
            layout(message(plat::LogLevel::Warning, QStringLiteral("slow disk")));
            layout(message(plat::LogLevel::Info, QStringLiteral("disk mounted")));
            layout(message(plat::LogLevel::Debug, QStringLiteral("disk polled")));

            EXPECT_EQ(log.texts(), (QStringList{QStringLiteral("disk full"), QStringLiteral("slow disk"),
                                                QStringLiteral("disk mounted"), QStringLiteral("disk polled")}));
            EXPECT_EQ(log.textsWithLevel(), (QStringList{QStringLiteral("1 disk full"), QStringLiteral("2 slow disk"),
                                                         QStringLiteral("4 disk mounted"), QStringLiteral("8 disk polled")}));
            EXPECT_EQ(log.textsAtLeast(plat::LogLevel::Error), QStringList{QStringLiteral("disk full")});
            EXPECT_EQ(log.textsAtLeast(plat::LogLevel::Info),
                      (QStringList{QStringLiteral("disk full"), QStringLiteral("slow disk"), QStringLiteral("disk mounted")}));
            EXPECT_EQ(log.count(QStringLiteral("disk")), 4);
            EXPECT_EQ(log.count(QStringLiteral("full")), 1);
            EXPECT_EQ(log.count(QStringLiteral("tape")), 0);
        }
        const plat::LogLineFormatter restored = plat::logLineFormatter();
        EXPECT_EQ(bool(restored), bool(c.earlier));
        if (restored)
            EXPECT_EQ(restored(message(plat::LogLevel::Info, QStringLiteral("x"))), QStringLiteral("earlier: x"));
    }
}

// A worker holds its own copy of the layout and may write with it after the
// test that captured has ended: that copy must still work (under ASan a
// dangling capture fails here).
TEST(CapturedLog, ALayoutCopiedBeforeItEndsStillWritesAfter)
{
    const mivtest::ScopedLogState outer;
    plat::setLogLineFormatter(earlierLayout);
    plat::LogLineFormatter workersCopy;
    {
        const mivtest::CapturedLog log;
        workersCopy = plat::logLineFormatter();
    }
    EXPECT_EQ(workersCopy(message(plat::LogLevel::Error, QStringLiteral("late line"))), QStringLiteral("earlier: late line"));
}

} // namespace
