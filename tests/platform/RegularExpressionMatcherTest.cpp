/*
 * Checks a matcher that is built from an expression and a text and then searched by offsets.
 * Searches take a start and an optional end, and return an empty optional when nothing matches.
 * The first test covers range limits and direction; the second covers group one, a search cut
 * short and an invalid pattern.
 */
#include "platform/RegularExpressionMatcher.h"
#include "platform/RegularExpression.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

using Match = plat::RegularExpressionMatcher::Match;

// Turns no match into {-1, 0}, a start no real match has, so one comparison covers both outcomes.
std::pair<qsizetype, qsizetype> whole(const std::optional<Match>& match)
{
    return match ? std::pair{match->start, match->length} : std::pair<qsizetype, qsizetype>{-1, 0};
}

TEST(RegularExpressionMatcher, SearchesWithinARangeThatTheExpressionSeesAsTheWholeText)
{
    const QString text = QStringLiteral("ab ab\u00e9 ab");
    const plat::RegularExpression ab(QStringLiteral("ab"));
    plat::RegularExpressionMatcher matcher(ab, text);
    EXPECT_EQ(whole(matcher.firstMatch(0)), (std::pair<qsizetype, qsizetype>{0, 2}));
    EXPECT_EQ(whole(matcher.firstMatch(1)), (std::pair<qsizetype, qsizetype>{3, 2}));
    EXPECT_EQ(whole(matcher.firstMatch(4, 7)), (std::pair<qsizetype, qsizetype>{-1, 0})) << "inside the range only";
    EXPECT_EQ(whole(matcher.lastMatch(0)), (std::pair<qsizetype, qsizetype>{7, 2}));
    EXPECT_EQ(whole(matcher.lastMatch(0, 7)), (std::pair<qsizetype, qsizetype>{3, 2}));
    EXPECT_EQ(whole(matcher.firstMatch(12)), (std::pair<qsizetype, qsizetype>{-1, 0})) << "past the end";

    // "^" matches at the start of the range, and a word boundary at its end.
    const plat::RegularExpression anchored(QStringLiteral("^ab\\b"));
    plat::RegularExpressionMatcher bounded(anchored, text);
    EXPECT_EQ(whole(bounded.firstMatch(3)), (std::pair<qsizetype, qsizetype>{-1, 0}));
    EXPECT_EQ(whole(bounded.firstMatch(3, 5)), (std::pair<qsizetype, qsizetype>{3, 2}));
}

TEST(RegularExpressionMatcher, GivesGroupOneAndStopsAnExpressionThatRunsOutOfTime)
{
    const QString text = QStringLiteral("key=value x=");
    const plat::RegularExpression pair(QStringLiteral("(\\w+)=(\\w+)?"));
    plat::RegularExpressionMatcher matcher(pair, text);
    const auto first = matcher.firstMatch(0);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->group1Start, 0);
    EXPECT_EQ(first->group1Length, 3);
    // Resumes at 0 + 9, the space, so the next key is found at 10, its optional value absent.
    const auto second = matcher.firstMatch(first->start + first->length);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->group1Start, 10);

    plat::RegularExpression backtracking(QStringLiteral("(a+)+b"));
    backtracking.setTimeLimit(10);
    const QString as(50000, QLatin1Char('a'));
    plat::RegularExpressionMatcher slow(backtracking, as);
    EXPECT_FALSE(slow.firstMatch(0));
    // An empty result alone would look like an ordinary miss.
    EXPECT_TRUE(slow.timedOut());

    const plat::RegularExpression invalid(QStringLiteral("("));
    plat::RegularExpressionMatcher none(invalid, text);
    EXPECT_FALSE(none.isValid());
    EXPECT_FALSE(none.firstMatch(0));
}

} // namespace
