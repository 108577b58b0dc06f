/*
 * Checks where a compared side breaks into rows: at the later pieces of a long line, at the line
 * that follows it, and where padding fills up the side with fewer rows. Each case runs two strings
 * through sides() and on into the row builder. The breaks of both sides are then compared with
 * lists made by the small helpers piece(), line() and padding().
 */
#include "app/editor/MivCompareRows.h"

#include "app/editor/MivCompareAlignment.h"
#include "app/editor/MivTextDiff.h"

#include <gtest/gtest.h>

#include <ostream>

using Break = MivCompareRows::Break;

// Must stay outside the unnamed namespace: GoogleTest finds a printer by looking in the namespace
// of the argument's type.
inline void PrintTo(const Break& b, std::ostream* out)
{
    // Indexed by the kind's number, so the order here must be that of the enumeration.
    static const char* const kinds[] = {"piece", "line", "padding"};
    *out << "{" << b.at << " " << kinds[int(b.kind)];
    if (b.kind == Break::Kind::Padding)
        *out << " " << b.count;
    *out << "}";
}

namespace {

std::pair<MivCompareAlignment::Side, MivCompareAlignment::Side> sides(const QString& left, const QString& right)
{
    MivTextDiff::Diffs diffs = MivTextDiff().diff(left, right);
    MivTextDiff::cleanupSemantic(diffs);
    return MivCompareAlignment::build(diffs);
}

constexpr Break piece(qsizetype at) { return {at, Break::Kind::Piece, 0}; }
constexpr Break line(qsizetype at) { return {at, Break::Kind::Line, 0}; }
constexpr Break padding(qsizetype at, qsizetype count) { return {at, Break::Kind::Padding, count}; }

// Blocks longer than 8 units go in pieces of 4; the side whose line takes
// fewer rows is padded before its next line.
TEST(MivCompareRows, LongBlocksGoInPiecesAndTheSideWithFewerRowsIsPadded)
{
    // In "ab\n" plus ten x's the long line starts at 3, so its pieces break at 7 and 11 and the
    // next line starts at 14. Where a pair of surrogates fills units 3 and 4, the edge due at 4
    // moves to 5, and the next one to 9.
    const QString x10(10, QLatin1Char('x'));
    const struct Case
    {
        const char* name;
        QString left;
        QString right;
        MivCompareRows::Side leftRows;
        MivCompareRows::Side rightRows;
    } cases[] = {
        {"short lines take a row each", QStringLiteral("abcdefgh\ndef\n"), QStringLiteral("abcdefgh\nxyz\n"), {}, {}},
        {"a long line alike on both sides, no piece at its end",
         QStringLiteral("ab\n") + x10 + QStringLiteral("\ncd\n"),
         QStringLiteral("ab\n") + x10 + QStringLiteral("\ncd\n"),
         {piece(7), piece(11), line(14)},
         {piece(7), piece(11), line(14)}},
        {"one more piece on the right",
         QStringLiteral("ab\n") + x10 + QStringLiteral("\ncd\n"),
         QStringLiteral("ab\n") + x10 + QStringLiteral("xxxx\ncd\n"),
         {piece(7), piece(11), line(14), padding(14, 1)},
         {piece(7), piece(11), piece(15), line(18)}},
        {"a surrogate pair stays whole",
         QStringLiteral("xxx\U0001F600xxxxxx"),
         QStringLiteral("xxx\U0001F600xxxxxx"),
         {piece(5), piece(9)},
         {piece(5), piece(9)}},
        {"CR and CR LF end blocks; the rows of one line add up",
         x10 + QStringLiteral("\r") + x10 + QStringLiteral("\r\nz\n"),
         QStringLiteral("z\n"),
         {piece(4), piece(8), line(11), piece(15), piece(19), line(23)},
         {padding(1, 4)}},
        {"a last line has nothing below it to keep level",
         QStringLiteral("a\n") + x10,
         QStringLiteral("a\nyy"),
         {piece(6), piece(10)},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto [left, right] = sides(c.left, c.right);
        // A block of exactly 8 units stays whole, as "abcdefgh" shows.
        const auto [leftRows, rightRows] = MivCompareRows::build(left, right, 8, 4);
        EXPECT_EQ(leftRows, c.leftRows);
        EXPECT_EQ(rightRows, c.rightRows);
    }
}

} // namespace
