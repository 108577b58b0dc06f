/*
 * Keeps a fixed table of text encodings under two numberings and their charset names, converts
 * between bytes and UTF-16 text with ICU, and detects the encoding of unknown bytes. Lookups go
 * through a registry built once from the table. Strict conversions reuse one converter per thread
 * and encoding, and strict decoding first tries a shared byte table for single-byte encodings;
 * lossy ICU conversions open a converter per call. The backslash-escaping ASCII format has its own
 * encoder and decoder and must be handled before ICU is asked. Detection tries byte-order marks,
 * then UTF-8 validity, then uchardet, whose answer returns through the name lookup.
 */
#include "platform/TextEncoding.h"

#include "platform/Error.h"
#include "platform/IcuConverter.h"
#include "platform/Mutex.h"
#include "platform/NoDestructor.h"

#include <QCoreApplication>
#include <QHash>

#include <uchardet/uchardet.h>
#include <unicode/ucnv.h>
#include <unicode/ucnv_err.h>

#include <cstring>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

namespace plat {

namespace {

// Marks an encoding number derived from the attribute numbering: KOI8-R, 0x0A02 there, becomes
// 0x80000A02. The constant is unsigned, so widening it to 64 bits leaves the upper half zero.
constexpr quint64 kFromCF = 0x80000000u;

// Compile-time form of a TextEncodingInfo. It holds plain C strings so that the whole table can be
// constexpr; the registry turns the rows into Qt strings once.
struct Row
{
    // Must be unique in the table: the registry's hash would otherwise keep only the later of two
    // rows.
    quint64 encoding;
    // Also unique, for the same reason, since lookups by this number have a hash of their own.
    quint32 cfEncoding;
    // The Mac encoding of the same script (0x100 for Unicode): the chooser
    // groups encodings by it.
    quint32 macEncoding;
    // Null when the encoding has no charset name; such a row is skipped when names are compared
    // directly.
    const char* iana;
    // The name ICU is asked for. It can differ from the charset name: IBM437 is "ibm-437" to ICU
    // and CP949 is "windows-949".
    const char* icu;
    // Shown to the user in error messages. It is read as Latin 1, so other characters cannot be
    // used here.
    const char* display;
};

// Settings numbers first, so a name shared by two rows finds the one that
// settings store. Rows without an ICU converter keep their numbers (they are
// stored in settings) but cannot be converted here.
constexpr Row kRows[] = {
    {1, 0x0600, 0x0, "US-ASCII", "US-ASCII", "Western (ASCII)"},
    {2, 0x0B01, 0x0, "x-nextstep", nullptr, "Western (NextStep)"},
    {3, 0x0920, 0x1, "EUC-JP", "EUC-JP", "Japanese (EUC)"},
    {4, 0x08000100, 0x100, "UTF-8", "UTF-8", "Unicode (UTF-8)"},
    {5, 0x0201, 0x0, "ISO-8859-1", "ISO-8859-1", "Western (ISO Latin 1)"},
    {6, 0x0021, 0x21, "x-mac-symbol", nullptr, "Symbol (Mac OS)"},
    {7, 0x0BFF, 0x0, nullptr, nullptr, "Non-lossy ASCII"},
    {8, 0x0420, 0x1, "Shift_JIS", "Shift_JIS", "Japanese (Shift JIS)"},
    {9, 0x0202, 0x1D, "ISO-8859-2", "ISO-8859-2", "Central European (ISO Latin 2)"},
    {10, 0x0100, 0x100, "UTF-16", "UTF-16", "Unicode (UTF-16)"},
    {11, 0x0502, 0x7, "windows-1251", "windows-1251", "Cyrillic (Windows)"},
    {12, 0x0500, 0x0, "windows-1252", "windows-1252", "Western (Windows Latin 1)"},
    {13, 0x0503, 0x6, "windows-1253", "windows-1253", "Greek (Windows)"},
    {14, 0x0504, 0x23, "windows-1254", "windows-1254", "Turkish (Windows Latin 5)"},
    {15, 0x0501, 0x1D, "windows-1250", "windows-1250", "Central European (Windows Latin 2)"},
    {21, 0x0820, 0x1, "ISO-2022-JP", "ISO-2022-JP", "Japanese (ISO 2022-JP)"},
    {30, 0x0000, 0x0, "macintosh", "macintosh", "Western (Mac OS Roman)"},
    {0x90000100, 0x10000100, 0x100, "UTF-16BE", "UTF-16BE", "Unicode (UTF-16BE)"},
    {0x94000100, 0x14000100, 0x100, "UTF-16LE", "UTF-16LE", "Unicode (UTF-16LE)"},
    {0x8C000100, 0x0C000100, 0x100, "UTF-32", "UTF-32", "Unicode (UTF-32)"},
    {0x98000100, 0x18000100, 0x100, "UTF-32BE", "UTF-32BE", "Unicode (UTF-32BE)"},
    {0x9C000100, 0x1C000100, 0x100, "UTF-32LE", "UTF-32LE", "Unicode (UTF-32LE)"},
    // The rest carry 0x80000000 | their attribute number.
    {kFromCF | 0x04000100, 0x04000100, 0x100, "UTF-7", "UTF-7", "Unicode (UTF-7)"},
    {kFromCF | 0x0203, 0x0203, 0x0, "ISO-8859-3", "ISO-8859-3", "Western (ISO Latin 3)"},
    {kFromCF | 0x0204, 0x0204, 0x1D, "ISO-8859-4", "ISO-8859-4", "Central European (ISO Latin 4)"},
    {kFromCF | 0x0205, 0x0205, 0x7, "ISO-8859-5", "ISO-8859-5", "Cyrillic (ISO 8859-5)"},
    {kFromCF | 0x0206, 0x0206, 0x4, "ISO-8859-6", "ISO-8859-6", "Arabic (ISO 8859-6)"},
    {kFromCF | 0x0207, 0x0207, 0x6, "ISO-8859-7", "ISO-8859-7", "Greek (ISO 8859-7)"},
    {kFromCF | 0x0208, 0x0208, 0x5, "ISO-8859-8", "ISO-8859-8", "Hebrew (ISO 8859-8)"},
    {kFromCF | 0x0209, 0x0209, 0x23, "ISO-8859-9", "ISO-8859-9", "Turkish (ISO Latin 5)"},
    {kFromCF | 0x020A, 0x020A, 0x0, "ISO-8859-10", "ISO-8859-10", "Nordic (ISO Latin 6)"},
    {kFromCF | 0x020B, 0x020B, 0x15, "ISO-8859-11", "ISO-8859-11", "Thai (ISO 8859-11)"},
    {kFromCF | 0x020D, 0x020D, 0x1D, "ISO-8859-13", "ISO-8859-13", "Baltic (ISO Latin 7)"},
    {kFromCF | 0x020E, 0x020E, 0x27, "ISO-8859-14", "ISO-8859-14", "Celtic (ISO Latin 8)"},
    {kFromCF | 0x020F, 0x020F, 0x0, "ISO-8859-15", "ISO-8859-15", "Western (ISO Latin 9)"},
    {kFromCF | 0x0505, 0x0505, 0x5, "windows-1255", "windows-1255", "Hebrew (Windows)"},
    {kFromCF | 0x0506, 0x0506, 0x4, "windows-1256", "windows-1256", "Arabic (Windows)"},
    {kFromCF | 0x0507, 0x0507, 0x1D, "windows-1257", "windows-1257", "Baltic (Windows)"},
    {kFromCF | 0x0508, 0x0508, 0x1E, "windows-1258", "windows-1258", "Vietnamese (Windows)"},
    {kFromCF | 0x041D, 0x041D, 0x15, "windows-874", "windows-874", "Thai (Windows, DOS)"},
    {kFromCF | 0x0400, 0x0400, 0x0, "IBM437", "ibm-437", "Latin-US (DOS)"},
    {kFromCF | 0x0410, 0x0410, 0x0, "IBM850", "ibm-850", "Western (DOS Latin 1)"},
    {kFromCF | 0x0412, 0x0412, 0x1D, "IBM852", "ibm-852", "Central European (DOS Latin 2)"},
    {kFromCF | 0x041B, 0x041B, 0x7, "IBM866", "ibm-866", "Cyrillic (DOS)"},
    {kFromCF | 0x0A02, 0x0A02, 0x7, "KOI8-R", "KOI8-R", "Cyrillic (KOI8-R)"},
    {kFromCF | 0x0A08, 0x0A08, 0x98, "KOI8-U", "KOI8-U", "Ukrainian (KOI8-U)"},
    {kFromCF | 0x0007, 0x0007, 0x7, "x-mac-cyrillic", "x-mac-cyrillic", "Cyrillic (Mac OS)"},
    {kFromCF | 0x0006, 0x0006, 0x6, "x-mac-greek", "x-mac-greek", "Greek (Mac OS)"},
    {kFromCF | 0x001D, 0x001D, 0x1D, "x-mac-centraleurroman", "x-mac-centraleurroman", "Central European (Mac OS)"},
    {kFromCF | 0x0023, 0x0023, 0x23, "x-mac-turkish", "x-mac-turkish", "Turkish (Mac OS)"},
    {kFromCF | 0x0632, 0x0632, 0x19, "GB18030", "GB18030", "Chinese (GB 18030)"},
    {kFromCF | 0x0631, 0x0631, 0x19, "GBK", "GBK", "Chinese (GBK)"},
    {kFromCF | 0x0930, 0x0930, 0x19, "GB2312", "GB2312", "Simplified Chinese (GB 2312)"},
    {kFromCF | 0x0A05, 0x0A05, 0x19, "HZ-GB-2312", "HZ-GB-2312", "Simplified Chinese (HZ GB 2312)"},
    {kFromCF | 0x0A03, 0x0A03, 0x2, "Big5", "Big5", "Traditional Chinese (Big 5)"},
    {kFromCF | 0x0A06, 0x0A06, 0x2, "Big5-HKSCS", "Big5-HKSCS", "Traditional Chinese (Big 5 HKSCS)"},
    {kFromCF | 0x0931, 0x0931, 0x2, "x-euc-tw", "EUC-TW", "Traditional Chinese (EUC)"},
    {kFromCF | 0x0940, 0x0940, 0x3, "EUC-KR", "EUC-KR", "Korean (EUC)"},
    {kFromCF | 0x0422, 0x0422, 0x3, "CP949", "windows-949", "Korean (Windows, DOS)"},
    {kFromCF | 0x0840, 0x0840, 0x3, "ISO-2022-KR", "ISO-2022-KR", "Korean (ISO 2022-KR)"},
    {kFromCF | 0x0830, 0x0830, 0x19, "ISO-2022-CN", "ISO-2022-CN", "Chinese (ISO 2022-CN)"},
    {kFromCF | 0x0A01, 0x0A01, 0x1, "Shift_JIS", "Shift_JIS", "Japanese (Shift JIS X0213)"},
};

// The table in the form lookups use. The hashes hold positions in the list rather than pointers,
// because the list may move its elements while it is still growing.
struct Registry
{
    QList<TextEncodingInfo> infos;
    QHash<quint64, qsizetype> byEncoding;
    QHash<quint32, qsizetype> byCF;

