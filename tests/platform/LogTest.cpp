/*
 * Exercises the process-wide logger end to end: a test starts it with a prepared setup, logs
 * through the macros or plat::log, then checks the files on disk and the records its hooks
 * collected. The fixture supplies the folder, the clock and the system log, so rolling by age
 * needs no waiting. Hooks and test body meet in one mutex-guarded record, which a test locks after
 * its last log call, because the hooks take the same non-recursive mutex while a line is being
 * logged. Files are read back right after the log calls, so the tests rely on a line being written
 * by the time the call returns.
 */
#include "platform/Log.h"
#include "platform/ThreadInfo.h"

#include "support/ScopedLogState.h"
#include "support/TestThread.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using TimePoint = std::chrono::system_clock::time_point;

// Gives a null string when the file cannot be opened, and Qt compares that equal to an empty one.
// Comparing with non-empty text therefore also shows that the file exists.
QString readFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

// A logger writing into a temporary folder with the message text alone as
// the line, a clock the test moves, and a system log the test reads.
class LogTest : public ::testing::Test
{
protected:
    // Held through a shared_ptr because the logger's callbacks are installed process-wide and may
    // be called after the fixture that made them is gone.
    struct Shared
    {
        // The clock as a raw tick count rather than a time_point, so that advance() can add to it
        // atomically while a logging thread reads it.
        std::atomic<TimePoint::rep> now{0};
        std::mutex mutex;
        QStringList systemLog;
        std::vector<plat::LogMessage> messages;
    };

    void SetUp() override
    {
        // A fatal failure here makes gtest skip the test body, so no test runs without its folder.
        ASSERT_TRUE(m_dir.isValid());
        // 2026-01-02 03:04:05.006 UTC
        m_shared->now = TimePoint(std::chrono::milliseconds(1767323045006)).time_since_epoch().count();
        std::weak_ptr<Shared> weak = m_shared;
        // The weak pointer keeps the installed formatter from extending the record's life. Once
        // the record is gone the formatter still returns the text and merely stops collecting.
        // With no prefix on the line, file sizes can be worked out from the message alone.
        plat::setLogLineFormatter([weak](const plat::LogMessage& message) {
            if (auto shared = weak.lock()) {
                std::lock_guard<std::mutex> guard(shared->mutex);
                shared->messages.push_back(message);
            }
            return message.text;
        });
    }

    // The default of 1 << 20, or 1048576 bytes, is far above what the tests using it write, so
    // size plays no part in their rolling.
    plat::LogSetup setup(qint64 maximumFileSize = 1 << 20)
    {
        plat::LogSetup result;
        result.folder = folder();
        result.maximumFileSize = maximumFileSize;
        std::shared_ptr<Shared> shared = m_shared;
        // This callback and the next own the record, unlike the formatter, so they stay valid for
        // as long as the logger keeps the setup.
        result.clock = [shared] { return TimePoint(TimePoint::duration(shared->now.load())); };
        result.systemLog = [shared](plat::LogLevel level, const QString& text) {
            std::lock_guard<std::mutex> guard(shared->mutex);
            // Recorded as level number, space, text, such as "1 broken". The text goes in last, so
            // a "%1" inside a message is not taken for a placeholder.
            shared->systemLog << QStringLiteral("%1 %2").arg(static_cast<int>(level)).arg(text);
        };
        return result;
    }

    void advance(std::chrono::milliseconds by)
    {
        // The stored count is in the system clock's own ticks, which may be finer than a
        // millisecond, so the step is converted before it is added.
        m_shared->now += std::chrono::duration_cast<TimePoint::duration>(by).count();
    }

    QString folder() const { return m_dir.path() + QStringLiteral("/logs"); }
    QString currentFile() const { return folder() + QStringLiteral("/mivo.log"); }
    QStringList rolledFiles() const
    {
        // The hyphen in the pattern keeps the current file, mivo.log, out of the list.
        return QDir(folder()).entryList({QStringLiteral("mivo-*.log")}, QDir::Files, QDir::Name);
    }

    // Declared first and so destroyed last, after the fixture has let go of its record and the
    // temporary folder has been removed.
    mivtest::ScopedLogState m_restore;
    QTemporaryDir m_dir;
    std::shared_ptr<Shared> m_shared = std::make_shared<Shared>();
};

