/*
 * Checks text documents from opening to closing against real files in a test folder. Most tests
 * open a file through opened(), act on its view or its actions, and compare the bytes on disk or
 * the document's state with what is expected. Small files can be examined at once, while large
 * ones load as events run, so those tests wait until isLoading() is false. Open documents are held
 * by a shared controller, and the save path chooser and the preferences are shared too, so tests
 * must put them back for the next one.
 */
#include "app/editor/MivFileContentController.h"
#include "FileData/Local/LocalTestFolder.h"
#include "FileData/MivErrorPresenter.h"
#include "app/controls/MivSegmentedButtons.h"
#include "app/editor/MivDocumentController.h"
#include "app/editor/MivFileContentWindow.h"
#include "app/editor/MivTextView.h"
#include "app/editor/OpenedTextDocument.h"
#include "app/preferences/MivPrefEditorViewController.h"
#include "app/settings/MivContext.h"
#include "app/settings/MivPreferences.h"
#include "platform/ExtendedAttributes.h"
#include "platform/Path.h"
#include "support/WaitUntil.h"
#include "support/widgets/PresetAlertResponder.h"

#include <QAction>
#include <QFile>
#include <QFontMetricsF>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QSpinBox>
#include <QTest>
#include <QTextBlock>
#include <QToolButton>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Supplies the test folder through its base class, and helpers that read a file's state from disk
// and not through the document being tested.
class FileContentTest : public localtest::LocalFolderTest
{
protected:
    // Documents are closed while their folder is still there; the base class has its turn last.
    // The chooser is static, so one left in place would answer the next test's Save As with an old
    // path.
    void TearDown() override
    {
        MivDocumentController::sharedDocumentController().closeAllDocuments();
        MivFileContentController::setSavePathChooser({});
        LocalFolderTest::TearDown();
    }
    static QByteArray read(const QString& at)
    {
        QFile f(at);
        // The marker tells a file that cannot be opened from an empty one, which would otherwise
        // both read as no bytes.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    static mode_t modeOf(const QString& at)
    {
        // Zeroed first, so a failing stat() yields mode 0 and not a chance value.
        struct stat info
        {};
        ::stat(plat::Path::toNative(at).constData(), &info);
        // The mask drops the file type bits and keeps the permissions with the set-user, set-group
        // and sticky bits.
        return info.st_mode & 07777;
    }
    // Can return null, so the tests check the result before they use it. Editing and saving under
    // another name are separate permissions: a viewer may have the second without the first.
    MivFileContentController* opened(const QString& at, bool editable, bool saveAs)
    {
        return mivtest::openTextDocument(url(at), {.editable = editable, .saveAs = saveAs});
    }
};

// Covers a path with nothing there and a path that exists but is no file. Either must give a null
// document and also fill in the error.
TEST_F(FileContentTest, FilesThatCannotBeReadGiveTheirErrorAndNoDocument)
{
    makeFolder(path(QStringLiteral("folder")));
    for (const QString& at : {path(QStringLiteral("missing.txt")), path(QStringLiteral("folder"))}) {
        SCOPED_TRACE(at.toStdString());
        plat::Error error;
        EXPECT_EQ(MivFileContentController::create(url(at), QString(), &error), nullptr);
        EXPECT_TRUE(bool(error));
    }
}

// Follows one document through a save, a second save without changes, a Save As and a replacement
// of its whole text. After Save As the document belongs to the copy: the last save changes
// copy.txt.
TEST_F(FileContentTest, SavingReplacesTheFileKeepingItsModeAndSaveAsMovesTheDocument)
{
    const QString at = path(QStringLiteral("notes.txt"));
    write(at, "line one\n");
    // Set explicitly, so that the mode after saving can be compared with a known one whatever the
    // umask gave the new file.
    ASSERT_EQ(::chmod(plat::Path::toNative(at).constData(), 0640), 0);
    MivFileContentController* document = opened(at, true, true);
    ASSERT_NE(document, nullptr);
    EXPECT_EQ(document->text(), QStringLiteral("line one\n"));
    // insertPlainText() inserts at the cursor, so it has to be moved behind the first line before
    // the second is added.
    document->textView()->moveCursor(QTextCursor::End);
    document->textView()->insertPlainText(QStringLiteral("line two ü\n"));
    EXPECT_TRUE(document->isDocumentEdited());
    plat::Error error;
    ASSERT_TRUE(document->save(&error)) << error.localizedDescription().toStdString();
    // The ü typed as one character is written as the two UTF-8 bytes C3 BC.
    EXPECT_EQ(read(at), QByteArray("line one\nline two \xc3\xbc\n"));
    EXPECT_EQ(modeOf(at), mode_t(0640));
    EXPECT_FALSE(document->isDocumentEdited());
    // Saved again unchanged, the file keeps what the last save wrote.
    ASSERT_TRUE(document->save(&error)) << error.localizedDescription().toStdString();
    EXPECT_EQ(read(at), QByteArray("line one\nline two \xc3\xbc\n"));

    const QString other = path(QStringLiteral("copy.txt"));
    // Stands in for the dialog: Save As takes the path from this function, so the test runs
    // without a user. The path is captured by value, since the function is kept beyond this
    // statement.
    MivFileContentController::setSavePathChooser([other](QWidget*, const QString&) { return other; });
    document->textView()->insertPlainText(QStringLiteral("three"));
    document->saveAsAction()->trigger();
    EXPECT_EQ(read(other), QByteArray("line one\nline two \xc3\xbc\nthree"));
    EXPECT_EQ(document->fileURL(), url(other));
    // The first file must not receive "three"; that text went to the copy alone.
    EXPECT_EQ(read(at), QByteArray("line one\nline two \xc3\xbc\n"));

    // A text replaced whole (which clears the view's modified flag) is
    // saved as it now is.
    document->textView()->setPlainText(QStringLiteral("replaced\n"));
    ASSERT_TRUE(document->save(&error)) << error.localizedDescription().toStdString();
    EXPECT_EQ(read(other), QByteArray("replaced\n"));
}

// Goes through three files: one opened for viewing, one in Latin-1 that can be written back, and
// one whose encoding would not give the same bytes again. The first and last must refuse both
// save() and saveTo().
TEST_F(FileContentTest, ViewsAndTextsThatWouldNotWriteBackAreNeverWritten)
{
    const QString viewed = path(QStringLiteral("viewed.txt"));
    write(viewed, "read me");
    MivFileContentController* view = opened(viewed, false, false);
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(view->textView()->isReadOnly());
    EXPECT_FALSE(view->saveAction()->isEnabled());
    EXPECT_FALSE(view->saveAsAction()->isEnabled());
    plat::Error error;
    EXPECT_FALSE(view->save(&error));
    EXPECT_FALSE(view->saveTo(path(QStringLiteral("elsewhere.txt")), &error));
    // A refused save must not leave an empty file behind either.
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("elsewhere.txt"))));

    // Latin-1 bytes are read and written as Latin-1.
    const QString latin = path(QStringLiteral("latin.txt"));
    write(latin, "caf\xe9 na\xefve");
    MivFileContentController* document = opened(latin, true, true);
    ASSERT_NE(document, nullptr);
    EXPECT_TRUE(document->textRoundTrips());
    EXPECT_EQ(document->text(), QStringLiteral("café naïve"));
    document->textView()->moveCursor(QTextCursor::End);
    document->textView()->insertPlainText(QStringLiteral(" ü"));
    ASSERT_TRUE(document->save(&error));
    // The new ü is written as the single byte FC, so the encoding found on reading is also used
    // for what was typed later.
    EXPECT_EQ(read(latin), QByteArray("caf\xe9 na\xefve \xfc"));

    // "UTF-16" reads a big-endian mark and would write the machine's
    // little-endian order: such a text stays read-only.
    const QString marked = path(QStringLiteral("marked.txt"));
    // The length is given because the text holds zero bytes; without it the array would end after
    // FE FF. The six bytes are the mark, then 00 68 for h and 00 69 for i.
    const QByteArray bytes("\xFE\xFF\0h\0i", 6);
    write(marked, bytes);
    // The attribute names the encoding the file is to be read with. Where the file system cannot
    // store it, the rest of the test has no basis and is skipped; the checks above have run by
    // then.
    if (plat::ExtendedAttributes::set(marked, "user.charset", QByteArray("UTF-16"),
                                      plat::ExtendedAttributes::Links::Follow)
        != 0) {
        GTEST_SKIP() << "this file system keeps no user attributes";
    }
    MivFileContentController* utf16 = opened(marked, true, true);
    ASSERT_NE(utf16, nullptr);
    EXPECT_EQ(utf16->text(), QStringLiteral("hi"));
    EXPECT_FALSE(utf16->textRoundTrips());
    EXPECT_FALSE(utf16->viewEditable());
    EXPECT_TRUE(utf16->textView()->isReadOnly());
    EXPECT_FALSE(utf16->save(&error));
    EXPECT_FALSE(utf16->saveTo(path(QStringLiteral("marked-copy.txt")), &error));
    // Compared byte for byte, so a rewrite in the other byte order would show even though the text
    // read the same.
    EXPECT_EQ(read(marked), bytes);
}

