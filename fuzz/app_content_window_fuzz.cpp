// File contents are whatever the files hold, and they reach the content
// search in blocks cut wherever the reads end. Wherever the borders fall,
// inside multi-byte characters and bad sequences too, searching a literal
// window by window agrees with searching the whole text at once, and the
// scan of the raw bytes never rules out a file that holds the text nor
// finds it in one that does not.
//
// Input, a part a line: the literal (UTF-8), a settings byte (the low two
// bits pick UTF-8, UTF-16 LE, Shift-JIS or ISO Latin 1; 0x04 case-sensitive,
// 0x08 whole words), a line of block sizes (one byte each, 0 taken as 1),
// then the contents (raw bytes).

#include "FuzzSupport.h"

#include "app/search/MivContentMatcher.h"
#include "app/search/MivLiteralScanner.h"
#include "app/search/MivSearchCriteria.h"
#include "platform/RegularExpression.h"
#include "platform/TextEncoding.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::initialize();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const quint64 encodings[] = {plat::TextEncoding::kUTF8, plat::TextEncoding::UTF16LittleEndian,
                                        plat::TextEncoding::ShiftJIS, plat::TextEncoding::kISOLatin1};
    fuzz::Input input(data, size);
    const QString literal = QString::fromUtf8(input.part());
    const QByteArray flagsPart = input.part();
    const uint8_t flags = flagsPart.isEmpty() ? 0 : uint8_t(flagsPart.at(0));
    const QByteArray borders = input.part();
    const QByteArray contents = input.rest();
    if (literal.isEmpty() || literal.size() > 64)
        return 0;

    MivSearchCriteria criteria;
    criteria.textToFindCheck = true;
    criteria.textToFind = literal;
    criteria.encoding = encodings[flags & 0x03];
    criteria.textCaseSensitive = flags & 0x04;
    criteria.wholeWordsOnly = flags & 0x08;
    criteria.compile();
    FUZZ_CHECK(criteria.hasContentCriterion(), fuzz::show(literal));

    const QString whole = plat::TextEncoding::decodeLossy(contents, criteria.encoding);
    const bool expected = criteria.contentExpression()->contains(whole);

    auto matcher = criteria.makeContentMatcher();
    auto scanner = criteria.makeLiteralScanner();
    qsizetype at = 0;
    qsizetype border = 0;
    bool found = false;
    bool scanned = false;
    while (at < contents.size() && !(found && scanned)) {
        const qsizetype length = borders.isEmpty()
                                     ? MivSearchCriteria::kBlockSize
                                     : std::max<qsizetype>(1, uint8_t(borders.at(border++ % borders.size())));
        const QByteArray block = contents.mid(at, length);
        if (!found)
            found = matcher->feed(block);
        scanned = !scanner || scanned || scanner->feed(block.constData(), block.size());
        at += length;
    }
    if (!found)
        found = matcher->finish();
    FUZZ_CHECK(found == expected, fuzz::show(literal), fuzz::show(contents), fuzz::show(found), fuzz::show(whole));
    if (scanner) {
        const MivLiteralScanner::Verdict verdict = scanner->verdict();
        FUZZ_CHECK(!(verdict == MivLiteralScanner::Verdict::Absent && expected), fuzz::show(literal),
                   fuzz::show(contents), fuzz::show(whole));
        FUZZ_CHECK(!(verdict == MivLiteralScanner::Verdict::Found && criteria.literalFoundIsMatch() && !expected),
                   fuzz::show(literal), fuzz::show(contents), fuzz::show(whole));
    }
    return 0;
}
