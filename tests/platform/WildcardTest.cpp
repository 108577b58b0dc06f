#include "platform/Wildcard.h"

#include <gtest/gtest.h>

namespace {

using plat::Wildcard;

struct WildcardCase
{
    const char16_t* pattern;
    int options;
    const char16_t* text;
    bool matches;
};

constexpr int kCase = Wildcard::CaseInsensitive;
constexpr int kDiacritics = Wildcard::DiacriticInsensitive;

TEST(WildcardTest, MatchesWholeTexts)
{
    const WildcardCase cases[] = {
        // "*" any run, "?" exactly one character, the whole text.
        {u"*.txt", 0, u"a.txt", true},
        {u"*.txt", 0, u".txt", true},
        {u"*.txt", 0, u"a.txt.bak", false},
        {u"*.txt", 0, u"a.TXT", false},
        {u"a?c", 0, u"abc", true},
        {u"a?c", 0, u"ac", false},
        {u"a?c", 0, u"abbc", false},
        {u"a*b*c", 0, u"aXbYc", true},
        {u"a*b*c", 0, u"abcb", false},
        {u"", 0, u"", true},
        {u"", 0, u"a", false},
        {u"*", 0, u"", true},
        {u"**", 0, u"anything", true},
        {u"a**b", 0, u"ab", true},
        // Overlapping pieces: the earliest place of a piece is the one taken.
        {u"*ab", 0, u"aab", true},
        {u"a*ab", 0, u"aab", true},
        {u"a*ab", 0, u"ab", false},
        {u"*ab*ab", 0, u"aabab", true},
        {u"*aab", 0, u"aaab", true},
        {u"*a?", 0, u"ba", false},
        // Everything else stands for itself: brackets, backslashes and the
        // expression syntax.
        {u"[ab]*", 0, u"[ab]x", true},
        {u"[ab]*", 0, u"a", false},
        {u"a\\*", 0, u"a\\xyz", true},
        {u"a\\*", 0, u"a*", false},
        {u"a\\?", 0, u"a?", false},
        {u"(x)+[y].*", 0, u"(x)+[y].txt", true},
        {u"(x)+[y].*", 0, u"xxy.txt", false},
        {u"^a$|.", 0, u"^a$|.", true},
        // A character is a code point: a surrogate pair is one, a lone
        // surrogate (a byte of a name that is not UTF-8) is one too.
        {u"?", 0, u"\U0001F600", true},
        {u"??", 0, u"\U0001F600", false},
        {u"?x", 0, u"\xDC80x", true},
        {u"*\xDC80", 0, u"ab\xDC80", true},
        // Names may hold line breaks; "*" and "?" take them like any other.
        {u"*", 0, u"a\nb", true},
        {u"a?b", 0, u"a\rb", true},
        {u"a\nb", 0, u"a\nb", true},
    };
    for (const WildcardCase& c : cases) {
        const Wildcard wildcard(QString::fromUtf16(c.pattern), c.options);
        EXPECT_EQ(wildcard.matches(QString::fromUtf16(c.text)), c.matches)
            << QString::fromUtf16(c.pattern).toStdString() << " / " << QString::fromUtf16(c.text).toStdString();
        EXPECT_EQ(wildcard.matches(Wildcard::Text(QString::fromUtf16(c.text), c.options)), c.matches)
            << QString::fromUtf16(c.pattern).toStdString() << " prepared";
    }
}

TEST(WildcardTest, CaseAndDiacriticsAsTheCallersAsk)
{
    const WildcardCase cases[] = {
        {u"*.TXT", kCase, u"a.txt", true},
        {u"Report.*", kCase, u"REPORT.DOCX", true},
        {u"-??x*", kCase, u"-rwxr-xr-x", true},
        {u"-??x*", kCase, u"drwxr-xr-x", false},
        // Full case folding: "ß" is "ss", the Kelvin sign is "k", both
        // sigmas are one letter.
        {u"straße", kCase, u"STRASSE", true},
        {u"STRASSE", kCase, u"straße", true},
        {u"stra?e", kCase, u"STRAßE", true},
        {u"ß*", kCase, u"ss.txt", true},
        {u"k", kCase, u"\u212A", true},
        {u"ΣΑΣ", kCase, u"σας", true},
        // A literal never ends inside one character's folding, and "?"
        // takes a whole character.
        {u"stras?e", kCase, u"straße", false},
        {u"s*", kCase, u"ß", false},
        {u"*s", kCase, u"ß", false},
        {u"s?", kCase, u"ß", false},
        {u"straße", 0, u"STRASSE", false},
        // Diacritics go on both sides, whether composed or not.
        {u"Arger.*", kDiacritics, u"Ärger.txt", true},
        {u"Ärger*", kDiacritics, u"Arger.txt", true},
        {u"Arger.*", kDiacritics, u"arger.txt", false},
        {u"cafe\u0301*", kDiacritics, u"cafe.md", true},
        {u"cafe\u0301?md", kDiacritics, u"café.md", true},
        {u"CAFE*", kCase | kDiacritics, u"café.md", true},
        {u"Arger.*", 0, u"Ärger.txt", false},
    };
    for (const WildcardCase& c : cases) {
        const Wildcard wildcard(QString::fromUtf16(c.pattern), c.options);
        EXPECT_EQ(wildcard.matches(QString::fromUtf16(c.text)), c.matches)
            << QString::fromUtf16(c.pattern).toStdString() << " / " << QString::fromUtf16(c.text).toStdString()
            << " options " << c.options;
        // A text prepared once answers the same, also when it was prepared
        // for other options.
        EXPECT_EQ(wildcard.matches(Wildcard::Text(QString::fromUtf16(c.text), c.options)), c.matches)
            << QString::fromUtf16(c.pattern).toStdString() << " prepared";
        EXPECT_EQ(wildcard.matches(Wildcard::Text(QString::fromUtf16(c.text), c.options ^ kCase)), c.matches)
            << QString::fromUtf16(c.pattern).toStdString() << " prepared otherwise";
    }
}

// Patterns that make a backtracking engine try every way to share the text
// among the stars: each answer must come (a ctest timeout would show a
// regression; no time is measured here).
TEST(WildcardTest, ManyStarsOnLongTexts)
{
    const QString as(100, u'a');
    for (const int options : {0, kCase, kCase | kDiacritics}) {
        EXPECT_FALSE(Wildcard(QStringLiteral("*a*a*a*a*a*b"), options).matches(as)) << options;
        EXPECT_TRUE(Wildcard(QStringLiteral("*a*a*a*a*a*b"), options).matches(as + u'b')) << options;
        EXPECT_FALSE(Wildcard(QStringLiteral("*a*a*a*a*a*a*a*a*a*a*a*a*b"), options).matches(QString(10000, u'a')));
        EXPECT_FALSE(Wildcard(QString(200, u'*') + QStringLiteral("?b"), options).matches(as + QStringLiteral("bc")));
        EXPECT_TRUE(Wildcard(QStringLiteral("*a?a*a??*"), options).matches(as)) << options;
    }
    // Foldings that expand: every "ß" is "ss", so positions in the text and
    // in its folding differ throughout.
    const QString sharp(3000, u'ß');
    EXPECT_FALSE(Wildcard(QStringLiteral("*s*s*s*s*s*s*x"), kCase).matches(sharp));
    EXPECT_TRUE(Wildcard(QStringLiteral("*ss*ss*SS"), kCase).matches(sharp));
    EXPECT_FALSE(Wildcard(QStringLiteral("*sss"), kCase).matches(sharp));
}

} // namespace