TEST_F(LogTest, RollsWhenTheNextLineWouldPassTheSizeLimit)
{
    ASSERT_TRUE(plat::setupLogging(setup(100)));
    const QString line = QString(39, QLatin1Char('a')); // 40 bytes with its line break
    MIV_LOG_INFO(line);
    MIV_LOG_INFO(line);
    EXPECT_TRUE(rolledFiles().isEmpty());
    // Two lines make 80 bytes. A third would make 120, over the limit of 100, so the file is
    // rolled first and the new line starts a fresh one.
    MIV_LOG_INFO(QString(39, QLatin1Char('b')));

    const QStringList rolled = rolledFiles();
    ASSERT_EQ(rolled, QStringList{QStringLiteral("mivo-2026-01-02_03-04-05.log")});
    EXPECT_EQ(readFile(folder() + QLatin1Char('/') + rolled.first()), line + QLatin1Char('\n') + line + QLatin1Char('\n'));
    EXPECT_EQ(readFile(currentFile()), QString(39, QLatin1Char('b')) + QLatin1Char('\n'));
}

// The limit is a size the file may reach, not one it must stay below: lines
// that fill it to the byte stay together, and only the next line rolls.
// Sizes are counted in bytes as written (UTF-8, line breaks included).
TEST_F(LogTest, ALineThatFillsTheFileExactlyStaysAndTheNextRolls)
{
    // Each case's lines, with one byte added per line break, must sum to the limit: 40 + 60, 1 +
    // 99, five times 2, and 11 + 10.
    struct Case
    {
        qint64 limit;
        QStringList lines;
    };
    const Case cases[] = {
        {100, {QString(39, QLatin1Char('a')), QString(59, QLatin1Char('b'))}},
        {100, {QString(), QString(98, QLatin1Char('c'))}},
        {10, {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("4"), QStringLiteral("5")}},
        // Five two-byte characters and a break, then four and "a" and a break: 21 bytes.
        {21, {QString(5, QChar(0xE9)), QString(4, QChar(0xE9)) + QLatin1Char('a')}},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(index);
        plat::LogSetup caseSetup = setup(c.limit);
        // A folder for each case keeps one case's rolled files out of the next one's listing. The
        // trace above has already taken the index before it is incremented.
        caseSetup.folder = folder() + QStringLiteral("/case-%1").arg(index++);
        const QString current = caseSetup.folder + QStringLiteral("/mivo.log");
        ASSERT_TRUE(plat::setupLogging(caseSetup));
        QString expected;
        for (const QString& line : c.lines) {
            MIV_LOG_INFO(line);
            expected += line + QLatin1Char('\n');
        }
        // Checks the case table itself: a miscounted line would otherwise look like a rolling
        // error.
        ASSERT_EQ(expected.toUtf8().size(), c.limit) << "the case fills the file exactly";
        EXPECT_EQ(QFileInfo(current).size(), c.limit);
        EXPECT_TRUE(QDir(caseSetup.folder).entryList({QStringLiteral("mivo-*.log")}, QDir::Files).isEmpty())
            << "a full file is not rolled before a line needs the room";

        // Two more bytes, with the break, do not fit in a full file whichever the case, so exactly
        // one roll follows.
        MIV_LOG_INFO(QStringLiteral("z"));
        const QStringList rolled = QDir(caseSetup.folder).entryList({QStringLiteral("mivo-*.log")}, QDir::Files);
        ASSERT_EQ(rolled.size(), 1);
        EXPECT_EQ(readFile(caseSetup.folder + QLatin1Char('/') + rolled.first()), expected);
        EXPECT_EQ(readFile(current), QStringLiteral("z\n"));
        plat::shutdownLogging();
    }
}

TEST_F(LogTest, RollsOnceTheFileIsADayOld)
{
    ASSERT_TRUE(plat::setupLogging(setup()));
    MIV_LOG_INFO(QStringLiteral("first"));
    // One second short of 24 hours (86400 seconds), so the second line still joins the first. The
    // further second below reaches the limit exactly, and that is already enough to roll.
    advance(86399s);
    MIV_LOG_INFO(QStringLiteral("second"));
    EXPECT_TRUE(rolledFiles().isEmpty());
    advance(1s);
    MIV_LOG_INFO(QStringLiteral("third"));

    // The name carries the moment of rolling, a day after the start, and not the time the file was
    // begun.
    ASSERT_EQ(rolledFiles(), QStringList{QStringLiteral("mivo-2026-01-03_03-04-05.log")});
    EXPECT_EQ(readFile(folder() + QStringLiteral("/mivo-2026-01-03_03-04-05.log")), QStringLiteral("first\nsecond\n"));
    EXPECT_EQ(readFile(currentFile()), QStringLiteral("third\n"));
}

