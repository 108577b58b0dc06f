#pragma once

#include "app/editor/MivCompareAlignment.h"

#include <QDeadlineTimer>
#include <QTextBlockFormat>
#include <QTextCharFormat>

#include <vector>

class QTextCursor;
class QTextDocument;

// Writes one side of the compare window into a text document, a piece at a
// time: equal text in the plain format, what the side has alone coloured,
// filler lines as empty blocks flagged for the ruler, and lines longer than
// the shown limit cut with a note (their line feeds are kept, so the lines
// after them keep their numbers). Written whole or in many calls, the
// document comes out the same.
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
        // The note after a cut line.
        QTextCharFormat note;
        // The block of a filler line.
        QTextBlockFormat fillerBlock;
    };
    // At most this many characters go in with one insertion, so a call
    // overruns its deadline by little.
    static constexpr qsizetype kPieceUnits = 16 * 1024;

    MivCompareDocumentWriter(MivCompareAlignment::Side side, Formats formats, qsizetype shownLineLimit, QString cutNote,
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
    // it is written (each line of the text, no filler line), worked out
    // without one: a worker hands them to the ruler, which then never scans
    // the blocks. The writer itself is not moved on.
    std::vector<qsizetype> rulerLineStarts() const;

private:
    enum class Style { Equal, OneSide, Filler };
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
        bool filler = false;
        QString blockText;
        std::vector<qsizetype> starts;
        void insert(QStringView text);
        void endBlock();
    };
    // Writes into the cursor's document, or counts.
    struct Target
    {
        QTextCursor* cursor = nullptr;
        Count* count = nullptr;
        void insert(QStringView text, const QTextCharFormat& format) const;
        void setFiller(bool filler, const QTextBlockFormat& format) const;
    };
    bool write(const Target& target, const QDeadlineTimer& deadline);
    // The end of the next piece of the current run.
    qsizetype pieceEnd() const;
    void put(const Target& target, QStringView text, const QTextCharFormat& format);

    MivCompareAlignment::Side m_side;
    Formats m_formats;
    qsizetype m_shownLineLimit = 0;
    QString m_cutNote;
    qsizetype m_pieceUnits = kPieceUnits;
    std::vector<Run> m_runs;
    size_t m_run = 0;
    // Written of the current run.
    qsizetype m_done = 0;
    // The length of the line being written, cut or not.
    qsizetype m_lineLength = 0;
};
