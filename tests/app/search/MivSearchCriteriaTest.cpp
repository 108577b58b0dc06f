#include "app/search/MivSearchCriteria.h"
#include "app/search/MivContentMatcher.h"
#include "app/search/MivLiteralScanner.h"
#include "platform/TextEncoding.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

MivSearchCriteria namePattern(const char* pattern, bool regex = false, bool caseSensitive = false)
{
    MivSearchCriteria criteria;
    criteria.pattern = QString::fromUtf8(pattern);
    criteria.patternIsRegex = regex;
    criteria.nameCaseSensitive = caseSensitive;
    criteria.compile();
    return criteria;
}

MivSearchCriteria contentText(const QString& text, quint64 encoding, bool regex = false, bool wholeWords = false,
                              bool caseSensitive = false)
{
    MivSearchCriteria criteria;
    criteria.textToFindCheck = true;
    criteria.textToFind = text;
    criteria.encoding = encoding;
    criteria.textIsRegex = regex;
    criteria.wholeWordsOnly = wholeWords;
    criteria.textCaseSensitive = caseSensitive;
    criteria.compile();
    return criteria;
}

// Feeds the bytes in blocks of the given size, as a file is read.
bool searchInBlocks(const MivSearchCriteria& criteria, const QByteArray& bytes, qsizetype block)
{
    auto matcher = criteria.makeContentMatcher();
    if (!matcher)
        return false;
    for (qsizetype at = 0; at < bytes.size(); at += block) {
        if (matcher->feed(bytes.mid(at, block)))
            return true;
    }
    return matcher->finish();
}

} // namespace

