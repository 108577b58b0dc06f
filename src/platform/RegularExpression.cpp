/*
 * Compiles an ICU pattern once and answers match, search and replace calls on Qt strings. The
 * constructor leaves either a compiled pattern or a null one with the reason in words, and the
 * matching calls test for that null before they do anything else. Each call then converts its text
 * to an ICU string, makes a matcher of its own over it and turns ICU's status code into a plain
 * result. Since the calls share just the compiled pattern and the settings, the settings have to
 * be in place before threads share the object.
 */
#include "platform/RegularExpression.h"

#include "platform/Error.h"

#include <QCoreApplication>

#include "platform/IcuString.h"
#include "platform/RegularExpressionImpl.h"

#include <unicode/normalizer2.h>
#include <unicode/regex.h>
#include <unicode/uchar.h>

#include <algorithm>

namespace plat {

using icu_string::fromIcu;
using icu_string::toIcu;

namespace {

QString tr(const char* text) { return QCoreApplication::translate("RegularExpression", text); }

// Fewer closing parentheses than opening ones, escapes and sets aside: only
// chooses the words of the message, never whether the pattern is valid.
bool missesClosingParenthesis(const QString& pattern)
{
    // Traced: "(a" ends at 1 and gives true, "a)" ends at -1 and gives false, and "[(]" stays at 0
    // because the parenthesis sits inside a set.
    int depth = 0;
    bool escaped = false;
    bool inSet = false;
    for (const QChar c : pattern) {
        if (escaped)
            escaped = false;
        else if (c == u'\\')
            escaped = true;
        else if (inSet)
            inSet = c != u']';
        else if (c == u'[')
            inSet = true;
        else if (c == u'(')
            ++depth;
        else if (c == u')')
            --depth;
    }
    return depth > 0;
}

// What is wrong with a pattern, as a user can mend it.
QString patternProblem(const QString& pattern, UErrorCode status)
{
    // ICU reports one code for a parenthesis missing on either side, so that case looks at the
    // pattern again to pick the wording. Codes not listed fall through to the general sentence.
    switch (status) {
    case U_REGEX_MISMATCHED_PAREN:
        return missesClosingParenthesis(pattern) ? tr("missing closing parenthesis")
                                                 : tr("closing parenthesis without an opening one");
    case U_REGEX_MISSING_CLOSE_BRACKET:
        return tr("missing closing bracket");
    case U_REGEX_BAD_ESCAPE_SEQUENCE:
        return tr("unknown escape sequence");
    case U_REGEX_PROPERTY_SYNTAX:
        return tr("invalid character property");
    case U_REGEX_BAD_INTERVAL:
        return tr("invalid repetition count in braces");
    case U_REGEX_MAX_LT_MIN:
        return tr("repetition maximum smaller than its minimum");
    case U_REGEX_INVALID_BACK_REF:
        return tr("reference to a group that does not exist");
    case U_REGEX_INVALID_RANGE:
        return tr("character range out of order");
    case U_REGEX_LOOK_BEHIND_LIMIT:
        return tr("look-behind without a bounded length");
    case U_REGEX_NUMBER_TOO_BIG:
        return tr("number too big");
    case U_REGEX_OCTAL_TOO_BIG:
        return tr("octal value too big");
    case U_REGEX_INVALID_FLAG:
        return tr("unknown flag");
    case U_REGEX_INVALID_CAPTURE_GROUP_NAME:
        return tr("invalid group name");
    case U_REGEX_PATTERN_TOO_BIG:
        return tr("pattern too long");
    case U_REGEX_SET_CONTAINS_STRING:
        return tr("a set that contains a string");
    case U_REGEX_RULE_SYNTAX:
        return tr("syntax error (a repetition with nothing to repeat, or a character out of place)");
    default:
        return tr("it cannot be compiled");
    }
}

// The error text of a pattern that does not compile: the pattern, what is
// wrong and where (ICU's offset in UTF-16 units, as QString counts them).
QString invalidPatternText(const QString& pattern, UErrorCode status, int32_t offset)
{
    const QString problem = patternProblem(pattern, status);
    // A negative offset stands for no known position, so the sentence leaves it out. The values go
    // into one arg() call because that fills the places in a single pass: a pattern that itself
    // contains "%2" is shown as typed instead of being filled with the problem text.
    if (offset < 0)
        return tr("The pattern \u201c%1\u201d is not valid: %2.").arg(pattern, problem);
    return tr("The pattern \u201c%1\u201d is not valid: %2 at offset %3.")
        .arg(pattern, problem, QString::number(offset));
}

} // namespace

RegularExpression::RegularExpression(const QString& pattern, int options, Error* error) : d(std::make_unique<Impl>())
{
    d->pattern = pattern;
    // Has to be set before the compile below, since subject() reads it to decide whether the
    // pattern is stripped too. A stripped pattern compared with unstripped text would miss its
    // accented matches.
    d->stripDiacritics = (options & DiacriticInsensitive) != 0;
    uint32_t flags = 0;
    if (options & CaseInsensitive)
        flags |= UREGEX_CASE_INSENSITIVE;
    if (options & MultiLine)
        flags |= UREGEX_MULTILINE;
    UParseError parseError{};
    UErrorCode status = U_ZERO_ERROR;
    d->compiled.reset(icu::RegexPattern::compile(d->subject(pattern), flags, parseError, status));
    // A null compiled pattern is the one mark of an invalid expression; isValid() and the matching
    // calls rely on it. The reason is also kept in problem, so that replaceAllChecked() can report
    // it long after construction.
    if (U_FAILURE(status)) {
        d->compiled.reset();
        d->problem = invalidPatternText(pattern, status, parseError.offset);
        Error::assign(error, Error(QLatin1String(kFileErrorDomain), 2048, d->problem));
    }
}

RegularExpression::~RegularExpression() = default;

QString RegularExpression::escapedPattern(const QString& text)
{
    // Includes characters that have a meaning only in some places, such as "-" and "&" inside a
    // set or "#" in comment mode, so the result can also be put into a larger pattern. For example
    // "a.b" becomes "a\.b".
    static const QString special = QStringLiteral("\\^$.|?*+()[]{}/-#&~");
    QString result;
    result.reserve(text.size() * 2);
    for (const QChar c : text) {
        if (special.contains(c))
            result.append(QLatin1Char('\\'));
        result.append(c);
    }
    return result;
}

QString RegularExpression::strippingDiacritics(const QString& text)
{
    // ASCII text holds no diacritics, so it is returned unchanged without the cost of normalizing.
    bool ascii = true;
    for (const QChar c : text) {
        if (c.unicode() >= 0x80) {
            ascii = false;
            break;
        }
    }
    if (ascii)
        return text;
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status))
        return text;
    // Decomposing splits a letter from its marks: U+00E9 becomes U+0065 U+0301, and the loop below
    // then drops the second. A letter without a decomposition, such as "ø", stays as it is.
    const icu::UnicodeString decomposed = nfd->normalize(toIcu(text), status);
    if (U_FAILURE(status))
        return text;
    icu::UnicodeString bare;
    // Steps by whole code points, one or two UTF-16 units each, so that a surrogate pair is
    // classified and copied as one character.
    for (int32_t i = 0; i < decomposed.length();) {
        const UChar32 c = decomposed.char32At(i);
        if (u_charType(c) != U_NON_SPACING_MARK)
            bare.append(c);
        i += U16_LENGTH(c);
    }
    // Puts back together what the decomposition split but the loop kept, such as Hangul syllables.
    // A failure here or above gives the text back unstripped.
    const icu::UnicodeString composed = nfc->normalize(bare, status);
    return U_FAILURE(status) ? text : fromIcu(composed);
}

