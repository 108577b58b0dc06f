// The processors of the six component types; they hold no state, so one
// source keeps their few lines each together.
#include "app/editor/syntax/MivBlockCommentSyntaxProcessor.h"
#include "app/editor/syntax/MivKeywordsSyntaxProcessor.h"
#include "app/editor/syntax/MivOneLineCommentSyntaxProcessor.h"
#include "app/editor/syntax/MivRegexSyntaxProcessor.h"
#include "app/editor/syntax/MivStringsSyntaxProcessor.h"
#include "app/editor/syntax/MivSyntaxComponent.h"
#include "app/editor/syntax/MivSyntaxPass.h"
#include "app/editor/syntax/MivTagSyntaxProcessor.h"
#include "app/editor/syntax/MivTextScanner.h"

namespace {

// A text view's copy keeps its block separators (U+2029) as line breaks.
bool isLineBreak(QChar c) { return c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QChar::ParagraphSeparator; }

} // namespace

// --- Strings ---

MivStringsSyntaxProcessor* MivStringsSyntaxProcessor::shared()
{
    // C++ builds a local static once even when two threads arrive together, so passes on different
    // threads can ask for the shared object at the same time.
    static MivStringsSyntaxProcessor processor;
    return &processor;
}

// The search for a string begins wherever the scanner already stands; of the preprocess methods
// here, only the one for keywords moves it.
void MivStringsSyntaxProcessor::preprocess(MivSyntaxPass&, MivTextScanner&, const MivSyntaxComponent&) const {}

// Looks for End from the scanner's position, which must lie past the opening token, or that token
// could be taken for its own End. An End right after the escape unit is consumed and the search
// goes on. In "a\"b" with start 0 and the scanner at 1, the End at 3 follows the backslash at 2
// and is passed over, the End at 5 follows b, and the length is 6.
std::optional<qsizetype> MivStringsSyntaxProcessor::rangeLengthForStartIndex(qsizetype start, QStringView,
                                                                             MivTextScanner& scanner,
                                                                             const MivSyntaxComponent& component,
                                                                             MivSyntaxPass& pass) const
{
    const QString end = component.end();
    const QString escape = component.escape();
    // The escape is looked up in the blanked copy, so one inside an ignored phrase does not count.
    // The copy has to keep the text's length, because a scanner position indexes it.
    const QStringView copy = pass.blankedText(component);
    bool escaped = true;
    while (!scanner.isAtEnd() && escaped) {
        scanner.scanUpToString(end);
        const qsizetype at = scanner.scanLocation();
        escaped = !escape.isEmpty() && at > 0 && copy.at(at - 1) == escape.at(0);
        // With no End left, the scan above has run to the end of the text. The string then gets no
        // length at all, unlike an open block comment.
        if (!scanner.scanString(end))
            return std::nullopt;
    }
    return scanner.scanLocation() - start;
}

// --- Block comments ---

MivBlockCommentSyntaxProcessor* MivBlockCommentSyntaxProcessor::shared()
{
    static MivBlockCommentSyntaxProcessor processor;
    return &processor;
}

void MivBlockCommentSyntaxProcessor::preprocess(MivSyntaxPass&, MivTextScanner&, const MivSyntaxComponent&) const {}

std::optional<qsizetype> MivBlockCommentSyntaxProcessor::rangeLengthForStartIndex(qsizetype start, QStringView,
                                                                                  MivTextScanner& scanner,
                                                                                  const MivSyntaxComponent& component,
                                                                                  MivSyntaxPass& pass) const
{
    // The result is not tested: an End that stands right at the scanner answers false without
    // moving, which is no failure, and scanString below decides.
    scanner.scanUpToString(component.end());
    if (!scanner.scanString(component.end())) {
        // An open comment runs to the end of the text: with start 4 in a text of 10 units the
        // length is 6. The location is set by hand because the scans do not move when only white
        // space is left.
        scanner.setScanLocation(pass.text().size());
        return pass.text().size() - start;
    }
    return scanner.scanLocation() - start;
}

// --- One-line comments ---

MivOneLineCommentSyntaxProcessor* MivOneLineCommentSyntaxProcessor::shared()
{
    static MivOneLineCommentSyntaxProcessor processor;
    return &processor;
}

void MivOneLineCommentSyntaxProcessor::preprocess(MivSyntaxPass&, MivTextScanner&, const MivSyntaxComponent&) const {}

// Walks the units itself, since the scanner's scans skip line breaks and would run on into the
// next line. The break stays outside the range: in a//b before a line feed, with start 1 and the
// scanner at 3, the walk stops at 4 and the length is 3.
std::optional<qsizetype> MivOneLineCommentSyntaxProcessor::rangeLengthForStartIndex(qsizetype start, QStringView,
                                                                                    MivTextScanner& scanner,
                                                                                    const MivSyntaxComponent&,
                                                                                    MivSyntaxPass& pass) const
{
    const QStringView text = pass.text();
    qsizetype at = scanner.scanLocation();
    while (at < text.size() && !isLineBreak(text.at(at)))
        ++at;
    scanner.setScanLocation(at);
    return at - start;
}

