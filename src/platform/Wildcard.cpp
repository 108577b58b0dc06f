#include "platform/Wildcard.h"

#include "platform/RegularExpression.h"

#include <QVarLengthArray>

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

namespace plat {

namespace {

template <typename Visit>
void forEachCodePoint(const QString& text, Visit visit)
{
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t unit = text.at(i).unicode();
        if (QChar::isHighSurrogate(unit) && i + 1 < size && QChar::isLowSurrogate(text.at(i + 1).unicode())) {
            visit(char32_t(QChar::surrogateToUcs4(unit, text.at(i + 1).unicode())));
            ++i;
        } else {
            visit(char32_t(unit));
        }
    }
}

// The full case folding of one code point (one to three code points).
template <typename Container>
void appendFolded(char32_t c, Container& out)
{
    if (c < 0x80) {
        out.push_back(c >= u'A' && c <= u'Z' ? c + 0x20 : c);
        return;
    }
    UChar source[2];
    int32_t length = 0;
    U16_APPEND_UNSAFE(source, length, UChar32(c));
    UChar folded[32];
    UErrorCode status = U_ZERO_ERROR;
    const int32_t foldedLength = u_strFoldCase(folded, 32, source, length, U_FOLD_CASE_DEFAULT, &status);
    if (U_FAILURE(status) || foldedLength <= 0) {
        out.push_back(c);
        return;
    }
    for (int32_t i = 0; i < foldedLength;) {
        UChar32 unit;
        U16_NEXT(folded, i, foldedLength, unit);
        out.push_back(char32_t(unit));
    }
}

} // namespace

// A text as the blocks see it: its code points, folded when the pattern is
// case-insensitive. A character may fold to several code points, so a
// position in the text (a character) and a position in `units` differ;
// the two maps exist only when some character does.
struct WildcardSubject
{
    QVarLengthArray<char32_t, 256> units;
    QVarLengthArray<qsizetype, 256> unitOfCharacter;  // count + 1 entries
    QVarLengthArray<qsizetype, 256> characterOfUnit;  // units + 1 entries; -1 inside a folding
    qsizetype count = 0;
    bool oneToOne = true;

    WildcardSubject(const QString& text, bool fold)
    {
        units.reserve(text.size());
        if (!fold) {
            forEachCodePoint(text, [this](char32_t c) { units.push_back(c); });
            count = units.size();
            return;
        }
        forEachCodePoint(text, [this](char32_t c) {
            const qsizetype before = units.size();
            appendFolded(c, units);
            if (oneToOne && units.size() - before != 1) {
                // The first expansion: the maps are needed from here on.
                oneToOne = false;
                for (qsizetype i = 0; i < count; ++i) {
                    unitOfCharacter.push_back(i);
                    characterOfUnit.push_back(i);
                }
            }
            if (!oneToOne) {
                unitOfCharacter.push_back(before);
                characterOfUnit.push_back(count);
                for (qsizetype u = before + 1; u < units.size(); ++u)
                    characterOfUnit.push_back(-1);
            }
            ++count;
        });
        if (!oneToOne) {
            unitOfCharacter.push_back(units.size());
            characterOfUnit.push_back(count);
        }
    }

    qsizetype unitAt(qsizetype character) const { return oneToOne ? character : unitOfCharacter[character]; }
    qsizetype characterAt(qsizetype unit) const { return oneToOne ? unit : characterOfUnit[unit]; }
};

Wildcard::Wildcard(const QString& pattern, int options) : m_pattern(pattern), m_options(options)
{
    const bool fold = (options & CaseInsensitive) != 0;
    const QString source =
        (options & DiacriticInsensitive) ? RegularExpression::strippingDiacritics(pattern) : pattern;
    m_blocks.emplace_back();
    forEachCodePoint(source, [this, fold](char32_t c) {
        Block& block = m_blocks.back();
        if (c == u'*') {
            // "**" is "*".
            if (!block.empty() || m_blocks.size() == 1)
                m_blocks.emplace_back();
            return;
        }
        if (c == u'?') {
            block.push_back(Item{});
            return;
        }
        if (block.empty() || block.back().isOne())
            block.push_back(Item{});
        if (fold)
            appendFolded(c, block.back().literal);
        else
            block.back().literal.push_back(c);
    });
}

// Where the block ends when it starts at character `at`, or -1. Each item
// has at most one way to match from a given start, so a block has at most
// one end for each start.
qsizetype Wildcard::matchBlockAt(const Block& block, const Subject& subject, qsizetype at)
{
    for (const Item& item : block) {
        if (item.isOne()) {
            if (at >= subject.count)
                return -1;
            ++at;
            continue;
        }
        const qsizetype unit = subject.unitAt(at);
        const qsizetype length = qsizetype(item.literal.size());
        if (unit + length > subject.units.size())
            return -1;
        for (qsizetype i = 0; i < length; ++i) {
            if (subject.units[unit + i] != item.literal[size_t(i)])
                return -1;
        }
        at = subject.characterAt(unit + length);
        if (at < 0)
            return -1;
    }
    return at;
}

Wildcard::Text::Text(const QString& text, int options)
    : m_text(text)
    , m_options(options)
    , m_subject(std::make_unique<WildcardSubject>(
          (options & DiacriticInsensitive) ? RegularExpression::strippingDiacritics(text) : text,
          (options & CaseInsensitive) != 0))
{
}

Wildcard::Text::~Text() = default;

bool Wildcard::matches(const QString& text) const
{
    const Subject subject((m_options & DiacriticInsensitive) ? RegularExpression::strippingDiacritics(text) : text,
                          (m_options & CaseInsensitive) != 0);
    return matchesSubject(subject);
}

bool Wildcard::matches(const Text& text) const
{
    if (text.m_options != m_options)
        return matches(text.m_text);
    return matchesSubject(*text.m_subject);
}

bool Wildcard::matchesSubject(const Subject& subject) const
{
    const qsizetype end = subject.count;
    if (m_blocks.size() == 1)
        return matchBlockAt(m_blocks.front(), subject, 0) == end;

    qsizetype at = matchBlockAt(m_blocks.front(), subject, 0);
    if (at < 0)
        return false;
    // Between two stars the earliest place a block matches is the best one:
    // blocks have a single way to match from each start and a later start
    // never ends earlier, and the next star takes up whatever lies between.
    // So no choice is ever revisited, and each block costs at most one try
    // per character.
    for (size_t b = 1; b + 1 < m_blocks.size(); ++b) {
        qsizetype found = -1;
        for (qsizetype start = at; start <= end && found < 0; ++start)
            found = matchBlockAt(m_blocks[b], subject, start);
        if (found < 0)
            return false;
        at = found;
    }
    const Block& last = m_blocks.back();
    if (subject.oneToOne) {
        // Every item then takes a fixed number of characters.
        qsizetype length = 0;
        for (const Item& item : last)
            length += item.isOne() ? 1 : qsizetype(item.literal.size());
        return end - length >= at && matchBlockAt(last, subject, end - length) == end;
    }
    for (qsizetype start = at; start <= end; ++start) {
        if (matchBlockAt(last, subject, start) == end)
            return true;
    }
    return false;
}

} // namespace plat
