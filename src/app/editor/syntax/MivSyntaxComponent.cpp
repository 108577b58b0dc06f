/*
 * Turns one component's dictionary into patterns, delimiters or keywords and colours the text of a
 * pass with them. The constructor settles what can be settled once, including whether the
 * component can colour at all. processor() then maps it to a shared processor, and processText()
 * takes one of three routes: patterns, a search for tokens, or a look-up of each word of the text.
 * Each route asks shouldIgnoreMark() about the mark where a match starts before it colours.
 * Compiled patterns and folded keywords are built on first use behind once flags, and the time-out
 * flags are atomic, so const calls can share them.
 */
#include "app/editor/syntax/MivSyntaxComponent.h"

#include "app/editor/syntax/MivBlockCommentSyntaxProcessor.h"
#include "app/editor/syntax/MivKeywordsSyntaxProcessor.h"
#include "app/editor/syntax/MivOneLineCommentSyntaxProcessor.h"
#include "app/editor/syntax/MivRegexSyntaxProcessor.h"
#include "app/editor/syntax/MivStringsSyntaxProcessor.h"
#include "app/editor/syntax/MivSyntaxColorDefaults.h"
#include "app/editor/syntax/MivSyntaxDefinition.h"
#include "app/editor/syntax/MivSyntaxPass.h"
#include "app/editor/syntax/MivTagSyntaxProcessor.h"
#include "app/editor/syntax/MivTextScanner.h"
#include "platform/Log.h"
#include "platform/RegularExpression.h"
#include "platform/RegularExpressionMatcher.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>
#include <string_view>
#include <unordered_set>

namespace {

// Steps of the expression engine (about a millisecond each) one search of
// a pattern from a definition file may take; a pattern that runs out is
// not run again.
constexpr int kPatternTimeLimit = 100;
// Patterns per component: each is compiled, and a file anyone may drop in
// could hold a great many.
constexpr qsizetype kMaxPatterns = 1000;
// Tokens searched one by one through the whole text; keyword lists that
// stand as words of their charset are looked up word by word instead, at
// any length.
constexpr qsizetype kMaxSearchedTokens = 2000;

// Nothing is converted: a value of another type reads as empty, like a missing key, so a Start
// given as the number 5 counts as no Start.
QString stringOf(const QVariantMap& data, const char* key)
{
    const QVariant value = data.value(QLatin1String(key));
    return value.metaType().id() == QMetaType::QString ? value.toString() : QString();
}

// Items that are not strings are dropped and the rest close up, so positions may differ from the
// source list. A lone string gives an empty list, not a list of one.
QStringList stringsOf(const QVariant& value)
{
    QStringList result;
    if (value.metaType().id() == QMetaType::QStringList)
        return value.toStringList();
    if (value.metaType().id() != QMetaType::QVariantList)
        return result;
    for (const QVariant& item : value.toList()) {
        if (item.metaType().id() == QMetaType::QString)
            result.append(item.toString());
    }
    return result;
}

// The comparison is exact and case-sensitive: "keywords" gives Type::None, which the constructor
// reports as an unknown type.
MivSyntaxComponent::Type typeNamed(const QString& name)
{
    using Type = MivSyntaxComponent::Type;
    static const std::pair<const char*, Type> types[] = {{"BlockComment", Type::BlockComment},
                                                         {"OneLineComment", Type::OneLineComment},
                                                         {"String", Type::String},
                                                         {"Tag", Type::Tag},
                                                         {"Keywords", Type::Keywords},
                                                         {"Regex", Type::Regex}};
    for (const auto& [text, type] : types) {
        if (name == QLatin1String(text))
            return type;
    }
    return Type::None;
}

// A text view's copy keeps its block separators (U+2029) as line breaks.
bool isLineBreak(QChar c) { return c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QChar::ParagraphSeparator; }

// The compiled patterns and the folded keyword list of a component, made
// once, on the first pass that needs them.
struct FoldedKeywords
{
    // Owns the characters that the views in set point at, so it must not change once set is
    // filled.
    std::vector<std::u16string> words;
    std::unordered_set<std::u16string_view> set;
    // The length bounds let the word search pass over most lengths that cannot match without
    // hashing the word.
    qsizetype shortest = 0;
    qsizetype longest = 0;
};

} // namespace

