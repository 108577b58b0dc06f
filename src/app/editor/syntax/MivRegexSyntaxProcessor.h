#pragma once

#include "app/editor/syntax/IMivRegexSyntaxProcessor.h"

// Patterns: the range of group 1 when the pattern has groups, else the
// whole match.
class MivRegexSyntaxProcessor : public IMivRegexSyntaxProcessor
{
public:
    static MivRegexSyntaxProcessor* shared();

    std::optional<Range> rangeForMatch(plat::RegularExpressionMatcher& matcher, qsizetype from,
                                       qsizetype textLength) const override;
};
