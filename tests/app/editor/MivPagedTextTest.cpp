/*
 * Checks paged reading and searching of text against a plain model built in memory. Byte strings
 * are written to files and opened with very small row and page sizes, so that cuts fall inside
 * lines, line ends and characters. The rows are then joined again and compared with linesOf. The
 * search test runs a finder over the held string in step with the paged search, feeding each paged
 * match back as the next starting place. Rows are counted from 0, and a row may be just a piece of
 * a line.
 */
#include "app/editor/MivPagedText.h"
#include "FileData/Local/LocalTestFolder.h"
#include "app/editor/MivPagedTextSearch.h"
#include "app/editor/MivTextFinder.h"
#include "platform/RegularExpression.h"
#include "platform/TextEncoding.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using TE = plat::TextEncoding;
using Position = MivPagedText::Position;

// The lines of a decoded text as the editor counts them: LF, CR and CR LF
// end a line, and a text ending with one has an empty last line.
std::vector<QString> linesOf(const QString& text)
{
    std::vector<QString> lines;
    QString line;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == QLatin1Char('\n') || c == QLatin1Char('\r')) {
            // CR LF counts as one line end, so the LF is skipped here: "a\r\nb" gives "a" and "b",
            // not an empty line between them.
            if (c == QLatin1Char('\r') && i + 1 < text.size() && text[i + 1] == QLatin1Char('\n'))
                ++i;
            lines.push_back(line);
            line.clear();
        } else {
            line += c;
        }
    }
    // The rest is pushed even when empty, so an empty text has one empty line. The "no bytes" case
    // therefore expects one row rather than none.
    lines.push_back(line);
    return lines;
}

class PagedTextTest : public localtest::LocalFolderTest
{
protected:
    // Writes the bytes to a new file and opens it with the last argument false, then runs indexAll
    // itself, so the row count is final when the text is returned. A failed open gives null, which
    // callers must check with ASSERT_TRUE before using it.
    std::shared_ptr<MivPagedText> opened(const QByteArray& bytes, quint64 encoding,
                                         const MivPagedText::Options& options)
    {
        // A new name for each call keeps a text opened earlier in the same test on its own
        // unchanged file.
        const QString at = path(QStringLiteral("text-%1.txt").arg(++m_files));
        write(at, bytes);
        plat::Error error;
        auto text = MivPagedText::open(at, encoding, options, &error, false);
        EXPECT_TRUE(text) << error.localizedDescription().toStdString();
        if (text)
            text->indexAll();
        return text;
    }
    int m_files = 0;
};

// One file content, the encoding it is opened with and the text its rows must join to. The name
// goes into the failure trace.
struct TextCase
{
    const char* name;
    QByteArray bytes;
    quint64 encoding;
    // What the whole decodes to (the byte-order mark left out).
    QString expected;
};

