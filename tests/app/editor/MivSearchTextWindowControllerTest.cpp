/*
 * Tests the find sheet and the find commands on small files held whole in a text view. A test
 * opens the sheet by action, key or doSearch, fills in its fields, confirms or cancels, and then
 * reads the selection as the result. The sheet's text and boxes are kept in the shared MivContext,
 * which is why the fixture resets it around each test. Opening, closing and the sheet's first
 * search are waited for, while the result of find next is read straight after the trigger.
 */
#include "app/editor/MivSearchTextWindowController.h"
#include "FileData/Local/LocalTestFolder.h"
#include "app/editor/MivDocumentController.h"
#include "app/editor/MivFileContentController.h"
#include "app/settings/MivContext.h"
#include "support/PresentedErrors.h"
#include "support/WaitUntil.h"

#include <QAction>
#include <QCheckBox>
#include <QLineEdit>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QTest>

#include <gtest/gtest.h>

namespace {

class FindInTextTest : public localtest::LocalFolderTest
{
protected:
    void SetUp() override
    {
        LocalFolderTest::SetUp();
        MivContext::resetForTesting();
    }
    // Documents go before the context is reset, so an open sheet cannot leave its values in the
    // fresh one.
    void TearDown() override
    {
        MivDocumentController::sharedDocumentController().closeAllDocuments();
        MivContext::resetForTesting();
        LocalFolderTest::TearDown();
    }
    // Shows the contents in a window and hands the document to the shared controller. The pointer
    // returned does not own it and ends with the document; it is null when creation failed.
    MivFileContentController* open(const QByteArray& contents)
    {
        write(path(QStringLiteral("text.txt")), contents);
        plat::Error error;
        auto document = MivFileContentController::create(url(path(QStringLiteral("text.txt"))),
                                                         QStringLiteral("text/plain"), &error);
        EXPECT_TRUE(document);
        if (!document)
            return nullptr;
        document->makeWindowControllers();
        document->showWindows();
        MivFileContentController* raw = document.get();
        MivDocumentController::sharedDocumentController().addDocument(std::move(document));
        return raw;
    }
    // Does not open a sheet itself: an action, a key or doSearch must have asked for one before.
    // It waits until the window is loaded and visible, because the fields are used right
    // afterwards.
    static MivSearchTextWindowController* openedSheet(MivFileContentController* document)
    {
        MivSearchTextWindowController* sheet = document->findController();
        EXPECT_TRUE(sheet);
        if (sheet) {
            EXPECT_TRUE(mivtest::waitUntil([&] { return sheet->isWindowLoaded() && sheet->window()->isVisible(); }));
        }
        return sheet;
    }
    static QString selected(MivFileContentController* document)
    {
        // Qt gives a line break inside selectedText as U+2029 and not as LF. The matches in these
        // tests stay within one line, so they compare directly.
        return document->textView()->textCursor().selectedText();
    }
    static qsizetype selectionStart(MivFileContentController* document)
    {
        return document->textView()->textCursor().selectionStart();
    }
};

// As a whole word, "cat" is at 4 in the first line and at 29 in the third, which starts at 17 and
// has 12 characters before it. "cats" at 12 and the middle of "concatenate" must be passed over.
TEST_F(FindInTextTest, TheSheetFindsAndFindNextGoesOnThenReportsNotFoundOnceAndStartsOver)
{
    MivFileContentController* document = open("one cat\ntwo cats\nconcatenate cat\n");
    ASSERT_TRUE(document);
    mivtest::PresentedErrors presented;

    document->findAction()->trigger();
    MivSearchTextWindowController* sheet = openedSheet(document);
    ASSERT_TRUE(sheet);
    sheet->textToFind()->setText(QStringLiteral("cat"));
    sheet->wholeWordsButton()->setChecked(true);
    sheet->okAction();
    ASSERT_TRUE(mivtest::waitUntil([&] { return !selected(document).isEmpty(); }));
    EXPECT_EQ(selectionStart(document), 4);

    document->findNextAction()->trigger();
    EXPECT_EQ(selectionStart(document), 29);
    EXPECT_EQ(presented.count(), 0);
    // No match is left after 29. The error comes once and the selection stays, yet the next search
    // begins at the top again and returns to 4.
    document->findNextAction()->trigger();
    ASSERT_EQ(presented.count(), 1);
    EXPECT_EQ(presented.errors().first().code(), -15);
    EXPECT_EQ(presented.errors().first().localizedDescription(), QStringLiteral("Text 'cat' not found"));
    EXPECT_EQ(selectionStart(document), 29) << "the selection stays";
    document->findNextAction()->trigger();
    EXPECT_EQ(selectionStart(document), 4);
    EXPECT_EQ(presented.count(), 1);
}

// With no sheet yet, find next must ask for the text. Once a sheet was cancelled, find next
// neither searches for the typed text nor opens another sheet nor reports an error.
TEST_F(FindInTextTest, FindNextBeforeAnySheetOpensOneAndAfterACancelledSheetDoesNothing)
{
    MivFileContentController* document = open("abc abc\n");
    ASSERT_TRUE(document);
    mivtest::PresentedErrors presented;
    document->findNextAction()->trigger();
    MivSearchTextWindowController* sheet = openedSheet(document);
    ASSERT_TRUE(sheet);
    sheet->textToFind()->setText(QStringLiteral("abc"));
    sheet->cancelAction();
    ASSERT_TRUE(mivtest::waitUntil([&] { return !sheet->window()->isVisible(); }));
    document->findNextAction()->trigger();
    EXPECT_TRUE(selected(document).isEmpty());
    EXPECT_EQ(presented.count(), 0);
    EXPECT_EQ(document->findController(), sheet) << "no second sheet";
}

TEST_F(FindInTextTest, TheTextAndTheBoxesComeBackWhenTheSheetOpensAgain)
{
    MivFileContentController* document = open("text\n");
    ASSERT_TRUE(document);
    document->doSearch();
    MivSearchTextWindowController* sheet = openedSheet(document);
    ASSERT_TRUE(sheet);
    // Empty because SetUp cleared the context, so the values found later must come from this test.
    EXPECT_TRUE(sheet->textToFind()->text().isEmpty());
    sheet->textToFind()->setText(QStringLiteral("x.y"));
    sheet->caseSensitiveButton()->setChecked(true);
    // Checked before the regular expression box, which disables it. The check mark must survive
    // being disabled, as the second sheet shows.
    sheet->wholeWordsButton()->setChecked(true);
    sheet->regexpButton()->setChecked(true);
    sheet->backwardsButton()->setChecked(true);
    EXPECT_FALSE(sheet->wholeWordsButton()->isEnabled()) << "word boundaries only around a literal text";
    sheet->cancelAction();
    ASSERT_TRUE(mivtest::waitUntil([&] { return !sheet->window()->isVisible(); }));

    // Cancelling stores the fields just as confirming would need them next time. The backwards box
    // is kept as a boolean, the regular expression box is read as the number 1.
    const QVariantMap stored = MivContext::context()->dict();
    EXPECT_EQ(stored.value(MivSearchTextWindowController::kTextKey).toString(), QStringLiteral("x.y"));
    EXPECT_EQ(stored.value(MivSearchTextWindowController::kBackwardsKey), QVariant(true));
    EXPECT_EQ(stored.value(MivSearchTextWindowController::kRegexpKey).toLongLong(), 1);

    document->doSearch();
    MivSearchTextWindowController* again = openedSheet(document);
    ASSERT_TRUE(again);
    // The old pointer is compared but not followed. A different controller proves that the values
    // were read back from the context and not left over in the same fields.
    ASSERT_NE(again, sheet);
    EXPECT_EQ(again->textToFind()->text(), QStringLiteral("x.y"));
    EXPECT_TRUE(again->caseSensitiveButton()->isChecked());
    EXPECT_TRUE(again->wholeWordsButton()->isChecked());
    EXPECT_FALSE(again->wholeWordsButton()->isEnabled());
    EXPECT_TRUE(again->regexpButton()->isChecked());
    EXPECT_TRUE(again->backwardsButton()->isChecked());
    EXPECT_TRUE(again->backward());
    again->cancelAction();
}

// The keys of find in text, in the viewer and in the editor: Alt+F opens
// the sheet (before the File menu's mnemonic), F3, F5 and Ctrl+G find the
// next match, a regular expression's "^" is any line start, and Escape
// closes the window.
TEST_F(FindInTextTest, TheFindKeysWorkInBothModes)
{
    // Each round ends with Escape closing the document, so the second starts without one. The
    // context is not reset between rounds, and the sheet comes back with the first round's values.
    for (const bool editable : {false, true}) {
        SCOPED_TRACE(editable ? "edit" : "view");
        // Each line takes 8 characters with its LF, so the three "row 015" lines start at 8, 24
        // and 32.
        MivFileContentController* document = open("row 001\nrow 015\nrow 150\nrow 015\nrow 015\n");
        ASSERT_TRUE(document);
        document->setViewEditable(editable);
        // Shortcuts are delivered to the active window, so keys sent before this could be lost.
        ASSERT_TRUE(QTest::qWaitForWindowActive(document->window()));
        document->textView()->setFocus();
        // Made anew in each round, so the count below starts from zero.
        mivtest::PresentedErrors presented;

        QTest::keyClick(document->textView(), Qt::Key_F, Qt::AltModifier);
        MivSearchTextWindowController* sheet = openedSheet(document);
        ASSERT_TRUE(sheet);
        sheet->textToFind()->setText(QStringLiteral("^row 015"));
        sheet->regexpButton()->setChecked(true);
        // Set outright, as are the text and the expression box, so the round does not depend on
        // what the sheet restored.
        sheet->backwardsButton()->setChecked(false);
        sheet->okAction();
        ASSERT_TRUE(mivtest::waitUntil([&] { return !selected(document).isEmpty(); }));
        EXPECT_EQ(selectionStart(document), 8);
        // The next keys are meant for the text view, so the sheet has to be gone first.
        ASSERT_TRUE(mivtest::waitUntil([&] { return !sheet->window()->isVisible(); }));

        QTest::keyClick(document->textView(), Qt::Key_F3);
        EXPECT_EQ(selectionStart(document), 24);
        QTest::keyClick(document->textView(), Qt::Key_F5);
        EXPECT_EQ(selectionStart(document), 32);
        // After the last match: not found once, then from the start.
        QTest::keyClick(document->textView(), Qt::Key_G, Qt::ControlModifier);
        // F5 stopped at 32, the last match, so the first Ctrl+G reports not found and the second
        // goes back to 8.
        EXPECT_EQ(presented.count(), 1);
        QTest::keyClick(document->textView(), Qt::Key_G, Qt::ControlModifier);
        EXPECT_EQ(selectionStart(document), 8);
        EXPECT_EQ(selected(document), QStringLiteral("row 015"));
        // In the editing round the view accepts typing, so this also shows that none of the find
        // keys changed the text.
        EXPECT_EQ(document->text(), QStringLiteral("row 001\nrow 015\nrow 150\nrow 015\nrow 015\n"));

        QTest::keyClick(document->textView(), Qt::Key_Escape);
        // Closing may finish only after events are handled. The document pointer is not used again
        // once Escape was sent.
        EXPECT_TRUE(
            mivtest::waitUntil([] { return MivDocumentController::sharedDocumentController().documents().isEmpty(); }));
    }
}

} // namespace
