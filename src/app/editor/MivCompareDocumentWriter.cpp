#include "app/editor/MivCompareDocumentWriter.h"

#include "app/editor/MivLineStarts.h"

#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>

MivCompareDocumentWriter::MivCompareDocumentWriter(MivCompareAlignment::Side side, Formats formats,
                                                   qsizetype shownLineLimit, QString cutNote, qsizetype pieceUnits)
    : m_side(std::move(side))
    , m_formats(std::move(formats))
    , m_shownLineLimit(shownLineLimit)
    , m_cutNote(std::move(cutNote))
    , m_pieceUnits(std::max<qsizetype>(pieceUnits, 1))
{
    qsizetype at = 0;
    for (const MivCompareAlignment::Span& span : m_side.spans) {
        if (span.start > at)
            m_runs.push_back({at, span.start - at, Style::Equal});
        m_runs.push_back({span.start, span.length,
                          span.style == MivCompareAlignment::Style::Filler ? Style::Filler : Style::OneSide});
        at = span.start + span.length;
    }
    if (at < m_side.text.size())
        m_runs.push_back({at, m_side.text.size() - at, Style::Equal});
    std::erase_if(m_runs, [](const Run& run) { return run.length <= 0; });
}

bool MivCompareDocumentWriter::isComplete() const { return m_run >= m_runs.size(); }

bool MivCompareDocumentWriter::writeSome(QTextDocument* document, const QDeadlineTimer& deadline)
{
    if (isComplete())
        return true;
    QTextCursor cursor(document);
    cursor.movePosition(QTextCursor::End);
    // One edit: the view follows the whole call at once.
    cursor.beginEditBlock();
    write({&cursor, nullptr}, deadline);
    cursor.endEditBlock();
    return isComplete();
}

std::vector<qsizetype> MivCompareDocumentWriter::rulerLineStarts() const
{
    MivCompareDocumentWriter copy(*this);
    copy.m_run = 0;
    copy.m_done = 0;
    copy.m_lineLength = 0;
    Count count;
    copy.write({nullptr, &count}, QDeadlineTimer(QDeadlineTimer::Forever));
    count.endBlock();
    return std::move(count.starts);
}

bool MivCompareDocumentWriter::write(const Target& target, const QDeadlineTimer& deadline)
{
    while (!isComplete()) {
        const Run& run = m_runs[m_run];
        const bool filler = run.style == Style::Filler;
        // A filler line is an empty block: the block carries the mark and
        // the colour across the pane. The blocks its line feeds open take
        // the format of the block they open from.
        if (filler && m_done == 0)
            target.setFiller(true, m_formats.fillerBlock);
        const qsizetype end = pieceEnd();
        const qsizetype from = run.start + m_done;
        const QTextCharFormat& format =
            run.style == Style::Equal ? m_formats.equal : (filler ? m_formats.filler : m_formats.oneSide);
        put(target, QStringView(m_side.text).mid(from, end - from), format);
        m_done = end - run.start;
        if (m_done >= run.length) {
            // The line after the fillers is a line of the text again.
            if (filler)
                target.setFiller(false, QTextBlockFormat());
            ++m_run;
            m_done = 0;
        }
        if (deadline.hasExpired())
            break;
    }
    return isComplete();
}

qsizetype MivCompareDocumentWriter::pieceEnd() const
{
    const Run& run = m_runs[m_run];
    const qsizetype from = run.start + m_done;
    const qsizetype runEnd = run.start + run.length;
    if (runEnd - from <= m_pieceUnits)
        return runEnd;
    const QStringView text(m_side.text);
    qsizetype end = from + m_pieceUnits;
    // A piece ends after a line feed where it can. It never ends between
    // a carriage return and its line feed: the document would take the two
    // apart as two line ends.
    const qsizetype lastFeed = text.first(end).lastIndexOf(QLatin1Char('\n'));
    if (lastFeed >= from)
        end = lastFeed + 1;
    else if (text[end - 1] == QLatin1Char('\r') && text[end] == QLatin1Char('\n'))
        ++end;
    return end;
}

void MivCompareDocumentWriter::put(const Target& target, QStringView text, const QTextCharFormat& format)
{
    // Laying out a line shapes all of it on the GUI thread: a line past the
    // limit is shown cut, with a note. Line feeds are never dropped, so the
    // rulers count as they would without the cut.
    const qsizetype lastFeed = text.lastIndexOf(QLatin1Char('\n'));
    bool fits = true;
    qsizetype length = m_lineLength;
    for (qsizetype i = 0; i < text.size() && fits; ++i) {
        length = text[i] == QLatin1Char('\n') ? 0 : length + 1;
        fits = length <= m_shownLineLimit;
    }
    if (fits) {
        target.insert(text, format);
        m_lineLength = lastFeed < 0 ? m_lineLength + text.size() : text.size() - lastFeed - 1;
        return;
    }
    qsizetype at = 0;
    while (at < text.size()) {
        const qsizetype feed = text.indexOf(QLatin1Char('\n'), at);
        const qsizetype end = feed < 0 ? text.size() : feed;
        const qsizetype room = std::max<qsizetype>(m_shownLineLimit - m_lineLength, 0);
        const qsizetype take = std::min(end - at, room);
        if (take > 0)
            target.insert(text.mid(at, take), format);
        if (m_lineLength <= m_shownLineLimit && m_lineLength + (end - at) > m_shownLineLimit)
            target.insert(m_cutNote, m_formats.note);
        m_lineLength += end - at;
        if (feed < 0)
            break;
        target.insert(u"\n", format);
        m_lineLength = 0;
        at = feed + 1;
    }
}

void MivCompareDocumentWriter::Target::insert(QStringView text, const QTextCharFormat& format) const
{
    if (cursor)
        cursor->insertText(text.toString(), format);
    if (count)
        count->insert(text);
}

void MivCompareDocumentWriter::Target::setFiller(bool filler, const QTextBlockFormat& format) const
{
    if (cursor)
        cursor->setBlockFormat(format);
    if (count)
        count->filler = filler;
}

void MivCompareDocumentWriter::Count::insert(QStringView text)
{
    // As a cursor's insertion splits the text into blocks: a carriage
    // return with its line feed ends one block, and so does each of these
    // alone.
    qsizetype from = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const qsizetype end = i;
        char16_t c = text[i].unicode();
        if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
            c = text[++i].unicode();
        if (c == u'\n' || c == 0x2029 || c == 0xFDD0 || c == 0xFDD1 || c == u'\r') {
            blockText += text.mid(from, end - from);
            position += end - from;
            endBlock();
            // The separator; the new block has the format of the one before.
            ++position;
            blockStart = position;
            blockText.clear();
            from = i + 1;
        }
    }
    blockText += text.mid(from);
    position += text.size() - from;
}

void MivCompareDocumentWriter::Count::endBlock()
{
    if (filler)
        return;
    starts.push_back(blockStart);
    MivLineStarts::appendStartsAfterLineEnds(blockText, blockStart, starts);
}
