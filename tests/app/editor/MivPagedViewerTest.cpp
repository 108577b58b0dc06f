/*
 * Drives the viewer for large files through real windows, keys and the find sheet. The fixture
 * lowers the size limit to zero, so a file opened for viewing is paged while one opened for
 * editing is still loaded whole. Indexing, loading and searching go on while events are handled,
 * so the tests wait for a state before reading results. Rows and columns of a position count from
 * 0, while the window's line and column fields count from 1.
 */
#include "FileData/Local/LocalTestFolder.h"
#include "app/editor/MivDocumentController.h"
#include "app/editor/MivFileContentController.h"
#include "app/editor/MivFileContentWindow.h"
#include "app/editor/MivPagedText.h"
#include "app/editor/MivPagedTextView.h"
#include "app/editor/MivSearchTextWindowController.h"
#include "app/editor/MivTextView.h"
#include "app/settings/MivContext.h"
#include "platform/TextEncoding.h"
#include "support/PresentedErrors.h"
#include "support/WaitUntil.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QLineEdit>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

namespace {

class PagedViewerTest : public localtest::LocalFolderTest
{
protected:
    // The limit and the row options are static and outlive a test, so they must be set before a
    // document is created and put back in TearDown.
    void SetUp() override
    {
        LocalFolderTest::SetUp();
        MivContext::resetForTesting();
        // Every file is large here, and its pages small.
        MivFileContentController::setPagedViewBytes(0);
        // Rows of 64 bytes hold any line of logText whole, so there entry n is row n - 1.
        MivFileContentController::setPagedTextOptions({64, 2, 64});
    }
    void TearDown() override
    {
        // Documents are closed first, while the settings and the context they were opened with are
        // still in place.
        MivDocumentController::sharedDocumentController().closeAllDocuments();
        MivFileContentController::setPagedViewBytes(MivFileContentController::kPagedViewBytesDefault);
        MivFileContentController::setPagedTextOptions({});
        MivContext::resetForTesting();
        LocalFolderTest::TearDown();
    }
    // Writes big.log and shows it in a window of fixed size. The shared document controller takes
    // ownership, so the returned pointer is good only until the document is closed. It is null
    // when creation failed.
    MivFileContentController* open(const QByteArray& contents, MivFileContentController::Purpose purpose)
    {
        write(path(QStringLiteral("big.log")), contents);
        plat::Error error;
        auto document = MivFileContentController::create(url(path(QStringLiteral("big.log"))),
                                                         QStringLiteral("text/plain"), &error, purpose);
        EXPECT_TRUE(document) << error.localizedDescription().toStdString();
        if (!document)
            return nullptr;
        document->setViewEditable(purpose == MivFileContentController::Purpose::Editing);
        // Turned on for viewing too, so that a disabled Save As in a test comes from the paging
        // and not from this setting.
        document->setSaveAsEnabled(true);
        document->showWindows();
        document->window()->resize(600, 300);
        // Taken before the move below, which empties the unique pointer.
        MivFileContentController* raw = document.get();
        MivDocumentController::sharedDocumentController().addDocument(std::move(document));
        // A paged text has its final row count only after indexing, and the tests ask for rows
        // near its end.
        if (raw->isPaged()) {
            EXPECT_TRUE(mivtest::waitUntil([&] { return raw->pagedText()->isIndexed(); }));
        }
        return raw;
    }
    // 500 lines ended by CR LF and a last one without an end make 501 rows. Entries 100, 200, 300,
    // 400 and 500 carry the marker, whose é takes two bytes in UTF-8 and so shows which encoding
    // was used.
    static QByteArray logText()
    {
        QByteArray bytes;
        for (int i = 1; i <= 500; ++i)
            bytes += "entry " + QByteArray::number(i) + (i % 100 == 0 ? " caf\xC3\xA9 marker\r\n" : " ok\r\n");
        return bytes + "last line";
    }
    static QStringList screenTexts(MivPagedTextView* view)
    {
        QStringList texts;
        for (const MivPagedText::Row& row : view->screenRows())
            texts << row.text;
        return texts;
    }
};

TEST_F(PagedViewerTest, ALargeFileForViewingIsReadOnDemandReadOnlyAndScrollsToItsEnd)
{
    MivFileContentController* document = open(logText(), MivFileContentController::Purpose::Viewing);
    ASSERT_TRUE(document);
    ASSERT_TRUE(document->isPaged());
    MivPagedTextView* view = document->pagedView();
    ASSERT_TRUE(view);
    EXPECT_TRUE(view->isVisibleTo(document->window()));
    EXPECT_FALSE(document->textView()->isVisibleTo(document->window()));
    // Nothing of it is held, and nothing can be written back.
    EXPECT_TRUE(document->data().isEmpty());
    EXPECT_FALSE(document->viewEditable());
    EXPECT_FALSE(document->saveAction()->isEnabled());
    EXPECT_FALSE(document->saveAsAction()->isEnabled());
    EXPECT_FALSE(document->wrapAction()->isEnabled());
    EXPECT_EQ(document->textEncoding(), plat::TextEncoding::kUTF8);

    // value(0) gives an empty string when no row is on the screen, so the check fails instead of
    // reading outside the list.
    EXPECT_EQ(screenTexts(view).value(0), QStringLiteral("entry 1 ok"));
    // Pressed while the file may still be indexed: the view follows the
    // end until the index is whole.
    QTest::keyClick(view, Qt::Key_End, Qt::ControlModifier);
    EXPECT_TRUE(mivtest::waitUntil([&] {
        const QStringList rows = screenTexts(view);
        return document->pagedText()->isIndexed() && !rows.isEmpty() && rows.last() == QStringLiteral("last line") &&
               document->window()->lineField()->text() == QStringLiteral("501");
    })) << screenTexts(view).join(QLatin1Char('|')).toStdString() << "; top row " << view->topRow() << ", cursor row "
        << view->cursor().row << ", rows " << document->pagedText()->rowCount() << ", scroll range "
        << view->verticalScrollBar()->maximum() << ", line " << document->window()->lineField()->text().toStdString()
        << ", modal " << (QApplication::activeModalWidget() ? "up" : "none") << ", popup "
        << (QApplication::activePopupWidget() ? "up" : "none");
    // "last line" has 9 characters; a cursor behind the ninth stands in column 10.
    EXPECT_EQ(document->window()->columnField()->text(), QStringLiteral("10"));
    QTest::keyClick(view, Qt::Key_Home, Qt::ControlModifier);
    EXPECT_EQ(view->topRow(), 0);
    EXPECT_EQ(document->window()->lineField()->text(), QStringLiteral("1"));
}

// The scroll bar learns the index's growth at the turns of the view's
// timer; a Ctrl+End pressed after the index became whole but before the
// next turn still scrolls to the last row, not to the end the bar knew.
TEST_F(PagedViewerTest, CtrlEndRightAfterTheIndexBecameWholeScrollsToTheLastRow)
{
    write(path(QStringLiteral("big.log")), logText());
    plat::Error error;
    // Opened with the last argument false, so no rows are indexed until indexAll is called below,
    // at a moment the test chooses.
    const auto text = MivPagedText::open(path(QStringLiteral("big.log")), plat::TextEncoding::kUTF8, {64, 2, 64},
                                         &error, false);
    ASSERT_TRUE(text) << error.localizedDescription().toStdString();
    MivPagedTextView view;
    view.resize(600, 300);
    view.setText(text);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    // The case depends on the bar still being behind; had it already learned the rows, Ctrl+End
    // would work without the behaviour tested here.
    ASSERT_EQ(view.verticalScrollBar()->maximum(), 0) << "the bar knows no rows yet";
    // No event is handled from here on, so the timer cannot turn.
    text->indexAll();
    ASSERT_TRUE(text->isIndexed());
    QTest::keyClick(&view, Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(view.cursor().row, 500);
    // The last row must be the bottom one on the screen. With 20 visible rows the top would be
    // 481, showing rows 481 to 500.
    EXPECT_EQ(view.topRow(), 501 - view.visibleRows());
}

TEST_F(PagedViewerTest, ASelectionCopiesAsTheLinesItCoversAndColumnsCountAcrossALongLinesPieces)
{
    // Replaces the fixture's 64 bytes and has to come before open, which reads the file with these
    // options.
    MivFileContentController::setPagedTextOptions({16, 2, 64});
    MivFileContentController* document =
        open("short\n" + QByteArray(40, 'x') + "END\nnext line\n", MivFileContentController::Purpose::Viewing);
    ASSERT_TRUE(document && document->isPaged());
    MivPagedTextView* view = document->pagedView();
    // Rows of 16 bytes: the long line is rows 1 to 3, "END" in row 3.
    ASSERT_EQ(document->pagedText()->row(3).text, QStringLiteral("xxxxxxxxEND"));
    // Runs from "ort" in row 0 to "next" in row 4. The line field follows the second position: row
    // 4 is the third line, since rows 1 to 3 are pieces of the second. The copy must likewise have
    // no breaks between those pieces.
    view->setSelection({0, 2}, {4, 4});
    EXPECT_EQ(document->window()->lineField()->text(), QStringLiteral("3"));
    QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(),
              QStringLiteral("ort\n") + QString(40, QLatin1Char('x')) + QStringLiteral("END\nnext"));
    // An empty selection just places the cursor. Before it in the line are 16 + 16 + 9 = 41
    // characters, which makes column 42.
    view->setSelection({3, 9}, {3, 9});
    EXPECT_EQ(document->window()->lineField()->text(), QStringLiteral("2"));
    EXPECT_EQ(document->window()->columnField()->text(), QStringLiteral("42"));
}

TEST_F(PagedViewerTest, FindRunsThroughTheFileForwardsAndBackwardsAndReportsNotFoundOnce)
{
    MivFileContentController* document = open(logText(), MivFileContentController::Purpose::Viewing);
    ASSERT_TRUE(document && document->isPaged());
    MivPagedTextView* view = document->pagedView();
    mivtest::PresentedErrors presented;

    document->findAction()->trigger();
    MivSearchTextWindowController* sheet = document->findController();
    ASSERT_TRUE(sheet);
    ASSERT_TRUE(mivtest::waitUntil([&] { return sheet->isWindowLoaded() && sheet->window()->isVisible(); }));
    sheet->textToFind()->setText(QStringLiteral("caf\u00e9 marker"));
    sheet->okAction();
    // Nothing was selected before, so a selection means the search has ended. Later steps already
    // have one and wait for isSearching instead.
    ASSERT_TRUE(mivtest::waitUntil([&] { return view->hasSelection(); }));
    // Entry 100 is row 99, and "entry 100 " takes columns 0 to 9, so the match starts at column
    // 10.
    EXPECT_EQ(view->anchor(), (MivPagedText::Position{99, 10}));
    EXPECT_EQ(document->window()->lineField()->text(), QStringLiteral("100"));
    for (int expected = 200; expected <= 500; expected += 100) {
        document->findNextAction()->trigger();
        ASSERT_TRUE(mivtest::waitUntil([&] { return !sheet->isSearching(); }));
        EXPECT_EQ(view->anchor().row, expected - 1);
    }
    // After the last: not found once, then from the start again.
    document->findNextAction()->trigger();
    ASSERT_TRUE(mivtest::waitUntil([&] { return !sheet->isSearching(); }));
    // The failed search is reported a single time; the next one starts again at the top and finds
    // row 99 without a further error.
    ASSERT_EQ(presented.errors().size(), 1);
    EXPECT_EQ(presented.errors().value(0).code(), -15);
    document->findNextAction()->trigger();
    ASSERT_TRUE(mivtest::waitUntil([&] { return !sheet->isSearching(); }));
    EXPECT_EQ(view->anchor().row, 99);

    // Backwards from the start of the file: the last match first.
    document->findAction()->trigger();
    // Fetched again because opening the sheet anew may give another controller.
    sheet = document->findController();
    ASSERT_TRUE(mivtest::waitUntil([&] { return sheet->isWindowLoaded() && sheet->window()->isVisible(); }));
    sheet->textToFind()->setText(QStringLiteral("^entry 4\\d\\d"));
    sheet->regexpButton()->setChecked(true);
    sheet->backwardsButton()->setChecked(true);
    sheet->okAction();
    // The old selection is still there, so hasSelection would be true too early; the sheet's own
    // match tells that this search has succeeded.
    ASSERT_TRUE(mivtest::waitUntil([&] { return !sheet->isSearching() && sheet->pagedMatch().found(); }));
    // Entry 500 does not fit the expression, so the last match is entry 499 in row 498, and the
    // next one backwards is entry 498 in row 497.
    EXPECT_EQ(view->anchor(), (MivPagedText::Position{498, 0}));
    document->findNextAction()->trigger();
    ASSERT_TRUE(mivtest::waitUntil([&] { return !sheet->isSearching(); }));
    EXPECT_EQ(view->anchor(), (MivPagedText::Position{497, 0}));
}

TEST_F(PagedViewerTest, AnotherEncodingReadsTheSameBytesAgainAndEditingLoadsTheWholeAsBefore)
{
    MivFileContentController* document = open(logText(), MivFileContentController::Purpose::Viewing);
    ASSERT_TRUE(document && document->isPaged());
    // The two bytes of é, C3 and A9, are one character in UTF-8 but two in ISO Latin 1. The index
    // must be waited for again before row 99 is read, and the change must not mark the document as
    // edited.
    document->setTextEncoding(plat::TextEncoding::kISOLatin1);
    EXPECT_EQ(document->textEncoding(), plat::TextEncoding::kISOLatin1);
    ASSERT_TRUE(mivtest::waitUntil([&] { return document->pagedText()->isIndexed(); }));
    EXPECT_EQ(document->pagedText()->row(99).text, QStringLiteral("entry 100 caf\u00c3\u00a9 marker"));
    EXPECT_FALSE(document->isDocumentEdited());
    // Closes the viewer before open writes big.log again; the document pointer must not be used
    // after this.
    MivDocumentController::sharedDocumentController().closeAllDocuments();

    MivFileContentController* editor = open(logText(), MivFileContentController::Purpose::Editing);
    ASSERT_TRUE(editor);
    // Even with the limit at zero, editing needs the whole text in memory. It arrives by degrees,
    // so text() is read only after loading has ended.
    EXPECT_FALSE(editor->isPaged());
    ASSERT_TRUE(mivtest::waitUntil([&] { return !editor->isLoading(); }));
    EXPECT_TRUE(editor->viewEditable());
    EXPECT_TRUE(editor->text().endsWith(QStringLiteral("last line")));
}

} // namespace
