/*
 * Checks the text of log lines, from the single timestamp up to a file written by the whole
 * logging setup. The formatter turns a message into time, level letter, thread and text; its
 * timestamps are compared with fixed strings and with ICU's own output over many locales and
 * zones. Its date formatter depends on how many loggers use it, so the calls that announce adding
 * and removing a logger matter in their order. The last test logs from another thread and reads
 * the file back.
 */
#include "FileData/MyCustomFormatter.h"
#include "FileData/MivLogSetup.h"
#include "platform/ThreadInfo.h"

#include "support/ScopedLogState.h"
#include "support/TestThread.h"

#include <QDate>
#include <QFile>
#include <QTemporaryDir>
#include <QTime>

#include <gtest/gtest.h>

#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <memory>
#include <thread>

namespace {

// 2026-01-02 03:04:05.006 in local time (the tests run in UTC).
QDateTime fixedTime() { return QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5, 6)); }

// Apart from the flag and the thread name the fields are fixed, so the expected lines differ just
// in what a test varies.
plat::LogMessage message(int flag, const QString& threadName = {})
{
    plat::LogMessage result;
    result.flag = flag;
    result.timestamp = fixedTime();
    result.text = QStringLiteral("x");
    result.threadId = QStringLiteral("4711");
    result.threadName = threadName;
    return result;
}

TEST(MyCustomFormatterTest, LineLayout)
{
    struct Row
    {
        int flag;
        const char* threadName;
        bool debug;
        const char* line;
    };
    const Row rows[] = {
        {4, "", false, "2026-01-02 03:04:05.006;I [4711] x"},
        {4, "main", false, "2026-01-02 03:04:05.006;I [4711:main] x"},
        {1, "", false, "2026-01-02 03:04:05.006;E [4711] x"},
        {2, "", false, "2026-01-02 03:04:05.006;W [4711] x"},
        {8, "", false, "2026-01-02 03:04:05.006;D [4711] x"},
        {16, "", false, "2026-01-02 03:04:05.006;V [4711] x"},
        {3, "", false, "2026-01-02 03:04:05.006;V [4711] x"},
        {0, "", false, "2026-01-02 03:04:05.006;V [4711] x"},
        {4, "", true, "2026-01-02 03:04:05.006;I [4711] => x"},
        {4, "main", true, "2026-01-02 03:04:05.006;I [4711:main] => x"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.line);
        MyCustomFormatter formatter;
        formatter.setDebug(row.debug);
        EXPECT_EQ(formatter.formatLogMessage(message(row.flag, QString::fromUtf8(row.threadName))),
                  QString::fromUtf8(row.line));
    }
}

TEST(MyCustomFormatterTest, MessageTextIsNotAPattern)
{
    MyCustomFormatter formatter;
    plat::LogMessage entry = message(4);
    // The text looks like placeholders of several formatting schemes; it must come out unchanged,
    // which would fail if it were inserted before a later substitution.
    entry.text = QStringLiteral("%1 %2 %@ {}");
    EXPECT_EQ(formatter.formatLogMessage(entry), QStringLiteral("2026-01-02 03:04:05.006;I [4711] %1 %2 %@ {}"));
}

// One formatter through times in the same second, across seconds, back in
// time and before 1970: each text is the time's own, whatever came before
// (a second's text is kept for the lines that follow within it).
TEST(MyCustomFormatterTest, TimesInASequenceEachGetTheirOwnText)
{
    const QDateTime base = fixedTime();
    // The order of the rows is part of the test. Adding 993 ms to .006 stays in the same second at
    // .999, and one more millisecond starts the next. The time 23:59:59.250 in 1969 is -750 ms,
    // which has to be split as second -1 plus 250 ms, so rounding towards zero would give a wrong
    // text.
    const struct
    {
        QDateTime time;
        const char* text;
    } rows[] = {
        {base, "2026-01-02 03:04:05.006"},
        {base.addMSecs(993), "2026-01-02 03:04:05.999"},
        {base.addMSecs(994), "2026-01-02 03:04:06.000"},
        {base.addMSecs(1004), "2026-01-02 03:04:06.010"},
        {base.addMSecs(-7), "2026-01-02 03:04:04.999"},
        {base.addMSecs(94), "2026-01-02 03:04:05.100"},
        {base.addSecs(3600), "2026-01-02 04:04:05.006"},
        {QDateTime(QDate(1969, 12, 31), QTime(23, 59, 59, 250)), "1969-12-31 23:59:59.250"},
        {QDateTime(QDate(1969, 12, 31), QTime(23, 59, 58, 999)), "1969-12-31 23:59:58.999"},
    };
    // Made once outside the loop, so that what it keeps from one row can affect the next.
    MyCustomFormatter formatter;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(formatter.stringFromDate(row.time), QString::fromLatin1(row.text));
    }
}