// Closing the window has to take the document off the shared controller's list as well; a window
// merely hidden would leave it there.
TEST_F(FileContentTest, ClosingTheWindowEndsTheDocument)
{
    write(path(QStringLiteral("a.txt")), "a");
    MivFileContentController* document = opened(path(QStringLiteral("a.txt")), true, true);
    ASSERT_NE(document, nullptr);
    document->showWindows();
    ASSERT_EQ(MivDocumentController::sharedDocumentController().documents().size(), 1);
    // The document may be removed only as events are handled, so the empty list is waited for and
    // not expected at once.
    document->window()->close();
    EXPECT_TRUE(
        mivtest::waitUntil([] { return MivDocumentController::sharedDocumentController().documents().isEmpty(); }));
}

// The viewer closes with Escape, F10 and Ctrl+W; an editor keeps F10 for
// the text, and Escape closes it too, asking first when the text was
// edited. F3 finds, never closes.
TEST_F(FileContentTest, TheViewerClosesWithEscapeAndF10)
{
    write(path(QStringLiteral("read.txt")), "text");
    for (const Qt::Key key : {Qt::Key_Escape, Qt::Key_F10}) {
        SCOPED_TRACE(QKeySequence(key).toString().toStdString());
        MivFileContentController* viewer = opened(path(QStringLiteral("read.txt")), false, false);
        ASSERT_NE(viewer, nullptr);
        viewer->showWindows();
        // Keyboard shortcuts depend on the active window, so the key is sent only once the window
        // has become active.
        ASSERT_TRUE(QTest::qWaitForWindowActive(viewer->window()));
        viewer->textView()->setFocus();
        QTest::keyClick(viewer->textView(), key);
        EXPECT_TRUE(
            mivtest::waitUntil([] { return MivDocumentController::sharedDocumentController().documents().isEmpty(); }));
    }

    for (const bool editable : {false, true}) {
        MivFileContentController* document = opened(path(QStringLiteral("read.txt")), editable, false);
        ASSERT_NE(document, nullptr);
        document->showWindows();
        ASSERT_TRUE(QTest::qWaitForWindowActive(document->window()));
        document->textView()->setFocus();
        QTest::keyClick(document->textView(), Qt::Key_F3);
        // F10 is pressed in the editor alone, since it would close the viewer and leave nothing to
        // examine.
        if (editable)
            QTest::keyClick(document->textView(), Qt::Key_F10);
        // Lets a close that was merely queued take place now, so that the check below would notice
        // it.
        QCoreApplication::processEvents();
        ASSERT_EQ(MivDocumentController::sharedDocumentController().documents().size(), 1);
        EXPECT_TRUE(document->window()->isVisible());
        // F3 before any find opens the find sheet, as find-next does.
        EXPECT_NE(document->findController(), nullptr);
        MivDocumentController::sharedDocumentController().closeAllDocuments();
    }

    // Ctrl+W is tried on a text that was not changed, so it closes with no question to answer.
    MivFileContentController* editor = opened(path(QStringLiteral("read.txt")), true, false);
    ASSERT_NE(editor, nullptr);
    editor->showWindows();
    ASSERT_TRUE(QTest::qWaitForWindowActive(editor->window()));
    editor->textView()->setFocus();
    QTest::keyClick(editor->textView(), Qt::Key_W, Qt::ControlModifier);
    EXPECT_TRUE(
        mivtest::waitUntil([] { return MivDocumentController::sharedDocumentController().documents().isEmpty(); }));
}