struct MivSyntaxComponentCaches
{
    std::once_flag patternsOnce;
    std::vector<std::unique_ptr<plat::RegularExpression>> patterns;
    std::once_flag keywordsOnce;
    FoldedKeywords keywords;
};

MivSyntaxComponent::MivSyntaxComponent(const QVariantMap& data, bool dark)
    : m_caches(std::make_unique<MivSyntaxComponentCaches>())
{
    const QString typeName = stringOf(data, "Type");
    m_type = typeNamed(typeName);
    m_name = stringOf(data, "Name");

    using defaults = MivSyntaxColorDefaults;
    // The first valid colour wins. In dark mode the order is the preferences' dark colour, their
    // plain colour, the component's DarkColor, then its Color; so a plain colour in the
    // preferences goes before a DarkColor in the definition. Outside dark mode the two dark
    // sources are left out. When none is valid, m_color stays invalid.
    QColor color;
    if (dark)
        color = colorFromArray(defaults::value(QStringLiteral("SyntaxColoring:DarkColor:") + m_name));
    if (!color.isValid())
        color = colorFromArray(defaults::value(QStringLiteral("SyntaxColoring:Color:") + m_name));
    if (!color.isValid() && dark)
        color = colorFromArray(data.value(QStringLiteral("DarkColor")));
    if (!color.isValid())
        color = colorFromArray(data.value(QStringLiteral("Color")));
    m_color = color;

    m_patterns = stringsOf(data.value(QStringLiteral("Patterns")));
    if (m_patterns.size() > kMaxPatterns) {
        m_problem = QStringLiteral("component '%1' has more than %2 patterns; the rest are left out")
                        .arg(m_name)
                        .arg(kMaxPatterns);
        m_patterns = m_patterns.mid(0, kMaxPatterns);
    }
    // Patterns take the place of everything read here: with at least one, the delimiters,
    // keywords, charset, ignored components and OneLine of the dictionary are not looked at.
    if (m_patterns.isEmpty()) {
        m_start = stringOf(data, "Start");
        m_end = stringOf(data, "End");
        m_escape = stringOf(data, "EscapeChar");
        // The key is tested first because splitting an empty string gives a list with one empty
        // name, while shouldIgnoreMark() and keywordsByWord() take an empty list to mean that
        // nothing is ignored. Names are not trimmed: "A, B" gives "A" and " B".
        if (data.contains(QStringLiteral("IgnoredComponent")))
            m_ignored = stringOf(data, "IgnoredComponent").split(QLatin1Char(','));
        m_ignoredPhrases = stringsOf(data.value(QStringLiteral("IgnoredPhrases")));
        m_keywords = stringsOf(data.value(QStringLiteral("Keywords")));
        // The definition's own keywords win; the preferences are asked only when it has none. The
        // look-up for UserIdentifiers below goes by name and applies to every type.
        if (m_type == Type::Keywords && m_keywords.isEmpty())
            m_keywords = stringsOf(defaults::value(QStringLiteral("SyntaxColoring:Keywords:") + m_name));
        if (m_keywords.isEmpty() && m_name == QLatin1String("UserIdentifiers"))
            m_keywords = stringsOf(defaults::value(QStringLiteral("SyntaxColoring:UserIdentifiers")));
        // An empty keyword would be found everywhere without moving on.
        m_keywords.removeAll(QString());
        // Without a string here m_charset stays null, which also rules out the look-up word by
        // word.
        if (data.value(QStringLiteral("Charset")).metaType().id() == QMetaType::QString)
            m_charset = std::make_unique<MivCharacterSet>(stringOf(data, "Charset"));
        const QVariant oneLine = data.value(QStringLiteral("OneLine"));
        // Takes a boolean or an integer, where nonzero means true. Other types, a string such as
        // "YES" among them, read as false.
        m_oneLine = oneLine.metaType().id() == QMetaType::Bool
                        ? oneLine.toBool()
                        : (oneLine.metaType().id() == QMetaType::LongLong ? oneLine.toLongLong() != 0 : false);
    }
    // A single keyword with a character outside the charset turns this off for the whole list:
    // with a charset of letters, "foo-bar" could not be found as one word, so the list is searched
    // token by token.
    m_keywordsAreWords = m_type == Type::Keywords && m_charset && !m_charset->containsWhiteSpace()
                         && !m_keywords.isEmpty()
                         && std::all_of(m_keywords.cbegin(), m_keywords.cend(), [this](const QString& keyword) {
                                return std::all_of(keyword.cbegin(), keyword.cend(),
                                                   [this](QChar c) { return m_charset->contains(c.unicode()); });
                            });
    // One flag per pattern, made after the list was cut to its limit so that the indexes agree.
    // make_unique starts them all as false.
    m_patternTimedOut = std::make_unique<std::atomic<bool>[]>(size_t(m_patterns.size()));

    // What would scan without moving colours nothing: a range without a
    // name could not be told from plain text, and a token or delimiter
    // that is missing or empty has nothing to scan up to.
    QString missing;
    // The first reason found is the one reported, so an unknown type hides a missing name.
    if (m_type == Type::None)
        missing =
            typeName.isEmpty() ? QStringLiteral("no type") : QStringLiteral("the unknown type '%1'").arg(typeName);
    else if (m_name.isEmpty())
        missing = QStringLiteral("no name");
    else if (m_patterns.isEmpty()) {
        // Keywords can stand in for Start, but strings, block comments and tags need an End even
        // when they have keywords. A Keywords component with no keywords is still usable when it
        // has a Start, which is then its one token.
        if (m_type == Type::Regex)
            missing = QStringLiteral("no patterns");
        else if (m_keywords.isEmpty() && m_start.isEmpty())
            missing = m_type == Type::Keywords ? QStringLiteral("no keywords") : QStringLiteral("no Start");
        else if ((m_type == Type::String || m_type == Type::BlockComment || m_type == Type::Tag) && m_end.isEmpty())
            missing = QStringLiteral("no End");
    }
    // Clearing m_usable makes processor() return null, and that makes processText() return before
    // it scans.
    if (!missing.isEmpty()) {
        m_usable = false;
        m_problem = QStringLiteral("component '%1' colours nothing: %2").arg(m_name, missing);
    }
}

