/*
 * Derives new pictures from a QImage and turns files into thumbnails or a property map. The image
 * helpers work on a copy or a fresh canvas, so the caller's picture is not altered. Both kinds of
 * file access go through MivNativeFile and hand its open QFile to QImageReader. What cannot be
 * read comes back as an empty map or, for a thumbnail, leads on to the file type's icon.
 */
#include "app/views/MivImageRendering.h"

#include "app/views/MivNativeFile.h"

#include "app/views/MivIconRenderer.h"

#include "FileData/MivExec.h"
#include "FileData/MivIconDescriptor.h"
#include "platform/Path.h"

#include <QColor>
#include <QFile>
#include <QImageReader>
#include <QMimeDatabase>
#include <QPainter>


QImage MivImageRendering::sizedImage(const QImage& image, QSizeF size)
{
    if (image.isNull())
        return QImage();
    const QSizeF shown = image.deviceIndependentSize();
    float ratio = 0;
    // A width of 0 means "not given" and lets the height decide; a negative width does not, it
    // ends in a null image even beside a usable height.
    if (size.width() != 0)
        ratio = size.width() > 0 ? float(shown.width() / size.width()) : 0.0f;
    else
        ratio = size.height() > 0 ? float(shown.height() / size.height()) : 0.0f;
    if (ratio <= 0)
        return QImage();
    QImage copy = image;
    // The shown size already counts the old ratio, so the new factor multiplies it. A 200 x 100
    // pixel image at ratio 2 shows as 100 x 50; a target width of 50 gives factor 2 and ratio 4,
    // hence 50 x 25.
    copy.setDevicePixelRatio(image.devicePixelRatio() * ratio);
    return copy;
}

QImage MivImageRendering::imageTinted(const QImage& image, const QColor& color, QSize size)
{
    // QPainter cannot paint on indexed images, so the copy is brought to a 32-bit format first.
    QImage copy = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (!color.isValid() || copy.isNull())
        return copy;
    const qreal ratio = copy.devicePixelRatio();
    const QSize area = size.isEmpty() ? copy.deviceIndependentSize().toSize() : size;
    QPainter painter(&copy);
    // SourceAtop keeps the alpha of the pixels below, so transparent parts stay transparent; a
    // translucent colour mixes with the old pixels.
    painter.setCompositionMode(QPainter::CompositionMode_SourceAtop);
    // The painter counts in device-independent units: at ratio 2 a width of 100 covers 200 pixels.
    painter.fillRect(QRectF(QPointF(0, 0), QSizeF(area)), color);
    painter.end();
    copy.setDevicePixelRatio(ratio);
    return copy;
}

QImage MivImageRendering::invert(const QImage& image)
{
    if (image.isNull())
        return QImage();
    // Straight alpha lets each colour channel be flipped by itself. In a premultiplied pixel no
    // channel may exceed the alpha, which 255 minus the value could break.
    QImage copy = image.convertToFormat(QImage::Format_ARGB32);
    copy.invertPixels(QImage::InvertRgb);
    return copy;
}

QImage MivImageRendering::overlay(const QImage& base, const QImage& overlay, QSize size)
{
    return MivImageRendering::overlay(base, overlay, size, QRect(QPoint(0, 0), size));
}

QImage MivImageRendering::overlay(const QImage& base, const QImage& overlay, QSize size, const QRect& target)
{
    // The canvas is that many real pixels at ratio 1. The base is stretched to fill it without
    // keeping its aspect ratio, and a null layer is skipped.
    QImage result(size, QImage::Format_ARGB32_Premultiplied);
    result.fill(Qt::transparent);
    QPainter painter(&result);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (!base.isNull())
        painter.drawImage(QRect(QPoint(0, 0), size), base);
    if (!overlay.isNull())
        painter.drawImage(target, overlay);
    return result;
}

namespace {


} // namespace

QVariantMap MivImageRendering::getImagePropertiesFromPath(const QUrl& fileUrl)
{
    if (!fileUrl.isLocalFile() && fileUrl.scheme() != QLatin1String("file"))
        return {};
    MivNativeFile file(plat::Path::fromFileUrl(fileUrl));
    if (!file.file())
        return {};
    QImageReader reader(file.file());
    // The reader takes the size from the file without decoding the picture; a format that cannot
    // tell its size ends with an empty map.
    const QSize size = reader.size();
    if (!reader.canRead() || !size.isValid())
        return {};
    const QImage::Format format = reader.imageFormat();
    QVariantMap properties;
    properties.insert(QStringLiteral("PixelWidth"), size.width());
    properties.insert(QStringLiteral("PixelHeight"), size.height());
    properties.insert(QStringLiteral("Format"), QString::fromLatin1(reader.format()));
    if (format != QImage::Format_Invalid) {
        // A one-pixel image answers for the format, so the picture itself need not be decoded.
        properties.insert(QStringLiteral("HasAlpha"), QImage(1, 1, format).hasAlphaChannel());
        properties.insert(QStringLiteral("Depth"), QImage(1, 1, format).depth());
    }
    return properties;
}

QImage MivImageRendering::imageWithPreviewOfFileAtPath(const QString& path, QSize size, bool asIcon)
{
    if (path.isEmpty())
        return QImage();
    {
        MivNativeFile file(path);
        if (file.file()) {
            QImageReader reader(file.file());
            QSize full = reader.size();
            if (reader.canRead() && full.isValid()) {
                // Scaled before reading, so the reader delivers the small picture directly: 400 x
                // 300 into 100 x 100 becomes 100 x 75. Smaller pictures are enlarged the same way.
                full.scale(size, Qt::KeepAspectRatio);
                reader.setScaledSize(full);
                QImage picture = reader.read();
                if (!picture.isNull())
                    return picture;
            }
        }
    }
    // The file type's icon, drawn on the main thread where icons live.
    const QString mimeIcon = QMimeDatabase().mimeTypeForFile(path, QMimeDatabase::MatchExtension).iconName();
    // Matching by extension goes by the name alone and does not read the contents.
    const QString genericIcon = QMimeDatabase().mimeTypeForFile(path, QMimeDatabase::MatchExtension).genericIconName();
    auto descriptor = std::make_shared<MivIconDescriptor>(mimeIcon);
    descriptor->setFallbackThemeNames({genericIcon, QStringLiteral("text-x-generic")});
    QImage icon;
    // The lambda writes to locals by reference, so the call must not return before it has run.
    MivExec::runOnMainThread([&] { icon = MivIconRenderer::imageFor(descriptor, size); });
    return icon;
}

QImage MivImageRendering::imageWithPreviewOfFileAtURL(const QUrl& url, QSize size, bool asIcon)
{
    if (!url.isValid() || url.scheme() != QLatin1String("file"))
        return QImage();
    return imageWithPreviewOfFileAtPath(plat::Path::fromFileUrl(url), size, asIcon);
}
