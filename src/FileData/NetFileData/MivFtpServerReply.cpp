#include "FileData/NetFileData/MivFtpServerReply.h"

#include "platform/ShownText.h"
#include "platform/TextEncoding.h"

namespace {

// Bytes of one reply kept at most: a server that never ends its line must
// not grow the record.
constexpr qsizetype kMaxKeptBytes = 4096;

thread_local QString t_lastRefusal;

} // namespace

void MivFtpServerReply::clear() { t_lastRefusal.clear(); }

void MivFtpServerReply::add(const QByteArray& bytes, quint64 encoding)
{
    QByteArray line = bytes.left(kMaxKeptBytes);
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    const QString refusal = refusalText(plat::TextEncoding::decodeLossy(line, encoding));
    if (!refusal.isEmpty())
        t_lastRefusal = refusal;
}

QString MivFtpServerReply::lastRefusal() { return t_lastRefusal; }

QString MivFtpServerReply::refusalText(const QString& line)
{
    // "ddd text" ends a reply; "ddd-text" begins a multi-line one.
    const auto digit = [&line](qsizetype at) {
        return line.at(at) >= QLatin1Char('0') && line.at(at) <= QLatin1Char('9');
    };
    if (line.size() < 3 || (line.at(0) != QLatin1Char('4') && line.at(0) != QLatin1Char('5')) || !digit(1) || !digit(2)
        || (line.size() > 3 && line.at(3) != QLatin1Char(' ')))
        return QString();
    QString shown;
    shown.reserve(qMin(line.size(), kMaxShownLength + 1));
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line.at(i);
        if (c.isHighSurrogate() && i + 1 < line.size() && line.at(i + 1).isLowSurrogate()) {
            shown.append(c);
            shown.append(line.at(++i));
        } else if (c.isSurrogate() || plat::hidesShownText(c.unicode())) {
            shown.append(QChar::ReplacementCharacter);
        } else {
            shown.append(c);
        }
    }
    shown = shown.trimmed();
    if (shown.size() > kMaxShownLength) {
        qsizetype cut = kMaxShownLength;
        if (shown.at(cut - 1).isHighSurrogate())
            --cut;
        shown = shown.left(cut) + QChar(0x2026);
    }
    return shown;
}