// Makes ICU's default locale and time zone these for the formatters made
// meanwhile, and puts the earlier ones back.
class ScopedIcuDefaults
{
public:
    // The earlier defaults are saved in the initialiser list, before the body replaces them. ICU
    // takes ownership of the zone passed to adoptDefault.
    ScopedIcuDefaults(const char* locale, const char* zone)
        : m_locale(icu::Locale::getDefault())
        , m_zone(icu::TimeZone::createDefault())
    {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(icu::Locale(locale), status);
        icu::TimeZone::adoptDefault(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(zone)));
    }
    ~ScopedIcuDefaults()
    {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(m_locale, status);
        // Releasing the pointer hands the zone to ICU; if m_zone kept it, the zone would be
        // deleted twice.
        icu::TimeZone::adoptDefault(m_zone.release());
    }
    // A copy would put the defaults back a second time, possibly over newer ones.
    ScopedIcuDefaults(const ScopedIcuDefaults&) = delete;
    ScopedIcuDefaults& operator=(const ScopedIcuDefaults&) = delete;

private:
    icu::Locale m_locale;
    std::unique_ptr<icu::TimeZone> m_zone;
};

// The timestamp's text is ICU's date format's in the default locale and
// time zone, whether the formatter makes it from the date's fields (the
// locales known to write Gregorian dates in ASCII digits) or through ICU
// (other calendars and digits, dates before 1900): across a change of
// daylight saving time, zones with offsets of half and quarter hours,
// before 1970 and in the Julian centuries.
TEST(MyCustomFormatterTest, TimestampsReadAsIcusDateFormatInEveryLocaleAndZone)
{
    const char* const locales[] = {"en_US_POSIX", "en", "en_US", "en_GB", "de_DE", "fr_FR", "es_419", "pt_BR", "ru_RU",
                                   "uk_UA", "sr_Cyrl_RS", "ja_JP", "zh_Hans_CN", "zh_Hant_TW", "ko_KR", "he_IL",
                                   "tr_TR", "el_GR", "nb_NO", "fi_FI", "vi_VN", "ms_MY", "hu_HU",
                                   // ICU's own formatter: other calendars, other digits, a keyword.
                                   "th_TH", "en_TH", "fa_IR", "ar_EG", "ar_SA", "ps_AF", "hi_IN@numbers=deva",
                                   "en_US@calendar=japanese", "ms_Arab_MY"};
    // Lord Howe moves its clocks by half an hour, Kathmandu is 5:45 ahead of UTC and Kiritimati 14
    // hours, so several of the times fall on another date there.
    const char* const zones[] = {"UTC",
                                 "Europe/Berlin",
                                 "America/St_Johns",
                                 "Asia/Kathmandu",
                                 "Australia/Lord_Howe",
                                 "Pacific/Kiritimati",
                                 "America/Los_Angeles"};
    // These are milliseconds since 1970 in UTC. In Berlin the second entry is 01:59:59.999, and
    // the next, one millisecond later, is 03:00:00.000.
    const qint64 times[] = {
        1767323045006LL, // 2026-01-02 03:04:05.006 UTC
        1774745999999LL, // 2026-03-29 00:59:59.999 UTC, before Berlin's summer time
        1774746000000LL, // and its first millisecond
        1792889999000LL, // 2026-10-25 00:59:59 UTC, before Berlin's winter time
        1792890000500LL,
        -751LL,            // 1969-12-31 23:59:59.249 UTC
        -2208988800001LL,  // the last millisecond of 1899 in UTC
        -2208988800000LL,  // 1900-01-01 00:00:00.000 UTC
        -12219292800001LL, // the last millisecond of the Julian calendar
        253402300800123LL, // 10000-01-01 00:00:00.123 UTC
    };
    for (const char* locale : locales) {
        for (const char* zone : zones) {
            // Has to come before the reference and the formatter and outlive both, as both are
            // meant to use these defaults.
            const ScopedIcuDefaults defaults(locale, zone);
            UErrorCode status = U_ZERO_ERROR;
            icu::SimpleDateFormat reference(icu::UnicodeString(u"yyyy-MM-dd HH:mm:ss.SSS"), icu::Locale::getDefault(),
                                            status);
            ASSERT_TRUE(U_SUCCESS(status)) << locale;
            MyCustomFormatter formatter;
            // One formatter goes through all times, so text kept from an earlier time would also
            // show as a difference.
            for (const qint64 time : times) {
                icu::UnicodeString expected;
                reference.format(static_cast<UDate>(time), expected);
                SCOPED_TRACE(std::string(locale) + " " + zone + " " + std::to_string(time));
                EXPECT_EQ(formatter.stringFromDate(QDateTime::fromMSecsSinceEpoch(time)),
                          QString(reinterpret_cast<const QChar*>(expected.getBuffer()), expected.length()));
            }
        }
    }
}

