#include "app/editor/MivCompareDocumentWriter.h"

#include "app/editor/MivCompareAlignment.h"
#include "app/editor/MivLineStarts.h"
#include "app/editor/MivTextDiff.h"

#include <QRegularExpression>
#include <QTextBlock>
#include <QTextDocument>

#include <gtest/gtest.h>

namespace {

constexpr int kExtra = QTextFormat::UserProperty + 7;

MivCompareDocumentWriter::Formats formats()
{
    MivCompareDocumentWriter::Formats f;
    f.equal.setForeground(Qt::black);
    f.oneSide.setForeground(Qt::red);
    f.oneSide.setBackground(Qt::yellow);
    f.filler.setBackground(Qt::yellow);
    f.filler.setProperty(kExtra, true);
    f.note = f.equal;
    f.note.setFontItalic(true);
    f.fillerBlock.setProperty(kExtra, true);
    f.fillerBlock.setBackground(Qt::yellow);
    return f;
}

// Each block as its text, its filler mark and its runs of formats, so two
// documents compare as a whole.
QStringList describe(const QTextDocument& document)
{
    QStringList lines;
    for (QTextBlock block = document.firstBlock(); block.isValid(); block = block.next()) {
        QString line = block.text().toHtmlEscaped();
        line += block.blockFormat().boolProperty(kExtra) ? QStringLiteral(" |filler") : QStringLiteral(" |line");
        for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat format = it.fragment().charFormat();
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
        static const QRegularExpression run(QStringLiteral(R"( \[(\d+) ([^\]]*)\] \[(\d+) \2\])"));
        for (QRegularExpressionMatch m = run.match(line); m.hasMatch(); m = run.match(line)) {
            line.replace(
                m.capturedStart(), m.capturedLength(),
                QStringLiteral(" [%1 %2]").arg(m.captured(1).toInt() + m.captured(3).toInt()).arg(m.captured(2)));
        }
    }
    return lines;
}

std::pair<MivCompareAlignment::Side, MivCompareAlignment::Side> sides(const QString& left, const QString& right)
{
    MivTextDiff::Diffs diffs = MivTextDiff().diff(left, right);
    MivTextDiff::cleanupSemantic(diffs);
    return MivCompareAlignment::build(diffs);
}

// Written in pieces as small as one character, one piece per call, a side
// comes out as it does written whole: lines, fillers, formats, cut lines,
// and a carriage return never parted from its line feed.
TEST(MivCompareDocumentWriter, PiecesOfAnySizeWriteTheSameDocumentAsOneGo)
{
    struct Case
    {
        const char* name;
        QString left;
        QString right;
    };
    const QString longLine(40, QLatin1Char('x'));
    const Case cases[] = {
        {"lines changed, added and removed", QStringLiteral("alpha\nbeta\ngamma\n"),
         QStringLiteral("alpha\ngamma\ndelta\nepsilon\n")},
        {"fillers first and last", QStringLiteral("zeta\n"), QStringLiteral("new\nzeta\nmore\nend\n")},
        {"no line end at the end", QStringLiteral("one\ntwo"), QStringLiteral("one\nthree")},
        {"carriage returns and line feeds", QStringLiteral("a\r\nb\r\nc\r\n"), QStringLiteral("a\r\nc\r\nd\r\n")},
        {"a lone carriage return", QStringLiteral("a\rb\nc\n"), QStringLiteral("a\rb\nd\n")},
        {"long lines cut", QStringLiteral("first\n") + longLine + QStringLiteral("a\nlast\n"),
         QStringLiteral("first\n") + longLine + QStringLiteral("b\nlast\n")},
        {"empty against text", QString(), QStringLiteral("only\nright\n")},
    };
    for (const Case& c : cases) {
        const auto [left, right] = sides(c.left, c.right);
        for (const MivCompareAlignment::Side* side : {&left, &right}) {
            QTextDocument whole;
            MivCompareDocumentWriter(*side, formats(), 24, QStringLiteral("…")).writeAll(&whole);
            for (const qsizetype piece : {1, 2, 3, 7}) {
                SCOPED_TRACE(testing::Message()
                             << c.name << (side == &left ? ", left" : ", right") << ", pieces of " << piece);
                MivCompareDocumentWriter writer(*side, formats(), 24, QStringLiteral("…"), piece);
                QTextDocument pieces;
                int calls = 0;
                while (!writer.writeSome(&pieces, QDeadlineTimer(0)))
                    ASSERT_LT(++calls, 10000);
                EXPECT_TRUE(writer.isComplete());
                EXPECT_EQ(merged(describe(pieces)), merged(describe(whole)));
                if (side->text.size() > piece + 1)
                    EXPECT_GT(calls, 0) << "one piece per call once the deadline has passed";
            }
        }
    }
}

// The starts worked out without a document are those of the document
// written: each block that is no filler, and each line that ends inside a
// block (U+2028, NEL), whatever ends the blocks.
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
        {"cut long lines", QString(60, QLatin1Char('q')) + QStringLiteral("\u2028end\nz\n"),
         QString(61, QLatin1Char('q')) + QStringLiteral("\nz\n")},
        {"empty", QString(), QStringLiteral("\n\n")},
    };
    for (const Case& c : cases) {
        const auto [left, right] = sides(c.left, c.right);
        for (const MivCompareAlignment::Side* side : {&left, &right}) {
            SCOPED_TRACE(testing::Message() << c.name << (side == &left ? ", left" : ", right"));
            MivCompareDocumentWriter writer(*side, formats(), 24, QStringLiteral("…"), 5);
            const std::vector<qsizetype> starts = writer.rulerLineStarts();
            QTextDocument document;
            writer.writeAll(&document);
            std::vector<qsizetype> scanned;
            for (QTextBlock block = document.firstBlock(); block.isValid(); block = block.next()) {
                if (block.blockFormat().boolProperty(kExtra))
                    continue;
                scanned.push_back(block.position());
                MivLineStarts::appendStartsAfterLineEnds(block.text(), block.position(), scanned);
            }
            EXPECT_EQ(starts, scanned);
        }
    }
}

