/*
 * Checks the text services built on ICU: collation and sort criteria, number and date formats, and
 * regular expressions. The expected strings are literals, so they hold only in the pinned en_US
 * locale, which the first test confirms; many date tests name their zone and locale as well.
 * Values mostly go straight from a formatter, parser or matcher into a comparison. Failing input
 * shows up as a null string, an invalid date or an Error, and several tests check that these stay
 * distinct from an empty result.
 */
#include "platform/Collator.h"
#include "platform/DateFormat.h"
#include "platform/Error.h"
#include "platform/IcuLocale.h"
#include "platform/NumberFormat.h"
#include "platform/RegularExpression.h"
#include "platform/SortCriterion.h"

#include "support/QtPrinters.h"
#include "support/TestThread.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

// If this fails, look here first: other expectations, such as "1,234,567.89" and "Sun, 31 Dec",
// depend on the locale.
TEST(IcuTextTest, TestsRunInThePinnedLocale)
{
    EXPECT_EQ(plat::icuDefaultLocale(), QStringLiteral("en_US"));
}

TEST(IcuTextTest, LocalizedStandardOrdersNumbersByValueAndIgnoresCase)
{
    QStringList names = {QStringLiteral("file10"), QStringLiteral("File2"), QStringLiteral("file1"),
                         QStringLiteral("\u00e9t\u00e9"), QStringLiteral("zeta"), QStringLiteral("Alpha")};
    const auto& collator = plat::Collator::localizedStandard();
    std::sort(names.begin(), names.end(), [&](const QString& a, const QString& b) { return collator.compare(a, b) < 0; });
    // The accented word sorts as if it began with a plain e, between "Alpha" and "file1". The
    // digits compare as numbers, 1 < 2 < 10, and the capital F of "File2" has no influence.
    EXPECT_EQ(names, (QStringList{QStringLiteral("Alpha"), QStringLiteral("\u00e9t\u00e9"), QStringLiteral("file1"),
                                  QStringLiteral("File2"), QStringLiteral("file10"), QStringLiteral("zeta")}));
    // Names that differ only in case compare as equal, so a caller that needs a fixed order for
    // them needs a further key. Accents do make a difference.
    EXPECT_EQ(collator.compare(QStringLiteral("README"), QStringLiteral("readme")), 0);
    EXPECT_NE(collator.compare(QStringLiteral("resume"), QStringLiteral("r\u00e9sum\u00e9")), 0);
}

TEST(IcuTextTest, PrimaryStrengthIgnoresCaseAndDiacritics)
{
    // Only base letters count here, so case and accents both vanish; "a" sorts before "B",
    // although by character code the capital would come first.
    const auto& collator = plat::Collator::caseAndDiacriticInsensitive();
    EXPECT_EQ(collator.compare(QStringLiteral("RESUME"), QStringLiteral("r\u00e9sum\u00e9")), 0);
    EXPECT_LT(collator.compare(QStringLiteral("a"), QStringLiteral("B")), 0);
}

TEST(IcuTextTest, CollatorCanBeSharedBetweenThreads)
{
    const auto& collator = plat::Collator::localizedStandard();
    // The threads only count wrong answers, and the one expectation runs after the joins. All of
    // them use the same collator object, 4 times 2000 comparisons.
    std::atomic<int> wrong{0};
    std::vector<mivtest::TestThread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 2000; ++i) {
                if (collator.compare(QStringLiteral("file2"), QStringLiteral("file10")) >= 0)
                    ++wrong;
            }
        });
    }
    // A thread's join is a synchronisation the sanitizers understand.
    for (mivtest::TestThread& thread : threads)
        thread.join();
    EXPECT_EQ(wrong.load(), 0);
}

