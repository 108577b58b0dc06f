/*
 * Turns a local file into preview content by trying one reading after another: PDF, image, text,
 * and last the icon with facts. make reads the head of the file once and uses it for the type, the
 * image resolution and the text; PDF and image decoding go back to the start of the same open
 * file. Each successful attempt returns at once, and whatever fails falls through to the facts,
 * whose last line may say why nothing is shown. No widget or icon object is made here, only theme
 * names, so the work can run on a worker thread.
 */
#include "app/quickview/MivFilePreviewContent.h"

#include "FileData/Formatters/MivFileSizeFormatter.h"
#include "FileData/MivFileUtils.h"
#include "app/inspector/MivPreviewCache.h"
#include "app/quickview/MivImageResolution.h"
#include "app/quickview/MivPdfModule.h"
#include "app/views/MivNativeFile.h"
#include "platform/Log.h"
#include "platform/Path.h"
#include "platform/TextEncoding.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QImageReader>
#include <QLocale>
#include <QMimeDatabase>

#include <algorithm>
#include <memory>

namespace {

QString tr(const char* text) { return QCoreApplication::translate("MivFilePreview", text); }

bool isPdf(const QByteArray& head, const QMimeType& mime)
{
    // Either sign is enough: the leading bytes find a PDF with a wrong extension, the type one
    // whose header is not at the very start.
    return head.startsWith("%PDF-") || mime.inherits(QStringLiteral("application/pdf"));
}

std::optional<QImage> renderPdf(QFile& file, QSize size)
{
    // Tested before readAll, which would bring the whole file into memory.
    if (file.size() > MivFilePreviewContent::kPdfBytes)
        return std::nullopt;
    file.seek(0);
    return MivPdfModule::renderFirstPage(file.readAll(), size);
}

QImage readPicture(QFile& file, QSize size, QSize* pixelSize)
{
    // The caller has already read the head, so the position is no longer at the start.
    file.seek(0);
    QImageReader reader(&file);
    QSize full = reader.size();
    if (!reader.canRead() || !full.isValid())
        return QImage();
    *pixelSize = full;
    // Never larger than the picture itself.
    if (full.width() > size.width() || full.height() > size.height())
        full.scale(size, Qt::KeepAspectRatio);
    // Set before read, so the reader delivers the reduced image. A 4000 x 3000 picture for an 800
    // x 800 area comes out as 800 x 600, while pixelSize keeps the full size.
    reader.setScaledSize(full);
    return reader.read();
}

// The bytes at the end that begin a UTF-8 character without finishing it:
// the cut of the file's start may fall inside one.
qsizetype incompleteUtf8Tail(const QByteArray& bytes)
{
    // Counts the trailing continuation bytes (10xxxxxx); a UTF-8 character has at most three of
    // them after its lead byte.
    qsizetype continuation = 0;
    while (continuation < 3 && continuation < bytes.size()
           && (uchar(bytes.at(bytes.size() - 1 - continuation)) & 0xC0) == 0x80)
        ++continuation;
    // Without a lead byte there is no character start to cut back to.
    if (continuation == bytes.size())
        return 0;
    const uchar lead = uchar(bytes.at(bytes.size() - 1 - continuation));
    const qsizetype length = (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : (lead & 0xF8) == 0xF0 ? 4 : 1;
    // The lead byte tells the length its character needs. E2 82 at the end has one continuation
    // byte but needs three bytes in all, so 2 are dropped; C3 A9 is complete and drops 0.
    return length > continuation + 1 ? continuation + 1 : 0;
}

} // namespace

std::optional<QString> MivFilePreviewContent::textStart(const QByteArray& bytes, bool knownText)
{
    if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF")) {
        // UTF-16 units take two bytes, so a cut after an odd byte loses that byte: 101 bytes
        // become 100.
        const QByteArray even = bytes.left(bytes.size() & ~qsizetype(1));
        const QString text = plat::TextEncoding::decode(even, plat::TextEncoding::Unicode);
        if (!text.isNull())
            return text;
    }
    // Text without a UTF-16 mark holds no zero bytes in practice, so one marks the data as binary.
    if (bytes.contains('\0'))
        return std::nullopt;
    const QString text =
        plat::TextEncoding::decode(bytes.left(bytes.size() - incompleteUtf8Tail(bytes)), plat::TextEncoding::UTF8);
    if (!text.isNull())
        return text;
    // Almost any bytes decode as a single-byte encoding, so this is tried only when the type
    // already says text; otherwise binary data would show as characters.
    if (knownText) {
        const QString text = plat::TextEncoding::decode(bytes, plat::TextEncoding::WindowsCP1252);
        if (!text.isNull())
            return text;
        return plat::TextEncoding::decode(bytes, plat::TextEncoding::ISOLatin1);
    }
    return std::nullopt;
}

