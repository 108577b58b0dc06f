/*
 * Checks that one side of a text comparison is written into a QTextDocument correctly, in one go
 * or in small pieces. sides() takes two strings through the diff, its cleanup, the alignment and
 * the row breaks, and each test hands a resulting side with its rows to a writer, then reads the
 * document back block by block. formats() marks filler and piece blocks with properties of their
 * own, which is how the tests tell them from ordinary lines. describe() turns a document into
 * strings, and merged() evens out runs that were split in writing.
 */
#include "app/editor/MivCompareDocumentWriter.h"

#include "app/editor/MivCompareAlignment.h"
#include "app/editor/MivCompareRows.h"
#include "app/editor/MivLineStarts.h"
#include "app/editor/MivTextDiff.h"

#include <QRegularExpression>
#include <QTextBlock>
#include <QTextDocument>

#include <tuple>

#include <gtest/gtest.h>

namespace {

// Qt leaves property ids from UserProperty up to applications. The two ids must differ, since
// describe() reads both from the same block format.
constexpr int kExtra = QTextFormat::UserProperty + 7;
constexpr int kPiece = QTextFormat::UserProperty + 8;
// Lines longer than this go in pieces of kPieceLength.
constexpr qsizetype kLongest = 24;
// Length and limit are separate, so a line of 11 to 24 characters stays whole, while one of 30
// becomes three blocks of 10.
constexpr qsizetype kPieceLength = 10;

MivCompareDocumentWriter::Formats formats()
{
    MivCompareDocumentWriter::Formats f;
    f.equal.setForeground(Qt::black);
    f.oneSide.setForeground(Qt::red);
    f.oneSide.setBackground(Qt::yellow);
    f.filler.setBackground(Qt::yellow);
    f.filler.setProperty(kExtra, true);
    // The mark sits on the block format as well as the character format: a filler block is empty,
    // so it has no fragment whose character format could be read.
    f.fillerBlock.setProperty(kExtra, true);
    f.fillerBlock.setBackground(Qt::yellow);
    f.pieceBlock.setProperty(kPiece, true);
    return f;
}

// Each block as its text, its filler mark and its runs of formats, so two
// documents compare as a whole.
QStringList describe(const QTextDocument& document)
{
    QStringList lines;
    for (QTextBlock block = document.firstBlock(); block.isValid(); block = block.next()) {
        QString line = block.text().toHtmlEscaped();
        const QTextBlockFormat kind = block.blockFormat();
        line += kind.boolProperty(kExtra)
                    ? QStringLiteral(" |filler")
                    : (kind.boolProperty(kPiece) ? QStringLiteral(" |piece") : QStringLiteral(" |line"));
        for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat format = it.fragment().charFormat();
            // Each arg() call fills the lowest place markers still left, so the calls must stay in
            // the order of the markers. A format without a background yields a default brush,
            // whose colour is black; this is why equal text reads #000000 twice.
            line += QStringLiteral(" [%1 %2 %3%4%5]")
                        .arg(it.fragment().length())
                        .arg(format.foreground().color().name(), format.background().color().name())
                        .arg(format.fontItalic() ? QStringLiteral(" italic") : QString())
                        .arg(format.boolProperty(kExtra) ? QStringLiteral(" extra") : QString());
        }
        lines << line;
    }
    return lines;
}

// Adjacent fragments of one format may stay apart when written in pieces:
// the runs are compared merged.
QStringList merged(QStringList lines)
{
    for (QString& line : lines) {
        // The back reference \2 joins two neighbouring runs only if colours and flags agree, and
        // the lengths are added. Runs of 3, 4 and 3 alike become 7 and 3, then 10. Each
        // replacement leaves one run fewer, so the inner loop ends.
        static const QRegularExpression run(QStringLiteral(R"( \[(\d+) ([^\]]*)\] \[(\d+) \2\])"));
        for (QRegularExpressionMatch m = run.match(line); m.hasMatch(); m = run.match(line)) {
            line.replace(
                m.capturedStart(), m.capturedLength(),
                QStringLiteral(" [%1 %2]").arg(m.captured(1).toInt() + m.captured(3).toInt()).arg(m.captured(2)));
        }
    }
    return lines;
}

struct Sides
{
    MivCompareAlignment::Side left;
    MivCompareAlignment::Side right;
    MivCompareRows::Side leftRows;
    MivCompareRows::Side rightRows;
};

