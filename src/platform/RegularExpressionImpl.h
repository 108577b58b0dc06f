#pragma once

// The compiled form behind plat::RegularExpression, shared with
// plat::RegularExpressionMatcher. Not for use elsewhere.

#include "platform/IcuString.h"
#include "platform/RegularExpression.h"

#include <unicode/regex.h>

#include <memory>

namespace plat {

struct RegularExpression::Impl
{
    QString pattern;
    bool stripDiacritics = false;
    int32_t timeLimit = 0;
    // Why the pattern did not compile, in words; empty when it did.
    QString problem;
    // The pattern is immutable and shareable; each call makes its own matcher.
    std::unique_ptr<icu::RegexPattern> compiled;

    icu::UnicodeString subject(const QString& text) const
    {
        return icu_string::toIcu(stripDiacritics ? RegularExpression::strippingDiacritics(text) : text);
    }

    std::unique_ptr<icu::RegexMatcher> matcher(const icu::UnicodeString& input) const
    {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::RegexMatcher> result(compiled->matcher(input, status));
        if (U_FAILURE(status))
            return nullptr;
        if (timeLimit > 0)
            result->setTimeLimit(timeLimit, status);
        return U_FAILURE(status) ? nullptr : std::move(result);
    }
};

} // namespace plat
