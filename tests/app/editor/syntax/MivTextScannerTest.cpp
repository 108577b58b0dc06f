/*
 * Takes MivTextScanner through short scripts of calls and checks its answer and its location after
 * each one. A script runs on a single scanner, so each later step starts where the one before left
 * off. The rows share one rule: white space is skipped before comparing, but a call that answers
 * false leaves the location where it was, before that white space.
 */
#include "app/editor/syntax/MivTextScanner.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// string is null for AtEnd and Move, which do not read it, and Move ignores answer too. location
// is where the scanner has to stand after the step; for Move it is also the place to set.
struct Step
{
    enum Kind { UpTo, Scan, AtEnd, Move } kind;
    const char16_t* string;
    bool answer;
    qsizetype location;
};

struct Case
{
    const char* name;
    const char16_t* text;
    std::vector<Step> steps;
};

TEST(TextScanner, ScansAsThePlatformScannerDoes)
{
    using S = Step;
    // In the row with "  ab", scanning "x" fails and stays at 0, not at 2; scanning "AB" then
    // skips the two spaces and ends at 4.
    const Case cases[] = {
        {"up to a string stops before it", u"abc//x", {{S::UpTo, u"//", true, 3}, {S::Scan, u"//", true, 5}}},
        {"up to a missing string goes to the end", u"abc", {{S::UpTo, u"//", true, 3}, {S::AtEnd, nullptr, true, 3}}},
        {"up to the string standing there does not move", u"//x", {{S::UpTo, u"//", false, 0}}},
        {"white space is skipped before the search", u"  //x", {{S::UpTo, u"//", false, 0}, {S::Scan, u"//", true, 4}}},
        {"a failed scan does not move, skipped space included",
         u"  ab",
         {{S::Scan, u"x", false, 0}, {S::Scan, u"AB", true, 4}}},
        {"comparison ignores letter case", u"x IF y", {{S::UpTo, u"if", true, 2}, {S::Scan, u"If", true, 4}}},
        {"line breaks count as white space", u"\n\r\t x", {{S::AtEnd, nullptr, false, 0}, {S::Scan, u"X", true, 5}}},
        {"only white space left is the end",
         u"ab \n ",
         {{S::Scan, u"ab", true, 2}, {S::AtEnd, nullptr, true, 2}, {S::UpTo, u"x", false, 2}}},
        {"a string longer than the rest is not scanned", u"ab", {{S::Scan, u"abc", false, 0}}},
        {"an empty string is never scanned", u"ab", {{S::Scan, u"", false, 0}, {S::UpTo, u"", true, 2}}},
        {"the scan starts at the location set", u"a/b/c", {{S::Move, nullptr, true, 2}, {S::UpTo, u"/", true, 3}}},
        {"non-breaking and ideographic spaces are skipped", u"\u00a0\u3000x", {{S::Scan, u"x", true, 3}}},
        {"letters outside ASCII fold",
         u"\u00c9t\u00c9",
         {{S::UpTo, u"\u00e9", false, 0}, {S::Scan, u"\u00e9T", true, 2}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString text = QString::fromUtf16(c.text);
        MivTextScanner scanner(text);
        for (const Step& step : c.steps) {
            switch (step.kind) {
            case S::UpTo:
                EXPECT_EQ(scanner.scanUpToString(QString::fromUtf16(step.string)), step.answer);
                break;
            case S::Scan:
                EXPECT_EQ(scanner.scanString(QString::fromUtf16(step.string)), step.answer);
                break;
            case S::AtEnd:
                EXPECT_EQ(scanner.isAtEnd(), step.answer);
                break;
            case S::Move:
                scanner.setScanLocation(step.location);
                break;
            }
            // Checked after failed calls as well, since a wrong answer and a wrong move are
            // separate errors.
            EXPECT_EQ(scanner.scanLocation(), step.location);
        }
    }
}

} // namespace
