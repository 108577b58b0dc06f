/*
 * Runs a text finder over fixed texts and compares the ranges it answers. The finder is given a
 * direction, then the text to find with its options and encoding, and after that the same text is
 * passed to it again and again; it keeps its place between these requests, so the answers depend
 * on their order. A last test gives it an expression that backtracks without useful end.
 */
#include "app/editor/MivTextFinder.h"
#include "platform/TextEncoding.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Range = MivTextFinder::Range;

struct Case
{
    const char* name;
    const char16_t* text;
    const char16_t* find;
    MivTextFinder::Options options;
    bool backwards;
    quint64 encoding;
    // The answers of successive requests: start and length, -1 for not found.
    std::vector<std::pair<qsizetype, qsizetype>> answers;
};

// Not found closes a pass and the next request opens a new one: "ab" in "ab ab ab" answers 0, 3,
// 6, -1 and then 0 again, or 6, 3, 0, -1, 6 backwards.
TEST(TextFinder, SuccessiveRequestsRunThroughTheTextAndStartOverAfterNotFound)
{
    constexpr quint64 utf8 = plat::TextEncoding::kUTF8;
    // Latin-1 has no euro sign, so there the sign is looked for as "?": in the text of that case
    // it is found at 2, and the real sign at 6 is no match.
    constexpr quint64 latin1 = plat::TextEncoding::kISOLatin1;
    const MivTextFinder::Options none;
    // The flags stand for letter case, whole words and regular expression, in this order; the
    // initializers name none of them, so a reordering would change the cases silently.
    const MivTextFinder::Options whole{false, true, false};
    const MivTextFinder::Options regexp{false, false, true};
    const MivTextFinder::Options matchCase{true, false, false};
    const Case cases[] = {
        {"forwards, then not found, then from the start",
         u"ab ab ab",
         u"ab",
         none,
         false,
         utf8,
         {{0, 2}, {3, 2}, {6, 2}, {-1, 0}, {0, 2}}},
        {"backwards from the start takes the last match first",
         u"ab ab ab",
         u"ab",
         none,
         true,
         utf8,
         {{6, 2}, {3, 2}, {0, 2}, {-1, 0}, {6, 2}}},
        {"a full stop is itself without the box", u"axb a.b", u"a.b", none, false, utf8, {{4, 3}, {-1, 0}}},
        {"and any character with it", u"axb a.b", u"a.b", regexp, false, utf8, {{0, 3}, {4, 3}, {-1, 0}}},
        {"whole words", u"concatenate the cat sat", u"cat", whole, false, utf8, {{16, 3}, {-1, 0}}},
        {"whole words backwards", u"cat concatenate cat", u"cat", whole, true, utf8, {{16, 3}, {0, 3}, {-1, 0}}},
        {"letter case is ignored unless asked", u"Ab aB ab", u"ab", none, false, utf8, {{0, 2}, {3, 2}, {6, 2}}},
        {"letter case", u"Ab aB ab", u"ab", matchCase, false, utf8, {{6, 2}, {-1, 0}}},
        {"a character the encoding lacks is looked for as it would be saved",
         u"5 ? 5 \u20ac",
         u"\u20ac",
         none,
         false,
         latin1,
         {{2, 1}, {-1, 0}}},
        {"in an encoding that holds it, as itself", u"5 ? 5 \u20ac", u"\u20ac", none, false, utf8, {{6, 1}}},
        {"an expression that does not compile finds nothing", u"a(b", u"(", regexp, false, utf8, {{-1, 0}, {-1, 0}}},
        {"an empty match counts as none", u"abc", u"x*", regexp, false, utf8, {{-1, 0}}},
        {"an empty text to find finds nothing", u"abc", u"", none, false, utf8, {{-1, 0}}},
        {"nothing after the last match of the text", u"abab", u"ab", none, false, utf8, {{0, 2}, {2, 2}, {-1, 0}}},
        // "^" and "$" are line starts and ends, as in editors; where the last
        // match ended is neither.
        {"^ at every line start", u"row 001\nrow 015\nrow 150", u"^row 015", regexp, false, utf8, {{8, 7}, {-1, 0}}},
        {"$ at every line end", u"a1\nb1\nc2", u"1$", regexp, false, utf8, {{1, 1}, {4, 1}, {-1, 0}}},
        {"^ is not where the last match ended", u"aaa\na", u"^a", regexp, false, utf8, {{0, 1}, {4, 1}, {-1, 0}}},
        {"$ backwards is not where the last match began",
         u"ab\nbb",
         u"b$",
         regexp,
         true,
         utf8,
         {{4, 1}, {1, 1}, {-1, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString text = QString::fromUtf16(c.text);
        // A new finder for each case, because the place reached in one text must not carry over to
        // the next.
        MivTextFinder finder;
        EXPECT_EQ(finder.searchForContent(text), Range()) << "nothing before a search was prepared";
        finder.setBackward(c.backwards);
        finder.prepare(QString::fromUtf16(c.find), c.options, c.encoding);
        for (const auto& [start, length] : c.answers) {
            const Range range = finder.searchForContent(text);
            EXPECT_EQ(range.location, start);
            // For not found the length must be 0, whatever the row says.
            EXPECT_EQ(range.length, start < 0 ? 0 : length);
        }
    }
}

// A run of n letters can be shared out between the two plus signs in 2^(n-1) ways, four for three
// letters, and without a "b" none of them matches. For 5000 letters they cannot all be tried, so
// the finder has to give up. No time is measured; the test relies on the call returning.
TEST(TextFinder, AnExpressionThatBacktracksForEverFindsNothingInsteadOfHanging)
{
    MivTextFinder finder;
    finder.prepare(QStringLiteral("(a+)+b"), {false, false, true}, plat::TextEncoding::kUTF8);
    EXPECT_FALSE(finder.searchForContent(QString(5000, QLatin1Char('a'))).found());
}

} // namespace
