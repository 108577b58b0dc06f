/*
 * Decodes text that arrives in pieces, carrying a sequence cut at the end of one piece over to the
 * next. Most encodings go through a stateful ICU converter; non-lossy ASCII keeps its unfinished
 * escape in a byte tail instead. Call decode for each piece in order, then finish once to settle
 * what is left. A failure sticks until reset, and a null string marks it, while good input without
 * output gives an empty, non-null string.
 */
#include "platform/TextDecoder.h"

#include "platform/Error.h"
#include "platform/IcuConverter.h"
#include "platform/TextEncoding.h"

#include <QCoreApplication>

#include <unicode/ucnv.h>

namespace plat {

namespace {

// Code 264 selects the "not supported" text and other codes the "not in the encoding" text; the
// decoder uses 261 for those. An encoding the registry doesn't know is named by its number.
Error decodingError(qint64 code, quint64 encoding)
{
    const TextEncodingInfo* info = TextEncoding::find(encoding);
    const QString name = info ? info->displayName : QString::number(encoding);
    const QString description =
        code == 264
            ? QCoreApplication::translate("TextEncoding", "The text encoding %1 isn\u2019t supported.").arg(name)
            : QCoreApplication::translate("TextEncoding", "The text isn\u2019t in the encoding %1.").arg(name);
    QVariantMap userInfo;
    userInfo.insert(QLatin1String(kLocalizedDescriptionKey), description);
    userInfo.insert(QStringLiteral("StringEncodingErrorKey"), QVariant::fromValue<quint64>(encoding));
    return Error(QLatin1String(kFileErrorDomain), code, userInfo);
}

// How many leading bytes of non-lossy ASCII form whole sequences: an
// escape that the end cuts off waits for the next piece.
qsizetype completeNonLossyPrefix(const QByteArray& bytes)
{
    qsizetype i = 0;
    while (i < bytes.size()) {
        if (bytes[i] != '\\') {
            ++i;
            continue;
        }
        qsizetype length = 4; // "\ooo"
        // A lone backslash at the end can't be measured yet, since the next byte decides the
        // escape's length.
        if (i + 1 >= bytes.size())
            return i;
        if (bytes[i + 1] == '\\')
            length = 2;
        else if (bytes[i + 1] == 'u')
            length = 6;
        if (i + length > bytes.size())
            return i;
        i += length;
    }
    return i;
}

} // namespace

struct TextDecoder::Converter
{
    // Set up as the whole-text conversions are, so that pieces decode to
    // what the whole decodes to, bad bytes included.
    IcuConverterPtr icu;
    // Non-lossy ASCII is decoded by the registry's own code; its cut-off
    // escape waits here.
    QByteArray tail;
};

TextDecoder::TextDecoder(quint64 encoding, Mode mode)
    : m_encoding(encoding)
    , m_mode(mode)
    , m_converter(std::make_unique<Converter>())
{
    // The converter object stays but its icu is null, which is how decode, finish and reset
    // recognize non-lossy ASCII.
    if (encoding == TextEncoding::NonLossyASCII)
        return;
    const TextEncodingInfo* info = TextEncoding::find(encoding);
    if (!info || info->icuName.isEmpty() || !TextEncoding::isConvertible(encoding)) {
        // A null converter means the encoding can't be used: isValid answers false, and decode and
        // finish report 264.
        m_converter.reset();
        return;
    }
    m_converter->icu = mode == Mode::Strict ? openStrictIcuConverter(*info) : openLossyIcuConverter(*info);
    if (!m_converter->icu)
        m_converter.reset();
}

TextDecoder::~TextDecoder() = default;

bool TextDecoder::isValid() const { return m_converter != nullptr; }

// Makes the decoder ready for a new text after a failure or an abandoned one; an unsupported
// encoding stays unsupported.
void TextDecoder::reset()
{
    m_failed = false;
    if (!m_converter)
        return;
    m_converter->tail.clear();
    if (m_converter->icu)
        ucnv_resetToUnicode(m_converter->icu.get());
}

QString TextDecoder::decode(const char* data, qsizetype size, Error* error)
{
    if (!m_converter) {
        Error::assign(error, decodingError(264, m_encoding));
        return {};
    }
    // After a failure the position in the text is lost, so further pieces are refused until reset.
    if (m_failed) {
        Error::assign(error, decodingError(261, m_encoding));
        return {};
    }
    if (!m_converter->icu) {
        QByteArray& tail = m_converter->tail;
        tail.append(data, size);
        const qsizetype complete = completeNonLossyPrefix(tail);
        const QByteArray whole = tail.left(complete);
        // Only the cut-off escape stays behind; it is removed before decoding, so a failure
        // doesn't leave the same bytes to be decoded again.
        tail.remove(0, complete);
        if (m_mode == Mode::Lossy)
            return TextEncoding::decodeLossy(whole, m_encoding);
        QString text = TextEncoding::decode(whole, m_encoding, error);
        m_failed = text.isNull();
        return text;
    }
    // ICU keeps a sequence cut off at the end of the source (flush off) and
    // completes it with the next piece.
    QString text(qMax<qsizetype>(size, 16), Qt::Uninitialized);
    auto* target = reinterpret_cast<UChar*>(text.data());
    const char* source = data;
    const char* const sourceEnd = data + size;
    for (;;) {
        UErrorCode status = U_ZERO_ERROR;
        UChar* const targetEnd = reinterpret_cast<UChar*>(text.data()) + text.size();
        ucnv_toUnicode(m_converter->icu.get(), &target, targetEnd, &source, sourceEnd, nullptr, false, &status);
        if (status == U_BUFFER_OVERFLOW_ERROR) {
            // Resizing may move the buffer, so the write position is kept as an offset and
            // rebuilt. ICU has advanced source past what it consumed, and the loop goes on from
            // there. With 100 bytes left the buffer grows by 200 units.
            const qsizetype done = target - reinterpret_cast<UChar*>(text.data());
            text.resize(text.size() + qMax<qsizetype>(sourceEnd - source, 16) * 2);
            target = reinterpret_cast<UChar*>(text.data()) + done;
            continue;
        }
        if (U_FAILURE(status)) {
            m_failed = true;
            Error::assign(error, decodingError(261, m_encoding));
            return {};
        }
        break;
    }
    text.truncate(target - reinterpret_cast<UChar*>(text.data()));
    return text.isNull() ? QString(QLatin1String("")) : text;
}

QString TextDecoder::finish(Error* error)
{
    if (!m_converter) {
        Error::assign(error, decodingError(264, m_encoding));
        return {};
    }
    if (m_failed) {
        Error::assign(error, decodingError(261, m_encoding));
        return {};
    }
    if (!m_converter->icu) {
        // Whatever is still in the tail is an incomplete escape; taking it out leaves the tail
        // empty for the next text.
        const QByteArray rest = std::exchange(m_converter->tail, QByteArray());
        if (m_mode == Mode::Lossy)
            return TextEncoding::decodeLossy(rest, m_encoding);
        QString text = TextEncoding::decode(rest, m_encoding, error);
        m_failed = text.isNull();
        return text;
    }
    // Flushing an incomplete sequence: ICU reports it as truncated (strict)
    // or substitutes it (lossy).
    UChar buffer[64];
    QString text;
    for (;;) {
        UErrorCode status = U_ZERO_ERROR;
        UChar* target = buffer;
        static const char kNothing = 0;
        // The source is empty, so with flush on only what the converter still holds comes out.
        const char* source = &kNothing;
        ucnv_toUnicode(m_converter->icu.get(), &target, buffer + 64, &source, &kNothing, nullptr, true, &status);
        // Appended before the status is checked, so a full buffer's units are kept when an
        // overflow sends the loop round again.
        text.append(reinterpret_cast<const QChar*>(buffer), target - buffer);
        if (status == U_BUFFER_OVERFLOW_ERROR)
            continue;
        if (U_FAILURE(status)) {
            m_failed = true;
            Error::assign(error, decodingError(261, m_encoding));
            return {};
        }
        break;
    }
    // Clears the converter's state, so the next decode starts a new text without a call to reset.
    ucnv_resetToUnicode(m_converter->icu.get());
    return text.isNull() ? QString(QLatin1String("")) : text;
}

} // namespace plat