// Closing an edited text asks Save, Don't Save or Cancel. Escape cancels:
// the window stays with the text as typed, the focus back in it; Don't Save
// closes and keeps the file; Save writes and closes. An unedited text
// closes unasked.
TEST_F(FileContentTest, ClosingAnEditedTextAsksSaveDontSaveOrCancel)
{
    const QString at = path(QStringLiteral("read.txt"));
    write(at, "text");
    // Answers are laid in before the key that brings up the question. unused() tells how many are
    // still waiting, and seen() keeps growing through the test, which is why its size goes from 1
    // to 3.
    mivtest::PresetAlertResponder alerts;
    // Uses EXPECT_NE and an early return because the ASSERT macros return nothing and cannot stand
    // in a function that returns a value. The caller has to check for null itself.
    const auto openEdited = [&] {
        MivFileContentController* edited = opened(at, true, false);
        EXPECT_NE(edited, nullptr);
        if (!edited)
            return edited;
        edited->showWindows();
        EXPECT_TRUE(QTest::qWaitForWindowActive(edited->window()));
        edited->textView()->setFocus();
        // The cursor of a freshly opened text is at its start, so the keys turn "text" into "more
        // text".
        QTest::keyClicks(edited->textView(), QStringLiteral("more "));
        return edited;
    };
    const auto documents = [] { return MivDocumentController::sharedDocumentController().documents().size(); };

    MivFileContentController* edited = openEdited();
    ASSERT_NE(edited, nullptr);
    alerts.reject();
    QTest::keyClick(edited->textView(), Qt::Key_Escape);
    // First waits until the question has taken its answer, then runs the remaining events, so that
    // a window closing in spite of Cancel would be gone before the checks.
    ASSERT_TRUE(mivtest::waitUntil([&] { return alerts.unused() == 0; }));
    QCoreApplication::processEvents();
    ASSERT_EQ(alerts.seen().size(), 1u);
    EXPECT_EQ(alerts.seen().front().buttons,
              (QStringList{QStringLiteral("Save"), QStringLiteral("Cancel"), QStringLiteral("Don't Save")}));
    EXPECT_TRUE(
        alerts.seen().front().texts.contains(QStringLiteral("Do you want to save the changes made to the document?")));
    ASSERT_EQ(documents(), 1);
    EXPECT_TRUE(edited->window()->isVisible());
    EXPECT_EQ(edited->text(), QStringLiteral("more text"));
    EXPECT_TRUE(edited->isDocumentEdited());
    // Focus comes back to the text after the question has closed, which can take some turns of the
    // event loop.
    EXPECT_TRUE(mivtest::waitUntil([&] { return edited->textView()->hasFocus(); }));
    EXPECT_EQ(read(at), QByteArray("text"));

    // The text is still edited after the Cancel, so the same document asks again here.
    alerts.pressButtonTitled(QStringLiteral("Don't Save"));
    QTest::keyClick(edited->textView(), Qt::Key_Escape);
    EXPECT_TRUE(mivtest::waitUntil([&] { return documents() == 0; }));
    EXPECT_EQ(read(at), QByteArray("text"));

    // Don't Save left the file as it was, so the text opened here is again "text" before the
    // typing.
    edited = openEdited();
    ASSERT_NE(edited, nullptr);
    alerts.pressButtonTitled(QStringLiteral("Save"));
    QTest::keyClick(edited->textView(), Qt::Key_Escape);
    EXPECT_TRUE(mivtest::waitUntil([&] { return documents() == 0; }));
    EXPECT_EQ(read(at), QByteArray("more text"));
    EXPECT_EQ(alerts.unused(), 0);
    EXPECT_EQ(alerts.seen().size(), 3u);

    // No answer is laid in for this close; the count of questions staying at 3 shows that none was
    // asked.
    MivFileContentController* unedited = opened(at, true, false);
    ASSERT_NE(unedited, nullptr);
    unedited->showWindows();
    unedited->window()->close();
    EXPECT_TRUE(mivtest::waitUntil([&] { return documents() == 0; }));
    EXPECT_EQ(alerts.seen().size(), 3u);
}

