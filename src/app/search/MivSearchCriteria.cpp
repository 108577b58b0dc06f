/*
 * Turns the inputs of a search into compiled patterns and tests single entries against them.
 * compile() has to run once the inputs are set: matchesName(), makeContentMatcher() and
 * makeLiteralScanner() work from the members it derives, while checkOptions() and matchesQuery()
 * read the inputs directly. The tests are const and combine as "and": each can reject an entry,
 * and none overrules a rejection by another. The static helpers hold the rules for reading a typed
 * pattern, size or age.
 */
#include "app/search/MivSearchCriteria.h"

#include "FileData/MivErrorPresenter.h"
#include "app/search/MivContentMatcher.h"
#include "app/search/MivLiteralScanner.h"
#include "app/search/MivSavedSearchQuery.h"
#include "platform/RegularExpression.h"
#include "platform/TextEncoding.h"
#include "platform/Wildcard.h"

#include <QCoreApplication>

#include <algorithm>
#include <cmath>
#include <limits>

// Only "*" counts as a wildcard here: "report" becomes "*report*" and "a?c" becomes "*a?c*", while
// "*.txt" stays tied to the end of the name.
QString MivSearchCriteria::wildcardForPattern(const QString& pattern)
{
    if (pattern.isEmpty())
        return QStringLiteral("*");
    if (!pattern.contains(u'*'))
        return u'*' + pattern + u'*';
    return pattern;
}

// Works in a fixed order: the encoding's replacements, escaping, then the word boundaries, which
// would be escaped themselves if added earlier. With wholeWordsOnly the text "a.b" gives \ba\.b\b.
// For a regular expression wholeWordsOnly has no effect.
QString MivSearchCriteria::contentPattern(const QString& text, bool isRegex, bool wholeWordsOnly, quint64 encoding)
{
    // What the encoding cannot hold is replaced the way it would be in a
    // file written in it. This happens before escaping, so a replacement
    // character is matched as itself rather than read as syntax.
    QString pattern = text;
    if (plat::TextEncoding::isConvertible(encoding))
        pattern = plat::TextEncoding::decodeLossy(plat::TextEncoding::encodeLossy(pattern, encoding), encoding);
    if (!isRegex) {
        pattern = plat::RegularExpression::escapedPattern(pattern);
        if (wholeWordsOnly)
            pattern = QStringLiteral("\\b") + pattern + QStringLiteral("\\b");
    }
    return pattern;
}

quint64 MivSearchCriteria::sizeLimit(qint64 number, int unit)
{
    // A unit beyond the pop-up's counts bytes, and a limit past the largest
    // size saturates instead of wrapping round to a small one.
    const quint64 factor = unit >= Bytes && unit <= Gigabytes ? quint64(std::pow(2.0, 10.0 * unit)) : 1;
    quint64 limit = 0;
    // A negative number counts as 0; cast unclamped, -1 would become the largest size. 3 with
    // Megabytes gives 3 × 1048576 = 3145728.
    if (__builtin_mul_overflow(factor, quint64(std::max<qint64>(0, number)), &limit))
        return std::numeric_limits<quint64>::max();
    return limit;
}

qint64 MivSearchCriteria::ageUnitSeconds(int unit)
{
    switch (unit) {
    case Minutes:
        return 60;
    case Hours:
        return 3600;
    case Days:
        return 86400;
    default:
        return 1;
    }
}

// Clears each derived member before rebuilding it, so a repeated call keeps nothing of earlier
// inputs. Both expressions are tried even when the first one fails.
bool MivSearchCriteria::compile(plat::Error* error)
{
    // The first expression that does not compile is the one reported.
    bool valid = true;
    const auto refuse = [&](const QString& message) {
        if (valid)
            plat::Error::assign(error,
                                MivErrorPresenter::makeFileOperationErrorWithCode(kInvalidPatternError, message));
        valid = false;
    };
    // The main switch alone is not enough: duplicates need the name or the size as well to be
    // compared by.
    m_findDuplicates = options.checkDuplicates && (options.dupNameState || options.dupSizeState);

    m_contentExpression.reset();
    m_textToSearchLength = 0;
    m_scanLiteral.clear();
    if (textToFindCheck) {
        // Measured on the text as typed, before escaping or word boundaries lengthen it.
        m_textToSearchLength = textToFind.size();
        auto expression = std::make_shared<plat::RegularExpression>(
            contentPattern(textToFind, textIsRegex, wholeWordsOnly, encoding),
            textCaseSensitive ? plat::RegularExpression::NoOptions : plat::RegularExpression::CaseInsensitive);
        if (expression->isValid()) {
            // Set before the move, which leaves expression null.
            expression->setTimeLimit(kRegexTimeLimit);
            m_contentExpression = std::move(expression);
            // The text as the expression holds it, after the encoding's
            // replacements (a text that changed there is not ASCII anyway).
            const QString literal = contentPattern(textToFind, true, false, encoding);
            if (!textIsRegex && MivLiteralScanner::canScan(literal, encoding))
                m_scanLiteral = literal.toLatin1();
        } else {
            refuse(QCoreApplication::translate("MivSearchCriteria",
                                               "The text to find \u201c%1\u201d is not a valid regular expression.")
                       .arg(textToFind));
        }
    }

    m_nameWildcard.reset();
    m_nameExpression.reset();
    if (patternIsRegex) {
        // An empty expression leaves both name members null, and matchesName() then lets the name
        // pass. An empty wildcard pattern gets there through "*" instead.
        if (!pattern.isEmpty()) {
            auto expression = std::make_shared<plat::RegularExpression>(
                pattern,
                nameCaseSensitive ? plat::RegularExpression::NoOptions : plat::RegularExpression::CaseInsensitive);
            if (expression->isValid()) {
                expression->setTimeLimit(kRegexTimeLimit);
                m_nameExpression = std::move(expression);
            } else {
                refuse(
                    QCoreApplication::translate(
                        "MivSearchCriteria", "The file name pattern \u201c%1\u201d is not a valid regular expression.")
                        .arg(pattern));
            }
        }
    } else {
        m_nameWildcard = std::make_shared<plat::Wildcard>(wildcardForPattern(pattern),
                                                          nameCaseSensitive ? plat::Wildcard::NoOptions
                                                                            : plat::Wildcard::CaseInsensitive);
    }
    return valid;
}