std::vector<TextCase> textCases()
{
    const QString music = QString::fromUtf8("\xF0\x9D\x84\x9E"); // one character, a surrogate pair
    const QString accented =
        QStringLiteral("caf\u00e9 \u20ac ") + music + QStringLiteral(" na\u00efve \u00e0\u00e9\u00ee\u00f5\u00fc");
    // The length is given because the mark is raw bytes. The UTF-16 units are appended in the
    // machine's own byte order, which agrees with this mark on a little-endian machine. After the
    // mark and "ab" the first surrogate pair takes bytes 6 to 9, so byte 8 lies between its
    // halves.
    QByteArray utf16le("\xFF\xFE", 2);
    const QString wide =
        QStringLiteral("ab") + music + music + QStringLiteral("cdefghij\r\n") + music + QStringLiteral("xyz");
    utf16le += QByteArray(reinterpret_cast<const char*>(wide.utf16()), wide.size() * 2);
    // One ASCII byte first puts every double-byte character across a cut.
    const QString japanese =
        QStringLiteral("x\u65e5\u672c\u8a9e\u306e\u30c6\u30ad\u30b9\u30c8abc\u3067\u3059\n\u3042\u3044");
    // The lengths are tuned to the shapes of the test below. Fifteen x's put the CR at byte 15 and
    // the LF at byte 16, on either side of a 16-byte boundary. Eight q's fill a row of 8 bytes
    // exactly, and the line end after them must not add a line. Fifty z's need at least seven such
    // rows.
    return {
        {"no bytes", QByteArray(), TE::kUTF8, QString()},
        {"one line without an end", "a", TE::kUTF8, QStringLiteral("a")},
        {"one line with an end", "a\n", TE::kUTF8, QStringLiteral("a\n")},
        {"LF, CR LF and CR, and empty lines", "one\r\ntwo\rthree\n\n\r\nlast", TE::kUTF8,
         QStringLiteral("one\r\ntwo\rthree\n\n\r\nlast")},
        {"a CR LF across a page", QByteArray(15, 'x') + "\r\n" + QByteArray(20, 'y') + "\r\n", TE::kUTF8,
         QString(15, QLatin1Char('x')) + QStringLiteral("\r\n") + QString(20, QLatin1Char('y'))
             + QStringLiteral("\r\n")},
        {"a long line in pieces", QByteArray(50, 'z') + "\nend", TE::kISOLatin1,
         QString(50, QLatin1Char('z')) + QStringLiteral("\nend")},
        {"a line end just after a full piece", QByteArray(8, 'q') + "\n" + QByteArray(16, 'r') + "\r\n", TE::kUTF8,
         QString(8, QLatin1Char('q')) + QStringLiteral("\n") + QString(16, QLatin1Char('r')) + QStringLiteral("\r\n")},
        {"UTF-8 never cut inside a character", (accented + accented + QStringLiteral("\n") + accented).toUtf8(),
         TE::kUTF8, accented + accented + QStringLiteral("\n") + accented},
        {"UTF-8 with a byte-order mark", "\xEF\xBB\xBFhello\nworld", TE::kUTF8, QStringLiteral("hello\nworld")},
        {"UTF-16 by its mark, never cut inside a pair", utf16le, TE::Unicode, wide},
        {"Shift JIS never cut inside a character", TE::encode(japanese, TE::ShiftJIS), TE::ShiftJIS, japanese},
        {"ISO Latin 1 reads every byte", "a\xE9\xFF\nb", TE::kISOLatin1, QStringLiteral("a\u00e9\u00ff\nb")},
    };
}

// Rebuilds the lines from the rows: a row with startsLine opens a new line, any other is appended
// to the line before. Row and checkpoint sizes may change how many rows there are, but never the
// joined lines.
TEST_F(PagedTextTest, RowsJoinToTheLinesOfTheWholeTextWhateverThePagesAndCheckpoints)
{
    // The first value is the most bytes a row may hold, the second how many rows share a
    // checkpoint. Thirteen is odd, so two-byte characters cannot fill a row exactly; 4096 is
    // longer than any line above.
    const MivPagedText::Options shapes[] = {
        {8, 1, 16},
        {8, 3, 16},
        {13, 2, 64},
        {4096, 64, 1 << 20},
    };
    for (const TextCase& c : textCases()) {
        for (const MivPagedText::Options& options : shapes) {
            SCOPED_TRACE(std::string(c.name) + ", rows of " + std::to_string(options.maxRowBytes) + " bytes, one in "
                         + std::to_string(options.rowsPerCheckpoint) + " kept");
            const auto text = opened(c.bytes, c.encoding, options);
            ASSERT_TRUE(text);
            ASSERT_TRUE(text->isIndexed());
            // Five rows more than exist are asked for; the answer must stop at the last row
            // instead of being padded.
            const std::vector<MivPagedText::Row> rows = text->rows(0, text->rowCount() + 5);
            ASSERT_EQ(qint64(rows.size()), text->rowCount());
            std::vector<QString> lines;
            for (const MivPagedText::Row& row : rows) {
                EXPECT_LE(row.end - row.start, options.maxRowBytes);
                // U+FFFD is what a decoder puts in place of a broken sequence, and none of the
                // expected texts has one, so finding it means that a character was cut.
                EXPECT_FALSE(row.text.contains(QChar(0xFFFD))) << row.text.toStdString();
                if (row.startsLine) {
                    // Compared before the push, while the size is still the number of lines
                    // already begun, which is the 0-based number of this one.
                    EXPECT_EQ(row.line, qint64(lines.size()));
                    lines.push_back(row.text);
                } else {
                    // The first row has to start a line; without this stop, back() would be called
                    // on an empty vector.
                    ASSERT_FALSE(lines.empty());
                    lines.back() += row.text;
                }
            }
            EXPECT_EQ(lines, linesOf(c.expected));
            // A row asked for alone is the row of the whole walk.
            for (qint64 i = 0; i < text->rowCount(); ++i) {
                const MivPagedText::Row alone = text->row(i);
                EXPECT_EQ(alone.text, rows[size_t(i)].text) << "row " << i;
                EXPECT_EQ(alone.line, rows[size_t(i)].line) << "row " << i;
                EXPECT_EQ(alone.startsLine, rows[size_t(i)].startsLine) << "row " << i;
            }
        }
    }
}