// Revert to Saved, in the File menu, is off while the text is as saved; it
// asks, then reads the file again.
TEST_F(FileContentTest, RevertToSavedIsOffUntilTheTextChangesAndReadsTheFileAgain)
{
    const QString at = path(QStringLiteral("notes.txt"));
    write(at, "saved\n");
    MivFileContentController* document = opened(at, true, false);
    ASSERT_NE(document, nullptr);
    QAction* revert = document->revertAction();
    ASSERT_NE(revert, nullptr);
    // Relies on the File menu being the first in the menu bar.
    QMenu* file = document->window()->menuBar()->actions().first()->menu();
    ASSERT_NE(file, nullptr);
    EXPECT_TRUE(file->actions().contains(revert));
    EXPECT_FALSE(revert->isEnabled());

    document->textView()->moveCursor(QTextCursor::End);
    document->textView()->insertPlainText(QStringLiteral("typed"));
    EXPECT_TRUE(revert->isEnabled());

    mivtest::PresetAlertResponder alerts;
    // The answer has to be there before trigger(), since the text is checked as soon as that
    // returns.
    alerts.pressButtonTitled(QStringLiteral("Cancel"));
    revert->trigger();
    // Cancel keeps the typed text and leaves the action on, so the second try below starts from
    // the same state.
    EXPECT_EQ(document->text(), QStringLiteral("saved\ntyped"));
    EXPECT_TRUE(revert->isEnabled());

    alerts.pressButtonTitled(QStringLiteral("Revert"));
    revert->trigger();
    EXPECT_EQ(document->text(), QStringLiteral("saved\n"));
    // Reverting must clear the edited state too, or the document would ask on closing about a text
    // equal to its file.
    EXPECT_FALSE(document->isDocumentEdited());
    EXPECT_FALSE(revert->isEnabled());
    EXPECT_EQ(alerts.unused(), 0);

    // A viewer has nothing to revert.
    MivFileContentController* viewer = opened(at, false, false);
    ASSERT_NE(viewer, nullptr);
    EXPECT_FALSE(viewer->revertAction()->isEnabled());
}

