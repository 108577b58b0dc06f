#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

namespace plat {

class Error;

// What the program knows of one text encoding. Two numberings travel through
// the program: the string-encoding number that settings, menus and documents
// store (1 ASCII, 4 UTF-8, 30 Mac OS Roman, 0x80000000 | the other number for
// the rest), and the numbering of the text-encoding attribute of files
// (UTF-8 is 0x08000100 there).
struct TextEncodingInfo
{
    quint64 encoding = 0;        // string-encoding number (stored in settings)
    quint32 cfEncoding = 0;      // attribute numbering
    // The Mac encoding, in the attribute numbering, that carries the same
    // script (0 Roman, 7 Cyrillic, 29 Central European, ...); 0x100 for the
    // Unicode encodings.
    quint32 mostCompatibleMacEncoding = 0;
    QString ianaName;            // empty when the encoding has no charset name
    QString icuName;             // ICU converter; empty when ICU has none
    QString displayName;         // English name for encoding menus
};

// The one registry of text encodings and the one place that converts bytes
// and text (ICU ucnv). Lookups answer nullptr, or kUndetermined for numbers,
// when an encoding is unknown. Thread-safe: the table is immutable.
class TextEncoding
{
public:
    TextEncoding() = delete;

    // The invalid-encoding value of both numberings: no encoding determined.
    static constexpr quint32 kUndetermined = 0xFFFFFFFFu;

    // Settings numbers that code names directly.
    static constexpr quint64 kASCII = 1;
    static constexpr quint64 kUTF8 = 4;
    static constexpr quint64 kISOLatin1 = 5;
    static constexpr quint64 kUTF16 = 10;

    // Settings numbers of the encodings that callers name directly.
    enum : quint64 {
        ASCII = 1,
        NEXTSTEP = 2,
        JapaneseEUC = 3,
        UTF8 = 4,
        ISOLatin1 = 5,
        Symbol = 6,
        NonLossyASCII = 7,
        ShiftJIS = 8,
        ISOLatin2 = 9,
        Unicode = 10,
        WindowsCP1251 = 11,
        WindowsCP1252 = 12,
        WindowsCP1253 = 13,
        WindowsCP1254 = 14,
        WindowsCP1250 = 15,
        ISO2022JP = 21,
        MacOSRoman = 30,
        UTF16BigEndian = 0x90000100,
        UTF16LittleEndian = 0x94000100,
        UTF32 = 0x8C000100,
        UTF32BigEndian = 0x98000100,
        UTF32LittleEndian = 0x9C000100,
    };

    static const QList<TextEncodingInfo>& all();

    static const TextEncodingInfo* find(quint64 encoding);
    static const TextEncodingInfo* findCFEncoding(quint32 cfEncoding);
    // Charset names compare as ICU does (case, "-" and "_" ignored) and
    // resolve ICU's aliases: "utf8", "latin1" and "cp1252" are found.
    static const TextEncodingInfo* findIanaName(const QString& name);
    static const TextEncodingInfo* findIcuName(const QString& name);

    // Conversions between the numberings; kUndetermined for unknown input.
    static quint32 cfEncodingFromEncoding(quint64 encoding);
    static quint64 encodingFromCFEncoding(quint32 cfEncoding);
    static quint32 cfEncodingFromIanaName(const QString& name);
    static quint64 encodingFromIanaName(const QString& name);
    static QString ianaNameOfEncoding(quint64 encoding);

    // true when bytes in this encoding can be converted here.
    static bool isConvertible(quint64 encoding);

    // Strict conversions: input that the encoding cannot represent gives a
    // null result and an error in "MivFileErrorDomain" (261 reading, 517
    // writing; 264 for an encoding that cannot be converted here) whose user
    // info holds the encoding under "StringEncodingErrorKey".
    static QString decode(const QByteArray& bytes, quint64 encoding, Error* error = nullptr);
    static QByteArray encode(const QString& text, quint64 encoding, Error* error = nullptr);

    // Lossy conversions: what the encoding cannot carry becomes U+FFFD when
    // decoding (one per malformed sequence) and the encoding's substitute
    // (mostly "?") when encoding. Null only for an encoding that is not
    // converted here.
    static QString decodeLossy(const QByteArray& bytes, quint64 encoding);
    static QByteArray encodeLossy(const QString& text, quint64 encoding);

    // Reads the bytes as text of the encoding; bytes that are not such text
    // are read as ISO Latin 1 instead, which takes every byte as itself, so
    // no byte is ever lost. *used gets the encoding read with, *writesBack
    // whether encoding the text in it gives exactly the bytes again (some
    // encodings read several spellings of one character).
    static QString decodeKeepingBytes(const QByteArray& bytes, quint64 encoding, quint64* used, bool* writesBack);

    // --- Detection ---

    // The encoding whose byte-order mark the bytes start with (UTF-8,
    // UTF-16 and UTF-32 in either byte order, each with its order named)
    // and the mark's length; kUndetermined and 0 without one.
    static quint64 encodingOfByteOrderMark(const QByteArray& bytes, int* markLength = nullptr);
    // Well-formed UTF-8 only: no overlong forms, surrogates, values above
    // U+10FFFF or a sequence cut off at the end.
    static bool isValidUTF8(const char* data, qsizetype size);
    // What the bytes announce themselves: a byte-order mark, else UTF-8
    // when they are well-formed UTF-8 (ASCII is); kUndetermined otherwise
    // and for no bytes.
    static quint64 guessEncoding(const QByteArray& bytes);
    // The character-set detector's answer through the registry; a name the
    // registry lacks, or none, gives kUndetermined. It sees at most
    // kDetectorWindow bytes from the first non-ASCII one: its answer for a
    // text settles within a few kilobytes, while its time on legacy code
    // pages grows faster than its input.
    static constexpr qsizetype kDetectorWindow = 256 * 1024;
    static quint64 detectCharset(const QByteArray& bytes);
    // The detection chain of a text file's bytes: guessEncoding, then
    // detectCharset; kUndetermined when neither answers.
    static quint64 detectEncoding(const QByteArray& bytes);
};

} // namespace plat
