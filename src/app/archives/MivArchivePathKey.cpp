/*
 * Builds and parses text keys that name an archive and a place inside it, in the form prefix,
 * ":/", escaped archive key, "!/", inner path. Escaping "!" in the archive part is what lets parse
 * take the first "!/" as the separator. rootKey and parse must therefore keep using the matching
 * escape and unescape functions.
 */
#include "app/archives/MivArchivePathKey.h"

#include "platform/Path.h"

namespace {

const QLatin1String kSeparator("!/");

} // namespace

QString MivArchivePathKey::head(const QString& prefix) { return prefix + QLatin1String(":/"); }

bool MivArchivePathKey::claims(const QString& prefix, const QString& key)
{
    // The empty prefix is ruled out first, since every key starts with an empty string.
    return !prefix.isEmpty() && key.startsWith(claimedStart(prefix));
}

QString MivArchivePathKey::claimedStart(const QString& prefix)
{
    return prefix.isEmpty() ? QString() : prefix + QLatin1String("://");
}

std::optional<MivArchivePathKey> MivArchivePathKey::parse(const QString& prefix, const QString& key)
{
    const QString start = head(prefix);
    if (key.isNull() || prefix.isEmpty() || !key.startsWith(start))
        return std::nullopt;
    const qsizetype separator = key.indexOf(kSeparator, start.size());
    MivArchivePathKey result;
    result.prefix = prefix;
    result.archive = unescapeArchivePart(key.mid(start.size(), separator < 0 ? -1 : separator - start.size()));
    // Skips the "!" only, so the inner path keeps its leading slash. Without a separator, the
    // whole rest is the archive and inner stays unset.
    if (separator >= 0)
        result.inner = key.mid(separator + 1);
    return result;
}

QString MivArchivePathKey::rootKey(const QString& prefix, const QString& archiveKey)
{
    return head(prefix) + escapeArchivePart(archiveKey) + kSeparator;
}

QString MivArchivePathKey::escapeArchivePart(const QString& archiveKey)
{
    const QByteArray bytes = plat::Path::toNative(archiveKey);
    QByteArray escaped;
    escaped.reserve(bytes.size());
    static const char hex[] = "0123456789ABCDEF";
    const auto isUtf8Start = [](uchar c) { return c >= 0xC2 && c <= 0xF4; };
    // Valid UTF-8 stays as it is (a key reads as text); a byte the codec
    // would keep as a lone surrogate is escaped, so a key is plain Unicode.
    for (qsizetype i = 0; i < bytes.size();) {
        const uchar c = uchar(bytes.at(i));
        // "%" is escaped too, so a key nested as the archive of another loses one layer per parse:
        // "!" becomes "%21", then "%2521".
        if (c == '%' || c == '!' || c < 0x20 || c == 0x7F) {
            escaped += '%';
            escaped += hex[c >> 4];
            escaped += hex[c & 0xF];
            ++i;
            continue;
        }
        if (c < 0x80) {
            escaped += char(c);
            ++i;
            continue;
        }
        qsizetype length = isUtf8Start(c) ? (c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4) : 0;
        if (length > 0 && i + length <= bytes.size()) {
            const QByteArray sequence = bytes.mid(i, length);
            const QString decoded = QString::fromUtf8(sequence);
            // The round trip must give back the same bytes. A sequence that decodes to nothing or
            // to the replacement character is escaped instead, even where the name really holds
            // that character.
            if (decoded.size() >= 1 && !decoded.contains(QChar::ReplacementCharacter) && decoded.toUtf8() == sequence) {
                escaped += sequence;
                i += length;
                continue;
            }
        }
        // Only this one byte is consumed; those after it are judged afresh, so a broken sequence
        // does not swallow a good character.
        escaped += '%';
        escaped += hex[c >> 4];
        escaped += hex[c & 0xF];
        ++i;
    }
    return QString::fromUtf8(escaped);
}

QString MivArchivePathKey::unescapeArchivePart(const QString& text)
{
    // Decoding works on bytes, so escaped bytes rejoin their neighbours before the name is turned
    // back into text.
    return plat::Path::fromNative(plat::Path::percentDecode(plat::Path::toNative(text)));
}