// Row breaks are built from both aligned sides together, since one side's padding depends on how
// many rows the other side's line takes.
Sides sides(const QString& left, const QString& right)
{
    MivTextDiff::Diffs diffs = MivTextDiff().diff(left, right);
    MivTextDiff::cleanupSemantic(diffs);
    Sides made;
    std::tie(made.left, made.right) = MivCompareAlignment::build(diffs);
    std::tie(made.leftRows, made.rightRows) = MivCompareRows::build(made.left, made.right, kLongest, kPieceLength);
    return made;
}

// Written in pieces as small as one character, one piece per call, a side
// comes out as it does written whole: lines, fillers, formats, long lines
// in pieces with their padding, and a carriage return never parted from its
// line feed.
TEST(MivCompareDocumentWriter, PiecesOfAnySizeWriteTheSameDocumentAsOneGo)
{
    struct Case
    {
        const char* name;
        QString left;
        QString right;
    };
    // At 40 characters this is beyond kLongest and goes in four pieces of 10. Doubled it takes
    // eight, so in the padded CR LF case the left side needs four rows more.
    const QString longLine(40, QLatin1Char('x'));
    const Case cases[] = {
        {"lines changed, added and removed", QStringLiteral("alpha\nbeta\ngamma\n"),
         QStringLiteral("alpha\ngamma\ndelta\nepsilon\n")},
        {"fillers first and last", QStringLiteral("zeta\n"), QStringLiteral("new\nzeta\nmore\nend\n")},
        {"no line end at the end", QStringLiteral("one\ntwo"), QStringLiteral("one\nthree")},
        {"carriage returns and line feeds", QStringLiteral("a\r\nb\r\nc\r\n"), QStringLiteral("a\r\nc\r\nd\r\n")},
        {"a lone carriage return", QStringLiteral("a\rb\nc\n"), QStringLiteral("a\rb\nd\n")},
        {"long lines in pieces", QStringLiteral("first\n") + longLine + QStringLiteral("a\nlast\n"),
         QStringLiteral("first\n") + longLine + QStringLiteral("b\nlast\n")},
        {"a long line padded inside a run of fillers",
         QStringLiteral("top\n") + longLine + QStringLiteral("\ngone\nmore gone\nend\n"), QStringLiteral("top\nend\n")},
        {"a long line in CR LF lines, padded", QStringLiteral("a\r\n") + longLine + QStringLiteral("\r\nb\r\n"),
         QStringLiteral("a\r\n") + longLine + longLine + QStringLiteral("\r\nb\r\n")},
        {"empty against text", QString(), QStringLiteral("only\nright\n")},
    };
    for (const Case& c : cases) {
        const Sides both = sides(c.left, c.right);
        for (const bool left : {true, false}) {
            const MivCompareAlignment::Side& side = left ? both.left : both.right;
            const MivCompareRows::Side& rows = left ? both.leftRows : both.rightRows;
            QTextDocument whole;
            MivCompareDocumentWriter(side, formats(), rows).writeAll(&whole);
            for (const qsizetype piece : {1, 2, 3, 7}) {
                SCOPED_TRACE(testing::Message() << c.name << (left ? ", left" : ", right") << ", pieces of " << piece);
                MivCompareDocumentWriter writer(side, formats(), rows, piece);
                QTextDocument pieces;
                int calls = 0;
                // A deadline of 0 has passed already, so each call writes one piece and returns
                // false until the text is complete. calls counts the unfinished calls, and its
                // limit makes a writer that no longer advances fail instead of looping for ever.
                while (!writer.writeSome(&pieces, QDeadlineTimer(0)))
                    ASSERT_LT(++calls, 10000);
                EXPECT_TRUE(writer.isComplete());
                EXPECT_EQ(merged(describe(pieces)), merged(describe(whole)));
                // Keeping a CR LF together can stretch a piece by one unit, so a text of piece + 1
                // units may be finished by the first call with calls still 0. Longer texts must
                // need another call.
                if (side.text.size() > piece + 1) {
                    EXPECT_GT(calls, 0) << "one piece per call once the deadline has passed";
                }
            }
        }
    }
}

