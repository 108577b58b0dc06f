#include "app/tools/MivShellNameRule.h"

#include <algorithm>
#include <vector>

namespace {

// What bash's names are made of: ASCII letters, digits and "_". Other
// characters count too: in a single-byte locale bash takes the bytes of a
// letter such as "é" for letters of a name.
bool isNameCharacter(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') || u == u'_' || u > 0x7f;
}

bool isDigit(QChar c) { return c.unicode() >= u'0' && c.unicode() <= u'9'; }

bool isBlank(QChar c) { return c == u' ' || c == u'\t' || c == u'\n'; }

bool holdsSubstitution(QStringView text) { return text.contains(u'$') || text.contains(u'`'); }

// Where the subscript opened at "[" ends, past its "]"; the end of the
// value when a quote or a backslash makes its end depend on bash's reading,
// or when it is not closed.
qsizetype subscriptEnd(QStringView value, qsizetype open)
{
    qsizetype depth = 0;
    for (qsizetype at = open; at < value.size(); ++at) {
        switch (value.at(at).unicode()) {
        case u'[':
            ++depth;
            break;
        case u']':
            if (--depth == 0)
                return at + 1;
            break;
        case u'\'':
        case u'"':
        case u'\\':
            return value.size();
        default:
            break;
        }
    }
    return value.size();
}

bool subscriptRunsCode(QStringView value)
{
    for (qsizetype at = 0; at < value.size(); ++at) {
        if (value.at(at) != u'[' || (at > 0 && !isNameCharacter(value.at(at - 1))))
            continue;
        if (holdsSubstitution(value.mid(at, subscriptEnd(value, at) - at)))
            return true;
    }
    return false;
}

// A word starting at "start" that reads NAME=(, NAME+=(, NAME[…]=( or
// NAME[…]+=(: the position after the "(", or -1.
qsizetype compoundValueStart(QStringView value, qsizetype start)
{
    qsizetype at = start;
    while (at < value.size() && isNameCharacter(value.at(at)))
        ++at;
    // After a blank a word needs a name of its own; at the value's start the
    // tool's text may put one before it.
    if (start > 0 && (at == start || isDigit(value.at(start))))
        return -1;
    if (at < value.size() && value.at(at) == u'[')
        at = subscriptEnd(value, at);
    if (at < value.size() && value.at(at) == u'+')
        ++at;
    if (value.mid(at).startsWith(u"=("))
        return at + 2;
    return -1;
}

bool holdsAnySubstitution(QStringView text)
{
    return holdsSubstitution(text) || text.contains(u"<(") || text.contains(u">(");
}

// Whether the "(" at open is closed by the ")" at close, and not before:
// parsed otherwise the words hold a syntax error and nothing runs. Quotes or
// a backslash may hide a parenthesis from this count: then it is taken as
// closed there.
bool closesAt(QStringView value, qsizetype open, qsizetype close)
{
    const QStringView words = value.mid(open, close + 1 - open);
    if (words.contains(u'\'') || words.contains(u'"') || words.contains(u'\\'))
        return true;
    qsizetype depth = 0;
    for (qsizetype at = open; at <= close; ++at) {
        if (value.at(at) == u'(')
            ++depth;
        else if (value.at(at) == u')' && --depth == 0)
            return at == close;
    }
    return false;
}

// Declare and its kin take a word as a compound assignment when its value
// is "(…)" to the word's end; they parse and expand the words inside.
bool compoundAssignmentRunsCode(QStringView value)
{
    // Where the tool's text may end the value's words: at the value's end,
    // at a blank (split into words), at the last "." (an extension cut off)
    // or at whichever of the last two comes first.
    const qsizetype lastDot = value.lastIndexOf(u'.');
    for (qsizetype start = 0; start < value.size(); ++start) {
        if (start > 0 && !isBlank(value.at(start - 1)))
            continue;
        const qsizetype words = compoundValueStart(value, start);
        if (words < 0)
            continue;
        qsizetype blank = words;
        while (blank < value.size() && !isBlank(value.at(blank)))
            ++blank;
        std::vector<qsizetype> ends = {blank};
        if (lastDot >= words)
            ends.push_back(std::min(blank, lastDot));
        // Only a word at the value's start may run on past a blank.
        if (start == 0) {
            ends.push_back(value.size());
            if (lastDot >= words)
                ends.push_back(lastDot);
        }
        for (const qsizetype end : ends) {
            if (end > words && value.at(end - 1) == u')' && closesAt(value, words - 1, end - 1)
                && holdsAnySubstitution(value.mid(words, end - 1 - words)))
                return true;
        }
    }
    return false;
}

} // namespace

MivShellNameRule::Evaluation MivShellNameRule::evaluation(QStringView value)
{
    if (subscriptRunsCode(value))
        return Evaluation::Subscript;
    if (compoundAssignmentRunsCode(value))
        return Evaluation::CompoundAssignment;
    return Evaluation::None;
}
