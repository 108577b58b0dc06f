#include "app/editor/MivFilesCompareWindowController.h"

#include "app/editor/MivCompareAlignment.h"
#include "app/editor/MivCompareLineNumberView.h"
#include "app/editor/MivTextDiff.h"
#include "app/editor/MivTextView.h"
#include "platform/ExtendedAttributes.h"
#include "platform/Path.h"
#include "support/WaitUntil.h"
#include "support/widgets/PresetAlertResponder.h"

#include <QFile>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>

#include <tuple>

#include <gtest/gtest.h>

namespace {

class CompareWindow : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }
    QUrl file(const QString& name, const QByteArray& bytes)
    {
        const QString path = m_dir.filePath(name);
        QFile out(path);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(bytes);
        return plat::Path::toFileQUrl(path);
    }
    // Runs a comparison and answers whether the panes were filled.
    static std::optional<bool> compare(MivFilesCompareWindowController& window)
    {
        std::optional<bool> shown;
        const QMetaObject::Connection connection =
            QObject::connect(&window, &MivFilesCompareWindowController::compareFinished, &window,
                             [&shown](bool filled) { shown = filled; });
        window.compareButtonAction();
        mivtest::waitUntil([&] { return shown.has_value(); });
        QObject::disconnect(connection);
        return shown;
    }
    // The ruler's numbered lines as the texts of their lines.
    static QStringList numbered(MivCompareLineNumberView* ruler, MivTextView* view)
    {
        QStringList lines;
        for (qsizetype start : ruler->lineIndices())
            lines << view->document()->findBlock(int(start)).text();
        return lines;
    }
    QTemporaryDir m_dir;
};

TEST_F(CompareWindow, FillersAreColouredAndSkippedByTheRulers)
{
    MivFilesCompareWindowController window;
    window.window();
    EXPECT_FALSE(window.compareButton()->isEnabled());
    window.setLeftURL(file(QStringLiteral("left.txt"), "alpha\nbeta\ngamma\n"));
    EXPECT_FALSE(window.compareButton()->isEnabled()) << "one side only";
    window.setRightURL(file(QStringLiteral("right.txt"), "alpha\ngamma\ndelta\n"));
    EXPECT_TRUE(window.compareButton()->isEnabled());
    ASSERT_EQ(compare(window), true);

    EXPECT_EQ(window.leftTextView()->toPlainText(), QStringLiteral("alpha\nbeta\ngamma\n"));
    EXPECT_EQ(window.rightTextView()->toPlainText(), QStringLiteral("alpha\n\ngamma\ndelta\n"));
    EXPECT_EQ(numbered(window.leftRuler(), window.leftTextView()),
              (QStringList{QStringLiteral("alpha"), QStringLiteral("beta"), QStringLiteral("gamma"), QString()}));
    EXPECT_EQ(numbered(window.rightRuler(), window.rightTextView()),
              (QStringList{QStringLiteral("alpha"), QStringLiteral("gamma"), QStringLiteral("delta"), QString()}));

    const MivFilesCompareWindowController::Styles styles = MivFilesCompareWindowController::currentStyles();
    const QTextBlock filler = window.rightTextView()->document()->findBlockByNumber(1);
    EXPECT_TRUE(filler.blockFormat().boolProperty(MivCompareLineNumberView::kExtraLineProperty));
    EXPECT_EQ(filler.blockFormat().background().color(), styles.oneSideBackground);
    // "beta" is the left side's alone; "alpha" is equal.
    const QTextBlock b = window.leftTextView()->document()->findBlockByNumber(1);
    EXPECT_EQ(b.begin().fragment().charFormat().background().color(), styles.oneSideBackground);
    EXPECT_EQ(b.begin().fragment().charFormat().foreground().color(), styles.oneSideForeground);
    const QTextBlock a = window.leftTextView()->document()->firstBlock();
    EXPECT_EQ(a.begin().fragment().charFormat().background().style(), Qt::NoBrush);
    EXPECT_EQ(window.leftTextView()->lineWrapMode(), QPlainTextEdit::NoWrap);

    // A filler on the first line: the ruler starts with the real line.
    window.setLeftURL(file(QStringLiteral("l2.txt"), "zeta line\n"));
    window.setRightURL(file(QStringLiteral("r2.txt"), "new\nzeta line\n"));
    ASSERT_EQ(compare(window), true);
    EXPECT_EQ(window.leftTextView()->toPlainText(), QStringLiteral("\nzeta line\n"));
    EXPECT_EQ(numbered(window.leftRuler(), window.leftTextView()),
              (QStringList{QStringLiteral("zeta line"), QString()}));
}