    Registry()
    {
        for (const Row& row : kRows) {
            TextEncodingInfo info;
            info.encoding = row.encoding;
            info.cfEncoding = row.cfEncoding;
            info.mostCompatibleMacEncoding = row.macEncoding;
            info.ianaName = row.iana ? QString::fromLatin1(row.iana) : QString();
            info.icuName = row.icu ? QString::fromLatin1(row.icu) : QString();
            info.displayName = QString::fromLatin1(row.display);
            // The size before the append is the position the new entry is about to get, so both
            // inserts have to come before the append.
            byEncoding.insert(info.encoding, infos.size());
            byCF.insert(info.cfEncoding, infos.size());
            infos.append(info);
        }
    }
};

// The local static is built once, on first use, even when several threads arrive together. Lookups
// hand out pointers into its list, so nothing may change the list after construction.
const Registry& registry()
{
    static const NoDestructor<Registry> instance;
    return *instance;
}

// ICU's canonical converter name of a charset name or alias, "" when ICU
// does not know the name.
QByteArray canonicalConverterName(const QByteArray& name)
{
    UErrorCode status = U_ZERO_ERROR;
    // Alias number 0 is the converter's canonical name. An unknown name can give null without a
    // failure status, so both are tested.
    const char* canonical = ucnv_getAlias(name.constData(), 0, &status);
    if (U_FAILURE(status) || !canonical)
        return {};
    return QByteArray(canonical);
}

// Searches in two passes: first each row's own name, compared the way ICU compares names, then the
// ICU converter behind the name. The second pass finds aliases such as "latin1" that no row spells
// out. Null for an empty or unknown name.
const TextEncodingInfo* findName(const QString& name, bool iana)
{
    if (name.isEmpty())
        return nullptr;
    const QByteArray wanted = name.toLatin1();
    const auto& infos = registry().infos;
    for (const auto& info : infos) {
        const QString& own = iana ? info.ianaName : info.icuName;
        // The first row in table order wins. "Shift_JIS" names two rows, 8 and 0x80000A01, and
        // resolves to 8.
        if (!own.isEmpty() && ucnv_compareNames(own.toLatin1().constData(), wanted.constData()) == 0)
            return &info;
    }
    const QByteArray canonical = canonicalConverterName(wanted);
    if (canonical.isEmpty())
        return nullptr;
    for (const auto& info : infos) {
        // This pass compares through the ICU name even when a charset name is wanted, since two
        // names are aliases exactly when they lead to the same converter.
        if (!info.icuName.isEmpty() && canonicalConverterName(info.icuName.toLatin1()) == canonical)
            return &info;
    }
    return nullptr;
}

// The thread's strict converter for the encoding, reset, made on first use:
// opening one costs more than converting a name, and a listing converts
// several names an entry. Null when ICU cannot convert it. Valid until the
// thread's next conversion in the same encoding.
UConverter* threadConverter(const TextEncodingInfo& info)
{
    // A converter carries state between calls and must not be shared by threads, so each thread
    // has its own list and needs no lock. A linear search is enough for the few encodings a thread
    // uses.
    thread_local std::vector<std::pair<quint64, IcuConverterPtr>> converters;
    for (auto& [encoding, converter] : converters) {
        if (encoding == info.encoding) {
            // An earlier conversion may have stopped midway and left a partial sequence or shift
            // state behind. A null entry is kept as well, so an encoding ICU cannot open is tried
            // only once per thread.
            if (converter)
                ucnv_reset(converter.get());
            return converter.get();
        }
    }
    converters.emplace_back(info.encoding, openStrictIcuConverter(info));
    // The raw pointer survives later growth of the vector, which moves the owning pointers but not
    // the converters they own.
    return converters.back().second.get();
}

// The whole input through the converter, flushed at the end. False when the
// converter stopped at bad input.
bool convertToUnicode(UConverter* converter, const QByteArray& bytes, QString* out)
{
    // One unit per byte suffices for nearly every encoding; the few that
    // make more (and a substitution of two units) grow the buffer.
    QString text(qMax<qsizetype>(bytes.size(), 16), Qt::Uninitialized);
    auto* target = reinterpret_cast<UChar*>(text.data());
    const char* source = bytes.constData();
    const char* const sourceEnd = source + bytes.size();
    for (;;) {
        // Has to be cleared on every round: ICU functions return at once when they are handed a
        // failure status.
        UErrorCode status = U_ZERO_ERROR;
        UChar* const targetEnd = reinterpret_cast<UChar*>(text.data()) + text.size();
        ucnv_toUnicode(converter, &target, targetEnd, &source, sourceEnd, nullptr, true, &status);
        // A full buffer is not an error. ICU has advanced source and target and holds back any
        // units that did not fit, so the next call carries on where this one stopped.
        if (status == U_BUFFER_OVERFLOW_ERROR) {
            const qsizetype done = target - reinterpret_cast<UChar*>(text.data());
            // Grows by two units for each unread byte: with 100 units and 40 bytes left, the
            // buffer becomes 180. The minimum of 16 matters when no bytes are left and only
            // held-back units remain to be written.
            text.resize(text.size() + qMax<qsizetype>(sourceEnd - source, 16) * 2);
            // Resizing may move the buffer, so the write position is rebuilt from the count of
            // units already written.
            target = reinterpret_cast<UChar*>(text.data()) + done;
            continue;
        }
        if (U_FAILURE(status))
            return false;
        text.truncate(target - reinterpret_cast<UChar*>(text.data()));
        *out = text;
        return true;
    }
}

// The UTF-16 unit of every byte of a single-byte encoding, so that large
// texts decode by table instead of through the converter's general path.
struct ByteTable
{
    // Holds 0 for an unmapped byte. Byte 0 may map to U+0000 as well, so only the flags in mapped
    // tell the two apart.
    char16_t units[256];
    bool mapped[256];
    // Lets decoding skip the test on each byte when the encoding defines all 256.
    bool allMapped;
};

// Byte tables shared by all threads, filled as encodings are first decoded. A table is immutable
// once stored, so the lock guards only the hash and not the reading of a table.
struct ByteTables
{
    Mutex lock;
    // Null for an encoding that is not single-byte.
    QHash<quint64, std::shared_ptr<const ByteTable>> tables MIV_GUARDED_BY(lock);
};

// Builds the table by converting each of the 256 bytes alone. Null when a character may take more
// than one byte, as a byte then has no meaning by itself.
std::shared_ptr<const ByteTable> makeByteTable(UConverter* converter)
{
    if (ucnv_getMaxCharSize(converter) != 1)
        return nullptr;
    auto table = std::make_shared<ByteTable>();
    table->allMapped = true;
    for (int b = 0; b < 256; ++b) {
        const char byte = char(b);
        // Room for more than one unit, so that a byte which expands reports its length instead of
        // overflowing.
        UChar units[4];
        UErrorCode status = U_ZERO_ERROR;
        ucnv_resetToUnicode(converter);
        const int32_t length = ucnv_toUChars(converter, units, 4, &byte, 1, &status);
        // The converter is strict, so an undefined byte fails here. A byte that gives two units
        // counts as unmapped too, which sends texts containing it to the converter.
        table->mapped[b] = U_SUCCESS(status) && length == 1;
        table->units[b] = table->mapped[b] ? char16_t(units[0]) : u'\0';
        table->allMapped = table->allMapped && table->mapped[b];
    }
    // The caller goes on to use this converter when the table cannot decode the text, so it is
    // handed back without leftover state.
    ucnv_resetToUnicode(converter);
    return table;
}

// Finds or builds the encoding's table. The lock is held while building, so each table is made
// once, and the shared pointer keeps it alive for the caller after the lock is released.
std::shared_ptr<const ByteTable> byteTableFor(quint64 encoding, UConverter* converter)
{
    static NoDestructor<ByteTables> cache;
    MutexLock guard(cache->lock);
    const auto found = cache->tables.constFind(encoding);
    if (found != cache->tables.constEnd())
        return *found;
    std::shared_ptr<const ByteTable> table = makeByteTable(converter);
    // Null is stored as well: a multi-byte encoding is then recognised by the hash lookup alone
    // the next time.
    cache->tables.insert(encoding, table);
    return table;
}

// Decodes by table; false when a byte has no single unit (the converter
// then decides what that means).
bool decodeByTable(const ByteTable& table, const QByteArray& bytes, QString* out)
{
    // One unit per byte is exact here, because a byte that maps to any other number of units ends
    // the attempt.
    QString text(bytes.size(), Qt::Uninitialized);
    auto* target = reinterpret_cast<char16_t*>(text.data());
    const auto* source = reinterpret_cast<const unsigned char*>(bytes.constData());
    const qsizetype size = bytes.size();
    if (table.allMapped) {
        for (qsizetype i = 0; i < size; ++i)
            target[i] = table.units[source[i]];
    } else {
        for (qsizetype i = 0; i < size; ++i) {
            // Leaves *out untouched, so the caller can start over with the converter.
            if (!table.mapped[source[i]])
                return false;
            target[i] = table.units[source[i]];
        }
    }
    *out = text.isNull() ? QString(QLatin1String("")) : text;
    return true;
}

// Puts the encoding number into the error as a quint64, so a handler can name or change the
// encoding without parsing the message.
Error conversionError(qint64 code, quint64 encoding, const QString& description)
{
    QVariantMap info;
    info.insert(QLatin1String(kLocalizedDescriptionKey), description);
    info.insert(QStringLiteral("StringEncodingErrorKey"), QVariant::fromValue<quint64>(encoding));
    return Error(QLatin1String(kFileErrorDomain), code, info);
}

// Falls back to the bare number for an encoding the registry does not know, so 99 is shown as
// "99".
QString nameForMessages(const TextEncodingInfo* info, quint64 encoding)
{
    return info ? info->displayName : QString::number(encoding);
}

// The escaping format of the non-lossy ASCII encoding: backslash doubled,
// U+0080-U+00FF as three octal digits, other UTF-16 units as "\uXXXX".
QByteArray encodeNonLossy(const QString& text)
{
    QByteArray out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const char16_t unit = c.unicode();
        if (unit == u'\\') {
            out.append("\\\\");
        } else if (unit < 0x80) {
            out.append(char(unit));
        } else if (unit <= 0xFF) {
            out.append('\\');
            // U+00E9 is 233, or 351 in octal, and is written as \351. The range starts at octal
            // 200, so three digits always result.
            out.append(QByteArray::number(unit, 8).rightJustified(3, '0'));
        } else {
            out.append("\\u");
            out.append(QByteArray::number(unit, 16).rightJustified(4, '0'));
        }
    }
    return out;
}

int digitValue(char c, int base)
{
    int value = -1;
    if (c >= '0' && c <= '9')
        value = c - '0';
    else if (c >= 'a' && c <= 'f')
        value = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
        value = c - 'A' + 10;
    // Rejects digits that exist only in a larger base: '8' has the value 8 and is no octal digit.
    // A character that is no digit at all is already -1.
    return value < base ? value : -1;
}

// The value of exactly `count` digits at bytes[from], or -1 when any of
// them is not a digit of the base (no sign, no space, no short form).
int fixedDigits(const QByteArray& bytes, qsizetype from, int count, int base)
{
    // Keeps an escape cut off at the end of the input from being read past it.
    if (from + count > bytes.size())
        return -1;
    int value = 0;
    for (int k = 0; k < count; ++k) {
        const int digit = digitValue(bytes[from + k], base);
        if (digit < 0)
            return -1;
        value = value * base + digit;
    }
    return value;
}

// Reads only what encodeNonLossy writes: "\\", "\ooo" for U+0080-U+00FF
// and "\uXXXX" (either case of hex) for the other units above U+00FF. ASCII
// is never escaped, so an escape of it, any other backslash sequence or a
// non-ASCII byte is invalid input: one text has one spelling. Lossy reading
// puts U+FFFD for each byte that starts no valid sequence.
bool decodeNonLossy(const QByteArray& bytes, QString* out, bool lossy)
{
    QString result;
    result.reserve(bytes.size());
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        if (b >= 0x80) {
            if (!lossy)
                return false;
            result.append(QChar::ReplacementCharacter);
            continue;
        }
        if (b != '\\') {
            result.append(QChar(b));
            continue;
        }
        if (i + 1 < bytes.size() && bytes[i + 1] == '\\') {
            result.append(QLatin1Char('\\'));
            // Skips the second backslash; the loop's own increment steps over the first. The other
            // escapes count the same way: 5 and 3 here for 6 and 4 bytes.
            i += 1;
            continue;
        }
        if (i + 1 < bytes.size() && bytes[i + 1] == 'u') {
            const int unit = fixedDigits(bytes, i + 2, 4, 16);
            if (unit > 0xFF) {
                result.append(QChar(char16_t(unit)));
                i += 5;
                continue;
            }
        } else {
            const int value = fixedDigits(bytes, i + 1, 3, 8);
            // Three octal digits reach 511, so both ends are checked: \101 is 65, plain ASCII, and
            // \777 is too large. Both are refused.
            if (value >= 0x80 && value <= 0xFF) {
                result.append(QChar(char16_t(value)));
                i += 3;
                continue;
            }
        }
        if (!lossy)
            return false;
        // Only the backslash is replaced. The bytes after it are read again as ordinary input, so
        // \q gives U+FFFD followed by q.
        result.append(QChar::ReplacementCharacter);
    }
    *out = result.isNull() ? QString(QLatin1String("")) : result;
    return true;
}

