#include "app/editor/MivFilesCompareWindowController.h"

#include "FileData/MivExec.h"
#include "app/editor/MivCompareAlignment.h"
#include "app/editor/MivCompareDocumentWriter.h"
#include "app/editor/MivCompareLineNumberView.h"
#include "app/editor/MivCompareTextView.h"
#include "app/editor/MivFileContentController.h"
#include "app/editor/MivStagedDocument.h"
#include "app/editor/MivTextDiff.h"
#include "app/editor/MivTextView.h"
#include "platform/ExtendedAttributes.h"
#include "platform/OperationQueue.h"
#include "platform/Path.h"
#include "support/CapturedQtMessages.h"
#include "support/WaitUntil.h"
#include "support/widgets/PresetAlertResponder.h"

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>

#include <future>
#include <new>
#include <tuple>
#include <utility>
#include <vector>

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
    // The block's runs of one character format, each as its format and
    // length (fragments of one format next to each other count as one run).
    static std::vector<std::pair<QTextCharFormat, int>> formatRuns(const QTextBlock& block)
    {
        std::vector<std::pair<QTextCharFormat, int>> runs;
        for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!runs.empty() && runs.back().first == fragment.charFormat())
                runs.back().second += fragment.length();
            else
                runs.emplace_back(fragment.charFormat(), fragment.length());
        }
        return runs;
    }
    // Long texts of 30,000 lines that differ here and there.
    static std::pair<QByteArray, QByteArray> longPair()
    {
        QByteArray a, b;
        for (int i = 0; i < 30000; ++i) {
            const QByteArray line = "line " + QByteArray::number(i) + (i % 3 ? "\r\n" : "\n");
            a += line;
            b += i % 50 == 7 ? "changed " + line : (i % 70 == 9 ? QByteArray() : line);
        }
        return {a, b};
    }
    QTemporaryDir m_dir;
};

// Puts the window's test settings back, whatever the test did.
struct TestSettings
{
    TestSettings() = default;
    TestSettings(const TestSettings&) = delete;
    TestSettings& operator=(const TestSettings&) = delete;
    ~TestSettings()
    {
        MivFilesCompareWindowController::setFillSliceMilliseconds(-1);
        MivFilesCompareWindowController::setWorkerHook({});
    }
};

