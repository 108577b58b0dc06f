#include "FileData/NetFileData/FtpListParser.h"
#include "FileData/NetFileData/FtpListReader.h"
#include "FileData/NetFileData/FtpMlsdFacts.h"
#include "FileData/NetFileData/FtpMlsdReader.h"
#include "platform/DateFormat.h"
#include "support/TestPaths.h"

#include <QFile>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace {

QString listingPath(const char* name)
{
    return mivtest::testSourcePath(QStringLiteral("FileData/NetFileData/ftp-listings/") + QLatin1String(name));
}

QByteArray listingFile(const char* name)
{
    QFile file(listingPath(name));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
    return file.readAll();
}

// The moment the real listings were captured; dates with a time of day
// are placed relative to it.
QDateTime captureNow() { return QDateTime(QDate(2026, 12, 12), QTime(9, 0), QTimeZone::utc()); }

// One entry as a line: kind, name, size, date, link, owner:group, mode.
std::string describe(const FtpListEntry& entry)
{
    const char kind = entry.type == FtpListEntry::kFolder ? 'd' : entry.type == FtpListEntry::kLink ? 'l' : '-';
    QString text = QStringLiteral(" %1 %2").arg(entry.size).arg(entry.modDate.toString(QStringLiteral("yyyy-MM-dd HH:mm")));
    if (!entry.link.isEmpty())
        text += QStringLiteral(" -> ") + QString::fromLatin1(entry.link);
    if (!entry.owner.isEmpty() || !entry.group.isEmpty())
        text += QStringLiteral(" %1:%2").arg(QString::fromLatin1(entry.owner), QString::fromLatin1(entry.group));
    if (entry.mode)
        text += QStringLiteral(" %1").arg(*entry.mode, 4, 8, QLatin1Char('0'));
    // The name's bytes as they are.
    return std::string(1, kind) + ' ' + entry.name.toStdString() + text.toStdString();
}

struct ParseResult
{
    std::vector<std::string> entries;
    int refused = 0;
};

ParseResult parseAll(const QByteArray& bytes)
{
    const FtpListParser parser(captureNow());
    ParseResult result;
    qsizetype offset = 0;
    for (;;) {
        const FtpListParser::Step step = parser.parse(bytes, offset);
        if (step.consumed < 1)
            break;
        EXPECT_LE(offset + step.consumed, bytes.size()) << "a step never reads past the end";
        if (step.entry)
            result.entries.push_back(describe(*step.entry));
        if (step.refused)
            ++result.refused;
        EXPECT_FALSE(step.entry && step.refused);
        offset += step.consumed;
    }
    EXPECT_EQ(offset, bytes.size()) << "every byte is consumed";
    return result;
}