// All messages here share the one translation context. A translation has to keep %1, which the
// callers fill with the encoding's name afterwards.
QString translate(const char* text)
{
    return QCoreApplication::translate("TextEncoding", text);
}

} // namespace

const QList<TextEncodingInfo>& TextEncoding::all()
{
    return registry().infos;
}

// The pointer leads into the registry's list and is not owned by the caller. Null for an unknown
// number.
const TextEncodingInfo* TextEncoding::find(quint64 encoding)
{
    const auto& r = registry();
    const auto it = r.byEncoding.constFind(encoding);
    return it == r.byEncoding.constEnd() ? nullptr : &r.infos[*it];
}

const TextEncodingInfo* TextEncoding::findCFEncoding(quint32 cfEncoding)
{
    const auto& r = registry();
    const auto it = r.byCF.constFind(cfEncoding);
    return it == r.byCF.constEnd() ? nullptr : &r.infos[*it];
}

const TextEncodingInfo* TextEncoding::findIanaName(const QString& name)
{
    return findName(name, true);
}

const TextEncodingInfo* TextEncoding::findIcuName(const QString& name)
{
    return findName(name, false);
}

quint32 TextEncoding::cfEncodingFromEncoding(quint64 encoding)
{
    const TextEncodingInfo* info = find(encoding);
    return info ? info->cfEncoding : kUndetermined;
}