// Ctrl+Home and Ctrl+End go to the start and end of a read-only text as of
// an editable one.
TEST_F(FileContentTest, CtrlHomeAndCtrlEndMoveThroughAReadOnlyText)
{
    // 400 lines are meant to be more than the window shows; the check of the scroll bar's maximum
    // confirms it, as otherwise start and end would look the same.
    QByteArray lines;
    for (int line = 0; line < 400; ++line)
        lines += "line " + QByteArray::number(line) + '\n';
    write(path(QStringLiteral("long.txt")), lines);
    for (const bool editable : {false, true}) {
        SCOPED_TRACE(editable ? "edit" : "view");
        MivFileContentController* document = opened(path(QStringLiteral("long.txt")), editable, false);
        ASSERT_NE(document, nullptr);
        document->showWindows();
        ASSERT_TRUE(QTest::qWaitForWindowActive(document->window()));
        MivTextView* view = document->textView();
        view->setFocus();
        QScrollBar* bar = view->verticalScrollBar();
        ASSERT_GT(bar->maximum(), 0);
        QTest::keyClick(view, Qt::Key_End, Qt::ControlModifier);
        // characterCount() includes the separator that ends the last block, so the last place for
        // the cursor is one less.
        EXPECT_EQ(view->textCursor().position(), view->document()->characterCount() - 1);
        EXPECT_EQ(bar->value(), bar->maximum());
        QTest::keyClick(view, Qt::Key_Home, Qt::ControlModifier);
        EXPECT_EQ(view->textCursor().position(), 0);
        EXPECT_EQ(bar->value(), 0);
        // The file is opened again for the next mode, so this round's document goes first.
        MivDocumentController::sharedDocumentController().closeAllDocuments();
    }
}

// The tab width of the Editor pane reaches open plain texts at once.
TEST_F(FileContentTest, OpenTextsFollowTheTabWidthOfTheEditorPane)
{
    // The width must start out unset, because the pane is expected to show 0 before anything is
    // chosen.
    MivContext::resetForTesting();
    const QString key = QString::fromLatin1(MivFileContentController::kTabWidthDefault);
    MivPreferences::sharedInstance().removeObjectForKey(key);
    write(path(QStringLiteral("tabs.txt")), "a\tb\n");
    MivFileContentController* document = opened(path(QStringLiteral("tabs.txt")), true, false);
    ASSERT_NE(document, nullptr);
    // Measured with the view as paint device, so the width of a space is taken at the resolution
    // the view uses.
    const qreal space = QFontMetricsF(document->textView()->font(), document->textView()).horizontalAdvance(u' ');
    ASSERT_GT(space, 0);
    // Reads the option afresh at each call; a value taken once would miss the changes made through
    // the pane.
    const auto tabDistance = [&] { return document->textView()->document()->defaultTextOption().tabStopDistance(); };

    MivPrefEditorViewController pane;
    auto* tabWidth = pane.findChild<QSpinBox*>(QStringLiteral("tabWidth"));
    ASSERT_NE(tabWidth, nullptr);
    EXPECT_EQ(tabWidth->value(), 0);
    // Setting the spin box is enough to store the width and pass it on: with 3 the distance
    // becomes three times the width of a space.
    tabWidth->setValue(3);
    EXPECT_EQ(MivPreferences::sharedInstance().objectForKey(key).toLongLong(), 3);
    EXPECT_DOUBLE_EQ(tabDistance(), 3 * space);
    tabWidth->setValue(8);
    EXPECT_DOUBLE_EQ(tabDistance(), 8 * space);
    // A tab width changes how the text is laid out and not what it holds, so it must not count as
    // an edit.
    EXPECT_FALSE(document->isDocumentEdited());

    // A new pane shows the stored width.
    MivPrefEditorViewController again;
    EXPECT_EQ(again.findChild<QSpinBox*>(QStringLiteral("tabWidth"))->value(), 8);
    MivPreferences::sharedInstance().removeObjectForKey(key);
}