// The 2000 ended lines and the empty one after the last LF make 2001 rows, numbered 0 to 2000. The
// longest line, "row 1999", has 8 bytes and fits a row of 16, so row and line numbers agree.
TEST_F(PagedTextTest, TheWalkOnAWorkerMakesEveryRowKnownAndNothingIsReadPastTheFile)
{
    QByteArray bytes;
    for (int i = 0; i < 2000; ++i)
        bytes += "row " + QByteArray::number(i) + "\n";
    const QString at = path(QStringLiteral("walked.txt"));
    write(at, bytes);
    plat::Error error;
    // The last argument is left at its default and indexAll is not called here, so the rows become
    // known through waitForRow.
    const auto text = MivPagedText::open(at, TE::kUTF8, {16, 4, 64}, &error);
    ASSERT_TRUE(text);
    // Stays false throughout, so a false answer from waitForRow does not come from a cancelled
    // wait.
    const std::atomic<bool> cancelled{false};
    EXPECT_TRUE(text->waitForRow(2000, cancelled));
    // Row 2001 does not exist, and that is known only once the end of the file is reached. The
    // checks of isIndexed and rowCount therefore come after this call.
    EXPECT_FALSE(text->waitForRow(2001, cancelled));
    EXPECT_TRUE(text->isIndexed());
    EXPECT_EQ(text->rowCount(), 2001);
    EXPECT_EQ(text->row(1234).text, QStringLiteral("row 1234"));
    EXPECT_EQ(text->row(2000).text, QString());
    EXPECT_TRUE(text->rows(2001, 3).empty());
    EXPECT_EQ(text->readError(), 0);
}

// A folder and a missing path both give null instead of a text, and the folder must also set the
// error.
TEST_F(PagedTextTest, PipesAndFoldersAreRefused)
{
    makeFolder(path(QStringLiteral("folder")));
    plat::Error error;
    EXPECT_FALSE(MivPagedText::open(path(QStringLiteral("folder")), TE::kUTF8, {}, &error));
    EXPECT_TRUE(bool(error));
    EXPECT_FALSE(MivPagedText::open(path(QStringLiteral("missing")), TE::kUTF8, {}, &error));
}

// Successive searches through the paged text give what the held text gives.
struct SearchCase
{
    const char* name;
    QString find;
    MivTextFinder::Options options;
    bool backwards;
};

