#pragma once

#include "app/editor/syntax/IMivSyntaxProcessor.h"
#include "platform/RegularExpressionMatcher.h"

#include <optional>

// A processor of regular-expression patterns.
class IMivRegexSyntaxProcessor : public IMivSyntaxProcessor
{
public:
    struct Range
    {
        qsizetype start = 0;
        qsizetype length = 0;
        // False when the range is group 1 and the group took no part in the
        // match: nothing to colour, the search goes on after `end`.
        bool colours = true;
        // Where the match ends, for a group that took no part.
        qsizetype end = 0;
    };
    // The range to colour of the next match at or after `from`; none when
    // nothing more matches (or the search ran out of time: see the matcher).
    virtual std::optional<Range> rangeForMatch(plat::RegularExpressionMatcher& matcher, qsizetype from,
                                               qsizetype textLength) const = 0;
};
