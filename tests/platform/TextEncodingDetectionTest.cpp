#include "platform/Error.h"
#include "platform/TextDecoder.h"
#include "platform/TextEncoding.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

using plat::TextDecoder;
using plat::TextEncoding;

namespace {

const QString kPolish = QStringLiteral(
    "Zażółć gęślą jaźń. Pchnąć w tę łódź jeża lub ośm skrzyń fig. Wszystkie dzieci chodziły do szkoły, gdzie "
    "uczyły się czytać i pisać. Każdy człowiek ma prawo do wolności myśli, sumienia i wyznania.\n");
const QString kRussian = QStringLiteral(
    "Съешь же ещё этих мягких французских булок, да выпей чаю. Все люди рождаются свободными и равными в своём "
    "достоинстве и правах. Они наделены разумом и совестью.\n");

QByteArray in(const QString& text, quint64 encoding)
{
    const QByteArray bytes = TextEncoding::encode(text, encoding);
    EXPECT_FALSE(bytes.isNull()) << encoding;
    return bytes;
}

TEST(TextEncodingDetectionTest, ByteOrderMarksNameTheirEncodingAndOrder)
{
    struct Case
    {
        QByteArray bytes;
        quint64 encoding;
        int length;
    };
    const Case cases[] = {
        {QByteArray("\xEF\xBB\xBF"
                    "abc"),
         TextEncoding::UTF8, 3},
        {QByteArray("\xFF\xFE"
                    "a\0",
                    4),
         TextEncoding::UTF16LittleEndian, 2},
        {QByteArray("\xFE\xFF\0a", 4), TextEncoding::UTF16BigEndian, 2},
        // UTF-32LE's mark starts like UTF-16LE's followed by a NUL character.
        {QByteArray("\xFF\xFE\0\0a\0\0\0", 8), TextEncoding::UTF32LittleEndian, 4},
        {QByteArray("\0\0\xFE\xFF\0\0\0a", 8), TextEncoding::UTF32BigEndian, 4},
        {QByteArray("\xEF\xBB"), TextEncoding::kUndetermined, 0},
        {QByteArray("\xFE"), TextEncoding::kUndetermined, 0},
        {QByteArray(), TextEncoding::kUndetermined, 0},
        {QByteArray("plain"), TextEncoding::kUndetermined, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes.toHex().toStdString());
        int length = -1;
        EXPECT_EQ(TextEncoding::encodingOfByteOrderMark(c.bytes, &length), c.encoding);
        EXPECT_EQ(length, c.length);
    }
    // The mark stays part of the text, so the text writes back the same bytes.
    const QByteArray marked("\xFF\xFE"
                            "a\0",
                            4);
    const QString text = TextEncoding::decode(marked, TextEncoding::UTF16LittleEndian);
    EXPECT_EQ(text, QStringLiteral("\uFEFFa"));
    EXPECT_EQ(TextEncoding::encode(text, TextEncoding::UTF16LittleEndian), marked);
}

TEST(TextEncodingDetectionTest, OnlyWellFormedUtf8IsValid)
{
    struct Case
    {
        QByteArray bytes;
        bool valid;
    };
    const Case cases[] = {
        {"", true},
        {"plain ASCII that runs past eight bytes", true},
        {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", true},
        {"12345678\xC3\xA9", true},             // a sequence right after a full word
        {"\xEF\xBF\xBF\xF4\x8F\xBF\xBF", true}, // U+FFFF and U+10FFFF
        {"caf\xE9", false},                     // ISO Latin 1
        {"\xC0\x80", false},                    // overlong NUL
        {"\xC1\xBF", false},
        {"\xE0\x80\x80", false},
        {"\xF0\x80\x80\x80", false},
        {"\xED\xA0\x80", false},     // a surrogate
        {"\xF4\x90\x80\x80", false}, // above U+10FFFF
        {"\xF5\x80\x80\x80", false},
        {"\x80", false},        // a stray continuation
        {"abc\xE2\x82", false}, // cut off at the end
        {"\xE2\x28\xA1", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes.toHex().toStdString());
        EXPECT_EQ(TextEncoding::isValidUTF8(c.bytes.constData(), c.bytes.size()), c.valid);
        // The converter agrees.
        EXPECT_EQ(!TextEncoding::decode(c.bytes, TextEncoding::UTF8).isNull(), c.valid);
    }
}

// The chain as the viewer runs it, without an attribute: what the bytes
// announce, else the detector, else nothing.
TEST(TextEncodingDetectionTest, TheChainTakesMarksThenUtf8ThenTheDetector)
{
    struct Case
    {
        const char* what;
        QByteArray bytes;
        quint64 encoding;
    };
    const Case cases[] = {
        {"no bytes", QByteArray(), TextEncoding::kUndetermined},
        {"ASCII", QByteArray("just ASCII\n"), TextEncoding::UTF8},
        {"UTF-8", kPolish.toUtf8(), TextEncoding::UTF8},
        {"UTF-16LE with its mark", QByteArray("\xFF\xFE") + in(kRussian, TextEncoding::UTF16LittleEndian),
         TextEncoding::UTF16LittleEndian},
        {"UTF-8 with its mark", QByteArray("\xEF\xBB\xBF") + kRussian.toUtf8(), TextEncoding::UTF8},
        {"ISO Latin 2", in(kPolish, TextEncoding::ISOLatin2), TextEncoding::ISOLatin2},
        {"Windows Cyrillic", in(kRussian, TextEncoding::WindowsCP1251), TextEncoding::WindowsCP1251},
        {"KOI8-R", in(kRussian, TextEncoding::encodingFromIanaName(QStringLiteral("KOI8-R"))),
         TextEncoding::encodingFromIanaName(QStringLiteral("KOI8-R"))},
        {"bytes of no encoding", QByteArray("\x81\x8D\x8F\x90\x9D"), TextEncoding::kUndetermined},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(TextEncoding::detectEncoding(c.bytes), c.encoding);
    }
    // The guess alone knows nothing of legacy code pages.
    EXPECT_EQ(TextEncoding::guessEncoding(in(kPolish, TextEncoding::ISOLatin2)), TextEncoding::kUndetermined);
}

// The detector sees a window that starts at the first byte that is not
// ASCII, so a long ASCII start does not hide the text behind it, and bytes
// past the window do not change its answer.
TEST(TextEncodingDetectionTest, TheDetectorWindowStartsAtTheFirstNonAsciiByte)
{
    const QByteArray ascii(TextEncoding::kDetectorWindow + 4096, 'a');
    EXPECT_EQ(TextEncoding::detectCharset(ascii + in(kPolish, TextEncoding::ISOLatin2)), TextEncoding::ISOLatin2);

    QByteArray polish;
    const QByteArray sample = in(kPolish, TextEncoding::ISOLatin2);
    while (polish.size() < TextEncoding::kDetectorWindow)
        polish += sample;
    QByteArray russian;
    for (int i = 0; i < 200; ++i)
        russian += in(kRussian, TextEncoding::WindowsCP1251);
    EXPECT_EQ(TextEncoding::detectCharset(ascii + polish + russian), TextEncoding::ISOLatin2);
}

TEST(TextEncodingDetectionTest, LossyConversionsReplaceWhatTheEncodingLacks)
{
    EXPECT_EQ(TextEncoding::decodeLossy(QByteArray("caf\xE9!"), TextEncoding::UTF8), QStringLiteral("caf\uFFFD!"));
    EXPECT_EQ(TextEncoding::decodeLossy(QByteArray("\xE2\x82"), TextEncoding::UTF8), QStringLiteral("\uFFFD"));
    EXPECT_EQ(TextEncoding::decodeLossy(QByteArray(), TextEncoding::UTF8), QStringLiteral(""));
    EXPECT_FALSE(TextEncoding::decodeLossy(QByteArray(), TextEncoding::UTF8).isNull());
    EXPECT_EQ(TextEncoding::encodeLossy(QStringLiteral("café €"), TextEncoding::ISOLatin1), QByteArray("caf\xE9 ?"));
    EXPECT_EQ(TextEncoding::encodeLossy(QStringLiteral("Ω"), TextEncoding::ASCII), QByteArray("?"));
    // A lone surrogate is no character: UTF-16 puts its substitute there.
    const QString lone = QStringLiteral("a") + QChar(char16_t(0xD800));
    EXPECT_EQ(TextEncoding::encodeLossy(lone, TextEncoding::UTF16LittleEndian).size(), 4);
    // Text the encoding holds converts exactly, as the strict form does.
    EXPECT_EQ(TextEncoding::encodeLossy(kRussian, TextEncoding::WindowsCP1251),
              TextEncoding::encode(kRussian, TextEncoding::WindowsCP1251));
    EXPECT_EQ(TextEncoding::decodeLossy(QByteArray("a\\u0411\\x"), TextEncoding::NonLossyASCII),
              QStringLiteral("a\u0411\uFFFDx"));
    // Encodings that are not converted here give nothing, not an empty text.
    EXPECT_TRUE(TextEncoding::decodeLossy(QByteArray("abc"), TextEncoding::NEXTSTEP).isNull());
    EXPECT_TRUE(TextEncoding::encodeLossy(QStringLiteral("abc"), TextEncoding::NEXTSTEP).isNull());
}

// Pieces cut anywhere decode to the text of the whole, in either mode.
TEST(TextEncodingDetectionTest, TheIncrementalDecoderCarriesCutSequencesOver)
{
    struct Case
    {
        quint64 encoding;
        QString text;
    };
    const Case cases[] = {
        {TextEncoding::UTF8, QStringLiteral("a€😀ż")},
        {TextEncoding::UTF16LittleEndian, QStringLiteral("\uFEFFa😀b")},
        {TextEncoding::UTF32BigEndian, QStringLiteral("x😀")},
        {TextEncoding::ShiftJIS, QStringLiteral("日本語テキスト")},
        {TextEncoding::ISO2022JP, QStringLiteral("abc日本")},
        {TextEncoding::NonLossyASCII, QStringLiteral("\\é\u0411")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.encoding);
        const QByteArray bytes = in(c.text, c.encoding);
        for (qsizetype cut = 0; cut <= bytes.size(); ++cut) {
            for (const TextDecoder::Mode mode : {TextDecoder::Mode::Strict, TextDecoder::Mode::Lossy}) {
                TextDecoder decoder(c.encoding, mode);
                ASSERT_TRUE(decoder.isValid());
                QString text = decoder.decode(bytes.left(cut));
                text += decoder.decode(bytes.mid(cut));
                text += decoder.finish();
                EXPECT_EQ(text, c.text) << "cut at " << cut;
                EXPECT_FALSE(decoder.hasError());
            }
        }
    }
}

// Bytes that do not decode read the same in pieces as whole, in every
// encoding: the same replacement character wherever the pieces are cut
// (some multi-byte tables would otherwise give SUB, U+001A, for them).
TEST(TextEncodingDetectionTest, BadBytesDecodeInPiecesAsTheWholeDoes)
{
    QByteArray bytes;
    for (int byte = 0; byte < 256; ++byte)
        bytes += char(byte);
    // Lead bytes before bytes that cannot follow them, and a cut-off tail.
    bytes += QByteArray("\x81\x20\x85\x40\xE3\x81\x1B$B\x30\xFF\xA0\xFD\x80\xC3");
    int encodings = 0;
    for (const plat::TextEncodingInfo& info : TextEncoding::all()) {
        if (!TextEncoding::isConvertible(info.encoding))
            continue;
        SCOPED_TRACE(info.displayName.toStdString());
        const QString whole = TextEncoding::decodeLossy(bytes, info.encoding);
        ASSERT_FALSE(whole.isNull());
        ++encodings;
        const auto inPieces = [&](qsizetype piece) {
            TextDecoder decoder(info.encoding, TextDecoder::Mode::Lossy);
            QString text;
            for (qsizetype at = 0; at < bytes.size(); at += piece)
                text += decoder.decode(bytes.mid(at, piece));
            return text + decoder.finish();
        };
        EXPECT_EQ(inPieces(bytes.size()), whole);
        EXPECT_EQ(inPieces(1), whole);
        EXPECT_EQ(inPieces(7), whole);
    }
    EXPECT_GT(encodings, 20);
}

TEST(TextEncodingDetectionTest, TheIncrementalDecoderReportsBadAndUnfinishedInput)
{
    plat::Error error;
    TextDecoder strict(TextEncoding::UTF8, TextDecoder::Mode::Strict);
    EXPECT_EQ(strict.decode(QByteArray("ab\xE2\x82")), QStringLiteral("ab"));
    EXPECT_TRUE(strict.finish(&error).isNull());
    EXPECT_EQ(error.code(), 261);
    EXPECT_TRUE(strict.hasError());
    // The error stays until a new stream starts.
    EXPECT_TRUE(strict.decode(QByteArray("ok")).isNull());
    strict.reset();
    EXPECT_EQ(strict.decode(QByteArray("ok")), QStringLiteral("ok"));

    TextDecoder bad(TextEncoding::UTF8, TextDecoder::Mode::Strict);
    EXPECT_TRUE(bad.decode(QByteArray("a\xFF"
                                      "b"))
                    .isNull());
    EXPECT_TRUE(bad.hasError());

    TextDecoder lossy(TextEncoding::UTF8, TextDecoder::Mode::Lossy);
    QString text = lossy.decode(QByteArray("a\xFF"
                                           "b\xE2\x82"));
    text += lossy.finish();
    EXPECT_EQ(text, QStringLiteral("a\uFFFDb\uFFFD"));

    // An odd byte count in UTF-16: the last byte has no partner.
    TextDecoder odd(TextEncoding::UTF16LittleEndian, TextDecoder::Mode::Strict);
    EXPECT_EQ(odd.decode(QByteArray("a\0b", 3)), QStringLiteral("a"));
    EXPECT_TRUE(odd.finish().isNull());

    TextDecoder none(TextEncoding::NEXTSTEP, TextDecoder::Mode::Lossy);
    EXPECT_FALSE(none.isValid());
    EXPECT_TRUE(none.decode(QByteArray("abc"), &error).isNull());
    EXPECT_EQ(error.code(), 264);
}

} // namespace
