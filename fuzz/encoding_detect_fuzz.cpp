// Bytes through the detection chain and the decode a text file gets: the
// chain answers an encoding of the registry or none, every input gives a
// text (never an empty one for bytes), and the text writes back exactly
// the bytes it came from whenever the decode says it does: always for the
// ISO Latin 1 stand-in and for what the bytes announce themselves (a
// byte-order mark, well-formed UTF-8).

#include "FuzzSupport.h"

#include "platform/TextEncoding.h"

using plat::TextEncoding;

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::initialize();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));

    FUZZ_CHECK(TextEncoding::isValidUTF8(bytes.constData(), bytes.size())
                   == !TextEncoding::decode(bytes, TextEncoding::UTF8).isNull(),
               show(bytes));

    const quint64 guessed = TextEncoding::guessEncoding(bytes);
    const quint64 detected = TextEncoding::detectEncoding(bytes);
    FUZZ_CHECK(detected == TextEncoding::kUndetermined || TextEncoding::find(detected), show(bytes),
               std::to_string(detected));
    if (guessed != TextEncoding::kUndetermined)
        FUZZ_CHECK(detected == guessed, show(bytes), std::to_string(guessed), std::to_string(detected));

    // Undetermined reads as UTF-8, the encoding assumed when none is guessed.
    const quint64 encoding = detected == TextEncoding::kUndetermined ? quint64(TextEncoding::UTF8) : detected;
    quint64 used = 0;
    bool writesBack = false;
    const QString text = TextEncoding::decodeKeepingBytes(bytes, encoding, &used, &writesBack);
    FUZZ_CHECK(!text.isNull(), show(bytes));
    FUZZ_CHECK(bytes.isEmpty() || !text.isEmpty(), show(bytes), std::to_string(used));
    FUZZ_CHECK(used == encoding || used == TextEncoding::ISOLatin1, show(bytes), std::to_string(used));
    if (used != encoding || guessed != TextEncoding::kUndetermined)
        FUZZ_CHECK(writesBack, show(bytes), std::to_string(used));
    if (writesBack) {
        const QByteArray again = TextEncoding::encode(text, used);
        FUZZ_CHECK(again == bytes, show(bytes), std::to_string(used), show(text), show(again));
    }
    return 0;
}
