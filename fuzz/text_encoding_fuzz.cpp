// Text encodings: decoding any bytes never fails hard; what decodes and
// encodes again reads back the same; an encode that succeeds is exact; the
// Unicode encodings carry every whole text. Lossy forms always give a text
// and agree with the strict ones where those succeed; the incremental
// decoder, fed the bytes in two pieces cut anywhere, gives what a whole
// decode gives.

#include "FuzzSupport.h"

#include "platform/Error.h"
#include "platform/TextDecoder.h"
#include "platform/TextEncoding.h"

#include <vector>

using plat::TextEncoding;

namespace {

// Built once, in the order TextEncoding::all() gives. An input picks its encoding by position
// here, so a change in that order changes what a saved input tests.
const std::vector<quint64>& encodings()
{
    static const std::vector<quint64> list = [] {
        std::vector<quint64> result;
        for (const plat::TextEncodingInfo& info : TextEncoding::all()) {
            if (TextEncoding::isConvertible(info.encoding))
                result.push_back(info.encoding);
        }
        return result;
    }();
    return list;
}

// Encodings named here may not refuse a text without lone surrogates; checkEncode relies on that.
// NonLossyASCII belongs with them although its output is ASCII.
bool isUnicode(quint64 encoding)
{
    switch (encoding) {
    case TextEncoding::UTF8:
    case TextEncoding::Unicode:
    case TextEncoding::UTF16BigEndian:
    case TextEncoding::UTF16LittleEndian:
    case TextEncoding::UTF32:
    case TextEncoding::UTF32BigEndian:
    case TextEncoding::UTF32LittleEndian:
    case TextEncoding::NonLossyASCII:
        return true;
    default:
        return false;
    }
}

// A high surrogate directly followed by a low one is skipped as a pair; any other surrogate makes
// the text not whole. D83D DE00 passes, DE00 D83D fails at its first unit, and a high surrogate at
// the very end fails too.
bool isWholeText(const QString& text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t u = text.at(i).unicode();
        if (QChar::isHighSurrogate(u) && i + 1 < text.size() && QChar::isLowSurrogate(text.at(i + 1).unicode()))
            ++i;
        else if (QChar::isSurrogate(u))
            return false;
    }
    return true;
}

void checkEncode(const QString& text, quint64 encoding)
{
    plat::Error error;
    const QByteArray bytes = TextEncoding::encode(text, encoding, &error);
    // Null means refused and empty does not: an empty text that encodes to no bytes must still
    // come back as a non-null array, with no error set.
    FUZZ_CHECK(bytes.isNull() == !error.isNull(), show(text), std::to_string(encoding));
    if (bytes.isNull()) {
        FUZZ_CHECK(!isUnicode(encoding) || !isWholeText(text), show(text), std::to_string(encoding));
        return;
    }
    const QString back = TextEncoding::decode(bytes, encoding, &error);
    // An encoder that quietly put "?" for a character it lacks would be caught here, since the
    // text read back would differ.
    FUZZ_CHECK(back == text, show(text), std::to_string(encoding), show(bytes), show(back));
}

// The strict argument is the result of the whole strict decode, null when that refused the bytes.
// In that case the lossy forms only have to give something non-null.
void checkLossy(const QByteArray& bytes, quint64 encoding, const QString& strict)
{
    const QString lossy = TextEncoding::decodeLossy(bytes, encoding);
    FUZZ_CHECK(!lossy.isNull(), show(bytes), std::to_string(encoding));
    if (!strict.isNull())
        FUZZ_CHECK(lossy == strict, show(bytes), std::to_string(encoding), show(lossy), show(strict));
    const QByteArray written = TextEncoding::encodeLossy(lossy, encoding);
    FUZZ_CHECK(!written.isNull(), show(lossy), std::to_string(encoding));
    if (!strict.isNull()) {
        const QByteArray exact = TextEncoding::encode(strict, encoding);
        if (!exact.isNull())
            FUZZ_CHECK(written == exact, show(strict), std::to_string(encoding), show(written), show(exact));
    }
}

// Cutting inside a character is the point: for UTF-8 bytes C3 A9 cut at 1, the first piece holds
// no complete character but must still return a non-null text, because the whole decode succeeds.
void checkIncremental(const QByteArray& bytes, qsizetype cut, quint64 encoding, const QString& strict)
{
    plat::TextDecoder decoder(encoding, plat::TextDecoder::Mode::Strict);
    FUZZ_CHECK(decoder.isValid(), std::to_string(encoding));
    const QString first = decoder.decode(bytes.left(cut));
    // A null piece ends the chain, so the strict decoder is not fed again after it has failed and
    // the later results stay null as well.
    const QString second = first.isNull() ? QString() : decoder.decode(bytes.mid(cut));
    // A sequence still incomplete after the last piece can only be judged here, so leaving out
    // this call would let cut-off input pass as good.
    const QString last = second.isNull() ? QString() : decoder.finish();
    const bool failed = first.isNull() || second.isNull() || last.isNull();
    FUZZ_CHECK(failed == strict.isNull(), show(bytes), std::to_string(cut), std::to_string(encoding));
    FUZZ_CHECK(failed == decoder.hasError(), show(bytes), std::to_string(cut), std::to_string(encoding));
    if (!failed)
        FUZZ_CHECK(first + second + last == strict, show(bytes), std::to_string(cut), std::to_string(encoding),
                   show(first + second + last), show(strict));

    plat::TextDecoder lossy(encoding, plat::TextDecoder::Mode::Lossy);
    QString pieces = lossy.decode(bytes.left(cut));
    pieces += lossy.decode(bytes.mid(cut));
    pieces += lossy.finish();
    FUZZ_CHECK(!lossy.hasError(), show(bytes), std::to_string(encoding));
    if (!strict.isNull())
        FUZZ_CHECK(pieces == strict, show(bytes), std::to_string(cut), std::to_string(encoding), show(pieces));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::initialize();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Input input(data, size);
    const std::vector<quint64>& list = encodings();
    // The encoding byte is read before the cut byte, and what remains is the payload; saved inputs
    // depend on this order. The list must not be empty, or the modulus would divide by zero.
    const quint64 encoding = list[input.byte() % list.size()];
    const uint8_t cutByte = input.byte();
    const QByteArray bytes = input.rest();
    // The cut may fall at either end, leaving one piece empty: with 3 bytes, a cut byte of 7 gives
    // 7 % 4 = 3, so everything lands in the first piece.
    const qsizetype cut = bytes.isEmpty() ? 0 : cutByte % (bytes.size() + 1);

    plat::Error error;
    const QString decoded = TextEncoding::decode(bytes, encoding, &error);
    FUZZ_CHECK(decoded.isNull() == !error.isNull(), show(bytes), std::to_string(encoding));
    // Only the text has to survive the round trip. The new bytes are not compared with the input,
    // as an encoding may have several spellings for one text.
    if (!decoded.isNull())
        checkEncode(decoded, encoding);
    checkLossy(bytes, encoding, decoded);
    checkIncremental(bytes, cut, encoding, decoded);

    // The same input as text: encoding either fails or is exact.
    checkEncode(fuzz::rawUtf16(bytes), encoding);
    checkEncode(fuzz::text(bytes), encoding);
    return 0;
}
