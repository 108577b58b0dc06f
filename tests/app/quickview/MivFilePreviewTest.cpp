/*
 * Turns files written to disk into preview content and checks what a preview widget then displays.
 * Helpers build PNG, JPEG and PDF bytes in memory; the fixture writes them under a given name,
 * fetches the item for that path and calls MivFilePreviewContent::make with a fixed size limit.
 * The tests look at the returned kind, image, text or details, and several pass the content to a
 * MivFilePreview and read its page and labels. The last test works without files and feeds header
 * bytes straight to MivImageResolution.
 */
#include "FileData/Local/LocalTestFolder.h"
#include "app/quickview/MivFilePreview.h"
#include "app/quickview/MivFilePreviewContent.h"
#include "app/quickview/MivImageResolution.h"
#include "platform/Path.h"

#include <QBuffer>
#include <QImage>
#include <QLabel>
#include <QPageSize>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPdfWriter>
#include <QtEndian>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

using Kind = MivFilePreviewContent::Kind;
// The limit handed to make; a 40 x 30 picture fits inside it, a 1600 x 1000 one does not.
const QSize kSize(400, 400);

// A failed save is recorded with EXPECT rather than ASSERT, because ASSERT can only be used in
// functions returning void; the caller then goes on with whatever bytes were written.
QByteArray encoded(const QImage& image, const char* format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(image.save(&buffer, format));
    return bytes;
}

// QImage keeps its resolution in dots per metre, so a dpi value is multiplied by 39.37: 72 dpi
// becomes 2835, and back again 2835 x 0.0254 = 72.009.
QImage picture(int width, int height, int dotsPerMeterX, int dotsPerMeterY)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::blue);
    image.setDotsPerMeterX(dotsPerMeterX);
    image.setDotsPerMeterY(dotsPerMeterY);
    return image;
}

// A PNG without its resolution chunk: the file declares no resolution.
QByteArray withoutPhys(QByteArray png)
{
    // The PNG signature takes 8 bytes, and the first chunk starts right behind it.
    qsizetype at = 8;
    // A chunk is 4 bytes of length, 4 of type, the data and a 4-byte checksum, so 12 bytes is the
    // smallest one; with fewer left, the length and type must not be read.
    while (at + 12 <= png.size()) {
        const quint32 length = qFromBigEndian<quint32>(reinterpret_cast<const uchar*>(png.constData()) + at);
        if (png.mid(at + 4, 4) == "pHYs") {
            // The whole chunk goes, checksum included. The others stay valid, as each checksum
            // covers just its own chunk.
            png.remove(at, 12 + qsizetype(length));
            return png;
        }
        // The length counts the data alone: the 13-byte header chunk at 8 leads to the next chunk
        // at 8 + 12 + 13 = 33.
        at += 12 + qsizetype(length);
    }
    return png;
}

QByteArray redPdf()
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    {
        // The inner scope ends the painter and then the writer before the bytes are returned;
        // ending the painting is what writes the closing part of the PDF, without which the
        // document would be incomplete.
        QPdfWriter writer(&buffer);
        writer.setPageSize(QPageSize(QPageSize::A6));
        QPainter painter(&writer);
        painter.fillRect(QRect(QPoint(0, 0), QSize(writer.width(), writer.height())), Qt::red);
    }
    return bytes;
}

class FilePreviewTest : public localtest::LocalFolderTest
{
protected:
    // Goes through a real file because make takes both the item and its path.
    MivFilePreviewContent contentOf(const QString& name, const QByteArray& bytes)
    {
        write(path(name), bytes);
        const MivFileDataPtr file = item(path(name));
        return MivFilePreviewContent::make(file, file->realPath(), kSize);
    }
};