MivSyntaxComponent::~MivSyntaxComponent() = default;

// Null means that the component colours nothing. The processors are shared objects and stay
// theirs: callers must not delete the result.
IMivSyntaxProcessor* MivSyntaxComponent::processor() const
{
    if (!m_usable)
        return nullptr;
    // Patterns outrank the type: a String component that has patterns is run by the expression
    // processor, not by the one for strings.
    if (!m_patterns.isEmpty())
        return m_type == Type::None ? nullptr : MivRegexSyntaxProcessor::shared();
    switch (m_type) {
    case Type::BlockComment:
        return MivBlockCommentSyntaxProcessor::shared();
    case Type::OneLineComment:
        return MivOneLineCommentSyntaxProcessor::shared();
    case Type::String:
        return MivStringsSyntaxProcessor::shared();
    case Type::Tag:
        return MivTagSyntaxProcessor::shared();
    case Type::Keywords:
        return MivKeywordsSyntaxProcessor::shared();
    case Type::Regex:
        return MivRegexSyntaxProcessor::shared();
    case Type::None:
        break;
    }
    return nullptr;
}

// An invalid colour sends the constructor on to its next source; a valid one ends the search. [1,
// 0.5, 0] gives an opaque orange, since alpha starts at 1, and a part of 2 is clamped to 1. A list
// of fewer than three numbers, even an empty one, gives opaque black and so counts as valid.
QColor MivSyntaxComponent::colorFromArray(const QVariant& value)
{
    if (value.metaType().id() != QMetaType::QVariantList)
        return QColor();
    const QVariantList parts = value.toList();
    double rgba[4] = {0, 0, 0, 1};
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const int type = parts[i].metaType().id();
        if (type != QMetaType::Double && type != QMetaType::LongLong && type != QMetaType::Int)
            return QColor();
        const double part = parts[i].toDouble();
        // Has to come before the clamp, which lets a NaN through.
        if (!std::isfinite(part))
            return QColor();
        if (i < 4)
            rgba[i] = std::clamp(part, 0.0, 1.0);
    }
    if (parts.size() < 3)
        return QColor::fromRgbF(0, 0, 0, 1);
    return QColor::fromRgbF(float(rgba[0]), float(rgba[1]), float(rgba[2]), float(rgba[3]));
}

