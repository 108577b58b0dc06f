/*
 * Reads and writes the small text file that goes with the parts of a split file, and builds the
 * names of the parts and of that file. parse treats its input as untrusted text: it caps the
 * length, takes the lines it knows by their prefix and falls back to the shared part name when the
 * given name could lead elsewhere or clash with the set. text writes the same three lines that
 * parse reads.
 */
#include "app/filetools/MivSplitCheckFile.h"

#include "platform/Log.h"
#include "platform/Path.h"
#include "platform/TextEncoding.h"

#include <QList>

#include <limits>

namespace {

// The leading integer of the text (blanks, a sign, digits); 0 when there
// is none or it does not fit 64 bits: a size the check cannot hold is no
// size at all.
qint64 leadingInteger(const QByteArray& text)
{
    qsizetype at = 0;
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t'))
        ++at;
    bool negative = false;
    // The sign is stepped over in either case; only a minus is remembered.
    if (at < text.size() && (text[at] == '+' || text[at] == '-'))
        negative = text[at++] == '-';
    quint64 value = 0;
    bool any = false;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
        const unsigned digit = unsigned(text[at] - '0');
        // Tested before multiplying, so value never passes the largest qint64. With
        // 922337203685477580 so far, a digit 7 still fits and gives 9223372036854775807, while an
        // 8 makes the bound ...579 and the result 0.
        if (value > (quint64(std::numeric_limits<qint64>::max()) - digit) / 10)
            return 0;
        value = value * 10 + digit;
        any = true;
    }
    // No digit was read, as in "abc" or a lone "-". Text after the digits does no harm: "12abc"
    // gives 12.
    if (!any)
        return 0;
    // value is at most the largest qint64, so neither the cast nor the negation can overflow.
    return negative ? -qint64(value) : qint64(value);
}

// True for the shared name, a dot and three or more digits: for "a.zip" that is "a.zip.001" and
// "a.zip.1000", but not "a.zip.01" or "a.zip.00x".
bool isPartName(const QString& candidate, const QString& partName)
{
    if (!candidate.startsWith(partName + QLatin1Char('.')))
        return false;
    const QStringView rest = QStringView(candidate).mid(partName.size() + 1);
    if (rest.size() < 3)
        return false;
    for (const QChar c : rest) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    }
    return true;
}

} // namespace

MivSplitCheckFile MivSplitCheckFile::parse(const QByteArray& bytes, const QString& partName)
{
    MivSplitCheckFile check;
    check.fileName = partName;
    // A line that crosses the limit is cut there, and what follows it is not seen.
    QByteArray text = bytes.left(kReadLimit);
    text.replace('\r', QByteArray());
    static const QByteArray kName("filename=");
    static const QByteArray kSize("size=");
    static const QByteArray kDigest("crcSHA512=");
    for (const QByteArray& line : text.split('\n')) {
        if (line.startsWith(kName)) {
            const QByteArray raw = line.mid(kName.size());
            const QString name = QString::fromUtf8(raw);
            // The tests for special names and UTF-8 work on the raw bytes, because fromUtf8
            // replaces invalid sequences and the result would no longer show them.
            const bool plain = !raw.isEmpty() && raw != "." && raw != ".." && !raw.contains('/') && !raw.contains('\0')
                               && plat::TextEncoding::isValidUTF8(raw.constData(), raw.size())
                               && name != checkFileName(partName) && !isPartName(name, partName);
            if (plain) {
                check.fileName = name;
            } else {
                // Set again rather than left alone, so a bad line also undoes a good name from an
                // earlier line.
                check.fileName = partName;
                MIV_LOG_WARN(QStringLiteral("Check file names no plain file name (%1 bytes); the result is %2")
                                 .arg(raw.size())
                                 .arg(partName));
            }
        } else if (line.startsWith(kSize)) {
            check.size = leadingInteger(line.mid(kSize.size()));
        } else if (line.startsWith(kDigest)) {
            check.crcSHA512 = QString::fromUtf8(line.mid(kDigest.size()));
        }
    }
    return check;
}

// The prefixes must match those parse looks for, which are compared byte for byte at the start of
// a line.
QByteArray MivSplitCheckFile::text(const QString& fileName, qint64 size, const QString& crcSHA512)
{
    // The name's bytes as they are on disk, also when they are no UTF-8.
    return QByteArray("filename=") + plat::Path::toNative(fileName) + "\nsize=" + QByteArray::number(size)
           + "\ncrcSHA512=" + crcSHA512.toUtf8() + "\n";
}

QString MivSplitCheckFile::partFileName(const QString& name, qint64 number)
{
    return QStringLiteral("%1.%2").arg(name).arg(number, 3, 10, QLatin1Char('0'));
}

QString MivSplitCheckFile::checkFileName(const QString& name) { return name + QStringLiteral(".crc"); }