TEST_F(LogTest, KeepsTheNewestFourteenFiles)
{
    // Every line rolls the one before it aside, all within the same second:
    // the names differ by their counter alone, which must order numerically.
    ASSERT_TRUE(plat::setupLogging(setup(1)));
    for (int i = 1; i <= 30; ++i)
        MIV_LOG_INFO(QString::number(i));

    const QStringList rolled = rolledFiles();
    // Fourteen counts the current file too: 13 rolled files holding 17 to 29, and mivo.log holding
    // 30.
    ASSERT_EQ(rolled.size(), 13);
    QStringList kept;
    for (const QString& name : rolled)
        kept << readFile(folder() + QLatin1Char('/') + name).trimmed();
    // Listing by name does not give the order of writing, since as text a counter of 10 sorts
    // before 2. Both lists are sorted as strings so that contents are compared, not order.
    kept.sort();
    QStringList expected;
    for (int i = 17; i <= 29; ++i)
        expected << QString::number(i);
    expected.sort();
    EXPECT_EQ(kept, expected);
    EXPECT_EQ(readFile(currentFile()), QStringLiteral("30\n"));
}

TEST_F(LogTest, WritesInformationAndAboveAndSendsErrorsToTheSystemLog)
{
    ASSERT_TRUE(plat::setupLogging(setup()));
    MIV_LOG_ERROR(QStringLiteral("broken"));
    MIV_LOG_WARN(QStringLiteral("odd"));
    MIV_LOG_INFO(QStringLiteral("note"));
    MIV_LOG_DEBUG(QStringLiteral("detail"));
    // Calls the function directly, because the macro would not even build a text at this level;
    // this way the logger's own filter is tested.
    plat::log(plat::LogLevel::Verbose, __func__, __FILE__, __LINE__, QStringLiteral("chatter"));
    // The value 3 lies between error (1) and information (4), yet the line is expected in neither
    // the file nor the system log. Levels thus cannot be filtered by a plain "at most 4"
    // comparison.
    plat::log(static_cast<plat::LogLevel>(3), __func__, __FILE__, __LINE__, QStringLiteral("mixed"));

    EXPECT_EQ(readFile(currentFile()), QStringLiteral("broken\nodd\nnote\n"));
    std::lock_guard<std::mutex> guard(m_shared->mutex);
    EXPECT_EQ(m_shared->systemLog, QStringList{QStringLiteral("1 broken")});
}

TEST_F(LogTest, AMessageIsOneLineAndKeepsEveryCharacter)
{
    ASSERT_TRUE(plat::setupLogging(setup()));
    const QString bom = QString(QChar(0xFEFF)) + QStringLiteral("starts with a byte order mark");
    // A lone low surrogate, which has no valid UTF-8 form. It stands for one undecodable byte and
    // must come out as that byte again: 0xDCE9 becomes 0xE9.
    const QString escape = QStringLiteral("name caf") + QChar(char16_t(0xDCE9));
    MIV_LOG_ERROR(bom);
    MIV_LOG_ERROR(QStringLiteral("user x\n2026-01-02 03:04:05.006;E [1] forged"));
    MIV_LOG_INFO(QStringLiteral("a\rb\r\nc\n"));
    MIV_LOG_INFO(escape);

    // Read as raw bytes, since readFile() decodes UTF-8: that would drop the leading byte order
    // mark and replace the lone 0xE9.
    QFile file(currentFile());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    EXPECT_EQ(bytes, QByteArray("\xEF\xBB\xBFstarts with a byte order mark\n"
                                "user x\\n2026-01-02 03:04:05.006;E [1] forged\n"
                                "a\\rb\\r\\nc\\n\n"
                                "name caf\xE9\n"));
    std::lock_guard<std::mutex> guard(m_shared->mutex);
    ASSERT_EQ(m_shared->messages.size(), 4u);
    EXPECT_EQ(m_shared->messages[0].text, bom);
    // The line break is already escaped when the formatter sees the message, and the system log
    // gets the same escaped text. One message can therefore not pass for two entries in either
    // place.
    EXPECT_EQ(m_shared->messages[1].text, QStringLiteral("user x\\n2026-01-02 03:04:05.006;E [1] forged"));
    EXPECT_EQ(m_shared->messages[3].text, escape);
    EXPECT_EQ(m_shared->systemLog, QStringList({QStringLiteral("1 ") + bom, QStringLiteral("1 user x\\n2026-01-02 03:04:05.006;E [1] forged")}));
}

TEST_F(LogTest, DebugAndVerboseMessagesAreNotBuiltBelowTheLevel)
{
    int built = 0;
    // Counts its own calls, which shows whether a macro evaluated its argument: not at all for
    // debug and verbose, exactly once for information.
    const auto message = [&] {
        ++built;
        return QStringLiteral("costly");
    };
    MIV_LOG_DEBUG(message());
    MIV_LOG_VERBOSE(message());
    EXPECT_EQ(built, 0);
    MIV_LOG_INFO(message());
    EXPECT_EQ(built, 1);
}