quint64 TextEncoding::encodingFromCFEncoding(quint32 cfEncoding)
{
    const TextEncodingInfo* info = findCFEncoding(cfEncoding);
    // The 32-bit marker widens to 0x00000000FFFFFFFF, so comparing the 64-bit result with
    // kUndetermined still works.
    return info ? info->encoding : kUndetermined;
}

quint32 TextEncoding::cfEncodingFromIanaName(const QString& name)
{
    const TextEncodingInfo* info = findIanaName(name);
    return info ? info->cfEncoding : kUndetermined;
}

quint64 TextEncoding::encodingFromIanaName(const QString& name)
{
    const TextEncodingInfo* info = findIanaName(name);
    return info ? info->encoding : kUndetermined;
}

QString TextEncoding::ianaNameOfEncoding(quint64 encoding)
{
    const TextEncodingInfo* info = find(encoding);
    return info ? info->ianaName : QString();
}

// The escaping format has no ICU name in its row and is answered first. For other encodings this
// opens the thread's converter and keeps it for later conversions.
bool TextEncoding::isConvertible(quint64 encoding)
{
    if (encoding == NonLossyASCII)
        return true;
    const TextEncodingInfo* info = find(encoding);
    return info && threadConverter(*info) != nullptr;
}

// Strict decoding in three stages: the escaping format by its own reader, single-byte encodings by
// table, and everything else, including text the table refused, by the thread's converter. Null
// means failure; an empty text is a valid result.
QString TextEncoding::decode(const QByteArray& bytes, quint64 encoding, Error* error)
{
    // Looked up before the escaping format is handled because its error message needs the display
    // name too.
    const TextEncodingInfo* info = find(encoding);
    if (encoding == NonLossyASCII) {
        QString text;
        if (decodeNonLossy(bytes, &text, false))
            return text;
        Error::assign(error, conversionError(261, encoding, translate("The text isn\u2019t in the encoding %1.").arg(nameForMessages(info, encoding))));
        return {};
    }
    UConverter* const converter = info ? threadConverter(*info) : nullptr;
    if (!converter) {
        Error::assign(error, conversionError(264, encoding, translate("The text encoding %1 isn\u2019t supported.").arg(nameForMessages(info, encoding))));
        return {};
    }
    // A refusal by the table is not yet an error: the byte may stand for several units. The
    // converter below decides that.
    if (const auto table = byteTableFor(encoding, converter)) {
        QString text;
        if (decodeByTable(*table, bytes, &text))
            return text;
    }
    // Nearly every encoding needs at most one UTF-16 unit per byte; the few
    // that map one byte to more get a second pass with the size ICU asks for.
    QString text(bytes.size() + 1, Qt::Uninitialized);
    UErrorCode status = U_ZERO_ERROR;
    // The buffer has one unit more than there are bytes, which leaves room for the terminating
    // zero ICU adds when it fits. The returned length does not count that zero, and truncate drops
    // it.
    int32_t length = ucnv_toUChars(converter, reinterpret_cast<UChar*>(text.data()), int32_t(text.size()),
                                   bytes.constData(), int32_t(bytes.size()), &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        // On overflow ICU still returns the full length needed, so a second pass with that size
        // fits and no loop is needed.
        text = QString(length + 1, Qt::Uninitialized);
        status = U_ZERO_ERROR;
        ucnv_resetToUnicode(converter);
        length = ucnv_toUChars(converter, reinterpret_cast<UChar*>(text.data()), int32_t(text.size()),
                               bytes.constData(), int32_t(bytes.size()), &status);
    }
    // Checked after both passes, as malformed input can be reported by either one.
    if (U_FAILURE(status)) {
        Error::assign(error, conversionError(261, encoding, translate("The text isn\u2019t in the encoding %1.").arg(nameForMessages(info, encoding))));
        return {};
    }
    text.truncate(length);
    return text;
}

