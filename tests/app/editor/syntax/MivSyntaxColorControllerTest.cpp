/*
 * Checks that syntax colouring follows a text through loading, typing and a change of definition.
 * The first fixture joins a bare text view to a colour controller, and most of its tests compare
 * the runs the controller holds with those of one fresh pass over the whole current text, so
 * incremental work has to end where a full pass would. Whole-text colouring may still be going on
 * when a call returns, so tests wait for isColouringWholeText() to turn false before comparing.
 * The second fixture opens real files and checks that their suffix picks the definition.
 */
#include "app/editor/syntax/MivSyntaxColorController.h"
#include "FileData/Local/LocalTestFolder.h"
#include "SyntaxPlist.h"
#include "app/editor/MivDocumentController.h"
#include "app/editor/MivFileContentController.h"
#include "app/editor/syntax/MivSyntaxDefinition.h"
#include "app/editor/syntax/MivSyntaxDefinitionSet.h"
#include "app/editor/syntax/MivSyntaxPass.h"
#include "support/WaitUntil.h"

#include <QFile>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextLayout>

#include <gtest/gtest.h>

using syntaxtest::definition;

namespace {

// A small C-like definition with one multi-line construct. The last argument picks the light
// colours, so "int" is expected in the pure blue given here when drawn lines are checked. The
// comment refers to the string component by its Name, so the two have to be renamed together.
std::shared_ptr<MivSyntaxDefinition> cDefinition()
{
    const QVariantList components{
        QVariantMap{{"Type", "Keywords"},
                    {"Name", "Keyword"},
                    {"Keywords", QStringList{"int", "return"}},
                    {"Charset", "abcdefghijklmnopqrstuvwxyz_"},
                    {"Color", QVariantList{0.0, 0.0, 1.0}}},
        QVariantMap{{"Type", "String"},
                    {"Name", "String"},
                    {"Start", "\""},
                    {"End", "\""},
                    {"OneLine", true},
                    {"Color", QVariantList{1.0, 0.0, 0.0}}},
        QVariantMap{{"Type", "BlockComment"},
                    {"Name", "Comment"},
                    {"Start", "/*"},
                    {"End", "*/"},
                    {"IgnoredComponent", "String"},
                    {"Color", QVariantList{0.0, 0.5, 0.0}}},
    };
    return MivSyntaxDefinition::create(QStringLiteral("C.plist"), definition({"c"}, components), false);
}

// The raw text separates blocks with U+2029. Swapping it one for one for a line feed keeps the
// length, so an index found in this string is also a cursor position in the document and a
// position in the runs.
QString plain(const QPlainTextEdit& view)
{
    QString text = view.document()->toRawText();
    text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    return text;
}

class SyntaxColorControllerTest : public ::testing::Test
{
protected:
    // Clears the modified flag and the undo history before the controller sees the view, so
    // whatever shows up there later came after attaching. It returns only when the first whole
    // pass is over. A failed ASSERT here leaves this helper alone; the calling test runs on.
    void attach(const QString& text, std::shared_ptr<MivSyntaxDefinition> made)
    {
        m_view.setPlainText(text);
        m_view.document()->setModified(false);
        m_view.document()->clearUndoRedoStacks();
        m_controller.setSyntaxDefinition(std::move(made));
        m_controller.setView(&m_view);
        ASSERT_TRUE(mivtest::waitUntil([&] { return !m_controller.isColouringWholeText(); }));
    }
    // The expected result, worked out afresh from the text as it is now, so call it after the edit
    // under test. Without a definition it is empty.
    std::vector<MivSyntaxRun> wholePass() const
    {
        return m_controller.syntaxDefinition() ? MivSyntaxPass::colour(*m_controller.syntaxDefinition(), plain(m_view))
                                               : std::vector<MivSyntaxRun>{};
    }
    // Sends real key events, so an edit takes the path of a user's typing. Placing a cursor
    // without a selection means that the text is inserted and replaces nothing.
    void typeAt(qsizetype position, const QString& text)
    {
        QTextCursor cursor(m_view.document());
        cursor.setPosition(int(position));
        m_view.setTextCursor(cursor);
        QTest::keyClicks(&m_view, text);
    }