TEST_F(LogTest, MessagesCarryTheCallingThreadTheClockAndTheSource)
{
    ASSERT_TRUE(plat::setupLogging(setup()));
    QString expectedId;
    mivtest::TestThread worker([&] {
        plat::setCurrentThreadLabel(QStringLiteral("com.quorvex.test.worker"));
        expectedId = plat::currentThreadIdText();
        MIV_LOG_INFO(QStringLiteral("from %1 {} %s %@"));
    });
    // Joining comes before reading expectedId, which the worker writes without a lock.
    worker.join();

    std::lock_guard<std::mutex> guard(m_shared->mutex);
    ASSERT_EQ(m_shared->messages.size(), 1u);
    const plat::LogMessage& message = m_shared->messages.front();
    EXPECT_EQ(message.flag, 4);
    EXPECT_EQ(message.text, QStringLiteral("from %1 {} %s %@")); // never used as a format string
    EXPECT_EQ(message.threadId, expectedId);
    EXPECT_EQ(message.threadName, QStringLiteral("com.quorvex.test.worker"));
    EXPECT_EQ(message.timestamp.toMSecsSinceEpoch(), 1767323045006);
    EXPECT_STREQ(message.file, __FILE__);
    EXPECT_GT(message.line, 0);
    EXPECT_NE(message.function, nullptr);
}

// A thread's own objects go before its last deeds: at exit() the exiting
// thread's thread_local objects are destroyed before the exit handlers and
// static destructors run, and those may log. A line logged then still names
// its thread.
TEST_F(LogTest, AThreadLogsAfterItsOwnObjectsWereDestroyed)
{
    ASSERT_TRUE(plat::setupLogging(setup()));
    struct LogsWhenDestroyed
    {
        ~LogsWhenDestroyed() { MIV_LOG_INFO(QStringLiteral("last words")); }
    };
    // Kept as a number because a QString copy could share the thread's own buffer and keep it
    // alive, hiding a read of text that was already destroyed.
    qlonglong expectedId = 0;
    mivtest::TestThread worker([&] {
        // Made before the log's objects of this thread, so destroyed after them.
        thread_local const LogsWhenDestroyed last;
        // Texts of their own, which nothing but the thread's state holds.
        plat::setCurrentThreadLabel(QStringLiteral("com.quorvex.test.worker-%1").arg(1));
        expectedId = plat::currentThreadIdText().toLongLong();
    });
    worker.join();

    std::lock_guard<std::mutex> guard(m_shared->mutex);
    ASSERT_EQ(m_shared->messages.size(), 1u);
    EXPECT_EQ(m_shared->messages.back().text, QStringLiteral("last words"));
    EXPECT_EQ(m_shared->messages.back().threadId.toLongLong(), expectedId);
}

TEST_F(LogTest, ASecondStartAppendsToTheCurrentFile)
{
    ASSERT_TRUE(plat::setupLogging(setup()));
    MIV_LOG_INFO(QStringLiteral("before"));
    plat::shutdownLogging();
    ASSERT_TRUE(plat::setupLogging(setup()));
    MIV_LOG_INFO(QStringLiteral("after"));
    EXPECT_EQ(readFile(currentFile()), QStringLiteral("before\nafter\n"));
    EXPECT_TRUE(rolledFiles().isEmpty());
    // The log may hold private details, so other users get neither read nor write permission.
    EXPECT_EQ(QFile(currentFile()).permissions() & (QFileDevice::ReadOther | QFileDevice::WriteOther),
              QFileDevice::Permissions());
}

TEST_F(LogTest, AFileLeftFromDaysAgoRollsWithTheFirstLine)
{
    // The age of a reused file comes from the file itself, so this clock
    // starts from the real time.
    m_shared->now = std::chrono::system_clock::now().time_since_epoch().count();
    ASSERT_TRUE(plat::setupLogging(setup()));
    MIV_LOG_INFO(QStringLiteral("old"));
    plat::shutdownLogging();
    // Moves the logger's clock two days past the file's real age, which spares the test from
    // changing the file's times.
    advance(48h);
    ASSERT_TRUE(plat::setupLogging(setup()));
    MIV_LOG_INFO(QStringLiteral("new"));
    ASSERT_EQ(rolledFiles().size(), 1);
    EXPECT_EQ(readFile(folder() + QLatin1Char('/') + rolledFiles().first()), QStringLiteral("old\n"));
    EXPECT_EQ(readFile(currentFile()), QStringLiteral("new\n"));
}