TEST(IcuTextTest, SortCriterionComparesByItsKind)
{
    using C = plat::SortCriterion::Comparison;
    // The second member is the direction: true keeps the comparison's result and false reverses
    // it, as the descending criterion shows.
    const plat::SortCriterion literal{QStringLiteral("name"), true, C::Literal};
    const plat::SortCriterion standard{QStringLiteral("name"), true, C::LocalizedStandard};
    const plat::SortCriterion byDefault{QStringLiteral("name"), true, C::Default};
    const plat::SortCriterion descending{QStringLiteral("name"), false, C::LocalizedStandard};

    // Literal goes by character code: '2' is greater than '1', so "file2" comes after "file10",
    // and 'B' (66) comes before 'a' (97).
    EXPECT_GT(literal.compare(QStringLiteral("file2"), QStringLiteral("file10")), 0);
    EXPECT_LT(literal.compare(QStringLiteral("B"), QStringLiteral("a")), 0);
    EXPECT_LT(standard.compare(QStringLiteral("file2"), QStringLiteral("file10")), 0);
    EXPECT_GT(standard.compare(QStringLiteral("B"), QStringLiteral("a")), 0);
    EXPECT_GT(descending.compare(QStringLiteral("file2"), QStringLiteral("file10")), 0);
    // The same word spelled in two ways: one precomposed character against a plain e followed by a
    // combining accent. Default sees equal text, Literal sees different characters.
    EXPECT_EQ(byDefault.compare(QStringLiteral("caf\u00e9"), QStringLiteral("cafe\u0301")), 0);
    EXPECT_NE(literal.compare(QStringLiteral("caf\u00e9"), QStringLiteral("cafe\u0301")), 0);
}

TEST(IcuTextTest, NumberFormatsGroupAndRound)
{
    // Each # after the point is an optional digit: .891 is rounded to .89, while 0.5 is not padded
    // to 0.50. The 0 before the point keeps the leading zero of 0.5.
    const plat::NumberFormat pattern(QStringLiteral("#,##0.##"));
    EXPECT_EQ(pattern.format(1234567.891), QStringLiteral("1,234,567.89"));
    EXPECT_EQ(pattern.format(qint64(1000)), QStringLiteral("1,000"));
    EXPECT_EQ(pattern.format(0.5), QStringLiteral("0.5"));
    const plat::NumberFormat decimal;
    EXPECT_EQ(decimal.format(qint64(1023)), QStringLiteral("1,023"));
    EXPECT_EQ(decimal.format(qint64(-5000000)), QStringLiteral("-5,000,000"));
}

TEST(IcuTextTest, DatePatternsOfTheUser)
{
    const QDateTime date(QDate(2023, 12, 31), QTime(23, 5, 9), Qt::UTC);
    EXPECT_EQ(plat::DateFormat(QStringLiteral("dd/MM/yy HH:mm:ss")).format(date), QStringLiteral("31/12/23 23:05:09"));
    EXPECT_EQ(plat::DateFormat(QStringLiteral("EEE, d MMM yyyy h:mm a")).format(date), QStringLiteral("Sun, 31 Dec 2023 11:05 PM"));
    // Warsaw is one hour ahead of UTC in winter, so 23:05 on 31 December becomes 00:05 on the next
    // day, in the next year.
    EXPECT_EQ(plat::DateFormat(QStringLiteral("yyyy-MM-dd HH:mm"), QStringLiteral("Europe/Warsaw")).format(date),
              QStringLiteral("2024-01-01 00:05"));
    // An invalid date gives a null string rather than text for some default date.
    EXPECT_TRUE(plat::DateFormat(QStringLiteral("yyyy")).format(QDateTime()).isNull());
}

TEST(IcuTextTest, DatesInALocaleICUDoesNotKnow)
{
    // A locale ICU cannot make (as LC_ALL may name) falls back to one it
    // can: the day period "B" crashed inside ICU with it.
    const QDateTime date(QDate(2023, 12, 31), QTime(23, 5, 9), Qt::UTC);
    const QString pattern = QStringLiteral("B h:mm yyyy");
    const QString fixed = plat::DateFormat(pattern, QStringLiteral("UTC"), QStringLiteral("en_US_POSIX")).format(date);
    // Only the end is compared with a literal, since the wording of the day period comes from
    // ICU's locale data. The hour 23 becomes 11 in the 12-hour pattern.
    EXPECT_TRUE(fixed.endsWith(QStringLiteral(" 11:05 2023"))) << fixed.toStdString();
    // One name has an overlong language, the other an overlong part after a valid language. Both
    // must give exactly the en_US_POSIX text, which pins down the fallback.
    for (const char* locale : {"abcdefghijklm", "en_abcdefghijklmnopqrstuvwxyz"}) {
        SCOPED_TRACE(locale);
        const plat::DateFormat format(pattern, QStringLiteral("UTC"), QString::fromLatin1(locale));
        EXPECT_EQ(format.format(date), fixed);
    }
}