    QPlainTextEdit m_view;
    // Declared after the view, so it is destroyed first, while the view it was given still exists.
    MivSyntaxColorController m_controller;
};

TEST_F(SyntaxColorControllerTest, ColouringMarksWhatThePassMarksAndLeavesUndoAndTheModifiedFlagAlone)
{
    attach(QStringLiteral("int main() {\n  /* a \"b\"\n  c */ return \"x\";\n}\n"), cDefinition());
    EXPECT_FALSE(wholePass().empty());
    EXPECT_EQ(m_controller.documentRuns(), wholePass());
    EXPECT_EQ(m_controller.componentNameAt(0), QStringLiteral("Keyword"));
    // The first line takes positions 0 to 12 with its line end and the comment opens at 15, so 20
    // is the quote before b: a string inside a comment belongs to the comment. Position 3 is the
    // blank after "int".
    EXPECT_EQ(m_controller.componentNameAt(20), QStringLiteral("Comment"));
    EXPECT_TRUE(m_controller.componentNameAt(3).isEmpty());
    EXPECT_FALSE(m_view.document()->isModified());
    EXPECT_FALSE(m_view.document()->isUndoAvailable());

    // Drawn lines carry the colours as layout formats, not as characters'.
    m_view.resize(400, 300);
    m_view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&m_view));
    // repaint() draws before it returns, where update() would leave it to the event loop, so the
    // layout's formats can be read on the next lines. The only one expected is "int", from 0 for 3
    // characters.
    m_view.viewport()->repaint();
    const QTextBlock first = m_view.document()->firstBlock();
    const QList<QTextLayout::FormatRange> formats = first.layout()->formats();
    ASSERT_EQ(formats.size(), 1);
    EXPECT_EQ(formats[0].start, 0);
    EXPECT_EQ(formats[0].length, 3);
    EXPECT_EQ(formats[0].format.foreground().color(), QColor::fromRgbF(0, 0, 1));
    // The character format must stay without a brush: setting it would be a document change, with
    // an undo step and the modified flag.
    EXPECT_FALSE(QTextCursor(first).charFormat().foreground().style() != Qt::NoBrush);
    EXPECT_FALSE(m_view.document()->isModified());
    EXPECT_FALSE(m_view.document()->isUndoAvailable());
}

TEST_F(SyntaxColorControllerTest, EditingInAMultiLineCommentRecoloursTheWholeComment)
{
    attach(QStringLiteral("int a;\n/* one\ntwo\nthree */ int b;\n"), cDefinition());
    const qsizetype two = plain(m_view).indexOf(QStringLiteral("two"));
    // "two" starts at 14, so the q lands at 15 and gives "tqwo". Its end is then two + 4, where
    // the next edit closes the comment.
    typeAt(two + 1, QStringLiteral("q"));
    EXPECT_EQ(m_controller.documentRuns(), wholePass());
    // Closing the comment on its middle line leaves the lines after it plain.
    typeAt(two + 4, QStringLiteral("*/"));
    EXPECT_EQ(m_controller.componentNameAt(plain(m_view).indexOf(QStringLiteral("three"))), QString());
    EXPECT_EQ(m_controller.componentNameAt(plain(m_view).indexOf(QStringLiteral("int b"))), QStringLiteral("Keyword"));
    EXPECT_EQ(m_controller.documentRuns(), wholePass());
    // Deleting within the line the comment now ends on recolours it too.
    QTextCursor cursor(m_view.document());
    cursor.setPosition(int(two));
    m_view.setTextCursor(cursor);
    QTest::keyClick(&m_view, Qt::Key_Delete);
    EXPECT_EQ(m_controller.documentRuns(), wholePass());
    EXPECT_EQ(plain(m_view), QStringLiteral("int a;\n/* one\nqwo*/\nthree */ int b;\n"));
}

