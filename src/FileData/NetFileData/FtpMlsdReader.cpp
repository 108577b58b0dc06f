#include "FileData/NetFileData/FtpMlsdReader.h"

#include "FileData/NetFileData/FtpListParser.h"

#include <optional>
#include <utility>

namespace {

// The two spellings of one time fact; the lower-case one wins whatever the
// order of the facts. The values point into the reply.
struct TimeFact
{
    std::optional<QByteArrayView> lower;
    std::optional<QByteArrayView> capitalised;

    QDateTime time() const
    {
        const std::optional<QByteArrayView> value = lower ? lower : capitalised;
        return value ? mlsdFactTime(*value) : QDateTime();
    }
};

struct LineFacts
{
    TimeFact modify;
    TimeFact create;

    void read(QByteArrayView fact)
    {
        const qsizetype equals = fact.indexOf('=');
        if (equals < 0)
            return;
        const QByteArrayView key = fact.first(equals);
        QByteArrayView value = fact.sliced(equals + 1);
        if (const qsizetype second = value.indexOf('='); second >= 0)
            value = value.first(second);
        std::optional<QByteArrayView>* slot = nullptr;
        if (key == "modify")
            slot = &modify.lower;
        else if (key == "Modify")
            slot = &modify.capitalised;
        else if (key == "create")
            slot = &create.lower;
        else if (key == "Create")
            slot = &create.capitalised;
        if (slot)
            *slot = value;
    }
};

// A fact as the listing grammar has it: "name=value" without blanks.
bool isWellFormedFact(QByteArrayView piece) { return piece.contains('=') && !piece.contains(' '); }

} // namespace

void FtpMlsdReader::add(QByteArrayView piece)
{
    if (m_roomEntries > 0 && !piece.isEmpty()) {
        m_table.reserve(m_roomEntries, m_roomNameBytes);
        m_roomEntries = 0;
        m_roomNameBytes = 0;
    }
    // A line whose start alone passes the longest line read (and its "\r")
    // is skipped whole, as one read at once would be.
    constexpr qsizetype kLongestKept = FtpListParser::kMaxLineLength + 1;
    qsizetype at = 0;
    while (at < piece.size()) {
        const qsizetype newline = piece.indexOf('\n', at);
        if (newline < 0) {
            if (!m_skipping)
                m_partial += piece.sliced(at);
            if (m_partial.size() > kLongestKept) {
                m_skipping = true;
                m_partial.resize(0);
            }
            return;
        }
        const QByteArrayView rest = piece.sliced(at, newline - at);
        at = newline + 1;
        if (m_partial.isEmpty() && !m_skipping) {
            readLine(rest);
            continue;
        }
        if (!m_skipping) {
            m_partial += rest;
            readLine(m_partial);
        }
        m_partial.resize(0);
        m_skipping = false;
    }
}

FtpFactsTable FtpMlsdReader::finish()
{
    if (!m_skipping && !m_partial.isEmpty())
        readLine(m_partial);
    m_partial = QByteArray();
    m_skipping = false;
    m_roomEntries = 0;
    m_roomNameBytes = 0;
    return std::exchange(m_table, FtpFactsTable());
}

void FtpMlsdReader::readLine(QByteArrayView line)
{
    if (line.endsWith('\r'))
        line.chop(1);
    if (line.isEmpty() || line.size() > FtpListParser::kMaxLineLength)
        return;

    LineFacts facts;
    qsizetype from = 0;
    for (qsizetype semicolon = line.indexOf(';'); semicolon >= 0; semicolon = line.indexOf(';', from)) {
        const QByteArrayView piece = line.sliced(from, semicolon - from);
        if (!isWellFormedFact(piece))
            break;
        facts.read(piece);
        from = semicolon + 1;
    }
    QByteArrayView name;
    if (from < line.size() && line[from] == ' ') {
        name = line.sliced(from + 1);
    } else {
        // No blank where the facts end: every piece with "=" is a fact,
        // and the piece after the last ";" is the name.
        facts = LineFacts();
        for (qsizetype start = 0;;) {
            const qsizetype semicolon = line.indexOf(';', start);
            facts.read(line.sliced(start, (semicolon < 0 ? line.size() : semicolon) - start));
            if (semicolon < 0)
                break;
            start = semicolon + 1;
        }
        const qsizetype last = line.lastIndexOf(';');
        name = line.sliced(last + 1).trimmed();
    }
    if (!FtpListParser::isSafeName(name))
        return;
    m_table.insert(name, FtpFacts{facts.modify.time(), facts.create.time()});
}
