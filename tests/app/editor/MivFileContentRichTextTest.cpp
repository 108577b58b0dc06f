#include "FileData/Local/LocalTestFolder.h"
#include "app/editor/MivDocumentController.h"
#include "app/editor/MivFileContentController.h"
#include "app/editor/MivTextView.h"
#include "app/editor/OpenedTextDocument.h"
#include "app/settings/MivPreferences.h"

#include <QAction>
#include <QClipboard>
#include <QFile>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QTextBlock>
#include <QTextCursor>

#include <gtest/gtest.h>

namespace {

class FileContentRichTextTest : public localtest::LocalFolderTest
{
protected:
    void TearDown() override
    {
        MivDocumentController::sharedDocumentController().closeAllDocuments();
        MivPreferences::sharedInstance().removeObjectForKey(
            QString::fromLatin1(MivFileContentController::kTabWidthDefault));
        LocalFolderTest::TearDown();
    }
    MivFileContentController* opened(const QString& at, const QByteArray& bytes, bool editable = true)
    {
        write(at, bytes);
        MivFileContentController* document = mivtest::openTextDocument(url(at), {.editable = editable, .saveAs = true});
        if (document)
            document->window()->resize(760, 560);
        return document;
    }
    // Where the character at the index is drawn, from the left of its line.
    static qreal xOf(MivTextView* view, int index)
    {
        QTextCursor cursor(view->document());
        cursor.setPosition(index);
        const QTextBlock block = cursor.block();
        return block.layout()->lineForTextPosition(index - block.position()).cursorToX(index - block.position());
    }
    static void paste(MivTextView* view, QMimeData* data)
    {
        QGuiApplication::clipboard()->setMimeData(data);
        view->paste();
    }
    static QByteArray read(const QString& at)
    {
        QFile f(at);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
};

// A plain text's tab stops are TabWidth spaces of the editor's font apart;
// without a usable value the view keeps the toolkit's interval rather than
// tabs of no width, and a huge one is held to a width the layout can take.
TEST_F(FileContentRichTextTest, PlainTabsAreTabWidthSpacesApart)
{
    struct Case
    {
        const char* what;
        QVariant value;
        qreal spaces; // 0: the toolkit's interval
    };
    const Case cases[] = {
        {"unset", QVariant(), 0},
        {"four", QVariant(4), 4},
        {"eight as text", QVariant(QStringLiteral("8")), 8},
        {"negative", QVariant(-3), 0},
        {"not a number", QVariant(QStringLiteral("wide")), 0},
        {"huge", QVariant(qint64(1) << 40), 256},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto& defaults = MivPreferences::sharedInstance();
        const QString key = QString::fromLatin1(MivFileContentController::kTabWidthDefault);
        if (c.value.isValid())
            defaults.setObject(c.value, key);
        else
            defaults.removeObjectForKey(key);
        MivFileContentController* document = opened(path(QStringLiteral("tabs-%1.txt").arg(++n)), "\tx\n");
        ASSERT_NE(document, nullptr);
        MivTextView* view = document->textView();
        const qreal space = QFontMetricsF(view->font(), view).horizontalAdvance(QLatin1Char(' '));
        const qreal tab = xOf(view, 1) - xOf(view, 0);
        if (c.spaces > 0) {
            EXPECT_NEAR(tab, c.spaces * space, 1.0);
        } else {
            EXPECT_GT(tab, space);
            EXPECT_EQ(view->document()->defaultTextOption().tabStopDistance(), 0);
        }
        MivDocumentController::sharedDocumentController().closeAllDocuments();
    }
}

// Rich text keeps what comes in with its formatting (images as
// attachments, never fetched by name) and has stops every half inch;
// back to plain text, the attachments go and every other character stays,
// which is what a save then writes.
TEST_F(FileContentRichTextTest, RichTextTakesFormatsAndImagesAndPlainTextTakesTheImagesOut)
{
    const QString at = path(QStringLiteral("notes.txt"));
    // A character that looks like an attachment but is text of the file.
    MivFileContentController* document = opened(at, "a\tb\n\xef\xbf\xbc kept\n");
    ASSERT_NE(document, nullptr);
    MivTextView* view = document->textView();
    EXPECT_FALSE(view->isRichText());

    document->setRichText(true);
    EXPECT_TRUE(view->isRichText());
    EXPECT_TRUE(view->usesRuler());
    EXPECT_TRUE(view->importsGraphics());
    EXPECT_TRUE(view->rulersVisible());
    EXPECT_FALSE(document->isDocumentEdited());
    EXPECT_NEAR(xOf(view, 2) - xOf(view, 0), 36.0 * view->logicalDpiX() / 72.0, 1.0);

    view->moveCursor(QTextCursor::End);
    auto* html = new QMimeData;
    // Markup that names a device as an image, and a table a plain layout
    // cannot hold: only the characters and their formats come over.
    html->setHtml(QStringLiteral("<b>bold</b><img src=\"file:///dev/zero\"><table><tr><td>cell</td></tr></table>"));
    paste(view, html);
    auto* image = new QMimeData;
    QImage picture(8, 8, QImage::Format_RGB32);
    picture.fill(Qt::red);
    image->setImageData(picture);
    paste(view, image);
    const QString withImage = document->text();
    EXPECT_EQ(withImage.count(QChar::ObjectReplacementCharacter), 2);
    EXPECT_TRUE(withImage.startsWith(QStringLiteral("a\tb\n\uFFFC kept\nbold"))) << withImage.toStdString();
    QTextCursor bold(view->document());
    bold.setPosition(withImage.indexOf(QStringLiteral("bold")) + 1);
    EXPECT_EQ(bold.charFormat().fontWeight(), QFont::Bold);

    // A read-only view refuses the change: the image stays, the switch
    // still finishes.
    document->setViewEditable(false);
    document->setRichText(false);
    EXPECT_FALSE(view->isRichText());
    EXPECT_FALSE(view->importsGraphics());
    EXPECT_EQ(document->text(), withImage);

    document->setViewEditable(true);
    document->setRichText(true);
    document->setRichText(false);
    const QString plain = document->text();
    EXPECT_EQ(plain.count(QChar::ObjectReplacementCharacter), 1);
    EXPECT_TRUE(plain.startsWith(QStringLiteral("a\tb\n\uFFFC kept\nbold"))) << plain.toStdString();
    EXPECT_TRUE(document->isDocumentEdited());
    // Plain text is set in the editor's font again.
    QTextCursor first(view->document());
    first.setPosition(1);
    EXPECT_EQ(first.charFormat().font().family(), view->font().family());

    plat::Error error;
    ASSERT_TRUE(document->save(&error)) << error.localizedDescription().toStdString();
    QByteArray expected = plain.toUtf8();
    EXPECT_EQ(read(at), expected);
}

} // namespace