// Strict encoding: measure, convert, then decode the result and compare it with the text. The last
// step costs a full decode, but it alone catches characters that ICU replaces without reporting an
// error.
QByteArray TextEncoding::encode(const QString& text, quint64 encoding, Error* error)
{
    const TextEncodingInfo* info = find(encoding);
    if (encoding == NonLossyASCII)
        return encodeNonLossy(text);
    UConverter* const converter = info ? threadConverter(*info) : nullptr;
    if (!converter) {
        Error::assign(error, conversionError(517, encoding, translate("The text encoding %1 isn\u2019t supported.").arg(nameForMessages(info, encoding))));
        return {};
    }
    UErrorCode status = U_ZERO_ERROR;
    const auto* source = reinterpret_cast<const UChar*>(text.utf16());
    // Measures only: with no buffer ICU returns the byte count and normally reports an overflow.
    // That status is therefore expected, and any other failure means a character the encoding
    // lacks.
    const int32_t needed = ucnv_fromUChars(converter, nullptr, 0, source, int32_t(text.size()), &status);
    if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) {
        Error::assign(error, conversionError(517, encoding, translate("The text can\u2019t be written in the encoding %1.").arg(nameForMessages(info, encoding))));
        return {};
    }
    QByteArray bytes(needed, Qt::Uninitialized);
    status = U_ZERO_ERROR;
    ucnv_resetFromUnicode(converter);
    // The buffer has exactly the measured size, with no room for a terminating zero. ICU reports
    // that as a warning, which U_FAILURE does not count.
    const int32_t written = ucnv_fromUChars(converter, bytes.data(), needed, source, int32_t(text.size()), &status);
    if (U_FAILURE(status)) {
        Error::assign(error, conversionError(517, encoding, translate("The text can\u2019t be written in the encoding %1.").arg(nameForMessages(info, encoding))));
        return {};
    }
    bytes.truncate(written);
    // ICU maps some private-use characters to other characters' bytes
    // (fallbacks it always takes): only bytes that read back as the text are
    // the text in this encoding.
    if (decode(bytes, encoding) != text) {
        Error::assign(error, conversionError(517, encoding, translate("The text can\u2019t be written in the encoding %1.").arg(nameForMessages(info, encoding))));
        return {};
    }
    // Null tells callers that encoding failed, so a successful result without bytes must not be
    // null.
    return bytes.isNull() ? QByteArray("") : bytes;
}