// The starts worked out without a document are those of the document
// written: each block that is no filler and no piece after a line's first,
// and each line that ends inside a block (U+2028, NEL), whatever ends the
// blocks.
TEST(MivCompareDocumentWriter, TheRulersLineStartsAreThoseOfTheWrittenDocument)
{
    struct Case
    {
        const char* name;
        QString left;
        QString right;
    };
    const Case cases[] = {
        {"fillers", QStringLiteral("alpha\nbeta\ngamma\n"), QStringLiteral("new\nalpha\ngamma\ndelta\n")},
        {"carriage returns", QStringLiteral("a\r\nb\rc\r\n"), QStringLiteral("a\r\nx\rc\r\nd")},
        {"separators inside lines", QStringLiteral("one\u2028two\u0085three\nfour\u2029five\n"),
         QStringLiteral("one\u2028two\nsix\u2029five\n")},
        {"frame characters", QStringLiteral("a\uFDD0b\nc\n"), QStringLiteral("a\uFDD1b\nd\n")},
        {"long lines in pieces, a separator in a piece",
         QString(60, QLatin1Char('q')) + QStringLiteral("\u2028end\nz\n"),
         QString(61, QLatin1Char('q')) + QStringLiteral("\nz\n")},
        {"long lines padded", QStringLiteral("a\n") + QString(30, QLatin1Char('q')) + QStringLiteral("\nb\n"),
         QStringLiteral("a\n") + QString(70, QLatin1Char('q')) + QStringLiteral("\rq\nb\n")},
        {"empty", QString(), QStringLiteral("\n\n")},
    };
    for (const Case& c : cases) {
        const Sides both = sides(c.left, c.right);
        for (const bool left : {true, false}) {
            SCOPED_TRACE(testing::Message() << c.name << (left ? ", left" : ", right"));
            MivCompareDocumentWriter writer(left ? both.left : both.right, formats(),
                                            left ? both.leftRows : both.rightRows, 5);
            // Asked for before anything is written, so the result cannot lean on the document it
            // is compared with.
            const std::vector<qsizetype> starts = writer.rulerLineStarts();
            QTextDocument document;
            writer.writeAll(&document);
            std::vector<qsizetype> scanned;
            for (QTextBlock block = document.firstBlock(); block.isValid(); block = block.next()) {
                // Padding rows bear this mark too, so both fillers and padding are passed over;
                // neither is a line of the text.
                if (block.blockFormat().boolProperty(kExtra))
                    continue;
                // A later piece begins no line, yet its text is still searched below, because a
                // separator may stand inside it.
                if (!block.blockFormat().boolProperty(kPiece))
                    scanned.push_back(block.position());
                // Positions in the block are offset by the block's own. For "one", U+2028, "two",
                // NEL, "three" at position 0 the list gets 0 from the block, then 4 and 8.
                MivLineStarts::appendStartsAfterLineEnds(block.text(), block.position(), scanned);
            }
            EXPECT_EQ(starts, scanned);
        }
    }
}

// The 30 y's stand on the left alone. They become one ordinary block and two marked as pieces, so
// the right side needs three empty rows, one filler and two of padding, before "end" has index 4
// in both documents.
TEST(MivCompareDocumentWriter, FillersAreEmptyMarkedBlocksAndALongLineGoesInPiecesLevelWithTheOtherSide)
{
    const QString y30(30, QLatin1Char('y'));
    const Sides both = sides(QStringLiteral("same\n") + y30 + QStringLiteral("\nend\n"), QStringLiteral("same\nend\n"));
    QTextDocument leftDocument, rightDocument;
    MivCompareDocumentWriter(both.left, formats(), both.leftRows).writeAll(&leftDocument);
    MivCompareDocumentWriter(both.right, formats(), both.rightRows).writeAll(&rightDocument);
    const QString y10(10, QLatin1Char('y'));
    const QString marked = QStringLiteral(" [10 #ff0000 #ffff00]");
    // The last entry is the empty block after the final line end; it has no fragment, so no run is
    // listed.
    EXPECT_EQ(merged(describe(leftDocument)),
              (QStringList{QStringLiteral("same |line [4 #000000 #000000]"), y10 + QStringLiteral(" |line") + marked,
                           y10 + QStringLiteral(" |piece") + marked, y10 + QStringLiteral(" |piece") + marked,
                           QStringLiteral("end |line [3 #000000 #000000]"), QStringLiteral(" |line")}));
    // The filler of the long line, then as many padding rows as it has
    // pieces after its first: "end" stands level on both sides.
    const QStringList rightLines = merged(describe(rightDocument));
    ASSERT_EQ(rightLines.size(), 6) << rightLines.join(u'\n').toStdString();
    EXPECT_TRUE(rightLines[0].startsWith(QStringLiteral("same |line")));
    for (int filler = 1; filler <= 3; ++filler)
        EXPECT_EQ(rightLines[filler], QStringLiteral(" |filler")) << filler;
    EXPECT_TRUE(rightLines[4].startsWith(QStringLiteral("end |line")));
    EXPECT_EQ(rightLines[5], QStringLiteral(" |line"));
}

} // namespace