TEST(MyCustomFormatterTest, EachThreadHasItsOwnDateFormatterOnlyWhenSeveralLoggersShareTheFormatter)
{
    MyCustomFormatter formatter;
    // The thread is joined before the lambda goes on, so the captured locals can be filled by
    // reference. The returned pointer is just compared, never followed, since the thread it was
    // used on has ended.
    auto formatterOnOtherThread = [&] {
        MyCustomFormatter::DateFormatter* used = nullptr;
        QString text;
        mivtest::TestThread([&] {
            used = formatter.dateFormatter();
            text = formatter.stringFromDate(fixedTime());
        }).join();
        EXPECT_EQ(text, QStringLiteral("2026-01-02 03:04:05.006"));
        return used;
    };

    formatter.didAddToLogger();
    // With one logger, two threads get the same object.
    EXPECT_EQ(formatter.dateFormatter(), formatterOnOtherThread());

    // From the second logger on, a thread gets a date formatter of its own and keeps it between
    // calls.
    formatter.didAddToLogger();
    EXPECT_EQ(formatter.loggerCount(), 2);
    MyCustomFormatter::DateFormatter* mine = formatter.dateFormatter();
    EXPECT_EQ(formatter.dateFormatter(), mine);
    EXPECT_NE(formatterOnOtherThread(), mine);
    EXPECT_EQ(formatter.stringFromDate(fixedTime()), QStringLiteral("2026-01-02 03:04:05.006"));

    formatter.willRemoveFromLogger();
    EXPECT_EQ(formatter.loggerCount(), 1);
    // Back at one logger, this thread no longer gets the object it had while there were two.
    EXPECT_NE(formatter.dateFormatter(), mine);
}

TEST(MivLogSetupTest, FileLinesHaveTheProgramLayout)
{
    mivtest::ScopedLogState restore;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    plat::LogSetup setup;
    // QTemporaryDir creates just its own folder, so the levels below it have to be made by the
    // logging code.
    setup.folder = dir.path() + QStringLiteral("/state/MIVO/logs");
    // A fixed clock makes the line predictable: the value is 2026-01-02 03:04:05.006 in UTC.
    setup.clock = [] { return std::chrono::system_clock::time_point(std::chrono::milliseconds(1767323045006)); };
    setup.systemLog = [](plat::LogLevel, const QString&) {};
    ASSERT_TRUE(MivLogging::setupLogging(setup));

    QString id;
    mivtest::TestThread([&] {
        plat::setCurrentThreadLabel(QStringLiteral("com.quorvex.test"));
        // The id differs from run to run, so the thread records its own, and the test puts it into
        // the expected line after the join.
        id = plat::currentThreadIdText();
        MIV_LOG_INFO(QStringLiteral("x"));
        MIV_LOG_DEBUG(QStringLiteral("hidden"));
    }).join();

    QFile file(setup.folder + QStringLiteral("/mivo.log"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The whole file is compared, so the debug message must be absent, and the info line must have
    // been written by the time the thread was joined.
    EXPECT_EQ(QString::fromUtf8(file.readAll()),
              QStringLiteral("2026-01-02 03:04:05.006;I [%1:com.quorvex.test] x\n").arg(id));
}

} // namespace
