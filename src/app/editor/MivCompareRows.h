#pragma once

#include "app/editor/MivCompareAlignment.h"

#include <utility>
#include <vector>

// How the compare window shows the lines of two aligned sides as rows of
// its views. A view lays out and draws each of its blocks whole, and a
// giant line held the GUI thread for seconds at a time; so a block longer
// than the longest a view takes goes in pieces, each a block of its own
// that continues the line (no line break of the file, no line number). A
// line that takes more rows on one side than on the other gets empty rows
// after it on the side with fewer, so the lines below still stand level.
// The plan is worked out on the sides' texts alone (no widgets, any
// thread); MivCompareDocumentWriter carries it out.
class MivCompareRows
{
public:
    struct Break
    {
        enum class Kind {
            // A piece of a long line starts here.
            Piece,
            // The block starting here is a line again, after a line in
            // pieces (a block takes the format of the one it opens from).
            Line,
            // count empty rows go here, before the line starting here.
            Padding,
        };
        qsizetype at = 0;
        Kind kind = Kind::Piece;
        qsizetype count = 0;
        bool operator==(const Break& other) const = default;
    };
    // One side's breaks, by position in its text; at one position a Line
    // comes before a Padding.
    using Side = std::vector<Break>;

    // A block longer than longestLine units is cut every pieceLength units
    // (longestLine when 0 or larger), never inside a surrogate pair, where
    // a piece is then one unit longer. Blocks end where a text cursor's
    // insertion ends them: at LF, CR, CR LF, U+2029 and the frame
    // characters U+FDD0 and U+FDD1.
    static std::pair<Side, Side> build(const MivCompareAlignment::Side& left, const MivCompareAlignment::Side& right,
                                       qsizetype longestLine, qsizetype pieceLength);
};