// Opens a converter of its own, because the thread's kept converter is strict and would stop at
// bad input. The escaping reader cannot fail in lossy mode, so its result is not checked.
QString TextEncoding::decodeLossy(const QByteArray& bytes, quint64 encoding)
{
    if (encoding == NonLossyASCII) {
        QString text;
        decodeNonLossy(bytes, &text, true);
        return text;
    }
    const TextEncodingInfo* info = find(encoding);
    IcuConverterPtr converter = info ? openLossyIcuConverter(*info) : nullptr;
    QString text;
    if (!converter || !convertToUnicode(converter.get(), bytes, &text))
        return {};
    return text.isNull() ? QString(QLatin1String("")) : text;
}

// Measures and converts like encode, but without reading the bytes back: substituted characters
// are expected to differ from the text.
QByteArray TextEncoding::encodeLossy(const QString& text, quint64 encoding)
{
    if (encoding == NonLossyASCII)
        return encodeNonLossy(text);
    const TextEncodingInfo* info = find(encoding);
    IcuConverterPtr converter = info ? openLossyIcuConverter(*info) : nullptr;
    if (!converter)
        return {};
    UErrorCode status = U_ZERO_ERROR;
    const auto* source = reinterpret_cast<const UChar*>(text.utf16());
    const int32_t needed = ucnv_fromUChars(converter.get(), nullptr, 0, source, int32_t(text.size()), &status);
    // The measuring call normally ends in an overflow, so only other failures count.
    if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status))
        return {};
    QByteArray bytes(needed, Qt::Uninitialized);
    status = U_ZERO_ERROR;
    ucnv_resetFromUnicode(converter.get());
    const int32_t written =
        ucnv_fromUChars(converter.get(), bytes.data(), needed, source, int32_t(text.size()), &status);
    if (U_FAILURE(status))
        return {};
    bytes.truncate(written);
    return bytes.isNull() ? QByteArray("") : bytes;
}