TEST(FtpListParserTest, ListingFilesGiveTheirEntries)
{
    struct Case
    {
        const char* file;
        std::vector<std::string> entries;
        int refused;
    };
    const Case cases[] = {
        {"pyftpdlib-list-a.txt",
         {"- .hidden 2 2026-12-12 08:19 root:root 0644", "d docs 4096 2026-12-12 08:19 root:root 0755",
          "l linkdir 4 2026-12-12 08:19 -> docs root:root 0777",
          "l linkfile 10 2026-12-12 08:19 -> readme.txt root:root 0777",
          "d my folder 4096 2026-12-12 08:19 root:root 0755",
          "- name with  blanks.bin 12345 2026-12-12 08:19 root:root 0644",
          "- readme.txt 6 2020-03-04 00:00 root:root 0644"},
         0},
        // vsftpd's "LIST -a" answers "." and "..": consumed, refused.
        {"vsftpd-list-a.txt",
         {"- .hidden 2 2026-12-12 08:19 0:0 0644", "d docs 4096 2026-12-12 08:19 0:0 0755",
          "l linkdir 4 2026-12-12 08:19 -> docs 0:0 0777", "l linkfile 10 2026-12-12 08:19 -> readme.txt 0:0 0777",
          "d my folder 4096 2026-12-12 08:19 0:0 0755", "- name with  blanks.bin 12345 2026-12-12 08:19 0:0 0644",
          "- readme.txt 6 2020-03-04 00:00 0:0 0644"},
         2},
        {"dos-iis.txt",
         {"d Folder Name 0 2020-01-15 10:30", "- report 1999.txt 12345 1999-12-31 23:59", "- leap.dat 0 2024-02-29 00:00",
          "- twentyfour.bin 4096 2021-07-04 14:05"},
         2},
        {"unix-variants.txt",
         {"- nogroup.txt 1234 2019-01-02 00:00 owner: 0644", "- nolinks.txt 77 2019-03-03 00:00 owner:group 0644",
          // A device shows major and minor where the size would be.
          "- null 0 2026-11-30 23:59 root:root 0666", "- sda 0 2021-06-01 00:00 root:disk 0660",
          "- setid 10 2026-07-15 10:00 root:staff 7755", "- setid-noexec 10 2026-06-13 12:00 root:staff 7644",
          "d acl-folder 0 2024-02-29 00:00 a:b 0777",
          // Exactly six months ahead is still this side of the limit.
          "l rel 7 2027-06-12 09:00 -> ../up/x a:b 0777", "- no-target 7 2027-01-01 00:00 a:b 0777",
          "-  leading blank 5 2000-01-01 00:00 a:b 0644", "- Mar 3 2003 date in name 5 2002-02-02 00:00 jan:1 0644",
          "- max-size 9223372036854775807 2000-01-01 00:00 a:b 0644",
          "- last-line-without-end 5 2000-01-01 00:00 a:b 0644"},
         0},
        {"hostile.txt", {"- caf\xe9 5 2000-01-01 00:00 a:b 0644", "- ctl\x1bname 5 2000-01-01 00:00 a:b 0644",
                         "- sane 5 2000-01-01 00:00 a:b 0644"},
         20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const ParseResult result = parseAll(listingFile(c.file));
        EXPECT_EQ(result.entries, c.entries);
        EXPECT_EQ(result.refused, c.refused);
    }
}

TEST(FtpListParserTest, StepsAtTheEdgesOfTheBuffer)
{
    const FtpListParser parser(captureNow());
    const QByteArray line = "-rw-r--r-- 1 a b 5 Jan 1 2000 x\r\n";
    EXPECT_EQ(parser.parse(QByteArray(), 0).consumed, 0);
    EXPECT_EQ(parser.parse(line, line.size()).consumed, 0);
    EXPECT_EQ(parser.parse(line, line.size() + 5).consumed, 0);
    EXPECT_EQ(parser.parse(line, -1).consumed, 0);
    // Lone line ends and a line cut in the middle each take a step.
    const QByteArray breaks = "\n\r\n\r-rw-r";
    const FtpListParser::Step first = parser.parse(breaks, 0);
    EXPECT_EQ(first.consumed, 1);
    EXPECT_FALSE(first.entry);
    EXPECT_EQ(parser.parse(breaks, 1).consumed, 2);
    const FtpListParser::Step last = parser.parse(breaks, 3);
    EXPECT_EQ(last.consumed, 6);
    EXPECT_FALSE(last.entry);
    // A megabyte line without an end is one refused step.
    const QByteArray huge = "-rw-r--r-- 1 a b 5 Jan 1 2000 " + QByteArray(1024 * 1024, 'n');
    const FtpListParser::Step big = parser.parse(huge, 0);
    EXPECT_EQ(big.consumed, huge.size());
    EXPECT_FALSE(big.entry);
    EXPECT_TRUE(big.refused);
}

TEST(FtpListParserTest, TimeOfDayTakesTheYearAtMostSixMonthsAhead)
{
    struct Case
    {
        QDateTime now;
        const char* date;
        int year;
    };
    const QTimeZone utc = QTimeZone::utc();
    const Case cases[] = {
        {QDateTime(QDate(2027, 1, 3), QTime(10, 0), utc), "Dec 30 12:00", 2026},
        {QDateTime(QDate(2026, 12, 30), QTime(10, 0), utc), "Jan 02 12:00", 2027},
        {QDateTime(QDate(2026, 3, 1), QTime(0, 0), utc), "Sep 01 00:00", 2026},
        // The same text read a year later is a year later.
        {QDateTime(QDate(2027, 3, 1), QTime(0, 0), utc), "Sep 01 00:00", 2027},
        {QDateTime(QDate(2026, 3, 1), QTime(0, 0), utc), "Sep 01 00:01", 2025},
        // A leap day goes back to the last year that has one.
        {QDateTime(QDate(2025, 1, 10), QTime(0, 0), utc), "Feb 29 08:00", 2024},
    };
    for (const Case& c : cases) {
        const FtpListParser parser(c.now);
        const QByteArray line = QByteArray("-rw-r--r-- 1 a b 5 ") + c.date + " x";
        const FtpListParser::Step step = parser.parse(line, 0);
        ASSERT_TRUE(step.entry) << c.date;
        EXPECT_EQ(step.entry->modDate.date().year(), c.year) << c.date;
    }
}

TEST(FtpListParserTest, MonthsInAnyCaseAndTimesOfDayOfOneOrTwoDigits)
{
    struct Case
    {
        const char* date;
        // "MM-dd HH:mm" as read; empty when the line gives no entry.
        const char* read;
    };
    const Case cases[] = {
        {"Jan 2 2000", "01-02 00:00"},
        {"JAN 2 2000", "01-02 00:00"},
        {"jAn 2 2000", "01-02 00:00"},
        {"may 2 2000", "05-02 00:00"},
        {"SEP 2 2000", "09-02 00:00"},
        {"Dec 2 2000", "12-02 00:00"},
        {"Janu 2 2000", ""},
        {"Ja 2 2000", ""},
        {"J@n 2 2000", ""},
        {"j\xc1n 2 2000", ""},
        {"Mar 3 9:05", "03-03 09:05"},
        {"Mar 3 09:05", "03-03 09:05"},
        {"Mar 3 23:59", "03-03 23:59"},
        {"Mar 3 24:00", ""},
        {"Mar 3 9:60", ""},
        {"Mar 3 9:5", ""},
        {"Mar 3 9:055", ""},
        {"Mar 3 109:05", ""},
        {"Mar 3 :05", ""},
        {"Mar 3 1:2:3", ""},
        {"Mar 3 a9:05", ""},
        {"Mar 3 9:0x", ""},
    };
    const FtpListParser parser(captureNow());
    for (const Case& c : cases) {
        const QByteArray line = QByteArray("-rw-r--r-- 1 a b 5 ") + c.date + " x\r\n";
        const FtpListParser::Step step = parser.parse(line, 0);
        EXPECT_EQ(step.entry ? step.entry->modDate.toString(QStringLiteral("MM-dd HH:mm")).toStdString() : "", c.read)
            << c.date;
        EXPECT_EQ(step.refused, !step.entry) << c.date;
    }
}

// Owners and groups repeat down a listing: each entry still has its own
// line's, whichever line came before and whichever parser read it.
TEST(FtpListParserTest, OwnersAndGroupsAreEachLinesOwn)
{
    const FtpListParser first(captureNow());
    const FtpListParser second(captureNow());
    const QByteArray lines[] = {
        "-rw-r--r-- 1 ftp ftp 5 Jan 1 2000 a\r\n",   "-rw-r--r-- 1 ftp ftp 5 Jan 1 2000 b\r\n",
        "-rw-r--r-- 1 ftp users 5 Jan 1 2000 c\r\n", "-rw-r--r-- 1 root ftp 5 Jan 1 2000 d\r\n",
        "-rw-r--r-- 1 root 5 Jan 1 2000 e\r\n",      "-rw-r--r-- 1 ftp ftp 5 Jan 1 2000 f\r\n",
        "-rw-r--r-- 1 ftpx ftp 5 Jan 1 2000 g\r\n",
    };
    const char* const expected[] = {"ftp:ftp", "ftp:ftp", "ftp:users", "root:ftp", "root:", "ftp:ftp", "ftpx:ftp"};
    std::vector<FtpListEntry> entries;
    for (size_t i = 0; i < std::size(lines); ++i) {
        const FtpListParser::Step step = (i % 2 ? second : first).parse(lines[i], 0);
        ASSERT_TRUE(step.entry) << i;
        entries.push_back(*step.entry);
    }
    for (size_t i = 0; i < entries.size(); ++i)
        EXPECT_EQ(entries[i].owner + ':' + entries[i].group, expected[i]) << i;
}

TEST(FtpListParserTest, MlsdFactsByName)
{
    const FtpFactsTable pyftpdlib = parseMlsdFacts(listingFile("pyftpdlib-mlsd.txt"));
    EXPECT_EQ(pyftpdlib.size(), 7);
    EXPECT_EQ(pyftpdlib.value("readme.txt").modify, QDateTime(QDate(2020, 3, 4), QTime(5, 6, 7), Qt::UTC));
    EXPECT_TRUE(pyftpdlib.contains("name with  blanks.bin"));
    EXPECT_TRUE(pyftpdlib.contains(".hidden"));

    const FtpFactsTable own = parseMlsdFacts(listingFile("mlsd-own.txt"));
    struct Case
    {
        QByteArray name;
        QString modify, create;
    };
    const Case kept[] = {
        {"name with space", QStringLiteral("20240102030405"), QString()},
        // The strict date reader refuses it: no date.
        {"fraction", QStringLiteral("20240102030405.123"), QString()},
        // A name with ";" stays whole; "Modify" and "Create" are read too.
        {"upper;case", QStringLiteral("20230102030405"), QStringLiteral("20220102030405")},
        {"short-date", QStringLiteral("2024010203"), QString()},
        {"month-13", QStringLiteral("20241302030405"), QString()},
        // Only the first blank separates: a second one belongs to the name.
        {" leading", QStringLiteral("20240102030405"), QString()},
        // No facts and no blank: the whole line is the name.
        {"no-space-line", QString(), QString()},
        {"caf\xC3\xA9", QStringLiteral("20210102030405"), QString()},
    };
    for (const Case& c : kept) {
        ASSERT_TRUE(own.contains(c.name)) << c.name.constData();
        EXPECT_EQ(own.value(c.name).modify, mlsdFactTime(c.modify)) << c.name.constData();
        EXPECT_EQ(own.value(c.name).create, mlsdFactTime(c.create)) << c.name.constData();
    }
    // "..", "a/b" are refused.
    EXPECT_EQ(own.size(), qsizetype(std::size(kept)));
}

TEST(FtpListParserTest, MlsdFactNamesValuesAndEntryNames)
{
    struct Case
    {
        const char* line;
        QByteArray name; // null: no entry
        QString modify, create;
    };
    const Case cases[] = {
        // The lower-case spelling wins over the capitalised one, in either order.
        {"Modify=20200101000000;modify=20210101000000; a", "a", QStringLiteral("20210101000000"), QString()},
        {"modify=20210101000000;Modify=20200101000000; a", "a", QStringLiteral("20210101000000"), QString()},
        {"Create=20200101000000;create=20190101000000; a", "a", QString(), QStringLiteral("20190101000000")},
        // Other spellings are other facts.
        {"MODIFY=20200101000000;CREATE=20200101000000; a", "a", QString(), QString()},
        {"modified=20200101000000;creates=1; a", "a", QString(), QString()},
        // The value ends at a second "=", and is lower-cased.
        {"modify=20200101000000=junk; a", "a", QStringLiteral("20200101000000"), QString()},
        {"modify=2020010100000X; a", "a", QStringLiteral("2020010100000x"), QString()},
        // An empty lower-case value still hides the capitalised one.
        {"modify=;Modify=20200101000000; a", "a", QString(), QString()},
        // No facts: the name follows the leading blank.
        {" only name", "only name", QString(), QString()},
        // Facts without the blank: the piece after the last ";", trimmed.
        {"type=file;modify=20200101000000;name", "name", QStringLiteral("20200101000000"), QString()},
        {"type=file;modify=20200101000000;\tname\t", "name", QStringLiteral("20200101000000"), QString()},
        // Blanks after the separating one, and ";" in the name, are the name's.
        {"modify=20200101000000;  two; parts ", " two; parts ", QStringLiteral("20200101000000"), QString()},
        // Names are bytes: UTF-8 or not, kept as sent; values are read as
        // Latin-1 before they are lower-cased.
        {"modify=20200101000000; caf\xc3\xa9", "caf\xc3\xa9", QStringLiteral("20200101000000"), QString()},
        {"modify=20200101000000; caf\xe9", "caf\xe9", QStringLiteral("20200101000000"), QString()},
        {"modify=2020010100000\xc9; a", "a", QString::fromLatin1("2020010100000\xe9"), QString()},
        // No name, or one a listing refuses.
        {"type=file;modify=20200101000000; ", QByteArray(), QString(), QString()},
        {"type=file;modify=20200101000000;", QByteArray(), QString(), QString()},
        {"type=dir; .", QByteArray(), QString(), QString()},
        {"type=file; ../up", QByteArray(), QString(), QString()},
    };
    for (const Case& c : cases) {
        const FtpFactsTable table = parseMlsdFacts(QByteArray(c.line) + "\r\n");
        if (c.name.isNull()) {
            EXPECT_TRUE(table.isEmpty()) << c.line;
            continue;
        }
        ASSERT_EQ(table.size(), 1) << c.line;
        ASSERT_TRUE(table.contains(c.name)) << c.line << " -> " << table.names().constFirst().constData();
        EXPECT_EQ(table.value(c.name).modify, mlsdFactTime(c.modify)) << c.line;
        EXPECT_EQ(table.value(c.name).create, mlsdFactTime(c.create)) << c.line;
    }

    // A later line of the same name replaces the earlier one; a line without
    // a line end still counts.
    const FtpFactsTable twice = parseMlsdFacts("modify=20200101000000; a\nmodify=20210101000000; a");
    EXPECT_EQ(twice.value("a").modify, QDateTime(QDate(2021, 1, 1), QTime(0, 0), Qt::UTC));
}

// A reply read as the connection hands it over, in pieces of any size, gives
// the table it gives read at once: lines and their "\r\n" split between
// pieces, a line of the longest length read and one a byte longer (skipped
// however it arrives), and a last line without its line end.
TEST(FtpListParserTest, MlsdRepliesReadInPiecesAsWhole)
{
    const auto utc = [](int year) { return QDateTime(QDate(year, 1, 1), QTime(0, 0), Qt::UTC); };
    const QByteArray longestFacts = "modify=20210101000000; ";
    const QByteArray longestName(FtpListParser::kMaxLineLength - longestFacts.size(), 'n');
    const QByteArray tooLong = "modify=20230101000000; " + QByteArray(FtpListParser::kMaxLineLength, 'x');
    const QByteArray reply = "modify=20200101000000;type=file; a\r\n" + longestFacts + longestName + "\r\n" + tooLong
                             + "\r\ncreate=20190101000000; b\n\nmodify=20220101000000; c";
    for (const qsizetype pieceSize : {qsizetype(1), qsizetype(2), qsizetype(3), qsizetype(7), qsizetype(4096),
                                      FtpListParser::kMaxLineLength + 1, reply.size()}) {
        FtpMlsdReader reader;
        for (qsizetype at = 0; at < reply.size(); at += pieceSize)
            reader.add(QByteArrayView(reply).sliced(at, std::min(pieceSize, reply.size() - at)));
        const FtpFactsTable table = reader.finish();
        EXPECT_EQ(table.size(), 4) << pieceSize;
        EXPECT_EQ(table.value("a").modify, utc(2020)) << pieceSize;
        EXPECT_EQ(table.value(longestName).modify, utc(2021)) << pieceSize;
        EXPECT_EQ(table.value("b").create, utc(2019)) << pieceSize;
        EXPECT_FALSE(table.value("b").modify.isValid()) << pieceSize;
        EXPECT_EQ(table.value("c").modify, utc(2022)) << pieceSize;

        // A reader that has finished starts over: a request asked again
        // reads its new reply alone.
        reader.add("modify=20240101000000; again\n");
        const FtpFactsTable again = reader.finish();
        EXPECT_EQ(again.size(), 1) << pieceSize;
        EXPECT_EQ(again.value("again").modify, utc(2024)) << pieceSize;
    }
}

// What a reader hands its sink, one string a line: the line's bytes, then
// what the parser read of it.
struct ReadLines
{
    std::vector<std::string> lines;

    FtpListReader::Sink sink()
    {
        return [this](QByteArrayView line, FtpListParser::Step& step) {
            std::string text = line.toByteArray().toStdString() + " => ";
            text += step.entry ? describe(*step.entry) : step.refused ? "refused" : "nothing";
            lines.push_back(text);
        };
    }
};

std::vector<std::string> readInPieces(const QByteArray& reply, qsizetype pieceSize, QByteArray* held,
                                      const QByteArray& marker = QByteArray())
{
    const FtpListParser parser(captureNow());
    ReadLines read;
    FtpListReader reader(parser, read.sink(), marker);
    for (qsizetype at = 0; at < reply.size(); at += pieceSize)
        reader.add(QByteArrayView(reply).sliced(at, std::min(pieceSize, reply.size() - at)));
    *held = reader.finish();
    return read.lines;
}

TEST(FtpListParserTest, ListRepliesReadInPiecesAsWhole)
{
    const QByteArray longestStart = "-rw-r--r--    1 ftp      ftp             7 Mar 01  2020 ";
    const QByteArray longest =
        longestStart + QByteArray(FtpListParser::kMaxLineLength - longestStart.size() - 2, 'n') + "\r\n";
    const QByteArray tooLong = longestStart + QByteArray(FtpListParser::kMaxLineLength, 'x') + "\n";
    const QByteArray reply = listingFile("vsftpd-list-a.txt") + listingFile("hostile.txt") + listingFile("dos-iis.txt")
                             + "\n\r\n" + longest + tooLong
                             + "-rw-r--r--    1 ftp      ftp             9 Mar 01  2020 last without its end";
    // The whole reply, read as one piece, is what the parser reads of it.
    QByteArray held;
    const std::vector<std::string> whole = readInPieces(reply, reply.size(), &held);
    EXPECT_TRUE(held.isEmpty());
    const FtpListParser parser(captureNow());
    std::vector<std::string> parsed;
    for (qsizetype offset = 0;;) {
        FtpListParser::Step step = parser.parse(reply, offset);
        if (step.consumed < 1)
            break;
        ReadLines one;
        one.sink()(QByteArrayView(reply).sliced(offset, step.consumed), step);
        parsed.push_back(one.lines.front());
        offset += step.consumed;
    }
    ASSERT_EQ(whole, parsed);
    ASSERT_GT(whole.size(), 20u);
    EXPECT_NE(whole.back().find("last without its end"), std::string::npos);
    EXPECT_NE(whole[whole.size() - 3].find(" => - nnn"), std::string::npos) << "the longest line is read";
    EXPECT_NE(whole[whole.size() - 2].find(" => refused"), std::string::npos) << "a longer one is refused";

    // Pieces of any size: a "\r\n" split between them, a line longer than a piece.
    for (const qsizetype pieceSize :
         {qsizetype(1), qsizetype(2), qsizetype(3), qsizetype(7), qsizetype(4096), FtpListParser::kMaxLineLength + 1}) {
        EXPECT_EQ(readInPieces(reply, pieceSize, &held), whole) << pieceSize;
        EXPECT_TRUE(held.isEmpty()) << pieceSize;
    }
}

TEST(FtpListParserTest, AListReaderHoldsBackFromTheLineWithItsMarker)
{
    const QByteArray before = "-rw-r--r--    1 ftp      ftp             1 Mar 01  2020 a\r\n"
                              "drwxr-xr-x    2 ftp      ftp          4096 Mar 01  2020 b\r\n";
    const QByteArray marked = "-rw-r--r--    1 ftp      ftp             2 Mar 01  2020 .mark-1\r\n";
    const QByteArray after = "-rw-r--r--    1 ftp      ftp             3 Mar 01  2020 c\r\n"
                             "-rw-r--r--    1 ftp      ftp             4 Mar 01  2020 .mark-2";
    QByteArray held;
    const std::vector<std::string> expected = readInPieces(before, before.size(), &held);
    ASSERT_EQ(expected.size(), 2u);
    for (const qsizetype pieceSize : {qsizetype(1), qsizetype(5), qsizetype(64), qsizetype(4096)}) {
        // Lines before the marker are read; the rest, marker line first,
        // comes back whole and unread, however the pieces fell.
        EXPECT_EQ(readInPieces(before + marked + after, pieceSize, &held, ".mark-"), expected) << pieceSize;
        EXPECT_EQ(held, marked + after) << pieceSize;
        // A marker in the last line, which has no line end.
        EXPECT_EQ(readInPieces(before + after.sliced(after.indexOf('\n') + 1), pieceSize, &held, ".mark-"), expected)
            << pieceSize;
        EXPECT_EQ(held, after.sliced(after.indexOf('\n') + 1)) << pieceSize;
    }
    // Without a marker everything is read; a held rest is read whole,
    // marker and all, and a cleared reader starts over.
    const FtpListParser parser(captureNow());
    ReadLines read;
    FtpListReader reader(parser, read.sink(), ".mark-");
    reader.add(QByteArrayView(marked + after).first(20));
    reader.clear();
    reader.add(before);
    EXPECT_TRUE(reader.finish().isEmpty());
    reader.readWhole(marked + after);
    ASSERT_EQ(read.lines.size(), 5u);
    EXPECT_NE(read.lines[2].find(" => - .mark-1 2"), std::string::npos) << read.lines[2];
    EXPECT_NE(read.lines[4].find(" => - .mark-2 4"), std::string::npos) << read.lines[4];
}

// A reply of a large folder: every name finds its own facts through the
// table's growth, names that are one another's start or differ in one byte
// stay apart, a name given again takes its later facts once, and names the
// reply lacks find nothing.
TEST(FtpListParserTest, MlsdFactsOfALargeFolderEachFoundByItsName)
{
    constexpr int kNames = 20000;
    const auto name = [](int i) { return "f" + QByteArray::number(i); };
    const auto time = [](int i) { return QDateTime::fromSecsSinceEpoch(qint64(i) * 60, Qt::UTC); };
    const auto fact = [](const QDateTime& date) { return date.toString(u"yyyyMMddHHmmss").toLatin1(); };
    QByteArray reply;
    for (int i = 0; i < kNames; ++i)
        reply += "type=file;modify=" + fact(time(i)) + "; " + name(i) + "\r\n";
    // Given again with another time, and with bytes that are not UTF-8.
    reply += "type=file;modify=" + fact(time(kNames + 7)) + "; f7\r\n";
    reply += "type=file;create=" + fact(time(3)) + "; caf\xe9\r\n";
    // A later line's creation time comes and goes with it.
    reply += "type=file;modify=" + fact(time(9)) + ";create=" + fact(time(5)) + "; f9\r\n";
    reply += "type=file;create=" + fact(time(6)) + "; f11\r\n";
    reply += "type=file;modify=" + fact(time(kNames + 11)) + "; f11\r\n";

    // Room made beforehand, as a folder's LIST gives it, changes no answer,
    // whether the reply holds more entries and bytes than that or fewer.
    struct Room
    {
        qsizetype entries, nameBytes;
    };
    constexpr qsizetype kNameBytes = 5 * kNames;
    for (const Room room : {Room{0, 0}, Room{100, 300}, Room{kNames + 1, kNameBytes}, Room{kNames, 0},
                            Room{3 * kNames, 3 * kNameBytes}}) {
        SCOPED_TRACE(testing::Message() << "room for " << room.entries << " entries, " << room.nameBytes << " bytes");
        FtpMlsdReader reader;
        reader.reserve(room.entries, room.nameBytes);
        reader.add(reply);
        const FtpFactsTable table = room.entries == 0 ? parseMlsdFacts(reply) : reader.finish();
        EXPECT_EQ(table.size(), kNames + 1);
        for (int i = 0; i < kNames; ++i) {
            const std::optional<FtpFacts> facts = table.find(name(i));
            ASSERT_TRUE(facts) << i;
            EXPECT_EQ(facts->modify, i == 7 || i == 11 ? time(kNames + i) : time(i)) << i;
            EXPECT_EQ(facts->create, i == 9 ? time(5) : QDateTime()) << i;
        }
        EXPECT_EQ(table.value("caf\xe9").create, time(3));
        for (const QByteArray& missing :
             {QByteArray("f"), QByteArray("f" + QByteArray::number(kNames)), QByteArray("f01"), QByteArray("F1"),
              QByteArray("caf\xc3\xa9"), QByteArray("f1 ")}) {
            EXPECT_FALSE(table.contains(missing)) << missing.constData();
            EXPECT_FALSE(table.value(missing).modify.isValid()) << missing.constData();
        }
        const QByteArrayList names = table.names();
        ASSERT_EQ(names.size(), kNames + 1);
        EXPECT_EQ(names.constFirst(), "f0");
        EXPECT_EQ(names.constLast(), "caf\xe9");
    }
}

} // namespace

