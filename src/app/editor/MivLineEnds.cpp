#include "app/editor/MivLineEnds.h"

#include <algorithm>
#include <array>
#include <limits>

namespace {

qsizetype countBreaks(QStringView text) { return text.count(QLatin1Char('\n')); }

void appendEnd(QString& out, MivLineEnds::Kind kind)
{
    switch (kind) {
    case MivLineEnds::Kind::LF:
        out += QLatin1Char('\n');
        break;
    case MivLineEnds::Kind::CRLF:
        out += QLatin1String("\r\n");
        break;
    case MivLineEnds::Kind::CR:
        out += QLatin1Char('\r');
        break;
    case MivLineEnds::Kind::Soft:
        break;
    }
}

// Whether a line of the text is longer than the longest one the view takes.
bool hasLongLine(QStringView text, qsizetype longestLine)
{
    if (longestLine <= 0 || text.size() <= longestLine)
        return false;
    qsizetype from = 0;
    for (;;) {
        const qsizetype at = text.indexOf(QLatin1Char('\n'), from);
        const qsizetype end = at < 0 ? text.size() : at;
        // A CR alone also ends a line, so this may see a line as longer
        // than it is: the exact pass below tells.
        if (end - from > longestLine)
            return true;
        if (at < 0)
            return false;
        from = at + 1;
    }
}

} // namespace

MivLineEnds MivLineEnds::read(const QString& text, QString* normalized, qsizetype longestLine, qsizetype pieceLength)
{
    MivLineEnds ends;
    const bool breakLong = hasLongLine(text, longestLine);
    if (pieceLength <= 0 || pieceLength > longestLine)
        pieceLength = longestLine;
    if (!breakLong && !text.contains(QLatin1Char('\r'))) {
        // Nothing to turn: the common case costs a count and no copy.
        ends.m_kinds.assign(size_t(countBreaks(text)), Kind::LF);
        ends.m_normalized = text;
        if (normalized)
            *normalized = text;
        return ends;
    }
    QString out;
    const qsizetype size = text.size();
    out.reserve(breakLong ? size + size / pieceLength + 1 : size);
    const QChar* units = text.constData();
    // Where the present line starts in out, and where its present piece.
    qsizetype lineStart = 0;
    qsizetype pieceStart = 0;
    for (qsizetype i = 0; i < size; ++i) {
        const QChar c = units[i];
        if (c == QLatin1Char('\r')) {
            if (i + 1 < size && units[i + 1] == QLatin1Char('\n')) {
                ++i;
                ends.m_kinds.push_back(Kind::CRLF);
            } else {
                ends.m_kinds.push_back(Kind::CR);
            }
            out += QLatin1Char('\n');
            lineStart = pieceStart = out.size();
            continue;
        }
        if (c == QLatin1Char('\n')) {
            ends.m_kinds.push_back(Kind::LF);
            out += c;
            lineStart = pieceStart = out.size();
            continue;
        }
        if (breakLong && out.size() - pieceStart >= pieceLength
            && !(c.isLowSurrogate() && out.back().isHighSurrogate())) {
            // Only a line longer than the longest goes in pieces: find its
            // end once, when its first piece is full.
            bool longLine = pieceStart > lineStart;
            if (!longLine) {
                // The units still to come before the line's end, counted
                // only as far as they decide.
                const qsizetype room = longestLine - (out.size() - lineStart);
                const qsizetype limit = std::min(size, i + std::max<qsizetype>(room, 0) + 1);
                qsizetype end = i;
                while (end < limit && units[end] != QLatin1Char('\n') && units[end] != QLatin1Char('\r'))
                    ++end;
                longLine = end - i > room;
            }
            // A pair stays whole, so a piece may be one unit longer.
            if (longLine) {
                ends.m_kinds.push_back(Kind::Soft);
                out += QLatin1Char('\n');
                pieceStart = out.size();
            } else {
                // The line fits: no piece ends before its end.
                pieceStart = std::numeric_limits<qsizetype>::max() / 2;
            }
        }
        out += c;
    }
    ends.m_normalized = out;
    if (normalized)
        *normalized = std::move(out);
    return ends;
}

MivLineEnds::Kind MivLineEnds::commonKind() const
{
    std::array<qsizetype, 3> counts{};
    for (const Kind kind : m_kinds) {
        if (kind != Kind::Soft)
            ++counts[size_t(kind)];
    }
    // A tie goes to the first in LF, CR LF, CR.
    return Kind(std::max_element(counts.begin(), counts.end()) - counts.begin());
}

bool MivLineEnds::hasSoftBreaks() const
{
    return std::find(m_kinds.begin(), m_kinds.end(), Kind::Soft) != m_kinds.end();
}

QString MivLineEnds::summary() const
{
    const auto firstEnd = std::find_if(m_kinds.begin(), m_kinds.end(), [](Kind kind) { return kind != Kind::Soft; });
    if (firstEnd == m_kinds.end())
        return QStringLiteral("none");
    const Kind first = *firstEnd;
    if (std::any_of(firstEnd, m_kinds.end(), [first](Kind kind) { return kind != first && kind != Kind::Soft; }))
        return QStringLiteral("mixed");
    switch (first) {
    case Kind::LF:
        return QStringLiteral("LF");
    case Kind::CRLF:
        return QStringLiteral("CRLF");
    case Kind::CR:
        return QStringLiteral("CR");
    case Kind::Soft:
        break;
    }
    return QString();
}

