#include "app/editor/MivCompareDocumentWriter.h"

#include "app/editor/MivLineStarts.h"

#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>

MivCompareDocumentWriter::MivCompareDocumentWriter(MivCompareAlignment::Side side, Formats formats,
                                                   MivCompareRows::Side rows, qsizetype pieceUnits)
    : m_side(std::move(side))
    , m_formats(std::move(formats))
    , m_rows(std::move(rows))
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

bool MivCompareDocumentWriter::isComplete() const { return m_run >= m_runs.size() && m_break >= m_rows.size(); }

bool MivCompareDocumentWriter::writeSome(QTextDocument* document, const QDeadlineTimer& deadline)
{
    if (isComplete())
        return true;
    QTextCursor cursor(document);
    // One edit: the view follows the whole call at once. Placed inside it,
    // the cursor lays out no line: a document without a layout gets none.
    cursor.beginEditBlock();
    cursor.setPosition(document->characterCount() - 1);
    write({&cursor, nullptr}, deadline);
    cursor.endEditBlock();
    return isComplete();
}

std::vector<qsizetype> MivCompareDocumentWriter::rulerLineStarts() const
{
    MivCompareDocumentWriter copy(*this);
    copy.m_run = 0;
    copy.m_done = 0;
    copy.m_break = 0;
    copy.m_padded = 0;
    copy.m_block = Block::Line;
    Count count;
    copy.write({nullptr, &count}, QDeadlineTimer(QDeadlineTimer::Forever));
    count.endBlock();
    return std::move(count.starts);
}

const QTextCharFormat& MivCompareDocumentWriter::formatOf(Style style) const
{
    switch (style) {
    case Style::Equal:
        break;
    case Style::OneSide:
        return m_formats.oneSide;
    case Style::Filler:
        return m_formats.filler;
    }
    return m_formats.equal;
}

bool MivCompareDocumentWriter::write(const Target& target, const QDeadlineTimer& deadline)
{
    while (!isComplete()) {
        const bool runsLeft = m_run < m_runs.size();
        const qsizetype at = runsLeft ? m_runs[m_run].start + m_done : m_side.text.size();
        // The breaks due here come first; those at the end of the text
        // after all of it.
        if (m_break < m_rows.size() && (m_rows[m_break].at <= at || !runsLeft)) {
            if (applyBreak(target, m_rows[m_break])) {
                ++m_break;
                m_padded = 0;
            }
        } else {
            const Run& run = m_runs[m_run];
            const bool filler = run.style == Style::Filler;
            // A filler line is an empty block: the block carries the mark
            // and the colour across the pane. The blocks its line feeds
            // open take the format of the block they open from.
            if (filler && m_done == 0)
                setBlock(target, Block::Filler);
            const qsizetype end = pieceEnd();
            target.insert(QStringView(m_side.text).mid(at, end - at), formatOf(run.style));
            m_done = end - run.start;
            if (m_done >= run.length) {
                // The line after the fillers is a line of the text again.
                if (filler)
                    setBlock(target, Block::Line);
                ++m_run;
                m_done = 0;
            }
        }
        if (deadline.hasExpired())
            break;
    }
    return isComplete();
}

bool MivCompareDocumentWriter::applyBreak(const Target& target, const MivCompareRows::Break& next)
{
    switch (next.kind) {
    case MivCompareRows::Break::Kind::Piece: {
        const Style style = m_run < m_runs.size() ? m_runs[m_run].style : Style::Equal;
        target.breakBlock(m_formats.pieceBlock, formatOf(style));
        m_block = Block::Piece;
        return true;
    }
    case MivCompareRows::Break::Kind::Line:
        setBlock(target, Block::Line);
        return true;
    case MivCompareRows::Break::Kind::Padding: {
        // Empty rows as filler lines, in insertions no longer than the
        // text's; a padding inside a run of fillers leaves it one.
        const Block before = m_block;
        const qsizetype rows = std::min(next.count - m_padded, m_pieceUnits);
        setBlock(target, Block::Filler);
        target.insert(QString(rows, QLatin1Char('\n')), m_formats.filler);
        m_padded += rows;
        setBlock(target, before);
        return m_padded >= next.count;
    }
    }
    return true;
}

void MivCompareDocumentWriter::setBlock(const Target& target, Block block)
{
    if (block == m_block)
        return;
    target.setBlock(block, block == Block::Filler
                               ? m_formats.fillerBlock
                               : (block == Block::Piece ? m_formats.pieceBlock : QTextBlockFormat()));
    m_block = block;
}

qsizetype MivCompareDocumentWriter::pieceEnd() const
{
    const Run& run = m_runs[m_run];
    const qsizetype from = run.start + m_done;
    // A break of the rows ends the insertion before it.
    qsizetype limit = run.start + run.length;
    if (m_break < m_rows.size())
        limit = std::min(limit, m_rows[m_break].at);
    if (limit - from <= m_pieceUnits)
        return limit;
    const QStringView text(m_side.text);
    qsizetype end = from + m_pieceUnits;
    // A piece ends after a line feed where it can. It never ends between
    // a carriage return and its line feed: the document would take the two
    // apart as two line ends. The feed is looked for in the piece alone: in
    // all the text before it, a giant line was read back to its start for
    // every piece.
    const qsizetype lastFeed = text.sliced(from, end - from).lastIndexOf(QLatin1Char('\n'));
    if (lastFeed >= 0)
        end = from + lastFeed + 1;
    else if (text[end - 1] == QLatin1Char('\r') && text[end] == QLatin1Char('\n'))
        ++end;
    return end;
}

void MivCompareDocumentWriter::Target::insert(QStringView text, const QTextCharFormat& format) const
{
    if (cursor)
        cursor->insertText(text.toString(), format);
    if (count)
        count->insert(text);
}

void MivCompareDocumentWriter::Target::setBlock(Block block, const QTextBlockFormat& format) const
{
    if (cursor)
        cursor->setBlockFormat(format);
    if (count)
        count->block = block;
}

void MivCompareDocumentWriter::Target::breakBlock(const QTextBlockFormat& format,
                                                  const QTextCharFormat& charFormat) const
{
    if (cursor)
        cursor->insertBlock(format, charFormat);
    if (count)
        count->breakBlock();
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

void MivCompareDocumentWriter::Count::breakBlock()
{
    endBlock();
    ++position;
    blockStart = position;
    blockText.clear();
    block = Block::Piece;
}

void MivCompareDocumentWriter::Count::endBlock()
{
    if (block == Block::Filler)
        return;
    // A piece goes on with the line before it; a line that ends inside it
    // (U+2028, NEL) still starts one.
    if (block == Block::Line)
        starts.push_back(blockStart);
    MivLineStarts::appendStartsAfterLineEnds(blockText, blockStart, starts);
}