MivFilePreviewContent MivFilePreviewContent::make(const MivFileDataPtr& item, const QString& localPath, QSize size)
{
    MivFilePreviewContent content;
    if (!item || localPath.isEmpty())
        return content;
    content.name = item->name();
    MivNativeFile native(localPath);
    QFile* file = native.file();
    // One read serves both users of the head, so it takes the larger of their two limits.
    const QByteArray head = file ? file->read(std::max(kTextBytes, MivImageResolution::kHeadSize)) : QByteArray();
    const QMimeDatabase mimes;
    // A named pipe or a device has no contents to look at: its kind is its type.
    const QMimeType mime =
        native.refusedType() ? mimes.mimeTypeForFile(localPath) : mimes.mimeTypeForFileNameAndData(content.name, head);
    const bool folder = item->folder();

    if (file && !folder) {
        if (isPdf(head, mime)) {
            // A PDF that does not render goes on to the facts; it is not tried as an image or as
            // text.
            if (std::optional<QImage> page = renderPdf(*file, size)) {
                content.kind = Kind::Pdf;
                content.image = *page;
                return content;
            }
        } else {
            QSize pixels;
            // The suffix keeps these entries apart from ones stored under the bare path. The
            // reading function fills pixels as a side effect, so they stay invalid when it is not
            // called.
            const QImage picture = MivPreviewCache::shared().previewFor(
                item->pathKey() + QStringLiteral("#quickview"), item->modificationDate(), size,
                [&] { return readPicture(*file, size, &pixels); });
            if (!picture.isNull()) {
                // The cache may have answered without reading: the size is the header's.
                if (!pixels.isValid()) {
                    file->seek(0);
                    pixels = QImageReader(file).size();
                }
                content.kind = Kind::Image;
                content.image = picture;
                content.pixelSize = pixels;
                content.dotsPerInch = MivImageResolution::dotsPerInch(head);
                return content;
            }
            const bool knownText = mime.inherits(QStringLiteral("text/plain"));
            const bool imageType = mime.name().startsWith(QLatin1String("image/"));
            // An image type that failed to decode is not shown as text, even if its format is text
            // based.
            if (!imageType && (knownText || !head.isEmpty())) {
                if (std::optional<QString> text = textStart(head.left(kTextBytes), knownText)) {
                    content.kind = Kind::Text;
                    content.text = *text;
                    return content;
                }
            }
            // An empty file of a text type gets an empty text page, whatever the decoder answered
            // for no bytes.
            if (head.isEmpty() && knownText) {
                content.kind = Kind::Text;
                return content;
            }
        }
    }

    // Anything else, and whatever did not decode: the icon and the facts.
    content.kind = Kind::Info;
    content.iconName = folder ? QStringLiteral("folder") : mime.iconName();
    content.genericIconName = folder ? QStringLiteral("folder") : mime.genericIconName();
    const QLocale locale(QLocale::English, QLocale::UnitedStates);
    content.details << (folder ? tr("Folder") : mime.comment());
    // A negative size is left out instead of being shown as a number.
    if (!folder && !native.refusedType() && item->size() >= 0)
        content.details << tr("%1 (%2 bytes)").arg(MivFileSizeFormatter::convertSize(item->size(), 4),
                                                    locale.toString(item->size()));
    if (const QDateTime modified = item->modificationDate(); modified.isValid())
        content.details << tr("Modified: %1").arg(locale.toString(modified.toLocalTime(), QLocale::LongFormat));
    // At most one explanation is added, the most basic first: not a regular file, then not
    // readable, then not decodable.
    if (native.refusedType() && !folder)
        content.details << MivFileUtils::notRegularFileError(localPath, native.refusedType()).localizedDescription();
    else if (!file && !folder)
        content.details << tr("The file cannot be read.");
    else if (!folder && (mime.name().startsWith(QLatin1String("image/")) || isPdf(head, mime)))
        content.details << tr("The file cannot be shown: its content does not decode.");
    return content;
}