void MivSyntaxComponent::patternTimedOut(qsizetype index) const
{
    // exchange() returns the old value, so when several passes run out on the same pattern, just
    // the first of them logs it. The flag is not reset while the component lives.
    if (index >= 0 && index < m_patterns.size() && !m_patternTimedOut[size_t(index)].exchange(true))
        MIV_LOG_WARN(QStringLiteral("Syntax pattern '%1' of '%2' takes too long and is left out")
                         .arg(m_patterns[index], m_name));
}

bool MivSyntaxComponent::patternUsable(qsizetype index) const
{
    return index >= 0 && index < m_patterns.size() && !m_patternTimedOut[size_t(index)].load();
}

// Mark 0 is not ignored, whatever the list says. Other marks are compared by the id of their
// component's name, against the names ignored by the component whose mark the pass is now setting.
bool MivSyntaxComponent::shouldIgnoreMark(int mark, const MivSyntaxPass& pass) const
{
    if (mark == 0 || m_ignored.isEmpty())
        return false;
    const int id = pass.definition().nameIdOfMark(mark);
    const auto& ignored = pass.definition().ignoredNameIds(pass.currentMark());
    return std::find(ignored.cbegin(), ignored.cend(), id) != ignored.cend();
}

void MivSyntaxComponent::processText(MivSyntaxPass& pass) const
{
    IMivSyntaxProcessor* processor = this->processor();
    if (!processor || pass.text().isEmpty())
        return;
    // The processor's interface picks the route, and processPatterns() and processIdent() rely on
    // this check when they use static_cast.
    if (dynamic_cast<IMivRegexSyntaxProcessor*>(processor)) {
        processPatterns(pass);
        return;
    }
    if (!dynamic_cast<IMivIdentProcessor*>(processor))
        return;
    if (m_keywords.isEmpty()) {
        processIdent(m_start, pass);
        return;
    }
    if (keywordsByWord(pass)) {
        processKeywordsByWord(pass);
        return;
    }
    qsizetype searched = 0;
    for (const QString& keyword : m_keywords) {
        // The counter goes up before the test, so 2000 keywords are searched, in list order, and
        // the loop stops at the next one.
        if (++searched > kMaxSearchedTokens || pass.cancelled())
            break;
        processIdent(keyword, pass);
    }
}

