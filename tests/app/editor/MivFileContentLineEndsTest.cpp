/*
 * Checks that an edited text document is written back with its line ends and undecodable bytes as
 * they were. A test writes raw bytes to a file, opens it as a document, types, saves, and compares
 * the bytes on disk with an array built without the editor. The text being edited holds no \r, so
 * the ends that reach the disk have to come from what the document noted on reading.
 */
#include "FileData/Local/LocalTestFolder.h"
#include "FileData/MivUtils.h"
#include "app/editor/MivDocumentController.h"
#include "app/editor/MivFileContentController.h"
#include "app/editor/OpenedTextDocument.h"
#include "platform/ExtendedAttributes.h"
#include "platform/TextEncoding.h"

#include <QFile>
#include <QPlainTextEdit>
#include <QTextBlock>

#include <gtest/gtest.h>

#include <iostream>

using plat::TextEncoding;

namespace {

class FileContentLineEndsTest : public localtest::LocalFolderTest
{
protected:
    void TearDown() override
    {
        // The controller is shared by the tests of a process, so a document left open here would
        // still be open in the next one.
        MivDocumentController::sharedDocumentController().closeAllDocuments();
        LocalFolderTest::TearDown();
    }
    static QByteArray read(const QString& at)
    {
        QFile f(at);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    bool takesUserAttributes()
    {
        const QString probe = path(QStringLiteral("xattr-probe"));
        write(probe, "x");
        return plat::ExtendedAttributes::set(probe, "user.mivo-probe", QByteArray("1"),
                                             plat::ExtendedAttributes::Links::Follow)
               == 0;
    }
    MivFileContentController* opened(const QString& at) { return mivtest::openTextDocument(url(at)); }
};

// Where the second line starts in the bytes (0 when there is one line).
qsizetype secondLineStart(const QByteArray& bytes)
{
    // The first end found decides, and CR LF counts as one: "a\r\nb" gives 3, "a\rb" gives 2. An
    // end that closes the bytes gives their size, where an empty last line starts.
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\n')
            return i + 1;
        if (bytes[i] == '\r')
            return i + 1 < bytes.size() && bytes[i + 1] == '\n' ? i + 2 : i + 1;
    }
    return 0;
}

// Open, type into one line, save: the file differs in that line only, every
// other byte (line ends included) stays.
TEST_F(FileContentLineEndsTest, EditingOneLineKeepsEveryOtherByte)
{
    const bool attributes = takesUserAttributes();
    const QString polish = QStringLiteral("Zażółć gęślą\njaźń łódź\n");
    struct Case
    {
        const char* what;
        QByteArray bytes;
        QByteArray attribute;
        const char* ends;
    };
    // The undecodable case needs its length of 12 because a zero byte would otherwise end the
    // literal; it stops after \xC0, before the closing \r, so two CR LF are the only ends and the
    // summary is "CRLF".
    const Case cases[] = {
        {"UTF-8", QStringLiteral("één\ntwee ü\ndrie\n").toUtf8(), {}, "LF"},
        {"a code page named by its attribute", TextEncoding::encode(polish, TextEncoding::WindowsCP1250),
         "windows-1250", "LF"},
        {"CR LF", "first\r\nsecond\r\nthird\r\n", {}, "CRLF"},
        {"CR", "first\rsecond\rthird", {}, "CR"},
        {"mixed", "a\r\nb\nc\rd\r\n\r\n\n", {}, "mixed"},
        {"undecodable bytes", QByteArray("\x81\x8D\r\n\x8F\x90\r\n\xFF\xFE\x00\xC0\r", 12), {}, "CRLF"},
        {"empty", QByteArray(), {}, "none"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (!c.attribute.isEmpty() && !attributes) {
            std::cout << "[  SKIPPED ] " << c.what << ": this file system keeps no user attributes\n";
            continue;
        }
        const QString at = path(QStringLiteral("ends-%1.txt").arg(++n));
        write(at, c.bytes);
        if (!c.attribute.isEmpty()) {
            ASSERT_EQ(plat::ExtendedAttributes::set(at, MivUtils::kTextEncodingAttributeName, c.attribute,
                                                    plat::ExtendedAttributes::Links::Follow),
                      0);
        }
        MivFileContentController* document = opened(at);
        ASSERT_NE(document, nullptr);
        EXPECT_EQ(document->lineEnds().summary(), QLatin1String(c.ends));
        EXPECT_FALSE(document->text().contains(QLatin1Char('\r')));

        // Type at the start of the second line (of the first when there is one).
        QTextCursor cursor(document->textView()->document());
        const QTextBlock second = document->textView()->document()->findBlockByNumber(1);
        // Without a second line the cursor goes to 0, as secondLineStart does, so the empty file
        // becomes "X".
        cursor.setPosition(second.isValid() ? second.position() : 0);
        cursor.insertText(QStringLiteral("X"));
        plat::Error error;
        ASSERT_TRUE(document->save(&error)) << error.localizedDescription().toStdString();

        QByteArray expected = c.bytes;
        // X is one byte in each encoding used here, so one byte goes in: in the CR LF case at
        // offset 7, after "first\r\n".
        expected.insert(secondLineStart(c.bytes), 'X');
        EXPECT_EQ(read(at), expected);
    }
}

// A line the user adds takes the file's most common end, and a second save
// still knows the ends the first one wrote.
TEST_F(FileContentLineEndsTest, NewLinesTakeTheMostCommonEnd)
{
    const QString at = path(QStringLiteral("crlf.txt"));
    // Two CR LF against one LF: the typed "d\n" is to be written as "d\r\n", while the lone LF
    // after b stays.
    write(at, "a\r\nb\nc\r\n");
    MivFileContentController* document = opened(at);
    ASSERT_NE(document, nullptr);
    document->textView()->moveCursor(QTextCursor::End);
    document->textView()->insertPlainText(QStringLiteral("d\n"));
    plat::Error error;
    ASSERT_TRUE(document->save(&error)) << error.localizedDescription().toStdString();
    EXPECT_EQ(read(at), QByteArray("a\r\nb\nc\r\nd\r\n"));

    // A line added at the top moves the others down by one, so the LF has to stay with b and not
    // with the second line.
    document->textView()->moveCursor(QTextCursor::Start);
    document->textView()->insertPlainText(QStringLiteral("0\n"));
    ASSERT_TRUE(document->save(&error)) << error.localizedDescription().toStdString();
    EXPECT_EQ(read(at), QByteArray("0\r\na\r\nb\nc\r\nd\r\n"));
}

} // namespace