TEST_F(SyntaxColorControllerTest, ReturnStartsTheNewLineWithTheIndentationOfTheLineBefore)
{
    attach(QStringLiteral("\t  int x;\nplain\n \t\n"), cDefinition());
    const struct
    {
        const char* line;
        const char* indentation;
    } cases[] = {{"\t  int x;", "\t  "}, {"plain", ""}, {" \t", " \t"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const QString line = QString::fromUtf8(c.line);
        // Searching with the line feed included finds the text only where a line ends. The
        // position is looked up anew each round, because the earlier rounds have added lines.
        const qsizetype end = plain(m_view).indexOf(line + QLatin1Char('\n')) + line.size();
        QTextCursor cursor(m_view.document());
        cursor.setPosition(int(end));
        m_view.setTextCursor(cursor);
        QTest::keyClick(&m_view, Qt::Key_Return);
        // The indentation comes on the next turn, as typed text.
        QCoreApplication::processEvents();
        const QTextBlock added = m_view.textCursor().block();
        EXPECT_EQ(added.text(), QString::fromUtf8(c.indentation));
        EXPECT_EQ(m_view.textCursor().positionInBlock(), added.text().size());
    }
    // Line ends and indentation are edits of the user's and can be undone, unlike colouring.
    EXPECT_TRUE(m_view.document()->isUndoAvailable());
}

TEST_F(SyntaxColorControllerTest, WithoutADefinitionTheTextStaysPlain)
{
    attach(QStringLiteral("int x; /* y */"), nullptr);
    typeAt(0, QStringLiteral("return "));
    EXPECT_TRUE(m_controller.documentRuns().empty());
    // A definition given later colours it, and taking it away again clears it.
    m_controller.setSyntaxDefinition(cDefinition());
    ASSERT_TRUE(mivtest::waitUntil([&] { return !m_controller.isColouringWholeText(); }));
    EXPECT_EQ(m_controller.documentRuns(), wholePass());
    m_controller.setSyntaxDefinition(nullptr);
    ASSERT_TRUE(mivtest::waitUntil([&] { return !m_controller.isColouringWholeText(); }));
    EXPECT_TRUE(m_controller.documentRuns().empty());
}

TEST_F(SyntaxColorControllerTest, ALargeTextIsColouredOnAWorkerAndAnEditOnTheWayStartsItAgain)
{
    QString text;
    for (int i = 0; i < 20000; ++i)
        text += i % 100 == 0 ? QStringLiteral("/* comment %1\n").arg(i) : QStringLiteral("int v%1; */ \"s\"\n").arg(i);
    // attach() is not used here, as it would wait for the pass that has to be still under way at
    // the next check.
    m_view.setPlainText(text);
    m_controller.setSyntaxDefinition(cDefinition());
    m_controller.setView(&m_view);
    EXPECT_TRUE(m_controller.isColouringWholeText());
    // The first lines are coloured at once.
    EXPECT_EQ(m_controller.componentNameAt(0), QStringLiteral("Comment"));
    typeAt(plain(m_view).size() - 1, QStringLiteral("x"));
    ASSERT_TRUE(mivtest::waitUntil([&] { return !m_controller.isColouringWholeText(); }));
    EXPECT_EQ(m_controller.documentRuns(), wholePass());
}

TEST_F(SyntaxColorControllerTest, AnEditInAConstructLongerThanTheGuiThreadTakesGoesToAPass)
{
    QString text = QStringLiteral("int a; /*\n");
    for (int i = 0; i < 30000; ++i)
        text += QStringLiteral("comment line %1\n").arg(i);
    text += QStringLiteral("*/ int b;\n");
    // The first pass is over when this returns, so the colouring seen after the key press was
    // started by that edit. The edit sits about halfway through a comment of 30000 lines.
    attach(text, cDefinition());
    typeAt(text.indexOf(QStringLiteral("line 15000")), QStringLiteral("x"));
    EXPECT_TRUE(m_controller.isColouringWholeText());
    ASSERT_TRUE(mivtest::waitUntil([&] { return !m_controller.isColouringWholeText(); }));
    EXPECT_EQ(m_controller.documentRuns(), wholePass());
}

class SyntaxViewerTest : public localtest::LocalFolderTest
{
protected:
    void SetUp() override
    {
        LocalFolderTest::SetUp();
        MivSyntaxDefinitionSet::resetSharedForTesting();
    }
    void TearDown() override
    {
        // Documents go first, before the definitions are reset and the base class tears down its
        // folder. The definition file is removed by name, since it was written below the data
        // folder and has to be gone before another test loads definitions.
        MivDocumentController::sharedDocumentController().closeAllDocuments();
        MivSyntaxDefinitionSet::resetSharedForTesting();
        QFile::remove(definitionsFolder() + QStringLiteral("/Mine.plist"));
        LocalFolderTest::TearDown();
    }
    static QString definitionsFolder()
    {
        return qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/mivo/Syntax Definitions");
    }
};

TEST_F(SyntaxViewerTest, TheViewerColoursByTheDefinitionOfTheFilesSuffix)
{
    // The user's own definitions folder is the first the program loads.
    const QString folder = definitionsFolder();
    makeFolder(folder);
    write(folder + QStringLiteral("/Mine.plist"),
          syntaxtest::plistDocument(
              definition({"mine"}, {QVariantMap{{"Type", "OneLineComment"}, {"Name", "Comment"}, {"Start", "#"}}})));
    write(path(QStringLiteral("a.mine")), "x # note\ny\n");
    write(path(QStringLiteral("a.MINE")), "x # note\n");
    // Suffixes are matched by case: "a.MINE" finds no definition, yet its document still has a
    // controller, which reports no component. Position 2 is the "#". The definition gives no
    // colour, so the check goes by the component's name.
    for (const char* name : {"a.mine", "a.MINE"}) {
        plat::Error error;
        auto document =
            MivFileContentController::create(url(path(QString::fromUtf8(name))), QStringLiteral("text/plain"), &error);
        ASSERT_TRUE(document);
        document->makeWindowControllers();
        MivSyntaxColorController* controller = document->syntaxColorController();
        ASSERT_TRUE(mivtest::waitUntil([&] { return !controller->isColouringWholeText(); }));
        const bool coloured = std::strcmp(name, "a.mine") == 0;
        EXPECT_EQ(document->syntaxDefinition() != nullptr, coloured) << name;
        EXPECT_EQ(controller->componentNameAt(2), coloured ? QStringLiteral("Comment") : QString()) << name;
        EXPECT_FALSE(document->isDocumentEdited());
        // The controller is reached through the document, so all checks come before ownership
        // moves. TearDown closes what is added here.
        MivDocumentController::sharedDocumentController().addDocument(std::move(document));
    }
}

} // namespace