void MivSyntaxComponent::processPatterns(MivSyntaxPass& pass) const
{
    // Invalid expressions are stored as well, so that index i means the same pattern here, in
    // m_patterns and in the time-out flags; the loop below skips them.
    std::call_once(m_caches->patternsOnce, [this] {
        for (const QString& pattern : m_patterns) {
            auto expression = std::make_unique<plat::RegularExpression>(pattern);
            expression->setTimeLimit(kPatternTimeLimit);
            m_caches->patterns.push_back(std::move(expression));
        }
    });
    auto* processor = static_cast<IMivRegexSyntaxProcessor*>(this->processor());
    const QStringView text = pass.text();
    // Patterns run one after another over the whole text, so a later one meets the marks left by
    // an earlier one and the ignore test applies to those too.
    for (qsizetype i = 0; i < m_patterns.size(); ++i) {
        const plat::RegularExpression& expression = *m_caches->patterns[size_t(i)];
        if (!expression.isValid() || !patternUsable(i))
            continue;
        plat::RegularExpressionMatcher matcher(expression, text);
        qsizetype index = 0;
        while (index < text.size() && !pass.cancelled()) {
            const auto range = processor->rangeForMatch(matcher, index, text.size());
            // Comes before the range is used, so that the pattern is recorded as too slow for
            // later passes as well. What it coloured up to here stays.
            if (matcher.timedOut()) {
                patternTimedOut(i);
                break;
            }
            if (!range)
                break;
            if (range->colours && !shouldIgnoreMark(pass.markAt(range->start), pass))
                pass.colour(range->start, range->length);
            // An empty match, or one whose group took no part, would find
            // itself again: the search goes on one character after it.
            const qsizetype end = range->colours ? range->start + range->length : range->end;
            // From index 10, a match at 14 of length 3 goes on at 17. An empty match at 14 goes on
            // at 14, finds itself once more, and then moves to 15. The index grows each round, so
            // the loop ends.
            index = end > index ? end : std::max(range->start, index) + 1;
        }
    }
}

// Finds each occurrence of the token and lets the processor turn its start into a length. The
// processor is handed the scanner just past the token, and the next round goes on from wherever
// the scanner then stands.
void MivSyntaxComponent::processIdent(const QString& token, MivSyntaxPass& pass) const
{
    if (token.isEmpty())
        return;
    auto* processor = static_cast<IMivIdentProcessor*>(this->processor());
    const QStringView text = pass.text();
    MivTextScanner scanner(text, pass.folded());
    processor->preprocess(pass, scanner, *this);
    while (!scanner.isAtEnd() && !pass.cancelled()) {
        scanner.scanUpToString(token);
        const qsizetype at = scanner.scanLocation();
        // scanString() moves past the token, so each continue below resumes after it instead of
        // finding the same place again.
        if (at >= text.size() || !scanner.scanString(token))
            break;
        if (shouldIgnoreMark(pass.markAt(at), pass))
            continue;
        const auto length = processor->rangeLengthForStartIndex(at, token, scanner, *this, pass);
        if (!length || *length <= 0)
            continue;
        if (m_oneLine) {
            // The length is cut to the end of the text for this test. A range with a line break in
            // it is dropped as a whole, not shortened to its first line.
            const QStringView range = text.mid(at, std::min(*length, text.size() - at));
            if (std::any_of(range.begin(), range.end(), isLineBreak))
                continue;
        }
        pass.colour(at, *length);
    }
}

bool MivSyntaxComponent::keywordsByWord(const MivSyntaxPass& pass) const
{
    if (!m_keywordsAreWords)
        return false;
    // A component that does not start in its own ranges sees its earlier
    // keywords' colours: only the search keyword by keyword gives that.
    if (m_ignored.isEmpty())
        return true;
    // If the component's own name is among those it ignores, the list goes to processIdent()
    // keyword by keyword, where the limit of kMaxSearchedTokens applies.
    const int own = pass.definition().nameIdOfMark(pass.currentMark());
    const auto& ignored = pass.definition().ignoredNameIds(pass.currentMark());
    return std::find(ignored.cbegin(), ignored.cend(), own) == ignored.cend();
}