// At start the rolled files beyond the newest thirteen go, newest by the
// time in the name and then by the counter read as a number; only names of
// exactly that form count, so files that merely look like them stay.
TEST_F(LogTest, AStartRemovesTheOldestRolledFilesAndNothingThatOnlyLooksLikeOne)
{
    ASSERT_TRUE(QDir().mkpath(folder()));
    // Sixteen names count as rolled, and thirteen may stay: the twelve from January 2 to 13 and,
    // of the three sharing January 1, the one with counter 10. Compared as text, "_2" would have
    // won over "_10".
    QStringList rolled{QStringLiteral("mivo-2026-01-01_00-00-00.log"), QStringLiteral("mivo-2026-01-01_00-00-00_2.log"),
                       QStringLiteral("mivo-2026-01-01_00-00-00_10.log"),
                       // A match of "$" may end before a last line feed.
                       QStringLiteral("mivo-2025-12-31_00-00-00.log\n")};
    for (int day = 2; day <= 13; ++day)
        rolled << QStringLiteral("mivo-2026-01-%1_00-00-00.log").arg(day, 2, 10, QLatin1Char('0'));
    // Each name departs from the form in one way, among them a counter without digits, a one-digit
    // month, a capital letter, two trailing line feeds and a year in Arabic-Indic digits.
    const QStringList lookingAlike{QStringLiteral("mivo-2026-01-01_00-00-00_.log"),
                                   QStringLiteral("mivo-2026-1-01_00-00-00.log"),
                                   QStringLiteral("mivo-2026-01-01_00-00-00_x1.log"),
                                   QStringLiteral("mivo-2026-01-01_00-00-00.log.gz"),
                                   QStringLiteral("Mivo-2026-01-01_00-00-00.log"),
                                   QStringLiteral("mivo-2026-01-01 00-00-00.log"),
                                   QStringLiteral("mivo-2026-01-01_00-00-00-1.log"),
                                   QStringLiteral("mivo-2026-01-01_00-00-00.log\n\n"),
                                   QStringLiteral("mivo-\u0662\u0660\u0662\u0666-01-01_00-00-00.log"),
                                   QStringLiteral("mivo-2026-01-01_00-00-00_1\n.log")};
    for (const QString& name : rolled + lookingAlike) {
        QFile file(folder() + QLatin1Char('/') + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << name.toStdString();
    }

    ASSERT_TRUE(plat::setupLogging(setup()));

    // Index 2 is the counter-10 file and index 4 onwards are the twelve later days. Indices 0, 1
    // and 3 are the ones removed. The current file, made by the start, is not among the thirteen.
    QStringList expected = rolled.mid(2, 1) + rolled.mid(4) + lookingAlike + QStringList{QStringLiteral("mivo.log")};
    expected.sort();
    QStringList present = QDir(folder()).entryList(QDir::Files | QDir::Hidden);
    present.sort();
    EXPECT_EQ(present, expected);
}

TEST_F(LogTest, AnUnusableFolderLeavesLoggingOnStderr)
{
    // A regular file stands where a parent folder would be needed, so creating the log folder
    // fails whatever rights the test runs with.
    QFile blocker(m_dir.path() + QStringLiteral("/file"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    plat::LogSetup bad = setup();
    bad.folder = blocker.fileName() + QStringLiteral("/logs");
    EXPECT_FALSE(plat::setupLogging(bad));
    // An earlier setup may still be in force, or none at all; what matters is that the refused one
    // was not stored.
    EXPECT_FALSE(plat::currentLogSetup().has_value() && plat::currentLogSetup()->folder == bad.folder);
}

TEST(LogFolderTest, FollowsXdgStateHome)
{
    const QByteArray saved = qgetenv("XDG_STATE_HOME");
    qputenv("XDG_STATE_HOME", "/somewhere/state");
    EXPECT_EQ(plat::defaultLogFolder(), QStringLiteral("/somewhere/state/MIVO/logs"));
    // The XDG specification has relative paths ignored, so this falls back to the home folder just
    // as an unset variable does.
    qputenv("XDG_STATE_HOME", "relative/state");
    EXPECT_EQ(plat::defaultLogFolder(), QDir::homePath() + QStringLiteral("/.local/state/MIVO/logs"));
    qunsetenv("XDG_STATE_HOME");
    EXPECT_EQ(plat::defaultLogFolder(), QDir::homePath() + QStringLiteral("/.local/state/MIVO/logs"));
    qputenv("XDG_STATE_HOME", saved);
}

} // namespace
