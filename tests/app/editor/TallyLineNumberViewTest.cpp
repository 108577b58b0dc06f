#include "app/editor/MarkerLineNumberView.h"
#include "app/editor/MivCompareLineNumberView.h"
#include "app/editor/MivLineStarts.h"
#include "app/editor/MivTextView.h"
#include "support/CapturedQtMessages.h"
#include "support/WaitUntil.h"

#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <gtest/gtest.h>

#include <QStringList>

#include <random>

namespace {

using Starts = std::vector<qsizetype>;

using mivtest::CapturedQtMessages;

TEST(MivLineStartsTest, EveryFormOfLineEndStartsALine)
{
    struct Case
    {
        QString text;
        Starts starts;
    };
    const Case cases[] = {
        {QString(), {0}},
        {QStringLiteral("one line"), {0}},
        {QStringLiteral("a\n"), {0, 2}}, // the empty line after a final line end
        {QStringLiteral("a\r\nb"), {0, 3}},
        {QStringLiteral("a\rb"), {0, 2}},
        {QStringLiteral("\r\r\n\n"), {0, 1, 3, 4}},
        {QStringLiteral("a\u2028b\u2029c\u0085d"), {0, 2, 4, 6}},
        {QStringLiteral("\u2027\u202A\u0084\u000B\u000C"), {0}}, // neighbours of line ends are not
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(MivLineStarts::lineStarts(c.text), c.starts);
    }
}

class LineNumberViewTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        view.resize(400, 300);
        view.setLineWrapMode(QPlainTextEdit::NoWrap);
    }
    Starts fullPass() { return MivLineStarts::lineStarts(view.document()->toRawText()); }

    MivTextView view;
};

// The view's text keeps its lines as blocks: CR LF and CR become one line end.
TEST_F(LineNumberViewTest, TheRulerNumbersTheViewsLines)
{
    TallyLineNumberView ruler(&view);
    view.setPlainText(QStringLiteral("a\r\nb\rc\nd\u2028e"));
    EXPECT_EQ(ruler.lineIndices(), (Starts{0, 2, 4, 6, 8}));
    view.setPlainText(QString());
    EXPECT_EQ(ruler.lineIndices(), (Starts{0}));
    view.setPlainText(QStringLiteral("x\n"));
    EXPECT_EQ(ruler.lineIndices(), (Starts{0, 2}));
}

// Edit by edit the starts stay what a full pass over the text gives.
TEST_F(LineNumberViewTest, EditsKeepTheStartsOfAFullPass)
{
    TallyLineNumberView ruler(&view);
    view.setPlainText(QStringLiteral("first\nsecond\n\nfourth\u2028half\nlast"));
    ASSERT_EQ(ruler.lineIndices(), fullPass());
    std::mt19937 random(82);
    const QString pieces[] = {
        QStringLiteral("x"), QStringLiteral("\n"),     QStringLiteral("ab\ncd\n"), QStringLiteral("\u2028"),
        QString(),           QStringLiteral("\n\n\n"), QStringLiteral("\r\n")};
    for (int step = 0; step < 400; ++step) {
        QTextCursor cursor(view.document());
        const int length = view.document()->characterCount() - 1;
        const int at = int(random() % unsigned(length + 1));
        cursor.setPosition(at);
        cursor.setPosition(qMin(length, at + int(random() % 6)), QTextCursor::KeepAnchor);
        cursor.insertText(pieces[random() % std::size(pieces)]);
        ASSERT_EQ(ruler.lineIndices(), fullPass()) << "step " << step;
    }
    // Replacing everything and undoing it.
    view.selectAll();
    view.insertPlainText(QStringLiteral("a\nb"));
    EXPECT_EQ(ruler.lineIndices(), (Starts{0, 2}));
    view.undo();
    EXPECT_EQ(ruler.lineIndices(), fullPass());
}