TEST(MivSearchCriteriaTest, NamePatterns)
{
    struct Case
    {
        const char* pattern;
        bool regex;
        bool caseSensitive;
        const char* name;
        bool matches;
    };
    const Case cases[] = {
        // The default pattern asks for a dot.
        {"*.*", false, false, "notes.txt", true},
        {"*.*", false, false, "Documents", false},
        // Without "*" the pattern is looked for anywhere in the name.
        {"abc", false, false, "xxABCyy", true},
        {"abc", false, false, "ab-c", false},
        {"a?c", false, false, "zzabcz", true},
        {"a?c", false, false, "ac", false},
        {"*.txt", false, false, "READ.TXT", true},
        {"*.txt", false, true, "READ.TXT", false},
        {"*.txt", false, false, "a.txt.gz", false},
        {"a+b", false, false, "xa+by", true},
        {"a+b", false, false, "aab", false},
        {"", false, false, "anything", true},
        {"", true, false, "anything", true},
        // An expression is searched for anywhere; one that does not compile
        // lets every name pass.
        {"^r.*e$", true, false, "Readme", true},
        {"^r.*e$", true, true, "Readme", false},
        {"[", true, false, "whatever", true},
        {"(a+)+$", true, false, "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaab", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(namePattern(c.pattern, c.regex, c.caseSensitive).matchesName(QString::fromUtf8(c.name)), c.matches)
            << c.pattern << " / " << c.name;
    }
}

TEST(MivSearchCriteriaTest, DatesAgesAndSizes)
{
    const QDateTime now = QDateTime::fromString(QStringLiteral("2026-06-01T12:00:00Z"), Qt::ISODate);
    MivSearchCriteria criteria;
    criteria.options.checkDate = true;
    criteria.fromDate = now.addDays(-2);
    criteria.toDate = now;
    criteria.compile();
    struct DateCase
    {
        QDateTime modified;
        bool passes;
    };
    for (const DateCase& c : {DateCase{now.addDays(-2), true}, DateCase{now, true}, DateCase{now.addSecs(1), false},
                              DateCase{now.addDays(-3), false}, DateCase{QDateTime(), true}}) {
        EXPECT_EQ(criteria.checkOptions(c.modified, {}, false, 0, now), c.passes)
            << c.modified.toString().toStdString();
    }

    struct AgeCase
    {
        qint64 number;
        int unit;
        QDateTime created;
        QDateTime modified;
        bool passes;
    };
    const AgeCase ages[] = {
        {2, MivSearchCriteria::Minutes, now.addSecs(-119), {}, true},
        {2, MivSearchCriteria::Minutes, now.addSecs(-120), {}, false},
        {1, MivSearchCriteria::Hours, now.addSecs(-3599), {}, true},
        {1, MivSearchCriteria::Days, now.addSecs(-86401), {}, false},
        {90, 3, now.addSecs(-89), {}, true}, // any other unit counts seconds
        {90, 3, now.addSecs(-91), {}, false},
        // Age 0 passes only what lies in the future.
        {0, MivSearchCriteria::Days, now, {}, false},
        {0, MivSearchCriteria::Days, now.addSecs(1), {}, true},
        // The creation date is tested first, the modification date without one.
        {1, MivSearchCriteria::Days, now.addDays(-5), now, false},
        {1, MivSearchCriteria::Days, {}, now.addSecs(-10), true},
        {1, MivSearchCriteria::Days, {}, {}, true},
        // Huge ages reach back to the earliest moment instead of wrapping.
        {std::numeric_limits<qint64>::max(), MivSearchCriteria::Days, now.addYears(-500), {}, true},
        {std::numeric_limits<qint64>::min(), MivSearchCriteria::Days, now.addYears(500), {}, false},
    };
    for (const AgeCase& c : ages) {
        MivSearchCriteria age;
        age.options.checkOlder = true;
        age.oldert = c.number;
        age.ageUnit = c.unit;
        age.compile();
        EXPECT_EQ(age.checkOptions(c.modified, c.created, false, 0, now), c.passes) << c.number << " unit " << c.unit;
    }

    struct SizeCase
    {
        qint64 number;
        int unit;
        int operation;
        quint64 size;
        bool isFolder;
        bool passes;
    };
    const SizeCase sizes[] = {
        {1, MivSearchCriteria::Kilobytes, MivSearchCriteria::SizeGreater, 1025, false, true},
        {1, MivSearchCriteria::Kilobytes, MivSearchCriteria::SizeGreater, 1024, false, false},
        {1, MivSearchCriteria::Kilobytes, MivSearchCriteria::SizeEqual, 1024, false, true},
        {3, MivSearchCriteria::Megabytes, MivSearchCriteria::SizeLess, 3 * 1048576 - 1, false, true},
        {3, MivSearchCriteria::Megabytes, MivSearchCriteria::SizeLess, 3 * 1048576, false, false},
        {2, MivSearchCriteria::Gigabytes, MivSearchCriteria::SizeEqual, 2ull << 30, false, true},
        {0, MivSearchCriteria::Bytes, 7, 0, false, false}, // an unknown comparison passes nothing
        {0, MivSearchCriteria::Bytes, MivSearchCriteria::SizeGreater, 0, true, true}, // folders are never size-tested
        // A limit past the largest size saturates rather than wrapping to a small one.
        {qint64(1) << 40, MivSearchCriteria::Gigabytes, MivSearchCriteria::SizeLess, 5, false, true},
        {qint64(1) << 40, MivSearchCriteria::Gigabytes, MivSearchCriteria::SizeGreater, 5, false, false},
    };
    for (const SizeCase& c : sizes) {
        MivSearchCriteria size;
        size.options.checkSize = true;
        size.sizert = c.number;
        size.sizeUnit = c.unit;
        size.sizeOperation = c.operation;
        size.compile();
        EXPECT_EQ(size.checkOptions({}, {}, c.isFolder, c.size, now), c.passes)
            << c.number << " unit " << c.unit << " op " << c.operation << " size " << c.size;
    }
}

TEST(MivSearchCriteriaTest, DepthAndDuplicateMode)
{
    MivSearchCriteria criteria;
    criteria.depth = 0;
    EXPECT_TRUE(criteria.entersFolderAt(1));
    EXPECT_TRUE(criteria.entersFolderAt(1000000));
    criteria.depth = 1;
    EXPECT_FALSE(criteria.entersFolderAt(1));
    criteria.depth = 2;
    EXPECT_TRUE(criteria.entersFolderAt(1));
    EXPECT_FALSE(criteria.entersFolderAt(2));

    struct Case
    {
        bool check, name, size, contents, duplicates;
    };
    for (const Case& c : {Case{true, true, false, false, true}, Case{true, false, true, true, true},
                          Case{true, false, false, true, false}, Case{false, true, true, true, false}}) {
        criteria.options.checkDuplicates = c.check;
        criteria.options.dupNameState = c.name;
        criteria.options.dupSizeState = c.size;
        criteria.options.dupContentsState = c.contents;
        criteria.compile();
        EXPECT_EQ(criteria.findDuplicates(), c.duplicates);
    }
}

TEST(MivSearchCriteriaTest, ContentOptions)
{
    struct Case
    {
        const char* text;
        bool regex;
        bool wholeWords;
        bool caseSensitive;
        const char* contents;
        bool matches;
    };
    const Case cases[] = {
        {"a.b", false, false, false, "xa.by", true},
        {"a.b", false, false, false, "axb", false},
        {"a.b", true, false, false, "axb", true},
        {"word", false, true, false, "a word here", true},
        {"word", false, true, false, "swordfish", false},
        // Whole words do not apply to an expression.
        {"word", true, true, false, "swordfish", true},
        {"Word", false, false, true, "word", false},
        {"Word", false, false, false, "WORD", true},
        {"(x+x+)+y", true, false, false,
         "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx", false},
    };
    for (const Case& c : cases) {
        const auto criteria =
            contentText(QString::fromUtf8(c.text), plat::TextEncoding::kUTF8, c.regex, c.wholeWords, c.caseSensitive);
        ASSERT_TRUE(criteria.hasContentCriterion()) << c.text;
        EXPECT_EQ(searchInBlocks(criteria, QByteArray(c.contents), 4096), c.matches) << c.text << " in " << c.contents;
    }
    // An expression that does not compile switches the content test off.
    EXPECT_FALSE(contentText(QStringLiteral("(unclosed"), plat::TextEncoding::kUTF8, true).hasContentCriterion());
    EXPECT_FALSE(MivSearchCriteria().hasContentCriterion());
    // A character the encoding cannot hold is replaced before compiling and
    // never read as syntax.
    EXPECT_TRUE(contentText(QStringLiteral("日本"), plat::TextEncoding::kISOLatin1).hasContentCriterion());
}

TEST(MivSearchCriteriaTest, MatchesAcrossBlockBordersAndCutCharacters)
{
    const QString needle = QStringLiteral("needle×ñ");
    // The needle placed so that a block border falls at every offset within it.
    for (const quint64 encoding : {plat::TextEncoding::kUTF8, quint64(plat::TextEncoding::UTF16LittleEndian),
                                   quint64(plat::TextEncoding::ShiftJIS)}) {
        const QString text = encoding == plat::TextEncoding::ShiftJIS ? QStringLiteral("検索の針") : needle;
        const auto criteria = contentText(text, encoding);
        ASSERT_TRUE(criteria.hasContentCriterion());
        const QByteArray encodedNeedle = plat::TextEncoding::encode(text, encoding);
        const QByteArray filler = plat::TextEncoding::encode(QStringLiteral("漢字a").repeated(40), encoding);
        ASSERT_FALSE(filler.isEmpty());
        for (qsizetype cut = 0; cut <= encodedNeedle.size(); ++cut) {
            const QByteArray before = filler;
            const QByteArray bytes = before + encodedNeedle + filler;
            const qsizetype block = before.size() + cut;
            EXPECT_TRUE(searchInBlocks(criteria, bytes, block)) << encoding << " cut at " << cut;
            // Tiny blocks: every character cut somewhere.
            EXPECT_TRUE(searchInBlocks(criteria, bytes, 1)) << encoding;
        }
        EXPECT_FALSE(searchInBlocks(criteria, filler + filler, 7)) << encoding;
    }
    // A literal across the 32 KiB border of a real read.
    const auto criteria = contentText(QStringLiteral("border"), plat::TextEncoding::kISOLatin1);
    const QByteArray bytes = QByteArray(MivSearchCriteria::kBlockSize - 3, 'x') + "border" + QByteArray(100, 'y');
    EXPECT_TRUE(searchInBlocks(criteria, bytes, MivSearchCriteria::kBlockSize));
    // The carried-over tail keeps the character before it: a word cut off
    // at the tail's start is not taken for a whole word.
    const auto whole = contentText(QStringLiteral("ab"), plat::TextEncoding::kUTF8, false, true);
    const QByteArray first = QByteArray(20, 'y') + "xab" + QByteArray(14, ' ');
    auto matcher = whole.makeContentMatcher();
    EXPECT_FALSE(matcher->feed(first));
    EXPECT_FALSE(matcher->feed(QByteArray(" end")));
    EXPECT_FALSE(matcher->finish());
    matcher->reset();
    EXPECT_TRUE(matcher->feed(QByteArray(" ab ")));
    // Nor is a word cut off at a block's end: "ab" fed before "le" is no
    // whole word until the next block says so.
    matcher->reset();
    EXPECT_FALSE(matcher->feed(QByteArray("the ab")));
    EXPECT_FALSE(matcher->feed(QByteArray("le one")));
    EXPECT_FALSE(matcher->finish());
    matcher->reset();
    EXPECT_FALSE(matcher->feed(QByteArray("the ab")));
    EXPECT_TRUE(matcher->finish()) << "the end of the file ends the word";
    // Bad bytes do not end the search.
    const auto utf8 = contentText(QStringLiteral("after"), plat::TextEncoding::kUTF8);
    EXPECT_TRUE(searchInBlocks(utf8, QByteArray("\xff\xfe\xc3 bad then after"), 5));
}

// The raw bytes decide only where decoding could not change the answer:
// the text absent from the bytes is absent from the file; found in plain
// ASCII it is there; whatever a character beyond ASCII could fold into, or
// a whole-word test, is left to the decoder. Texts cut at every border are
// still seen.
TEST(MivSearchCriteriaTest, RawBytesDecideOnlyWhatDecodingCannotChange)
{
    using Verdict = MivLiteralScanner::Verdict;
    const quint64 utf8 = plat::TextEncoding::kUTF8;
    const quint64 latin1 = plat::TextEncoding::kISOLatin1;
    struct Case
    {
        const char* text;
        quint64 encoding;
        bool caseSensitive;
        QByteArray bytes;
        Verdict verdict;
    };
    const Case cases[] = {
        {"Needle", utf8, false, "a nEEDLE b", Verdict::Found},
        {"Needle", utf8, true, "a nEEDLE b", Verdict::Absent},
        {"Needle", utf8, false, "a needl e", Verdict::Absent},
        // The Kelvin sign folds into "k": only the decoder can tell.
        {"kit", utf8, false, "\xE2\x84\xAAit", Verdict::Undecided},
        // "ß" in Latin-1 folds into "ss".
        {"ss", latin1, false, "\xDF", Verdict::Undecided},
        // With case, a byte beyond ASCII cannot hide the text, nor make it.
        {"kit", utf8, true, "\xE2\x84\xAAit", Verdict::Absent},
        {"kit", utf8, true, "\xE2kit", Verdict::Undecided},
        {"a+b", latin1, false, "xxA+Byy", Verdict::Found},
        {"a+b", latin1, false, "xxaab", Verdict::Absent},
    };
    for (const Case& c : cases) {
        const MivSearchCriteria criteria =
            contentText(QString::fromUtf8(c.text), c.encoding, false, false, c.caseSensitive);
        for (const qsizetype block : {qsizetype(1), qsizetype(2), qsizetype(3), qsizetype(1000)}) {
            auto scanner = criteria.makeLiteralScanner();
            ASSERT_NE(scanner, nullptr) << c.text;
            for (qsizetype at = 0; at < c.bytes.size(); at += block) {
                if (scanner->feed(c.bytes.constData() + at, std::min(block, c.bytes.size() - at)))
                    break;
            }
            EXPECT_EQ(scanner->verdict(), c.verdict) << c.text << " in " << c.bytes.toStdString() << " by " << block;
            // Whatever the bytes say agrees with the decoded search.
            if (scanner->verdict() != Verdict::Undecided) {
                EXPECT_EQ(scanner->verdict() == Verdict::Found, searchInBlocks(criteria, c.bytes, block)) << c.text;
            }
        }
    }

    // Bytes cannot decide for an expression, a text beyond ASCII or an
    // encoding that does not keep ASCII as itself.
    EXPECT_EQ(contentText(QStringLiteral("a.c"), utf8, true).makeLiteralScanner(), nullptr);
    EXPECT_EQ(contentText(QStringLiteral("café"), utf8).makeLiteralScanner(), nullptr);
    EXPECT_EQ(contentText(QStringLiteral("abc"), plat::TextEncoding::UTF16LittleEndian).makeLiteralScanner(), nullptr);
    EXPECT_EQ(contentText(QStringLiteral("abc"), plat::TextEncoding::ShiftJIS).makeLiteralScanner(), nullptr);
    // Whole words: found bytes still need the decoded text around them.
    const MivSearchCriteria whole = contentText(QStringLiteral("abc"), utf8, false, true);
    ASSERT_NE(whole.makeLiteralScanner(), nullptr);
    EXPECT_FALSE(whole.literalFoundIsMatch());
}

// The scan looks at many places of a block at once: the text is found at
// every place in any case, a text that only nearly matches is not, and a
// byte beyond ASCII before the text keeps the answer for the decoder,
// whatever the blocks the bytes come in.
TEST(MivSearchCriteriaTest, LiteralScanAgreesWithAPlainSearchAtEveryPlace)
{
    using Verdict = MivLiteralScanner::Verdict;
    std::mt19937 random(7);
    const auto fold = [](QByteArray bytes) { return bytes.toLower(); };
    for (const char* text : {"needleword", "x", "ab", "aaaaaaaaaaaaaaaaaaab", "a+b", "Zq"}) {
        const QByteArray literal(text);
        // Bytes mostly from the literal's own, so near misses are common.
        const QByteArray alphabet = literal + literal.toUpper() + " \n.";
        for (const bool caseSensitive : {true, false}) {
            const MivSearchCriteria criteria =
                contentText(QString::fromLatin1(literal), plat::TextEncoding::kUTF8, false, false, caseSensitive);
            for (int trial = 0; trial < 400; ++trial) {
                QByteArray bytes(qsizetype(random() % 90), Qt::Uninitialized);
                for (char& c : bytes)
                    c = alphabet.at(qsizetype(random() % alphabet.size()));
                if (trial % 3 == 0 && bytes.size() >= literal.size()) {
                    const qsizetype at = qsizetype(random() % (bytes.size() - literal.size() + 1));
                    bytes.replace(at, literal.size(), trial % 2 ? literal.toUpper() : literal);
                }
                if (trial % 5 == 0 && !bytes.isEmpty())
                    bytes[qsizetype(random() % bytes.size())] = char(0xE9);
                const qsizetype found = caseSensitive ? bytes.indexOf(literal) : fold(bytes).indexOf(fold(literal));
                const qsizetype firstHigh = bytes.indexOf(char(0xE9));
                for (const qsizetype block : {qsizetype(1), qsizetype(5), qsizetype(17), qsizetype(1000)}) {
                    auto scanner = criteria.makeLiteralScanner();
                    for (qsizetype at = 0; at < bytes.size(); at += block) {
                        if (scanner->feed(bytes.constData() + at, std::min(block, bytes.size() - at)))
                            break;
                    }
                    const Verdict verdict = scanner->verdict();
                    const auto shown = [&] {
                        return (literal + " in " + bytes.toHex() + " by ").toStdString() + std::to_string(block);
                    };
                    if (firstHigh < 0) {
                        EXPECT_EQ(verdict, found >= 0 ? Verdict::Found : Verdict::Absent) << shown();
                    } else {
                        if (found >= 0) {
                            EXPECT_NE(verdict, Verdict::Absent) << shown();
                        }
                        if (verdict == Verdict::Found) {
                            EXPECT_TRUE(found >= 0 && firstHigh > found + literal.size() - 1) << shown();
                        }
                        if (verdict == Verdict::Absent) {
                            EXPECT_TRUE(found < 0 && caseSensitive) << shown();
                        }
                    }
                }
            }
        }
    }
}