TEST_F(FilePreviewTest, ImagesShowTheirPixelSizeAndDeclaredResolution)
{
    struct Case
    {
        const char* name;
        QByteArray bytes;
        QString sizeLine;
        QString dpiLine;
    };
    // The expected dpi values are rounded: 7559 dots per metre is 191.9986 dpi and must read 192,
    // and 11811 is 299.9994 and must read 300. The unequal case also catches a swap of the two
    // axes.
    const Case cases[] = {
        {"seventy-two.png", encoded(picture(40, 30, 2835, 2835), "PNG"), "40px x 30px", "72dpi x 72dpi"},
        {"unequal.png", encoded(picture(64, 16, 3780, 7559), "PNG"), "64px x 16px", "96dpi x 192dpi"},
        {"no-resolution.png", withoutPhys(encoded(picture(5, 7, 2835, 2835), "PNG")), "5px x 7px", ""},
        {"print.jpg", encoded(picture(30, 20, 11811, 11811), "JPG"), "30px x 20px", "300dpi x 300dpi"},
        // Larger than the preview: shrunk for showing, its own size in the line.
        {"large.png", encoded(picture(1600, 1000, 2835, 2835), "PNG"), "1600px x 1000px", "72dpi x 72dpi"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const MivFilePreviewContent content = contentOf(QString::fromLatin1(c.name), c.bytes);
        ASSERT_EQ(content.kind, Kind::Image);
        // Just an upper bound, so small pictures may keep their size.
        EXPECT_LE(content.image.width(), kSize.width());
        EXPECT_LE(content.image.height(), kSize.height());
        MivFilePreview preview;
        preview.setContent(content);
        EXPECT_EQ(preview.currentPage(), QStringLiteral("picture"));
        EXPECT_FALSE(preview.imageInfoPanel()->isHidden());
        EXPECT_EQ(preview.resolutionInfo()->text(), c.sizeLine);
        EXPECT_EQ(preview.resolutionDpiInfo()->text(), c.dpiLine);
    }
    // Guards the helper itself: the no-resolution case means something only if the chunk is really
    // gone.
    EXPECT_FALSE(withoutPhys(encoded(picture(5, 7, 2835, 2835), "PNG")).contains("pHYs"));
}

TEST_F(FilePreviewTest, FilesThatDoNotDecodeShowTheirIconAndFacts)
{
    const QByteArray png = encoded(picture(40, 30, 2835, 2835), "PNG");
    struct Case
    {
        const char* name;
        QByteArray bytes;
    };
    // The first two keep a valid PNG signature, so a signature alone must not count as a picture;
    // the third shows that a picture's extension does not either. The binary bytes need their
    // explicit length of 4, since the zero among them would otherwise end the string.
    const Case cases[] = {
        {"truncated.png", png.left(png.size() / 2)},
        {"garbage.png", QByteArray("\x89PNG\r\n\x1a\n") + QByteArray(200, '\x7f')},
        {"text-named.jpg", "this is no picture"},
        {"truncated.pdf", redPdf().left(60)},
        {"garbage.pdf", "%PDF-1.4\n%%garbage without objects\n%%EOF\n"},
        {"binary.bin", QByteArray("\x01\x02\x00\x03", 4).repeated(64)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const MivFilePreviewContent content = contentOf(QString::fromLatin1(c.name), c.bytes);
        EXPECT_EQ(content.kind, Kind::Info);
        MivFilePreview preview;
        preview.setContent(content);
        EXPECT_EQ(preview.currentPage(), QStringLiteral("info"));
        EXPECT_EQ(preview.infoName()->text(), QString::fromLatin1(c.name));
        EXPECT_TRUE(preview.imageInfoPanel()->isHidden()) << "no image line without a picture";
        EXPECT_FALSE(preview.infoDetails()->text().isEmpty());
    }
    makeFolder(path(QStringLiteral("folder")));
    const MivFileDataPtr folder = item(path(QStringLiteral("folder")));
    const MivFilePreviewContent content = MivFilePreviewContent::make(folder, folder->realPath(), kSize);
    EXPECT_EQ(content.kind, Kind::Info);
    // value(0) gives an empty string for an empty list, so missing details fail the check instead
    // of stopping the program.
    EXPECT_EQ(content.details.value(0), QStringLiteral("Folder"));
}

// Reading a named pipe would wait until someone writes into it, and a
// device may give bytes without end: both show what they are, unread.
TEST_F(FilePreviewTest, ANamedPipeOrADeviceIsNotReadAndSaysWhatItIs)
{
    const QString fifo = path(QStringLiteral("pipe.txt"));
    ASSERT_EQ(::mkfifo(plat::Path::toNative(fifo).constData(), 0600), 0);
    const struct
    {
        QString at;
        const char* kind;
    } cases[] = {{fifo, "named pipe"}, {QStringLiteral("/dev/zero"), "character device"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.at.toStdString());
        // contentOf is no use here: it would first write to the path, and opening a pipe for
        // writing can block as well.
        const MivFileDataPtr special = item(c.at);
        const MivFilePreviewContent content = MivFilePreviewContent::make(special, special->realPath(), kSize);
        EXPECT_EQ(content.kind, Kind::Info);
        // The rows are joined because the test does not fix which of them names the kind.
        EXPECT_TRUE(content.details.join(QLatin1Char('\n')).contains(QLatin1String(c.kind)))
            << content.details.join(QLatin1Char('|')).toStdString();
    }
}

TEST_F(FilePreviewTest, APdfShowsItsFirstPage)
{
    const MivFilePreviewContent content = contentOf(QStringLiteral("page.pdf"), redPdf());
    ASSERT_EQ(content.kind, Kind::Pdf);
    ASSERT_FALSE(content.image.isNull());
    // One pixel over the limit is accepted, which leaves room for rounding a scaled page size up.
    EXPECT_LE(content.image.width(), kSize.width() + 1);
    EXPECT_LE(content.image.height(), kSize.height() + 1);
    const QColor centre = content.image.pixelColor(content.image.width() / 2, content.image.height() / 2);
    // Loose bounds allow for small colour shifts in rendering. A blank white page would still fail
    // on green, at 255, and a black one on red.
    EXPECT_GT(centre.red(), 200);
    EXPECT_LT(centre.green(), 60);
    // A PDF is known by its content, whatever its name.
    EXPECT_EQ(contentOf(QStringLiteral("no-extension"), redPdf()).kind, Kind::Pdf);
}

TEST_F(FilePreviewTest, TextFilesShowTheirStart)
{
    // A multi-byte character cut by the limit is dropped, not garbled.
    QByteArray cut(MivFilePreviewContent::kTextBytes - 1, 'a');
    // The first byte of the two-byte character is the last one within the limit and the second
    // falls just outside it, so the expected text is one character shorter than kTextBytes.
    cut += "\xC3\xA9tail";
    const MivFilePreviewContent head = contentOf(QStringLiteral("long.txt"), cut);
    ASSERT_EQ(head.kind, Kind::Text);
    EXPECT_EQ(head.text, QString(MivFilePreviewContent::kTextBytes - 1, QLatin1Char('a')));

    struct Case
    {
        const char* name;
        QByteArray bytes;
        QString text;
    };
    // A lone E9 byte before a line break is not valid UTF-8, so that file has to be read as
    // Latin-1 to give the same text as the first. The UTF-16 bytes start with a byte order mark
    // and contain zeros, hence the explicit length of 6.
    const Case cases[] = {
        {"utf8.txt", "caf\xC3\xA9\n", QStringLiteral("caf\u00E9\n")},
        {"latin1.txt", "caf\xE9\n", QStringLiteral("caf\u00E9\n")},
        {"script", "#!/bin/sh\necho hi\n", QStringLiteral("#!/bin/sh\necho hi\n")},
        {"utf16.txt", QByteArray("\xFF\xFEh\0i\0", 6), QStringLiteral("hi")},
        {"empty.txt", "", QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const MivFilePreviewContent content = contentOf(QString::fromLatin1(c.name), c.bytes);
        ASSERT_EQ(content.kind, Kind::Text);
        EXPECT_EQ(content.text, c.text);
    }
    MivFilePreview preview;
    preview.setContent(contentOf(QStringLiteral("shown.txt"), "line one\nline two\n"));
    EXPECT_EQ(preview.currentPage(), QStringLiteral("text"));
    EXPECT_EQ(preview.textView()->toPlainText(), QStringLiteral("line one\nline two\n"));
}

TEST(MivImageResolution, HeadersThatDeclareNoResolutionAnswerNone)
{
    QByteArray aspectOnly = encoded(picture(4, 4, 2835, 2835), "PNG");
    // Unit 0 (aspect ratio only) in the pHYs chunk.
    const qsizetype phys = aspectOnly.indexOf("pHYs");
    // indexOf answers -1 when the chunk is missing, and the write below would then change an
    // unrelated byte.
    ASSERT_GT(phys, 0);
    // Four bytes of chunk type and two 4-byte densities come before the unit, so it sits 12 bytes
    // after the start of the name.
    aspectOnly[phys + 4 + 8] = '\0';
    EXPECT_FALSE(MivImageResolution::dotsPerInch(aspectOnly));
    // This and the next two inputs end right after the format's opening bytes, before a resolution
    // could follow.
    EXPECT_FALSE(MivImageResolution::dotsPerInch(QByteArray("\x89PNG\r\n\x1a\n")));
    EXPECT_FALSE(MivImageResolution::dotsPerInch(QByteArray("\xFF\xD8\xFF")));
    EXPECT_FALSE(MivImageResolution::dotsPerInch(QByteArray("GIF89a")));
    EXPECT_EQ(MivImageResolution::dpiLine(std::nullopt), QString());
    // A whole number is written without decimals, a fraction with two.
    EXPECT_EQ(MivImageResolution::dpiLine(QSizeF(72.5, 300)), QStringLiteral("72.50dpi x 300dpi"));
}

} // namespace