void MivSyntaxComponent::processKeywordsByWord(MivSyntaxPass& pass) const
{
    // Keywords that are words of the charset are coloured exactly where
    // they stand as whole words, which a look-up of each word of the text
    // finds in one pass, however long the list. The token search adds one
    // twist that is kept: after a keyword, the same keyword separated from
    // it by white space alone is not coloured, since the scanner then
    // reports the search from before the white space.
    std::call_once(m_caches->keywordsOnce, [this] {
        FoldedKeywords& folded = m_caches->keywords;
        folded.words.reserve(size_t(m_keywords.size()));
        for (const QString& keyword : m_keywords) {
            const QString text = MivTextScanner::folded(keyword);
            folded.words.emplace_back(reinterpret_cast<const char16_t*>(text.utf16()), size_t(text.size()));
        }
        folded.shortest = std::numeric_limits<qsizetype>::max();
        // The views are taken in a second loop, when words has stopped growing: a reallocation
        // would move short strings, whose characters can sit inside the string object, and leave
        // the views dangling.
        for (const std::u16string& word : folded.words) {
            folded.set.insert(word);
            folded.shortest = std::min(folded.shortest, qsizetype(word.size()));
            folded.longest = std::max(folded.longest, qsizetype(word.size()));
        }
    });
    const FoldedKeywords& keywords = m_caches->keywords;
    const MivCharacterSet& charset = *m_charset;
    const QStringView text = pass.text();
    // One index serves both texts below, so the folded text must match the original unit for unit,
    // with the same length.
    const QStringView foldedText = pass.folded();
    const char16_t* units = text.utf16();
    const char16_t* folded = foldedText.utf16();
    const qsizetype size = text.size();

    // The walks backwards further down stop at this first character of the charset, so nothing
    // before it counts as an earlier keyword.
    qsizetype first = 0;
    while (first < size && !charset.contains(units[first]))
        ++first;
    qsizetype i = first;
    qsizetype checked = 0;
    while (i < size) {
        if (!charset.contains(units[i])) {
            ++i;
            continue;
        }
        const qsizetype wordStart = i;
        while (i < size && charset.contains(units[i]))
            ++i;
        const qsizetype length = i - wordStart;
        // Asks about cancelling at every 4096th word, which keeps the check cheap in a long text.
        if ((++checked & 0xFFF) == 0 && pass.cancelled())
            return;
        if (length < keywords.shortest || length > keywords.longest)
            continue;
        const std::u16string_view word(folded + wordStart, size_t(length));
        if (!keywords.set.contains(word))
            continue;
        // In "int int" the second word starts at 4 and the gap at 3. The run before the gap is
        // "int", which ends there, so the second word stays uncoloured. In "int x int" the run
        // before the last word is "x", and that word is coloured.
        qsizetype gap = wordStart;
        while (gap > first && MivTextScanner::isSkipped(units[gap - 1]))
            --gap;
        // Without white space before the word, or without room for the same word between first and
        // the gap, there can be no earlier occurrence to look for.
        if (gap < wordStart && gap - length >= first) {
            qsizetype runStart = gap;
            while (runStart > first && !MivTextScanner::isSkipped(units[runStart - 1]))
                --runStart;
            // The scanner's occurrences of the word in that run, one after
            // another without overlapping: does one end where the gap starts?
            const QStringView run = foldedText.mid(runStart, gap - runStart);
            const QStringView needle = foldedText.mid(wordStart, length);
            bool endsAtGap = false;
            // Stepping by the whole length matters for words that overlap themselves: "aa" in the
            // run "aaa" is found at 0 and the search goes on at 2, so no occurrence ends at the
            // gap. In "aaaa" the one at 2 does.
            for (qsizetype at = run.indexOf(needle); at >= 0; at = run.indexOf(needle, at + length)) {
                if (at + length >= run.size()) {
                    endsAtGap = at + length == run.size();
                    break;
                }
            }
            if (endsAtGap)
                continue;
        }
        // The mark under the word's first character decides for the whole word.
        if (shouldIgnoreMark(pass.markAt(wordStart), pass))
            continue;
        pass.colour(wordStart, length);
    }
}
