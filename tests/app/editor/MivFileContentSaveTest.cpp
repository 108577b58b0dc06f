/*
 * Checks what a save does to the file on disk, when it has to refuse, and which keys start it. A
 * test prepares a file, opens it as a document with the edit and Save As controls on or off, types
 * at the end, and calls save or sends key presses. It then looks at the disk itself (bytes,
 * attributes, kind of file) as well as at the document's own state. Open documents and the chooser
 * for the Save As path are shared by the whole process, so teardown resets both.
 */
#include "FileData/Local/LocalTestFolder.h"
#include "FileData/MivUtils.h"
#include "app/editor/MivDocumentController.h"
#include "app/editor/MivFileContentController.h"
#include "app/editor/OpenedTextDocument.h"
#include "platform/ExtendedAttributes.h"
#include "platform/Path.h"
#include "platform/TextEncoding.h"
#include "support/ScopedTmpfs.h"
#include "support/WaitUntil.h"

#include <QAction>
#include <QFile>
#include <QMainWindow>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QTest>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <iostream>

namespace {

using Links = plat::ExtendedAttributes::Links;

class FileContentSaveTest : public localtest::LocalFolderTest
{
protected:
    void TearDown() override
    {
        MivDocumentController::sharedDocumentController().closeAllDocuments();
        // The chooser is static, and the one KeysFollowTheControls sets holds a reference to a
        // local counter; an empty one replaces it before another test can call it.
        MivFileContentController::setSavePathChooser({});
        LocalFolderTest::TearDown();
    }
    static QByteArray read(const QString& at)
    {
        QFile f(at);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    static QByteArray attribute(const QString& at, const char* name)
    {
        const QByteArray value = plat::ExtendedAttributes::value(at, name, Links::Follow);
        // A null value compares equal to an empty one in Qt, so a missing attribute gets a text of
        // its own.
        return value.isNull() ? QByteArray("<none>") : value;
    }
    bool takesUserAttributes(const QString& folder)
    {
        // The probe goes into the folder asked about, since a volume mounted inside the test's
        // folder can differ from it in what it supports.
        const QString probe = folder + QStringLiteral("/xattr-probe");
        write(probe, "x");
        const bool takes = plat::ExtendedAttributes::set(probe, "user.mivo-probe", QByteArray("1"), Links::Follow) == 0;
        QFile::remove(probe);
        return takes;
    }
    MivFileContentController* opened(const QString& at, bool editable, bool saveAs)
    {
        return mivtest::openTextDocument(url(at), {.editable = editable, .saveAs = saveAs});
    }
    static void typeAtEnd(MivFileContentController* document, const QString& text)
    {
        document->textView()->moveCursor(QTextCursor::End);
        document->textView()->insertPlainText(text);
    }
};

// A save through a link writes the link's target, which keeps its own
// attributes (a tag, a comment) and gets the charset.
TEST_F(FileContentSaveTest, SavingThroughALinkKeepsTheLinkAndTheTargetsAttributes)
{
    if (!takesUserAttributes(path(QStringLiteral("."))))
        GTEST_SKIP() << "this file system keeps no user attributes";
    const QString target = path(QStringLiteral("target.txt"));
    const QString link = path(QStringLiteral("link.txt"));
    write(target, "one\r\n");
    ASSERT_EQ(plat::ExtendedAttributes::set(target, "user.xdg.tags", QByteArray("red,work"), Links::Follow), 0);
    ASSERT_EQ(plat::ExtendedAttributes::set(target, "user.xdg.comment", QByteArray("keep me"), Links::Follow), 0);
    // The link's target is relative, so it is resolved from the link's folder and not from the
    // working directory.
    ASSERT_EQ(::symlink("target.txt", plat::Path::toNative(link).constData()), 0);

    MivFileContentController* document = opened(link, true, true);
    ASSERT_NE(document, nullptr);
    typeAtEnd(document, QStringLiteral("two\n"));
    plat::Error error;
    ASSERT_TRUE(document->save(&error)) << error.localizedDescription().toStdString();

    struct stat info
    {};
    // lstat looks at the link itself; stat would follow it and report a regular file even if the
    // link were still there.
    ASSERT_EQ(::lstat(plat::Path::toNative(link).constData(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    // The typed "two\n" is written with CR LF, the one kind of end the file had.
    EXPECT_EQ(read(target), QByteArray("one\r\ntwo\r\n"));
    EXPECT_EQ(attribute(target, "user.xdg.tags"), QByteArray("red,work"));
    EXPECT_EQ(attribute(target, "user.xdg.comment"), QByteArray("keep me"));
    // The target had no charset before, so any value here was written by the save.
    EXPECT_NE(attribute(target, MivUtils::kTextEncodingAttributeName), QByteArray("<none>"));
}

// A write that cannot complete (a full volume) leaves the file, its charset
// attribute and the document's saved encoding as they were.
TEST_F(FileContentSaveTest, AFailedSaveLeavesTheFileAndItsAttribute)
{
    const QString mount = path(QStringLiteral("small"));
    mivtest::ScopedTmpfs tmpfs(mount, QStringLiteral("256k"));
    if (!tmpfs.mounted())
        GTEST_SKIP() << tmpfs.whyNot();
    const bool attributes = takesUserAttributes(mount);
    const QString at = mount + QStringLiteral("/notes.txt");
    write(at, "caf\xe9\n");
    if (attributes) {
        ASSERT_EQ(plat::ExtendedAttributes::set(at, MivUtils::kTextEncodingAttributeName, QByteArray("windows-1252"),
                                                Links::Follow),
                  0);
    }
    MivFileContentController* document = opened(at, true, false);
    ASSERT_NE(document, nullptr);
    const quint64 saved = document->savedEncoding();
    // Another encoding would change the attribute, if the save went through.
    document->updateEncoding(plat::TextEncoding::kUTF8);
    // 300 * 1024 is 307,200 characters, one byte each in UTF-8, against the 262,144 bytes of the
    // whole volume: the new text cannot fit, whatever else is stored there.
    typeAtEnd(document, QString(300 * 1024, QLatin1Char('x')));

    plat::Error error;
    EXPECT_FALSE(document->save(&error));
    EXPECT_TRUE(bool(error));
    // The old bytes must still be complete, so a save that emptied the file before writing would
    // fail here.
    EXPECT_EQ(read(at), QByteArray("caf\xe9\n"));
    if (attributes) {
        EXPECT_EQ(attribute(at, MivUtils::kTextEncodingAttributeName), QByteArray("windows-1252"));
    }
    // The encoding asked for is not taken as saved, since the bytes on disk are still in the old
    // one.
    EXPECT_EQ(document->savedEncoding(), saved);
    EXPECT_TRUE(document->isDocumentEdited());
}

// Another program's changes since the file was read are not overwritten
// unasked; a pipe put in the file's place is never replaced.
TEST_F(FileContentSaveTest, ChangesOnDiskAndPipesAreNotOverwritten)
{
    const QString at = path(QStringLiteral("shared.txt"));
    write(at, "mine\n");
    MivFileContentController* document = opened(at, true, false);
    ASSERT_NE(document, nullptr);
    typeAtEnd(document, QStringLiteral("edit\n"));
    // 15 bytes against the 5 that were read, so the two versions differ in size even if both
    // writes fall in one tick of the file's time stamp.
    write(at, "theirs, longer\n");

    plat::Error error;
    EXPECT_FALSE(document->save(&error));
    EXPECT_EQ(error.code(), MivFileContentController::kChangedOnDiskError);
    EXPECT_EQ(read(at), QByteArray("theirs, longer\n"));
    // Cleared, so that what is checked later comes from the next save and not from the refused
    // one.
    error = plat::Error();
    // Without the check the document's text replaces the other program's; the two are not merged.
    ASSERT_TRUE(document->save(&error, MivFileContentController::SaveCheck::None));
    EXPECT_EQ(read(at), QByteArray("mine\nedit\n"));
    // Its own save is no change by another program.
    typeAtEnd(document, QStringLiteral("more\n"));
    // This save runs with the default check again, so it passes only if the forced save left the
    // document knowing the file it had just written.
    ASSERT_TRUE(document->save(&error)) << error.localizedDescription().toStdString();

    ASSERT_TRUE(QFile::remove(at));
    // mkfifo fails on a path that exists, hence the removal first.
    ASSERT_EQ(::mkfifo(plat::Path::toNative(at).constData(), 0600), 0);
    typeAtEnd(document, QStringLiteral("again\n"));
    error = plat::Error();
    // SaveCheck::None gives up the question about changes, not the one about the kind of file.
    // Nobody reads from this pipe, so a plain blocking open for writing would hang the test.
    EXPECT_FALSE(document->save(&error, MivFileContentController::SaveCheck::None));
    EXPECT_TRUE(error.localizedDescription().contains(QStringLiteral("named pipe")))
        << error.localizedDescription().toStdString();
    struct stat info
    {};
    ASSERT_EQ(::lstat(plat::Path::toNative(at).constData(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
}

// Save and Save As keys act only where their controls are on: never in a
// viewer, Save As never for a remote file's copy. Ctrl+Q closes the
// document's window and never reaches the application's Quit.
TEST_F(FileContentSaveTest, KeysFollowTheControls)
{
    struct Case
    {
        const char* what;
        bool editable;
        bool saveAs;
        int saves;     // after Ctrl+S
        int askedPath; // after Ctrl+Shift+S
    };
    const Case cases[] = {
        {"view", false, false, 0, 0},
        {"edit", true, true, 1, 1},
        {"remote copy", true, false, 1, 0},
    };
    int asked = 0;
    // Counts the question and answers with no path, so Save As ends there. That is why the "edit"
    // case expects one save although both keys are pressed.
    MivFileContentController::setSavePathChooser([&asked](QWidget*, const QString&) {
        ++asked;
        return QString();
    });
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        asked = 0;
        const QString at = path(QStringLiteral("keys-%1.txt").arg(++n));
        write(at, "text\n");
        MivFileContentController* document = opened(at, c.editable, c.saveAs);
        ASSERT_NE(document, nullptr);
        int saves = 0;
        QObject::connect(document, &MivFileContentController::saved, [&saves] { ++saves; });
        // A changed encoding makes even the viewer's text differ from the file.
        document->updateEncoding(plat::TextEncoding::UTF16LittleEndian);
        document->showWindows();
        // Qt gives shortcuts to the active window, so keys sent earlier could be lost and a count
        // of 0 would prove nothing.
        ASSERT_TRUE(QTest::qWaitForWindowActive(document->window()));
        document->textView()->setFocus();
        QTest::keyClick(document->textView(), Qt::Key_S, Qt::ControlModifier);
        QTest::keyClick(document->textView(), Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
        QCoreApplication::processEvents();
        EXPECT_EQ(saves, c.saves);
        EXPECT_EQ(asked, c.askedPath);
        // Had the viewer saved, the changed encoding would show in the bytes: "text\n" takes 10
        // bytes or more in UTF-16, not 5.
        if (c.saves == 0) {
            EXPECT_EQ(read(at), QByteArray("text\n"));
        }
        MivDocumentController::sharedDocumentController().closeAllDocuments();
    }

    QMainWindow main;
    int quits = 0;
    auto* quit = main.menuBar()->addMenu(QStringLiteral("File"))->addAction(QStringLiteral("Quit"));
    quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    // An application shortcut acts from any of the program's windows, so Ctrl+Q typed in the
    // document would trigger Quit unless the document's window takes the key first.
    quit->setShortcutContext(Qt::ApplicationShortcut);
    QObject::connect(quit, &QAction::triggered, [&quits] { ++quits; });
    main.show();
    const QString at = path(QStringLiteral("quit.txt"));
    write(at, "text\n");
    MivFileContentController* document = opened(at, false, false);
    ASSERT_NE(document, nullptr);
    document->showWindows();
    ASSERT_TRUE(QTest::qWaitForWindowActive(document->window()));
    document->textView()->setFocus();
    QTest::keyClick(document->textView(), Qt::Key_Q, Qt::ControlModifier);
    // The close may finish in a later turn of the event loop, so the test waits for the
    // controller's list to empty before it counts the quits.
    EXPECT_TRUE(
        mivtest::waitUntil([] { return MivDocumentController::sharedDocumentController().documents().isEmpty(); }));
    EXPECT_EQ(quits, 0);
    EXPECT_TRUE(main.isVisible());
}

} // namespace