// MLSD times are read without the date library where they are plain
// digits: whatever the value, the answer is the strict date reader's.
TEST(FtpListParserTest, MlsdTimesReadAsTheStrictDateReaderReadsThem)
{
    const plat::DateFormat strict(QStringLiteral("yyyyMMddHHmmss"), QStringLiteral("UTC"),
                                  QStringLiteral("en_US_POSIX"));
    std::vector<QString> values = {
        QStringLiteral("20240102030405"), QStringLiteral("19700101000000"), QStringLiteral("99991231235959"),
        QStringLiteral("00010101000000"), QStringLiteral("00000101000000"), QStringLiteral("15821010120000"),
        QStringLiteral("20240229000000"), QStringLiteral("20230229000000"), QStringLiteral("21000229000000"),
        QStringLiteral("20241302030405"), QStringLiteral("20240002030405"), QStringLiteral("20240100030405"),
        QStringLiteral("20240132030405"), QStringLiteral("20240431000000"), QStringLiteral("20240102240000"),
        QStringLiteral("20240102236000"), QStringLiteral("20240102235960"), QStringLiteral("20240102235999"),
        // Fractions, short and long values, signs, blanks, letters, other digits.
        QStringLiteral("20240102030405.123"), QStringLiteral("2024010203040"), QStringLiteral("202401020304056"),
        QStringLiteral("2024010203"), QStringLiteral("+2024010203040"), QStringLiteral("-2024010203040"),
        QStringLiteral(" 20240102030405"), QStringLiteral("20240102030405 "), QStringLiteral("2024010203040x"),
        QStringLiteral("2024-1-2030405"), QString::fromUtf8("٢٠٢٤٠١٠٢٠٣٠٤٠٥"),
        QString::fromUtf8("２０２４０１０２０３０４０５"), QStringLiteral("1234567890123456789012345678901234567"),
        QString(), QStringLiteral("")};
    // Digits at random, most of them no date, and real moments at random.
    std::mt19937 random(20261216);
    for (int i = 0; i < 2000; ++i) {
        QString digits;
        for (int d = 0; d < 14; ++d)
            digits += QLatin1Char(char('0' + random() % 10));
        values.push_back(digits);
        const QDateTime moment = QDateTime::fromSecsSinceEpoch(qint64(random() % 8000000000LL) - 2000000000LL, Qt::UTC);
        values.push_back(moment.toString(QStringLiteral("yyyyMMddHHmmss")));
    }
    for (const QString& value : values) {
        const QDateTime expected = strict.parse(value);
        const QDateTime read = mlsdFactTime(value);
        ASSERT_EQ(read.isValid(), expected.isValid()) << value.toStdString();
        if (expected.isValid()) {
            EXPECT_EQ(read, expected) << value.toStdString();
            EXPECT_EQ(read.toMSecsSinceEpoch(), expected.toMSecsSinceEpoch()) << value.toStdString();
        }
        // The same value as a reply's bytes, which are read lower-cased.
        const QByteArray bytes = value.toLatin1();
        if (QString::fromLatin1(bytes) != value)
            continue;
        const QDateTime lowered = strict.parse(value.toLower());
        const QDateTime fromBytes = mlsdFactTime(QByteArrayView(bytes));
        ASSERT_EQ(fromBytes.isValid(), lowered.isValid()) << value.toStdString();
        if (lowered.isValid()) {
            EXPECT_EQ(fromBytes.toMSecsSinceEpoch(), lowered.toMSecsSinceEpoch()) << value.toStdString();
        }
    }
}