QString MivLineEnds::write(const QString& edited, MivLineEnds* written) const
{
    const QString& original = m_normalized;
    if (std::all_of(m_kinds.begin(), m_kinds.end(), [](Kind kind) { return kind == Kind::LF; })) {
        if (written) {
            written->m_kinds.assign(size_t(countBreaks(edited)), Kind::LF);
            written->m_normalized = edited;
        }
        return edited;
    }
    // One kind of end throughout: every line, kept or new, ends with it,
    // whatever the edit (a CR never stands before an LF end here).
    const Kind first = m_kinds.front();
    if (first != Kind::Soft
        && std::all_of(m_kinds.begin(), m_kinds.end(), [first](Kind kind) { return kind == first; })) {
        const qsizetype breaks = countBreaks(edited);
        if (first == Kind::CR) {
            QString out = edited;
            out.replace(QLatin1Char('\n'), QLatin1Char('\r'));
            if (written) {
                written->m_kinds.assign(size_t(breaks), first);
                written->m_normalized = edited;
            }
            return out;
        }
        // CR LF: the runs between ends copied whole (replace() with a longer
        // text moves the rest of a long text again and again).
        QString out(edited.size() + breaks, Qt::Uninitialized);
        QChar* to = out.data();
        qsizetype from = 0;
        for (qsizetype at = edited.indexOf(QLatin1Char('\n')); at >= 0;
             from = at + 1, at = edited.indexOf(QLatin1Char('\n'), from)) {
            std::copy(edited.constData() + from, edited.constData() + at, to);
            to += at - from;
            *to++ = QLatin1Char('\r');
            *to++ = QLatin1Char('\n');
        }
        std::copy(edited.constData() + from, edited.constData() + edited.size(), to);
        if (written) {
            written->m_kinds.assign(size_t(breaks), first);
            written->m_normalized = edited;
        }
        return out;
    }

    // The edited part: what lies between the longest common beginning and
    // the longest common end that do not overlap.
    const qsizetype shorter = std::min(original.size(), edited.size());
    // Long equal runs are compared a block at a time.
    constexpr qsizetype kBlock = 4096;
    qsizetype prefix = 0;
    while (prefix + kBlock <= shorter
           && QStringView(original).mid(prefix, kBlock) == QStringView(edited).mid(prefix, kBlock))
        prefix += kBlock;
    while (prefix < shorter && original.at(prefix) == edited.at(prefix))
        ++prefix;
    qsizetype suffix = 0;
    while (suffix + kBlock <= shorter - prefix
           && QStringView(original).mid(original.size() - suffix - kBlock, kBlock)
                  == QStringView(edited).mid(edited.size() - suffix - kBlock, kBlock))
        suffix += kBlock;
    while (suffix < shorter - prefix
           && original.at(original.size() - 1 - suffix) == edited.at(edited.size() - 1 - suffix))
        ++suffix;

    const QStringView originalMiddle = QStringView(original).mid(prefix, original.size() - prefix - suffix);
    const QStringView editedMiddle = QStringView(edited).mid(prefix, edited.size() - prefix - suffix);
    const qsizetype before = countBreaks(QStringView(original).left(prefix));
    const qsizetype originalInside = countBreaks(originalMiddle);
    const qsizetype editedInside = countBreaks(editedMiddle);
    const Kind common = commonKind();

    std::vector<Kind> kinds;
    if (written)
        kinds.reserve(m_kinds.size());
    QString out;
    out.reserve(edited.size() + count());
    qsizetype editedBreak = 0;
    qsizetype from = 0;
    const qsizetype editedAfterStart = before + editedInside;
    for (qsizetype at = edited.indexOf(QLatin1Char('\n')); at >= 0; at = edited.indexOf(QLatin1Char('\n'), from)) {
        out += QStringView(edited).mid(from, at - from);
        Kind kind = common;
        if (editedBreak < before) {
            kind = m_kinds[size_t(editedBreak)];
        } else if (editedBreak >= editedAfterStart) {
            // The same line end counted from the end of both texts.
            kind = m_kinds[size_t(editedBreak - editedInside + originalInside)];
        } else if (editedBreak - before < originalInside) {
            kind = m_kinds[size_t(editedBreak)];
            // A break typed within the edit may stand where a soft one was:
            // it must not vanish from the file.
            if (kind == Kind::Soft)
                kind = common;
        }
        // An LF right after a CR would read back as one CR LF end and lose a
        // line: an empty line after a CR ends with CR.
        if (kind == Kind::LF && at == from && editedBreak > 0 && out.endsWith(QLatin1Char('\r')))
            kind = Kind::CR;
        appendEnd(out, kind);
        if (written)
            kinds.push_back(kind);
        ++editedBreak;
        from = at + 1;
    }
    out += QStringView(edited).mid(from);
    if (written) {
        written->m_kinds = std::move(kinds);
        written->m_normalized = edited;
    }
    return out;
}
