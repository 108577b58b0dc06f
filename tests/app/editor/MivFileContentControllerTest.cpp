#include "app/editor/MivFileContentController.h"
#include "FileData/MivErrorPresenter.h"
#include "FileData/Local/LocalTestFolder.h"
#include "platform/ExtendedAttributes.h"
#include "platform/Path.h"
#include "support/WaitUntil.h"

#include <QAction>
#include <QFile>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QTest>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

class FileContentTest : public localtest::LocalFolderTest
{
protected:
    void TearDown() override
    {
        MivFileContentController::closeAllDocuments();
        MivFileContentController::setSavePathChooser({});
        LocalFolderTest::TearDown();
    }
    static QByteArray read(const QString& at)
    {
        QFile f(at);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    static mode_t modeOf(const QString& at)
    {
        struct stat info {};
        ::stat(plat::Path::toNative(at).constData(), &info);
        return info.st_mode & 07777;
    }
    MivFileContentController* opened(const QString& at, bool editable, bool saveAs)
    {
        plat::Error error;
        auto document = MivFileContentController::create(url(at), QStringLiteral("text/plain"), &error);
        EXPECT_TRUE(document) << error.localizedDescription().toStdString();
        if (!document)
            return nullptr;
        document->setViewEditable(editable);
        document->setSaveAsEnabled(saveAs);
        document->makeWindowControllers();
        MivFileContentController* raw = document.get();
        MivFileContentController::addDocument(std::move(document));
        return raw;
    }
};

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

TEST_F(FileContentTest, SavingReplacesTheFileKeepingItsModeAndSaveAsMovesTheDocument)
{
    const QString at = path(QStringLiteral("notes.txt"));
    write(at, "line one\n");
    ASSERT_EQ(::chmod(plat::Path::toNative(at).constData(), 0640), 0);
    MivFileContentController* document = opened(at, true, true);
    ASSERT_NE(document, nullptr);
    EXPECT_EQ(document->text(), QStringLiteral("line one\n"));
    document->textView()->moveCursor(QTextCursor::End);
    document->textView()->insertPlainText(QStringLiteral("line two ü\n"));
    EXPECT_TRUE(document->isDocumentEdited());
    plat::Error error;
    ASSERT_TRUE(document->save(&error)) << error.localizedDescription().toStdString();
    EXPECT_EQ(read(at), QByteArray("line one\nline two \xc3\xbc\n"));
    EXPECT_EQ(modeOf(at), mode_t(0640));
    EXPECT_FALSE(document->isDocumentEdited());

    const QString other = path(QStringLiteral("copy.txt"));
    MivFileContentController::setSavePathChooser([other](QWidget*, const QString&) { return other; });
    document->textView()->insertPlainText(QStringLiteral("three"));
    document->saveAsAction()->trigger();
    EXPECT_EQ(read(other), QByteArray("line one\nline two \xc3\xbc\nthree"));
    EXPECT_EQ(document->fileURL(), url(other));
    EXPECT_EQ(read(at), QByteArray("line one\nline two \xc3\xbc\n"));
}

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
    EXPECT_EQ(read(latin), QByteArray("caf\xe9 na\xefve \xfc"));

    // "UTF-16" reads a big-endian mark and would write the machine's
    // little-endian order: such a text stays read-only.
    const QString marked = path(QStringLiteral("marked.txt"));
    const QByteArray bytes("\xFE\xFF\0h\0i", 6);
    write(marked, bytes);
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
    EXPECT_EQ(read(marked), bytes);
}

TEST_F(FileContentTest, ClosingTheWindowEndsTheDocument)
{
    write(path(QStringLiteral("a.txt")), "a");
    MivFileContentController* document = opened(path(QStringLiteral("a.txt")), true, true);
    ASSERT_NE(document, nullptr);
    document->showWindows();
    ASSERT_EQ(MivFileContentController::documents().size(), 1);
    document->window()->close();
    EXPECT_TRUE(mivtest::waitUntil([] { return MivFileContentController::documents().isEmpty(); }));
}

// The viewer closes with Escape and with the keys of other two-panel file
// managers' viewers as well as Ctrl+W; an editor keeps those keys.
TEST_F(FileContentTest, TheViewerClosesWithEscapeF3AndF10)
{
    write(path(QStringLiteral("read.txt")), "text");
    for (const Qt::Key key : {Qt::Key_Escape, Qt::Key_F3, Qt::Key_F10}) {
        SCOPED_TRACE(QKeySequence(key).toString().toStdString());
        MivFileContentController* viewer = opened(path(QStringLiteral("read.txt")), false, false);
        ASSERT_NE(viewer, nullptr);
        viewer->showWindows();
        ASSERT_TRUE(QTest::qWaitForWindowActive(viewer->window()));
        viewer->textView()->setFocus();
        QTest::keyClick(viewer->textView(), key);
        EXPECT_TRUE(mivtest::waitUntil([] { return MivFileContentController::documents().isEmpty(); }));
    }

    MivFileContentController* editor = opened(path(QStringLiteral("read.txt")), true, false);
    ASSERT_NE(editor, nullptr);
    editor->showWindows();
    ASSERT_TRUE(QTest::qWaitForWindowActive(editor->window()));
    editor->textView()->setFocus();
    for (const Qt::Key key : {Qt::Key_Escape, Qt::Key_F3, Qt::Key_F10})
        QTest::keyClick(editor->textView(), key);
    QCoreApplication::processEvents();
    EXPECT_EQ(MivFileContentController::documents().size(), 1);
    EXPECT_TRUE(editor->window()->isVisible());
    QTest::keyClick(editor->textView(), Qt::Key_W, Qt::ControlModifier);
    EXPECT_TRUE(mivtest::waitUntil([] { return MivFileContentController::documents().isEmpty(); }));
}

// Reading a named pipe would wait until someone writes into it: it is
// refused at once, and so are devices.
TEST_F(FileContentTest, ANamedPipeOrADeviceIsRefusedWithoutWaiting)
{
    const QString fifo = path(QStringLiteral("pipe"));
    ASSERT_EQ(::mkfifo(plat::Path::toNative(fifo).constData(), 0600), 0);
    for (const QString& at : {fifo, QStringLiteral("/dev/zero")}) {
        SCOPED_TRACE(at.toStdString());
        plat::Error error;
        EXPECT_EQ(MivFileContentController::create(url(at), QString(), &error), nullptr);
        EXPECT_EQ(error.domain(), QLatin1String(MivFileOperationErrorDomain));
        EXPECT_TRUE(error.localizedDescription().contains(at == fifo ? QStringLiteral("named pipe")
                                                                     : QStringLiteral("character device")))
            << error.localizedDescription().toStdString();
    }
}

} // namespace