bool RegularExpression::isValid() const
{
    return d->compiled != nullptr;
}

QString RegularExpression::pattern() const
{
    return d->pattern;
}

// A negative limit becomes 0, which matcher() treats as no limit. The value is read when a matcher
// is made, so a matcher that already exists keeps the limit it started with.
void RegularExpression::setTimeLimit(int steps) { d->timeLimit = std::max(0, steps); }

int RegularExpression::timeLimit() const { return d->timeLimit; }

bool RegularExpression::matches(const QString& text) const
{
    if (!d->compiled)
        return false;
    // ICU's matcher refers to this string without copying it. It therefore needs a name and must
    // be declared before the matcher, so that it is destroyed after it.
    const icu::UnicodeString input = d->subject(text);
    auto matcher = d->matcher(input);
    UErrorCode status = U_ZERO_ERROR;
    return matcher && matcher->matches(status) && U_SUCCESS(status);
}

bool RegularExpression::contains(const QString& text) const
{
    if (!d->compiled)
        return false;
    const icu::UnicodeString input = d->subject(text);
    auto matcher = d->matcher(input);
    UErrorCode status = U_ZERO_ERROR;
    // A search that fails, for example by running out of time, answers false just like one that
    // finds nothing.
    return matcher && matcher->find(status) && U_SUCCESS(status);
}

