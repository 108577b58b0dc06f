/*
 * Runs repeated searches over one text through a single ICU matcher that is kept between calls.
 * The constructor aliases the text and builds the matcher; each search first sets the region
 * through bound(), then calls find() and converts the hit through current(). When no matcher could
 * be made, searches answer nothing.
 */
#include "platform/RegularExpressionMatcher.h"

#include "platform/RegularExpressionImpl.h"

namespace plat {

struct RegularExpressionMatcher::Impl
{
    // A read-only alias of the caller's text: no copy.
    icu::UnicodeString input;
    // Refers to input, so it is declared after it and destroyed before it.
    std::unique_ptr<icu::RegexMatcher> matcher;
    qsizetype length = 0;

    // Positions the matcher on [from, to); false when the range is empty
    // or out of the text.
    bool bound(qsizetype from, qsizetype to)
    {
        // With a length of 5, (2, -1) and (2, 9) both become [2, 5), while a start of 6 is
        // refused. Setting the region also resets the matcher, so no search depends on the one
        // before.
        if (to < 0 || to > length)
            to = length;
        if (!matcher || from < 0 || from > to)
            return false;
        UErrorCode status = U_ZERO_ERROR;
        matcher->region(int64_t(from), int64_t(to), status);
        return U_SUCCESS(status);
    }

    // Call only right after a successful find(); the positions are those of that match.
    Match current() const
    {
        Match match;
        UErrorCode status = U_ZERO_ERROR;
        match.start = matcher->start(status);
        match.length = matcher->end(status) - match.start;
        if (matcher->groupCount() > 0) {
            const int32_t groupStart = matcher->start(1, status);
            if (groupStart >= 0 && U_SUCCESS(status)) {
                match.group1Start = groupStart;
                match.group1Length = matcher->end(1, status) - groupStart;
            }
        }
        return match;
    }
};

RegularExpressionMatcher::RegularExpressionMatcher(const RegularExpression& expression, QStringView text, Bounds bounds)
    : d(std::make_unique<Impl>())
{
    d->length = text.size();
    // ICU string lengths are 32-bit, so a longer text gets no matcher.
    if (!expression.d->compiled || text.size() > INT32_MAX)
        return;
    d->input.setTo(false, reinterpret_cast<const UChar*>(text.utf16()), int32_t(text.size()));
    d->matcher = expression.d->matcher(d->input);
    // These settings outlast region(), so once is enough for later searches.
    if (d->matcher && bounds == Bounds::Transparent) {
        d->matcher->useTransparentBounds(true);
        d->matcher->useAnchoringBounds(false);
    }
}

RegularExpressionMatcher::~RegularExpressionMatcher() = default;

bool RegularExpressionMatcher::isValid() const { return d->matcher != nullptr; }

int RegularExpressionMatcher::groupCount() const { return d->matcher ? d->matcher->groupCount() : 0; }

std::optional<RegularExpressionMatcher::Match> RegularExpressionMatcher::firstMatch(qsizetype from, qsizetype to)
{
    if (!d->bound(from, to))
        return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    const bool found = d->matcher->find(status);
    // An exhausted backtracking stack counts as a time-out too. The flag is not cleared by later
    // searches.
    if (status == U_REGEX_TIME_OUT || status == U_REGEX_STACK_OVERFLOW)
        m_timedOut = true;
    if (!found || U_FAILURE(status))
        return std::nullopt;
    return d->current();
}

std::optional<RegularExpressionMatcher::Match> RegularExpressionMatcher::lastMatch(qsizetype from, qsizetype to)
{
    if (!d->bound(from, to))
        return std::nullopt;
    // Walks forward through successive, non-overlapping matches, so the cost grows with the range:
    // "aa" in "aaa" gives only the match at 0. A time-out discards the match held so far, as a
    // later one might exist.
    std::optional<Match> last;
    for (;;) {
        UErrorCode status = U_ZERO_ERROR;
        const bool found = d->matcher->find(status);
        if (status == U_REGEX_TIME_OUT || status == U_REGEX_STACK_OVERFLOW) {
            m_timedOut = true;
            return std::nullopt;
        }
        if (!found || U_FAILURE(status))
            return last;
        last = d->current();
    }
}

} // namespace plat
