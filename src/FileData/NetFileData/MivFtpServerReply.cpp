#include "FileData/NetFileData/MivFtpServerReply.h"

#include "platform/ShownText.h"
#include "platform/TextEncoding.h"

namespace {

// Bytes of one reply kept at most: a server that never ends its line must
// not grow the record.
constexpr qsizetype kMaxKeptBytes = 4096;

// A reply of several lines being read: its code, and for a refusal the
// text of the lines so far.
struct OpenReply
{
    QString code;
    QString text;
};

thread_local QString t_lastRefusal;
thread_local OpenReply t_open;

bool isCode(const QString& line)
{
    if (line.size() < 3)
        return false;
    for (qsizetype at = 0; at < 3; ++at) {
        if (line.at(at) < QLatin1Char('0') || line.at(at) > QLatin1Char('9'))
            return false;
    }
    return true;
}

} // namespace

void MivFtpServerReply::clear()
{
    t_lastRefusal.clear();
    t_open = OpenReply();
}

void MivFtpServerReply::add(const QByteArray& bytes, quint64 encoding)
{
    QByteArray bytesOfLine = bytes.left(kMaxKeptBytes);
    while (bytesOfLine.endsWith('\n') || bytesOfLine.endsWith('\r'))
        bytesOfLine.chop(1);
    const QString line = plat::TextEncoding::decodeLossy(bytesOfLine, encoding);
    // "ddd-text" opens a reply of several lines, "ddd text" with the same
    // code closes it; the lines between are text whatever they begin with.
    if (!t_open.code.isEmpty()) {
        const bool last = line.startsWith(t_open.code) && (line.size() == 3 || line.at(3) == QLatin1Char(' '));
        const bool refusal = t_open.code.at(0) == QLatin1Char('4') || t_open.code.at(0) == QLatin1Char('5');
        if (refusal) {
            // Some servers repeat "ddd-" on every line: the code is said once.
            QString part = last || line.startsWith(t_open.code + QLatin1Char('-')) ? line.mid(4) : line;
            part = part.trimmed();
            // Only what can be shown is kept: a reply that never ends must
            // not grow the record.
            if (!part.isEmpty() && t_open.text.size() <= kMaxShownLength)
                t_open.text += (t_open.text.isEmpty() ? QString() : QStringLiteral(" ")) + part;
        }
        if (last) {
            if (refusal) {
                if (const QString shown = refusalText(t_open.code + QLatin1Char(' ') + t_open.text); !shown.isEmpty())
                    t_lastRefusal = shown;
            }
            t_open = OpenReply();
        }
        return;
    }
    if (isCode(line) && line.size() > 3 && line.at(3) == QLatin1Char('-')) {
        t_open.code = line.left(3);
        t_open.text = line.mid(4).trimmed().left(kMaxShownLength + 1);
        return;
    }
    const QString refusal = refusalText(line);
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