TEST(IcuTextTest, LongRunsOfDigitsAreNoDate)
{
    // ICU scales a parsed fraction of a second by a 32-bit power of ten per
    // digit: from 35 digits on the power wraps to 0 and parsing divides by
    // it. No date text has such a run of digits.
    const plat::DateFormat fraction(QStringLiteral("ss.SSS"), QStringLiteral("UTC"), QStringLiteral("en_US_POSIX"));
    // Fields missing from the pattern take their values from the epoch, so 12 seconds and 345
    // thousandths are 12345 ms after it.
    EXPECT_EQ(fraction.parse(QStringLiteral("12.345")), QDateTime::fromMSecsSinceEpoch(12345, Qt::UTC));
    const QString arabicIndicZero(QChar(0x0660));
    // This digit lies outside the basic plane and takes two UTF-16 units, so a check that looks at
    // single QChars would not see it as a digit.
    const QString mathematicalZero = QString::fromUcs4(U"\U0001D7CE");
    for (const QString& zero : {QStringLiteral("0"), arabicIndicZero, mathematicalZero}) {
        SCOPED_TRACE(zero.toStdString());
        EXPECT_FALSE(fraction.parse(QStringLiteral("12.") + zero.repeated(40)).isValid());
        // A run of 19 is refused as well, far below the 35 where the arithmetic breaks, while the
        // 17 digits at the end of this test must pass. The accepted length therefore has to end at
        // 17 or 18.
        EXPECT_FALSE(fraction.parse(QStringLiteral("12.") + zero.repeated(19)).isValid());
    }
    // A pattern that itself asks for 40 fraction digits does not lift the limit on the text.
    const plat::DateFormat wide(QStringLiteral("s.") + QString(40, QLatin1Char('S')), QStringLiteral("UTC"), QStringLiteral("en_US_POSIX"));
    EXPECT_FALSE(wide.parse(QStringLiteral("5.") + QString(40, QLatin1Char('0'))).isValid());
    // Abutting fields make the longest runs dates have.
    const plat::DateFormat abutting(QStringLiteral("yyyyMMddHHmmssSSS"), QStringLiteral("UTC"), QStringLiteral("en_US_POSIX"));
    // 4 + 2 + 2 + 2 + 2 + 2 + 3 = 17 digits in one run. Lowering the limit below that would break
    // such timestamps.
    EXPECT_EQ(abutting.parse(QStringLiteral("20240131235959123")),
              QDateTime(QDate(2024, 1, 31), QTime(23, 59, 59, 123), Qt::UTC));
}