bool RegularExpression::contains(const QString& text, qsizetype from, qsizetype to) const
{
    if (!d->compiled)
        return false;
    const icu::UnicodeString input = d->subject(text);
    // The range is checked against the converted text, so with DiacriticInsensitive the positions
    // count units of the stripped text. An empty range passes, and an expression that can match
    // nothing may match there.
    if (from < 0 || to < from || to > input.length())
        return false;
    auto matcher = d->matcher(input);
    if (!matcher)
        return false;
    UErrorCode status = U_ZERO_ERROR;
    matcher->region(int64_t(from), int64_t(to), status);
    // Transparent bounds let look-arounds and "\b" read past the region. Turning anchoring off
    // keeps "^" and "$" from matching at its edges merely because they are edges.
    matcher->useTransparentBounds(true);
    matcher->useAnchoringBounds(false);
    return U_SUCCESS(status) && matcher->find(status) && U_SUCCESS(status);
}

QStringList RegularExpression::firstMatch(const QString& text) const
{
    if (!d->compiled)
        return {};
    const icu::UnicodeString input = d->subject(text);
    auto matcher = d->matcher(input);
    UErrorCode found = U_ZERO_ERROR;
    if (!matcher || !matcher->find(found) || U_FAILURE(found))
        return {};
    QStringList groups;
    // ICU's groupCount() leaves out group 0, hence the "<=". For "(a)(b)?" on "a" the list is "a",
    // "a" and a null text, so an index in the list is always the group's number.
    for (int32_t i = 0; i <= matcher->groupCount(); ++i) {
        UErrorCode status = U_ZERO_ERROR;
        if (matcher->start(i, status) < 0 || U_FAILURE(status))
            groups.append(QString());
        else
            groups.append(fromIcu(matcher->group(i, status)));
    }
    return groups;
}

QString RegularExpression::replaceAll(const QString& text, const QString& replacementTemplate, qsizetype from) const
{
    if (!d->compiled || from < 0 || from > text.size())
        return text;
    // Converted directly and not through subject(), so the stretches between matches are copied
    // with their diacritics and `from` counts in the caller's own text.
    const icu::UnicodeString input = toIcu(text);
    auto matcher = d->matcher(input);
    if (!matcher)
        return text;
    UErrorCode status = U_ZERO_ERROR;
    // Setting the region also resets the append position to 0, so the first appendReplacement()
    // copies the text before `from` too. With "aXbX", from 2 and "X" replaced by "-", it appends
    // "aXb" and then "-", giving "aXb-".
    matcher->region(int32_t(from), input.length(), status);
    const icu::UnicodeString replacement = toIcu(replacementTemplate);
    icu::UnicodeString result;
    bool replaced = false;
    while (U_SUCCESS(status) && matcher->find(status) && U_SUCCESS(status)) {
        matcher->appendReplacement(result, replacement, status);
        replaced = true;
    }
    // All or nothing: when a later step fails, the partly built result is dropped and the original
    // text returned.
    if (U_FAILURE(status) || !replaced)
        return text;
    matcher->appendTail(result);
    return fromIcu(result);
}

QString RegularExpression::replaceAllChecked(const QString& text, const QString& replacementTemplate,
                                             Error* error) const
{
    const auto fail = [&](const QString& reason) {
        Error::assign(error, Error(QLatin1String(kFileErrorDomain), 2048, reason));
        return QString();
    };
    if (!d->compiled)
        return fail(d->problem);
    const icu::UnicodeString input = toIcu(text);
    auto matcher = d->matcher(input);
    if (!matcher)
        return fail(QCoreApplication::translate("RegularExpression", "The expression cannot be used."));
    const icu::UnicodeString replacement = toIcu(replacementTemplate);
    icu::UnicodeString result;
    UErrorCode status = U_ZERO_ERROR;
    bool replaced = false;
    while (matcher->find(status) && U_SUCCESS(status)) {
        // The template is read only here, once there is a match. With the expression "(a)", a
        // template of "$2" fails at the first match, but goes unnoticed in a text without one.
        matcher->appendReplacement(result, replacement, status);
        if (U_FAILURE(status))
            break;
        replaced = true;
    }
    // Must come before the general failure test, which a time-out would also meet and which blames
    // the template.
    if (status == U_REGEX_TIME_OUT)
        return fail(
            QCoreApplication::translate("RegularExpression", "The expression took too long to match \u201c%1\u201d.")
                .arg(text));
    if (U_FAILURE(status))
        return fail(QCoreApplication::translate("RegularExpression", "The replacement \u201c%1\u201d is invalid.")
                        .arg(replacementTemplate));
    // A null text means failure: an empty answer is an empty text.
    if (!replaced)
        return text.isNull() ? QStringLiteral("") : text;
    matcher->appendTail(result);
    const QString replacedText = fromIcu(result);
    // Replacing "a+" by nothing in "aaa" leaves an empty result, which must not come out null,
    // because callers read null as failure.
    return replacedText.isNull() ? QStringLiteral("") : replacedText;
}

} // namespace plat
