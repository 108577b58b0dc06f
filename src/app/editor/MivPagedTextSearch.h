#pragma once

#include "app/editor/MivPagedText.h"

#include <atomic>
#include <optional>

namespace plat {
class RegularExpression;
}

// Find in text over a MivPagedText: the expression runs over windows of
// whole rows (about windowUnits UTF-16 units each, the rows of a line
// joined as the line, lines by LF), each window overlapping the one before
// by a few rows, so a match that crosses a window's edge is found in the
// next one unless it is longer than the overlap; a few rows on either side
// are read as context, so word boundaries and line starts and ends at a
// window's edge are judged as in the whole text. Any thread; one search
// reads the text a window at a time, so memory stays a window whatever the
// file's size.
class MivPagedTextSearch
{
public:
    using Position = MivPagedText::Position;

    struct Match
    {
        Position start{-1, 0};
        Position end{-1, 0};
        bool found() const { return start.row >= 0; }
    };

    // Rows a window repeats of the one before it.
    static constexpr qint64 kOverlapRows = 8;
    // Rows read on either side of a window's own, so that the expression
    // sees what lies around them.
    static constexpr qint64 kContextRows = 8;

    // Forwards: the first match at or after `from`. Backwards: the last
    // match that ends at or before `from`. A match of no length counts as
    // none, as a search in a held text does; so does a search that ran out
    // of the expression's time limit (*timedOut is set then) or was
    // cancelled.
    static Match find(const MivPagedText& text, const plat::RegularExpression& expression, const Position& from,
                      bool backwards, const std::atomic<bool>& cancelled, bool* timedOut = nullptr,
                      qint64 windowUnits = 1 << 20);

    // The end of the text (waits, on a worker, for the walk to reach it).
    static Position endOf(const MivPagedText& text, const std::atomic<bool>& cancelled);
};