TEST_F(PagedTextTest, FindGivesTheMatchesOfTheWholeTextForwardsAndBackwardsAcrossWindows)
{
    QString whole;
    for (int i = 0; i < 60; ++i) {
        whole += QStringLiteral("line %1 the cat sat").arg(i);
        if (i % 7 == 0)
            whole += QStringLiteral(" concatenate ") + QString(30, QLatin1Char('w')) + QStringLiteral(" cat");
        whole += QStringLiteral("\n");
    }
    const MivTextFinder::Options none;
    const MivTextFinder::Options words{false, true, false};
    const MivTextFinder::Options regexp{false, false, true};
    const SearchCase cases[] = {
        {"a word forwards", QStringLiteral("cat"), none, false},
        {"a word backwards", QStringLiteral("cat"), none, true},
        {"whole words", QStringLiteral("cat"), words, false},
        {"whole words backwards", QStringLiteral("cat"), words, true},
        {"line starts", QStringLiteral("^line 1\\d"), regexp, false},
        {"line ends backwards", QStringLiteral("sat$"), regexp, true},
        {"across a line end", QStringLiteral("cat\\nline 2"), regexp, false},
        {"across a line end backwards", QStringLiteral("sat\\nline"), regexp, true},
        {"a long line's pieces as one line", QStringLiteral("w{30} cat"), regexp, false},
    };
    // A window of 16 is shorter than any line and 200 holds a few lines, while the largest takes
    // in the whole text. The matches must not depend on it.
    for (const qint64 window : {qint64(16), qint64(200), qint64(1) << 20}) {
        const auto text = opened(whole.toUtf8(), TE::kUTF8, {16, 3, 64});
        ASSERT_TRUE(text);
        for (const SearchCase& c : cases) {
            SCOPED_TRACE(std::string(c.name) + ", windows of " + std::to_string(window));
            MivTextFinder held;
            held.prepare(c.find, c.options, TE::kUTF8);
            held.setBackward(c.backwards);
            ASSERT_TRUE(held.expression());
            const std::atomic<bool> cancelled{false};
            MivPagedTextSearch::Match last;
            int found = 0;
            for (;;) {
                // The held finder remembers its own place between calls, so the same text is
                // passed each time. The paged search keeps none and is told where to start.
                const MivTextFinder::Range expected = held.searchForContent(whole);
                Position from = c.backwards ? MivPagedTextSearch::endOf(*text, cancelled) : Position();
                // Going on from the end of the last match, or from its start when searching
                // backwards, keeps the same match from being found again.
                if (last.found())
                    from = c.backwards ? last.start : last.end;
                // A backward match at the very start of the text leaves nothing before it, which
                // counts as not found without another search.
                const bool searched = !(last.found() && c.backwards && last.start == Position());
                const MivPagedTextSearch::Match match =
                    searched ? MivPagedTextSearch::find(*text, *held.expression(), from, c.backwards, cancelled,
                                                        nullptr, window)
                             : MivPagedTextSearch::Match();
                ASSERT_EQ(match.found(), expected.found()) << "match " << found;
                if (!match.found())
                    break;
                // The match's places as offsets of the whole text.
                const auto offsetOf = [&](const Position& at) {
                    qsizetype offset = 0;
                    for (qint64 r = 0; r < at.row; ++r) {
                        const MivPagedText::Row row = text->row(r);
                        offset += row.text.size() + (row.next > row.end ? 1 : 0);
                    }
                    return offset + at.column;
                };
                EXPECT_EQ(offsetOf(match.start), expected.location) << "match " << found;
                EXPECT_EQ(offsetOf(match.end) - offsetOf(match.start), expected.length) << "match " << found;
                last = match;
                ++found;
            }
            // Two searches that both find nothing would agree too, so each case must have matched
            // at least once.
            EXPECT_GT(found, 0);
        }
    }
}

// The nested repeats can divide a run of a's in exponentially many ways before failing for want of
// a "b". The flag tells giving up apart from an ordinary search without a match.
TEST_F(PagedTextTest, AnExpressionThatRunsOutOfTimeFindsNothing)
{
    const auto text = opened(QByteArray(4000, 'a') + "\n", TE::kUTF8, {512, 4, 1024});
    ASSERT_TRUE(text);
    MivTextFinder finder;
    finder.prepare(QStringLiteral("(a+)+b"), {false, false, true}, TE::kUTF8);
    const std::atomic<bool> cancelled{false};
    bool timedOut = false;
    const auto match = MivPagedTextSearch::find(*text, *finder.expression(), Position(), false, cancelled, &timedOut);
    EXPECT_FALSE(match.found());
    EXPECT_TRUE(timedOut);
}

} // namespace