// The toolbar's controls are the menu's actions: off where saving is not
// allowed. Wrap and line numbers are settings for the next window; windows
// already open keep theirs.
TEST_F(FileContentTest, TheToolbarFollowsTheModeAndTheNextWindowTheSettings)
{
    MivContext::resetForTesting();
    write(path(QStringLiteral("a.txt")), "first line\nsecond line\n");
    // The first two flags are how the file is opened, the last two what the toolbar should then
    // allow.
    struct Case
    {
        const char* what;
        bool editable;
        bool saveAs;
        bool save;
        bool saveAsOn;
    };
    // A viewer saves only under another name (a file that may not be written).
    for (const Case& c : {Case{"view", false, true, false, true}, Case{"edit", true, true, true, true},
                          Case{"remote copy", true, false, true, false}}) {
        SCOPED_TRACE(c.what);
        MivFileContentController* document = opened(path(QStringLiteral("a.txt")), c.editable, c.saveAs);
        ASSERT_NE(document, nullptr);
        MivFileContentWindow* window = document->window();
        // Segment 0 of this control is Save and segment 1 is Save As.
        EXPECT_EQ(window->saveControl()->isSegmentEnabled(0), c.save);
        EXPECT_EQ(window->saveControl()->isSegmentEnabled(1), c.saveAsOn);
        EXPECT_TRUE(window->findControl()->isSegmentEnabled(0));
        EXPECT_EQ(document->textView()->isReadOnly(), !c.editable);
        MivDocumentController::sharedDocumentController().closeAllDocuments();
    }

    MivFileContentController* first = opened(path(QStringLiteral("a.txt")), false, false);
    ASSERT_NE(first, nullptr);
    first->showWindows();
    // The line number view can come later than the window, so the ruler's state is looked at only
    // once it exists.
    ASSERT_TRUE(mivtest::waitUntil([first] { return first->lineNumberView() != nullptr; }));
    EXPECT_FALSE(first->textView()->rulersVisible());
    EXPECT_EQ(first->textView()->lineWrapMode(), QPlainTextEdit::NoWrap);
    // The line and column fields follow the cursor.
    QTextCursor cursor(first->textView()->document());
    cursor.setPosition(14);
    first->textView()->setTextCursor(cursor);
    EXPECT_EQ(first->window()->lineField()->text(), QStringLiteral("2"));
    EXPECT_EQ(first->window()->columnField()->text(), QStringLiteral("4"));

    // These clicks change the open window and also the stored settings, and the second window
    // below takes its start from those.
    first->window()->wordWrapControl()->segment(0)->click();
    first->window()->lineNoControl()->segment(0)->click();
    EXPECT_EQ(first->textView()->lineWrapMode(), QPlainTextEdit::WidgetWidth);
    EXPECT_TRUE(first->textView()->rulersVisible());

    MivFileContentController* second = opened(path(QStringLiteral("a.txt")), false, false);
    ASSERT_NE(second, nullptr);
    second->showWindows();
    ASSERT_TRUE(mivtest::waitUntil([second] { return second->lineNumberView() != nullptr; }));
    EXPECT_EQ(second->textView()->lineWrapMode(), QPlainTextEdit::WidgetWidth);
    EXPECT_TRUE(second->textView()->rulersVisible());
    // Now the second window is switched back, and the first, still wrapped and with its rulers,
    // shows that open windows do not follow each other.
    second->window()->lineNoControl()->segment(0)->click();
    second->window()->wordWrapControl()->segment(0)->click();
    EXPECT_FALSE(second->textView()->rulersVisible());
    EXPECT_TRUE(first->textView()->rulersVisible());
    EXPECT_EQ(first->textView()->lineWrapMode(), QPlainTextEdit::WidgetWidth);
    // Wrap and line numbers have been stored by the clicks, so they are cleared for the tests that
    // follow.
    MivContext::resetForTesting();
}

// A large file is read on a worker and goes into the view a slice per
// turn; until the text is complete it can be neither edited nor saved.
// Complete, it saves back byte for byte, line ends and characters beyond
// the basic plane (which a slice must not split) included.
TEST_F(FileContentTest, ALargeFileLoadsInSlicesAndSavesTheSameBytes)
{
    QByteArray mixed;
    // Taken in turn by i % 4, so all three kinds of line end stand in one file and CR LF occurs
    // twice as often.
    const char* ends[] = {"\r\n", "\n", "\r", "\r\n"};
    // Each line has a character of two UTF-8 bytes and one of four, which takes two units in a
    // QString. The growing number shifts them, so slice edges fall at varying places.
    for (int i = 0; mixed.size() < 3 * 1024 * 1024; ++i)
        mixed += QByteArray("line ") + QByteArray::number(i) + " \xc3\xa9\xf0\x9f\x98\x80 text" + ends[i % 4];
    // The first screen is read as UTF-8; a byte far behind it makes the
    // whole ISO Latin 1, and the view must end up with that text alone.
    QByteArray stray;
    for (int i = 0; stray.size() < 2 * 1024 * 1024; ++i)
        stray += QByteArray("caf\xc3\xa9 ") + QByteArray::number(i) + "\n";
    // The byte FF occurs nowhere in valid UTF-8. All lines before it are valid, so the mistake
    // shows up only at the end of the file.
    stray += "\xff\n";
    struct Case
    {
        const char* what;
        QByteArray bytes;
        const char* ends;
        QString text;
    };
    QString mixedText = QString::fromUtf8(mixed);
    // CR LF has to be replaced first; taking the lone CR first would turn each CR LF into two line
    // feeds.
    mixedText.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
    const Case cases[] = {
        {"mixed ends", mixed, "mixed", mixedText},
        {"a stray byte far in", stray, "LF", QString::fromLatin1(stray)},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString at = path(QStringLiteral("large-%1.txt").arg(++n));
        write(at, c.bytes);

        MivFileContentController* document = opened(at, true, true);
        ASSERT_NE(document, nullptr);
        // Checked before events are run, so the document is still in its loading state and the
        // read-only checks below mean something.
        EXPECT_TRUE(document->isLoading());
        EXPECT_FALSE(document->saveAction()->isEnabled());
        EXPECT_FALSE(document->saveAsAction()->isEnabled());
        EXPECT_TRUE(document->textView()->isReadOnly());
        plat::Error error;
        // Even with the save check set to None, a text that is not complete must be refused, or
        // the file would be cut short.
        EXPECT_FALSE(document->save(&error, MivFileContentController::SaveCheck::None));
        document->showWindows();
        ASSERT_TRUE(mivtest::waitUntil([document] { return !document->isLoading(); }, std::chrono::minutes(2)));
        // More than one slice proves that the text was not put in as a whole in a single turn.
        EXPECT_GT(document->filledSlices(), 1);
        EXPECT_TRUE(document->saveAction()->isEnabled());
        EXPECT_FALSE(document->textView()->isReadOnly());
        EXPECT_FALSE(document->isDocumentEdited());
        EXPECT_EQ(document->lineEnds().summary(), QString::fromLatin1(c.ends));
        // Compared inside EXPECT_TRUE so that a failure does not print megabytes of text.
        EXPECT_TRUE(document->text() == c.text);

        // The refused save above was given the same variable, so it is emptied before the save
        // that should succeed.
        error = plat::Error();
        ASSERT_TRUE(document->save(&error)) << error.localizedDescription().toStdString();
        EXPECT_TRUE(read(at) == c.bytes);
        MivDocumentController::sharedDocumentController().closeAllDocuments();
    }

    // Closed while its text is on its way, the document just ends.
    MivFileContentController* closed = opened(path(QStringLiteral("large-1.txt")), false, false);
    ASSERT_NE(closed, nullptr);
    closed->showWindows();
    // Closes without waiting for the load, so the worker's text may arrive for a document that is
    // on its way out.
    closed->window()->close();
    EXPECT_TRUE(
        mivtest::waitUntil([] { return MivDocumentController::sharedDocumentController().documents().isEmpty(); }));
}