TEST(IcuTextTest, DateParsingNeedsTheWholeText)
{
    // The quoted T and Z are plain letters to the pattern. The Z therefore sets no zone; the "UTC"
    // argument does.
    const plat::DateFormat format(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"), QStringLiteral("UTC"), QStringLiteral("en_US_POSIX"));
    EXPECT_EQ(format.parse(QStringLiteral("20240101T000000Z")), QDateTime(QDate(2024, 1, 1), QTime(0, 0), Qt::UTC));
    // The front of this text is a complete date, so a parser that stops at the first match would
    // accept it.
    EXPECT_FALSE(format.parse(QStringLiteral("20240101T000000Zjunk")).isValid());
    EXPECT_FALSE(format.parse(QStringLiteral("2024-01-01")).isValid());
    EXPECT_FALSE(format.parse(QString()).isValid());
}

TEST(IcuTextTest, DatesBeforeTheGregorianReformNameTheDayQtNames)
{
    // Qt counts Gregorian days back through 1582; a Julian reading of old
    // dates (a repository's or an archive's) would move them by days.
    const plat::DateFormat format(QStringLiteral("yyyy-MM-dd HH:mm"), QStringLiteral("UTC"), QStringLiteral("en_US_POSIX"));
    // The days are picked where the calendars part: the Julian calendar has a 29 February in 1500
    // and the Gregorian has none, and 10 October 1582 falls into the days dropped by the reform.
    // The leap day of 2024 checks the modern side.
    for (const QDate day : {QDate(1013, 1, 2), QDate(1500, 3, 1), QDate(1582, 10, 10), QDate(1, 1, 1), QDate(2024, 2, 29)}) {
        const QDateTime date(day, QTime(3, 4), Qt::UTC);
        const QString text = date.toString(QStringLiteral("yyyy-MM-dd HH:mm"));
        // Both directions are checked against Qt's own text, since a format and a parse that were
        // shifted alike would still agree with each other.
        EXPECT_EQ(format.format(date), text);
        EXPECT_EQ(format.parse(text), date) << text.toStdString();
    }
}

TEST(IcuTextTest, RegularExpressionReplacesWithTemplates)
{
    const plat::RegularExpression swap(QStringLiteral("(\\w+)-(\\w+)"));
    ASSERT_TRUE(swap.isValid());
    EXPECT_EQ(swap.replaceAll(QStringLiteral("ab-cd x ef-gh"), QStringLiteral("$2_$1")), QStringLiteral("cd_ab x gh_ef"));
    EXPECT_EQ(swap.replaceAll(QStringLiteral("nothing"), QStringLiteral("$1")), QStringLiteral("nothing"));
    // The list starts with the whole match, followed by the groups in order. The match may begin
    // anywhere, here after two spaces.
    EXPECT_EQ(swap.firstMatch(QStringLiteral("  ab-cd")), (QStringList{QStringLiteral("ab-cd"), QStringLiteral("ab"), QStringLiteral("cd")}));

    const plat::RegularExpression upper(QStringLiteral("[\\p{Uppercase Letter}]"));
    // The last argument is the index where replacing starts. From 1 on, each S gets a space before
    // it, while the F at index 0 is left alone; starting at 0 would put a space in front of the
    // result.
    EXPECT_EQ(upper.replaceAll(QStringLiteral("FSSize"), QStringLiteral(" $0"), 1), QStringLiteral("F S Size"));
}

TEST(IcuTextTest, RegularExpressionMatchingAndCase)
{
    const plat::RegularExpression sensitive(QStringLiteral("^img_\\d+\\.jpe?g$"));
    const plat::RegularExpression insensitive(QStringLiteral("^img_\\d+\\.jpe?g$"), plat::RegularExpression::CaseInsensitive);
    EXPECT_TRUE(sensitive.matches(QStringLiteral("img_12.jpg")));
    EXPECT_FALSE(sensitive.matches(QStringLiteral("IMG_12.JPG")));
    EXPECT_TRUE(insensitive.matches(QStringLiteral("IMG_12.JPG")));
    EXPECT_TRUE(plat::RegularExpression(QStringLiteral("b+")).contains(QStringLiteral("abbc")));
    // matches() needs the pattern to cover the whole text, while contains() accepts a hit
    // anywhere: "bb" lies inside "abbc" but is not all of it.
    EXPECT_FALSE(plat::RegularExpression(QStringLiteral("b+")).matches(QStringLiteral("abbc")));

    plat::Error error;
    const plat::RegularExpression broken(QStringLiteral("(unclosed"), 0, &error);
    EXPECT_FALSE(broken.isValid());
    EXPECT_TRUE(error.is(plat::kFileErrorDomain, 2048));
    // An invalid expression stays usable: it matches nothing, and the unchecked replace returns
    // its input unchanged, so only isValid() or the error tells of the problem.
    EXPECT_FALSE(broken.matches(QStringLiteral("x")));
    EXPECT_EQ(broken.replaceAll(QStringLiteral("x"), QStringLiteral("y")), QStringLiteral("x"));
}

// A bad pattern is reported in words a user can act on, with where it went
// wrong, never as a domain and a number.
TEST(IcuTextTest, InvalidPatternSaysWhatIsWrongAndWhere)
{
    // The offset counts the characters read when the problem was found. In "a)b" it is 2, just
    // after the parenthesis; in "[z-a]" it is 4, just after the a. A missing closing sign shows
    // only at the end, so "a(b" gives 3, and the back reference gives 5, the pattern's full
    // length.
    const struct
    {
        const char* name;
        const char* pattern;
        const char* text;
    } cases[] = {
        {"open parenthesis", "a(b",
         "The pattern \u201ca(b\u201d is not valid: missing closing parenthesis at offset 3."},
        {"stray parenthesis", "a)b",
         "The pattern \u201ca)b\u201d is not valid: closing parenthesis without an opening one at offset 2."},
        {"escaped parenthesis is no opening", "\\(a)b)",
         "The pattern \u201c\\(a)b)\u201d is not valid: closing parenthesis without an opening one at offset 4."},
        {"open bracket", "[ab", "The pattern \u201c[ab\u201d is not valid: missing closing bracket at offset 3."},
        {"range", "[z-a]", "The pattern \u201c[z-a]\u201d is not valid: character range out of order at offset 4."},
        {"back reference", "\\2(a)",
         "The pattern \u201c\\2(a)\u201d is not valid: reference to a group that does not exist at offset 5."},
        {"placeholders in the pattern stay as typed", "%1(%3",
         "The pattern \u201c%1(%3\u201d is not valid: missing closing parenthesis at offset 5."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        plat::Error error;
        const plat::RegularExpression expression(QString::fromUtf8(c.pattern), 0, &error);
        EXPECT_FALSE(expression.isValid());
        EXPECT_TRUE(error.is(plat::kFileErrorDomain, 2048));
        EXPECT_EQ(error.localizedDescription(), QString::fromUtf8(c.text));
        // The checked replace of that expression tells the same.
        plat::Error replaceError;
        // The replace is given a fresh Error and still reports the same text, so the expression
        // has to keep its error after construction.
        EXPECT_TRUE(expression.replaceAllChecked(QStringLiteral("x"), QStringLiteral("y"), &replaceError).isNull());
        EXPECT_EQ(replaceError.localizedDescription(), QString::fromUtf8(c.text));
    }
}

TEST(IcuTextTest, RegularExpressionTimeLimitAndCheckedReplace)
{
    // The nested repeats can split 40 letters in 2^39 ways, and the final '!' makes each of them
    // fail. Without a time limit this match would practically never end.
    plat::RegularExpression runaway(QStringLiteral("(a+)+$"));
    runaway.setTimeLimit(10);
    const QString subject = QString(40, QLatin1Char('a')) + QLatin1Char('!');
    plat::Error error;
    // The checked replace tells a timeout apart from "no match" by a null result and an error;
    // contains() below can only answer false.
    EXPECT_TRUE(runaway.replaceAllChecked(subject, QStringLiteral("x"), &error).isNull());
    EXPECT_TRUE(error.is(plat::kFileErrorDomain, 2048));
    EXPECT_FALSE(runaway.contains(subject)) << "a match out of time finds nothing";

    const plat::RegularExpression group(QStringLiteral("(b)"));
    struct Case
    {
        const char* what;
        QString text;
        QString replacement;
        QString expected;
    };
    // The expression has one group, so $5 names none. That fails only when there is a match to
    // replace: for "xyz" the template is not used and the text comes back. A null expected value
    // marks the case that must fail.
    const Case cases[] = {
        {"a group", QStringLiteral("abc"), QStringLiteral("[$1]"), QStringLiteral("a[b]c")},
        {"no match keeps the text", QStringLiteral("xyz"), QStringLiteral("$5"), QStringLiteral("xyz")},
        {"an absent group fails", QStringLiteral("abc"), QStringLiteral("$5"), QString()},
        {"everything replaced by nothing", QStringLiteral("b"), QStringLiteral(""), QStringLiteral("")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        plat::Error failure;
        const QString result = group.replaceAllChecked(c.text, c.replacement, &failure);
        EXPECT_EQ(result, c.expected);
        // QString treats null and empty as equal, so the comparison above cannot tell a failure
        // from a text replaced by nothing; this line does.
        EXPECT_EQ(result.isNull(), c.expected.isNull());
        // An error is set exactly when the result is null, so a success leaves the Error
        // untouched.
        EXPECT_EQ(failure.isNull(), !c.expected.isNull());
    }
}
