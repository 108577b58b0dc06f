/*
 * Turns the stored bytes of zip entry names into text. An archive's undecided names are first
 * judged together by legacyEncoding(), and its answer is then handed to decode() for each name.
 * decode() tries UTF-8, then that encoding, then CP437, so every name yields some text even when
 * its bytes fit none of them. Nothing is kept between calls except the CP437 identifier, so the
 * caller has to carry the detected encoding along.
 */
#include "app/archives/MivZipNames.h"

#include "platform/Error.h"
#include "platform/TextEncoding.h"

quint64 MivZipNames::cp437()
{
    // Converted once, at the first call, even when several threads arrive together.
    static const quint64 encoding = plat::TextEncoding::encodingFromCFEncoding(0x0400);
    return encoding;
}

namespace {

// Latin-alphabet single-byte code pages. Zip programs that do not write
// UTF-8 write the system's DOS code page, CP437 for Western names; the
// detector cannot tell CP437 from these (it names one of them for German
// or French names stored in CP437), so an answer among them reads CP437.
bool isLatinCodePage(quint64 encoding)
{
    const QString name = plat::TextEncoding::ianaNameOfEncoding(encoding).toLower();
    static const QStringList latin{QStringLiteral("windows-1250"),
                                   QStringLiteral("windows-1252"),
                                   QStringLiteral("windows-1254"),
                                   QStringLiteral("windows-1257"),
                                   QStringLiteral("iso-8859-1"),
                                   QStringLiteral("iso-8859-2"),
                                   QStringLiteral("iso-8859-3"),
                                   QStringLiteral("iso-8859-4"),
                                   QStringLiteral("iso-8859-9"),
                                   QStringLiteral("iso-8859-10"),
                                   QStringLiteral("iso-8859-13"),
                                   QStringLiteral("iso-8859-14"),
                                   QStringLiteral("iso-8859-15"),
                                   QStringLiteral("iso-8859-16"),
                                   QStringLiteral("macintosh"),
                                   QStringLiteral("x-mac-ce"),
                                   QStringLiteral("x-mac-centraleurroman"),
                                   QStringLiteral("mac-centraleurope")};
    // An encoding without an IANA name counts as Latin too, so legacyEncoding() falls back to
    // CP437 for it.
    return name.isEmpty() || latin.contains(name) || name.startsWith(QLatin1String("x-mac-c"));
}

} // namespace

quint64 MivZipNames::legacyEncoding(const QList<QByteArray>& rawNames)
{
    QByteArray all;
    for (const QByteArray& raw : rawNames) {
        // Tested before appending, so a name is never cut in the middle; the joined bytes may pass
        // the window by the last name added.
        if (all.size() >= plat::TextEncoding::kDetectorWindow)
            break;
        all += raw;
        // The line break keeps the last byte of one name and the first of the next from being read
        // as one multi-byte character.
        all += '\n';
    }
    const quint64 detected = all.isEmpty() ? plat::TextEncoding::kUndetermined : plat::TextEncoding::detectCharset(all);
    if (detected == plat::TextEncoding::kUndetermined || !plat::TextEncoding::isConvertible(detected)
        || isLatinCodePage(detected))
        return cp437();
    return detected;
}

QString MivZipNames::decode(const QByteArray& rawBytes, bool utf8Flag, quint64 legacy)
{
    // Cut first, so that the UTF-8 test and each decoding see the name alone: "a.txt", NUL, "junk"
    // has its NUL at 5 and leaves "a.txt".
    const qsizetype nul = rawBytes.indexOf('\0');
    const QByteArray raw = nul < 0 ? rawBytes : rawBytes.left(nul);
    // The flag wins even over malformed bytes, which fromUtf8 then turns into replacement
    // characters.
    if (utf8Flag || plat::TextEncoding::isValidUTF8(raw.constData(), raw.size()))
        return QString::fromUtf8(raw);
    // CP437 needs no strict attempt, since the lossy decoding below covers it.
    if (legacy != cp437() && plat::TextEncoding::isConvertible(legacy)) {
        plat::Error error;
        const QString text = plat::TextEncoding::decode(raw, legacy, &error);
        if (!text.isNull() && !error && !text.contains(QChar(0)))
            return text;
    }
    // Latin-1 is the last resort because it maps each byte to one character and so cannot fail.
    QString text = plat::TextEncoding::decodeLossy(raw, cp437());
    if (text.isNull())
        text = QString::fromLatin1(raw);
    return text.remove(QChar(0));
}