// A giant line goes into the view in pieces the view can lay out and draw: the
// text opens read-only, complete, and a copy saved from it has the same
// bytes (the pieces' breaks are not written). A pair of surrogates at a
// piece's edge stays whole.
TEST_F(FileContentTest, AGiantLineOpensReadOnlyInPiecesAndSavesTheSameBytes)
{
    QByteArray line;
    line.reserve(4 * 1024 * 1024);
    // The pair's two units stand across the first piece's edge.
    line += QByteArray(int(MivFileContentController::kLongestViewLine - 1), 'a');
    line += "\xf0\x9f\x98\x80";
    for (int i = 0; line.size() < 4 * 1024 * 1024; ++i)
        line += QByteArray("word ") + QByteArray::number(i) + " \xc3\xa9 ";
    // Once the giant line ends the file without a line end, once a CR LF and a short line follow,
    // so both ways of leaving it are saved back.
    for (const QByteArray& bytes : {line, line + "\r\nshort\r\n"}) {
        SCOPED_TRACE(bytes.size());
        const QString at = path(QStringLiteral("giant.txt"));
        write(at, bytes);
        MivFileContentController* document = opened(at, true, true);
        ASSERT_NE(document, nullptr);
        document->showWindows();
        ASSERT_TRUE(mivtest::waitUntil([document] { return !document->isLoading(); }, std::chrono::minutes(2)));
        EXPECT_TRUE(document->hasLongLines());
        EXPECT_TRUE(document->textView()->isReadOnly());
        EXPECT_FALSE(document->saveAction()->isEnabled());
        // The view holds breaks that are not in the file, so the text cannot be edited or saved in
        // place, while a copy can still be made.
        EXPECT_TRUE(document->saveAsAction()->isEnabled());
        const QTextDocument* text = document->textView()->document();
        for (QTextBlock block = text->begin(); block.isValid(); block = block.next()) {
            // length() counts the block's separator, hence the 1 taken off. The 1 added to the
            // limit leaves room for a piece that grows by one unit to keep a pair whole.
            ASSERT_LE(block.length() - 1, MivFileContentController::kViewLinePiece + 1) << block.blockNumber();
            // D83D is the first half of the pair used above; a block ending with it would have
            // left the second half in the next.
            ASSERT_FALSE(block.text().endsWith(QChar(0xD83D))) << block.blockNumber();
        }
        // A rough lower bound: bytes outnumber characters, as each é takes two, so half the number
        // of full pieces is asked for. A giant line put in whole would fall far below it.
        EXPECT_GT(text->blockCount(), bytes.size() / MivFileContentController::kViewLinePiece / 2);

        const QString copy = path(QStringLiteral("giant-copy.txt"));
        MivFileContentController::setSavePathChooser([copy](QWidget*, const QString&) { return copy; });
        document->saveAsAction()->trigger();
        EXPECT_TRUE(read(copy) == bytes);
        EXPECT_TRUE(document->textView()->isReadOnly());
        MivDocumentController::sharedDocumentController().closeAllDocuments();
    }
}