// Long files go into the views a slice per turn: the views end up with
// what the side's document holds written in one go, and the rulers with
// what a scan of every block gives. Choosing another file while the views
// fill stops the fill and leaves them empty.
TEST_F(CompareWindow, LongFilesFillTheViewsAsOneGoWould)
{
    QByteArray a, b;
    for (int i = 0; i < 30000; ++i) {
        const QByteArray line = "line " + QByteArray::number(i) + (i % 3 ? "\r\n" : "\n");
        a += line;
        b += i % 50 == 7 ? "changed " + line : (i % 70 == 9 ? QByteArray() : line);
    }
    // One piece a turn: the fill takes many turns on any machine.
    MivFilesCompareWindowController::setFillSliceMilliseconds(0);
    struct Reset
    {
        ~Reset() { MivFilesCompareWindowController::setFillSliceMilliseconds(-1); }
    } reset;
    MivFilesCompareWindowController window;
    window.window();
    window.setLeftURL(file(QStringLiteral("long-left.txt"), a));
    window.setRightURL(file(QStringLiteral("long-right.txt"), b));
    ASSERT_EQ(compare(window), true);
    EXPECT_TRUE(window.compareButton()->isEnabled());

    MivTextDiff::Diffs diffs = MivTextDiff().diff(QString::fromUtf8(a), QString::fromUtf8(b));
    MivTextDiff::cleanupSemantic(diffs);
    const auto [left, right] = MivCompareAlignment::build(diffs);
    const MivFilesCompareWindowController::Styles styles = MivFilesCompareWindowController::currentStyles();
    for (const auto& [view, ruler, side, lines] :
         {std::tuple{window.leftTextView(), window.leftRuler(), &left, a.count('\n') + 1},
          std::tuple{window.rightTextView(), window.rightRuler(), &right, b.count('\n') + 1}}) {
        const std::unique_ptr<QTextDocument> whole = MivFilesCompareWindowController::documentFor(*side, styles);
        ASSERT_EQ(view->document()->toRawText(), whole->toRawText());
        ASSERT_EQ(view->document()->blockCount(), whole->blockCount());
        for (QTextBlock shown = view->document()->firstBlock(), made = whole->firstBlock(); shown.isValid();
             shown = shown.next(), made = made.next()) {
            ASSERT_EQ(shown.blockFormat().boolProperty(MivCompareLineNumberView::kExtraLineProperty),
                      made.blockFormat().boolProperty(MivCompareLineNumberView::kExtraLineProperty))
                << shown.blockNumber();
        }
        const std::vector<qsizetype> given = ruler->lineIndices();
        EXPECT_EQ(qsizetype(given.size()), lines);
        ruler->refresh();
        EXPECT_EQ(given, ruler->lineIndices());
    }

    // Another file while the views fill.
    window.setRightURL(window.rightURL());
    ASSERT_EQ(window.leftTextView()->document()->blockCount(), 1);
    QSignalSpy finished(&window, &MivFilesCompareWindowController::compareFinished);
    window.compareButtonAction();
    ASSERT_TRUE(mivtest::waitUntil([&] { return window.leftTextView()->document()->blockCount() > 1; }));
    window.setLeftURL(file(QStringLiteral("other.txt"), "other\n"));
    ASSERT_EQ(finished.size(), 1);
    EXPECT_EQ(finished.front().front().toBool(), false);
    EXPECT_FALSE(window.isComparing());
    for (int turn = 0; turn < 5; ++turn)
        QCoreApplication::processEvents();
    EXPECT_TRUE(window.leftTextView()->toPlainText().isEmpty());
    EXPECT_EQ(window.leftRuler()->lineIndices().size(), 1u) << "the ruler follows the emptied view";
}

// A line too long to lay out on the GUI thread is shown cut, with a note;
// the lines after it keep their numbers.
TEST_F(CompareWindow, LongLinesAreShownCut)
{
    const qsizetype limit = MivFilesCompareWindowController::kShownLineLimit;
    const QByteArray longLine(limit + 500, 'x');
    MivFilesCompareWindowController window;
    window.window();
    window.setLeftURL(file(QStringLiteral("long-a.txt"), "first\n" + longLine + "a\nlast\n"));
    window.setRightURL(file(QStringLiteral("long-b.txt"), "first\n" + longLine + "b\nlast\n"));
    ASSERT_EQ(compare(window), true);
    const QTextBlock cut = window.leftTextView()->document()->findBlockByNumber(1);
    EXPECT_TRUE(cut.text().startsWith(QString(limit, QLatin1Char('x'))));
    EXPECT_LT(cut.text().size(), limit + 100);
    EXPECT_TRUE(cut.text().contains(QStringLiteral("not shown")));
    EXPECT_EQ(numbered(window.leftRuler(), window.leftTextView()).value(2), QStringLiteral("last"));
}