// --- Tags ---

MivTagSyntaxProcessor* MivTagSyntaxProcessor::shared()
{
    static MivTagSyntaxProcessor processor;
    return &processor;
}

void MivTagSyntaxProcessor::preprocess(MivSyntaxPass&, MivTextScanner&, const MivSyntaxComponent&) const {}

// Takes the first End whose mark is not to be ignored. In <a b=">"> with start 0 and the quoted
// part marked by an ignored component, the End at 6 is passed over, the one at 8 is taken, and the
// length is 9.
std::optional<qsizetype> MivTagSyntaxProcessor::rangeLengthForStartIndex(qsizetype start, QStringView,
                                                                         MivTextScanner& scanner,
                                                                         const MivSyntaxComponent& component,
                                                                         MivSyntaxPass& pass) const
{
    const QString end = component.end();
    const bool hasIgnored = !component.ignored().isEmpty();
    while (!scanner.isAtEnd()) {
        scanner.scanUpToString(end);
        const qsizetype at = scanner.scanLocation();
        // No End is left and the location is already the end of the text, so the range reaches
        // that far.
        if (at >= pass.text().size())
            break;
        // Marks are those set so far in the pass, so an ignored component has an effect only when
        // it coloured its ranges before this tag is measured.
        const int mark = pass.markAt(at);
        if (!scanner.scanString(end))
            break;
        if (!hasIgnored || !component.shouldIgnoreMark(mark, pass))
            break;
    }
    return scanner.scanLocation() - start;
}

// --- Keywords ---

MivKeywordsSyntaxProcessor* MivKeywordsSyntaxProcessor::shared()
{
    static MivKeywordsSyntaxProcessor processor;
    return &processor;
}

// Moves the scanner to the first unit of the component's character set, so the search skips what
// comes before it. When no unit belongs to the set, the scanner ends up at the end of the text.
void MivKeywordsSyntaxProcessor::preprocess(MivSyntaxPass& pass, MivTextScanner& scanner,
                                            const MivSyntaxComponent& component) const
{
    const MivCharacterSet* charset = component.charset();
    const QStringView text = pass.text();
    if (!charset || text.isEmpty()) {
        scanner.setScanLocation(0);
        return;
    }
    qsizetype at = 0;
    while (at < text.size() && !charset->contains(text.at(at).unicode()))
        ++at;
    scanner.setScanLocation(at);
}

// Accepts a token only as a whole word, by its two neighbours. With a set of letters, int in print
// (start 2) is refused for the r before it, while int in "int x" gives 3. Without a set every
// occurrence counts.
std::optional<qsizetype> MivKeywordsSyntaxProcessor::rangeLengthForStartIndex(qsizetype start, QStringView token,
                                                                              MivTextScanner&,
                                                                              const MivSyntaxComponent& component,
                                                                              MivSyntaxPass& pass) const
{
    const MivCharacterSet* charset = component.charset();
    const QStringView text = pass.text();
    if (charset) {
        if (start > 0 && charset->contains(text.at(start - 1).unicode()))
            return std::nullopt;
        const qsizetype after = start + token.size();
        if (after < text.size() && charset->contains(text.at(after).unicode()))
            return std::nullopt;
    }
    return token.size();
}

// --- Patterns ---

MivRegexSyntaxProcessor* MivRegexSyntaxProcessor::shared()
{
    static MivRegexSyntaxProcessor processor;
    return &processor;
}

// Separates what is coloured from where the match ends: start and length follow the first group
// when it took part, but end is that of the whole match. For (\w+)\( on foo( the range is 0 to 3
// and end is 4. An empty match can give an end equal to from, so a loop over matches must advance
// by itself.
std::optional<IMivRegexSyntaxProcessor::Range> MivRegexSyntaxProcessor::rangeForMatch(
    plat::RegularExpressionMatcher& matcher, qsizetype from, qsizetype textLength) const
{
    if (!matcher.isValid() || from >= textLength)
        return std::nullopt;
    const auto match = matcher.firstMatch(from);
    if (!match)
        return std::nullopt;
    Range range;
    range.end = match->start + match->length;
    if (matcher.groupCount() > 0) {
        // A group that exists but took no part in the match has a negative start; the range then
        // covers the whole match and colours is false.
        range.colours = match->group1Start >= 0;
        range.start = range.colours ? match->group1Start : match->start;
        range.length = range.colours ? match->group1Length : match->length;
    } else {
        range.start = match->start;
        range.length = match->length;
    }
    return range;
}