// A revert of a large file reads it on the worker as the first load did:
// the text is read-only until the file's text is in again, unedited.
TEST_F(FileContentTest, ARevertOfALargeFileReadsItOnTheWorker)
{
    QByteArray bytes;
    for (int i = 0; bytes.size() < 3 * 1024 * 1024; ++i)
        bytes += QByteArray("line ") + QByteArray::number(i) + "\r\n";
    const QString at = path(QStringLiteral("large.txt"));
    write(at, bytes);
    MivFileContentController* document = opened(at, true, true);
    ASSERT_NE(document, nullptr);
    document->showWindows();
    ASSERT_TRUE(mivtest::waitUntil([document] { return !document->isLoading(); }, std::chrono::minutes(2)));
    // The edit goes in at the start, so a revert that merely added the file's text would be seen
    // too.
    document->textView()->moveCursor(QTextCursor::Start);
    document->textView()->insertPlainText(QStringLiteral("edited "));
    ASSERT_TRUE(document->isDocumentEdited());

    plat::Error error;
    // True means here that the read has begun: the document is loading right after, and the text
    // arrives later.
    ASSERT_TRUE(document->readFromURL(&error)) << error.localizedDescription().toStdString();
    EXPECT_TRUE(document->isLoading());
    EXPECT_TRUE(document->textView()->isReadOnly());
    EXPECT_FALSE(document->saveAction()->isEnabled());
    // One read at a time.
    EXPECT_FALSE(document->readFromURL(&error));
    ASSERT_TRUE(mivtest::waitUntil([document] { return !document->isLoading(); }, std::chrono::minutes(2)));
    EXPECT_FALSE(document->isDocumentEdited());
    EXPECT_FALSE(document->textView()->isReadOnly());
    // The file holds ASCII characters alone, so reading it as Latin-1 gives the same text as UTF-8
    // would.
    EXPECT_TRUE(document->text() == QString::fromLatin1(bytes).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    error = plat::Error();
    ASSERT_TRUE(document->save(&error)) << error.localizedDescription().toStdString();
    EXPECT_TRUE(read(at) == bytes);
}

// A file larger than the view can number is refused before a byte is read
// (the file here is sparse: it takes no room on disk).
TEST_F(FileContentTest, AFileTooLargeToHoldIsRefused)
{
    const QString at = path(QStringLiteral("huge.txt"));
    write(at, "x");
    // truncate() also lengthens a file. The factor is cast to off_t because 3 * 1024 * 1024 * 1024
    // is 3221225472, more than a 32-bit int holds.
    ASSERT_EQ(::truncate(plat::Path::toNative(at).constData(), off_t(3) * 1024 * 1024 * 1024), 0);
    // Makes sure that the size chosen really is beyond the limit, should the limit be changed.
    EXPECT_LT(MivFileContentController::viewableSizeLimit(), qint64(3) * 1024 * 1024 * 1024);
    plat::Error error;
    EXPECT_EQ(MivFileContentController::create(url(at), QString(), &error), nullptr);
    EXPECT_EQ(error.code(), MivFileContentController::kTooLargeError);
    EXPECT_TRUE(error.localizedDescription().contains(QStringLiteral("too large")))
        << error.localizedDescription().toStdString();
    QByteArray bytes;
    error = plat::Error();
    // Calls the reading function directly, so the refusal holds there too and not just on the way
    // through create().
    EXPECT_FALSE(MivFileContentController::readFileData(at, &bytes, &error));
    EXPECT_EQ(error.code(), MivFileContentController::kTooLargeError);
}

// Reading a named pipe would wait until someone writes into it: it is
// refused at once, and so are devices.
TEST_F(FileContentTest, ANamedPipeOrADeviceIsRefusedWithoutWaiting)
{
    const QString fifo = path(QStringLiteral("pipe"));
    ASSERT_EQ(::mkfifo(plat::Path::toNative(fifo).constData(), 0600), 0);
    // The pipe has no writer, so opening it for reading would block, and /dev/zero has no end.
    // Being refused by kind avoids both.
    for (const QString& at : {fifo, QStringLiteral("/dev/zero")}) {
        SCOPED_TRACE(at.toStdString());
        plat::Error error;
        EXPECT_EQ(MivFileContentController::create(url(at), QString(), &error), nullptr);
        EXPECT_EQ(error.domain(), QLatin1String(MivFileOperationErrorDomain));
        // The message has to name the kind of file found, which also shows that each was refused
        // for its own reason.
        EXPECT_TRUE(error.localizedDescription().contains(at == fifo ? QStringLiteral("named pipe")
                                                                     : QStringLiteral("character device")))
            << error.localizedDescription().toStdString();
    }
}

} // namespace
