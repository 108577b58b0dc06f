#pragma once

#include "app/editor/MivCompareAlignment.h"
#include "app/editor/MivCompareRows.h"

#include <QDeadlineTimer>
#include <QTextBlockFormat>
#include <QTextCharFormat>

#include <vector>

class QTextCursor;
class QTextDocument;

// Writes one side of the compare window into a text document, a piece at a
// time: equal text in the plain format, what the side has alone coloured,
// filler lines as empty blocks flagged for the ruler, and the rows of
// MivCompareRows: a long line in blocks of pieces, each after the first
// flagged as continuing the line, and empty padding rows flagged as
// fillers. No character of the side is left out or added but the blocks'
// separators: the document holds the whole text. Written whole or in many
// calls, the document comes out the same.
//
// A view that takes a finished document of many lines walks all its blocks
// on the GUI thread; written in calls that each end by a deadline into the
// view's own document, the GUI thread never waits long. The writer holds
// its copy of the side; it may be made on a worker and used on the GUI
// thread after. One thread at a time.
class MivCompareDocumentWriter
{
public:
    struct Formats
    {
        QTextCharFormat equal;
        QTextCharFormat oneSide;
        QTextCharFormat filler;
        // The block of a filler line or a padding row.
        QTextBlockFormat fillerBlock;
        // The block of a piece of a long line after its first.
        QTextBlockFormat pieceBlock;
    };
    // At most this many characters go in with one insertion, so a call
    // overruns its deadline by little.
    static constexpr qsizetype kPieceUnits = 4 * 1024;

    MivCompareDocumentWriter(MivCompareAlignment::Side side, Formats formats, MivCompareRows::Side rows = {},
                             qsizetype pieceUnits = kPieceUnits);

    // Appends pieces to the end of the document, at least one, until the
    // side is written or the deadline has passed; true once it is written.
    // The document gets nothing else meanwhile, and its changes arrive as
    // one edit per call.
    bool writeSome(QTextDocument* document, const QDeadlineTimer& deadline);
    // The whole side at once.
    void writeAll(QTextDocument* document) { writeSome(document, QDeadlineTimer(QDeadlineTimer::Forever)); }
    bool isComplete() const;

    // Where the lines the compare ruler numbers start in the document once
    // it is written (each line of the text, no filler line, no piece after
    // a long line's first), worked out
    // without one: a worker hands them to the ruler, which then never scans
    // the blocks. The writer itself is not moved on.
    std::vector<qsizetype> rulerLineStarts() const;

private:
    enum class Style { Equal, OneSide, Filler };
    // What a block of the document stands for: a line of the text (or its
    // first piece), a filler line or padding row, a further piece.
    enum class Block { Line, Filler, Piece };
    // A run of the side's text in one style.
    struct Run
    {
        qsizetype start = 0;
        qsizetype length = 0;
        Style style = Style::Equal;
    };
    // What rulerLineStarts follows instead of a document: the blocks as a
    // cursor's insertions would make them.
    struct Count
    {
        qsizetype position = 0;
        qsizetype blockStart = 0;
        Block block = Block::Line;
        QString blockText;
        std::vector<qsizetype> starts;
        void insert(QStringView text);
        void breakBlock();
        void endBlock();
    };
    // Writes into the cursor's document, or counts.
    struct Target
    {
        QTextCursor* cursor = nullptr;
        Count* count = nullptr;
        void insert(QStringView text, const QTextCharFormat& format) const;
        // The present block stands for that.
        void setBlock(Block block, const QTextBlockFormat& format) const;
        // Ends the present block without a character of the text: a piece
        // of the same line follows.
        void breakBlock(const QTextBlockFormat& format, const QTextCharFormat& charFormat) const;
    };
    bool write(const Target& target, const QDeadlineTimer& deadline);
    // Carries out the present break of the rows, or the next insertion of
    // it; true once it is done.
    bool applyBreak(const Target& target, const MivCompareRows::Break& next);
    void setBlock(const Target& target, Block block);
    // The end of the next insertion of the current run, before the next
    // break of the rows.
    qsizetype pieceEnd() const;
    const QTextCharFormat& formatOf(Style style) const;

    MivCompareAlignment::Side m_side;
    Formats m_formats;
    MivCompareRows::Side m_rows;
    qsizetype m_pieceUnits = kPieceUnits;
    std::vector<Run> m_runs;
    size_t m_run = 0;
    // Written of the current run.
    qsizetype m_done = 0;
    // The present break of the rows, and the padding rows it has put in.
    size_t m_break = 0;
    qsizetype m_padded = 0;
    Block m_block = Block::Line;
};