// Only the query's No settles the matter; Yes and Unknown both go on to the name pattern, which
// must hold too. compile() sets at most one of the two patterns. An expression may hit anywhere in
// the name, since it is asked with contains().
bool MivSearchCriteria::matchesName(const QString& name) const
{
    if (query && query->matchesName(name) == MivSavedSearchQuery::Verdict::No)
        return false;
    if (m_nameWildcard)
        return m_nameWildcard->matches(name);
    if (m_nameExpression)
        return m_nameExpression->contains(name);
    return true;
}

bool MivSearchCriteria::matchesQuery(const QString& name, const QString& path, bool isFolder, quint64 size,
                                     const QDateTime& modified, const QDateTime& created) const
{
    if (!query)
        return true;
    // The values fill MivSavedSearchFacts by position, so their order must follow its fields:
    // modified and created have the same type, and swapping them would still compile.
    return query->matches({name, path, isFolder, size, modified, created});
}

// Date and age can only reject and then hand on to the next test; size comes last and gives the
// final answer for a file.
bool MivSearchCriteria::checkOptions(const QDateTime& modified, const QDateTime& created, bool isFolder, quint64 size,
                                     const QDateTime& now) const
{
    if (options.checkDate && modified.isValid()) {
        // Both ends belong to the range: an entry dated exactly fromDate or toDate passes.
        if (modified < fromDate || modified > toDate)
            return false;
    }
    if (options.checkOlder) {
        // The creation date decides the age where there is one; the modification date stands in
        // for it.
        const QDateTime date = created.isValid() ? created : modified;
        if (date.isValid()) {
            // In milliseconds, saturating: a huge age reaches back to the
            // earliest moment rather than wrapping into the future.
            constexpr qint64 earliest = std::numeric_limits<qint64>::min();
            constexpr qint64 latest = std::numeric_limits<qint64>::max();
            qint64 back = 0;
            qint64 limit = 0;
            // The sign tells which way the value overflowed: a huge positive age puts the limit at
            // the earliest moment, a huge negative one at the latest, which no date can exceed.
            if (__builtin_mul_overflow(oldert, ageUnitSeconds(ageUnit) * 1000, &back))
                limit = oldert > 0 ? earliest : latest;
            else if (__builtin_sub_overflow(now.toMSecsSinceEpoch(), back, &limit))
                limit = back > 0 ? earliest : latest;
            // With oldert 2 and Days, back is 172800000 ms: a date later than two days before now
            // passes, and one exactly on the limit does not.
            if (!(date.toMSecsSinceEpoch() > limit))
                return false;
        }
    }
    // Folders leave here, after date and age, so their size is never compared.
    if (isFolder)
        return true;
    if (options.checkSize) {
        // The comparison is in exact bytes: SizeEqual with 1 and Kilobytes accepts 1024 but not
        // 1025.
        const quint64 limit = sizeLimit(sizert, sizeUnit);
        switch (sizeOperation) {
        case SizeEqual:
            return size == limit;
        case SizeGreater:
            return size > limit;
        case SizeLess:
            return size < limit;
        // An unknown operation rejects the file instead of ignoring the criterion.
        default:
            return false;
        }
    }
    return true;
}

// Each call builds a new matcher around the shared compiled expression. A text of 10 characters
// gives it a carry of 80.
std::unique_ptr<MivContentMatcher> MivSearchCriteria::makeContentMatcher() const
{
    if (!m_contentExpression)
        return nullptr;
    return std::make_unique<MivContentMatcher>(m_contentExpression, encoding, 8 * m_textToSearchLength);
}

std::unique_ptr<MivLiteralScanner> MivSearchCriteria::makeLiteralScanner() const
{
    // compile() fills m_scanLiteral only after it has stored the content expression, and leaves it
    // empty when the bytes cannot be scanned.
    if (!m_contentExpression || m_scanLiteral.isEmpty())
        return nullptr;
    return std::make_unique<MivLiteralScanner>(m_scanLiteral, !textCaseSensitive);
}