TEST_F(LineNumberViewTest, PositionsAreColumnAndLine)
{
    TallyLineNumberView ruler(&view);
    view.setPlainText(QStringLiteral("ab\ncd\n\nxyz"));
    struct Case
    {
        qsizetype index;
        QPoint position;
    };
    const Case cases[] = {{0, {0, 0}}, {1, {1, 0}}, {2, {2, 0}}, {3, {0, 1}},
                          {6, {0, 2}}, {7, {0, 3}}, {9, {2, 3}}, {10, {3, 3}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        EXPECT_EQ(ruler.positionForCharacterIndex(c.index), c.position);
        EXPECT_EQ(ruler.lineNumberForCharacterIndex(c.index), c.position.y());
    }
}

// The ruler is never narrower than 36 points; a recomputation changes its
// width only when the numbers need more than a point more or less, and
// refresh(true) applies what changed.
TEST_F(LineNumberViewTest, ThicknessHasAFloorAndMovesOnlyByMoreThanAPoint)
{
    TallyLineNumberView ruler(&view);
    view.setPlainText(QString());
    EXPECT_EQ(ruler.lineIndices().size(), 1u);
    EXPECT_EQ(ruler.requiredThickness(), TallyLineNumberView::kMinimumThickness);
    EXPECT_EQ(ruler.ruleThickness(), TallyLineNumberView::kMinimumThickness);

    QFont large = ruler.font();
    large.setPixelSize(20);
    ruler.setFont(large);
    const auto widthFor = [&](int digits) {
        return std::ceil(std::max(QFontMetricsF(large).horizontalAdvance(QString(digits, QLatin1Char('8'))) + 8.0,
                                  TallyLineNumberView::kMinimumThickness));
    };
    QString hundred;
    for (int i = 1; i < 100; ++i)
        hundred += QStringLiteral("line\n");
    view.setPlainText(hundred); // 100 lines: three digits
    EXPECT_EQ(ruler.requiredThickness(), widthFor(3));
    EXPECT_GT(widthFor(3), TallyLineNumberView::kMinimumThickness);
    EXPECT_EQ(ruler.ruleThickness(), widthFor(3));

    // Within a point the ruler keeps its width; beyond, it takes the new one.
    ruler.setRuleThickness(widthFor(3) + 1.0);
    ruler.refresh();
    EXPECT_EQ(ruler.ruleThickness(), widthFor(3) + 1.0);
    ruler.setRuleThickness(widthFor(3) + 1.5);
    ruler.refresh();
    EXPECT_EQ(ruler.ruleThickness(), widthFor(3));

    // An edit that needs a digit less narrows it.
    view.setPlainText(QStringLiteral("a\nb"));
    EXPECT_EQ(ruler.ruleThickness(), widthFor(1));

    // refresh(true) applies a change of thickness however small.
    ruler.setRuleThickness(widthFor(1) + 0.5);
    QFont larger = large;
    larger.setPixelSize(60);
    ruler.setFont(larger);
    ruler.refresh(true);
    EXPECT_EQ(ruler.ruleThickness(), ruler.requiredThickness());
    EXPECT_GT(ruler.ruleThickness(), widthFor(1) + 0.5);
}

// A click beside a line's first row toggles its marker; the marked number
// is drawn in the alternate colour over the marker image.
TEST_F(LineNumberViewTest, ClicksToggleMarkersAtLines)
{
    view.setPlainText(QStringLiteral("one\ntwo\nthree\nfour\n"));
    auto* ruler = new MarkerLineNumberView(&view, &view);
    view.setVerticalRulerView(ruler);
    view.setHasVerticalRuler(true);
    view.setRulersVisible(true);
    view.show();
    ASSERT_TRUE(mivtest::waitUntil([&] { return ruler->isVisible() && ruler->width() >= 36; }));
    // The text starts right of the ruler.
    EXPECT_EQ(view.viewport()->geometry().left(), ruler->geometry().right() + 1);

    QTextCursor third(view.document());
    third.setPosition(8);
    const QRect row = view.cursorRect(third);
    QTest::mouseClick(ruler, Qt::LeftButton, {}, QPoint(ruler->width() / 2, row.center().y()));
    ASSERT_NE(ruler->markerAtLine(3), nullptr);
    EXPECT_EQ(ruler->markerAtLine(3)->lineNumber(), 3u);
    EXPECT_EQ(ruler->markerCount(), 1);
    EXPECT_EQ(ruler->markerAtLine(3)->image().size().height(),
              int(std::ceil(MarkerLineNumberView::kMarkerHeight * ruler->devicePixelRatioF())));

    const QImage drawn = ruler->grab().toImage();
    const QColor tag = drawn.pixelColor(int(ruler->width() * drawn.devicePixelRatio() / 3),
                                        int(row.center().y() * drawn.devicePixelRatio()));
    EXPECT_GT(tag.blue(), 150) << "the marker's tag is drawn at its line";
    EXPECT_LT(tag.red(), 100);

    QTest::mouseClick(ruler, Qt::LeftButton, {}, QPoint(ruler->width() / 2, row.center().y()));
    EXPECT_EQ(ruler->markerAtLine(3), nullptr);

    // Below the last line there is nothing to mark.
    const int below = view.viewport()->height() - 2;
    EXPECT_EQ(ruler->lineNumberForLocation(below), TallyLineNumberView::kNotFound);
    QTest::mouseClick(ruler, Qt::LeftButton, {}, QPoint(ruler->width() / 2, below));
    EXPECT_EQ(ruler->markerCount(), 0);
}

// Only a line's first row is its number's place: the rows of a wrapped
// line below the first find no line.
TEST_F(LineNumberViewTest, LocationsFindTheFirstRowOfALine)
{
    view.setLineWrapMode(QPlainTextEdit::WidgetWidth);
    view.setPlainText(QStringLiteral("short\n") + QString(400, QLatin1Char('w')) + QStringLiteral("\nend"));
    TallyLineNumberView ruler(&view);
    view.show();
    ASSERT_TRUE(mivtest::waitUntil([&] { return view.isVisible(); }));
    QTextCursor cursor(view.document());
    cursor.setPosition(6);
    const QRect second = view.cursorRect(cursor);
    EXPECT_EQ(ruler.lineNumberForLocation(second.center().y()), 2);
    EXPECT_EQ(ruler.lineNumberForLocation(second.bottom() + second.height() / 2.0), TallyLineNumberView::kNotFound);
    cursor.setPosition(0);
    EXPECT_EQ(ruler.lineNumberForLocation(view.cursorRect(cursor).center().y()), 1);
}

// The compare window's filler lines get no number: the next real line goes
// on with the next number. The first line counts even as a filler line.
TEST_F(LineNumberViewTest, TheCompareRulerSkipsFillerRuns)
{
    MivCompareLineNumberView ruler(&view);
    view.setPlainText(QStringLiteral("F\n1\n2\n3\n4\nF\nF\nF\n5\n6"));
    QTextCharFormat filler;
    filler.setProperty(MivCompareLineNumberView::kExtraLineProperty, true);
    for (QTextBlock block = view.document()->firstBlock(); block.isValid(); block = block.next()) {
        if (block.text() == QLatin1String("F")) {
            QTextCursor cursor(block);
            cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
            cursor.mergeCharFormat(filler);
        }
    }
    const Starts& starts = ruler.lineIndices();
    ASSERT_EQ(starts.size(), 7u);
    EXPECT_EQ(starts[0], 0);
    // The fifth number stands beside "4", the sixth beside "5".
    EXPECT_EQ(view.document()->findBlock(int(starts[4])).text(), QStringLiteral("4"));
    EXPECT_EQ(view.document()->findBlock(int(starts[5])).text(), QStringLiteral("5"));

    // Edits inside and around the run give what a full pass gives.
    QTextCursor cursor(view.document()->findBlock(int(starts[4])).next());
    cursor.insertText(QStringLiteral("G\n"));
    cursor.movePosition(QTextCursor::NextBlock);
    cursor.deleteChar();
    const Starts incremental = ruler.lineIndices();
    ruler.refresh();
    EXPECT_EQ(incremental, ruler.lineIndices());
}

// While the compare window fills a view, its ruler already holds where
// every line of the whole text starts, most of them past the text written
// so far (here a long line shown cut, its line feed not written yet): the
// ruler draws the numbers of the lines there are and asks the view for no
// place past the text.
TEST_F(LineNumberViewTest, StartsPastTheWrittenTextAreNotAskedFor)
{
    auto* ruler = new MivCompareLineNumberView(&view, &view);
    view.setVerticalRulerView(ruler);
    view.setHasVerticalRuler(true);
    view.setRulersVisible(true);
    view.setPlainText(QStringLiteral("first\nsecond cut here"));
    const qsizetype end = view.document()->characterCount() - 1;
    ruler->setFollowsEdits(false);
    ruler->setLineIndices({0, 6, end + 1, end + 2, end + 40});
    view.show();
    ASSERT_TRUE(mivtest::waitUntil([&] { return ruler->isVisible(); }));
    const CapturedQtMessages messages;
    const QImage drawn = ruler->grab().toImage();
    EXPECT_FALSE(drawn.isNull());
    EXPECT_EQ(messages.text(), "");
    EXPECT_EQ(ruler->lineNumberForLocation(view.viewport()->height() - 2), TallyLineNumberView::kNotFound);
    EXPECT_EQ(messages.text(), "");
    ruler->setFollowsEdits(true);
}

} // namespace
