/*
 * Checks how a processor load figure is worked out from the text of a stat file and from two sets
 * of counters, and how the widget applies both. parseStat and usage are called directly on made-up
 * input; the last test drives a real indicator through updateInfo, with its stat file under a
 * replaced proc root. That root is shared by the whole process, so it is put back at the end. The
 * steps of that test build on one another, since a reading is measured against the last one that
 * parsed.
 */
#include "app/shell/MivCpuUsageIndicator.h"

#include "FileData/Local/MivSystemRoots.h"
#include "support/TestEnvironment.h"
#include "support/WaitUntil.h"

#include <QDir>
#include <QFile>
#include <QLabel>

#include <gtest/gtest.h>

namespace {

using Ticks = MivCpuUsageIndicator::Ticks;

TEST(MivCpuUsageIndicator, ReadsTheProcessorLinesOfAStatFile)
{
    struct Case
    {
        const char* name;
        QByteArray text;
        std::optional<QList<std::pair<quint64, quint64>>> expected; // busy, total per processor
    };
    // The total of 36 is the sum of 1 to 8. The ninth and tenth counters, guest and guest_nice,
    // stay out of it because the kernel already counts them in user and nice.
    const Case cases[] = {
        {"two processors, the summary line skipped",
         "cpu  30 0 30 140 0 0 0 0 0 0\ncpu0 10 0 20 70 0 0 0 0 0 0\ncpu1 20 0 10 70 0 0 0 0 0 0\nintr 1 2\n",
         QList<std::pair<quint64, quint64>>{{30, 100}, {30, 100}}},
        {"nice, irq, softirq and steal are busy; iowait is idle", "cpu0 1 2 3 4 5 6 7 8 9 10\n",
         QList<std::pair<quint64, quint64>>{{1 + 2 + 3 + 6 + 7 + 8, 36}}},
        {"an old kernel's four counters", "cpu0 5 0 5 10\n", QList<std::pair<quint64, quint64>>{{10, 20}}},
        {"no processor lines", "cpu  1 2 3 4\nintr 5\n", std::nullopt},
        {"a truncated line", "cpu0 1 2 3\n", std::nullopt},
        {"garbage counters", "cpu0 a b c d\n", std::nullopt},
        {"empty", "", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto sample = MivCpuUsageIndicator::parseStat(c.text);
        // Both optionals are dereferenced below, so a mismatch has to end the test here.
        ASSERT_EQ(sample.has_value(), c.expected.has_value());
        if (!sample)
            continue;
        ASSERT_EQ(sample->size(), c.expected->size());
        for (qsizetype i = 0; i < sample->size(); ++i) {
            EXPECT_EQ(sample->at(i).busy, c.expected->at(i).first);
            EXPECT_EQ(sample->at(i).total, c.expected->at(i).second);
        }
    }
}

TEST(MivCpuUsageIndicator, UsageIsTheMeanBusyShareSinceTheLastSample)
{
    // With no previous sample the counters count from zero: 30 of 100 and 10 of 100 average to 20.
    const QList<Ticks> boot = {{30, 100}, {10, 100}};
    EXPECT_DOUBLE_EQ(MivCpuUsageIndicator::usage(boot, {}), 20.0) << "the first sample: since boot";
    // Processor 0 busy for 50 of 100 more ticks, processor 1 for all 100.
    EXPECT_DOUBLE_EQ(MivCpuUsageIndicator::usage({{80, 200}, {110, 200}}, boot), 75.0);
    // No ticks passed on one processor: it counts as idle, not as a division by zero.
    EXPECT_DOUBLE_EQ(MivCpuUsageIndicator::usage({{30, 100}, {60, 200}}, boot), 25.0);
    // A processor that came online has no previous counters; counters that
    // went back start over.
    EXPECT_DOUBLE_EQ(MivCpuUsageIndicator::usage({{80, 200}, {10, 100}, {5, 10}}, boot), 100.0 / 3.0);
    // Processor 0 fell from 30 to 5 busy ticks, so it is measured from zero, 5 of 10; processor 1
    // gained 100 of 100.
    EXPECT_DOUBLE_EQ(MivCpuUsageIndicator::usage({{5, 10}, {110, 200}}, boot), (50.0 + 100.0) / 2.0);
    EXPECT_DOUBLE_EQ(MivCpuUsageIndicator::usage({}, boot), 0.0);
}

TEST(MivCpuUsageIndicator, SamplesTheProcRootOnlyInAShownWindow)
{
    const QString root = mivtest::TestEnvironment::root() + QStringLiteral("/cpu-proc");
    ASSERT_TRUE(QDir().mkpath(root));
    const MivSystemRoots saved = MivSystemRoots::current();
    MivSystemRoots roots = saved;
    roots.procRoot = root;
    MivSystemRoots::setCurrent(roots);
    // Truncate matters, as a shorter text would otherwise leave the tail of the one before.
    const auto write = [&](const QByteArray& text) {
        QFile file(root + QStringLiteral("/stat"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
    };

    MivCpuUsageIndicator indicator;
    write("cpu0 10 0 10 80\ncpu1 30 0 10 60\n");
    indicator.updateInfo();
    EXPECT_EQ(indicator.lastUsage(), 0.0) << "not in a shown window: no sample";

    indicator.show();
    ASSERT_TRUE(mivtest::waitUntil([&] { return indicator.isVisible(); }));
    indicator.updateInfo();
    // cpu0 is busy for 20 of 100 ticks and cpu1 for 40 of 100. Had the hidden call stored a
    // sample, the unchanged file would show no new ticks and give 0.
    EXPECT_DOUBLE_EQ(indicator.lastUsage(), 30.0);
    EXPECT_EQ(indicator.text()->text(), QStringLiteral("CPU: 30 %"));

    write("cpu0 60 0 10 130\ncpu1 30 0 10 160\n");
    indicator.updateInfo();
    // cpu0 went from 20 of 100 to 70 of 200, half of its new ticks; cpu1 stayed at 40 busy while
    // its total grew by 100. The mean of 50 and 0 is 25.
    EXPECT_DOUBLE_EQ(indicator.lastUsage(), 25.0);
    EXPECT_EQ(indicator.text()->text(), QStringLiteral("CPU: 25 %"));

    // A read that fails keeps what is shown and the previous sample.
    write("not a stat file\n");
    indicator.updateInfo();
    EXPECT_DOUBLE_EQ(indicator.lastUsage(), 25.0);
    QFile::remove(root + QStringLiteral("/stat"));
    indicator.updateInfo();
    EXPECT_DOUBLE_EQ(indicator.lastUsage(), 25.0);
    write("cpu0 110 0 10 180\ncpu1 30 0 60 210\n");
    indicator.updateInfo();
    // From 70 and 40 busy of 200 to 120 and 90 busy of 300: both gained 50 of 100.
    EXPECT_DOUBLE_EQ(indicator.lastUsage(), 50.0) << "measured against the last good sample";

    MivSystemRoots::setCurrent(saved);
}

} // namespace