// Relies on decode returning null for failure alone. An unsupported encoding therefore takes the
// same way out as malformed bytes, and *used then names ISO Latin 1 instead of the encoding asked
// for.
QString TextEncoding::decodeKeepingBytes(const QByteArray& bytes, quint64 encoding, quint64* used, bool* writesBack)
{
    QString text = decode(bytes, encoding);
    if (!text.isNull()) {
        *used = encoding;
        // UTF-8 is only read when well-formed and ISO Latin 1 and ASCII
        // map byte for byte: their texts write back without a check.
        *writesBack = encoding == UTF8 || encoding == ISOLatin1 || encoding == ASCII || encode(text, encoding) == bytes;
        return text;
    }
    *used = ISOLatin1;
    *writesBack = true;
    // Each byte becomes the unit of the same value, 0xE9 becoming U+00E9, which is why *writesBack
    // can be set without a test.
    text = QString::fromLatin1(bytes);
    return text.isNull() ? QString(QLatin1String("")) : text;
}

// Compares the start of the bytes with each mark in turn. An input shorter than a mark cannot
// match it, so empty input gives kUndetermined and a length of 0.
quint64 TextEncoding::encodingOfByteOrderMark(const QByteArray& bytes, int* markLength)
{
    const auto starts = [&bytes](const char* mark, int length) {
        return bytes.size() >= length && std::memcmp(bytes.constData(), mark, size_t(length)) == 0;
    };
    struct Mark
    {
        const char* bytes;
        // Stored explicitly because the UTF-32 marks contain zero bytes, where a C string length
        // would stop.
        int length;
        quint64 encoding;
    };
    // UTF-32LE's mark begins with UTF-16LE's: the longer one is tried first.
    static constexpr Mark kMarks[] = {
        {"\xFF\xFE\x00\x00", 4, UTF32LittleEndian}, // before UTF-16LE's
        {"\x00\x00\xFE\xFF", 4, UTF32BigEndian},
        {"\xEF\xBB\xBF", 3, UTF8},
        {"\xFF\xFE", 2, UTF16LittleEndian},
        {"\xFE\xFF", 2, UTF16BigEndian},
    };
    for (const Mark& mark : kMarks) {
        if (starts(mark.bytes, mark.length)) {
            if (markLength)
                *markLength = mark.length;
            return mark.encoding;
        }
    }
    if (markLength)
        *markLength = 0;
    return kUndetermined;
}