TEST(MivCompareDocumentWriter, FillersAreEmptyMarkedBlocksAndALongLineEndsInTheNote)
{
    const auto [left, right] =
        sides(QStringLiteral("same\n") + QString(30, QLatin1Char('y')) + QStringLiteral("\nend\n"),
              QStringLiteral("same\nend\n"));
    QTextDocument leftDocument, rightDocument;
    MivCompareDocumentWriter(left, formats(), 24, QStringLiteral("<cut>")).writeAll(&leftDocument);
    MivCompareDocumentWriter(right, formats(), 24, QStringLiteral("<cut>")).writeAll(&rightDocument);
    const QStringList leftLines = merged(describe(leftDocument));
    ASSERT_EQ(leftLines.size(), 4) << leftLines.join(u'\n').toStdString();
    EXPECT_EQ(leftLines[1], QString(24, QLatin1Char('y'))
                                + QStringLiteral("&lt;cut&gt; |line [24 #ff0000 #ffff00] [5 #000000 #000000 italic]"));
    EXPECT_TRUE(leftLines[2].startsWith(QStringLiteral("end |line")));
    const QStringList rightLines = merged(describe(rightDocument));
    ASSERT_EQ(rightLines.size(), 4) << rightLines.join(u'\n').toStdString();
    EXPECT_TRUE(rightLines[0].startsWith(QStringLiteral("same |line")));
    EXPECT_EQ(rightLines[1], QStringLiteral(" |filler"));
    EXPECT_TRUE(rightLines[2].startsWith(QStringLiteral("end |line")));
    EXPECT_EQ(rightLines[3], QStringLiteral(" |line"));
}

} // namespace
