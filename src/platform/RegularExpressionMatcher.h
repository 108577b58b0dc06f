#pragma once

#include <QStringView>

#include <memory>
#include <optional>

namespace plat {

class RegularExpression;

// Searches of one compiled expression over one text, many times over
// without copying the text: Qt's and ICU's strings are both UTF-16, so the
// indices here are the text's own. The text and the expression must
// outlive the matcher; one matcher belongs to one thread at a time.
// Diacritic-insensitive expressions see the text as it is.
//
// A search is bounded to a range of the text. With opaque bounds (the
// default) the expression sees the range as the whole text: "^" and "$"
// match at its ends and look-arounds do not look past them. With
// transparent bounds the range only limits where matches lie: "^", "$",
// word boundaries and look-arounds see the text around it. A search that runs out of the expression's time limit
// answers nothing and sets timedOut().
class RegularExpressionMatcher
{
public:
    struct Match
    {
        qsizetype start = 0;
        qsizetype length = 0;
        // Group 1, when the expression has groups; start -1 when the group
        // took no part in the match.
        qsizetype group1Start = -1;
        qsizetype group1Length = 0;
    };

    enum class Bounds { Opaque, Transparent };

    RegularExpressionMatcher(const RegularExpression& expression, QStringView text, Bounds bounds = Bounds::Opaque);
    ~RegularExpressionMatcher();
    RegularExpressionMatcher(const RegularExpressionMatcher&) = delete;
    RegularExpressionMatcher& operator=(const RegularExpressionMatcher&) = delete;

    bool isValid() const;
    int groupCount() const;

    // The first match inside [from, to); to < 0 means the end of the text.
    std::optional<Match> firstMatch(qsizetype from, qsizetype to = -1);
    // The last of the successive matches inside [from, to).
    std::optional<Match> lastMatch(qsizetype from, qsizetype to = -1);

    // True once a search ran out of time.
    bool timedOut() const { return m_timedOut; }

private:
    struct Impl;
    std::unique_ptr<Impl> d;
    bool m_timedOut = false;
};

} // namespace plat