// Checks each sequence by its lead byte, which fixes the length and the range allowed for the
// second byte. Empty input is valid.
bool TextEncoding::isValidUTF8(const char* data, qsizetype size)
{
    const auto* p = reinterpret_cast<const unsigned char*>(data);
    const unsigned char* const end = p + size;
    while (p < end) {
        // ASCII runs are the common case: eight bytes at a time.
        while (end - p >= 8) {
            quint64 word;
            std::memcpy(&word, p, 8);
            // Any byte from 0x80 up has its top bit set, so one test covers eight bytes. The copy
            // into a word avoids an unaligned read.
            if (word & 0x8080808080808080ull)
                break;
            p += 8;
        }
        if (p == end)
            break;
        const unsigned char lead = *p;
        if (lead < 0x80) {
            // Takes single ASCII bytes: those before a non-ASCII byte in the same word, and the
            // last few when fewer than eight remain.
            ++p;
            continue;
        }
        int length = 0;
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        // Leads 0xC0 and 0xC1 are left out because they could only spell values below 0x80, which
        // take one byte.
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            if (lead == 0xE0)
                low = 0xA0; // overlong
            else if (lead == 0xED)
                high = 0x9F; // surrogates
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            if (lead == 0xF0)
                low = 0x90; // overlong
            else if (lead == 0xF4)
                high = 0x8F; // above U+10FFFF
        } else {
            return false;
        }
        // Must come before the following bytes are read, since the sequence may be cut off by the
        // end of the data.
        if (end - p < length)
            return false;
        // The narrowed ranges act here: E0 80 80 fails because 0x80 is below 0xA0, ED A0 80 would
        // be the surrogate U+D800, and F4 90 80 80 would be U+110000.
        if (p[1] < low || p[1] > high)
            return false;
        for (int k = 2; k < length; ++k) {
            if ((p[k] & 0xC0) != 0x80)
                return false;
        }
        p += length;
    }
    return true;
}

// Empty input is turned away first, as it would otherwise pass as valid UTF-8.
quint64 TextEncoding::guessEncoding(const QByteArray& bytes)
{
    if (bytes.isEmpty())
        return kUndetermined;
    // The mark goes first because it names the encoding outright, and UTF-16 text made of ASCII
    // characters without a mark can pass as valid UTF-8.
    const quint64 marked = encodingOfByteOrderMark(bytes);
    if (marked != kUndetermined)
        return marked;
    return isValidUTF8(bytes.constData(), bytes.size()) ? quint64(UTF8) : quint64(kUndetermined);
}

quint64 TextEncoding::detectCharset(const QByteArray& bytes)
{
    qsizetype first = 0;
    while (first < bytes.size() && static_cast<unsigned char>(bytes[first]) < 0x80)
        ++first;
    // Pure ASCII bytes are examined from the start: encodings such as ISO-2022-JP use only 7-bit
    // bytes and show themselves by escape sequences.
    if (first == bytes.size())
        first = 0;
    // With 300000 bytes and the first non-ASCII one at 100000, the detector gets the remaining
    // 200000; a longer rest is cut at 262144. Only empty input gives 0 here.
    const qsizetype length = qMin(bytes.size() - first, kDetectorWindow);
    if (length <= 0)
        return kUndetermined;
    struct DetectorCloser
    {
        void operator()(uchardet_t detector) const { uchardet_delete(detector); }
    };
    // Owned by a smart pointer so that every early return frees the detector. The charset name
    // read below belongs to it and is copied while it is still alive.
    const std::unique_ptr<std::remove_pointer_t<uchardet_t>, DetectorCloser> detector(uchardet_new());
    if (!detector)
        return kUndetermined;
    if (uchardet_handle_data(detector.get(), bytes.constData() + first, size_t(length)) != 0)
        return kUndetermined;
    // Tells the detector that the input is complete, which has to happen before it is asked for
    // the charset.
    uchardet_data_end(detector.get());
    const char* name = uchardet_get_charset(detector.get());
    // uchardet answers with an empty name when it reaches no decision.
    if (!name || !*name)
        return kUndetermined;
    return encodingFromIanaName(QString::fromLatin1(name));
}

// The cheap and exact checks run first; the statistical detector sees only bytes that have no mark
// and are not valid UTF-8, or no bytes at all, which it answers with kUndetermined.
quint64 TextEncoding::detectEncoding(const QByteArray& bytes)
{
    const quint64 guessed = guessEncoding(bytes);
    if (guessed != kUndetermined)
        return guessed;
    return detectCharset(bytes);
}

} // namespace plat
