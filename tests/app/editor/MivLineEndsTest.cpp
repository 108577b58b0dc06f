#include "app/editor/MivLineEnds.h"

#include <gtest/gtest.h>

namespace {

QString lf(QString text)
{
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

// Unedited, every text comes back as it was read, and the view gets LF only.
TEST(MivLineEnds, AnUneditedTextComesBackAsRead)
{
    struct Case
    {
        QString text;
        const char* summary;
    };
    const Case cases[] = {
        {QString(), "none"},
        {QStringLiteral("one line"), "none"},
        {QStringLiteral("a\nb\n"), "LF"},
        {QStringLiteral("a\r\nb\r\n"), "CRLF"},
        {QStringLiteral("a\rb\r"), "CR"},
        {QStringLiteral("a\r\nb\nc\rd"), "mixed"},
        {QStringLiteral("\r\r\n\n\r"), "mixed"},
        {QStringLiteral("\n\r"), "mixed"},
        {QStringLiteral("x\u2028y\u0085z\r\n"), "CRLF"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        QString normalized;
        const MivLineEnds ends = MivLineEnds::read(c.text, &normalized);
        EXPECT_EQ(normalized, lf(c.text));
        EXPECT_FALSE(normalized.contains(QLatin1Char('\r')));
        EXPECT_EQ(ends.summary(), QLatin1String(c.summary));
        EXPECT_EQ(ends.write(normalized), c.text);
    }
}

// Edits keep the ends of the lines outside them; lines they add take the
// most common end.
TEST(MivLineEnds, EditsKeepTheEndsAroundThem)
{
    struct Case
    {
        const char* what;
        QString read;
        QString edited; // with LF ends, as the view gives it
        QString written;
    };
    const Case cases[] = {
        {"a changed line in a CR LF file", QStringLiteral("one\r\ntwo\r\nthree\r\n"),
         QStringLiteral("one\ntwo!\nthree\n"), QStringLiteral("one\r\ntwo!\r\nthree\r\n")},
        {"a new line in a CR file", QStringLiteral("one\rtwo\r"), QStringLiteral("one\nnew\ntwo\n"),
         QStringLiteral("one\rnew\rtwo\r")},
        {"a new line in a mixed file takes the most common end", QStringLiteral("a\r\nb\nc\r\nd\re\r\n"),
         QStringLiteral("a\nb\nc\nX\nd\ne\n"), QStringLiteral("a\r\nb\nc\r\nX\r\nd\re\r\n")},
        {"a removed line", QStringLiteral("a\rb\nc\r\nd\n"), QStringLiteral("a\nc\nd\n"),
         QStringLiteral("a\rc\r\nd\n")},
        {"a line end typed at the end", QStringLiteral("a\r\nb"), QStringLiteral("a\nb\n"),
         QStringLiteral("a\r\nb\r\n")},
        {"everything replaced", QStringLiteral("a\r\nb\r\n"), QStringLiteral("x\ny\nz"), QStringLiteral("x\r\ny\r\nz")},
        {"an empty line after a CR never joins it into a CR LF", QStringLiteral("a\rb\nc\n"),
         QStringLiteral("a\n\nb\nc\n"), QStringLiteral("a\r\rb\nc\n")},
        {"an empty file", QString(), QStringLiteral("a\nb"), QStringLiteral("a\nb")},
        {"two edits apart keep the ends between", QStringLiteral("a\rb\nc\r\nd\re"), QStringLiteral("A\nb\nc\nd\nE"),
         QStringLiteral("A\rb\nc\r\nd\rE")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const MivLineEnds ends = MivLineEnds::read(c.read, nullptr);
        MivLineEnds recorded;
        EXPECT_EQ(ends.write(c.edited, &recorded), c.written);
        // The ends recorded while writing serve the next save as a fresh
        // read of the written text would.
        const MivLineEnds reread = MivLineEnds::read(c.written, nullptr);
        EXPECT_EQ(recorded.summary(), reread.summary());
        EXPECT_EQ(recorded.write(c.edited), c.written);
        EXPECT_EQ(recorded.write(c.edited + QStringLiteral("\nmore")),
                  reread.write(c.edited + QStringLiteral("\nmore")));
    }
}

// The equal beginning and end of long texts are compared in blocks: an edit
// next to a block's border finds its place all the same.
TEST(MivLineEnds, AnEditInALongTextFindsItsPlace)
{
    QString read;
    for (int i = 0; i < 3000; ++i)
        read += QStringLiteral("line %1").arg(i) + (i % 3 == 0 ? QStringLiteral("\r\n") : QStringLiteral("\r"));
    QString normalized;
    const MivLineEnds ends = MivLineEnds::read(read, &normalized);
    for (const qsizetype at : {qsizetype(0), qsizetype(4095), qsizetype(4096), qsizetype(8192), normalized.size() / 2,
                               normalized.size() - 4096, normalized.size()}) {
        SCOPED_TRACE(at);
        QString edited = normalized;
        edited.insert(at, QLatin1Char('#'));
        const QString written = ends.write(edited);
        QString back;
        MivLineEnds::read(written, &back);
        EXPECT_EQ(back, edited);
        EXPECT_EQ(written.size(), read.size() + 1);
        // Outside the inserted character every unit is as it was.
        const qsizetype placed = written.indexOf(QLatin1Char('#'));
        ASSERT_GE(placed, 0);
        EXPECT_EQ(QString(written).remove(placed, 1), read);
    }
}

} // namespace

namespace {

// A line longer than the view takes is shown in pieces: the breaks between
// them are not ends, write nothing and never split a surrogate pair. A
// break typed where a soft one stood is written as a real end.
TEST(MivLineEnds, LongLinesBreakSoftlyAndWriteNoBreak)
{
    const QString pair = QStringLiteral("\U0001F600");
    struct Case
    {
        const char* what;
        QString text;
        QString normalized;
        const char* summary;
    };
    const Case cases[] = {
        {"a line of the longest length", QStringLiteral("abcd\r\nefgh"), QStringLiteral("abcd\nefgh"), "CRLF"},
        {"a longer line", QStringLiteral("abcdefghij\r\nk"), QStringLiteral("abcd\nefgh\nij\nk"), "CRLF"},
        {"no ends at all", QStringLiteral("abcdefgh"), QStringLiteral("abcd\nefgh"), "none"},
        {"a pair across the limit", QStringLiteral("abc") + pair + QStringLiteral("de"),
         QStringLiteral("abc") + pair + QStringLiteral("\nde"), "none"},
        {"lone low surrogates are units like any other", QStringLiteral("abcd") + QChar(0xDF0D) + QChar(0xDFDF),
         QStringLiteral("abcd\n") + QChar(0xDF0D) + QChar(0xDFDF), "none"},
        {"a CR LF right after the limit", QStringLiteral("abcd\r\nabcde\r"), QStringLiteral("abcd\nabcd\ne\n"),
         "mixed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QString normalized;
        const MivLineEnds ends = MivLineEnds::read(c.text, &normalized, 4);
        EXPECT_EQ(normalized, c.normalized);
        EXPECT_EQ(ends.count(), normalized.count(QLatin1Char('\n')));
        EXPECT_EQ(ends.write(normalized), c.text);
        EXPECT_EQ(ends.summary(), QLatin1String(c.summary));
        // Each soft break makes the text one unit longer.
        EXPECT_EQ(ends.hasSoftBreaks(), normalized.size() > c.text.size() - c.text.count(QLatin1String("\r\n")));
    }

    // Lines up to the longest stay whole; longer ones go in shorter pieces.
    const std::pair<QString, QString> pieces[] = {
        {QStringLiteral("abcdef\nabcdefg\rab"), QStringLiteral("abcdef\nabcd\nefg\nab")},
        {QStringLiteral("abcdefghij"), QStringLiteral("abcd\nefgh\nij")},
        {QStringLiteral("abcde\r\n"), QStringLiteral("abcde\n")},
    };
    for (const auto& [text, expected] : pieces) {
        SCOPED_TRACE(text.toStdString());
        QString normalized;
        const MivLineEnds ends = MivLineEnds::read(text, &normalized, 6, 4);
        EXPECT_EQ(normalized, expected);
        EXPECT_EQ(ends.write(normalized), text);
    }

    QString normalized;
    const MivLineEnds ends = MivLineEnds::read(QStringLiteral("abcdefgh\r\nij\r\n"), &normalized, 4);
    ASSERT_EQ(normalized, QStringLiteral("abcd\nefgh\nij\n"));
    // An edit after the soft break keeps it soft; Enter typed at it adds
    // a CR LF, the file's end.
    EXPECT_EQ(ends.write(QStringLiteral("abcd\nefgh\nIJ\n")), QStringLiteral("abcdefgh\r\nIJ\r\n"));
    EXPECT_EQ(ends.write(QStringLiteral("abcd\n\nefgh\nij\n")), QStringLiteral("abcd\r\nefgh\r\nij\r\n"));
    // A soft break taken out of the text changes no byte of it.
    EXPECT_EQ(ends.write(QStringLiteral("abcdefgh\nij\n")), QStringLiteral("abcdefgh\r\nij\r\n"));
}

} // namespace