// Counts the paints of a widget.
class PaintCounter : public QObject
{
public:
    explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        paints += event->type() == QEvent::Paint;
        return false;
    }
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
// what the side's document holds written in one go (text, blocks and their
// formats, the runs of each colour), and the rulers with
// what a scan of every block gives. Choosing another file while the views
// fill stops the fill and leaves them empty.
TEST_F(CompareWindow, LongFilesFillTheViewsAsOneGoWould)
{
    const auto [a, b] = longPair();
    // One piece a turn: the fill takes many turns on any machine.
    const TestSettings settings;
    MivFilesCompareWindowController::setFillSliceMilliseconds(0);
    MivFilesCompareWindowController window;
    window.window();
    window.setLeftURL(file(QStringLiteral("long-left.txt"), a));
    window.setRightURL(file(QStringLiteral("long-right.txt"), b));
    ASSERT_EQ(compare(window), true);
    EXPECT_TRUE(window.compareButton()->isEnabled());

    MivTextDiff::Diffs diffs = MivTextDiff().diff(QString::fromUtf8(a), QString::fromUtf8(b));
    MivTextDiff::cleanupSemantic(diffs);
    const auto [left, right] = MivCompareAlignment::build(diffs);
    const auto [leftRows, rightRows] = MivFilesCompareWindowController::rowsFor(left, right);
    const MivFilesCompareWindowController::Styles styles = MivFilesCompareWindowController::currentStyles();
    for (const auto& [view, ruler, side, rows, lines] :
         {std::tuple{window.leftTextView(), window.leftRuler(), &left, &leftRows, a.count('\n') + 1},
          std::tuple{window.rightTextView(), window.rightRuler(), &right, &rightRows, b.count('\n') + 1}}) {
        const std::unique_ptr<QTextDocument> whole = MivFilesCompareWindowController::documentFor(*side, *rows, styles);
        ASSERT_EQ(view->document()->toRawText(), whole->toRawText());
        ASSERT_EQ(view->document()->blockCount(), whole->blockCount());
        for (QTextBlock shown = view->document()->firstBlock(), made = whole->firstBlock(); shown.isValid();
             shown = shown.next(), made = made.next()) {
            ASSERT_EQ(shown.blockFormat(), made.blockFormat()) << shown.blockNumber();
            ASSERT_EQ(formatRuns(shown), formatRuns(made)) << shown.blockNumber();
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

// A line too long to lay out at once on the GUI thread is shown in pieces,
// as the viewer shows it: no block the views lay out is longer than a
// piece, the change in the middle is marked where it is, the ruler numbers
// the file's one line, and a copy of all of a view is the file, byte for
// byte.
TEST_F(CompareWindow, AGiantLineIsShownInPiecesMarkedNumberedAndCopiedAsTheFile)
{
    QByteArray leftBytes(1024 * 1024, 'x');
    for (qsizetype i = 0; i < leftBytes.size(); i += 97)
        leftBytes[i] = char('a' + i % 23);
    QByteArray rightBytes = leftBytes;
    const qsizetype middle = leftBytes.size() / 2;
    leftBytes[middle] = '<';
    rightBytes[middle] = '>';
    MivFilesCompareWindowController window;
    window.window();
    window.setLeftURL(file(QStringLiteral("line-left.txt"), leftBytes));
    window.setRightURL(file(QStringLiteral("line-right.txt"), rightBytes));
    ASSERT_EQ(compare(window), true);

    const MivFilesCompareWindowController::Styles styles = MivFilesCompareWindowController::currentStyles();
    for (const auto& [view, ruler, bytes] : {std::tuple{window.leftTextView(), window.leftRuler(), &leftBytes},
                                             std::tuple{window.rightTextView(), window.rightRuler(), &rightBytes}}) {
        SCOPED_TRACE(view == window.leftTextView() ? "left" : "right");
        QTextDocument* document = view->document();
        EXPECT_GE(document->blockCount(), bytes->size() / MivFileContentController::kViewLinePiece);
        qsizetype longest = 0;
        std::vector<int> marked;
        for (QTextBlock block = document->firstBlock(); block.isValid(); block = block.next()) {
            longest = std::max<qsizetype>(longest, block.length() - 1);
            for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
                const QTextFragment fragment = it.fragment();
                if (fragment.charFormat().background().color() == styles.oneSideBackground) {
                    for (int at = 0; at < fragment.length(); ++at)
                        marked.push_back(fragment.position() + at);
                }
            }
        }
        EXPECT_LE(longest, MivFileContentController::kViewLinePiece + 1);
        // The one character that differs, where the file has it.
        ASSERT_EQ(marked.size(), 1u);
        EXPECT_EQ(view->fileText(0, marked.front()).size(), middle);
        EXPECT_EQ(view->fileText(marked.front(), marked.front() + 1), QString(QLatin1Char(bytes->at(middle))));

        ASSERT_EQ(ruler->lineIndices(), std::vector<qsizetype>{0}) << "one line, however many pieces";
        ruler->refresh();
        EXPECT_EQ(ruler->lineIndices(), std::vector<qsizetype>{0}) << "the ruler's own scan counts no piece";

        view->selectAll();
        view->copy();
        EXPECT_EQ(QGuiApplication::clipboard()->text().toUtf8(), *bytes);
        // A selection across the break between two pieces: the last two
        // characters of the first, the break, four of the second.
        const QTextBlock second = document->firstBlock().next();
        QTextCursor across(document);
        across.setPosition(second.position() - 3);
        across.setPosition(second.position() + 4, QTextCursor::KeepAnchor);
        view->setTextCursor(across);
        view->copy();
        EXPECT_EQ(QGuiApplication::clipboard()->text().toUtf8(), bytes->mid(second.position() - 3, 6));
    }
    QGuiApplication::clipboard()->clear();
}

// Lines in pieces on both sides, one longer: the side with fewer pieces
// gets empty rows after the line, so the lines below stand level, numbered
// as the file's lines. A copy across the padding and the filler lines
// holds the file's lines alone.
TEST_F(CompareWindow, LinesInPiecesKeepTheLinesBelowLevel)
{
    const QByteArray line(100000, 'q');
    const QByteArray longer = line.left(50000) + QByteArray(5000, 'w') + line.mid(50000);
    const QByteArray leftBytes = "first\n" + line + "\nonly left\nlast\n";
    const QByteArray rightBytes = "first\n" + longer + "\nlast\n";
    const mivtest::CapturedQtMessages messages;
    MivFilesCompareWindowController window;
    window.window();
    window.setLeftURL(file(QStringLiteral("pieces-left.txt"), leftBytes));
    window.setRightURL(file(QStringLiteral("pieces-right.txt"), rightBytes));
    ASSERT_EQ(compare(window), true);
    const auto blockOf = [](MivTextView* view, const QString& text) {
        for (QTextBlock block = view->document()->firstBlock(); block.isValid(); block = block.next()) {
            if (block.text() == text)
                return block.blockNumber();
        }
        return -1;
    };
    const int last = blockOf(window.leftTextView(), QStringLiteral("last"));
    ASSERT_GT(last, 100);
    EXPECT_EQ(blockOf(window.rightTextView(), QStringLiteral("last")), last);
    EXPECT_EQ(numbered(window.leftRuler(), window.leftTextView()),
              (QStringList{QStringLiteral("first"), QString(1024, QLatin1Char('q')), QStringLiteral("only left"),
                           QStringLiteral("last"), QString()}));
    EXPECT_EQ(
        numbered(window.rightRuler(), window.rightTextView()),
        (QStringList{QStringLiteral("first"), QString(1024, QLatin1Char('q')), QStringLiteral("last"), QString()}));
    for (const auto& [view, bytes] :
         {std::pair{window.leftTextView(), &leftBytes}, std::pair{window.rightTextView(), &rightBytes}}) {
        view->selectAll();
        view->copy();
        EXPECT_EQ(QGuiApplication::clipboard()->text().toUtf8(), *bytes);
    }
    QGuiApplication::clipboard()->clear();
    EXPECT_EQ(messages.text(), "") << "no position is ever asked for past the text";
}

// A shown window fills its views over many turns. Once the text written
// runs past the bottom of a view, a slice changes nothing it shows, and
// neither the view nor its ruler is drawn again for it; the scroll bars
// still follow the text, so the last line can be scrolled to.
TEST_F(CompareWindow, SlicesBelowTheScreenDrawNothing)
{
    const auto [a, b] = longPair();
    const TestSettings settings;
    MivFilesCompareWindowController::setFillSliceMilliseconds(0);
    MivFilesCompareWindowController window;
    window.showModalAsync(nullptr, {});
    ASSERT_TRUE(mivtest::waitUntil([&] { return window.isWindowLoaded() && window.window()->isVisible(); }));
    window.setLeftURL(file(QStringLiteral("shown-left.txt"), a));
    window.setRightURL(file(QStringLiteral("shown-right.txt"), b));
    MivCompareTextView* const views[] = {window.leftTextView(), window.rightTextView()};
    PaintCounter leftView(views[0]->viewport()), rightView(views[1]->viewport());
    PaintCounter leftRuler(window.leftRuler()), rightRuler(window.rightRuler());
    ASSERT_EQ(compare(window), true);
    // A slice puts back one piece at most here: at least this many slices.
    const qsizetype slices = (views[0]->document()->characterCount() + views[1]->document()->characterCount())
                             / MivStagedDocument::kPieceUnits;
    ASSERT_GT(slices, 100);
    // Drawn for the first screen and as the scroll bars come, not per slice.
    for (const auto* counter : {&leftView, &rightView, &leftRuler, &rightRuler})
        EXPECT_LT(counter->paints, 100);

    for (MivCompareTextView* view : views) {
        QScrollBar* bar = view->verticalScrollBar();
        bar->setValue(bar->maximum());
        QCoreApplication::processEvents();
        const QTextBlock bottom = view->cursorForPosition(QPoint(0, view->viewport()->height() - 1)).block();
        EXPECT_GE(bottom.blockNumber(), view->document()->blockCount() - 2) << "the last line can be scrolled to";
        bar->setValue(0);
    }
    window.abortModal();
}

// The comparison fails on the worker (here as when the diff runs out of
// memory): the window hears of it as of a side it cannot show, and the
// next comparison runs.
TEST_F(CompareWindow, AComparisonThatThrowsEndsAndTheNextRuns)
{
    const TestSettings settings;
    MivFilesCompareWindowController window;
    window.window();
    window.setLeftURL(file(QStringLiteral("t-left.txt"), "one\ntwo\n"));
    window.setRightURL(file(QStringLiteral("t-right.txt"), "one\nthree\n"));
    for (const std::function<void()>& thrower :
         {std::function<void()>([] { throw std::bad_alloc(); }), std::function<void()>([] { throw 7; })}) {
        MivFilesCompareWindowController::setWorkerHook(thrower);
        ASSERT_EQ(compare(window), false);
        EXPECT_FALSE(window.isComparing());
        EXPECT_TRUE(window.compareButton()->isEnabled());
        EXPECT_TRUE(window.leftTextView()->toPlainText().isEmpty());
    }
    MivFilesCompareWindowController::setWorkerHook({});
    ASSERT_EQ(compare(window), true);
    EXPECT_EQ(window.rightTextView()->toPlainText(), QStringLiteral("one\nthree\n"));
}

// The window goes while its worker compares, and while it fills its
// views: the worker's result finds no window, and nothing is left to run.
TEST_F(CompareWindow, AWindowDeletedWhileItComparesOrFills)
{
    const auto [a, b] = longPair();
    const TestSettings settings;
    const QUrl left = file(QStringLiteral("d-left.txt"), a);
    const QUrl right = file(QStringLiteral("d-right.txt"), b);
    {
        // The worker holds until the window is gone.
        std::promise<void> gone;
        std::shared_future<void> goneFuture = gone.get_future().share();
        MivFilesCompareWindowController::setWorkerHook([goneFuture] { goneFuture.wait(); });
        auto window = std::make_unique<MivFilesCompareWindowController>();
        window->window();
        window->setLeftURL(left);
        window->setRightURL(right);
        window->compareButtonAction();
        window.reset();
        gone.set_value();
        MivExec::sharedOperationQueue()->waitUntilAllOperationsAreFinished();
        for (int turn = 0; turn < 10; ++turn)
            QCoreApplication::processEvents();
        MivFilesCompareWindowController::setWorkerHook({});
    }
    // While the views fill: closed first, or deleted as it stands.
    MivFilesCompareWindowController::setFillSliceMilliseconds(0);
    for (const bool close : {true, false}) {
        SCOPED_TRACE(close ? "closed" : "deleted");
        auto window = std::make_unique<MivFilesCompareWindowController>();
        bool ended = false;
        window->showModalAsync(nullptr, [&ended](int) { ended = true; });
        ASSERT_TRUE(mivtest::waitUntil([&] { return window->isWindowLoaded(); }));
        window->setLeftURL(left);
        window->setRightURL(right);
        window->compareButtonAction();
        ASSERT_TRUE(mivtest::waitUntil([&] { return window->leftTextView()->document()->blockCount() > 1; }));
        ASSERT_TRUE(window->isComparing());
        if (close) {
            window->abortModal();
            ASSERT_TRUE(mivtest::waitUntil([&] { return ended; }));
            EXPECT_FALSE(window->isComparing());
        }
        window.reset();
        for (int turn = 0; turn < 10; ++turn)
            QCoreApplication::processEvents();
    }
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
    for (const QKeySequence& key :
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