TEST_F(CompareWindow, SameContentWarnsAndShowsBoth)
{
    mivtest::PresetAlertResponder responder;
    responder.pressButton(0);
    MivFilesCompareWindowController window;
    window.window();
    window.setLeftURL(file(QStringLiteral("one.txt"), "same\ntext\n"));
    window.setRightURL(file(QStringLiteral("two.txt"), "same\ntext\n"));
    ASSERT_EQ(compare(window), true);
    ASSERT_TRUE(mivtest::waitUntil([&] { return !responder.seen().empty(); }));
    EXPECT_TRUE(responder.seen().front().texts.contains(QStringLiteral("The two files have the same content")));
    EXPECT_EQ(window.rightTextView()->toPlainText(), QStringLiteral("same\ntext\n"));
}

TEST_F(CompareWindow, AnUnreadableOrUndecodableSideShowsNothing)
{
    MivFilesCompareWindowController window;
    window.window();
    window.setLeftURL(file(QStringLiteral("ok.txt"), "fine\n"));
    window.setRightURL(plat::Path::toFileQUrl(m_dir.filePath(QStringLiteral("missing.txt"))));
    ASSERT_EQ(compare(window), false);
    EXPECT_TRUE(window.leftTextView()->toPlainText().isEmpty());

    // Bytes that are no text of the encoding the file is marked with.
    const QUrl marked = file(QStringLiteral("marked.txt"), "caf\xE9\n");
    if (plat::ExtendedAttributes::set(plat::Path::fromFileUrl(marked), "user.charset", QByteArray("UTF-8"),
                                      plat::ExtendedAttributes::Links::Follow)
        != 0) {
        GTEST_SKIP() << "this file system keeps no user attributes";
    }
    EXPECT_FALSE(MivFilesCompareWindowController::dataFromFileURL(marked).has_value());
    window.setRightURL(marked);
    ASSERT_EQ(compare(window), false);
    EXPECT_TRUE(window.rightTextView()->toPlainText().isEmpty());
}

TEST_F(CompareWindow, CloseKeysEndThisWindow)
{
    for (const QKeySequence key :
         {QKeySequence(Qt::CTRL | Qt::Key_W), QKeySequence(Qt::CTRL | Qt::Key_Q), QKeySequence(Qt::Key_Escape)}) {
        SCOPED_TRACE(key.toString().toStdString());
        MivFilesCompareWindowController window;
        std::optional<int> ended;
        window.showModalAsync(nullptr, [&ended](int response) { ended = response; });
        ASSERT_TRUE(mivtest::waitUntil([&] { return window.isWindowLoaded() && window.window()->isVisible(); }));
        window.leftTextView()->setFocus();
        QTest::keyClick(window.leftTextView(), Qt::Key(key[0].key()), key[0].keyboardModifiers());
        ASSERT_TRUE(mivtest::waitUntil([&] { return ended.has_value(); }));
        EXPECT_EQ(*ended, MivModalWindowController::kResponseAbort);
    }
}

// Closing the window while the comparison runs: it ends without showing
// anything, and nothing is left behind.
TEST_F(CompareWindow, ClosingCancelsTheComparison)
{
    QByteArray a, b;
    for (int i = 0; i < 20000; ++i) {
        a += "line " + QByteArray::number(i % 97) + "\n";
        b += "line " + QByteArray::number(i % 89) + "\n";
    }
    MivFilesCompareWindowController window;
    std::optional<int> ended;
    window.showModalAsync(nullptr, [&ended](int response) { ended = response; });
    ASSERT_TRUE(mivtest::waitUntil([&] { return window.isWindowLoaded(); }));
    window.setLeftURL(file(QStringLiteral("a.txt"), a));
    window.setRightURL(file(QStringLiteral("b.txt"), b));
    QSignalSpy finished(&window, &MivFilesCompareWindowController::compareFinished);
    window.compareButtonAction();
    EXPECT_TRUE(window.isComparing());
    window.abortModal();
    ASSERT_TRUE(mivtest::waitUntil([&] { return ended.has_value(); }));
    EXPECT_FALSE(window.isComparing());
    EXPECT_TRUE(window.leftTextView()->toPlainText().isEmpty());
}

} // namespace
